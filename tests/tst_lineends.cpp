// The end of every line as the codec keeps it: the two-bit record, and the ends that
// decoding and splitting give, against a plain reading of the text.
#include "text/DocumentCodec.h"
#include "text/LineEndRecord.h"
#include "text/LineEnds.h"
#include "text/Parallel.h"

#include <QtTest>

#include <vector>

using namespace Qt::StringLiterals;

using codec::LineEnd;
using codec::LineEndRecord;

namespace {

// 'c' CRLF, 'l' LF, 'r' CR, 'p' U+2029.
LineEnd endOfLetter(QChar c)
{
    switch (c.unicode()) {
    case u'c':
        return LineEnd::CRLF;
    case u'l':
        return LineEnd::LF;
    case u'r':
        return LineEnd::CR;
    // Any letter other than c, l and r counts as U+2029, so a mistyped letter in a row gives PS
    // and not a failure.
    default:
        return LineEnd::PS;
    }
}

LineEndRecord recordOf(QStringView letters)
{
    LineEndRecord r;
    for (const QChar c : letters)
        r.append(endOfLetter(c));
    return r;
}

// The lines of text and the end of each, read one character at a time; the U+2029 at
// the offsets in own are characters.
struct Lines {
    // Each line end, whatever its kind, is a single LF here, so a CRLF makes the text one
    // character shorter than the file.
    QString text;
    // One entry for each LF in text. A last line without an end has none: "x\ny\r\nz" gives LF and
    // CRLF for its three lines.
    std::vector<LineEnd> ends;
};

// The offsets in own count UTF-16 units of file, not of the text given back, so a CRLF before a
// separator counts as two.
Lines readLines(const QString& file, const std::vector<qsizetype>& own = {})
{
    Lines out;
    for (qsizetype i = 0; i < file.size(); ++i) {
        const QChar c = file.at(i);
        std::optional<LineEnd> end;
        // Tested before the lone CR, since a CRLF would otherwise read as two ends. The extra step
        // of i passes over its LF.
        if (c == u'\r' && i + 1 < file.size() && file.at(i + 1) == u'\n') {
            end = LineEnd::CRLF;
            ++i;
        } else if (c == u'\r') {
            end = LineEnd::CR;
        } else if (c == u'\n') {
            end = LineEnd::LF;
        } else if (c == QChar(0x2029) && std::find(own.begin(), own.end(), i) == own.end()) {
            end = LineEnd::PS;
        }
        if (end) {
            out.text += u'\n';
            out.ends.push_back(*end);
        } else {
            out.text += c;
        }
    }
    return out;
}

// A failed check here returns from this function only, and the caller runs on. The size is
// compared first so that at() is not asked for a line the record lacks.
void compareEnds(const LineEndRecord& record, const std::vector<LineEnd>& ends, const char* what)
{
    QVERIFY2(record.size() == qsizetype(ends.size()), what);
    for (size_t i = 0; i < ends.size(); ++i)
        QVERIFY2(record.at(qsizetype(i)) == ends[i],
                 qPrintable(u"%1, line %2"_s.arg(QLatin1String(what)).arg(i)));
}

} // namespace

class TstLineEnds : public QObject {
    Q_OBJECT
private slots:
    void recordKeepsEveryLine_data();
    void recordKeepsEveryLine();
    void decodedEndsFollowTheFile_data();
    void decodedEndsFollowTheFile();
    void ownSeparatorsStayCharacters();
};

void TstLineEnds::recordKeepsEveryLine_data()
{
    QTest::addColumn<QString>("ends");
    QTest::newRow("none") << QString();
    QTest::newRow("one") << u"l"_s;
    // At two bits an end, four ends fill a byte, and the fifth in the next row begins another.
    QTest::newRow("a byte of every kind") << u"clrp"_s;
    QTest::newRow("across a byte") << u"clrpc"_s;
    QTest::newRow("by turns") << u"lclclclclclclclclc"_s;
    QTest::newRow("all one kind") << u"rrrrrrrrrrrrrrrrr"_s;
    QTest::newRow("mixed") << u"clrpprlcclrrplpc"_s;
    QTest::newRow("a tie of LF and CR") << u"lrlrpr"_s;
}

