// End to end: the player plays a generated two-track image through the real QAudioSink
// into a PulseAudio daemon that this test starts with a null sink, and the sink's monitor,
// recorded with parec, carries track 1's tone and, after Next, track 2's.
//
// The daemon runs from a temporary folder with its own socket, runtime and state folders,
// so it cannot meet a desktop's sound server or another test run; it works as root and
// without a terminal. Without pulseaudio and parec the test fails and says what is missing.
#include "CdTestImage.h"
#include "cd/MMControl.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Track 1 lasts longer than all the waits together, so track 2's tone can only be heard
// because Next moved there.
const QList<cdtest::Tone> kTones = {{440, 100 * cd::kSectorsPerSecond},
                                    {880, 20 * cd::kSectorsPerSecond}};
// Upper limit for the daemon to answer and for each expected pitch. The polling ends as soon as
// its condition holds, so a passing run does not spend this time. The failure text in
// startDaemon() spells out the 20 s by hand and has to change with it.
constexpr int kWaitMs = 20000;
// The daemon creates the sink under this name, serverAnswers() looks for it in pactl's list, and
// the recorder adds ".monitor" to it, which is how PulseAudio names a sink's monitor source.
const QString kSink = u"mossline_test"_s;

} // namespace

class TstPlayerSound : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void playsEachTracksTone();

private:
    bool startDaemon(QString* why);
    bool serverAnswers();
    void startRecording();
    double recentPitch();

    // Declared first and so destroyed last: the socket and the disc image stay in place until the
    // process objects below are gone.
    QTemporaryDir m_dir;
    QString m_server; // "unix:<socket>"
    // Filled by startDaemon() and given to the daemon, pactl and parec alike; initTestCase()
    // copies five of its variables into this process for the player.
    QProcessEnvironment m_env;
    QProcess m_daemon;
    QProcess m_recorder;
    // Grows for the whole run and is not trimmed; mono 16-bit sound at 44100 Hz adds 88200 bytes a
    // second.
    QByteArray m_recorded; // mono, 16-bit little-endian, 44100 Hz
};

void TstPlayerSound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString why;
    if (!startDaemon(&why))
        QFAIL(qPrintable(u"PulseAudio could not be started for the test: "_s + why));
    // From here on this process and its children talk to the test's daemon only.
    for (const char* name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG", "PULSE_RUNTIME_PATH",
                             "PULSE_STATE_PATH", "DBUS_SESSION_BUS_ADDRESS"})
        qputenv(name, m_env.value(QString::fromLatin1(name)).toLocal8Bit());

    // The image path goes into the environment before the test function creates its MMControl.
    const QString cue = cdtest::writeToneImage(m_dir.filePath(u"disc"_s), kTones);
    QVERIFY(!cue.isEmpty());
    qputenv("MOSSLINE_CD_DEVICE", QFile::encodeName(cue));
}

