// SIGTERM and SIGHUP at any moment of the real program: before its event loop, while a
// question is shown, while the user types: the program ends, and the unsaved text and
// every record it was not told to drop are there for the next start.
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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

using namespace recovery;

namespace {

const QString kRestoreQuestion = u"前回保存されなかった文章があります。"_s;

// The program, started in an X server of its own (typing must reach its window alone, and
// other tests' windows keep their focus), with its own home and state folders.
class RealProgram {
public:
    explicit RealProgram(const QString& home) : m_home(home) {}
    ~RealProgram()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished();
        }
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished();
        }
    }

    // Starts the X server and the program; false when either did not start.
    bool start(const QStringList& arguments)
    {
        m_server.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s,
                                   u"-nolisten"_s, u"tcp"_s});
        if (!m_server.waitForStarted())
            return false;
        for (int i = 0; i < 100 && !m_server.canReadLine(); ++i)
            m_server.waitForReadyRead(100);
        if (!m_server.canReadLine())
            return false;
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"DISPLAY"_s, u':' + QString::fromLatin1(m_server.readLine()).trimmed());
        m_env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        m_env.insert(u"HOME"_s, m_home);
        m_env.insert(u"XDG_STATE_HOME"_s, m_home + u"/state"_s);
        m_program.setProcessEnvironment(m_env);
        m_program.start(QStringLiteral(MOSSLINE_PROGRAM), arguments);
        return m_program.waitForStarted();
    }

    QString xdotool(const QStringList& args) const
    {
        QProcess x;
        x.setProcessEnvironment(m_env);
        x.start(u"xdotool"_s, args);
        x.waitForFinished(10000);
        return QString::fromLocal8Bit(x.readAllStandardOutput()).trimmed();
    }

    // The program's first shown window whose title matches the expression; "" when none
    // shows within ten seconds.
    QString waitForWindow(const QString& title) const
    {
        for (int i = 0; i < 100; ++i) {
            const QString found =
                xdotool({u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                         QString::number(m_program.processId()), u"--name"_s, title})
                    .section(u'\n', 0, 0);
            if (!found.isEmpty())
                return found;
            QTest::qWait(100);
        }
        return {};
    }

    void signal(int s) const { ::kill(pid_t(m_program.processId()), s); }
    QProcess& process() { return m_program; }

private:
    QString m_home;
    QProcess m_server;
    QProcess m_program;
    QProcessEnvironment m_env;
};

// Leaves the record of a program that ended with typed text unsaved in a new document.
QString leaveRecord(const QString& folder, const QString& typed)
{
    QWidget parent;
    RichTextBox box(&parent);
    Journal journal(box, folder);
    box.SetSelText(typed);
    journal.keepOnExit();
    return journal.recordPath();
}

// A file large enough to load and save in the background: about 10 MB of lines.
QByteArray largeFile()
{
    QByteArray out;
    for (int i = 0; i < 400000; ++i)
        out += "line " + QByteArray::number(i) + " of a large file\r\n";
    return out;
}

// The texts of the records a new start would offer.
QStringList offered(const QString& folder)
{
    QStringList out;
    for (Orphan& orphan : orphans(folder))
        out << replay(parse(orphan.file->readAll())).text;
    return out;
}

} // namespace

class TstEndSignals : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void endsAtAnyMoment_data();
    void endsAtAnyMoment();
    void backgroundSaveEndsWhole_data();
    void backgroundSaveEndsWhole();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

void TstEndSignals::initTestCase()
{
    for (const QString& tool : {u"xdotool"_s, u"Xvfb"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP("xdotool or Xvfb is not installed (tools/install-deps.sh test)");
    }
}

void TstEndSignals::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir->filePath(u"state"_s)));
    m_folder = defaultFolder();
    QCOMPARE(m_folder, m_dir->filePath(u"state/mossline"_s));
}

void TstEndSignals::endsAtAnyMoment_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<int>("signal");
    // "recovery question": a record of an earlier program is offered at start-up;
    // "could not open": the file named on the command line is a folder;
    // "new's question": text typed, then New asks whether to throw it away;
    // "loading": the file named on the command line loads in the background.
    for (const QString& moment :
         {u"recovery question"_s, u"could not open"_s, u"new's question"_s, u"loading"_s}) {
        QTest::addRow("%s, SIGTERM", qPrintable(moment)) << moment << int(SIGTERM);
        QTest::addRow("%s, SIGHUP", qPrintable(moment)) << moment << int(SIGHUP);
    }
}

