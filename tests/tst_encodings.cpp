// The Japanese encodings besides code page 932 and the pieces files are decoded and
// encoded in: fixtures are made here with the C library's iconv, a converter other than
// the program's own, then read, checked as text and written back byte for byte.
#include "text/Converters.h"
#include "text/DocumentCodec.h"
#include "text/LineEnds.h"
#include "text/Parallel.h"

#include "IconvBytes.h"

#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

using codec::Encoding;

namespace {

// The decoded text with every line's own end back in place, as a save writes it.
QString withLineEnds(const codec::Decoded& doc)
{
    QString out;
    qsizetype line = 0;
    for (const QChar c : doc.text) {
        if (c != u'\n') {
            out += c;
            continue;
        }
        out += codec::lineEndChars(doc.endOf(line));
        ++line;
    }
    return out;
}

const QString kProse = u"今日は良い天気ですね。明日も晴れるといいのですが、予報では雨だそうです。\n"
                       "傘を持って出かけることにします。"_s;

} // namespace

class TstEncodings : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void openedBytesSaveBack_data();
    void openedBytesSaveBack();
    void editedJisKeepsTheFilesEscapes_data();
    void editedJisKeepsTheFilesEscapes();
    void cp932OrEucJp_data();
    void cp932OrEucJp();
    void shortTexts_data();
    void shortTexts();
    void namedEncoding_data();
    void namedEncoding();
    void unwritableCharacter_data();
    void unwritableCharacter();
    void piecesDecodeAsOne_data();
    void piecesDecodeAsOne();
    void piecesRefuseAsOne_data();
    void piecesRefuseAsOne();
    void piecesEncodeAsOne_data();
    void piecesEncodeAsOne();
    void longPiecesEncodeAsByConverter_data();
    void longPiecesEncodeAsByConverter();
};

