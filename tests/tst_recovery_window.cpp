// Unsaved text coming back: records of ended programs offered at start-up, the record
// following the file commands, and the real program killed while the user types.
#include "Tmpfs.h"
#include "WindowAccess.h"
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "document/RichTextBox.h"
#include "recovery/Journal.h"
#include "recovery/Record.h"
#include "recovery/RecordStore.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace Qt::StringLiterals;

using namespace recovery;

namespace {

const QString kRestoreQuestion = u"前回保存されなかった文章があります。復元しますか？"_s;
// The question's buttons, in order.
const QStringList kRestoreButtons = {u"復元する"_s, u"あとで決める"_s, u"破棄する"_s};
constexpr int kRestore = 0;
constexpr int kLater = 1;
constexpr int kDiscard = 2;
constexpr int kClosed = -1; // Esc, or the box closed

// Leaves a record as a program that ended while showing text would: the text typed
// into a document that started as path ("" for untitled) or as a new document, and then,
// when select is given, the selection made from its first offset to its second.
QString leaveRecord(const QString& folder, const QString& path, const QString& typed,
                    std::optional<std::pair<int, int>> select = {})
{
    QWidget parent;
    RichTextBox box(&parent);
    Journal journal(box, folder);
    if (!path.isEmpty()) {
        if (!box.LoadFile(path).ok())
            return {};
        journal.startFile(path);
        box.SetSelStart(int(box.Text().size()));
    }
    box.SetSelText(typed);
    if (select) {
        box.widget()->setSelection(select->first, select->second);
    }
    journal.keepOnExit();
    return journal.recordPath();
}

QStringList filesIn(const QString& folder)
{
    // Sorted by name, so a test can compare the whole list. A folder that does not exist gives an
    // empty list, the same as one without files.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

bool isRestoreQuestion(const ScriptedPrompts::Asked& a)
{
    // Enter restores: never the button that throws the text away.
    return a.kind == ScriptedPrompts::Kind::Choose && a.title == u"Mossline" &&
           a.prompt.startsWith(kRestoreQuestion) && a.buttons == kRestoreButtons &&
           a.style == (mb::Question | kRestore << 8);
}

} // namespace

class TstRecoveryWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void offeredAtStart_data();
    void offeredAtStart();
    void caretComesBack_data();
    void caretComesBack();
    void newestFirst();
    void offeredBeforeTheNamedDocument();
    void typedIntoANewFileIsKept();
    void damagedRecordIsReportedAndKeptAside();
    void hugeFileInTheFolder_data();
    void hugeFileInTheFolder();
    void nothingToOfferAsksNothing();
    void fileCommandsEndTheRecord_data();
    void fileCommandsEndTheRecord();
    void killedProgramGivesTheTextBack_data();
    void killedProgramGivesTheTextBack();
    void noRecordIsToldOnce_data();
    void noRecordIsToldOnce();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

void TstRecoveryWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir->filePath(u"state"_s)));
    m_folder = defaultFolder();
    QCOMPARE(m_folder, m_dir->filePath(u"state/mossline"_s));
}

void TstRecoveryWindow::offeredAtStart_data()
{
    QTest::addColumn<QString>("file"); // "", or how the file is by the next start
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("titled"); // put back with its file name
    QTest::newRow("untitled, restored") << QString() << kRestore << false;
    QTest::newRow("file unchanged, restored") << u"unchanged"_s << kRestore << true;
    QTest::newRow("file rewritten, same size and time, restored")
        << u"rewritten"_s << kRestore << false;
    QTest::newRow("file removed, restored") << u"removed"_s << kRestore << false;
    QTest::newRow("untitled, discarded") << QString() << kDiscard << false;
    QTest::newRow("file unchanged, discarded") << u"unchanged"_s << kDiscard << false;
    QTest::newRow("untitled, Esc") << QString() << kClosed << false;
    QTest::newRow("file unchanged, Esc") << u"unchanged"_s << kClosed << false;
    QTest::newRow("untitled, later") << QString() << kLater << false;
}

