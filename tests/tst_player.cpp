// The CD player against a generated two-track image, with a sound output the test drives:
// the table of contents, what each button leaves behind, the audio that reaches the
// output, and silent failures.
#include "CdTestImage.h"
#include "app/Footer.h"
#include "cd/CdAudioOut.h"
#include "cd/CdDrive.h"
#include "cd/MMControl.h"
#include "recovery/EndSignals.h"

#include <QAbstractButton>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace Qt::StringLiterals;

using cd::Mode;
// The table in commands_data() carries Mode as a column, which QtTest stores through the meta-type
// system. The macro specialises a Qt template, so it has to stand outside every namespace.
Q_DECLARE_METATYPE(cd::Mode)

namespace {

// Track 1: 440 Hz for 6 s; track 2: 880 Hz for 4 s.
const QList<cdtest::Tone> kTones = {{440, 450}, {880, 300}};
// First sector of track 2. A CD plays 75 sectors a second, so the 6 s of track 1 fill sectors 0 to
// 449. It has to change together with kTones.
constexpr int kTrack2 = 450;
// One past the last sector: 450 + 300 = 750, so the last one that can be read is 749.
constexpr int kEnd = 750;

// What the fake output was given. It holds `capacity` bytes; the test plays them with
// consume(), or lets everything play at once with freeRun.
struct FakeSound {
    // Taken by each method here and by each override in FakeAudioOut. QMutex is not recursive by
    // default, so a method that holds it must not call another of them.
    QMutex lock;
    // What both available() and start() of the fake output report.
    bool available = true;
    // Written bytes are recorded but not queued, so the output does not fill up and a track runs
    // through as fast as it is read.
    bool freeRun = false;
    // 20 sectors, about 0.27 s of sound. Without freeRun, the player can get this far ahead of
    // what the test has consumed.
    qint64 capacity = 20 * cd::kBytesPerSector;
    // Bytes taken but not yet played. write() raises it, consume() lowers it, and start() and
    // stop() clear it.
    qint64 queued = 0;
    bool paused = false;
    int starts = 0;
    QByteArray written; // since the last start
    qint64 total = 0;   // since the test began

    // Clamped at zero: consuming more than is queued would otherwise make it negative, and
    // bytesFree() would then offer more room than the capacity.
    void consume(qint64 bytes)
    {
        const QMutexLocker l(&lock);
        queued = std::max<qint64>(0, queued - bytes);
    }
    // Tests wait on this to know that the player has topped up the output. It stays false in a
    // free run, because nothing is queued there.
    bool full()
    {
        const QMutexLocker l(&lock);
        return queued == capacity;
    }
    // The copy is taken under the lock, and a later append does not change it, so the caller
    // compares a fixed snapshot while the player may go on writing.
    QByteArray writtenSinceStart()
    {
        const QMutexLocker l(&lock);
        return written;
    }
};

// Keeps its state in the test's FakeSound rather than in itself, so a test can look at what was
// written whatever the player does with the output object. The FakeSound has to outlive it.
class FakeAudioOut final : public CdAudioOut {
public:
    explicit FakeAudioOut(FakeSound& s) : m_s(s) {}
    bool available() override
    {
        const QMutexLocker l(&m_s.lock);
        return m_s.available;
    }
    // A new stream forgets the old queue, the pause and the recorded bytes, but keeps the total.
    // Tests tell a restarted stream from a continued one by that difference.
    bool start() override
    {
        const QMutexLocker l(&m_s.lock);
        m_s.queued = 0;
        m_s.paused = false;
        m_s.written.clear();
        ++m_s.starts;
        return m_s.available;
    }
    // Drops what was not yet played but leaves `written` alone, so a test can still compare the
    // audio after the player has stopped.
    void stop() override
    {
        const QMutexLocker l(&m_s.lock);
        m_s.queued = 0;
    }
    void pause() override
    {
        const QMutexLocker l(&m_s.lock);
        m_s.paused = true;
    }
    void resume() override
    {
        const QMutexLocker l(&m_s.lock);
        m_s.paused = false;
    }
    qint64 bytesFree() override
    {
        const QMutexLocker l(&m_s.lock);
        // A paused output reports no room, which holds the writer back while the queue stays as it
        // was.
        return m_s.paused ? 0 : m_s.capacity - m_s.queued;
    }
    qint64 bytesQueued() override
    {
        const QMutexLocker l(&m_s.lock);
        return m_s.queued;
    }
    qint64 write(const char* data, qint64 size) override
    {
        const QMutexLocker l(&m_s.lock);
        // Takes just what fits. With 18 of 20 sectors queued and 5 offered, 2 are taken, and the
        // return value tells the caller that 3 are left over.
        const qint64 taken = std::min(size, m_s.capacity - m_s.queued);
        m_s.written.append(data, taken);
        m_s.total += taken;
        if (!m_s.freeRun)
            m_s.queued += taken;
        return taken;
    }

private:
    // Not owned: init() creates it and cleanup() deletes it.
    FakeSound& m_s;
};

// Runs a command and waits for it, as the window's start-up does.
void run(MMControl& mm, const QString& command)
{
    // The control clears Wait after one command, so it has to be set again before each.
    mm.setWait(true);
    mm.setCommand(command);
}

// This process's children, from every thread's list: the player's disc process must not
// outlive the player.
QStringList childProcesses()
{
    QStringList children;
    // Linux lists children per thread: a process forked by a worker thread does not show in the
    // main thread's list. Reading every task's file finds it whichever thread opened the drive.
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task + u"/children"_s));
        // A thread can end between the listing and the open, so a file that is gone is skipped
        // rather than counted as a failure.
        if (f.open(QIODevice::ReadOnly))
            children +=
                QString::fromLatin1(f.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return children;
}