// Bytes in, the text they hold and their encoding; written back, the same bytes.
void TstEncodings::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // with '\n' for every line end
    QTest::addColumn<int>("encoding");
    const int euc = int(Encoding::EucJp);
    const int jis = int(Encoding::Iso2022Jp);
    const int sjis = int(Encoding::Cp932);

    const QString kana = u"ひらがなとカタカナの文章です。\r\n漢字も入ります。\r\n"_s;
    QTest::newRow("EUC-JP kana and kanji")
        << iconvBytes("EUC-JP", kana) << u"ひらがなとカタカナの文章です。\n漢字も入ります。\n"_s
        << euc;
    const QString halfWidth = u"半角のｶﾀｶﾅを含む日本語の文章です。\n"_s;
    QTest::newRow("EUC-JP half-width kana (SS2)")
        << iconvBytes("EUC-JP", halfWidth) << halfWidth << euc;
    const QString jisX0212 = u"補助漢字の丂と丄を含む日本語の文章です。\n"_s;
    QTest::newRow("EUC-JP JIS X 0212 (SS3)") << iconvBytes("EUC-JP", jisX0212) << jisX0212 << euc;
    QTest::newRow("EUC-JP, short, only valid as EUC-JP")
        << iconvBytes("EUC-JP", u"漢字"_s) << u"漢字"_s << euc;

    const QString mail = u"こんにちは。\r\nJIS で書いたメールです。\r\n"_s;
    const QByteArray mailBytes = iconvBytes("ISO-2022-JP", mail);
    QTest::newRow("ISO-2022-JP, ESC $ B and ESC ( B")
        << mailBytes << u"こんにちは。\nJIS で書いたメールです。\n"_s << jis;
    QTest::newRow("ISO-2022-JP, ESC $ @ and ESC ( J")
        << QByteArray(mailBytes).replace("\x1b$B", "\x1b$@").replace("\x1b(B", "\x1b(J")
        << u"こんにちは。\nJIS で書いたメールです。\n"_s << jis;
    QTest::newRow("ISO-2022-JP, half-width kana in JIS X 0201 katakana")
        << QByteArray("\x1b$B$\"\x1b(I12\x1b(B a\x1b(I3\x1b$B$\"\x1b(B") << u"あｱｲ aｳあ"_s << jis;
    QTest::newRow("ISO-2022-JP, NEC row 13 and an IBM extension kanji")
        << QByteArray("\x1b$B-!y$\x1b(B") << u"①\u9288"_s << jis;
    QTest::newRow("ISO-2022-JP, yen sign in JIS X 0201 Roman")
        << iconvBytes("ISO-2022-JP", u"価格は¥100、\\ではない。"_s) << u"価格は¥100、\\ではない。"_s
        << jis;

    // Both decoders take these; as code page 932 the first would be ･ﾆ･ｹ･ﾈ.
    QTest::newRow("short ambiguous: katakana in EUC-JP")
        << iconvBytes("EUC-JP", u"テスト"_s) << u"テスト"_s << euc;
    QTest::newRow("short ambiguous: half-width kana")
        << iconvBytes("CP932", u"ｱｲｳｴ"_s) << u"ｱｲｳｴ"_s << sjis;

    QTest::newRow("control bytes read as Windows reads them")
        << QByteArray("\x1a\x1c\x7f\x82\xa0\x1a") << u"\u001a\u001c\u007fあ\u001a"_s << sjis;
    QTest::newRow("Windows single bytes") << QByteArray("\x80 \xA0 \xFD \xFE \xFF")
                                          << u"\u0080 \uF8F0 \uF8F1 \uF8F2 \uF8F3"_s << sjis;
    QTest::newRow("Windows single bytes between double-byte characters")
        << QByteArray("\x82\xA0\x80\x81\x80\xA0\x82\xA2") << u"あ\u0080÷\uF8F0い"_s << sjis;

    QTest::newRow("UTF-16LE without a mark") << iconvBytes("UTF-16LE", u"plain text\r\n日本\r\n"_s)
                                             << u"plain text\n日本\n"_s << int(Encoding::Utf16LE);
    QTest::newRow("UTF-16BE without a mark")
        << iconvBytes("UTF-16BE", u"abc\ndef"_s) << u"abc\ndef"_s << int(Encoding::Utf16BE);

    // Both EUC forms read these bytes (no JIS X 0212 kanji, which EUC-JIS-2004 has not):
    // the IBM extensions (SS3 0xF3, 0xF4) decide for eucJP-ms.
    const QString ibm = u"髙橋さん ⅰ ⅱ\n"_s;
    QTest::newRow("eucJP-ms IBM extensions, no JIS X 0212")
        << iconvBytes("EUC-JP-MS", ibm) << ibm << int(Encoding::EucJpMs);
    const QString planes = u"𡚴さん ㇷ゚ 𪎌\n"_s;
    QTest::newRow("EUC-JIS-2004 kanji of both planes")
        << iconvBytes("EUC-JISX0213", planes) << planes << int(Encoding::EucJis2004);
    // What opens today opens as it did: the same IBM extensions in EUC-JP's own
    // (CP51932) codes, and JIS X 0208 text that every EUC form reads.
    const QString all = u"株式会社 髙橋 神﨑 ⅰⅱⅲ 纊\n"_s;
    QTest::newRow("CP51932 form of the eucJP-ms text")
        << codec::encode(all, Encoding::EucJp, false).value_or(QByteArray()) << all << euc;
    const QString common = u"日本語の文章です。漢字とかなを読みます。\n"_s;
    QTest::newRow("JIS X 0208 text, EUC") << iconvBytes("EUC-JISX0213", common) << common << euc;
    QTest::newRow("JIS X 0208 text, Shift_JIS")
        << iconvBytes("SHIFT_JISX0213", common) << common << sjis;
    QTest::newRow("JIS X 0208 text, ISO-2022-JP")
        << iconvBytes("ISO-2022-JP-3", common) << common << jis;
}

void TstEncodings::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QVERIFY(!bytes.isEmpty());
    QString why;
    const std::optional<codec::Decoded> doc = codec::decode(bytes, &why);
    QVERIFY2(doc, qPrintable(why));
    QCOMPARE(doc->text, text);
    QCOMPARE(int(doc->format.encoding), encoding);

    codec::Unencodable failure;
    const std::optional<QByteArray> written =
        codec::encode(withLineEnds(*doc), doc->format, &failure);
    QVERIFY2(written, qPrintable(QString::number(uint(failure.ch), 16)));
    QCOMPARE(*written, bytes);
}

