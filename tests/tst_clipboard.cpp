// Cut, Copy and Paste through the real X clipboard, with another program (xclip) on the
// other side.
#include "app/frmEdit.h"
#include "document/RichTextBox.h"
#include "platform/Clipboard.h"

#include "testsupport.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

// Drives an editor window's Cut, Copy and Paste and checks the result against a second process. In
// one direction the editor fills the clipboard and a short-lived xclip prints it; in the other, a
// long-lived xclip holds the clipboard while the editor pastes. Rows write the selection as [..]
// and the insertion point as |, which setMarked applies and marked reads back. The rows share one
// window, so each sets its text and a known old clipboard content first.
class TstClipboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void anotherProgramReadsCutAndCopy_data();
    void anotherProgramReadsCutAndCopy();
    void pasteTakesAnotherProgramsText_data();
    void pasteTakesAnotherProgramsText();

private:
    frmEdit* w = nullptr;
    std::unique_ptr<QProcess> m_owner; // xclip while it holds the clipboard
};

void TstClipboard::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        QFAIL("xclip is needed (tools/install-deps.sh test installs it)");
    w = new frmEdit;
}

void TstClipboard::cleanup()
{
    // Only the paste rows start an owner. QTest calls this after each row, even one that failed
    // halfway, so no xclip holds the clipboard into the next row.
    if (m_owner) {
        m_owner->kill();
        m_owner->waitForFinished();
        m_owner.reset();
    }
}

void TstClipboard::cleanupTestCase()
{
    delete w;
}

void TstClipboard::anotherProgramReadsCutAndCopy_data()
{
    // 1 cuts and 2 copies; the paste test sends 3.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QByteArray>("read"); // by the other program, UTF-8
    QTest::newRow("copy Japanese") << 2 << u"日本語の[テキスト]です"_s
                                   << u"日本語の[テキスト]です"_s << u"テキスト"_s.toUtf8();
    QTest::newRow("copy two lines")
        << 2 << u"[一行目\n二行目]"_s << u"[一行目\n二行目]"_s << u"一行目\n二行目"_s.toUtf8();
    QTest::newRow("cut Japanese") << 1 << u"日本語の[テキスト]です"_s << u"日本語の|です"_s
                                  << u"テキスト"_s.toUtf8();
    // An empty selection still replaces the old clipboard text: the reader must succeed and print
    // nothing.
    QTest::newRow("copy with nothing selected")
        << 2 << u"あい|う"_s << u"あい|う"_s << QByteArray("");
    QTest::newRow("cut with nothing selected")
        << 1 << u"あい|う"_s << u"あい|う"_s << QByteArray("");
}

void TstClipboard::anotherProgramReadsCutAndCopy()
{
    QFETCH(int, code);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QByteArray, read);
    setMarked(WindowAccess::text(*w), before);
    Clipboard::SetText(u"前の内容"_s); // what Cut or Copy must replace
    const qint16 c = static_cast<qint16>(code);
    WindowAccess::editCommand(*w, c);
    QCOMPARE(marked(WindowAccess::text(*w)), after);

    // This program serves the clipboard from its event loop, so the reader runs while
    // the loop turns.
    QProcess reader;
    // Made before the start so that a quick exit is not missed. Its wait() turns the event loop;
    // waitForFinished() would block it and leave xclip unanswered.
    QSignalSpy finished(&reader, &QProcess::finished);
    reader.start(QStringLiteral("xclip"),
                 {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                  QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
    QVERIFY(finished.wait(10000));
    QCOMPARE(reader.exitCode(), 0);
    QCOMPARE(reader.readAllStandardOutput(), read);
}

void TstClipboard::pasteTakesAnotherProgramsText_data()
{
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("Japanese replaces the selection")
        << u"こんにちは、世界"_s.toUtf8() << u"UTF8_STRING"_s << u"a[b]c"_s
        << u"aこんにちは、世界|c"_s;
    QTest::newRow("at the insertion point")
        << u"挿入"_s.toUtf8() << u"UTF8_STRING"_s << u"前|後"_s << u"前挿入|後"_s;
    QTest::newRow("Windows line ends become single breaks")
        << u"一\r\n二"_s.toUtf8() << u"UTF8_STRING"_s << u"|"_s << u"一\n二|"_s;
    // Only image/png is offered, so the paste puts nothing in place of b: a[b]c becomes a|c.
    QTest::newRow("no text on offer deletes the selection")
        << QByteArray("\x89PNG\r\n\x1a\n", 8) << u"image/png"_s << u"a[b]c"_s << u"a|c"_s;
}

void TstClipboard::pasteTakesAnotherProgramsText()
{
    QFETCH(QByteArray, offered);
    QFETCH(QString, target);
    QFETCH(QString, before);
    QFETCH(QString, after);
    // Makes this program the owner first, so that ownsClipboard() turning false below shows that
    // xclip has taken over.
    Clipboard::SetText(u"前の内容"_s);
    setMarked(WindowAccess::text(*w), before);

    // xclip takes the clipboard and holds it, in the foreground, until it is killed.
    m_owner = std::make_unique<QProcess>();
    // Without -quiet xclip goes on in a background child, which killing m_owner would not end.
    m_owner->start(QStringLiteral("xclip"),
                   {QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-selection"),
                    QStringLiteral("clipboard"), QStringLiteral("-t"), target});
    QVERIFY(m_owner->waitForStarted());
    m_owner->write(offered);
    // xclip reads its input to the end before it takes the clipboard; with the channel left open
    // the wait below would time out.
    m_owner->closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->ownsClipboard(), 10000);

    const qint16 paste = 3;
    WindowAccess::editCommand(*w, paste);
    QCOMPARE(marked(WindowAccess::text(*w)), after);
}

QTEST_MAIN(TstClipboard)
#include "tst_clipboard.moc"
