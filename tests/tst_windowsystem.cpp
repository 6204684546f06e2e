// The Qt platform chosen at start-up: X11 wherever an X server takes connections, Wayland
// where none does on a Wayland desktop, and the user's own QT_QPA_PLATFORM always.
#include "platform/WindowSystem.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

class TstWindowSystem : public QObject {
    Q_OBJECT

public:
    ~TstWindowSystem() override;

private:
    bool startCompositor(QString* why);

    // A headless Weston: a Wayland desktop on which Qt, left to itself, starts natively.
    std::unique_ptr<QTemporaryDir> m_runtimeDir;
    // Declared after m_runtimeDir, so it is destroyed first and the directory outlives the process
    // using it.
    QProcess m_compositor;
    // One name serves weston's --socket argument, the file the start-up loop waits for and the
    // child's WAYLAND_DISPLAY; the three must agree.
    const QString m_socket = QStringLiteral("mossline-test");

private slots:
    void choice_data();
    void choice();
    void reachesTheXServer();
    void startsOnTheChosenPlatform_data();
    void startsOnTheChosenPlatform();
};

void TstWindowSystem::choice_data()
{
    QTest::addColumn<QByteArray>("qtQpaPlatform");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<bool>("xReachable");
    QTest::addColumn<QByteArray>("expected"); // empty: left to Qt

    QTest::newRow("X11 desktop") << QByteArray() << QByteArray(":0") << QByteArray()
                                 << QByteArray("x11") << true << QByteArray("xcb");
    QTest::newRow("Wayland desktop with XWayland")
        << QByteArray() << QByteArray(":0") << QByteArray("wayland-0") << QByteArray("wayland")
        << true << QByteArray("xcb");
    QTest::newRow("Wayland desktop without XWayland")
        << QByteArray() << QByteArray() << QByteArray("wayland-0") << QByteArray("wayland") << false
        << QByteArray("wayland");
    // DISPLAY is set but the probe answers false, so a non-empty name alone must not select xcb.
    QTest::newRow("Wayland desktop, DISPLAY left over with no server")
        << QByteArray() << QByteArray(":1") << QByteArray("wayland-0") << QByteArray() << false
        << QByteArray("wayland");
    // No WAYLAND_DISPLAY here: the session type has to be enough by itself.
    QTest::newRow("Wayland session type alone")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray("wayland") << false
        << QByteArray("wayland");
    QTest::newRow("ssh -X") << QByteArray() << QByteArray("localhost:10.0") << QByteArray()
                            << QByteArray("tty") << true << QByteArray("xcb");
    QTest::newRow("no display at all")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false << QByteArray();
    QTest::newRow("DISPLAY with no server, no Wayland")
        << QByteArray() << QByteArray(":1") << QByteArray() << QByteArray("x11") << false
        << QByteArray();
    // X is reachable and Wayland is present, yet the expected answer is empty: with
    // QT_QPA_PLATFORM set, the choice is left to Qt.
    QTest::newRow("the user's platform on a Wayland desktop")
        << QByteArray("wayland") << QByteArray(":0") << QByteArray("wayland-0")
        << QByteArray("wayland") << true << QByteArray();
    QTest::newRow("the user's platform without a display")
        << QByteArray("offscreen") << QByteArray() << QByteArray() << QByteArray() << false
        << QByteArray();
}

void TstWindowSystem::choice()
{
    QFETCH(QByteArray, qtQpaPlatform);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, sessionType);
    QFETCH(bool, xReachable);
    QFETCH(QByteArray, expected);
    QByteArrayList asked;
    // Stands in for the real connection attempt: it gives the row's answer and records each
    // display name it was asked about, so the test can also tell whether it was called.
    const auto reachable = [&](const QByteArray& name) {
        asked << name;
        return xReachable;
    };
    QCOMPARE(windowsystem::choosePlatform({qtQpaPlatform, display, waylandDisplay, sessionType},
                                          reachable),
             expected);
    // The user's choice is taken without opening a connection to anything.
    if (!qtQpaPlatform.isEmpty())
        QVERIFY(asked.isEmpty());
}

// The suite's own X server is there; a display with no server behind it is not.
void TstWindowSystem::reachesTheXServer()
{
    // An unset and an empty DISPLAY both come back empty, and both skip the test.
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        QSKIP("no X server: DISPLAY is not set");
    QVERIFY(windowsystem::xServerReachable(display));
    QVERIFY(!windowsystem::xServerReachable(":4095"));
    QVERIFY(!windowsystem::xServerReachable(QByteArray()));
}