// Bytes at the edges of what each encoding reads, taken as found (-1) or in the encoding
// named: refused at once with a reason, or written back byte for byte. None may open and
// then fail to save, or save as other bytes.
void TstEncodings::openedBytesSaveBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("opens");
    const int found = -1;
    const int euc = int(Encoding::EucJp);
    const int sjis = int(Encoding::Cp932);
    const int jis = int(Encoding::Iso2022Jp);
    const int utf8 = int(Encoding::Utf8);
    const int le = int(Encoding::Utf16LE);
    const int be = int(Encoding::Utf16BE);
    // Long enough to be found to be EUC-JP.
    const QByteArray eucText = iconvBytes("EUC-JP", u"日本語の文章です。"_s);

    // SS2 before a byte that is no half-width katakana.
    QTest::newRow("EUC-JP SS2 before 0xE2") << QByteArray("\xA4\xE9\x8E\xE2") << found << false;
    QTest::newRow("EUC-JP SS2 before 0xE2, named")
        << QByteArray("\xA4\xE9\x8E\xE2") << euc << false;
    QTest::newRow("EUC-JP SS2 before 0xE0") << eucText + "\x8E\xE0" << euc << false;
    // The same bytes found: no EUC form reads them, Shift_JIS-2004 does (as other text),
    // and then writes them back as they were.
    QTest::newRow("EUC-JP SS2 before 0xE0, found") << eucText + "\x8E\xE0" << found << true;
    QTest::newRow("EUC-JP SS2 before 0xE1") << QByteArray("\xA4\xA2\x8E\xE1") << euc << false;
    QTest::newRow("EUC-JP SS2 before ASCII") << QByteArray("\xA4\xA2\x8E"
                                                           "a")
                                             << euc << false;
    QTest::newRow("EUC-JP SS2 at the end") << QByteArray("\xA4\xA2\x8E") << euc << false;
    QTest::newRow("EUC-JP SS2 half-width katakana")
        << eucText + "\x8E\xB1\x8E\xDF" << found << true;
    // SS3: JIS X 0212, whose broken bar the converter reads but does not write itself.
    QTest::newRow("EUC-JP SS3 kanji") << eucText + "\x8F\xB0\xA1" << found << true;
    QTest::newRow("EUC-JP SS3 broken bar") << eucText + "\x8F\xA2\xC3" << found << true;
    QTest::newRow("EUC-JP SS3 before ASCII") << QByteArray("\x8F\xA2"
                                                           "a")
                                             << euc << false;
    QTest::newRow("EUC-JP SS3 at the end") << QByteArray("\xA4\xA2\x8F\xA2") << euc << false;
    QTest::newRow("EUC-JP lead byte at the end") << QByteArray("\xA4\xA2\xA4") << euc << false;

    QTest::newRow("code page 932 lead byte before a space") << QByteArray("\x82 ") << sjis << false;
    QTest::newRow("code page 932 lead byte before 0x7F") << QByteArray("\x81\x7F") << sjis << false;
    QTest::newRow("code page 932 lead byte at the end")
        << QByteArray("\x82\xA0\x82") << found << false;
    QTest::newRow("code page 932 Windows single bytes after a lead byte's pair")
        << QByteArray("\x81\x80\xA0\x82\xA0\xFD") << sjis << true;

    QTest::newRow("ISO-2022-JP JIS X 0212 escape")
        << QByteArray("a\x1b$(D\x30\x21\x1b(B") << jis << false;
    QTest::newRow("ISO-2022-JP GB 2312 escape")
        << QByteArray("a\x1b$A\x30\x21\x1b(B") << jis << false;
    QTest::newRow("ISO-2022-JP half a kanji") << QByteArray("\x1b$B$\"$\x1b(B") << jis << false;
    QTest::newRow("ISO-2022-JP an escape with nothing in its set")
        << QByteArray("\x1b$B\x1b(Ba") << jis << false;
    QTest::newRow("ISO-2022-JP half-width katakana")
        << QByteArray("\x1b$B$\"\x1b(I\x21\x5F\x1b(B") << found << true;
    QTest::newRow("ISO-2022-JP katakana set byte out of range")
        << QByteArray("\x1b(I\x60\x1b(B") << jis << false;

    QTest::newRow("UTF-8 overlong NUL") << QByteArray("a\xC0\x80") << utf8 << false;
    QTest::newRow("UTF-8 surrogate") << QByteArray("a\xED\xA0\x80") << utf8 << false;
    QTest::newRow("UTF-8 beyond U+10FFFF") << QByteArray("a\xF4\x90\x80\x80") << utf8 << false;
    QTest::newRow("UTF-8 cut short") << QByteArray("a\xE3\x81") << utf8 << false;
    QTest::newRow("UTF-8 mark twice") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                    "a")
                                      << found << true;

    QTest::newRow("UTF-16LE lone high surrogate") << QByteArray("a\0\0\xD8"
                                                                "b\0",
                                                                6)
                                                  << found << true;
    QTest::newRow("UTF-16BE lone low surrogate, with a mark")
        << QByteArray("\xFE\xFF\xDC\0\0a", 6) << found << true;
    QTest::newRow("UTF-16LE odd length, with a mark") << QByteArray("\xFF\xFE"
                                                                    "a\0b",
                                                                    5)
                                                      << le << false;
    QTest::newRow("UTF-16BE odd length") << QByteArray("\0a\0", 3) << be << false;
}

