// Find next over the document's buffer: documents of every shape (many lines, long lines
// over the ends of chunks, lines with other ends), read in ranges of many sizes on all
// cores, find what a plain search of Text() finds.
#include "BufferOf.h"
#include "FindAtEveryRange.h"
#include "PlainSearch.h"
#include "buffer/BufferSearch.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using codec::LineEnd;

// The characters a chunk of the documents below holds, as the loader makes them.
constexpr qsizetype kChunk = 4096;

std::unique_ptr<textbuf::TextBuffer> documentOf(const QString& fileText)
{
    return testbuffer::bufferOf(fileText, kChunk);
}

// Lines "f0" .. of a file with CRLF ends, each ending the text it is put before.
QString filler(int lines, int first = 0)
{
    QString out;
    for (int i = first; i < first + lines; ++i)
        out += u'f' + QString::number(i % 97) + u"\r\n"_s;
    return out;
}

// Many lines, several chunks of them.
constexpr int kMany = 2000;

// A line over several chunks, with `inside` from `at` on.
QString longLine(qsizetype at, const QString& inside)
{
    const auto length = 5 * kChunk;
    QString line(length, u'y');
    line.replace(at, inside.size(), inside);
    return line;
}

// What a file's text becomes in Text(): every line end a '\n'.
QString shown(QString fileText)
{
    return fileText.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
}

} // namespace

class TstDocumentSearch : public QObject {
    Q_OBJECT

private slots:
    void finds_data();
    void finds();
    void agreesWithAPlainSearch();
};

void TstDocumentSearch::finds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("what");
    QTest::addColumn<qsizetype>("at");    // where Text() has the match; -1 none
    QTest::addColumn<qsizetype>("from");  // a Text() offset
    QTest::addColumn<qsizetype>("range"); // the ranges' size; 0 the program's own
    const auto row = [](const char* name, const QString& file, const QString& what, qsizetype at,
                        qsizetype from = 0, qsizetype range = 0) {
        QTest::newRow(name) << file << what << at << from << range;
    };

    const auto chunk = kChunk;
    const QString before = filler(kMany);
    const auto b = shown(before).size();
    const QString top = u"top\r\n"_s;
    const QString xs = u"x"_s.repeated(100);
    row("over a line break among many lines", before + u"alpha\r\nbeta\r\n"_s + filler(50),
        u"alpha\nbeta"_s, b);
    row("over a line break", u"x\r\nalpha\r\nbeta\r\n"_s, u"a\nb"_s, 6);
    row("over a break with another end", before + u"alpha\nbeta\r\n"_s, u"alpha\nbeta"_s, b);
    // The long line starts 4 characters into the first chunk.
    row("across the end of a chunk", top + longLine(chunk - 7, u"needle"_s), u"needle"_s,
        chunk - 3);
    row("starting right at a chunk's start", top + longLine(chunk - 4, u"needle"_s), u"needle"_s,
        chunk);
    row("ending right at a chunk's end", top + longLine(chunk - 10, u"needle"_s), u"needle"_s,
        chunk - 6);
    row("across the cut between two ranges, from the first one's last place",
        u"x"_s.repeated(299) + u"cutme"_s + xs, u"cutme"_s, 299, 0, 300);
    row("the earliest of several ranges' matches",
        xs + xs + u"hit"_s + xs.repeated(7) + u"hit"_s + xs, u"hit"_s, 200, 0, 100);
    row("from inside a match, the next one", u"abcabc"_s, u"abc"_s, 3, 1);
    row("a match at from itself", u"abc abc"_s, u"abc"_s, 4, 4);
    row("wraps around to the start", u"abc "_s + xs.repeated(5), u"abc"_s, 0, 10, 100);
    row("wraps around to a match running over from", u"xxabcxx"_s, u"abc"_s, 2, 3, 1);
    row("from the end of the text", u"abc"_s, u"abc"_s, 0, 3);
    row("ASCII letters in either case", u"Hello WoRlD"_s, u"wORld"_s, 6);
    row("full-width letters only as themselves", u"ａｂｃ ＡＢＣ"_s, u"ＡＢＣ"_s, 4);
    row("full-width letters in the other case are a miss", u"ＡＢＣ"_s, u"ａｂｃ"_s, -1);
    row("the Kelvin sign is not a k", u"\u212A"_s, u"k"_s, -1);
    row("accented letters only as themselves", u"Äpfel äpfel"_s, u"äpfel"_s, 6);
    row("punctuation next to the letters is itself", u"@[{`"_s, u"`"_s, 3);
    row("punctuation is not a letter's other case", u"{"_s, u"["_s, -1);
    row("a U+2028 that is a character", before + u"a\u2028b\r\n"_s, u"a\u2028b"_s, b);
    row("a U+2028 is not a line break", before + u"a\r\nb\r\n"_s, u"a\u2028b"_s, -1);
    row("a line break is not a U+2028", before + u"a\u2028b\r\n"_s, u"a\nb"_s, -1);
    row("not found", filler(kMany + 100), u"f98"_s, -1);
    row("nothing to look for", u"abc"_s, QString(), -1);
    row("in an empty document", QString(), u"a"_s, -1);
    row("longer than the text", u"ab"_s, u"abc"_s, -1);
    // Lines over several chunks.
    const QString many = filler(kMany, 1000);
    row("longer than a chunk", before + many + filler(20), shown(many), b);
    row("longer than a chunk, in a line", top + longLine(100, u"z"_s.repeated(3 * chunk)),
        u"Z"_s.repeated(3 * chunk), 104);
}