// For tests that do not care which of the two modes a failed open ends in. The track count has to
// be zero as well, so no stale table of contents passes.
bool hasNoDisc(const MMControl& mm)
{
    return (mm.Mode() == Mode::NotOpen || mm.Mode() == Mode::NoDisc) && mm.Tracks() == 0;
}

// Gives the enabled buttons by name, separated by spaces, so that one string comparison checks
// them all. An ejected player gives "Play Eject", a closed one an empty string.
QString enabledButtons(const MMControl& mm)
{
    // Indexed by the value of MMControl::Button, so the order has to match that enum and the count
    // has to be at least kButtonCount.
    static const char* const names[] = {"Prev", "Next", "Play",   "Pause", "Back",
                                        "Step", "Stop", "Record", "Eject"};
    QStringList on;
    for (int i = 0; i < MMControl::kButtonCount; ++i)
        if (mm.button(static_cast<MMControl::Button>(i))->isEnabled())
            on << QLatin1String(names[i]);
    return on.join(QLatin1Char(' '));
}

} // namespace

// QtTest runs the private slots in the order they are declared and takes the rows of a test from
// the slot with the same name plus _data. init() and cleanup() run around each row, so no row sees
// another's sound state.
class TstPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void tableOfContents();
    void movesSkipDataTracks_data();
    void movesSkipDataTracks();
    void commands_data();
    void commands();
    void extractsTheDiscsAudio();
    void positionFollowsWhatIsHeard();
    void playsToTheEndAndStops();
    void buttonsWorkWithoutWaiting();
    void waitAndNotifyLastOneCommand();
    void startupOpensTheDiscAtOnce();
    void failuresAreSilent_data();
    void failuresAreSilent();
    void readsOnlyTheDiscsSectors_data();
    void readsOnlyTheDiscsSectors();
    void craftedImagesHaveNoDisc_data();
    void craftedImagesHaveNoDisc();
    void imageCutShortAfterOpening();
    void imageThatNeverAnswersIsGivenUp();
    void startupSurvivesABrokenImage();
    void discProcessEndsAtEndSignals_data();
    void discProcessEndsAtEndSignals();

private:
    QTemporaryDir m_dir;
    // The shared tone image. Tests that damage an image make their own in a separate directory, so
    // this one stays as written.
    QString m_cue;
    // The sound expected from the image, as raw bytes: sector n starts at n * kBytesPerSector.
    QByteArray m_pcm;
    FakeSound* m_sound = nullptr;
};

void TstPlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cue = cdtest::writeToneImage(m_dir.path(), kTones);
    QVERIFY(!m_cue.isEmpty());
    m_pcm = cdtest::tonesPcm(kTones);
    // The disc the player opens when no file name is set, which is how most tests here reach the
    // image.
    qputenv("MOSSLINE_CD_DEVICE", QFile::encodeName(m_cue));
}

void TstPlayer::init()
{
    m_sound = new FakeSound;
    // The lambda copies the pointer, not the FakeSound, so each output made during the test
    // reports to the same object the test inspects.
    CdAudioOut::install([s = m_sound] { return std::make_unique<FakeAudioOut>(*s); });
}

void TstPlayer::cleanup()
{
    // The factory goes before the sound it points to, so no output can be made on a deleted
    // FakeSound. The players are locals of the tests and are gone by now, even after a failed
    // check.
    CdAudioOut::install({});
    delete m_sound;
    m_sound = nullptr;
}

void TstPlayer::cleanupTestCase()
{
    qunsetenv("MOSSLINE_CD_DEVICE");
}

void TstPlayer::tableOfContents()
{
    MMControl mm;
    QCOMPARE(mm.DeviceType(), u"CDAudio"_s);
    // No file name is set, so the Open below takes the image from the environment.
    QCOMPARE(mm.FileName(), QString());
    run(mm, u"Open"_s);
    QCOMPARE(mm.Mode(), Mode::Stopped);
    QCOMPARE(mm.Tracks(), 2);
    // The last sector of a track is inclusive, 0 to 449 and 450 to 749, while kEnd and Toc::end()
    // are one past it.
    const QList<cd::Track> expected = {{1, 0, kTrack2 - 1, true}, {2, kTrack2, kEnd - 1, true}};
    QCOMPARE(mm.TableOfContents().tracks, expected);
    QCOMPARE(mm.Track(), 1);
    QCOMPARE(mm.Position(), 0);
}

namespace {
enum class Move { Next, Prev, Back, Step, Playable };
} // namespace

