// "mossline FILE": the file named on the command line opens after start-up as the Open
// command opens a chosen file; a file that cannot be opened shows Open's message and
// leaves the window untitled. A file not there yet opens as an empty document under its
// name, which Save makes. The command line is read before any display is needed.
#include "app/CommandLine.h"
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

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
    void encodingOption_data();
    void encodingOption();
    void namedEncodingOpensTheFile_data();
    void namedEncodingOpensTheFile();
    void programTellsAboutEncodings_data();
    void programTellsAboutEncodings();
    void programAnswersWithoutDisplay_data();
    void programAnswersWithoutDisplay();
    void mistakesAreTold_data();
    void mistakesAreTold();
    void missingFileOpensEmptyAndSaveMakesIt();
    void fileMadeMeanwhileIsAskedAbout_data();
    void fileMadeMeanwhileIsAskedAbout();
    void missingFolderIsToldAtStart();

private:
    QTemporaryDir m_dir;
};

void TstCommandLine::initTestCase()
{
    prepareApplication(*qApp);
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // a/ and sub/inner/ are folders, link leads to sub/inner.
    QVERIFY(QDir().mkpath(m_dir.filePath(u"a"_s)));
    QVERIFY(QDir().mkpath(m_dir.filePath(u"sub/inner"_s)));
    QVERIFY(QFile::link(m_dir.filePath(u"sub/inner"_s), m_dir.filePath(u"link"_s)));
}

void TstCommandLine::documentPath_data()
{
    // Relative names are taken from the current folder, the test's scratch folder.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("relative"); // to the scratch folder; "" for none
    QTest::addColumn<QString>("absolute"); // when not relative
    QTest::newRow("none") << QStringList{} << QString() << QString();
    QTest::newRow("absolute path")
        << QStringList{u"/home/u/メモ/today.txt"_s} << QString() << u"/home/u/メモ/today.txt"_s;
    QTest::newRow("relative path")
        << QStringList{u"メモ/today.txt"_s} << u"メモ/today.txt"_s << QString();
    QTest::newRow("dots") << QStringList{u"./a/../b.txt"_s} << u"b.txt"_s << QString();
    // The system goes up from the link's target, not from the folder holding the link.
    QTest::newRow("dots after a link")
        << QStringList{u"link/../b.txt"_s} << u"sub/b.txt"_s << QString();
    QTest::newRow("a link to a file stays a link")
        << QStringList{u"a/../link"_s} << u"link"_s << QString();
    // Nothing to resolve: the message will name the path as it was given.
    QTest::newRow("through a missing folder")
        << QStringList{u"gone/../b.txt"_s} << u"gone/../b.txt"_s << QString();
    QTest::newRow("file URL") << QStringList{u"file:///tmp/%E3%83%A1%E3%83%A2.txt"_s} << QString()
                              << u"/tmp/メモ.txt"_s;
    QTest::newRow("after --") << QStringList{u"--"_s, u"-dash.txt"_s} << u"-dash.txt"_s
                              << QString();
    QTest::newRow("first of two") << QStringList{u"/a.txt"_s, u"/b.txt"_s} << QString()
                                  << u"/a.txt"_s;
    // Qt's own options and their values, which QApplication takes, are not the document.
    QTest::newRow("Qt's options") << QStringList{u"-platform"_s, u"xcb"_s,      u"-style"_s,
                                                 u"fusion"_s,    u"-reverse"_s, u"c.txt"_s}
                                  << u"c.txt"_s << QString();
    QTest::newRow("Qt's option with two dashes")
        << QStringList{u"--display"_s, u":1"_s, u"c.txt"_s} << u"c.txt"_s << QString();
}

void TstCommandLine::documentPath()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, relative);
    QFETCH(QString, absolute);
    const QString here = QFileInfo(m_dir.path()).canonicalFilePath();
    const QString expected = relative.isEmpty() ? absolute : here + u'/' + relative;
    QCOMPARE(documentFromCommandLine(QStringList{u"mossline"_s} + arguments), expected);
}

void TstCommandLine::noFileStartsUntitled()
{
    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, QString());
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_s);
    QCOMPARE(WindowAccess::text(w).Text(), QString());
    QVERIFY(prompts.asked.isEmpty());
}