TstWindowSystem::~TstWindowSystem()
{
    // Asks weston to end, and kills it if it is still there after five seconds. The last wait
    // collects a killed process, and returns at once if the first wait already saw the end.
    if (m_compositor.state() != QProcess::NotRunning) {
        m_compositor.terminate();
        if (!m_compositor.waitForFinished(5000))
            m_compositor.kill();
        m_compositor.waitForFinished(5000);
    }
}

// Returns true once weston's socket exists. On failure it returns false and writes the reason
// through why, which must therefore point to a string.
bool TstWindowSystem::startCompositor(QString* why)
{
    // Later data rows reuse the running compositor and its directory; if it has died, a new one is
    // started in a fresh directory.
    if (m_compositor.state() == QProcess::Running)
        return true;
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty()) {
        *why = QStringLiteral("no weston program (Debian package weston)");
        return false;
    }
    m_runtimeDir = std::make_unique<QTemporaryDir>(); // private to this user, as it must be
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir->path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_compositor.setProcessEnvironment(env);
    m_compositor.setStandardInputFile(QProcess::nullDevice());
    // With both channels merged, readAll() also returns what weston wrote to standard error, which
    // the failure messages below quote.
    m_compositor.setProcessChannelMode(QProcess::MergedChannels);
    m_compositor.start(weston,
                       {QStringLiteral("--backend=headless-backend.so"), u"--socket="_s + m_socket,
                        QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
    const QString socket = m_runtimeDir->filePath(m_socket);
    QDeadlineTimer deadline(20000);
    while (!QFileInfo(socket).exists() && !deadline.hasExpired()) {
        // The 50 ms wait doubles as the pause between looks at the socket. The state check is
        // needed too, because waitForFinished returns false for a process that never started, and
        // the loop would otherwise run on to the 20 second deadline.
        if (m_compositor.state() == QProcess::NotRunning || m_compositor.waitForFinished(50)) {
            *why = u"weston ended: "_s + QString::fromLocal8Bit(m_compositor.readAll());
            return false;
        }
    }
    if (!QFileInfo(socket).exists()) {
        *why = u"weston made no socket: "_s + QString::fromLocal8Bit(m_compositor.readAll());
        return false;
    }
    return true;
}

void TstWindowSystem::startsOnTheChosenPlatform_data()
{
    QTest::addColumn<QString>("qtQpaPlatform"); // empty: unset
    QTest::addColumn<bool>("xServer");          // false: DISPLAY names no server
    QTest::addColumn<QString>("expected");
    QTest::newRow("X11 preferred on a Wayland desktop")
        << QString() << true << QStringLiteral("xcb");
    QTest::newRow("Wayland where no X server is")
        << QString() << false << QStringLiteral("wayland");
    QTest::newRow("the user's Wayland beside an X server")
        << QStringLiteral("wayland") << true << QStringLiteral("wayland");
    QTest::newRow("the user's platform on a Wayland desktop")
        << QStringLiteral("offscreen") << true << QStringLiteral("offscreen");
}

void TstWindowSystem::startsOnTheChosenPlatform()
{
    QFETCH(QString, qtQpaPlatform);
    QFETCH(bool, xServer);
    QFETCH(QString, expected);
    // Applies to every row, including those that replace DISPLAY, since the others pass the
    // suite's own display on to the child.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("no X server: DISPLAY is not set");
    QString why;
    QVERIFY2(startCompositor(&why), qPrintable(why));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir->path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    // DISPLAY is replaced, not removed, so the program has a name to try and must find that
    // nothing answers.
    if (!xServer)
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4095"));
    // A value inherited from the suite's own environment, such as offscreen, would count as the
    // user's choice and hide the automatic one.
    if (qtQpaPlatform.isEmpty())
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), qtQpaPlatform);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(QStringLiteral(MOSSLINE_PRINT_PLATFORM), {});
    QVERIFY(program.waitForFinished(30000));
    const QByteArray errors = program.readAllStandardError();
    // The exit code means something only after a normal exit, so both are checked; the program's
    // standard error becomes the failure message.
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             errors.constData());
    // The comparison is exact: the program must print the bare platform name, without even a
    // trailing newline.
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), expected);
}

// The guiless main creates a QCoreApplication, so the test process loads no platform plugin
// itself; only the child program does.
QTEST_GUILESS_MAIN(TstWindowSystem)
#include "tst_windowsystem.moc"