// A mixed-mode disc with data first and a CD-Extra data session last: the player never
// lands in data.
void TstPlayer::movesSkipDataTracks_data()
{
    QTest::addColumn<Move>("move");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // The target is 2000, not 1000: play from sector 10 would begin at 1000, in track 2, so the
    // next track after that is track 3.
    QTest::newRow("next from the data track") << Move::Next << 10 << 2000;
    // No audio track follows, so the position stays where it is rather than going to the track's
    // start or into the data at 14400.
    QTest::newRow("next from the last audio track") << Move::Next << 2500 << 2500;
    QTest::newRow("prev at the first audio track") << Move::Prev << 1000 << 1000;
    QTest::newRow("prev inside the data track") << Move::Prev << 10 << 1000;
    QTest::newRow("back into the data track") << Move::Back << 1100 << 1000;
    QTest::newRow("step past the audio") << Move::Step << 2900 << 2999;
    // Position 20000 is already past the audio, so a step forward comes back to its last sector.
    QTest::newRow("step from the last data track") << Move::Step << 20000 << 2999;
    QTest::newRow("play starts after the data") << Move::Playable << 10 << 1000;
    // 3000 is toc.end(), one past the last audio sector: the answer that means there is nothing
    // left to play.
    QTest::newRow("nothing to play after the audio") << Move::Playable << 20000 << 3000;
}

void TstPlayer::movesSkipDataTracks()
{
    QFETCH(Move, move);
    QFETCH(int, from);
    QFETCH(int, to);
    // Audio runs from 1000 to 2999 between two data tracks, with a gap before the last one.
    // start() and end() therefore have to leave out both data tracks.
    const cd::Toc toc{{{1, 0, 999, false},
                       {2, 1000, 1999, true},
                       {3, 2000, 2999, true},
                       {4, 14400, 30000, false}}};
    QCOMPARE(toc.start(), 1000);
    QCOMPARE(toc.end(), 3000);
    const int moved = move == Move::Next   ? cd::nextTarget(toc, from)
                      : move == Move::Prev ? cd::prevTarget(toc, from)
                      : move == Move::Back ? cd::backTarget(toc, from)
                      : move == Move::Step ? cd::stepTarget(toc, from)
                                           : toc.playable(from);
    QCOMPARE(moved, to);
}

void TstPlayer::commands_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("enabled");

    // These strings follow the order in which enabledButtons() joins the names, since they are
    // compared as a whole. Record is in none of them.
    const QString stopped = u"Prev Next Play Back Step Eject"_s;
    const QString playing = u"Prev Next Pause Back Step Stop Eject"_s;
    // Play and Pause are both on, since either one resumes, as the two resume rows below check.
    const QString paused = u"Prev Next Play Pause Back Step Stop Eject"_s;
    // Play and Eject stay on without a disc because both of them look for one again.
    const QString noDisc = u"Play Eject"_s;
    const int skip = cd::kSkip;

    // commands() sends Open before each row's list, so an empty list shows the state right after
    // opening.
    QTest::newRow("opened") << QStringList{} << Mode::Stopped << 0 << stopped;
    QTest::newRow("play") << QStringList{u"Play"_s} << Mode::Playing << 0 << playing;
    QTest::newRow("pause") << QStringList{u"Play"_s, u"Pause"_s} << Mode::Paused << 0 << paused;
    QTest::newRow("pause again resumes")
        << QStringList{u"Play"_s, u"Pause"_s, u"Pause"_s} << Mode::Playing << 0 << playing;
    QTest::newRow("play resumes") << QStringList{u"Play"_s, u"Pause"_s, u"Play"_s} << Mode::Playing
                                  << 0 << playing;
    // Play begins in track 2 here, so the zero shows that Stop goes back to the start of the disc
    // and not of the track.
    QTest::newRow("stop returns to the start")
        << QStringList{u"Next"_s, u"Play"_s, u"Stop"_s} << Mode::Stopped << 0 << stopped;
    QTest::newRow("stop when stopped") << QStringList{u"Stop"_s} << Mode::Stopped << 0 << stopped;
    // The Step first moves off zero. If Pause acted like Stop, the position would fall back to 0
    // and the row would fail.
    QTest::newRow("pause when stopped")
        << QStringList{u"Step"_s, u"Pause"_s} << Mode::Stopped << skip << stopped;

    QTest::newRow("next") << QStringList{u"Next"_s} << Mode::Stopped << kTrack2 << stopped;
    QTest::newRow("next while playing")
        << QStringList{u"Play"_s, u"Next"_s} << Mode::Playing << kTrack2 << playing;
    QTest::newRow("next while paused")
        << QStringList{u"Play"_s, u"Pause"_s, u"Next"_s} << Mode::Paused << kTrack2 << paused;
    // The second Next finds no later track and leaves the position at 450.
    QTest::newRow("next on the last track")
        << QStringList{u"Next"_s, u"Next"_s} << Mode::Stopped << kTrack2 << stopped;
    QTest::newRow("prev at the first track's start")
        << QStringList{u"Prev"_s} << Mode::Stopped << 0 << stopped;
    QTest::newRow("prev at a track's start goes back a track")
        << QStringList{u"Next"_s, u"Prev"_s} << Mode::Stopped << 0 << stopped;
    // Next goes to 450 and Step into track 2, so Prev has a track start behind it to return to. In
    // the row above it stands on that start and goes back to track 1.
    QTest::newRow("prev inside a track goes to its start")
        << QStringList{u"Next"_s, u"Step"_s, u"Prev"_s} << Mode::Stopped << kTrack2 << stopped;
    QTest::newRow("prev inside the first track")
        << QStringList{u"Step"_s, u"Prev"_s} << Mode::Stopped << 0 << stopped;
    QTest::newRow("prev while playing")
        << QStringList{u"Next"_s, u"Play"_s, u"Prev"_s} << Mode::Playing << 0 << playing;

    QTest::newRow("step") << QStringList{u"Step"_s} << Mode::Stopped << skip << stopped;
    // From 450 back by kSkip and forward by the same amount: the border between the tracks does
    // not hold the step up.
    QTest::newRow("step across a track's end")
        << QStringList{u"Next"_s, u"Back"_s, u"Step"_s} << Mode::Stopped << kTrack2 << stopped;
    // From 450 a full skip would pass the end, so the position is held at 749, a sector that still
    // exists.
    QTest::newRow("step stops at the last sector")
        << QStringList{u"Next"_s, u"Step"_s} << Mode::Stopped << kEnd - 1 << stopped;
    QTest::newRow("back") << QStringList{u"Next"_s, u"Back"_s} << Mode::Stopped << kTrack2 - skip
                          << stopped;
    QTest::newRow("back at the start") << QStringList{u"Back"_s} << Mode::Stopped << 0 << stopped;
    QTest::newRow("step while playing")
        << QStringList{u"Play"_s, u"Step"_s} << Mode::Playing << skip << playing;

    QTest::newRow("eject") << QStringList{u"Play"_s, u"Eject"_s} << Mode::NoDisc << 0 << noDisc;
    QTest::newRow("no disc: next does nothing")
        << QStringList{u"Eject"_s, u"Next"_s} << Mode::NoDisc << 0 << noDisc;
    QTest::newRow("eject again loads the disc")
        << QStringList{u"Eject"_s, u"Eject"_s} << Mode::Stopped << 0 << stopped;
    QTest::newRow("play loads and plays")
        << QStringList{u"Eject"_s, u"Play"_s} << Mode::Playing << 0 << playing;
    // A closed player has every button off, Play and Eject included, unlike one whose disc was
    // ejected.
    QTest::newRow("close") << QStringList{u"Close"_s} << Mode::NotOpen << 0 << QString();
    // Both commands are refused and change nothing: the mode, position and buttons are those of a
    // disc just opened.
    QTest::newRow("unknown command")
        << QStringList{u"Record"_s, u"Seek"_s} << Mode::Stopped << 0 << stopped;
}

