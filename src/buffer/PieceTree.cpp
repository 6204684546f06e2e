/*
 * Keeps a text as a balanced tree of pieces, each a stretch of a stored chunk, and finds places in
 * it by characters, line breaks or saved characters. A chunk is indexed once when stored, and the
 * counts of a piece come from that index rather than from a full reading of its text. Tree nodes
 * are built with their totals and not changed afterwards: split and concat make new nodes along
 * the path they touch and share the rest, so an older root still describes the older text. Text
 * from outside enters through outsideText, which turns its line ends into '\n' before it is
 * stored.
 */
#include "buffer/PieceTree.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace textbuf {

void Chunk::index()
{
    auto made = std::make_shared<Index>();
    // The searches in breaksBefore and breakAt step one back from upper_bound, so there must be a
    // mark at position 0 or they would land before the array.
    const Index::Mark first{0, 0};
    made->marks.push_back(first);
    const tree::MarkSpacing spacing = tree::markSpacing();
    tree::markLines(text.constData(), 0, text.size(), first, made->breaks, spacing,
                    [&](Index::Mark m) { made->marks.push_back(m); });
    made->marks.shrink_to_fit();
    const qsizetype count = made->breaks;
    if (!ends.isEmpty()) {
        // Entry k holds how many of the first k * kSample breaks are CRLF, so crlfBefore counts on
        // from the nearest entry, over fewer than kSample breaks.
        const qsizetype samples = count / Index::kSample + 1;
        made->crlfBefore.reserve(size_t(samples));
        std::uint32_t crlf = 0;
        for (qsizetype i = 0; i < count; ++i) {
            if (i % Index::kSample == 0)
                made->crlfBefore.push_back(crlf);
            crlf += ends.at(i) == codec::LineEnd::CRLF;
        }
        // The loop stops before i reaches count, so when count is a multiple of kSample the entry
        // for count itself is added here. A piece that runs to the end of its chunk asks for it; a
        // chunk without breaks gets its single 0 this way.
        if (count % Index::kSample == 0)
            made->crlfBefore.push_back(crlf);
    }
    lineIndex = std::move(made);
}