void TstCommandLine::fileOpens()
{
    const QString path = m_dir.filePath(u"開く.txt"_s);
    QVERIFY(testsupport::writeFile(path, "\x83\x81\x83\x82\r\nline 2\r\n")); // メモ in cp932
    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, documentFromCommandLine({u"mossline"_s, u"開く.txt"_s}));
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), u"Mossline - "_s + path);
    QCOMPARE(WindowAccess::fileName(w), path);
    QCOMPARE(WindowAccess::text(w).Text(), u"メモ\nline 2\n"_s);
    QVERIFY(!canUndo(w));
    QVERIFY(prompts.asked.isEmpty());
}

void TstCommandLine::failureShowsOpensMessage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("folder");
    QTest::newRow("a folder") << u"a folder"_s << QByteArray() << true;
    QTest::newRow("undecodable") << u"bad.txt"_s << QByteArray("ok\x86\xF2") << false;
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
        QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_s);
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
    QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_s);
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
    startEditor(w, documentFromCommandLine({u"mossline"_s, QFile::decodeName("a\xff.txt")}));
    QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_s);
    QCOMPARE(WindowAccess::text(w).Text(), QString());
    QCOMPARE(prompts.asked.size(), 1);
    const QString said = prompts.asked.at(0).prompt;
    QVERIFY2(said.contains(u"UTF-8"_s) && !said.contains(u"見つかりません"_s), qPrintable(said));
    QVERIFY(!QFile::exists(m_dir.filePath(u"a\uFFFD.txt"_s)));
}

void TstCommandLine::encodingOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("encoding"); // -1 for none
    QTest::addColumn<bool>("error");
    using codec::Encoding;
    QTest::newRow("none") << QStringList{u"a.txt"_s} << -1 << false;
    QTest::newRow("euc-jp") << QStringList{u"--encoding"_s, u"euc-jp"_s, u"a.txt"_s}
                            << int(Encoding::EucJp) << false;
    QTest::newRow("with =, any case") << QStringList{u"--encoding=ISO-2022-JP"_s, u"a.txt"_s}
                                      << int(Encoding::Iso2022Jp) << false;
    QTest::newRow("after the file") << QStringList{u"a.txt"_s, u"--encoding"_s, u"utf-16be"_s}
                                    << int(Encoding::Utf16BE) << false;
    QTest::newRow("unknown name") << QStringList{u"--encoding"_s, u"latin-9"_s, u"a.txt"_s} << -1
                                  << true;
}

void TstCommandLine::encodingOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, encoding);
    QFETCH(bool, error);
    const CommandLine command = parseCommandLine(QStringList{u"mossline"_s} + arguments);
    QCOMPARE(command.encoding ? int(*command.encoding) : -1, encoding);
    QCOMPARE(!command.error.isEmpty(), error);
    if (error) {
        QVERIFY(command.error.contains(u"latin-9"_s));
        QVERIFY(command.error.contains(codec::encodingNames()));
    } else {
        QCOMPARE(command.document, m_dir.filePath(u"a.txt"_s));
    }
}

// A short EUC-JP text is taken for code page 932 unless the encoding is named; bytes the
// named encoding cannot read give Open's message, with its name.
void TstCommandLine::namedEncodingOpensTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // "" when it does not open
    // Level 1 kanji only: to the detector as like plain half-width katakana.
    QTest::newRow("detected") << QString() << u"ｻｳﾅﾄﾂﾀﾏｺ"_s;
    QTest::newRow("euc-jp") << u"euc-jp"_s << u"山田太郎"_s;
    QTest::newRow("utf-8") << u"utf-8"_s << QString();
}

void TstCommandLine::namedEncodingOpensTheFile()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    const QString path = m_dir.filePath(u"euc.txt"_s);
    QVERIFY(testsupport::writeFile(path, "\xBB\xB3\xC5\xC4\xC2\xC0\xCF\xBA")); // 山田太郎 in EUC-JP
    QStringList arguments{u"mossline"_s, path};
    if (!name.isEmpty())
        arguments << u"--encoding"_s << name;
    const CommandLine command = parseCommandLine(arguments);
    QVERIFY(command.error.isEmpty());
    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, command.document, command.encoding);
    QCOMPARE(WindowAccess::text(w).Text(), text);
    if (text.isEmpty()) {
        QCOMPARE(prompts.asked.size(), 1);
        QVERIFY(prompts.asked.at(0).prompt.contains(u"UTF-8"_s));
        QVERIFY(WindowAccess::fileName(w).isEmpty());
    } else {
        QVERIFY(prompts.asked.isEmpty());
        QCOMPARE(WindowAccess::fileName(w), path);
    }
}