void TstEncodings::openedBytesSaveBack()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(bool, opens);
    const std::optional<Encoding> named =
        encoding < 0 ? std::nullopt : std::optional<Encoding>(Encoding(encoding));
    QString why;
    const std::optional<codec::Decoded> doc = codec::decode(bytes, &why, {}, named);
    if (!opens) {
        QVERIFY2(!doc, doc ? qPrintable(codec::encodingName(doc->format.encoding)) : "");
        QVERIFY(!why.isEmpty());
        if (named)
            QVERIFY(why.contains(codec::encodingName(*named)));
        return;
    }
    QVERIFY2(doc, qPrintable(why));
    if (named)
        QCOMPARE(int(doc->format.encoding), encoding);
    codec::Unencodable failure;
    const std::optional<QByteArray> written =
        codec::encode(withLineEnds(*doc), doc->format, &failure);
    QVERIFY2(written, qPrintable(QString::number(uint(failure.ch), 16)));
    QCOMPARE(*written, bytes);
}

// New kanji in an ISO-2022-JP file are written with the file's own escapes; escapes that
// change nothing are left out.
void TstEncodings::editedJisKeepsTheFilesEscapes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("standard") << QByteArray("\x1b$B$\"\x1b(B a") << u"\r\n漢字 x"_s
                              << QByteArray("\x1b$B$\"\x1b(B a\r\n\x1b$B4A;z\x1b(B x");
    QTest::newRow("older escapes") << QByteArray("b\r\n\x1b$@$\"\x1b(J a") << u"\r\n漢字 x"_s
                                   << QByteArray("b\r\n\x1b$@$\"\x1b(J a\r\n\x1b$@4A;z\x1b(J x");
    QTest::newRow("needless escapes")
        << QByteArray("\x1b(Bb\x1b$B$\"\x1b(B a\x1b(J b") << u"\r\n漢字 x"_s
        << QByteArray("b\x1b$B$\"\x1b(B a b\r\n\x1b$B4A;z\x1b(B x");
    // In JIS X 0201 Roman 0x5C is the yen sign: a backslash needs ASCII.
    QTest::newRow("backslash in a file that returns to Roman")
        << QByteArray("\x1b$@$\"\x1b(J a") << u"\r\n漢字\\x"_s
        << QByteArray("\x1b$@$\"\x1b(J a\r\n\x1b$@4A;z\x1b(B\\x");
}

void TstEncodings::editedJisKeepsTheFilesEscapes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, added);
    QFETCH(QByteArray, written);
    const std::optional<codec::Decoded> doc = codec::decode(bytes);
    QVERIFY(doc);
    QCOMPARE(int(doc->format.encoding), int(Encoding::Iso2022Jp));
    const std::optional<QByteArray> out = codec::encode(withLineEnds(*doc) + added, doc->format);
    QVERIFY(out);
    QCOMPARE(*out, written);
}

