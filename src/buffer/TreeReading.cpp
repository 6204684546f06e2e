/*
 * Answers questions about lines, offsets and text by descending from a tree's root to one piece
 * and finishing the count inside it. Positions pass through three scales on the way: offsets in
 * the document, in the piece and in the piece's chunk. Line n, for n above 0, starts one past
 * break n - 1, so the line functions rest on finding breaks. Ranges are walked piece by piece
 * instead: lineText() goes through text(), and that through forEachRun(). Nothing is remembered
 * between calls.
 */
#include "buffer/TreeReading.h"

#include <algorithm>

namespace textbuf::reading {

using tree::NodePtr;

namespace {

// How many breaks (or saved characters) lie before offset: the tree's count up to its
// piece, and the piece's own up to it.
template <qint64 tree::Found::*before, qint64 (tree::Piece::*in)(qint64) const>
qint64 countBefore(const NodePtr& root, qint64 offset)
{
    // An offset outside the document counts as its nearest end, so lineAt() past the end answers
    // the last line.
    offset = std::clamp<qint64>(offset, 0, tree::lengthOf(root));
    const tree::Found found = tree::findOffset(root, offset);
    if (!found.piece)
        return 0;
    return found.*before + (found.piece->*in)(offset - found.offset);
}

} // namespace

qint64 lineAt(const NodePtr& root, qint64 offset)
{
    return countBefore<&tree::Found::breaks, &tree::Piece::breaksIn>(root, offset);
}

qint64 lineStart(const NodePtr& root, qint64 line)
{
    if (line <= 0)
        return 0;
    // The last line's number equals the break count; a higher one gets the place after an imagined
    // final break, which lets lineLength() measure the last line like the others.
    if (line > tree::breaksOf(root))
        return tree::lengthOf(root) + 1;
    const tree::Found found = tree::findBreak(root, line - 1);
    const tree::Piece& p = *found.piece;
    // The breaks before the piece are taken off to get an index within it, and firstBreak makes
    // that an index in the chunk. The answer is a chunk offset, so p.start comes off below.
    const qint64 pos = p.chunk->breakAt(p.firstBreak + (line - 1 - found.breaks));
    return found.offset + (pos - p.start) + 1;
}

qint64 lineLength(const NodePtr& root, qint64 line)
{
    if (line < 0 || line > tree::breaksOf(root))
        return 0;
    return lineStart(root, line + 1) - 1 - lineStart(root, line);
}

QString lineText(const NodePtr& root, qint64 line)
{
    if (line < 0 || line > tree::breaksOf(root))
        return {};
    const qint64 start = lineStart(root, line);
    return text(root, start, start + lineLength(root, line));
}

std::optional<codec::LineEnd> endOf(const NodePtr& root, qint64 line)
{
    // The last line is refused here, though lineLength() accepts it: no break ends it.
    if (line < 0 || line >= tree::breaksOf(root))
        return std::nullopt;
    const tree::Found found = tree::findBreak(root, line);
    const tree::Piece& p = *found.piece;
    return p.chunk->endAt(p.firstBreak + (line - found.breaks));
}

QChar at(const NodePtr& root, qint64 offset)
{
    if (offset < 0 || offset >= tree::lengthOf(root))
        return {};
    const tree::Found found = tree::findOffset(root, offset);
    return found.piece->data()[offset - found.offset];
}

void forEachRun(const NodePtr& root, qint64 from, qint64 to,
                const std::function<bool(qint64 at, QStringView run)>& f)
{
    tree::forEachPiece(root, from, to,
                       [&](qint64 at, const tree::Piece& p, qint64 begin, qint64 end) {
                           return f(at + begin, QStringView(p.data() + begin, end - begin));
                       });
}

QString text(const NodePtr& root, qint64 from, qint64 to)
{
    from = std::clamp<qint64>(from, 0, tree::lengthOf(root));
    // With from as the lower bound, a reversed range becomes empty instead of a negative length.
    to = std::clamp<qint64>(to, from, tree::lengthOf(root));
    QString out;
    out.reserve(to - from);
    forEachRun(root, from, to, [&](qint64, QStringView run) {
        out.append(run);
        return true;
    });
    return out;
}

qint64 savedOffset(const NodePtr& root, qint64 offset)
{
    return countBefore<&tree::Found::saved, &tree::Piece::savedIn>(root, offset);
}

qint64 offsetOfSaved(const NodePtr& root, qint64 saved)
{
    saved = std::clamp<qint64>(saved, 0, tree::savedOf(root));
    const tree::Found found = tree::findSaved(root, saved);
    if (!found.piece)
        return 0;
    // The most characters of the piece whose saved form fits: a saved offset between a
    // CR and its LF is the offset of their break.
    const tree::Piece& p = *found.piece;
    const qint64 inside = saved - found.saved;
    qint64 lo = 0, hi = p.length;
    while (lo < hi) {
        // Rounded up so that lo = mid always advances; rounded down, lo = 0 and hi = 1 would
        // repeat forever. For "a", CRLF, "b" and inside = 2, mid 2 saves 3 units and is too much,
        // mid 1 saves 1 and fits: the answer is 1, the break.
        const qint64 mid = lo + (hi - lo + 1) / 2;
        if (p.savedIn(mid) <= inside)
            lo = mid;
        else
            hi = mid - 1;
    }
    return found.offset + lo;
}

QString textWithLineEnds(const NodePtr& root, qint64 from, qint64 to,
                         std::vector<qsizetype>* ownSeparators,
                         std::vector<Snapshot::SavePiece::Kept>* kept)
{
    QString out;
    out.reserve(to - from + (to - from) / 32);
    tree::forEachPiece(root, from, to, [&](qint64, const tree::Piece& p, qint64 begin, qint64 end) {
        const tree::Stored& c = *p.chunk;
        const QChar* data = c.chunk.text.constData();
        const qint64 first = p.start + begin, last = p.start + end;
        // Carried across the calls of put(), which therefore must cover the part in order and
        // without gaps.
        qsizetype breakIndex = c.breaksBefore(first);
        // The kept runs wholly in this part of the piece, in order.
        const auto& runs = c.chunk.kept;
        auto run = std::lower_bound(runs.begin(), runs.end(), first,
                                    [](const KeptBytes& k, qint64 pos) { return k.at < pos; });
        if (!kept)
            run = runs.end();
        // [i, stop) of the chunk: runs without a break or a U+2029 copied whole.
        auto put = [&](qint64 i, qint64 stop) {
            while (i < stop) {
                qint64 j = i;
                while (j < stop && data[j] != u'\n' && data[j] != QChar(0x2029))
                    ++j;
                out.append(QStringView(data + i, j - i));
                if (j == stop)
                    return;
                if (data[j] == u'\n') {
                    out.append(tree::endText(c.endAt(breakIndex++)));
                } else {
                    // Noted before the append, so the number is the separator's own index in out.
                    if (ownSeparators)
                        ownSeparators->push_back(out.size());
                    out.append(data[j]);
                }
                i = j + 1;
            }
        };
        qint64 i = first;
        while (i < last) {
            if (run != runs.end() && run->at < i) {
                ++run; // begun before this part: not whole in it
                continue;
            }
            if (run != runs.end() && run->at == i && run->at + run->length <= last) {
                const qsizetype startOut = out.size();
                put(i, run->at + run->length);
                i = run->at + run->length;
                // The length is measured in out, since a CRLF in the run makes it longer than
                // run->length.
                kept->push_back({startOut, out.size() - startOut, run->bytes});
                ++run;
                continue;
            }
            // A run that starts at i but passes last is not whole; i + 1 keeps the loop moving,
            // and the next turn skips that run.
            const qint64 stop = run != runs.end() ? std::clamp<qint64>(run->at, i + 1, last) : last;
            put(i, stop);
            i = stop;
        }
        return true;
    });
    return out;
}

} // namespace textbuf::reading