// The fake output plays nothing unless told to, so the position stays exact even in the playing
// rows: it counts what was heard, not what was written.
void TstPlayer::commands()
{
    QFETCH(QStringList, commands);
    QFETCH(Mode, mode);
    QFETCH(int, position);
    QFETCH(QString, enabled);

    MMControl mm;
    run(mm, u"Open"_s);
    for (const QString& c : commands)
        run(mm, c);
    QCOMPARE(mm.Mode(), mode);
    QCOMPARE(mm.Position(), position);
    QCOMPARE(enabledButtons(mm), enabled);
    const bool hasDisc = mode != Mode::NoDisc && mode != Mode::NotOpen;
    QCOMPARE(mm.Tracks(), hasDisc ? 2 : 0);
    // The track follows from the position: sector 449 is in track 1, sector 450 in track 2.
    // Without a disc it is 0.
    QCOMPARE(mm.Track(), hasDisc ? (position < kTrack2 ? 1 : 2) : 0);
}

// The output gets the disc's own bytes, from where play starts: paranoia reads the image
// exactly, and a jump starts a fresh stream at the new place.
void TstPlayer::extractsTheDiscsAudio()
{
    MMControl mm;
    run(mm, u"Open"_s);
    run(mm, u"Play"_s);
    // Nothing is consumed in this test, so the player fills the output once and has to wait. The
    // recorded size then settles at exactly this value.
    const qint64 held = m_sound->capacity;
    QTRY_COMPARE(m_sound->writtenSinceStart().size(), held);
    QCOMPARE(m_sound->writtenSinceStart(), m_pcm.left(held));
    QCOMPARE(qRound(cdtest::pitch(m_sound->writtenSinceStart(), 2)), 440);

    // The jump makes the player start the output again, which clears `written`. Without that, the
    // first bytes would still be those of track 1.
    run(mm, u"Next"_s);
    QTRY_COMPARE(m_sound->writtenSinceStart().size(), held);
    QCOMPARE(m_sound->writtenSinceStart(), m_pcm.mid(kTrack2 * cd::kBytesPerSector, held));
    QCOMPARE(qRound(cdtest::pitch(m_sound->writtenSinceStart(), 2)), 880);
}

