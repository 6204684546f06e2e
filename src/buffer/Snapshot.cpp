/*
 * Answers questions about a document as it stood at one moment, by reading a tree shared with the
 * buffer. An edit gives the buffer a new tree instead of changing this one, so the answers stay
 * the same while typing goes on. For saving, the text is divided into numbered pieces of roughly
 * equal size: pieceCount tells how many, and savePiece makes one by its index, independently of
 * the others.
 */
#include "buffer/PieceTree.h"
#include "buffer/TreeReading.h"

#include <algorithm>

namespace textbuf {

// An empty Tree, not a null pointer, since the methods read m_tree->root unchecked; its null root
// counts as no text and one line.
Snapshot::Snapshot() : m_tree(std::make_shared<TextBuffer::Tree>()) {}

Offset Snapshot::size() const
{
    return tree::lengthOf(m_tree->root);
}
qint64 Snapshot::lineCount() const
{
    return tree::breaksOf(m_tree->root) + 1;
}
Offset Snapshot::lineStart(qint64 line) const
{
    return reading::lineStart(m_tree->root, line);
}
qint64 Snapshot::lineAt(Offset offset) const
{
    return reading::lineAt(m_tree->root, offset);
}

Offset Snapshot::savedSize() const
{
    return tree::savedOf(m_tree->root);
}

Offset Snapshot::lineLength(qint64 line) const
{
    return reading::lineLength(m_tree->root, line);
}

QString Snapshot::lineText(qint64 line) const
{
    return reading::lineText(m_tree->root, line);
}

std::optional<codec::LineEnd> Snapshot::endOf(qint64 line) const
{
    return reading::endOf(m_tree->root, line);
}

QChar Snapshot::at(Offset offset) const
{
    return reading::at(m_tree->root, offset);
}

Offset Snapshot::savedOffset(Offset offset) const
{
    return reading::savedOffset(m_tree->root, offset);
}

Offset Snapshot::offsetOfSaved(Offset saved) const
{
    return reading::offsetOfSaved(m_tree->root, saved);
}

QString Snapshot::text(Offset from, Offset to) const
{
    return reading::text(m_tree->root, from, to);
}

void Snapshot::forEachRun(Offset from, Offset to,
                          const std::function<bool(Offset at, QStringView run)>& f) const
{
    reading::forEachRun(m_tree->root, from, to, f);
}

qsizetype Snapshot::pieceCount(qsizetype pieceChars) const
{
    pieceChars = std::max<qsizetype>(pieceChars, 1);
    // Rounded up: 10 characters in pieces of 4 make 3 pieces, and an empty text makes none.
    return qsizetype((size() + pieceChars - 1) / pieceChars);
}

namespace {

// Where a save piece is cut near offset p: not inside kept bytes a piece holds whole, nor
// between the halves of a surrogate pair. Moves forward only.
Offset cutNear(const tree::NodePtr& root, Offset p)
{
    const Offset size = tree::lengthOf(root);
    if (p <= 0 || p >= size)
        return std::clamp<Offset>(p, 0, size);
    const tree::Found found = tree::findOffset(root, p);
    const tree::Piece& piece = *found.piece;
    const qint64 inside = p - found.offset;
    if (inside > 0) {
        const qint64 pos = piece.start + inside;
        // The search needs the runs sorted by their offset in the chunk.
        const auto& runs = piece.chunk->chunk.kept;
        // The last run starting before pos.
        auto run = std::lower_bound(runs.begin(), runs.end(), pos,
                                    [](const KeptBytes& k, qint64 x) { return k.at < x; });
        if (run != runs.begin()) {
            --run;
            const qint64 runEnd = run->at + run->length;
            // With a piece starting at chunk offset 0 and a run over [10, 14), a cut at 12 moves
            // to 14. A run the piece holds only in part does not move the cut.
            if (run->at >= piece.start && runEnd <= piece.start + piece.length && runEnd > pos)
                return found.offset + (runEnd - piece.start);
        }
    }
    if (reading::at(root, p - 1).isHighSurrogate() && reading::at(root, p).isLowSurrogate())
        return p + 1;
    return p;
}

} // namespace

Snapshot::SavePiece Snapshot::savePiece(qsizetype index, qsizetype pieceChars) const
{
    pieceChars = std::max<qsizetype>(pieceChars, 1);
    const qsizetype count = pieceCount(pieceChars);
    SavePiece piece;
    if (index < 0 || index >= count)
        return piece;
    // Neighbours work out their common cut from the same number, so they meet without gap or
    // overlap, provided each call gets the same pieceChars.
    const Offset from = index == 0 ? 0 : cutNear(m_tree->root, Offset(index) * pieceChars);
    const Offset to =
        index + 1 == count ? size() : cutNear(m_tree->root, Offset(index + 1) * pieceChars);
    // A long kept run can move several cuts to one place: with pieces of 4 and a run over [3, 13),
    // the cuts at 4 and 8 both land on 13, and piece 1 is empty.
    if (from >= to)
        return piece;
    piece.text = reading::textWithLineEnds(m_tree->root, from, to, nullptr, &piece.kept);
    return piece;
}

} // namespace textbuf