namespace tree {

namespace {
MarkSpacing spacingNow;
} // namespace

MarkSpacing markSpacing()
{
    return spacingNow;
}

void setMarkSpacing(MarkSpacing spacing)
{
    // A spacing below 1 is raised to 1. Chunks already indexed keep the marks they have; only
    // later calls of index() see the change.
    spacingNow = {std::max<qsizetype>(spacing.breaks, 1), std::max<qsizetype>(spacing.chars, 1)};
}

// A break at pos itself is not counted. With marks {0, 0} and {100, 3}, pos 120 takes the second
// mark and adds the breaks in [100, 120) to its 3.
qsizetype Stored::breaksBefore(qint64 pos) const
{
    // The last mark at or before pos, then the breaks from it to pos.
    const Chunk::Index::Mark* m =
        std::upper_bound(marks, marks + markCount, std::uint32_t(pos),
                         [](std::uint32_t x, const Chunk::Index::Mark& k) { return x < k.at; }) -
        1;
    return m->breaks + QStringView(chunk.text).sliced(m->at, pos - m->at).count(u'\n');
}

// Position of the break numbered index, counted from 0; index must be less than the chunk's count
// of breaks. From a mark with 3 breaks before it, index 5 finds break 3 first and then steps on
// twice.
qint64 Stored::breakAt(qsizetype index) const
{
    // The last mark with no more breaks before it than index, then the break from there.
    const Chunk::Index::Mark* m =
        std::upper_bound(
            marks, marks + markCount, std::uint32_t(index),
            [](std::uint32_t x, const Chunk::Index::Mark& k) { return x < k.breaks; }) -
        1;
    const QStringView text(chunk.text);
    qsizetype at = text.indexOf(u'\n', m->at);
    for (qsizetype left = index - qsizetype(m->breaks); left > 0; --left)
        at = text.indexOf(u'\n', at + 1);
    return at;
}

qsizetype Stored::crlfBefore(qsizetype index) const
{
    // Without a list of ends, every break of the chunk is of the one kind `own`.
    if (chunk.ends.isEmpty())
        return own == codec::LineEnd::CRLF ? index : 0;
    const qsizetype sample = index / Chunk::Index::kSample;
    qsizetype count = chunk.lineIndex->crlfBefore[size_t(sample)];
    for (qsizetype i = sample * Chunk::Index::kSample; i < index; ++i)
        count += chunk.ends.at(i) == codec::LineEnd::CRLF;
    return count;
}

StoredPtr store(Chunk chunk, codec::LineEnd own)
{
    // Marks are searched with 32-bit positions, so a chunk's length has to fit in them.
    Q_ASSERT(chunk.text.size() < (qsizetype(1) << 32));
    if (!chunk.lineIndex)
        chunk.index();
    auto stored = std::make_shared<Stored>();
    stored->chunk = std::move(chunk);
    stored->own = own;
    // The chunk was moved from above, so the index is reached through stored. Stored holds that
    // index, which keeps the array behind this plain pointer alive.
    stored->marks = stored->chunk.lineIndex->marks.data();
    stored->markCount = qsizetype(stored->chunk.lineIndex->marks.size());
    stored->breakTotal = stored->chunk.lineIndex->breaks;
    // There may be more ends than breaks but not fewer: crlfBefore reads one for each break it
    // counts.
    Q_ASSERT(stored->chunk.ends.isEmpty() || stored->chunk.ends.size() >= stored->breakCount());
    return stored;
}

// Counts for a stretch are differences of two counts from the chunk's start, so start and start +
// length must both lie within the chunk.
Piece Piece::of(StoredPtr chunk, qint64 start, qint64 length)
{
    Piece p;
    p.start = start;
    p.length = length;
    p.firstBreak = chunk->breaksBefore(start);
    const qsizetype endBreak = chunk->breaksBefore(start + length);
    p.breaks = endBreak - p.firstBreak;
    p.crlf = chunk->crlfBefore(endBreak) - chunk->crlfBefore(p.firstBreak);
    // Moved last, since the counts above still read through chunk.
    p.chunk = std::move(chunk);
    return p;
}

// `at` counts from the piece's start. Both halves refer to the same chunk, so no text is copied,
// but their counts are worked out anew.
std::pair<Piece, Piece> Piece::cut(qint64 at) const
{
    return {of(chunk, start, at), of(chunk, start + at, length - at)};
}

// Only for an `other` that goes on where this piece ends, as concat checks first: start stays, and
// lengths 5 and 3 give one piece of 8.
Piece Piece::joined(const Piece& other) const
{
    // Of two chunks of typed text the later holds the earlier's characters too.
    const StoredPtr& longer =
        other.chunk->chunk.text.size() > chunk->chunk.text.size() ? other.chunk : chunk;
    return of(longer, start, length + other.length);
}

qint64 Piece::breaksIn(qint64 n) const
{
    return chunk->breaksBefore(start + n) - firstBreak;
}

// A CRLF is one '\n' in the chunk but two characters when saved. For "a\nb" with CRLF ends, n = 2
// gives 3.
qint64 Piece::savedIn(qint64 n) const
{
    const qsizetype endBreak = chunk->breaksBefore(start + n);
    return n + chunk->crlfBefore(endBreak) - chunk->crlfBefore(firstBreak);
}

namespace {

int heightOf(const NodePtr& n)
{
    return n ? n->height : 0;
}

NodePtr make(NodePtr left, Piece piece, NodePtr right)
{
    auto n = std::make_shared<Node>();
    // The totals are summed before left and right are moved into the node; afterwards both would
    // be null and count as empty.
    n->length = lengthOf(left) + piece.length + lengthOf(right);
    n->breaks = breaksOf(left) + piece.breaks + breaksOf(right);
    n->saved = savedOf(left) + piece.saved() + savedOf(right);
    n->height = std::max(heightOf(left), heightOf(right)) + 1;
    n->left = std::move(left);
    n->right = std::move(right);
    n->piece = std::move(piece);
    return n;
}

// Needs a right child. The order of the pieces stays as it was, and n itself is left untouched for
// other trees that share it.
NodePtr rotateLeft(const NodePtr& n)
{
    const NodePtr& r = n->right;
    return make(make(n->left, n->piece, r->left), r->piece, r->right);
}

NodePtr rotateRight(const NodePtr& n)
{
    const NodePtr& l = n->left;
    return make(l->left, l->piece, make(l->right, n->piece, n->right));
}

// Joins of AVL trees: every key of `left` before `piece`, before every key of `right`.
NodePtr joinRight(const NodePtr& left, const Piece& piece, const NodePtr& right)
{
    const NodePtr& c = left->right;
    // Goes down the right edge of left until a subtree is at most one level taller than right, and
    // puts piece there as a node over the two.
    if (heightOf(c) <= heightOf(right) + 1) {
        NodePtr t = make(c, piece, right);
        if (heightOf(t) <= heightOf(left->left) + 1)
            return make(left->left, left->piece, t);
        // Here c is the taller child of left and one level taller than right, so t leans to the
        // left and a single left turn would not balance it. With right at 1, c at 2 and left->left
        // at 1, t is 3: it is turned right first, then the whole left.
        return rotateLeft(make(left->left, left->piece, rotateRight(t)));
    }
    NodePtr t = joinRight(c, piece, right);
    NodePtr joined = make(left->left, left->piece, t);
    if (heightOf(t) <= heightOf(left->left) + 1)
        return joined;
    return rotateLeft(joined);
}

// The mirror of joinRight, down the left edge of right; right must be more than one level taller
// than left.
NodePtr joinLeft(const NodePtr& left, const Piece& piece, const NodePtr& right)
{
    const NodePtr& c = right->left;
    if (heightOf(c) <= heightOf(left) + 1) {
        NodePtr t = make(left, piece, c);
        if (heightOf(t) <= heightOf(right->right) + 1)
            return make(t, right->piece, right->right);
        return rotateRight(make(rotateLeft(t), right->piece, right->right));
    }
    NodePtr t = joinLeft(left, piece, c);
    NodePtr joined = make(t, right->piece, right->right);
    if (heightOf(t) <= heightOf(right->right) + 1)
        return joined;
    return rotateRight(joined);
}

// Takes balanced trees of any two heights, null included, and gives a balanced one; the work grows
// with the difference in height.
NodePtr join(const NodePtr& left, const Piece& piece, const NodePtr& right)
{
    if (heightOf(left) > heightOf(right) + 1)
        return joinRight(left, piece, right);
    if (heightOf(right) > heightOf(left) + 1)
        return joinLeft(left, piece, right);
    return make(left, piece, right);
}

// n must not be null. Each level is joined again on the way back, because the right side may have
// lost a level.
std::pair<NodePtr, Piece> splitLast(const NodePtr& n)
{
    if (!n->right)
        return {n->left, n->piece};
    auto [rest, last] = splitLast(n->right);
    return {join(n->left, n->piece, rest), last};
}

std::pair<Piece, NodePtr> splitFirst(const NodePtr& n)
{
    if (!n->left)
        return {n->piece, n->right};
    auto [first, rest] = splitFirst(n->left);
    return {first, join(rest, n->piece, n->right)};
}

NodePtr build(const std::vector<Piece>& pieces, size_t from, size_t to)
{
    if (from >= to)
        return nullptr;
    // The middle piece becomes the root, so the two halves differ by at most one piece and the
    // tree is balanced without turns. Four pieces leave two on the left and one on the right.
    const size_t mid = from + (to - from) / 2;
    return make(build(pieces, from, mid), pieces[mid], build(pieces, mid + 1, to));
}

} // namespace

NodePtr fromPieces(const std::vector<Piece>& pieces)
{
    return build(pieces, 0, pieces.size());
}

// The first tree gets the characters before `at`, the second the rest. An `at` of 0 or less leaves
// the first empty, one at or past the end the second.
std::pair<NodePtr, NodePtr> split(const NodePtr& root, qint64 at)
{
    if (!root)
        return {nullptr, nullptr};
    const qint64 leftLength = lengthOf(root->left);
    const qint64 pieceEnd = leftLength + root->piece.length;
    if (at < leftLength) {
        auto [a, b] = split(root->left, at);
        return {a, join(b, root->piece, root->right)};
    }
    // Cuts at either edge of a piece are handled apart from those inside it, so that no piece of
    // length 0 gets into a tree.
    if (at == leftLength)
        return {root->left, join(nullptr, root->piece, root->right)};
    // With 10 characters on the left and a piece of 5, at = 12 cuts the piece into 2 and 3.
    if (at < pieceEnd) {
        auto [p, q] = root->piece.cut(at - leftLength);
        return {join(root->left, p, nullptr), join(nullptr, q, root->right)};
    }
    if (at == pieceEnd)
        return {join(root->left, root->piece, nullptr), root->right};
    auto [a, b] = split(root->right, at - pieceEnd);
    return {join(root->left, root->piece, a), b};
}

NodePtr concat(const NodePtr& a, const NodePtr& b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    auto [rest, last] = splitLast(a);
    const Node* first = b.get();
    while (first->left)
        first = first->left.get();
    // Only the pieces at the seam can be merged. If they cannot, b is used whole, without taking
    // its first piece out.
    if (!last.continuedBy(first->piece))
        return join(rest, last, b);
    auto [firstPiece, bRest] = splitFirst(b);
    return join(rest, last.joined(firstPiece), bRest);
}

namespace {

// Goes down to the piece holding `target` of one measure (characters, breaks or saved
// characters), adding up what lies before it. A target at the end of the measure finds
// the last piece, except for breaks, where there is none past the last.
template <qint64 (*ofNode)(const NodePtr&), qint64 (*ofPiece)(const Piece&), bool toLast>
Found descend(const NodePtr& root, qint64 target)
{
    Found found;
    const Node* n = root.get();
    while (n) {
        const qint64 left = ofNode(n->left);
        if (target < left) {
            n = n->left.get();
            continue;
        }
        const qint64 inside = target - left;
        const qint64 here = ofPiece(n->piece);
        // A target on the border of two pieces is not inside the first, so the search goes on to
        // the second.
        if (inside < here || (toLast && !n->right)) {
            found.piece = &n->piece;
            found.offset += lengthOf(n->left);
            found.breaks += breaksOf(n->left);
            found.saved += savedOf(n->left);
            return found;
        }
        found.offset += lengthOf(n->left) + n->piece.length;
        found.breaks += breaksOf(n->left) + n->piece.breaks;
        found.saved += savedOf(n->left) + n->piece.saved();
        // From here the target counts from the start of the right subtree, while found has added
        // up all that was passed.
        target = inside - here;
        n = n->right.get();
    }
    return found;
}

qint64 pieceLength(const Piece& p)
{
    return p.length;
}
qint64 pieceBreaks(const Piece& p)
{
    return p.breaks;
}
qint64 pieceSaved(const Piece& p)
{
    return p.saved();
}

} // namespace

// found.offset is where the piece starts, not `at`. With pieces of 4 and 6 characters, both 4 and
// 10 find the second piece with offset 4.
Found findOffset(const NodePtr& root, qint64 at)
{
    return descend<lengthOf, pieceLength, true>(root, at);
}

// An index equal to the number of breaks finds no piece, and found then holds the totals of the
// whole tree.
Found findBreak(const NodePtr& root, qint64 index)
{
    return descend<breaksOf, pieceBreaks, false>(root, index);
}

Found findSaved(const NodePtr& root, qint64 saved)
{
    return descend<savedOf, pieceSaved, true>(root, saved);
}

namespace {

bool visit(const Node* n, qint64 nodeStart, qint64 from, qint64 to, const PieceVisit& f)
{
    if (!n || from >= to)
        return true;
    const qint64 leftLength = lengthOf(n->left);
    const qint64 pieceStart = nodeStart + leftLength;
    const qint64 pieceEnd = pieceStart + n->piece.length;
    // Subtrees wholly outside [from, to) are not entered. A false from f comes back through every
    // level and ends the walk.
    if (from < pieceStart && !visit(n->left.get(), nodeStart, from, to, f))
        return false;
    if (from < pieceEnd && to > pieceStart) {
        // f gets the part as positions within the piece: for one at 10 to 15 and a range of 12 to
        // 30, begin is 2 and end 5.
        const qint64 begin = std::max(from, pieceStart) - pieceStart;
        const qint64 end = std::min(to, pieceEnd) - pieceStart;
        if (!f(pieceStart, n->piece, begin, end))
            return false;
    }
    if (to > pieceEnd)
        return visit(n->right.get(), pieceEnd, from, to, f);
    return true;
}

} // namespace

bool forEachPiece(const NodePtr& root, qint64 from, qint64 to, const PieceVisit& f)
{
    return visit(root.get(), 0, from, to, f);
}

// out needs room for text.size() characters; the result is how many were written. "a\r\n\rb"
// becomes "a\n\nb", 4 for 5.
qsizetype writeBreaks(QStringView text, QChar* out)
{
    QChar* const begin = out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            *out++ = u'\n';
        } else {
            *out++ = c;
        }
    }
    return out - begin;
}

