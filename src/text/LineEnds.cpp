/*
 * Converts between text with its files' line ends and text with '\n' alone plus a record of the
 * ends. One pass in feedLines() serves both forms of toLineFeeds(), and splitLineEnds() builds a
 * Decoded on it. joinLineEnds() goes the other way, asking the Decoded for the end of each line by
 * number, so the count of '\n' in the text must match the lines recorded.
 */
#include "text/LineEnds.h"

namespace codec {

namespace {

// Turns the line ends of [begin, begin + size) into '\n', in place, appending each to
// ends; a U+2029 at an offset isOwn() takes is a character. Answers the new size.
template <typename IsOwn>
qsizetype feedLines(QChar* begin, qsizetype size, LineEndRecord& ends, IsOwn isOwn)
{
    const QChar* src = begin;
    const QChar* const end = begin + size;
    // Writing in place works because dst never passes src: an end of one or two characters becomes
    // one. "a\r\nb\r" turns into "a\nb\n", with CRLF and CR recorded.
    QChar* dst = begin;
    while (src != end) {
        const char16_t c = src->unicode();
        LineEnd le;
        if (c == u'\n') {
            // The pair is tested before the lone '\r', or it would count as two ends. A '\r' in
            // the last position is a CR, since nothing past end is looked at.
            le = LineEnd::LF;
        } else if (c == u'\r' && src + 1 != end && src[1].unicode() == u'\n') {
            le = LineEnd::CRLF;
            ++src;
        } else if (c == u'\r') {
            // The offset is that in the text as it came, counted from src and not from dst.
            le = LineEnd::CR;
        } else if (c == 0x2029 && !isOwn(src - begin)) {
            le = LineEnd::PS;
        } else {
            *dst++ = *src++;
            continue;
        }
        ++src;
        *dst++ = QLatin1Char('\n');
        ends.append(le);
    }
    return dst - begin;
}

} // namespace

qsizetype toLineFeeds(QChar* begin, qsizetype size, LineEndRecord& ends)
{
    return feedLines(begin, size, ends, [](qsizetype) { return false; });
}

LineEndRecord toLineFeeds(QString& text, const std::vector<qsizetype>& ownSeparators)
{
    LineEndRecord ends;
    // This cursor only moves forward, as the offsets asked for rise; that is why ownSeparators
    // must be ascending.
    auto own = ownSeparators.cbegin();
    const auto ownAt = [&](qsizetype at) {
        while (own != ownSeparators.cend() && *own < at)
            ++own;
        return own != ownSeparators.cend() && *own == at;
    };
    text.truncate(feedLines(text.data(), text.size(), ends, ownAt));
    return ends;
}

Decoded splitLineEnds(QString text, const Format& format,
                      const std::vector<qsizetype>& ownSeparators)
{
    Decoded out;
    out.format = format;
    out.ends = toLineFeeds(text, ownSeparators);
    // Takes no arguments, so format and ends are filled in first.
    out.dropUniformEnds();
    out.text = std::move(text);
    return out;
}

QString joinLineEnds(const Decoded& lines)
{
    const QString common = lineEndChars(lines.format.lineEnd);
    QString out;
    // Leaves room for a second character per line end, enough while lines average 16 characters or
    // more; otherwise the string grows.
    out.reserve(lines.text.size() + lines.text.size() / 16);
    qsizetype line = 0;
    qsizetype from = 0;
    for (qsizetype at; (at = lines.text.indexOf(u'\n', from)) >= 0; from = at + 1, ++line) {
        out += QStringView(lines.text).sliced(from, at - from);
        const LineEnd end = lines.endOf(line);
        out += end == lines.format.lineEnd ? common : lineEndChars(end);
    }
    // What follows the last '\n' has no end of its own, and is empty when the text ends in one.
    out += QStringView(lines.text).sliced(from);
    return out;
}

} // namespace codec