void TstRecoveryWindow::offeredAtStart()
{
    QFETCH(QString, file);
    QFETCH(int, answer);
    QFETCH(bool, titled);
    const QString path = m_dir->filePath(u"memo.txt"_s);
    // Code page 932 with CRLF ends, and one line ending in LF alone.
    const QByteArray bytes("\x83\x81\x83\x82\r\nline\nlast\r\n");
    QString expected;
    if (!file.isEmpty()) {
        QVERIFY(testsupport::writeFile(path, bytes));
        expected = u"メモ\r\nline\nlast\r\n"_s;
    }
    // A typed line break takes the document's own end.
    expected += u"追記\r\n次の行"_s;
    const QString record =
        leaveRecord(m_folder, file.isEmpty() ? QString() : path, u"追記\n次の行"_s);
    QVERIFY(QFile::exists(record));
    if (file == u"rewritten") {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(testsupport::writeFile(path, QByteArray(bytes).replace("line", "LINE")));
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    } else if (file == u"removed") {
        QVERIFY(QFile::remove(path));
    }

    ScriptedPrompts prompts;
    prompts.chooseAnswers.push_back(answer);
    auto w = std::make_unique<frmEdit>();
    startEditor(*w, QString());
    QCOMPARE(prompts.asked.size(), 1);
    QVERIFY(isRestoreQuestion(prompts.asked.front()));
    QVERIFY(prompts.asked.front().prompt.contains(file.isEmpty() ? u"無題"_s : path));
    QCOMPARE(prompts.asked.front().prompt.contains(u"無題の文書として開きます"_s),
             !file.isEmpty() && file != u"unchanged");
    // Only an answer that was given ends the record of the ended program.
    QCOMPARE(QFile::exists(record), answer == kLater || answer == kClosed);
    if (answer != kRestore) {
        QCOMPARE(WindowAccess::text(*w).Text(), QString());
        QVERIFY(!WindowAccess::text(*w).Modified());
        if (answer == kDiscard) {
            QVERIFY(filesIn(m_folder).isEmpty());
            return;
        }
        // Kept, it is offered again at the next start.
        w.reset();
        QCOMPARE(filesIn(m_folder), QStringList{QFileInfo(record).fileName()});
        prompts.asked.clear();
        prompts.chooseAnswers.push_back(kRestore);
        w = std::make_unique<frmEdit>();
        startEditor(*w, QString());
        QCOMPARE(prompts.asked.size(), 1);
        QVERIFY(isRestoreQuestion(prompts.asked.front()));
        QVERIFY(!QFile::exists(record));
        titled = file == u"unchanged";
    }
    frmEdit& window = *w;
    QCOMPARE(WindowAccess::text(window).textWithLineEnds(), expected);
    QVERIFY(WindowAccess::text(window).Modified());
    QCOMPARE(WindowAccess::fileName(window), titled ? path : QString());
    QCOMPARE(window.windowTitle(), titled ? u"Mossline - "_s + path : u"Mossline - Untitled"_s);
    QCOMPARE(WindowAccess::text(window).format().encoding, codec::Encoding::Cp932);
    // Already in a record of this program, before anything is typed.
    const QString now = WindowAccess::journal(window).recordPath();
    QVERIFY(!now.isEmpty());
    QFile again(now);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(replay(parse(again.readAll())).text, expected);
    // Save writes the text as it was shown, in the file's format.
    if (titled) {
        WindowAccess::fileCommand(window, 2);
        QCOMPARE(testsupport::readFile(path),
                 bytes + "\x92\xc7\x8b\x4c\r\n\x8e\x9f\x82\xcc\x8d\x73");
        WindowAccess::journal(window).sync();
        QVERIFY(!QFile::exists(now));
    }
}

void TstRecoveryWindow::caretComesBack_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::newRow("caret in the first line") << 2 << 2;
    QTest::newRow("caret at a line's start") << 4 << 4;
    QTest::newRow("caret at the end") << 11 << 11;
    QTest::newRow("selection over a line end") << 3 << 9;
    QTest::newRow("selection made backwards") << 9 << 3;
}