void TstDocumentSearch::finds()
{
    QFETCH(QString, file);
    QFETCH(QString, what);
    QFETCH(qsizetype, at);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, range);
    const std::unique_ptr<textbuf::TextBuffer> doc = documentOf(file);
    QCOMPARE(doc->text(), shown(file));
    const QString wrong = findtest::findsAtEveryRange(doc->snapshot(), what, from, range, at);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TstDocumentSearch::agreesWithAPlainSearch()
{
    // Random documents of few letters (so that needles match often), lines of every
    // length and end; needles from their text in another case, or made up; every range
    // size.
    QRandomGenerator rng(17);
    const QString letters = u"abAB \u2028日"_s;
    const QString ends[] = {u"\r\n"_s, u"\n"_s, u"\r"_s};
    for (int round = 0; round < 24; ++round) {
        const int lines = round % 3 == 0 ? kMany + int(rng.bounded(200)) : int(rng.bounded(40));
        QString file;
        for (int i = 0; i < lines; ++i) {
            const bool longOne = round % 4 == 1 && i == lines / 2;
            const auto length =
                longOne ? 3 * kChunk + rng.bounded(20000) : qsizetype(rng.bounded(12));
            for (qsizetype k = 0; k < length; ++k)
                file += letters[rng.bounded(int(letters.size()))];
            file += rng.bounded(10) == 0 ? ends[rng.bounded(3)] : ends[0];
        }
        const std::unique_ptr<textbuf::TextBuffer> doc = documentOf(file);
        const QString text = doc->text();
        QCOMPARE(text, shown(file));
        for (int n = 0; n < 20; ++n) {
            QString what;
            if (rng.bounded(4) == 0 || text.isEmpty()) {
                for (int k = 1 + int(rng.bounded(4)); k > 0; --k)
                    what += letters[rng.bounded(int(letters.size()))];
            } else {
                const auto start = qsizetype(rng.bounded(int(text.size())));
                what = text.mid(start, 1 + rng.bounded(rng.bounded(4) == 0 ? 5000 : 12));
                for (QChar& c : what) {
                    if (rng.bounded(2) == 0)
                        c = c == u'a' ? u'A' : c == u'B' ? u'b' : c;
                }
            }
            const auto from = qsizetype(rng.bounded(int(text.size()) + 1));
            const qsizetype sizes[] = {0, 1, 2, 3, 50, 1000};
            const qsizetype range = sizes[rng.bounded(6)];
            const qsizetype expected = plainsearch::find(text, what, from);
            const auto match = buffersearch::find(doc->snapshot(), what, from, range);
            const QString where =
                u"round %1, needle %2 of %3 characters from %4, ranges of %5"_s.arg(round)
                    .arg(n)
                    .arg(what.size())
                    .arg(from)
                    .arg(range);
            QVERIFY2(match.has_value() == (expected >= 0), qPrintable(where));
            if (match) {
                QVERIFY2(match->start == expected, qPrintable(where));
                QVERIFY2(match->end == expected + what.size(), qPrintable(where));
            }
        }
    }
}

QTEST_MAIN(TstDocumentSearch)
#include "tst_documentsearch.moc"
