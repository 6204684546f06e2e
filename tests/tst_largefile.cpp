// Large files: loaded on a worker thread into blocks of several lines, and still edited,
// searched and saved exactly like small ones.
#include "platform/DocumentBuilder.h"
#include "platform/DocumentCodec.h"
#include "platform/Fonts.h"
#include "platform/RichTextBox.h"
#include "testsupport.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

namespace {

// Lines of Japanese text, numbered, ending in CRLF: a little over 5 MB.
QByteArray largeCp932File(int lines = 120000)
{
    QStringEncoder enc("windows-31j");
    QByteArray out;
    out.reserve(lines * 48);
    for (int i = 0; i < lines; ++i)
        out += enc.encode(QStringLiteral("第%1行 日本語の文章と表示ソフト abc\\def\r\n").arg(i));
    return out;
}

} // namespace

class TstLargeFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_big;
    QByteArray m_bytes;

private slots:
    void initTestCase();
    void roundTripsByteForByte();
    void editsKeepLineEnds();
    void lineOperationsWorkInsideBlocks();
    void stopLeavesTheDocumentAsItWas();
    void inputWaitsUntilTheLoadEnds();
    void chunkBoundariesNeverCutACharacter_data();
    void chunkBoundariesNeverCutACharacter();
    void tooLargeIsRefusedBeforeReading();
};

void TstLargeFile::initTestCase()
{
    fonts::installSubstitutions();
    m_bytes = largeCp932File();
    QVERIFY(m_bytes.size() > (4 << 20));
    m_big = m_dir.filePath(QStringLiteral("big.txt"));
    QVERIFY(testsupport::writeFile(m_big, m_bytes));
}

void TstLargeFile::roundTripsByteForByte()
{
    QWidget parent;
    RichTextBox box(&parent);
    const FileResult r = box.LoadFile(m_big);
    QVERIFY2(r.ok(), qPrintable(r.reason));
    // Lines are grouped: far fewer blocks than lines.
    QVERIFY(box.widget()->document()->blockCount() < 120000 / 32);
    const QString text = box.Text();
    QCOMPARE(text.count(u'\n'), 120000);
    QVERIFY(text.startsWith(u"第0行 日本語の文章と表示ソフト abc\\def\n第1行"_qs));
    QVERIFY(!box.Modified());
    QCOMPARE(SendMessageA(box.hWnd(), EM_CANUNDO, 0, 0), 0);

    const QString copy = m_dir.filePath(QStringLiteral("copy.txt"));
    QVERIFY(box.SaveFile(copy).ok());
    QCOMPARE(testsupport::readFile(copy), m_bytes);
}

void TstLargeFile::editsKeepLineEnds()
{
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(m_big).ok());
    box.SetSelStart(0);
    box.SetSelLength(4); // "第0行 "
    box.SetSelText(u"先頭\n二行目 "_qs);
    box.SetSelStart(int(box.Text().size()));
    box.SetSelText(u"末尾"_qs);
    const QString copy = m_dir.filePath(QStringLiteral("edited.txt"));
    QVERIFY(box.SaveFile(copy).ok());
    QStringEncoder enc("windows-31j");
    const QByteArray expected =
        enc.encode(u"先頭\r\n二行目 "_qs) + m_bytes.mid(6) + enc.encode(u"末尾"_qs);
    QCOMPARE(testsupport::readFile(copy), expected);
}

