#include "buffer/TypedText.h"

#include <algorithm>
#include <memory>

namespace textbuf::tree {

namespace {
// A block's characters; text longer than a quarter of it gets a chunk of its own.
qsizetype blockChars = 16384;
} // namespace

void setTypedBlockChars(qsizetype chars)
{
    blockChars = std::max<qsizetype>(chars, 4);
}

qsizetype typedBlockChars()
{
    return blockChars;
}

struct TypedText::Block {
    explicit Block(qsizetype room)
        : chars(new QChar[size_t(room)]),
          // Room for as many marks as the spacing can put in it, so that they never move
          // while chunks of the block point into them.
          marks(new Chunk::Index::Mark[size_t(room / std::min(spacing.breaks, spacing.chars) + 2)]),
          size(room)
    {
        marks[0] = {0, 0};
    }
    const MarkSpacing spacing = markSpacing();
    std::unique_ptr<QChar[]> chars;
    std::unique_ptr<Chunk::Index::Mark[]> marks;
    const qsizetype size;
    qsizetype used = 0;
    qsizetype markCount = 1;
    qsizetype breakCount = 0;
};

NodePtr TypedText::append(QStringView text)
{
    if (text.isEmpty())
        return nullptr;
    if (text.size() > blockChars / 4)
        return outsideText(text, m_own);
    if (!m_block || m_block->used + text.size() > m_block->size)
        m_block = std::make_shared<Block>(blockChars);
    Block& b = *m_block;
    const qsizetype start = b.used;
    b.used += writeBreaks(text, b.chars.get() + start);
    markLines(b.chars.get(), start, b.used, b.marks[size_t(b.markCount - 1)], b.breakCount,
              b.spacing, [&b](Chunk::Index::Mark m) { b.marks[size_t(b.markCount++)] = m; });

    auto made = std::make_shared<Stored>();
    made->block = m_block;
    made->chunk.text = QString::fromRawData(b.chars.get(), b.used);
    made->own = m_own;
    made->marks = b.marks.get();
    made->markCount = b.markCount;
    made->breakTotal = b.breakCount;
    return fromPieces({Piece::of(std::move(made), start, b.used - start)});
}

} // namespace textbuf::tree