// The text comes back with the caret, and the selection, where they were when it was
// last written.
void TstRecoveryWindow::caretComesBack()
{
    QFETCH(int, anchor);
    QFETCH(int, caret);
    leaveRecord(m_folder, {}, u"一行目\n二行目\n三行目"_s, std::pair{anchor, caret});
    ScriptedPrompts prompts;
    prompts.chooseAnswers.push_back(kRestore);
    frmEdit w;
    startEditor(w, QString());
    QCOMPARE(WindowAccess::text(w).Text(), u"一行目\n二行目\n三行目"_s);
    const TextView* view = WindowAccess::text(w).widget();
    QCOMPARE(view->anchor(), anchor);
    QCOMPARE(view->caret(), caret);
    // And the record of the text put back has it from the start.
    QFile now(WindowAccess::journal(w).recordPath());
    QVERIFY(now.open(QIODevice::ReadOnly));
    const RecordContents read = parse(now.readAll());
    QVERIFY(read.caret);
    QCOMPARE(*read.caret, (Caret{anchor, caret}));
}

void TstRecoveryWindow::newestFirst()
{
    const QString older = leaveRecord(m_folder, {}, u"古い"_s);
    const QString newer = leaveRecord(m_folder, {}, u"新しい"_s);
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(older).constData(), past, 0), 0);
    ScriptedPrompts prompts;
    prompts.chooseAnswers = {kDiscard, kRestore};
    frmEdit w;
    startEditor(w, QString());
    QCOMPARE(prompts.asked.size(), 2);
    QVERIFY(isRestoreQuestion(prompts.asked.at(0)) && isRestoreQuestion(prompts.asked.at(1)));
    QVERIFY(prompts.asked.at(0).prompt.contains(u"2001/09/09"_s) == false);
    QVERIFY(prompts.asked.at(1).prompt.contains(u"2001/09/09"_s));
    QCOMPARE(WindowAccess::text(w).Text(), u"古い"_s);
    QVERIFY(!QFile::exists(older));
    QVERIFY(!QFile::exists(newer));
}

// "mossline FILE" with text to put back: the text comes first, and FILE then asks about
// it as about any unsaved text.
void TstRecoveryWindow::offeredBeforeTheNamedDocument()
{
    const QString named = m_dir->filePath(u"named.txt"_s);
    QVERIFY(testsupport::writeFile(named, "named\r\n"));
    leaveRecord(m_folder, {}, u"戻った文章"_s);
    ScriptedPrompts prompts;
    prompts.chooseAnswers = {kRestore};
    prompts.msgBoxAnswers = {mb::IDCANCEL};
    frmEdit w;
    startEditor(w, named);
    QCOMPARE(prompts.asked.size(), 2);
    QVERIFY(isRestoreQuestion(prompts.asked.at(0)));
    QCOMPARE(prompts.asked.at(1).prompt, u"変更内容を保存しますか？"_s);
    QCOMPARE(WindowAccess::text(w).Text(), u"戻った文章"_s);
    QCOMPARE(WindowAccess::fileName(w), QString());
    WindowAccess::journal(w).sync();
    QVERIFY(!WindowAccess::journal(w).recordPath().isEmpty());
}

// "mossline NEW" for a file not there yet: what is typed is kept in a record as in any
// document, under the name Save will give the file.
void TstRecoveryWindow::typedIntoANewFileIsKept()
{
    const QString path = m_dir->filePath(u"new.txt"_s);
    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, path);
    QCOMPARE(WindowAccess::fileName(w), path);
    WindowAccess::text(w).SetSelText(u"新しい文章"_s);
    WindowAccess::journal(w).sync();
    QVERIFY(prompts.asked.isEmpty());
    QFile kept(WindowAccess::journal(w).recordPath());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const RecordContents read = parse(kept.readAll());
    QCOMPARE(read.header.path, path);
    QCOMPARE(replay(read).text, u"新しい文章"_s);
}