// The program itself: --help names the option and its encodings; an unknown name ends
// it with the names it knows.
void TstCommandLine::programTellsAboutEncodings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("--help") << QStringList{u"--help"_s} << 0;
    QTest::newRow("unknown name") << QStringList{u"--encoding"_s, u"klingon"_s} << 1;
}

void TstCommandLine::programTellsAboutEncodings()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QProcess program;
    program.start(QStringLiteral(MOSSLINE_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString said =
        QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    for (const QString& name : codec::encodingNames().split(u", "_s))
        QVERIFY2(said.contains(name), qPrintable(said));
    if (exitCode == 0)
        QVERIFY(said.contains(u"--encoding <名前>"_s));
}

namespace {

// The program run as from a terminal with no display at all.
struct Run {
    int exitCode = -1; // -1 when it did not end normally (it aborted, say)
    QString out;
    QString err;
};

Run runWithoutDisplay(const QStringList& arguments)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MOSSLINE_PROGRAM), arguments);
    Run run;
    if (!program.waitForFinished(30000) || program.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = program.exitCode();
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

bool hasJapanese(const QString& line)
{
    return std::any_of(line.cbegin(), line.cend(), [](QChar c) {
        return (c.unicode() >= 0x3040 && c.unicode() <= 0x30FF) ||
               (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
    });
}

} // namespace

// --help and --version print and end without a display; every line of the help is in
// Japanese, Qt's own lines too.
void TstCommandLine::programAnswersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shows"); // on standard output
    QTest::newRow("--help") << QStringList{u"--help"_s} << u"--encoding <名前>"_s;
    QTest::newRow("-h") << QStringList{u"-h"_s} << u"--help-all"_s;
    QTest::newRow("-?") << QStringList{u"-?"_s} << u"-v, --version"_s;
    QTest::newRow("--help-all") << QStringList{u"--help-all"_s} << u"-platform <"_s;
    QTest::newRow("help with a file") << QStringList{u"a.txt"_s, u"--help"_s} << u"使い方"_s;
    QTest::newRow("--version") << QStringList{u"--version"_s}
                               << u"Mossline " MOSSLINE_VERSION "（こけむしノート）\n"_s;
    QTest::newRow("-v") << QStringList{u"-v"_s} << u"Mossline " MOSSLINE_VERSION ""_s;
}

void TstCommandLine::programAnswersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shows);
    const Run run = runWithoutDisplay(arguments);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(shows), qPrintable(run.out));
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    // Each line with what carries it on (indented further) on the next lines.
    QStringList entries;
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"    "_s) && !entries.isEmpty())
            entries.last() += line;
        else
            entries << line;
    }
    for (const QString& entry : entries)
        QVERIFY2(hasJapanese(entry), qPrintable(entry));
}

// A mistake on the command line is told in Japanese with the hint to --help, before any
// display is needed; the program ends with 1, as Qt's parser ends it.
void TstCommandLine::mistakesAreTold_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown option") << QStringList{u"-x.txt"_s} << u"「-x.txt」というオプション"_s;
    QTest::newRow("two unknown") << QStringList{u"--bogus"_s, u"a.txt"_s, u"-q"_s}
                                 << u"「--bogus」、「-q」というオプション"_s;
    QTest::newRow("value missing")
        << QStringList{u"a.txt"_s, u"--encoding"_s} << u"「--encoding」のあとに名前がありません"_s;
    QTest::newRow("value not wanted")
        << QStringList{u"--version=2"_s} << u"「--version」には値を付けません"_s;
}

void TstCommandLine::mistakesAreTold()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    const CommandLine command = parseCommandLine(QStringList{u"mossline"_s} + arguments);
    QVERIFY2(command.error.startsWith(u"mossline: "_s + says), qPrintable(command.error));
    QVERIFY(command.error.endsWith(u"「mossline --help」で使い方を表示します。"_s));
    QVERIFY(command.document.isEmpty());
    QVERIFY(command.output.isEmpty());

    const Run run = runWithoutDisplay(arguments);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains(says) && run.err.contains(u"--help」で使い方"_s),
             qPrintable(run.err));
}

