// The file codec on its own: bytes to text and back, without the text area.
#include "text/DocumentCodec.h"

#include <QtTest>

using namespace Qt::StringLiterals;

using codec::Encoding;

class TstCodec : public QObject {
    Q_OBJECT
private slots:
    void duplicateCodesTakeTheirStandardForm_data();
    void duplicateCodesTakeTheirStandardForm();
    void typedCharactersTakeTheFilesForm_data();
    void typedCharactersTakeTheFilesForm();
    void piecesEncodeAsTheWhole_data();
    void piecesEncodeAsTheWhole();
    void keptJisBytesMeetTypedText_data();
    void keptJisBytesMeetTypedText();
};

void TstCodec::duplicateCodesTakeTheirStandardForm_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("written");
    // NEC-selected IBM extensions are written as the IBM extension codes.
    QTest::newRow("small roman one") << QByteArray("\xEE\xEF") << QByteArray("\xFA\x40");
    QTest::newRow("kanji") << QByteArray("x\xED\x40y") << QByteArray("x\xFA\x5Cy");
    // NEC row 13 duplicates of JIS X 0208 symbols are written in their JIS form.
    QTest::newRow("because") << QByteArray("\x87\x9A") << QByteArray("\x81\xE6");
}

void TstCodec::duplicateCodesTakeTheirStandardForm()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, written);
    const std::optional<codec::Decoded> doc = codec::decode(bytes);
    QVERIFY(doc);
    const std::optional<QByteArray> out = codec::encode(doc->text, Encoding::Cp932, false);
    QVERIFY(out);
    QCOMPARE(*out, written);
    // And what is written reads back as the same text.
    QCOMPARE(codec::decode(*out)->text, doc->text);
}

void TstCodec::typedCharactersTakeTheFilesForm_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("typed"); // after the text
    QTest::addColumn<QByteArray>("written");
    // Code page 932: Ⅰ in its IBM code (the converter writes NEC row 13's 87 54), then Ⅱ.
    QTest::newRow("IBM Roman numerals")
        << QByteArray("\xFA\x4A") << u"Ⅱ"_s << QByteArray("\xFA\x4A\xFA\x4B");
    QTest::newRow("IBM not sign, then because (JIS X 0208 81 E6)")
        << QByteArray("x\xFA\x54") << u"∵"_s << QByteArray("x\xFA\x54\xFA\x5B");
    QTest::newRow("NEC-selected IBM kanji")
        << QByteArray("\xED\x40") << u"褜"_s << QByteArray("\xED\x40\xED\x41");
    QTest::newRow("NEC-selected IBM, a character they lack in the standard form")
        << QByteArray("\xED\x40") << u"Ⅱ"_s << QByteArray("\xED\x40\x87\x55");
    QTest::newRow("standard form")
        << QByteArray("\xFA\x5C") << u"褜Ⅱ"_s << QByteArray("\xFA\x5C\xFA\x5D\x87\x55");
    // EUC-JP: 纊 in JIS X 0212 (the converter writes CP51932's F9 A1), then 褜.
    QTest::newRow("EUC-JP, JIS X 0212") << QByteArray("\x8F\xD4\xE3\xA4\xCE") << u"褜"_s
                                        << QByteArray("\x8F\xD4\xE3\xA4\xCE\x8F\xDC\xDF");
    QTest::newRow("EUC-JP, two bytes")
        << QByteArray("\xF9\xA1\xA4\xCE") << u"褜"_s << QByteArray("\xF9\xA1\xA4\xCE\xF9\xA2");
}

// A character typed into a file that writes characters with two codes in their second
// form is written in that form too, and the file's own characters stay as they were.
void TstCodec::typedCharactersTakeTheFilesForm()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, typed);
    QFETCH(QByteArray, written);
    const std::optional<codec::Decoded> doc = codec::decode(bytes);
    QVERIFY(doc);
    const std::optional<QByteArray> out = codec::encode(doc->text + typed, doc->format);
    QVERIFY(out);
    QCOMPARE(*out, written);
    const std::optional<codec::Decoded> again = codec::decode(*out);
    QVERIFY(again);
    QCOMPARE(again->text, doc->text + typed);
}

void TstCodec::keptJisBytesMeetTypedText_data()
{
    QTest::addColumn<QByteArray>("kept"); // with the escape of the set before them
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("typedFirst");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("text");
    // A line in the older escape for kanji, ending in a return to ASCII of its own.
    const QByteArray oldKanji = "\x1b(B\x1b$@F|\x1b(B";
    QTest::newRow("alone, the bytes as they were")
        << oldKanji << QString() << false << QByteArray("\x1b$@F|\x1b(B") << u"日"_s;
    QTest::newRow("kanji typed after them")
        << oldKanji << u"日"_s << false << QByteArray("\x1b$@F|F|\x1b(B") << u"日日"_s;
    QTest::newRow("ASCII typed after them")
        << oldKanji << u"a"_s << false << QByteArray("\x1b$@F|\x1b(Ba") << u"日a"_s;
    QTest::newRow("kanji typed before them")
        << oldKanji << u"日"_s << true << QByteArray("\x1b$BF|\x1b$@F|\x1b(B") << u"日日"_s;
}