void TstRecoveryWindow::damagedRecordIsReportedAndKeptAside()
{
    QVERIFY(prepareFolder(m_folder));
    const QString bad = m_folder + u"/1-00000000deadbeef.record"_s;
    QVERIFY(testsupport::writeFile(bad, frames::header(RecordHeader{}) + "cut off"));
    ScriptedPrompts prompts;
    {
        frmEdit w;
        startEditor(w, QString());
        QCOMPARE(prompts.asked.size(), 1);
        QVERIFY(prompts.asked.front().prompt.contains(u"読めませんでした"_s));
        QVERIFY(prompts.asked.front().prompt.contains(bad + u".damaged"_s));
        QCOMPARE(WindowAccess::text(w).Text(), QString());
    }
    QCOMPARE(filesIn(m_folder), QStringList{u"1-00000000deadbeef.record.damaged"_s});
    // Not offered, nor reported, again.
    prompts.asked.clear();
    frmEdit w;
    startEditor(w, QString());
    QVERIFY(prompts.asked.isEmpty());
}

void TstRecoveryWindow::hugeFileInTheFolder_data()
{
    QTest::addColumn<QByteArray>("start"); // then nothing, up to size
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("ours");
    constexpr qint64 k40GB = qint64(40) << 30;
    RecordHeader h;
    h.base = BaseKind::Text;
    const QByteArray record = frames::header(h) + frames::basePiece(u"もと"_s) +
                              frames::baseEnd(4) + frames::edit(2, 0, u"の文章"_s);
    QByteArray claim(8, '\xff'); // a frame head claiming 4 GB, of a kind there is not
    QTest::newRow("nothing") << QByteArray() << k40GB << false;
    QTest::newRow("text") << QByteArray("ordinary text\n").repeated(1000) << k40GB << false;
    QTest::newRow("a record, then nothing") << record << k40GB << true;
    QTest::newRow("a record, then nothing, 3 GB") << record << (qint64(3) << 30) << true;
    QTest::newRow("a record, then a frame claiming 4 GB")
        << record + claim + '\x01' << k40GB << true;
}

// A file of many GB (sparse: it takes no disk) among the records: the start-up neither
// ends nor holds it in memory. One that is not a record of ours is reported and kept
// aside, as a damaged record is; a record that ends in it is offered.
void TstRecoveryWindow::hugeFileInTheFolder()
{
    QFETCH(QByteArray, start);
    QFETCH(qint64, size);
    QFETCH(bool, ours);
    QVERIFY(prepareFolder(m_folder));
    const QString name = u"1-00000000cafef00d.record"_s;
    const QString path = m_folder + u'/' + name;
    QVERIFY(testsupport::writeFile(path, start));
    QCOMPARE(::truncate(QFile::encodeName(path).constData(), off_t(size)), 0);
    const auto peakKb = [] {
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    const long before = peakKb();
    ScriptedPrompts prompts;
    prompts.chooseAnswers.push_back(kRestore);
    frmEdit w;
    QVERIFY_THROWS_NO_EXCEPTION(startEditor(w, QString()));
    QVERIFY2(peakKb() - before < 256 * 1024,
             qPrintable(u"peak memory grew by %1 kB"_s.arg(peakKb() - before)));
    QCOMPARE(prompts.asked.size(), 1);
    if (!ours) {
        QCOMPARE(prompts.asked.front().kind, ScriptedPrompts::Kind::MsgBox);
        QVERIFY(prompts.asked.front().prompt.contains(u"読めませんでした"_s));
        QVERIFY(prompts.asked.front().prompt.contains(path + u".damaged"_s));
        QCOMPARE(filesIn(m_folder), QStringList{name + u".damaged"_s});
        QCOMPARE(WindowAccess::text(w).Text(), QString());
        return;
    }
    QVERIFY(isRestoreQuestion(prompts.asked.front()));
    QVERIFY(prompts.asked.front().prompt.contains(u"記録の終わりが壊れていた"_s));
    QCOMPARE(WindowAccess::text(w).Text(), u"もとの文章"_s);
    QVERIFY(!QFile::exists(path));
}

void TstRecoveryWindow::nothingToOfferAsksNothing()
{
    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, QString());
    QVERIFY(prompts.asked.isEmpty());
    QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_s);
    QVERIFY(!QDir(m_folder).exists() || filesIn(m_folder).isEmpty());
}

