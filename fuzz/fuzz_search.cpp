// libFuzzer target for Find next over a text buffer: the bytes make a document (of few
// characters, so that needles match often: letters in both cases, spaces, line ends of
// every kind, U+2028 and U+FDD0 as characters, a kanji), optionally with many lines and a
// long line, the size of the chunks it is made of, a needle (made up, or taken from the
// text with its letters' case turned), where the search starts and the size of the ranges
// it is read in. The match must be the one a plain search of Text() finds, character by
// character. A difference is described on stderr and aborts, so libFuzzer keeps the input.

#include "BufferOf.h"
#include "PlainSearch.h"
#include "buffer/BufferSearch.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const char16_t kLetters[] = {u'a',  u'b',   u'A',   u'B',   u' ', u'\r',
                             u'\n', 0x2028, 0xFDD0, 0x2029, u'日'};

QChar letter(FuzzedDataProvider& in)
{
    return QChar(kLetters[in.ConsumeIntegralInRange<size_t>(0, std::size(kLetters) - 1)]);
}

[[noreturn]] void fail(const char* what, qsizetype expected, qsizetype got, qsizetype from,
                       qsizetype range, qsizetype needle)
{
    std::fprintf(
        stderr, "%s: expected %lld, got %lld (from %lld, ranges of %lld, needle of %lld)\n", what,
        static_cast<long long>(expected), static_cast<long long>(got), static_cast<long long>(from),
        static_cast<long long>(range), static_cast<long long>(needle));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_search";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(argc, argv);

    FuzzedDataProvider in(data, size);
    const bool manyLines = in.ConsumeBool();
    const bool longLine = in.ConsumeBool();
    const auto chunkChars = qsizetype(in.ConsumeIntegralInRange<int>(1, 5000));
    const auto range = qsizetype(in.ConsumeIntegralInRange<int>(0, 3000));
    const bool madeUp = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    const auto needleLength = qsizetype(in.ConsumeIntegralInRange<int>(1, 60));
    const auto needleStart = in.ConsumeIntegral<std::uint32_t>();
    const auto fromSeed = in.ConsumeIntegral<std::uint32_t>();
    QString madeUpNeedle;
    for (qsizetype k = 0; k < needleLength && madeUp; ++k)
        madeUpNeedle += letter(in);
    QString file;
    if (manyLines)
        file += QStringLiteral("x\r\n").repeated(5000);
    while (in.remaining_bytes() > 0)
        file += letter(in);
    if (longLine)
        file += QStringLiteral("\r\n") + QStringLiteral("aB").repeated(20000) +
                QStringLiteral("\r\nend");

    const std::unique_ptr<textbuf::TextBuffer> buffer = testbuffer::bufferOf(file, chunkChars);
    const QString text = buffer->text();
    QString what = madeUpNeedle;
    if (!madeUp && !text.isEmpty()) {
        what = text.mid(qsizetype(needleStart % std::uint32_t(text.size())), needleLength);
        for (qsizetype k = 0; k < what.size(); k += 2)
            what[k] = QChar(plainsearch::asciiLower(what[k].unicode()));
    }
    if (what.isEmpty())
        return 0;
    const auto from = qsizetype(fromSeed % std::uint32_t(text.size() + 1));
    const qsizetype expected = plainsearch::find(text, what, from);
    const auto match = buffersearch::find(buffer->snapshot(), what, from, range);
    if (!match) {
        if (expected >= 0)
            fail("a match is missed", expected, -1, from, range, what.size());
        return 0;
    }
    const qsizetype got = match->start;
    if (got != expected)
        fail("another match is found", expected, got, from, range, what.size());
    if (match->end != expected + what.size())
        fail("the match's end is not its start and the needle's length", expected, got, from, range,
             what.size());
    return 0;
}
