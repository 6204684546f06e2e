#pragma once

#include <QByteArray>
#include <QString>

#include <iconv.h>

// text in the named encoding, as glibc's iconv writes it: fixtures from a converter
// other than the program's own use of it. Empty when iconv cannot write the text.
inline QByteArray iconvBytes(const char* to, const QString& text)
{
    const QByteArray in = text.toUtf8();
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = size_t(in.size());
    char* dst = out.data();
    size_t dstLeft = size_t(out.size());
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv(cd, nullptr, nullptr, &dst, &dstLeft); // back to the initial state
    iconv_close(cd);
    if (r == size_t(-1))
        return {};
    out.truncate(out.size() - qsizetype(dstLeft));
    return out;
}