void TstRecoveryWindow::fileCommandsEndTheRecord_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("kept");
    QTest::newRow("Save") << u"save"_s << false;
    QTest::newRow("Save As") << u"save as"_s << false;
    // The record goes only with a save that was done.
    QTest::newRow("Save that fails") << u"save fails"_s << true;
    QTest::newRow("Save stopped") << u"save stopped"_s << true;
    QTest::newRow("New") << u"new"_s << false;
    QTest::newRow("Open") << u"open"_s << false;
    QTest::newRow("close, No to saving") << u"close no"_s << false;
    QTest::newRow("close, Cancel") << u"close cancel"_s << true;
    QTest::newRow("program ends") << u"exit"_s << false;
    QTest::newRow("Print") << u"print"_s << true;
}

void TstRecoveryWindow::fileCommandsEndTheRecord()
{
    QFETCH(QString, action);
    QFETCH(bool, kept);
    const QString doc = m_dir->filePath(u"doc.txt"_s);
    const QString other = m_dir->filePath(u"other.txt"_s);
    // Large enough for a save that runs in the background and can be stopped.
    const QByteArray large =
        QByteArray("doc\r\n").repeated(action == u"save stopped" ? 1200000 : 1);
    QVERIFY(testsupport::writeFile(doc, large));
    QVERIFY(testsupport::writeFile(other, "other\r\n"));
    ScriptedPrompts prompts;
    QString record;
    {
        frmEdit w;
        WindowAccess::refreshCaption(w);
        // A large file is shown once its load ends.
        QVERIFY(w.OpenDocument(doc) || action == u"save stopped");
        QTRY_VERIFY(!WindowAccess::text(w).loading());
        QCOMPARE(WindowAccess::text(w).textWithLineEnds(), QString::fromLatin1(large));
        WindowAccess::text(w).SetSelText(u"編集"_s);
        WindowAccess::journal(w).sync();
        record = WindowAccess::journal(w).recordPath();
        QVERIFY(QFile::exists(record));

        if (action == u"save") {
            WindowAccess::fileCommand(w, 2);
        } else if (action == u"save fails") {
            // No longer a file that can be written.
            QVERIFY(QFile::remove(doc) && QDir().mkdir(doc));
            prompts.msgBoxAnswers.push_back(mb::IDOK);
            WindowAccess::fileCommand(w, 2);
            QVERIFY(prompts.msgBoxAnswers.empty());
        } else if (action == u"save stopped") {
            TextView* area = WindowAccess::text(w).widget();
            QMetaObject::invokeMethod(
                area, [area] { QTest::keyClick(area, Qt::Key_Escape); }, Qt::QueuedConnection);
            WindowAccess::fileCommand(w, 2);
            QCOMPARE(testsupport::readFile(doc), large);
        } else if (action == u"save as") {
            prompts.fileAnswers.push_back(m_dir->filePath(u"new.txt"_s));
            WindowAccess::fileCommand(w, 3);
        } else if (action == u"new") {
            prompts.msgBoxAnswers.push_back(mb::IDYES);
            WindowAccess::fileCommand(w, 0);
        } else if (action == u"open") {
            prompts.msgBoxAnswers.push_back(mb::IDNO);
            QVERIFY(w.OpenDocument(other));
        } else if (action == u"close no" || action == u"close cancel") {
            prompts.msgBoxAnswers.push_back(action == u"close no" ? mb::IDNO : mb::IDCANCEL);
            QCOMPARE(w.close(), !kept);
        } else if (action == u"print") {
            prompts.printAnswers.push_back(false);
            WindowAccess::fileCommand(w, 4);
        }
        if (action != u"exit" && action != u"close no") {
            WindowAccess::journal(w).sync();
            QCOMPARE(QFile::exists(record), kept);
            QCOMPARE(WindowAccess::journal(w).recordPath().isEmpty(), !kept);
        }
    }
    // The window is gone, as at the end of the program: no record is left behind.
    QVERIFY(filesIn(m_folder).isEmpty());
}