void TstLargeFile::lineOperationsWorkInsideBlocks()
{
    QWidget window;
    window.resize(600, 400);
    RichTextBox box(&window);
    box.widget()->resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(box.LoadFile(m_big).ok());
    TextArea* area = box.widget();
    area->setFocus();

    // Line 3 lies inside the first block, after two line separators.
    const QString line2 = u"第2行 日本語の文章と表示ソフト abc\\def"_qs;
    const int line2Start = int(box.Text().indexOf(line2));
    QTextCursor c = area->textCursor();
    c.setPosition(line2Start + 3);
    area->setTextCursor(c);
    QTest::keyClick(area, Qt::Key_End);
    QCOMPARE(area->textCursor().position(), line2Start + int(line2.size()));
    QTest::keyClick(area, Qt::Key_Home);
    QCOMPARE(area->textCursor().position(), line2Start);

    // A triple click selects that one line and its line end, not the whole block.
    area->ensureCursorVisible();
    const QPoint at = area->cursorRect(area->textCursor()).center() + QPoint(20, 0);
    QTest::mouseDClick(area->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(area->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(area->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(box.SelText(), line2 + u'\n');

    // Typing, then one undo. (The cursor stands after the selected line end: go back.)
    QTest::keyClick(area, Qt::Key_Left);
    QTest::keyClick(area, Qt::Key_Home);
    QTest::keyClicks(area, u"xyz"_qs);
    QCOMPARE(box.Text().mid(line2Start, 4), u"xyz第"_qs);
    SendMessageA(box.hWnd(), EM_UNDO, 0, 0);
    QCOMPARE(box.Text().mid(line2Start, line2.size()), line2);

    // Shift+Enter starts a real new line.
    QTest::keyClick(area, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(box.Text().mid(line2Start, 1), u"\n"_qs);
    QVERIFY(!box.textWithLineEnds().contains(QChar::LineSeparator));
}

void TstLargeFile::stopLeavesTheDocumentAsItWas()
{
    QWidget parent;
    RichTextBox box(&parent);
    box.SetText(u"前の文書"_qs);
    box.SetSelStart(4);
    box.SetSelText(u"。"_qs);
    // Esc, pressed while the file loads, stops it.
    QMetaObject::invokeMethod(
        box.widget(), [&] { QTest::keyClick(box.widget(), Qt::Key_Escape); }, Qt::QueuedConnection);
    const FileResult r = box.LoadFile(m_big);
    QCOMPARE(r.kind, FileResult::Kind::Cancelled);
    QCOMPARE(box.Text(), u"前の文書。"_qs);
    QCOMPARE(SendMessageA(box.hWnd(), EM_CANUNDO, 0, 0), 1);
    QVERIFY(box.Modified());
}

void TstLargeFile::inputWaitsUntilTheLoadEnds()
{
    // Keys typed during the load reach neither the old document nor the new one, so no
    // later save can mix them with a half-loaded text.
    QWidget parent;
    RichTextBox box(&parent);
    box.SetText(u"old"_qs);
    QMetaObject::invokeMethod(
        box.widget(), [&] { QTest::keyClicks(box.widget(), u"typed"_qs); }, Qt::QueuedConnection);
    QVERIFY(box.LoadFile(m_big).ok());
    QVERIFY(!box.Text().contains(u"typed"_qs));
    QVERIFY(!box.Modified());
    const QString copy = m_dir.filePath(QStringLiteral("typed.txt"));
    QVERIFY(box.SaveFile(copy).ok());
    QCOMPARE(testsupport::readFile(copy), m_bytes);
}

void TstLargeFile::chunkBoundariesNeverCutACharacter_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    constexpr qsizetype chunk = 4 << 20;
    // Multi-byte characters with no byte below 0x40 for a long stretch around every
    // place the decoder might cut.
    QByteArray sjis;
    while (sjis.size() < chunk + 300000)
        sjis += "\x95\x5C\x83\x5C\xB1"; // 表ソｱ
    QTest::newRow("code page 932") << sjis << int(codec::Encoding::Cp932);
    QByteArray utf8;
    while (utf8.size() < chunk + 300000)
        utf8 += "\xF0\x9F\x98\x80\xE6\x97\xA5"; // 😀日
    QTest::newRow("UTF-8") << utf8 << int(codec::Encoding::Utf8);
    QByteArray feff;
    while (feff.size() < chunk + 300000)
        feff += "\n\xEF\xBB\xBF"; // U+FEFF after each line end, so at the start of chunks
    QTest::newRow("UTF-8 with U+FEFF in the text") << feff << int(codec::Encoding::Utf8);
    QByteArray utf16("\xFF\xFE");
    while (utf16.size() < chunk + 300000)
        utf16 += QByteArray("\x3D\xD8\x00\xDE\xE5\x65", 6); // 😀日
    QTest::newRow("UTF-16LE surrogates") << utf16 << int(codec::Encoding::Utf16LE);
}

void TstLargeFile::chunkBoundariesNeverCutACharacter()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QString reason;
    const std::optional<codec::Decoded> doc = codec::decode(bytes, &reason);
    QVERIFY2(doc, qPrintable(reason));
    QCOMPARE(int(doc->format.encoding), encoding);
    QVERIFY(!doc->text.contains(QChar::ReplacementCharacter));
    const std::optional<QByteArray> back =
        codec::encode(doc->text, doc->format.encoding, doc->format.bom);
    QVERIFY(back);
    QVERIFY(*back == bytes);
}

void TstLargeFile::tooLargeIsRefusedBeforeReading()
{
    const FileResult r = builder::checkFits(qint64(1) << 45);
    QCOMPARE(r.kind, FileResult::Kind::TooLarge);
    QVERIFY(r.reason.contains(u"MB"_qs));
    QVERIFY(builder::checkFits(m_bytes.size()).ok());
}

QTEST_MAIN(TstLargeFile)
#include "tst_largefile.moc"