// Texts both decoders take, from a few bytes to megabytes.
void TstEncodings::cp932OrEucJp_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    const struct {
        const char* name;
        QString text;
    } texts[] = {
        {"one word", u"テスト"_s},
        {"a sentence", u"日本語の文章です。"_s},
        {"prose", kProse},
        {"2 MB of prose", kProse.repeated((2 << 20) / (kProse.size() * 2))},
    };
    for (const auto& t : texts) {
        const QByteArray euc = iconvBytes("EUC-JP", t.text);
        const QByteArray sjis = iconvBytes("CP932", t.text);
        QTest::addRow("%s in EUC-JP", t.name) << euc << int(Encoding::EucJp);
        QTest::addRow("%s in code page 932", t.name) << sjis << int(Encoding::Cp932);
    }
}

void TstEncodings::cp932OrEucJp()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    const std::optional<codec::Decoded> doc = codec::decode(bytes);
    QVERIFY(doc);
    QCOMPARE(int(doc->format.encoding), encoding);
}

// Short texts, one line to a few, each in EUC-JP and in code page 932: many are valid in
// both, and each must be read in the one it was written in.
void TstEncodings::shortTexts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    // Marked: texts whose EUC-JP bytes are level 1 kanji only, as code page 932 plain
    // half-width katakana. The two look alike to the detector, which takes code page 932.
    QTest::addColumn<bool>("alike");
    const QString alike[] = {u"山田太郎\n"_s};
    const QString texts[] = {
        // dictionary entries: a reading, then its words between slashes
        u"とよふく /豊福/\n"_s,
        u"あい /愛/哀/\n"_s,
        u"かんじ /漢字/\n"_s,
        u"きょう /今日/\nあした /明日/\n"_s,
        u"やまだ /山田/\n"_s,
        u"ていねい /丁寧/\n"_s,
        // words and short sentences
        u"テスト\n"_s,
        u"カタカナ\n"_s,
        u"ありがとう\n"_s,
        u"日本語\n"_s,
        u"今日は晴れ。\n"_s,
        u"漢字かな交じり文\n"_s,
        u"コーヒー 2杯\n"_s,
        u"README を読んでください。\n"_s,
        u"価格 100円\n"_s,
        u"「はい」と答えた。\n"_s,
        // names
        u"山田太郎\n"_s,
        u"佐藤花子\n"_s,
        u"東京都千代田区\n"_s,
        u"名前: 鈴木一郎\n"_s,
        // half-width katakana, as old code page 932 files hold it
        u"ｶﾀｶﾅ ﾃｽﾄ\n"_s,
        u"ｱｲｳｴ"_s,
        u"ﾃﾞｰﾀ\n"_s,
        u"ﾊﾟｿｺﾝ\n"_s,
        u"ｺｰﾋｰ ｶﾞ ｽｷ\n"_s,
        u"ﾃｽﾄ､ﾃﾞｰﾀ\n"_s,
        u"OK ﾎﾞﾀﾝ\n"_s,
        u"ﾓｼﾞ ﾊﾞｹ\n"_s,
        u"ｼｮｳﾋﾝ ｺｰﾄﾞ 123\r\nﾀﾝｶ 500\r\n"_s,
    };
    for (const QString& text : texts) {
        const QString shown = QString(text).replace(u"\r\n"_s, u"/"_s).replace(u'\n', u'/');
        for (const auto& [name, enc] :
             {std::pair("EUC-JP", Encoding::EucJp), std::pair("CP932", Encoding::Cp932)}) {
            const QByteArray bytes = iconvBytes(name, text);
            QString read = text;
            read.replace(u"\r\n"_s, u"\n"_s);
            QTest::addRow("%s: %s", name, qPrintable(shown))
                << bytes << read << int(enc)
                << (enc == Encoding::EucJp &&
                    std::find(std::begin(alike), std::end(alike), text) != std::end(alike));
        }
    }
}