void TstLineEnds::recordKeepsEveryLine()
{
    QFETCH(QString, ends);
    const qsizetype n = ends.size();
    const LineEndRecord whole = recordOf(ends);
    QCOMPARE(whole.size(), n);
    QCOMPARE(whole.isEmpty(), n == 0);
    for (qsizetype i = 0; i < n; ++i)
        QCOMPARE(whole.at(i), endOfLetter(ends.at(i)));
    LineEnd common = LineEnd::CRLF;
    // Below zero so that an empty record still settles on the first kind, CRLF.
    qsizetype most = -1;
    for (const QChar kind : u"clrp"_s) {
        QCOMPARE(whole.count(endOfLetter(kind)), ends.count(kind));
        // Strictly greater, so a tie goes to the kind that comes first in "clrp". The row "mixed"
        // has four of each kind and so expects CRLF.
        if (ends.count(kind) > most) {
            most = ends.count(kind);
            common = endOfLetter(kind);
        }
    }
    QCOMPARE(whole.mostCommon(), common);

    // Put together from two records at every cut, the second with up to four lines
    // before the ones it gives (as a piece whose first LF completes a CRLF).
    for (qsizetype cut = 0; cut <= n; ++cut) {
        // With "clrpc", cut 3 and skip 2, joined starts as "clr" and rest is "pppc"; leaving out
        // the first two of rest appends "pc" and gives the whole again. Varying both numbers moves
        // the appended ends to different places within a byte.
        for (qsizetype skip = 0; skip <= 5; ++skip) {
            LineEndRecord joined = recordOf(QStringView(ends).first(cut));
            const LineEndRecord rest = recordOf(QString(skip, u'p') + ends.sliced(cut));
            joined.append(rest, skip);
            const QByteArray where =
                "cut " + QByteArray::number(cut) + ", skip " + QByteArray::number(skip);
            QVERIFY2(joined == whole, where.constData());
            // The counts must leave out the skipped lines too: the fillers are all U+2029, so
            // counting them would show as too many of that kind.
            for (const QChar kind : u"clrp"_s)
                QVERIFY2(joined.count(endOfLetter(kind)) == ends.count(kind), where.constData());
        }
    }

    // An empty record has no last end to change, and back() needs a character.
    if (n > 0) {
        for (const QChar kind : u"clrp"_s) {
            LineEndRecord changed = whole;
            changed.setLast(endOfLetter(kind));
            QString expected = ends;
            expected.back() = kind;
            QVERIFY(changed == recordOf(expected));
            QCOMPARE(changed.count(endOfLetter(kind)), expected.count(kind));
        }
    }
    LineEndRecord cleared = whole;
    cleared.clear();
    QVERIFY(cleared == LineEndRecord());
    QCOMPARE(cleared.count(LineEnd::CRLF), 0);
}

void TstLineEnds::decodedEndsFollowTheFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("own"); // the document's own end when the text is split
    // How many ends differ from own. In "CR and LF side by side" the ends are CRLF, CR, LF, CR,
    // CRLF, LF, CR, CR, and six of them are not LF.
    QTest::addColumn<int>("otherEnds");
    const int crlf = int(LineEnd::CRLF);
    const int lf = int(LineEnd::LF);
    QTest::newRow("empty") << QString() << crlf << 0;
    QTest::newRow("no other end") << u"a\r\nb\r\nc\r\n"_s << crlf << 0;
    QTest::newRow("every end another") << u"a\nb\nc\n"_s << crlf << 3;
    QTest::newRow("by turns") << u"a\nb\r\na\nb\r\na\nb\r\na\nb\r\na\nb\r\n"_s << crlf << 5;
    QTest::newRow("last line without an end") << u"x\ny\r\nz"_s << lf << 1;
    QTest::newRow("CR and LF side by side") << u"a\r\n\rb\n\r\r\n\n\r\r"_s << lf << 6;
    QTest::newRow("U+2029 ends") << u"a\u2029b\r\nc\u2029\u2029"_s << crlf << 3;
    QTest::newRow("only ends") << u"\r\n\n\r\u2029\r\n"_s << crlf << 3;
    QTest::newRow("one end, many lines") << QString(u"ab\n"_s.repeated(40) + u"c\r\n"_s) << lf << 1;
}

