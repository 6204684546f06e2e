// libFuzzer target for Find next over the document model: the bytes make a document (of
// few characters, so that needles match often: letters in both cases, spaces, line ends
// of every kind, U+2028 and U+FDD0 as characters, a kanji), optionally with enough lines
// that they share blocks and a line long enough to be cut into joined blocks, a needle
// (made up, or taken from the text with its letters' case turned), where the search
// starts and the size of the ranges it is read in. The match must be the one a plain
// search of Text() finds, character by character. A difference is described on stderr
// and aborts, so libFuzzer keeps the input.

#include "PlainSearch.h"
#include "document/DocumentBuilder.h"
#include "document/DocumentModel.h"
#include "document/DocumentSearch.h"
#include "text/LineEnds.h"

#include <QGuiApplication>
#include <QTextDocument>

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
    static std::unique_ptr<QGuiApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }();

    FuzzedDataProvider in(data, size);
    const bool shared = in.ConsumeBool();
    const bool longLine = in.ConsumeBool();
    const auto range = qsizetype(in.ConsumeIntegralInRange<int>(0, 3000));
    const bool madeUp = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    const auto needleLength = qsizetype(in.ConsumeIntegralInRange<int>(1, 60));
    const auto needleStart = in.ConsumeIntegral<std::uint32_t>();
    const auto fromSeed = in.ConsumeIntegral<std::uint32_t>();
    QString madeUpNeedle;
    for (qsizetype k = 0; k < needleLength && madeUp; ++k)
        madeUpNeedle += letter(in);
    QString file;
    if (shared)
        file += QStringLiteral("x\r\n").repeated(DocumentModel::kGroupFromLines + 100);
    while (in.remaining_bytes() > 0)
        file += letter(in);
    if (longLine)
        file += QStringLiteral("\r\n") +
                QStringLiteral("aB").repeated(DocumentModel::kLongBlock / 2 + 1000) +
                QStringLiteral("\r\nend");

    codec::Format format;
    format.encoding = codec::Encoding::Utf8;
    const BuiltDocument built = builder::build(codec::splitLineEnds(file, format));
    if (!built.result.ok())
        return 0;
    const DocumentModel model(built.doc.get(), codec::lineEndChars(format.lineEnd));
    const QString text = model.text();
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
    const auto match = docsearch::find(model, what, model.toPosition(from), range);
    if (!match) {
        if (expected >= 0)
            fail("a match is missed", expected, -1, from, range, what.size());
        return 0;
    }
    const qsizetype got = model.toOffset(match->start);
    if (got != expected)
        fail("another match is found", expected, got, from, range, what.size());
    if (match->start != model.toPosition(expected) ||
        match->end != model.toPosition(expected + what.size()))
        fail("the match's positions differ from its offsets'", expected, got, from, range,
             what.size());
    return 0;
}