void TstEncodings::shortTexts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QFETCH(bool, alike);
    QVERIFY(!bytes.isEmpty());
    const std::optional<codec::Decoded> doc = codec::decode(bytes);
    QVERIFY(doc);
    if (alike)
        QEXPECT_FAIL("", "read as the code page 932 text it would also be", Abort);
    QCOMPARE(int(doc->format.encoding), encoding);
    QCOMPARE(doc->text, text);
}

// Names the user gives, and what is read with them.
void TstEncodings::namedEncoding_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // "" when the bytes do not decode
    QTest::newRow("euc-jp on a short EUC-JP text")
        << u"euc-jp"_s << iconvBytes("EUC-JP", u"テスト"_s) << u"テスト"_s;
    QTest::newRow("EUCJP, any case")
        << u"EUCJP"_s << iconvBytes("EUC-JP", u"テスト"_s) << u"テスト"_s;
    QTest::newRow("cp932 on bytes that are also UTF-8")
        << u"cp932"_s << QByteArray("\xE6\x97\xA5") << u"譌･"_s;
    QTest::newRow("utf-16le, mark kept out of the text") << u"utf-16le"_s
                                                         << QByteArray("\xFF\xFE"
                                                                       "a\0",
                                                                       4)
                                                         << u"a"_s;
    QTest::newRow("shift_jis") << u"shift_jis"_s << QByteArray("\x82\xA0") << u"あ"_s;
    QTest::newRow("iso-2022-jp on 8-bit bytes")
        << u"iso-2022-jp"_s << QByteArray("\x82\xA0") << QString();
    QTest::newRow("utf-8 on code page 932") << u"utf-8"_s << QByteArray("\x82\xA0") << QString();
    QTest::newRow("unknown name") << u"latin-1"_s << QByteArray("a") << QString();
}

void TstEncodings::namedEncoding()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const std::optional<Encoding> enc = codec::encodingFromName(name);
    if (!enc) {
        QVERIFY(text.isEmpty());
        QVERIFY(!codec::encodingNames().contains(name));
        return;
    }
    QString why;
    const std::optional<codec::Decoded> doc = codec::decode(bytes, &why, {}, enc);
    if (text.isEmpty()) {
        QVERIFY(!doc);
        QVERIFY(why.contains(codec::encodingName(*enc)));
        return;
    }
    QVERIFY2(doc, qPrintable(why));
    QCOMPARE(int(doc->format.encoding), int(*enc));
    QCOMPARE(doc->text, text);
}

// A character the file's encoding cannot hold is refused, with where it is.
void TstEncodings::unwritableCharacter_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("ch");
    QTest::addColumn<int>("column");
    QTest::newRow("yen sign in EUC-JP") << int(Encoding::EucJp) << u"漢字¥"_s << 0xA5u << 3;
    QTest::newRow("JIS X 0212 kanji in ISO-2022-JP")
        << int(Encoding::Iso2022Jp) << u"a丂"_s << 0x4E02u << 2;
    QTest::newRow("emoji in ISO-2022-JP") << int(Encoding::Iso2022Jp) << u"😀"_s << 0x1F600u << 1;
}

void TstEncodings::unwritableCharacter()
{
    QFETCH(int, encoding);
    QFETCH(QString, text);
    QFETCH(uint, ch);
    QFETCH(int, column);
    codec::Unencodable failure;
    QVERIFY(!codec::encode(text, Encoding(encoding), false, &failure));
    QCOMPARE(uint(failure.ch), ch);
    QCOMPARE(failure.column, column);
    QVERIFY(!failure.reopensAsOther);
}