void TstRecoveryWindow::killedProgramGivesTheTextBack_data()
{
    QTest::addColumn<int>("signal");
    // SIGKILL cannot be caught, so only what was written before it can come back. SIGTERM and
    // SIGHUP can be handled, and a later check asks that the program then ends normally.
    QTest::newRow("SIGKILL") << int(SIGKILL);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// The real program, typed into through an X server, then ended from outside.
void TstRecoveryWindow::killedProgramGivesTheTextBack()
{
    QFETCH(int, signal);
    for (const QString& tool : {u"xdotool"_s, u"Xvfb"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP("xdotool or Xvfb is not installed (tools/install-deps.sh test)");
    }
    // An X server of its own: typing must go to this window alone, and other tests'
    // windows must not lose their focus to it.
    QProcess server;
    server.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s,
                             u"-nolisten"_s, u"tcp"_s});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
    const QString display = u':' + QString::fromLatin1(server.readLine()).trimmed();
    const auto stopServer = qScopeGuard([&] {
        server.terminate();
        server.waitForFinished();
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"XDG_STATE_HOME"_s, m_dir->filePath(u"state"_s));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MOSSLINE_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    const auto stopProgram = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    const auto xdotool = [&env](const QStringList& args) {
        QProcess x;
        x.setProcessEnvironment(env);
        x.start(u"xdotool"_s, args);
        x.waitForFinished(10000);
        return QString::fromLocal8Bit(x.readAllStandardOutput()).trimmed();
    };
    QString window;
    for (int i = 0; i < 100 && window.isEmpty(); ++i) {
        window =
            xdotool({u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                     QString::number(program.processId()), u"--name"_s, u"Mossline - Untitled"_s})
                .section(u'\n', 0, 0);
        if (window.isEmpty())
            QTest::qWait(100);
    }
    QVERIFY2(!window.isEmpty(), "the program's window did not appear");
    xdotool({u"windowfocus"_s, u"--sync"_s, window});
    xdotool({u"type"_s, u"--delay"_s, u"5"_s, u"first line"_s});
    xdotool({u"key"_s, u"Return"_s});
    xdotool({u"type"_s, u"--delay"_s, u"5"_s, u"second"_s});
    const QString typed = u"first line\r\nsecond"_s;

    // Written about a second after the typing stops. Meanwhile it belongs to a running
    // program, which this one (a second program) must leave alone.
    QString seen;
    for (int i = 0; i < 100 && seen != typed; ++i) {
        QTest::qWait(100);
        QVERIFY(orphans(m_folder).empty());
        for (const QString& name : filesIn(m_folder)) {
            QFile f(m_folder + u'/' + name);
            if (f.open(QIODevice::ReadOnly))
                seen = replay(parse(f.readAll())).text;
        }
    }
    QCOMPARE(seen, typed);

    ::kill(pid_t(program.processId()), signal);
    QVERIFY(program.waitForFinished(10000));
    if (signal != SIGKILL)
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);

    // The next start offers it back; 復元する shows it, as changed and untitled.
    ScriptedPrompts prompts;
    prompts.chooseAnswers.push_back(kRestore);
    frmEdit w;
    startEditor(w, QString());
    QCOMPARE(prompts.asked.size(), 1);
    QVERIFY(isRestoreQuestion(prompts.asked.front()));
    QCOMPARE(WindowAccess::text(w).textWithLineEnds(), typed);
    QVERIFY(WindowAccess::text(w).Modified());
}

void TstRecoveryWindow::noRecordIsToldOnce_data()
{
    // Steps, in order: fill (the disk), free (it again), readonly (the folder made, and
    // its disk made read-only), link (planted as the folder), startN (the window starts),
    // open (a file too large for what is left of the disk), typeN (a paste, and the
    // record brought to the disk), restart (a new document's record). N: how many times
    // the user has been told by then.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("onTmpfs");
    QTest::addColumn<QString>("why"); // part of the reason told
    QTest::newRow("disk full before the first edit")
        << u"fill start0 type1 type1"_s << true << u"ディスクの空き容量が足りません"_s;
    QTest::newRow("disk full once the record is made")
        << u"start0 type0 fill type1 type1"_s << true << u"ディスクの空き容量が足りません"_s;
    QTest::newRow("the file's copy does not fit")
        << u"start0 open type1 type1"_s << true << u"ディスクの空き容量が足りません"_s;
    QTest::newRow("read-only folder")
        << u"readonly start0 type1 type1"_s << true << u"読み取り専用"_s;
    QTest::newRow("folder refused at start")
        << u"link start1 type1 type1"_s << false << u"シンボリックリンク"_s;
    QTest::newRow("a restart after the failure, and a record written again in between")
        << u"start0 type0 fill type1 restart type1 free restart type1 fill type2"_s << true
        << u"ディスクの空き容量が足りません"_s;
}

