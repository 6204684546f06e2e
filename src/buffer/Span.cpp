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
    // Its chunks keep `own` as the end of their breaks: the span means the same in any
    // buffer.
    Span span;
    span.m_rep = std::make_shared<Rep>(Rep{tree::outsideText(text, own)});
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