void TstPlayer::positionFollowsWhatIsHeard()
{
    MMControl mm;
    run(mm, u"Open"_s);
    run(mm, u"Play"_s);
    QTRY_VERIFY(m_sound->full());
    // 20 sectors are written but none is played, so the position has not moved.
    QCOMPARE(mm.Position(), 0);

    // Three seconds pass, a bufferful at a time, and the player refills the output.
    constexpr int kHeld = 15;
    // Smaller than the 20 sectors already queued. The first round consumes 15, leaving 5, and 10
    // more fill it again; each later round consumes and refills 15.
    m_sound->capacity = kHeld * cd::kBytesPerSector;
    // 225 sectors in steps of 15 make 15 rounds. At the end 240 sectors are written and 15 still
    // queued, so 225 have been heard.
    for (int played = 0; played < 3 * cd::kSectorsPerSecond; played += kHeld) {
        m_sound->consume(kHeld * cd::kBytesPerSector);
        // Waiting for the refill matters: consuming from a half-filled output would be cut at
        // zero, and less than 225 sectors would count as played.
        QTRY_VERIFY(m_sound->full());
    }
    QTRY_COMPARE(mm.Position(), 3 * cd::kSectorsPerSecond);

    // Past the first two seconds, Prev starts the track again rather than going back.
    run(mm, u"Pause"_s);
    run(mm, u"Prev"_s);
    QCOMPARE(mm.Position(), 0);
    QCOMPARE(mm.Mode(), Mode::Paused);
}

void TstPlayer::playsToTheEndAndStops()
{
    // Set before Play, since otherwise the output would stay full after 20 sectors and the track
    // would not end.
    m_sound->freeRun = true;
    MMControl mm;
    run(mm, u"Open"_s);
    run(mm, u"Play"_s);
    // The whole disc is read here, so the wait is longer than the 5 seconds QTRY_COMPARE allows.
    QTRY_COMPARE_WITH_TIMEOUT(mm.Mode(), Mode::Stopped, 20000);
    QCOMPARE(mm.Position(), 0);
    // The total also counts bytes from earlier streams. That it equals one disc, as `written` does
    // below, shows that the output was not restarted between the tracks.
    QCOMPARE(m_sound->total, m_pcm.size());
    QCOMPARE(m_sound->writtenSinceStart(), m_pcm);
}

void TstPlayer::buttonsWorkWithoutWaiting()
{
    MMControl mm;
    mm.resize(210, 22);
    // QTest clicks at the centre of a button, so the control gets a size and is shown to have its
    // buttons laid out.
    mm.show();
    run(mm, u"Open"_s);
    QTest::mouseClick(mm.button(MMControl::Play), Qt::LeftButton);
    // A click does not wait for its command, so each state is awaited before the next click.
    // Pause, for one, is disabled until the player plays, and a click on a disabled button does
    // nothing.
    QTRY_COMPARE(mm.Mode(), Mode::Playing);
    QTest::mouseClick(mm.button(MMControl::Next), Qt::LeftButton);
    QTRY_COMPARE(mm.Track(), 2);
    QTest::mouseClick(mm.button(MMControl::Pause), Qt::LeftButton);
    QTRY_COMPARE(mm.Mode(), Mode::Paused);
    QTest::mouseClick(mm.button(MMControl::Eject), Qt::LeftButton);
    QTRY_COMPARE(mm.Mode(), Mode::NoDisc);
    QVERIFY(!mm.button(MMControl::Next)->isEnabled());
}

void TstPlayer::waitAndNotifyLastOneCommand()
{
    MMControl mm;
    QSignalSpy done(&mm, &MMControl::Done);
    mm.setNotify(true);
    mm.setWait(true);
    mm.setCommand(u"Open"_s);
    QCOMPARE(mm.Mode(), Mode::Stopped); // answered before setCommand returned
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), MMControl::kNotifySuccessful);
    // Both settings last for one command and are off again after it.
    QVERIFY(!mm.Wait());
    QVERIFY(!mm.Notify());

    // Without Wait the command returns at once and the state follows.
    mm.setNotify(true);
    mm.setCommand(u"Play"_s);
    // This time Done arrives later, through the event loop, which QTRY_COMPARE keeps running.
    QTRY_COMPARE(done.size(), 2);
    QCOMPARE(done.at(1).at(0).toInt(), MMControl::kNotifySuccessful);
    QTRY_COMPARE(mm.Mode(), Mode::Playing);

    mm.setCommand(u"Stop"_s); // no Notify: no Done
    QTRY_COMPARE(mm.Mode(), Mode::Stopped);
    mm.setNotify(true);
    mm.setWait(true);
    mm.setCommand(u"Record"_s);
    // Three and not four: the Stop above sent no signal. With Wait set, the answer is there when
    // setCommand() returns, so no retry is needed.
    QCOMPARE(done.size(), 3);
    QCOMPARE(done.at(2).at(0).toInt(), MMControl::kNotifyFailure);
}

// Form_Load's four settings, in their order: Wait comes before Open, so the disc is open
// when start-up returns; Shareable false holds the drive.
void TstPlayer::startupOpensTheDiscAtOnce()
{
    Footer footer;
    footer.playerStartup();
    MMControl& mm = *footer.MMControl1;
    QCOMPARE(mm.Mode(), Mode::Stopped);
    QCOMPARE(mm.Tracks(), 2);
    QVERIFY(!mm.Shareable());
    QVERIFY(!mm.Wait());
    QVERIFY(!mm.Notify());
    // Command still gives the last command after it has finished.
    QCOMPARE(mm.Command(), u"Open"_s);
}

