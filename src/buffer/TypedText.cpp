#include "buffer/TypedText.h"

#include <memory>

namespace textbuf::tree {

namespace {
// A block's characters; text longer than a quarter of it gets a chunk of its own. A chunk
// of the block copies its line index, so the block is small enough that this costs
// little even where every character typed is a break.
constexpr qsizetype kBlockChars = 16384;
} // namespace

struct TypedText::Block {
    std::unique_ptr<QChar[]> chars{new QChar[kBlockChars]};
    // The offsets of its breaks: room for every character to be one, so that it never
    // moves while chunks of the block point into it.
    std::unique_ptr<std::uint32_t[]> breaks{new std::uint32_t[kBlockChars]};
    qsizetype used = 0;
    qsizetype breakCount = 0;
};

Piece TypedText::append(QStringView text)
{
    if (text.size() > kBlockChars / 4) {
        Chunk chunk;
        chunk.text.resize(text.size());
        chunk.text.resize(writeBreaks(text, chunk.text.data()));
        const qint64 length = chunk.text.size();
        return Piece::of(store(std::move(chunk), m_own), 0, length);
    }
    if (!m_block || m_block->used + text.size() > kBlockChars)
        m_block = std::make_shared<Block>();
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
    return Piece::of(std::move(made), start, b.used - start);
}

} // namespace textbuf::tree
