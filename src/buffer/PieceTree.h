#pragma once

#include "buffer/TextBuffer.h"

#include <cstdint>

// The inside of a TextBuffer: pieces of chunks in a balanced tree whose nodes never change
// once made. An edit makes new nodes along the paths it touches and shares the rest with
// the tree before it, so a snapshot, an undo record or a span is a pointer to a root, and
// any number of threads may read a root while the window's thread makes the next one.
namespace textbuf {

// What a chunk's lines are found by: a mark every 16 breaks, or sooner where 1,024
// characters pass without that many (long lines), with its offset and the breaks before
// it. A break is found from the mark before it by a scan of at most 1,024 characters.
// Eight bytes a mark: half a per cent of the text for lines of forty characters (an
// offset a break would take a twentieth), for a scan of a few lines a lookup. With the
// CRLF count sampled every kSample breaks, the saved length of any part of a chunk is a
// search and a short count too.
struct Chunk::Index {
    static constexpr qsizetype kSample = 64;
    struct Mark {
        std::uint32_t at;
        std::uint32_t breaks;
    };
    std::vector<Mark> marks; // the first at 0
    qsizetype breaks = 0;
    // CRLF ends among the breaks before kSample * i; empty when the chunk has no ends.
    std::vector<std::uint32_t> crlfBefore;
};

namespace tree {

// How often marks are made (for tests: small, so that a short text has many; not while
// another thread indexes a chunk).
struct MarkSpacing {
    qsizetype breaks = 16;
    qsizetype chars = 1024;
};
MarkSpacing markSpacing();
void setMarkSpacing(MarkSpacing spacing);

// Counts the breaks of text[from, to) into breaks, and gives add() each mark the spacing
// puts there after `last` (the mark before from).
template <class AddMark>
void markLines(const QChar* text, qsizetype from, qsizetype to, Chunk::Index::Mark last,
               qsizetype& breaks, const MarkSpacing& spacing, AddMark&& add)
{
    for (qsizetype i = from; i < to; ++i) {
        if (breaks - qsizetype(last.breaks) >= spacing.breaks ||
            i - qsizetype(last.at) >= spacing.chars) {
            last = {std::uint32_t(i), std::uint32_t(breaks)};
            add(last);
        }
        breaks += text[i] == u'\n';
    }
}

// A chunk as the buffer keeps it: the document's own end is what an empty `ends` means.
struct Stored {
    // Set for the chunks of typed text (TypedText.h): they are the first characters of one
    // block of memory, each chunk longer than the one before, and a piece of one goes on
    // into a piece of another where the characters do.
    std::shared_ptr<const void> block;
    Chunk chunk;
    codec::LineEnd own = codec::LineEnd::CRLF;

    // The marks of the chunk's lines: its index's, or for typed text the block's, of which
    // only the first markCount are this chunk's (the rest may be being written).
    const Chunk::Index::Mark* marks = nullptr;
    qsizetype markCount = 0;
    qsizetype breakTotal = 0;

    qsizetype breakCount() const { return breakTotal; }
    // The breaks before chunk offset pos.
    qsizetype breaksBefore(qint64 pos) const;
    // The offset of the break with the given index.
    qint64 breakAt(qsizetype index) const;
    codec::LineEnd endAt(qsizetype index) const
    {
        return chunk.ends.isEmpty() ? own : chunk.ends.at(index);
    }
    // CRLF ends among the breaks [0, index).
    qsizetype crlfBefore(qsizetype index) const;
};
using StoredPtr = std::shared_ptr<const Stored>;

// Makes a chunk the buffer's: indexes it if its loader did not.
StoredPtr store(Chunk chunk, codec::LineEnd own);

// [start, start + length) of one chunk, with what it holds counted once.
struct Piece {
    StoredPtr chunk;
    qint64 start = 0;
    qint64 length = 0;
    qsizetype firstBreak = 0; // the chunk's index of the first break in the piece
    qint64 breaks = 0;
    qint64 crlf = 0; // breaks that end in CRLF: one more saved character each

    static Piece of(StoredPtr chunk, qint64 start, qint64 length);
    qint64 saved() const { return length + crlf; }
    const QChar* data() const { return chunk->chunk.text.constData() + start; }
    // The two pieces [0, at) and [at, length).
    std::pair<Piece, Piece> cut(qint64 at) const;
    // Whether other goes on where this one ends, in the same chunk.
    bool continuedBy(const Piece& other) const
    {
        return (chunk == other.chunk || (chunk->block && chunk->block == other.chunk->block)) &&
               start + length == other.start;
    }
    // This piece and other, which goes on where it ends, as one.
    Piece joined(const Piece& other) const;
    // Breaks and saved characters in the piece's first n characters.
    qint64 breaksIn(qint64 n) const;
    qint64 savedIn(qint64 n) const;
};

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Node {
    NodePtr left, right;
    Piece piece;
    // The whole subtree's.
    qint64 length = 0;
    qint64 breaks = 0;
    qint64 saved = 0;
    int height = 1;
};

inline qint64 lengthOf(const NodePtr& n)
{
    return n ? n->length : 0;
}
inline qint64 breaksOf(const NodePtr& n)
{
    return n ? n->breaks : 0;
}
inline qint64 savedOf(const NodePtr& n)
{
    return n ? n->saved : 0;
}

// A balanced tree of the pieces, in order.
NodePtr fromPieces(const std::vector<Piece>& pieces);
// The first `at` characters and the rest.
std::pair<NodePtr, NodePtr> split(const NodePtr& root, qint64 at);
// a then b; where a's last piece goes on into b's first, the two become one piece, so
// that a piece always holds as much of its chunk as the document has in a row.
NodePtr concat(const NodePtr& a, const NodePtr& b);

// The piece holding offset at (the one starting there when at is between two), with the
// offset, breaks and saved characters of the document before it; the last piece for at ==
// length.
struct Found {
    const Piece* piece = nullptr;
    qint64 offset = 0;
    qint64 breaks = 0;
    qint64 saved = 0;
};
Found findOffset(const NodePtr& root, qint64 at);
// The piece holding the break with index `index` (0-based) and what lies before it.
Found findBreak(const NodePtr& root, qint64 index);
// The piece holding saved offset `saved`.
Found findSaved(const NodePtr& root, qint64 saved);

// Visits the pieces meeting [from, to) in order, with the part of each in it; stops when f
// returns false. Returns whether it went to the end.
using PieceVisit = std::function<bool(qint64 at, const Piece& piece, qint64 begin, qint64 end)>;
bool forEachPiece(const NodePtr& root, qint64 from, qint64 to, const PieceVisit& f);

// Copies text with every CR, LF and CRLF as one '\n' to out (room for text.size()), and
// answers how many characters it wrote.
qsizetype writeBreaks(QStringView text, QChar* out);
// Text from outside as chunks of its own, each CR, LF and CRLF a break with `own`: in
// chunks of at most about chunkChars, since a chunk's line index counts in 32 bits (a
// paste of a document of many gigabytes); a CRLF is never cut.
constexpr qsizetype kOutsideChunkChars = qsizetype(1) << 30;
NodePtr outsideText(QStringView text, codec::LineEnd own,
                    qsizetype chunkChars = kOutsideChunkChars);

// The saved form of a break's end.
QStringView endText(codec::LineEnd end);

} // namespace tree

struct TextBuffer::Tree {
    tree::NodePtr root;
    codec::LineEnd own = codec::LineEnd::CRLF;
};

struct Span::Rep {
    tree::NodePtr root;
};

} // namespace textbuf
