// JIS X 0213 (Shift_JIS-2004, EUC-JIS-2004, ISO-2022-JP-2004) and eucJP-ms, which the
// program reads and writes through the C library's iconv: fixtures are written by iconv
// from text made here, read (found, and named as --encoding names them), checked as
// text, and written back byte for byte, unchanged and with one character typed.
#include "text/DocumentCodec.h"
#include "text/Parallel.h"

#include "IconvBytes.h"

#include <QtTest>

using codec::Encoding;
using namespace Qt::StringLiterals;

namespace {

// Characters outside JIS X 0208 and its extensions: kana with the semi-voiced mark (one
// code for the pair), kanji of the first plane (喝 塀 in their 2004 codes, 麀 齁) and of
// the second (𡚴 𪎌 𩛰, beyond the Basic Multilingual Plane).
const QString kJisX0213Text = u"か゚き゚ ㇷ゚ 喝 塀 𡚴 𪎌 麀 齁 𩛰\n"
                              "漢字かなカナ ASCII \\ ~ ﾊﾝｶｸ\n"
                              "˥˩ ǽ 〇\n"_s;
// IBM extension kanji, small roman numerals (SS3 0xF3, 0xF4) and a JIS X 0212 kanji.
const QString kEucJpMsText = u"株式会社 髙橋 神﨑 ⅰⅱⅲ 纊\n"
                             "髙橋さんの会社です。\n"_s;

struct Sample {
    const char* iconvName;
    const char* name; // as --encoding takes it
    Encoding encoding;
};

const Sample kSamples[] = {
    {"SHIFT_JISX0213", "shift_jis-2004", Encoding::ShiftJis2004},
    {"EUC-JISX0213", "euc-jis-2004", Encoding::EucJis2004},
    {"ISO-2022-JP-3", "iso-2022-jp-2004", Encoding::Iso2022Jp2004},
    {"EUC-JP-MS", "euc-jp-ms", Encoding::EucJpMs},
};

// The bytes after the first line feed, where a typed text goes.
qsizetype afterFirstLine(const QByteArray& bytes)
{
    return bytes.indexOf('\n') + 1;
}

} // namespace

class TstIconvEncodings : public QObject {
    Q_OBJECT

private slots:
    void opensAndSavesBack_data();
    void opensAndSavesBack();
    void piecesDecodeAsOne_data();
    void piecesDecodeAsOne();
    void refusedWhereNotWrittenBack_data();
    void refusedWhereNotWrittenBack();
    void unwritableCharacter_data();
    void unwritableCharacter();
    void nothingDecodes();
};

void TstIconvEncodings::opensAndSavesBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("iconvName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("typed");
    for (const Sample& s : kSamples) {
        const QString text = s.encoding == Encoding::EucJpMs ? kEucJpMsText : kJisX0213Text;
        const QByteArray bytes = iconvBytes(s.iconvName, text);
        QVERIFY2(!bytes.isEmpty(), s.iconvName);
        for (const QString& typed : {u"語"_s, u"𩛰"_s, u"か゚"_s, u"ⅳ"_s}) {
            if (iconvBytes(s.iconvName, typed).isEmpty())
                continue;
            QTest::addRow("%s, %s typed", s.name, qPrintable(typed))
                << bytes << text << QByteArray(s.iconvName) << QString::fromLatin1(s.name)
                << int(s.encoding) << typed;
        }
    }
}

// Found without a name and named: the text as iconv wrote it; written back, the same bytes,
// and with a character typed after the first line, the bytes iconv writes for the edited
// text: those bytes with its code there (and in ISO-2022-JP-2004 the escapes its set
// needs, between those of the line it joins).
void TstIconvEncodings::opensAndSavesBack()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QByteArray, iconvName);
    QFETCH(QString, name);
    QFETCH(int, encoding);
    QFETCH(QString, typed);
    const std::optional<Encoding> named = codec::encodingFromName(name);
    QVERIFY(named);
    QCOMPARE(int(*named), encoding);
    QVERIFY(codec::encodingNames().contains(name));
    for (const std::optional<Encoding> forced : {std::optional<Encoding>(), named}) {
        QString why;
        const std::optional<codec::Decoded> doc = codec::decode(bytes, &why, {}, forced);
        QVERIFY2(doc, qPrintable(why));
        QCOMPARE(int(doc->format.encoding), encoding);
        QCOMPARE(doc->text, text);
        const std::optional<QByteArray> unchanged = codec::encode(doc->text, doc->format);
        QVERIFY(unchanged);
        QCOMPARE(*unchanged, bytes);
        QString edited = doc->text;
        edited.insert(edited.indexOf(u'\n') + 1, typed);
        codec::Unencodable failure;
        const std::optional<QByteArray> written = codec::encode(edited, doc->format, &failure);
        QVERIFY2(written, qPrintable(QString::number(uint(failure.ch), 16)));
        QCOMPARE(*written, iconvBytes(iconvName.constData(), edited));
        // Without shifts, the typed character's own code is all that is added.
        if (Encoding(encoding) != Encoding::Iso2022Jp2004) {
            QByteArray expected = bytes;
            expected.insert(afterFirstLine(bytes), iconvBytes(iconvName.constData(), typed));
            QCOMPARE(*written, expected);
        }
    }
}

void TstIconvEncodings::piecesDecodeAsOne_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    for (const Sample& s : kSamples) {
        const QString text = s.encoding == Encoding::EucJpMs ? kEucJpMsText : kJisX0213Text;
        QTest::newRow(s.name) << iconvBytes(s.iconvName, text.repeated(3)) << int(s.encoding);
    }
}