namespace {

void addPieceFixtures()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    const QString common = u"漢字とｶﾅ\r\nabc\\~\r\n"_s + kProse;
    const QString unicode = common + u"丂¥‾😀\n"_s;
    QTest::newRow("code page 932")
        << int(Encoding::Cp932) << iconvBytes("CP932", common) + QByteArray("\x80\xA0\xFD");
    QTest::newRow("EUC-JP") << int(Encoding::EucJp) << iconvBytes("EUC-JP", common + u"丂"_s);
    QTest::newRow("ISO-2022-JP") << int(Encoding::Iso2022Jp)
                                 << iconvBytes("ISO-2022-JP", u"abc\\~¥‾\r\n"_s + kProse);
    QTest::newRow("ISO-2022-JP, Roman across line ends")
        << int(Encoding::Iso2022Jp)
        << QByteArray("!<%k$G$y!\x1b(J\\100\x1b(B\r#\x1b(J\\100\x1b(B\r\n");
    QTest::newRow("UTF-8") << int(Encoding::Utf8) << unicode.toUtf8();
    QTest::newRow("UTF-16LE") << int(Encoding::Utf16LE) << iconvBytes("UTF-16LE", unicode);
    QTest::newRow("UTF-16BE") << int(Encoding::Utf16BE) << iconvBytes("UTF-16BE", unicode);
    // Every kind of line end, the CRLF of a pair of them wherever a cut may fall.
    const QString ends = u"a\r\n\r\nb\r\r\nc\n\rd\u2029\r\n\u2029e\r\r\r\n\n\r"_s;
    QTest::newRow("line ends, UTF-8") << int(Encoding::Utf8) << (ends + u"丂"_s).toUtf8();
    QTest::newRow("line ends, UTF-16LE") << int(Encoding::Utf16LE) << iconvBytes("UTF-16LE", ends);
    QTest::newRow("line ends, code page 932")
        << int(Encoding::Cp932)
        << iconvBytes("CP932", u"漢\r\n\r\r\nｶ\n\r\r漢字とｶﾅ\r\n\r\n\n\r"_s);
}

} // namespace

// Cut into pieces of every size, the bytes decode to the text they give in one piece.
void TstEncodings::piecesDecodeAsOne_data()
{
    addPieceFixtures();
    // Not what the program writes, so for reading only.
    QTest::newRow("ISO-2022-JP, an escape inside a CRLF")
        << int(Encoding::Iso2022Jp)
        << QByteArray("ab\r\x1b(J\nc\x1b$B$\"\x1b(B\r\x1b(J\n\x1b(B\r\r\x1b(B\n\r\x1b$B$\"$\"\x1b("
                      "Bxyz\r\x1b(J\n\x1b(Bhello, world\r\n");
}

void TstEncodings::piecesDecodeAsOne()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, bytes);
    QVERIFY(!bytes.isEmpty());
    const auto enc = Encoding(encoding);
    const std::optional<QString> whole = codec::parallel::decode(enc, bytes, {}, bytes.size());
    QVERIFY(whole);
    QVERIFY(whole->size() > 20);
    // Decoded with its line ends turned into line feeds, as the whole text turns.
    QString lines = *whole;
    const codec::LineEndRecord ends = codec::toLineFeeds(lines);
    for (qsizetype piece = 1; piece <= bytes.size(); ++piece) {
        const QByteArray where = QByteArray::number(piece);
        const char* const at = where.constData();
        const std::optional<QString> cut = codec::parallel::decode(enc, bytes, {}, piece);
        QVERIFY2(cut && *cut == *whole, at);
        QVERIFY2(codec::parallel::valid(enc, bytes, {}, piece), at);
        // A stray byte at the end is found as decoding finds it.
        const QByteArray broken = bytes + "\xFF";
        QVERIFY2(codec::parallel::valid(enc, broken, {}, piece) ==
                     codec::parallel::decode(enc, broken, {}, piece).has_value(),
                 at);
        if (enc == Encoding::Utf8)
            QVERIFY2(!codec::parallel::valid(enc, broken, {}, piece), at);
        codec::LineEndRecord cutEnds;
        const std::optional<QString> cutLines =
            codec::parallel::decodeLines(enc, bytes, cutEnds, {}, piece);
        QVERIFY2(cutLines, at);
        QCOMPARE(*cutLines, lines);
        QVERIFY2(cutEnds == ends, at);
    }
}