// As gedit and KWrite do: the window shows the name, and Save writes the file there with
// no dialog, in the new document's encoding and line ends.
void TstCommandLine::missingFileOpensEmptyAndSaveMakesIt()
{
    const QString path = m_dir.filePath(u"新しい.txt"_s);
    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, documentFromCommandLine({u"mossline"_s, u"新しい.txt"_s}));
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), u"Mossline - "_s + path);
    QCOMPARE(WindowAccess::fileName(w), path);
    QCOMPARE(WindowAccess::text(w).Text(), QString());
    QVERIFY(!QFile::exists(path));

    WindowAccess::text(w).SetSelText(u"メモ\nline 2"_s);
    WindowAccess::fileCommand(w, 2);
    QVERIFY2(prompts.asked.isEmpty(), qPrintable(prompts.asked.value(0).prompt));
    QCOMPARE(testsupport::readFile(path), QByteArray("\x83\x81\x83\x82\r\nline 2"));
    QVERIFY(!WindowAccess::text(w).Modified());
    QCOMPARE(w.windowTitle(), u"Mossline - "_s + path);
    // From now on the file is the document's as any saved file is.
    QVERIFY(testsupport::writeFile(path, "changed"));
    WindowAccess::fileCommand(w, 2);
    QCOMPARE(prompts.asked.size(), 1);
    QVERIFY(QFile::remove(path));
}

// Another program made the file after the start: Save asks as for a file changed on the
// disk, and No leaves that program's file as it is.
void TstCommandLine::fileMadeMeanwhileIsAskedAbout_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("no") << int(mb::IDNO) << QByteArray("theirs");
    QTest::newRow("yes") << int(mb::IDYES) << QByteArray("ours");
}

void TstCommandLine::fileMadeMeanwhileIsAskedAbout()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, saved);
    const QString path = m_dir.filePath(u"made.txt"_s);
    const auto removeIt = qScopeGuard([&] { QFile::remove(path); });
    // What Save asks when another program changed a loaded file.
    QString asked;
    {
        QVERIFY(testsupport::writeFile(path, "before"));
        ScriptedPrompts prompts;
        frmEdit w;
        startEditor(w, path);
        QVERIFY(testsupport::writeFile(path, "other program's"));
        WindowAccess::text(w).SetSelText(u"x"_s);
        WindowAccess::fileCommand(w, 2);
        QCOMPARE(prompts.asked.size(), 1);
        asked = prompts.asked.at(0).prompt;
        QVERIFY(QFile::remove(path));
    }

    ScriptedPrompts prompts;
    prompts.msgBoxAnswers = {answer};
    frmEdit w;
    startEditor(w, path);
    QCOMPARE(WindowAccess::fileName(w), path);
    WindowAccess::text(w).SetSelText(u"ours"_s);
    QVERIFY(testsupport::writeFile(path, "theirs"));
    WindowAccess::fileCommand(w, 2);
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked.at(0).kind, ScriptedPrompts::Kind::MsgBox);
    QCOMPARE(prompts.asked.at(0).prompt, asked);
    QVERIFY(prompts.asked.at(0).style & mb::DefaultButton2);
    QCOMPARE(testsupport::readFile(path), saved);
    QCOMPARE(WindowAccess::text(w).Modified(), answer == mb::IDNO);
}

// A file cannot be made in a folder that is not there: told at the start, before
// anything is typed for it; the window stays untitled.
void TstCommandLine::missingFolderIsToldAtStart()
{
    const QString path = m_dir.filePath(u"no-folder/new.txt"_s);
    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, documentFromCommandLine({u"mossline"_s, u"no-folder/new.txt"_s}));
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_s);
    QVERIFY(WindowAccess::fileName(w).isEmpty());
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked.at(0).kind, ScriptedPrompts::Kind::MsgBox);
    const QString said = prompts.asked.at(0).prompt;
    QVERIFY2(
        said.contains(path) &&
            said.contains(u"フォルダー「"_s + m_dir.filePath(u"no-folder"_s) + u"」がありません"_s),
        qPrintable(said));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(u"no-folder"_s)));
}

QTEST_MAIN(TstCommandLine)
#include "tst_commandline.moc"
