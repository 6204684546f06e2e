#include "buffer/PieceTree.h"
#include "buffer/TreeReading.h"

namespace textbuf {

Span::Span() : m_rep(std::make_shared<Rep>()) {}
Span::~Span() = default;
Span::Span(const Span&) = default;
Span& Span::operator=(const Span&) = default;
Span::Span(Span&&) noexcept = default;
Span& Span::operator=(Span&&) noexcept = default;

Span Span::fromOutside(QStringView text, codec::LineEnd own)
{
    Chunk chunk;
    chunk.text.resize(text.size());
    chunk.text.resize(tree::writeBreaks(text, chunk.text.data()));
    Span span;
    if (chunk.text.isEmpty())
        return span;
    // Its chunk keeps `own` as the end of its breaks: the span means the same in any buffer.
    const qint64 length = chunk.text.size();
    auto stored = tree::store(std::move(chunk), own);
    auto rep = std::make_shared<Rep>();
    rep->root = tree::fromPieces({tree::Piece::of(std::move(stored), 0, length)});
    span.m_rep = std::move(rep);
    return span;
}

Offset Span::size() const
{
    return tree::lengthOf(m_rep->root);
}
qint64 Span::breaks() const
{
    return tree::breaksOf(m_rep->root);
}
Offset Span::savedSize() const
{
    return tree::savedOf(m_rep->root);
}
QString Span::text() const
{
    return reading::text(m_rep->root, 0, size());
}

QString Span::textWithLineEnds(std::vector<qsizetype>* ownSeparators) const
{
    return reading::textWithLineEnds(m_rep->root, 0, size(), ownSeparators, nullptr);
}

} // namespace textbuf