// Bytes one piece refuses are refused cut into pieces of any size.
void TstEncodings::piecesRefuseAsOne_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    // The converter refuses an escape whose set is left with nothing in it.
    const int jis = int(Encoding::Iso2022Jp);
    QTest::newRow("ISO-2022-JP, kanji set with nothing in it")
        << jis << QByteArray("abc\x1b$B\x1b(Bdef");
    QTest::newRow("ISO-2022-JP, ASCII between kanji with nothing in it")
        << jis << QByteArray("abc\x1b$B$\"\x1b(B\x1b$B$\"\x1b(B");
    QTest::newRow("ISO-2022-JP, Roman set with nothing in it")
        << jis << QByteArray("abc\x1b(J\x1b(Bdef");
    QTest::newRow("ISO-2022-JP, katakana set with nothing in it, first")
        << jis << QByteArray("\x1b(I\x1b(Ba");
    QTest::newRow("ISO-2022-JP, three escapes") << jis << QByteArray("ab\x1b(J\x1b$B\x1b(Bcd");
    QTest::newRow("EUC-JP, SS2 before 0xE2")
        << int(Encoding::EucJp) << QByteArray("abc\xA4\xA2\x8E\xE2 \xA4\xA2");
    QTest::newRow("UTF-8, a lone continuation byte")
        << int(Encoding::Utf8) << QByteArray("abc\xE3\x81\x82\x82xyz");
}

void TstEncodings::piecesRefuseAsOne()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, bytes);
    const auto enc = Encoding(encoding);
    QVERIFY(!codec::parallel::decode(enc, bytes, {}, bytes.size() + 1));
    for (qsizetype piece = 1; piece <= bytes.size(); ++piece) {
        const QByteArray at = QByteArray::number(piece);
        QVERIFY2(!codec::parallel::valid(enc, bytes, {}, piece), at.constData());
        QVERIFY2(!codec::parallel::decode(enc, bytes, {}, piece), at.constData());
    }
}

// Encoded in pieces of every size, the text gives the bytes it gives in one piece.
void TstEncodings::piecesEncodeAsOne_data()
{
    addPieceFixtures();
}

void TstEncodings::piecesEncodeAsOne()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, bytes);
    codec::Format format;
    format.encoding = Encoding(encoding);
    const std::optional<QString> text = codec::parallel::decode(format.encoding, bytes);
    QVERIFY(text);
    QByteArray whole;
    QVERIFY(codec::parallel::encode(format, *text, whole, text->size()));
    QCOMPARE(whole, bytes);
    for (qsizetype piece = 1; piece < text->size(); ++piece) {
        QByteArray cut;
        QVERIFY(codec::parallel::encode(format, *text, cut, piece));
        QVERIFY2(cut == whole, qPrintable(QString::number(piece)));
    }
}

void TstEncodings::longPiecesEncodeAsByConverter_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("lacking"); // a character the encoding has not
    QTest::newRow("code page 932") << int(Encoding::Cp932) << u"한"_s;
    QTest::newRow("EUC-JP") << int(Encoding::EucJp) << u"한"_s;
}

// Every character of the Basic Multilingual Plane the encoding has, in one long piece,
// gives the bytes the converter gives it alone; a long piece with a character the
// encoding lacks, or one beyond the plane, fails as it does through the converter.
void TstEncodings::longPiecesEncodeAsByConverter()
{
    QFETCH(int, encoding);
    QFETCH(QString, lacking);
    const auto enc = Encoding(encoding);
    QString all;
    QByteArray expected = "before";
    for (char32_t c = 0; c < 0x10000; ++c) {
        const QChar ch{char16_t(c)};
        QByteArray one;
        if (QChar::isSurrogate(c) ||
            !codec::convert::encodePieceByConverter(enc, QStringView(&ch, 1), one))
            continue;
        expected += one;
        all += ch;
    }
    QVERIFY(all.size() > 7000);
    QByteArray converted = "before";
    QVERIFY(codec::convert::encodePieceByConverter(enc, all, converted));
    QCOMPARE(converted, expected);
    QByteArray bytes = "before";
    QVERIFY(codec::convert::encodePiece(enc, all, bytes));
    QCOMPARE(bytes, expected);
    for (const QString& odd : {lacking, u"😀"_s}) {
        const QString text = all.first(all.size() / 2) + odd + all.sliced(all.size() / 2);
        QByteArray out;
        QVERIFY(!codec::convert::encodePieceByConverter(enc, text, out));
        QVERIFY(!codec::convert::encodePiece(enc, text, out));
    }
}

QTEST_GUILESS_MAIN(TstEncodings)
#include "tst_encodings.moc"