// When no record can be kept, the user hears it once, and then not again until a record
// could be written again; the text stays as typed.
void TstRecoveryWindow::noRecordIsToldOnce()
{
    QFETCH(QString, steps);
    QFETCH(bool, onTmpfs);
    QFETCH(QString, why);
    std::unique_ptr<Tmpfs> tmpfs;
    if (onTmpfs) {
        if (::geteuid() != 0)
            QSKIP("Needs root: mounts a small tmpfs for the records.");
        tmpfs = std::make_unique<Tmpfs>("size=64k,mode=0700");
        if (!tmpfs->mounted())
            QSKIP("Cannot mount a tmpfs here, even as root.");
        qputenv("XDG_STATE_HOME", QFile::encodeName(tmpfs->path()));
        m_folder = defaultFolder();
    }
    const QString big = m_dir->filePath(u"big.txt"_s);
    QVERIFY(testsupport::writeFile(big, QByteArray(256 * 1024, 'a')));
    ScriptedPrompts prompts;
    const auto told = [&prompts] {
        int n = 0;
        for (const ScriptedPrompts::Asked& a : prompts.asked)
            n += a.prompt.contains(u"復元用に記録できません"_s);
        return n;
    };
    std::unique_ptr<frmEdit> w;
    QString typed;
    for (const QString& step : steps.split(u' ')) {
        const int expected = step.back().isDigit() ? step.back().digitValue() : -1;
        if (step == u"fill") {
            fill(tmpfs->path());
        } else if (step == u"free") {
            QVERIFY(QFile::remove(tmpfs->path() + u"/filler"_s));
        } else if (step == u"readonly") {
            QVERIFY(prepareFolder(m_folder));
            QVERIFY(tmpfs->makeReadOnly());
        } else if (step == u"link") {
            QVERIFY(QDir().mkpath(m_dir->filePath(u"elsewhere"_s)));
            QVERIFY(QDir().mkpath(QFileInfo(m_folder).path()));
            QVERIFY(QFile::link(m_dir->filePath(u"elsewhere"_s), m_folder));
        } else if (step.startsWith(u"start")) {
            w = std::make_unique<frmEdit>();
            startEditor(*w, QString());
        } else if (step == u"open") {
            QVERIFY(w->OpenDocument(big));
            typed = QString(256 * 1024, u'a');
        } else if (step == u"restart") {
            WindowAccess::journal(*w).startUntitled();
        } else if (step.startsWith(u"type")) {
            // More than the page of the disk that the record's end may have free.
            const QString paste(5000, u'x');
            WindowAccess::text(*w).SetSelText(paste);
            typed += paste;
            WindowAccess::journal(*w).sync();
        }
        if (expected >= 0) {
            // What is told comes through the event loop: give it time to come, and to
            // come more than once.
            QTRY_COMPARE_WITH_TIMEOUT(told(), expected, 2000);
            QTest::qWait(100);
            QCOMPARE(told(), expected);
        }
    }
    QCOMPARE(prompts.asked.size(), told());
    const ScriptedPrompts::Asked& first = prompts.asked.front();
    QVERIFY2(first.prompt.contains(m_folder) && first.prompt.contains(why),
             qPrintable(first.prompt));
    QCOMPARE(first.style, mb::OKOnly + mb::Exclamation);
    QCOMPARE(WindowAccess::text(*w).Text().size(), typed.size());
}

// The class is declared in this .cpp, so the moc output for it has to be included here, after the
// declaration.
QTEST_MAIN(TstRecoveryWindow)
#include "tst_recovery_window.moc"