// Cut into pieces of every size, the bytes read as one piece reads them, and the text
// cut anywhere writes the bytes one piece writes: pieces go to different cores.
void TstIconvEncodings::piecesDecodeAsOne()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    const auto enc = Encoding(encoding);
    const std::optional<QString> whole = codec::parallel::decode(enc, bytes, {}, bytes.size() + 1);
    QVERIFY(whole);
    codec::Format format;
    format.encoding = enc;
    for (qsizetype piece = 1; piece < bytes.size(); ++piece) {
        QCOMPARE(codec::parallel::decode(enc, bytes, {}, piece), whole);
        QByteArray written;
        QVERIFY(codec::parallel::encode(format, *whole, written, piece));
        QCOMPARE(written, bytes);
    }
}

void TstIconvEncodings::refusedWhereNotWrittenBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    // The tone letters have a code each and one for the pair: iconv reads the two codes
    // and writes the pair's.
    QTest::newRow("Shift_JIS-2004 tone letters in two codes")
        << iconvBytes("SHIFT_JISX0213", u"˥"_s) + iconvBytes("SHIFT_JISX0213", u"˩"_s)
        << u"shift_jis-2004"_s;
    QTest::newRow("EUC-JIS-2004 tone letters in two codes")
        << iconvBytes("EUC-JISX0213", u"˥"_s) + iconvBytes("EUC-JISX0213", u"˩"_s)
        << u"euc-jis-2004"_s;
    // An escape that selects a set for nothing, which iconv does not write.
    QTest::newRow("ISO-2022-JP-2004 escape for nothing")
        << QByteArray("\x1b$(Q\x1b$B$\"\x1b(B") << u"iso-2022-jp-2004"_s;
    // Kanji on after a line feed: iconv writes ASCII before each line end.
    QTest::newRow("ISO-2022-JP-2004 kanji across a line end")
        << QByteArray("\x1b$(Q$w\n$w\x1b(B") << u"iso-2022-jp-2004"_s;
    // NEC row 13's because, which eucJP-ms writes in row 1.
    QTest::newRow("eucJP-ms second code of a character")
        << QByteArray("\xA4\xA2\xAD\xF5") << u"euc-jp-ms"_s;
    QTest::newRow("eucJP-ms C1 control byte") << QByteArray("\xA4\xA2\x85") << u"euc-jp-ms"_s;
    QTest::newRow("EUC-JIS-2004 cut short") << QByteArray("\xA4\xA2\x8F\xA1") << u"euc-jis-2004"_s;
}

// Bytes iconv reads but would write otherwise are refused at open, with the encoding
// named in the reason: the file could not be saved as it is.
void TstIconvEncodings::refusedWhereNotWrittenBack()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    const std::optional<Encoding> enc = codec::encodingFromName(name);
    QVERIFY(enc);
    QString why;
    QVERIFY(!codec::decode(bytes, &why, {}, enc));
    QVERIFY2(why.contains(codec::encodingName(*enc)), qPrintable(why));
    for (const qsizetype piece : {1, 2, 3, 5})
        QVERIFY(!codec::parallel::valid(*enc, bytes, {}, piece));
}

void TstIconvEncodings::unwritableCharacter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::newRow("Shift_JIS-2004, hangul") << u"shift_jis-2004"_s << u"한"_s;
    // Its single bytes are read as ASCII here: the yen sign has no code of its own.
    QTest::newRow("Shift_JIS-2004, yen sign") << u"shift_jis-2004"_s << u"¥"_s;
    QTest::newRow("EUC-JIS-2004, hangul") << u"euc-jis-2004"_s << u"한"_s;
    QTest::newRow("ISO-2022-JP-2004, hangul") << u"iso-2022-jp-2004"_s << u"한"_s;
    QTest::newRow("eucJP-ms, a kanji only JIS X 0213 has") << u"euc-jp-ms"_s << u"𩛰"_s;
}

// A typed character the encoding has no code for is refused, where it is, and nothing is
// written.
void TstIconvEncodings::unwritableCharacter()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    const std::optional<Encoding> enc = codec::encodingFromName(name);
    QVERIFY(enc);
    codec::Unencodable failure;
    QVERIFY(!codec::encode(u"あい\nう"_s + typed + u"え"_s, *enc, false, &failure));
    QCOMPARE(failure.ch, typed.toUcs4().at(0));
    QCOMPARE(failure.line, 2);
    QCOMPARE(failure.column, 2);
    QVERIFY(!failure.reopensAsOther);
}

// Bytes no encoding reads: the reason names every one tried.
void TstIconvEncodings::nothingDecodes()
{
    QString why;
    QVERIFY(!codec::decode(QByteArray("\xA4\xA2\x82\xA0\xFF\x80\x85"), &why));
    for (const Encoding enc :
         {Encoding::Cp932, Encoding::EucJp, Encoding::Iso2022Jp, Encoding::ShiftJis2004,
          Encoding::EucJis2004, Encoding::Iso2022Jp2004, Encoding::EucJpMs, Encoding::Utf8})
        QVERIFY2(why.contains(codec::encodingName(enc)), qPrintable(why));
    QVERIFY(why.contains(u"UTF-16"_s));
}

QTEST_GUILESS_MAIN(TstIconvEncodings)
#include "tst_iconvencodings.moc"