// The signal comes while a question is shown, or while a file loads. The program ends
// with status 0, no record is lost, and the next start offers each one.
void TstEndSignals::endsAtAnyMoment()
{
    QFETCH(QString, moment);
    QFETCH(int, signal);
    QStringList expected;
    QStringList arguments;
    if (moment == u"recovery question") {
        expected << u"書きかけの文章"_s;
        QVERIFY(QFile::exists(leaveRecord(m_folder, expected.constFirst())));
        QCOMPARE(offered(m_folder), expected);
    } else if (moment == u"could not open") {
        arguments << m_dir->path();
    } else if (moment == u"loading") {
        arguments << m_dir->filePath(u"large.txt"_s);
        QVERIFY(testsupport::writeFile(arguments.constFirst(), largeFile()));
    }
    RealProgram program(m_dir->path());
    QVERIFY(program.start(arguments));
    if (moment == u"new's question") {
        const QString window = program.waitForWindow(u"^Mossline - Untitled$"_s);
        QVERIFY2(!window.isEmpty(), "the program's window did not appear");
        program.xdotool({u"windowfocus"_s, u"--sync"_s, window});
        program.xdotool({u"type"_s, u"--delay"_s, u"5"_s, u"typed text"_s});
        program.xdotool({u"key"_s, u"ctrl+n"_s});
        expected << u"typed text"_s;
    }
    // The question's own box, over the main window; the window, untitled while it loads.
    const QString title = moment == u"new's question" ? u"^新規作成$"_s
                          : moment == u"loading"      ? u"^Mossline - Untitled$"_s
                                                      : u"^Mossline$"_s;
    QVERIFY2(!program.waitForWindow(title).isEmpty(), "the question did not appear");
    program.signal(signal);
    QVERIFY2(program.process().waitForFinished(10000), "the program did not end");
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    QCOMPARE(offered(m_folder), expected);
    if (moment == u"loading")
        QCOMPARE(testsupport::readFile(arguments.constFirst()), largeFile());

    // The next start offers it again.
    if (!expected.isEmpty()) {
        ScriptedPrompts prompts;
        frmEdit w;
        startEditor(w, QString());
        QCOMPARE(prompts.asked.size(), 1);
        QVERIFY2(prompts.asked.constFirst().prompt.startsWith(kRestoreQuestion),
                 qPrintable(prompts.asked.constFirst().prompt));
    }
}

void TstEndSignals::backgroundSaveEndsWhole_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// The signal comes just after Save of a document large enough to be saved in the
// background (as it starts, during it or after it, as the timing falls): the program
// ends, the file is either as it was or completely written, and the typed text is in the
// file or in a record.
void TstEndSignals::backgroundSaveEndsWhole()
{
    QFETCH(int, signal);
    const QByteArray old = largeFile();
    const QString file = m_dir->filePath(u"large.txt"_s);
    QVERIFY(testsupport::writeFile(file, old));
    RealProgram program(m_dir->path());
    QVERIFY(program.start({file}));
    // The caption names the file once it is loaded; a click gives the text the keys.
    const QString window =
        program.waitForWindow(u"^Mossline - "_s + QRegularExpression::escape(file) + u'$');
    QVERIFY2(!window.isEmpty(), "the file did not load");
    program.xdotool({u"windowfocus"_s, u"--sync"_s, window});
    program.xdotool(
        {u"mousemove"_s, u"--window"_s, window, u"200"_s, u"200"_s, u"click"_s, u"1"_s});
    program.xdotool({u"key"_s, u"ctrl+Home"_s, u"x"_s});
    // The edit is in the record (written about a second after the typing stops) before
    // Save starts: held by the running program, it is not offered meanwhile.
    bool recorded = false;
    for (int i = 0; i < 100 && !recorded; ++i) {
        QTest::qWait(100);
        recorded = !QDir(m_folder).entryList(QDir::Files).isEmpty();
    }
    QVERIFY2(recorded, "the typed key made no record");
    program.xdotool({u"key"_s, u"ctrl+s"_s});
    program.signal(signal);
    QVERIFY2(program.process().waitForFinished(20000), "the program did not end");
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);

    const QByteArray now = testsupport::readFile(file);
    QVERIFY2(now == old || now == "x" + old, qPrintable(u"%1 bytes"_s.arg(now.size())));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"large.txt"_s});
    const QStringList records = offered(m_folder);
    if (now == old) {
        QCOMPARE(records.size(), 1);
        QVERIFY(records.constFirst().startsWith(u"xline 0 of a large file\r\n"_s));
    }
}

QTEST_MAIN(TstEndSignals)
#include "tst_endsignals.moc"