void TstPlayer::failuresAreSilent_data()
{
    QTest::addColumn<QString>("source"); // "" keeps the test image
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<bool>("sound");
    QTest::newRow("no such drive") << u"/nonexistent-cd"_s << u"CDAudio"_s << true;
    QTest::newRow("not a disc image") << u"text"_s << u"CDAudio"_s << true;
    QTest::newRow("not a drive") << u"/dev/null"_s << u"CDAudio"_s << true;
    // The image is good here, but Open has to fail all the same when there is no sound output.
    QTest::newRow("no sound") << QString() << u"CDAudio"_s << false;
    QTest::newRow("another device type") << QString() << u"WaveAudio"_s << true;
}

void TstPlayer::failuresAreSilent()
{
    QFETCH(QString, source);
    QFETCH(QString, deviceType);
    QFETCH(bool, sound);
    m_sound->available = sound;
    if (source == u"text"_s) {
        source = m_dir.filePath(u"notes.txt"_s);
        // The file object ends with this block, which flushes the text to disk before the player
        // opens it.
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("FILE nothing here\n");
    }

    MMControl mm;
    mm.setFileName(source);
    mm.setDeviceType(deviceType);
    QSignalSpy done(&mm, &MMControl::Done);
    mm.setNotify(true);
    run(mm, u"Open"_s);
    QCOMPARE(mm.Mode(), Mode::NotOpen);
    QCOMPARE(enabledButtons(mm), QString());
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), MMControl::kNotifyFailure);
    // Every command is refused quietly.
    for (const char* c : {"Play", "Next", "Eject", "Stop"})
        run(mm, QString::fromLatin1(c));
    // A player that is not open stays so: Play and Eject do not look for a disc, as they do after
    // an eject.
    QCOMPARE(mm.Mode(), Mode::NotOpen);
}

void TstPlayer::readsOnlyTheDiscsSectors_data()
{
    QTest::addColumn<int>("sector");
    QTest::addColumn<bool>("readable");
    QTest::newRow("first") << 0 << true;
    QTest::newRow("a track's start") << kTrack2 << true;
    QTest::newRow("last") << kEnd - 1 << true;
    QTest::newRow("one past the end") << kEnd << false;
    QTest::newRow("before the start") << -1 << false;
    // Sector 1073741824: its byte offset no longer fits in 32 bits, so a range check on a wrapped
    // offset could let it through.
    QTest::newRow("far past the end") << (1 << 30) << false;
}

void TstPlayer::readsOnlyTheDiscsSectors()
{
    QFETCH(int, sector);
    QFETCH(bool, readable);
    const std::unique_ptr<CdDrive> drive = CdDrive::open(m_cue, false);
    QVERIFY(drive);
    QCOMPARE(drive->readToc().end(), kEnd);
    QVERIFY(drive->openReader());
    // Filled with a pattern so that a read that reports success but writes nothing fails the
    // comparison below.
    QByteArray out(cd::kBytesPerSector, '\x55');
    QCOMPARE(drive->readSector(sector, out.data()), readable);
    if (readable)
        QCOMPARE(out, m_pcm.mid(qsizetype(sector) * cd::kBytesPerSector, cd::kBytesPerSector));
    // A refused read leaves the disc readable.
    QVERIFY(drive->readSector(0, out.data()));
    QCOMPARE(out, m_pcm.left(cd::kBytesPerSector));
}