void TstPlayerSound::cleanupTestCase()
{
    // The recorder goes first, while its server is still there. A process that was not started, or
    // has already ended, is skipped.
    for (QProcess* p : {&m_recorder, &m_daemon}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        // terminate() only asks the process to end. After 5 s without result kill() forces it, so
        // one process can hold up the cleanup for about 10 s at most.
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

// Returns true only once the server has listed the null sink; on false, *why holds a reason fit
// for the failure message. m_server and m_env are set on the way, and serverAnswers() depends on
// m_env.
bool TstPlayerSound::startDaemon(QString* why)
{
    const QString pulseaudio = QStandardPaths::findExecutable(u"pulseaudio"_s);
    if (pulseaudio.isEmpty()) {
        *why = u"no pulseaudio program (Debian package pulseaudio)"_s;
        return false;
    }
    if (QStandardPaths::findExecutable(u"parec"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"pactl"_s).isEmpty()) {
        *why = u"no parec or pactl program (Debian package pulseaudio-utils)"_s;
        return false;
    }

    const QDir dir(m_dir.path());
    for (const char* sub : {"run", "state", "config"})
        dir.mkpath(QString::fromLatin1(sub));
    // The XDG base directory specification wants the runtime folder open to its owner alone, which
    // is mode 0700.
    QFile::setPermissions(dir.filePath(u"run"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // With autospawn off, a client that cannot reach the socket fails instead of starting a
    // PulseAudio daemon of its own.
    const QString clientConf = dir.filePath(u"client.conf"_s);
    QFile conf(clientConf);
    if (!conf.open(QIODevice::WriteOnly) || conf.write("autospawn = no\n") < 0) {
        *why = u"cannot write "_s + clientConf;
        return false;
    }
    // Closing flushes QFile's buffer, so the line is on disk before a client reads the file.
    conf.close();

    // The module takes the bare path, while clients need the "unix:" prefix in PULSE_SERVER.
    const QString socket = dir.filePath(u"native"_s);
    m_server = u"unix:"_s + socket;
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.remove(u"DISPLAY"_s); // no X11 modules, no D-Bus launched through X
    m_env.insert(u"HOME"_s, dir.path());
    m_env.insert(u"XDG_RUNTIME_DIR"_s, dir.filePath(u"run"_s));
    m_env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    m_env.insert(u"PULSE_RUNTIME_PATH"_s, dir.filePath(u"run/pulse"_s));
    m_env.insert(u"PULSE_STATE_PATH"_s, dir.filePath(u"state"_s));
    m_env.insert(u"PULSE_CLIENTCONFIG"_s, clientConf);
    m_env.insert(u"PULSE_SERVER"_s, m_server);
    // Nothing here creates this socket, so a connection to the session bus fails instead of
    // reaching a desktop's bus.
    m_env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + dir.filePath(u"no-bus"_s));

    m_daemon.setProcessEnvironment(m_env);
    m_daemon.setStandardInputFile(QProcess::nullDevice());
    // The daemon logs to stderr; merging the channels lets readAll() put that log into *why.
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    // "-n" skips the default startup script, so just the two modules named here are loaded.
    // Without daemonizing, the daemon stays a direct child that m_daemon can watch and stop, and
    // an idle time of -1 keeps it alive while no client is connected.
    m_daemon.start(pulseaudio,
                   {u"-n"_s, u"--daemonize=no"_s, u"--use-pid-file=no"_s, u"--exit-idle-time=-1"_s,
                    u"--realtime=no"_s, u"--high-priority=no"_s, u"--log-target=stderr"_s, u"-L"_s,
                    u"module-null-sink sink_name="_s + kSink + u" rate=44100 channels=2"_s, u"-L"_s,
                    u"module-native-protocol-unix auth-anonymous=1 socket="_s + socket});
    if (!m_daemon.waitForStarted(10000)) {
        *why = m_daemon.errorString();
        return false;
    }
    // A started process does not yet have its socket and sink ready, hence the polling. An early
    // exit is reported at once with the log. The deadline is looked at between attempts, so a
    // pactl call that hangs can overrun it by up to 5 s.
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        if (m_daemon.state() == QProcess::NotRunning) {
            *why = u"it exited: "_s + QString::fromLocal8Bit(m_daemon.readAll());
            return false;
        }
        if (serverAnswers())
            return true;
        // Serves as the pause between attempts, but returns early when the daemon dies.
        m_daemon.waitForFinished(200);
    }
    *why = u"it did not answer within 20 s: "_s + QString::fromLocal8Bit(m_daemon.readAll());
    return false;
}

bool TstPlayerSound::serverAnswers()
{
    QProcess pactl;
    pactl.setProcessEnvironment(m_env);
    pactl.setStandardInputFile(QProcess::nullDevice());
    pactl.start(u"pactl"_s, {u"list"_s, u"short"_s, u"sinks"_s});
    // An answer alone is not enough: the null sink must be in the list, or there would be no
    // monitor to record.
    return pactl.waitForFinished(5000) && pactl.exitCode() == 0 &&
           pactl.readAllStandardOutput().contains(kSink.toLatin1());
}

void TstPlayerSound::startRecording()
{
    m_recorder.setProcessEnvironment(m_env);
    m_recorder.setStandardInputFile(QProcess::nullDevice());
    // Connected before the start, so output arriving while the test's event loop runs is collected
    // from the beginning.
    connect(&m_recorder, &QProcess::readyReadStandardOutput, this,
            [this] { m_recorded += m_recorder.readAllStandardOutput(); });
    m_recorder.start(u"parec"_s,
                     {u"--device="_s + kSink + u".monitor"_s, u"--format=s16le"_s,
                      u"--rate=44100"_s, u"--channels=1"_s, u"--raw"_s, u"--latency-msec=50"_s});
}

// The pitch of the last quarter second recorded; 0 for silence.
double TstPlayerSound::recentPitch()
{
    // Takes what the signal handler has not fetched yet. Each read empties the process's buffer,
    // so no bytes are added twice.
    m_recorded += m_recorder.readAllStandardOutput();
    // At 44100 Hz this is 11025 samples of 2 bytes, 22050 bytes. Multiplying last keeps the count
    // even, a whole number of samples.
    constexpr qsizetype kBytes = cd::kSampleRate / 4 * 2;
    // Too short a recording also gives 0, like silence. The checks for silence below come after a
    // tone was heard, so the recording is long enough by then.
    if (m_recorded.size() < kBytes)
        return 0;
    return cdtest::pitch(m_recorded.right(kBytes), 1);
}

void TstPlayerSound::playsEachTracksTone()
{
    // The recorder runs before the player opens, so playback is captured from its start.
    startRecording();
    QVERIFY2(m_recorder.waitForStarted(10000), qPrintable(m_recorder.errorString()));

    MMControl mm;
    mm.resize(210, 22);
    mm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mm));
    mm.setNotify(false);
    mm.setWait(true);
    mm.setShareable(false);
    mm.setCommand(u"Open"_s);
    QVERIFY2(mm.Mode() == cd::Mode::Stopped,
             "the player did not open the image: does Qt see the test's sound server?");

    // Within 2 %: 440 accepts 431.2 to 448.8 and 880 accepts 862.4 to 897.6, so neither track can
    // pass for the other, nor can silence.
    auto near = [](double f, double expected) { return std::abs(f - expected) < expected / 50; };
    // Assigned inside the polled conditions, so a failure message shows the last pitch measured.
    double heard = 0;
    QTest::mouseClick(mm.button(MMControl::Play), Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(near(heard = recentPitch(), 440),
                              qPrintable(QStringLiteral("track 1: heard %1 Hz").arg(heard)),
                              kWaitMs);
    QCOMPARE(mm.Mode(), cd::Mode::Playing);
    QCOMPARE(mm.Track(), 1);

    QTest::mouseClick(mm.button(MMControl::Next), Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(near(heard = recentPitch(), 880),
                              qPrintable(QStringLiteral("track 2: heard %1 Hz").arg(heard)),
                              kWaitMs);
    QCOMPARE(mm.Track(), 2);

    // Pause silences the sink; pressed again it resumes the same track.
    QTest::mouseClick(mm.button(MMControl::Pause), Qt::LeftButton);
    // The window must hold no tone at all, so this passes only once the last quarter second is
    // silent, some time after the click.
    QTRY_VERIFY2_WITH_TIMEOUT((heard = recentPitch()) == 0,
                              qPrintable(QStringLiteral("paused: heard %1 Hz").arg(heard)),
                              kWaitMs);
    QCOMPARE(mm.Mode(), cd::Mode::Paused);
    QTest::mouseClick(mm.button(MMControl::Pause), Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(near(heard = recentPitch(), 880),
                              qPrintable(QStringLiteral("resumed: heard %1 Hz").arg(heard)),
                              kWaitMs);
    QCOMPARE(mm.Mode(), cd::Mode::Playing);

    QTest::mouseClick(mm.button(MMControl::Stop), Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT((heard = recentPitch()) == 0,
                              qPrintable(QStringLiteral("after Stop: heard %1 Hz").arg(heard)),
                              kWaitMs);
    QCOMPARE(mm.Mode(), cd::Mode::Stopped);
}

QTEST_MAIN(TstPlayerSound)
#include "tst_player_sound.moc"