NodePtr outsideText(QStringView text, codec::LineEnd own, qsizetype chunkChars)
{
    std::vector<Piece> pieces;
    for (qsizetype from = 0; from < text.size();) {
        qsizetype to = std::min(text.size(), from + std::max<qsizetype>(chunkChars, 2));
        // A CR and its LF must go into the same chunk, or writeBreaks would make two breaks of
        // them; the chunk takes one character more instead.
        if (to < text.size() && text[to - 1] == u'\r' && text[to] == u'\n')
            ++to;
        Chunk chunk;
        chunk.text.resize(to - from);
        // The text was given its greatest possible length first and is now cut to what was
        // written.
        chunk.text.resize(writeBreaks(text.sliced(from, to - from), chunk.text.data()));
        // Read before the chunk is moved into store.
        const qint64 length = chunk.text.size();
        pieces.push_back(Piece::of(store(std::move(chunk), own), 0, length));
        from = to;
    }
    return fromPieces(pieces);
}

QStringView endText(codec::LineEnd end)
{
    switch (end) {
    case codec::LineEnd::CRLF:
        return u"\r\n";
    case codec::LineEnd::LF:
        return u"\n";
    case codec::LineEnd::CR:
        return u"\r";
    case codec::LineEnd::PS:
        return u"\u2029";
    }
    return u"\n";
}

} // namespace tree
} // namespace textbuf