// Images that make the CD library fail its own checks, crash or give a table of contents
// no disc can have. Each leaves the player without a disc, and the player goes on.
void TstPlayer::craftedImagesHaveNoDisc_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<qint64>("binSize"); // of crafted.bin beside it; -1: none

    const QByteArray audio(20 * cd::kBytesPerSector, '\0');
    const QByteArray end = cdtest::nrgChunk("END!", {});
    const qint64 none = -1;
    const qint64 tenSectors = 10 * cd::kBytesPerSector;
    QTest::newRow("nrg: footer far before the end")
        << u"nrg"_s << cdtest::nrgImage(QByteArray(100000, '\0'), {}, 0) << none;
    QTest::newRow("nrg: footer past the end")
        << u"nrg"_s << cdtest::nrgImage(audio, {}, 1 << 20) << none;
    // The length is given because the literal contains zero bytes, which would otherwise end it at
    // the first one.
    QTest::newRow("nrg: old footer far before the end")
        << u"nrg"_s << QByteArray(100000, '\0') + QByteArray("\0\0\0\0NERO\0\0\0\0", 12) << none;
    QTest::newRow("nrg: entries cut in the middle")
        << u"nrg"_s << cdtest::nrgImage(audio, cdtest::nrgChunk("CUEX", QByteArray(7, '\0')) + end)
        << none;
    QTest::newRow("nrg: session count of the wrong size")
        << u"nrg"_s << cdtest::nrgImage(audio, cdtest::nrgChunk("SINF", QByteArray(5, '\0')) + end)
        << none;
    // The chunk carries 16 bytes but claims 0x7fffff00, close to 2 GiB.
    QTest::newRow("nrg: chunk longer than the footer")
        << u"nrg"_s
        << cdtest::nrgImage(audio, cdtest::nrgChunk("DAOX", QByteArray(16, '\0'), 0x7fffff00))
        << none;
    QTest::newRow("nrg: no tracks") << u"nrg"_s << cdtest::nrgImage(audio, end) << none;
    QTest::newRow("nrg: empty") << u"nrg"_s << QByteArray() << none;

    const QByteArray file = "FILE \"crafted.bin\" BINARY\n";
    QTest::newRow("cue: missing .bin")
        << u"cue"_s << file + "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        << none;
    // Track 2 starts at 5 minutes, 300 * 75 = sector 22500, while the .bin holds 10 sectors.
    QTest::newRow("cue: .bin shorter than its tracks")
        << u"cue"_s
        << file +
               "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 05:00:00\n"
        << tenSectors;
    QTest::newRow("cue: track 0") << u"cue"_s << file + "  TRACK 00 AUDIO\n    INDEX 01 00:00:00\n"
                                  << tenSectors;
    QTest::newRow("cue: track 150")
        << u"cue"_s << file + "  TRACK 150 AUDIO\n    INDEX 01 00:00:00\n"
        << tenSectors;
    // Track 1 starts at sector 8 and track 2 at sector 2. Both lie within the 10 sectors, so the
    // order alone is wrong.
    QTest::newRow("cue: a track starting before the one before")
        << u"cue"_s
        << file +
               "  TRACK 01 AUDIO\n    INDEX 01 00:00:08\n  TRACK 02 AUDIO\n    INDEX 01 00:00:02\n"
        << tenSectors;
    // (99 * 60 + 59) * 75 + 74 = sector 449999, the highest that two-digit minutes can write.
    QTest::newRow("cue: a track at a disc's last sector")
        << u"cue"_s << file + "  TRACK 01 AUDIO\n    INDEX 01 99:59:74\n"
        << tenSectors;
    QByteArray manyTracks = file;
    // 120 entries where a disc has at most 99. The number is cut to two digits, so the 100th reads
    // 00 and the 101st 01 again.
    for (int i = 1; i <= 120; ++i)
        manyTracks += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 %2\n")
                          .arg(i % 100, 2, 10, QLatin1Char('0'))
                          .arg(cdtest::msf(i % 75))
                          .toLatin1();
    QTest::newRow("cue: more tracks than a disc holds") << u"cue"_s << manyTracks << tenSectors;
    // 2 GiB is over 900000 sectors, more than 200 minutes of sound. The cast comes first because 2
    // << 30 overflows an int.
    QTest::newRow("cue: .bin longer than a disc")
        << u"cue"_s << file + "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        << (qint64(2) << 30);

    const QByteArray toc = "CD_DA\nTRACK AUDIO\n";
    QTest::newRow("toc: length past any disc")
        << u"toc"_s << toc + "FILE \"crafted.bin\" 0 99:99:99\n"
        << tenSectors;
    // 4000000000 is above the signed 32-bit limit of 2147483647 but still fits in an unsigned one.
    QTest::newRow("toc: length in the billions")
        << u"toc"_s << toc + "FILE \"crafted.bin\" 0 4000000000\n"
        << tenSectors;
    QTest::newRow("toc: start past the file")
        << u"toc"_s << toc + "FILE \"crafted.bin\" 10:00:00 00:01:00\n"
        << tenSectors;
    // mid(6) cuts off "CD_DA\n", so the second track repeats the TRACK line without a second
    // header.
    QTest::newRow("toc: tracks without length")
        << u"toc"_s
        << toc + "FILE \"crafted.bin\" 0 00:00:00\n" + toc.mid(6) +
               "FILE \"crafted.bin\" 0 00:00:00\n"
        << tenSectors;
    QByteArray manyFiles = "CD_DA\n";
    for (int i = 0; i < 120; ++i)
        manyFiles += "TRACK AUDIO\nFILE \"crafted.bin\" 0 00:00:01\n";
    QTest::newRow("toc: more tracks than a disc holds") << u"toc"_s << manyFiles << tenSectors;
}

void TstPlayer::craftedImagesHaveNoDisc()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, image);
    QFETCH(qint64, binSize);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"crafted."_s + suffix);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(image), image.size());
    // Closed here so that the whole image is on disk before the player reads it.
    f.close();
    if (binSize >= 0) {
        QFile bin(dir.filePath(u"crafted.bin"_s));
        QVERIFY(bin.open(QIODevice::WriteOnly));
        // Resizing extends the empty file with zeros, so even the 2 GiB case needs no data
        // written.
        QVERIFY(bin.resize(binSize));
    }

    {
        // The inner block destroys the player before the child processes are counted.
        MMControl mm;
        mm.setFileName(path);
        run(mm, u"Open"_s);
        QVERIFY2(hasNoDisc(mm), qPrintable(enabledButtons(mm)));
        // Looking for a disc again finds none either.
        run(mm, u"Play"_s);
        QVERIFY2(hasNoDisc(mm), qPrintable(enabledButtons(mm)));
        // The player still plays a disc it can read.
        mm.setFileName(m_cue);
        // The same player is used again, so whatever the bad image did must not have spoilt it.
        run(mm, u"Open"_s);
        QCOMPARE(mm.Mode(), Mode::Stopped);
        QCOMPARE(mm.Tracks(), 2);
    }
    QCOMPARE(childProcesses(), QStringList());
}