// Bytes a file had for its characters, beside text the writer writes: no escape is written
// next to another (the converter refuses a set with nothing in it), and the text reads as
// it is.
void TstCodec::keptJisBytesMeetTypedText()
{
    QFETCH(QByteArray, kept);
    QFETCH(QString, typed);
    QFETCH(bool, typedFirst);
    QFETCH(QByteArray, expected);
    QFETCH(QString, text);
    codec::Format format;
    format.encoding = Encoding::Iso2022Jp;
    codec::PieceWriter writer(format);
    QByteArray bytes;
    const std::optional<QByteArray> piece = codec::encodePiece(typed, Encoding::Iso2022Jp);
    QVERIFY(piece);
    if (typedFirst)
        bytes += writer.append(*piece);
    bytes += writer.appendKept(kept);
    if (!typedFirst)
        bytes += writer.append(*piece);
    // The file's own bytes end it when nothing was typed after them.
    bytes += writer.finish(typedFirst || typed.isEmpty() ? false : true);
    QCOMPARE(bytes, expected);
    const std::optional<codec::Decoded> read =
        codec::decode(bytes, nullptr, {}, Encoding::Iso2022Jp);
    QVERIFY(read);
    QCOMPARE(read->text, text);
}

void TstCodec::piecesEncodeAsTheWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("bom");
    const int cp932 = int(Encoding::Cp932);
    QTest::newRow("code page 932") << u"日本語\r\nabc ｶﾅ\n\r終"_s << cp932 << false;
    // C3 A9 is UTF-8 for e-acute: in a piece of its own, each half is not.
    QTest::newRow("reads as UTF-8") << u"ﾃｩ"_s << cp932 << false;
    QTest::newRow("reads as UTF-8, one line of two") << u"abc\r\nﾃｩ"_s << cp932 << false;
    QTest::newRow("only the first half") << u"ﾃ"_s << cp932 << false;
    QTest::newRow("unencodable on line 3") << u"一\r\n二\r三한\r\n"_s << cp932 << false;
    QTest::newRow("UTF-8 with a mark") << u"a😀b\n\u2029c"_s << int(Encoding::Utf8) << true;
    QTest::newRow("UTF-16BE") << u"x\r\n😀"_s << int(Encoding::Utf16BE) << false;
    QTest::newRow("ISO-2022-JP") << u"漢字\r\nabc ｶﾅ\r\n終わり"_s << int(Encoding::Iso2022Jp)
                                 << false;
    QTest::newRow("EUC-JP") << u"日本語\nテキスト"_s << int(Encoding::EucJp) << false;
}

// Cut anywhere between characters, the pieces and the check over their bytes come to what
// encode() makes of the whole text, failures included.
void TstCodec::piecesEncodeAsTheWhole()
{
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QFETCH(bool, bom);
    const auto enc = Encoding(encoding);
    codec::Unencodable wholeFailure;
    const std::optional<QByteArray> whole = codec::encode(text, enc, bom, &wholeFailure);
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        // Pieces never split a surrogate pair, nor a CRLF line end.
        if (cut > 0 && cut < text.size() &&
            (text.at(cut - 1).isHighSurrogate() || text.mid(cut - 1, 2) == u"\r\n"_s))
            continue;
        const QStringView first = QStringView(text).first(cut);
        codec::Format format;
        format.encoding = enc;
        format.bom = bom;
        codec::PieceWriter writer(format);
        QByteArray bytes = writer.start();
        std::optional<codec::Unencodable> failure;
        qsizetype lines = 0;
        for (const QStringView piece : {first, QStringView(text).sliced(cut)}) {
            codec::Unencodable where;
            std::optional<QByteArray> part = codec::encodePiece(piece, enc, &where);
            if (!part) {
                where.line += lines;
                failure = where;
                break;
            }
            bytes += writer.append(std::move(*part));
            lines += codec::lineEnds(piece);
        }
        bytes += writer.finish();
        if (!failure)
            failure = codec::reopenFailure(bytes, format);
        QCOMPARE(failure.has_value(), !whole.has_value());
        if (whole) {
            QCOMPARE(bytes, *whole);
        } else {
            QCOMPARE(failure->reopensAsOther, wholeFailure.reopensAsOther);
            QCOMPARE(failure->readsAs, wholeFailure.readsAs);
            QCOMPARE(failure->ch, wholeFailure.ch);
            QCOMPARE(failure->line, wholeFailure.line);
        }
    }
}

QTEST_GUILESS_MAIN(TstCodec)
#include "tst_codec.moc"