void TstLineEnds::decodedEndsFollowTheFile()
{
    QFETCH(QString, file);
    QFETCH(int, own);
    QFETCH(int, otherEnds);
    const Lines plain = readLines(file);

    codec::Format format;
    format.encoding = codec::Encoding::Utf8;
    format.lineEnd = LineEnd(own);
    const codec::Decoded split = codec::splitLineEnds(file, format);
    QCOMPARE(split.text, plain.text);
    QCOMPARE(split.otherEnds(), otherEnds);
    // Kept only when some line ends otherwise.
    QCOMPARE(split.ends.isEmpty(), otherEnds == 0);
    // This holds for an empty record as well: endOf() must then give the format's own end for each
    // line.
    for (size_t i = 0; i < plain.ends.size(); ++i)
        QCOMPARE(split.endOf(qsizetype(i)), plain.ends[i]);
    QCOMPARE(codec::joinLineEnds(split), file);

    // The character comes after the last line end, so the expected ends stay those of the file
    // alone.
    const QByteArray bytes = file.toUtf8() + "\xE4\xB8\x82"; // a kanji: read as UTF-8
    QString why;
    const std::optional<codec::Decoded> decoded = codec::decode(bytes, &why);
    QVERIFY2(decoded, qPrintable(why));
    QCOMPARE(int(decoded->format.encoding), int(codec::Encoding::Utf8));
    QCOMPARE(codec::joinLineEnds(*decoded), file + u"丂"_s);
    for (size_t i = 0; i < plain.ends.size(); ++i)
        QCOMPARE(decoded->endOf(qsizetype(i)), plain.ends[i]);
    // decode() settles the format's line end itself, so the number in the otherEnds column,
    // counted against own, need not apply here. Only the link between the two is checked.
    QCOMPARE(decoded->ends.isEmpty(), decoded->otherEnds() == 0);

    // Decoded in pieces of every size: a cut may fall between the CR and LF of a CRLF.
    for (qsizetype piece = 1; piece <= bytes.size(); ++piece) {
        LineEndRecord ends;
        const std::optional<QString> text =
            codec::parallel::decodeLines(codec::Encoding::Utf8, bytes, ends, {}, piece);
        QVERIFY(text);
        QCOMPARE(*text, plain.text + u"丂"_s);
        compareEnds(ends, plain.ends, QByteArray::number(piece).constData());
    }
}

void TstLineEnds::ownSeparatorsStayCharacters()
{
    const QString file = u"a\u2029b\u2029c\r\nd\u2029"_s;
    codec::Format format;
    format.encoding = codec::Encoding::Utf8;
    // With no offsets all three U+2029 are ends; with 1 only the first is a character; with 1, 3
    // and 8 the CRLF is the one end left. Offset 8 counts both characters of that CRLF.
    for (const std::vector<qsizetype>& own :
         {std::vector<qsizetype>{}, std::vector<qsizetype>{1}, std::vector<qsizetype>{1, 3, 8}}) {
        const Lines plain = readLines(file, own);
        const codec::Decoded split = codec::splitLineEnds(file, format, own);
        QCOMPARE(split.text, plain.text);
        // An empty record means that no line ends otherwise than the format says, so a record of
        // CRLF alone takes its place. That relies on CRLF being the line end of a format where
        // none was set.
        compareEnds(split.ends.isEmpty() ? recordOf(QString(qsizetype(plain.ends.size()), u'c'))
                                         : split.ends,
                    plain.ends, "own separators");
        QCOMPARE(codec::joinLineEnds(split), file);
    }
}

// Runs without a GUI application, so the tests here can use only what needs no window system.
QTEST_GUILESS_MAIN(TstLineEnds)
#include "tst_lineends.moc"
