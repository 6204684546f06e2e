// "mossline FILE": the file named on the command line opens after start-up as the Open
// command opens a chosen file; a file that cannot be opened shows Open's message and
// leaves the window untitled.
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

class TstCommandLine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void documentPath_data();
    void documentPath();
    void noFileStartsUntitled();
    void fileOpens();
    void failureShowsOpensMessage_data();
    void failureShowsOpensMessage();
    void nameNotValidUtf8IsRefusedWithItsReason();

private:
    QTemporaryDir m_dir;
};

void TstCommandLine::initTestCase()
{
    prepareApplication(*qApp);
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // a/ and sub/inner/ are folders, link leads to sub/inner.
    QVERIFY(QDir().mkpath(m_dir.filePath(u"a"_qs)));
    QVERIFY(QDir().mkpath(m_dir.filePath(u"sub/inner"_qs)));
    QVERIFY(QFile::link(m_dir.filePath(u"sub/inner"_qs), m_dir.filePath(u"link"_qs)));
}

void TstCommandLine::documentPath_data()
{
    // Relative names are taken from the current folder, the test's scratch folder.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("relative"); // to the scratch folder; "" for none
    QTest::addColumn<QString>("absolute"); // when not relative
    QTest::newRow("none") << QStringList{} << QString() << QString();
    QTest::newRow("absolute path")
        << QStringList{u"/home/u/メモ/today.txt"_qs} << QString() << u"/home/u/メモ/today.txt"_qs;
    QTest::newRow("relative path")
        << QStringList{u"メモ/today.txt"_qs} << u"メモ/today.txt"_qs << QString();
    QTest::newRow("dots") << QStringList{u"./a/../b.txt"_qs} << u"b.txt"_qs << QString();
    // The system goes up from the link's target, not from the folder holding the link.
    QTest::newRow("dots after a link")
        << QStringList{u"link/../b.txt"_qs} << u"sub/b.txt"_qs << QString();
    QTest::newRow("a link to a file stays a link")
        << QStringList{u"a/../link"_qs} << u"link"_qs << QString();
    // Nothing to resolve: the message will name the path as it was given.
    QTest::newRow("through a missing folder")
        << QStringList{u"gone/../b.txt"_qs} << u"gone/../b.txt"_qs << QString();
    QTest::newRow("file URL") << QStringList{u"file:///tmp/%E3%83%A1%E3%83%A2.txt"_qs} << QString()
                              << u"/tmp/メモ.txt"_qs;
    QTest::newRow("after --") << QStringList{u"--"_qs, u"-dash.txt"_qs} << u"-dash.txt"_qs
                              << QString();
    QTest::newRow("first of two") << QStringList{u"/a.txt"_qs, u"/b.txt"_qs} << QString()
                                  << u"/a.txt"_qs;
}

void TstCommandLine::documentPath()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, relative);
    QFETCH(QString, absolute);
    const QString here = QFileInfo(m_dir.path()).canonicalFilePath();
    const QString expected = relative.isEmpty() ? absolute : here + u'/' + relative;
    QCOMPARE(documentFromCommandLine(QStringList{u"mossline"_qs} + arguments), expected);
}

void TstCommandLine::noFileStartsUntitled()
{
    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, QString());
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_qs);
    QCOMPARE(WindowAccess::text(w).Text(), QString());
    QVERIFY(prompts.asked.isEmpty());
}

void TstCommandLine::fileOpens()
{
    const QString path = m_dir.filePath(u"開く.txt"_qs);
    QVERIFY(testsupport::writeFile(path, "\x83\x81\x83\x82\r\nline 2\r\n")); // メモ in cp932
    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, documentFromCommandLine({u"mossline"_qs, u"開く.txt"_qs}));
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), u"Mossline - "_qs + path);
    QCOMPARE(WindowAccess::fileName(w), path);
    QCOMPARE(WindowAccess::text(w).Text(), u"メモ\nline 2\n"_qs);
    QVERIFY(!canUndo(w));
    QVERIFY(prompts.asked.isEmpty());
}

void TstCommandLine::failureShowsOpensMessage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("folder");
    QTest::newRow("missing") << u"nothing-here.txt"_qs << QByteArray() << false;
    QTest::newRow("a folder") << u"a folder"_qs << QByteArray() << true;
    QTest::newRow("undecodable") << u"bad.txt"_qs << QByteArray("ok\x85\x40") << false;
}

void TstCommandLine::failureShowsOpensMessage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, folder);
    const QString path = m_dir.filePath(name);
    if (folder)
        QVERIFY(QDir().mkpath(path));
    else if (!bytes.isEmpty())
        QVERIFY(testsupport::writeFile(path, bytes));

    // What Open shows when this file is chosen in its dialog.
    ScriptedPrompts::Asked shown;
    {
        ScriptedPrompts prompts;
        prompts.fileAnswers = {path};
        frmEdit w;
        w.Form_Load();
        WindowAccess::fileCommand(w, 1);
        QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_qs);
        QCOMPARE(prompts.asked.size(), 2);
        QCOMPARE(prompts.asked.at(0).kind, ScriptedPrompts::Kind::Open);
        shown = prompts.asked.at(1);
        QCOMPARE(shown.kind, ScriptedPrompts::Kind::MsgBox);
        QVERIFY(!shown.prompt.isEmpty());
    }

    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, path);
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_qs);
    QVERIFY(WindowAccess::fileName(w).isEmpty());
    QCOMPARE(WindowAccess::text(w).Text(), QString());
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked.at(0).kind, shown.kind);
    QCOMPARE(prompts.asked.at(0).prompt, shown.prompt);
    QCOMPARE(prompts.asked.at(0).title, shown.title);
    QCOMPARE(prompts.asked.at(0).style, shown.style);
}

// Qt reads the bytes a\xff.txt as "a\uFFFD.txt", which names another file: the program
// says why it cannot open this one, and never that it is missing.
void TstCommandLine::nameNotValidUtf8IsRefusedWithItsReason()
{
    const QByteArray raw = QFile::encodeName(m_dir.path()) + "/a\xff.txt";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QVERIFY(::write(fd, "\x83\x81\x83\x82", 4) == 4);
    ::close(fd);
    const auto removeIt = qScopeGuard([&] { ::unlink(raw.constData()); });

    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, documentFromCommandLine({u"mossline"_qs, QFile::decodeName("a\xff.txt")}));
    QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_qs);
    QCOMPARE(WindowAccess::text(w).Text(), QString());
    QCOMPARE(prompts.asked.size(), 1);
    const QString said = prompts.asked.at(0).prompt;
    QVERIFY2(said.contains(u"UTF-8"_qs) && !said.contains(u"見つかりません"_qs), qPrintable(said));
    QVERIFY(!QFile::exists(m_dir.filePath(u"a\uFFFD.txt"_qs)));
}

QTEST_MAIN(TstCommandLine)
#include "tst_commandline.moc"
