#include "buffer/TypedText.h"

#include <algorithm>
#include <memory>

namespace textbuf::tree {

namespace {
// A block's characters; text longer than a quarter of it gets a chunk of its own. Small
// enough that a block's room for breaks (four bytes a character) costs little.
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
        : chars(new QChar[size_t(room)]), breaks(new std::uint32_t[size_t(room)]), size(room)
    {
    }
    std::unique_ptr<QChar[]> chars;
    // The offsets of its breaks: room for every character to be one, so that it never
    // moves while chunks of the block point into it.
    std::unique_ptr<std::uint32_t[]> breaks;
    const qsizetype size;
    qsizetype used = 0;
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
    for (qsizetype i = start; i < b.used; ++i)
        if (b.chars[size_t(i)] == u'\n')
            b.breaks[size_t(b.breakCount++)] = std::uint32_t(i);

    auto made = std::make_shared<Stored>();
    made->block = m_block;
    made->chunk.text = QString::fromRawData(b.chars.get(), b.used);
    made->own = m_own;
    made->breakData = b.breaks.get();
    made->breakTotal = b.breakCount;
    return fromPieces({Piece::of(std::move(made), start, b.used - start)});
}

} // namespace textbuf::tree