// The .bin loses most of its sound after the disc was read: what is left plays as it was,
// the part that is gone is silence, and the player stops at the disc's end.
void TstPlayer::imageCutShortAfterOpening()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cue = cdtest::writeToneImage(dir.path(), kTones);
    MMControl mm;
    mm.setFileName(cue);
    run(mm, u"Open"_s);
    QCOMPARE(mm.Tracks(), 2);
    constexpr qint64 kLeft = 100 * cd::kBytesPerSector;
    // Cut after Open, so the player already has a table of contents with all 750 sectors while 100
    // of them are left in the file.
    QVERIFY(QFile::resize(dir.filePath(u"disc.bin"_s), kLeft));

    m_sound->freeRun = true;
    run(mm, u"Play"_s);
    QTRY_VERIFY_WITH_TIMEOUT(mm.Mode() != Mode::Playing, 20000);
    const QByteArray heard = m_sound->writtenSinceStart();
    QCOMPARE(heard.size(), m_pcm.size());
    QCOMPARE(heard.left(kLeft), m_pcm.left(kLeft));
    // Silence is exact zeros for the missing 650 sectors, so the stream keeps its full length and
    // the timing of the disc.
    QCOMPARE(heard.mid(kLeft), QByteArray(m_pcm.size() - kLeft, '\0'));
    QCOMPARE(mm.Mode(), Mode::Stopped);
}

// A .cue whose .bin is a FIFO nobody writes to: the library waits for a writer for ever.
// The player gives up on it, and is free for the next command.
void TstPlayer::imageThatNeverAnswersIsGivenUp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Mode 0600 lets this user open the FIFO, so the open blocks for want of a writer instead of
    // failing on permissions.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(u"stuck.bin"_s)).constData(), 0600) == 0);
    const QString cue = dir.filePath(u"stuck.cue"_s);
    QFile f(cue);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("FILE \"stuck.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    f.close();
    {
        MMControl mm;
        mm.setFileName(cue);
        // The wait ends once the player has given up, so the next Open goes to a player that is
        // free again.
        run(mm, u"Open"_s);
        QVERIFY(hasNoDisc(mm));
        mm.setFileName(m_cue);
        run(mm, u"Open"_s);
        QCOMPARE(mm.Tracks(), 2);
    }
    // The process that was stuck on the FIFO has to be gone as well, not just abandoned.
    QCOMPARE(childProcesses(), QStringList());
}

// The window's start-up opens the image named in the environment and waits for it.
void TstPlayer::startupSurvivesABrokenImage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"broken.nrg"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(cdtest::nrgImage(QByteArray(100000, '\0'), {}, 0));
    f.close();
    qputenv("MOSSLINE_CD_DEVICE", QFile::encodeName(path));
    Footer footer;
    footer.playerStartup();
    // Restored before the checks: a failed one returns at once and would leave the broken image to
    // the tests that follow.
    qputenv("MOSSLINE_CD_DEVICE", QFile::encodeName(m_cue));
    QVERIFY(hasNoDisc(*footer.MMControl1));
    // No button at all, not even Play and Eject: start-up ends not open rather than open without a
    // disc.
    QCOMPARE(enabledButtons(*footer.MMControl1), QString());
}

void TstPlayer::discProcessEndsAtEndSignals_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("blocked"); // blocked in the thread that opens the drive
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    // A child inherits the signal mask of the thread that forks it. A blocked SIGTERM would stay
    // pending there and not end the process unless the mask is reset.
    QTest::newRow("SIGTERM, blocked where the drive is opened") << int(SIGTERM) << true;
}

// The window's handlers of the end signals are not the disc process's: the signal sent
// to the child ends the child, and tells the window nothing.
void TstPlayer::discProcessEndsAtEndSignals()
{
    QFETCH(int, signal);
    QFETCH(bool, blocked);
    int told = 0;
    EndSignals endSignals([&told](int) { ++told; });
    // Makes sure that the one child found after the open is the disc's.
    QCOMPARE(childProcesses(), QStringList());
    sigset_t mask;
    sigset_t before;
    sigemptyset(&mask);
    // With nothing added the set is empty, and blocking it changes nothing but still saves the old
    // mask for restoring.
    if (blocked)
        sigaddset(&mask, signal);
    ::pthread_sigmask(SIG_BLOCK, &mask, &before);
    // Opened between the two mask calls, so the thread that opens the drive has the signal blocked
    // in the last row.
    const std::unique_ptr<CdDrive> drive = CdDrive::open(m_cue, false);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    QVERIFY(drive);
    const QStringList children = childProcesses();
    QCOMPARE(children.size(), 1);
    const pid_t child = children.front().toInt();
    QCOMPARE(::kill(child, signal), 0);
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, waitpid gives 0 while the child runs, its id once it has ended and -1 on an
    // error. Anything but 0 leaves the loop, and 5 seconds is the limit.
    for (QDeadlineTimer deadline(5000); ended == 0 && !deadline.hasExpired(); QTest::qWait(10))
        ended = ::waitpid(child, &status, WNOHANG);
    QVERIFY2(ended == child, "the disc's process lives on after the signal");
    // The child must die of the signal itself. Had an inherited handler caught it, the process
    // would have gone on or exited with a code.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signal);
    // Leaves the event loop time to deliver a notice to the handler, so that the zero below means
    // none came.
    QTest::qWait(100);
    QCOMPARE(told, 0);
    // The player has no disc now.
    QCOMPARE(drive->readToc().tracks.size(), 0);
}

// Supplies main() with the application object that the widgets under test need.
QTEST_MAIN(TstPlayer)
#include "tst_player.moc"
