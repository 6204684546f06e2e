// The file codec on its own: bytes to text and back, without the text area.
#include "text/DocumentCodec.h"

#include <QtTest>

using codec::Encoding;

class TstCodec : public QObject {
    Q_OBJECT
private slots:
    void duplicateCodesTakeTheirStandardForm_data();
    void duplicateCodesTakeTheirStandardForm();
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

QTEST_GUILESS_MAIN(TstCodec)
#include "tst_codec.moc"
