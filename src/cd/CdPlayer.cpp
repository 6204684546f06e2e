#include "cd/CdPlayer.h"

#include "cd/CdAudioOut.h"
#include "cd/CdDrive.h"
#include "cd/CdReader.h"

#include <QTimer>

#include <algorithm>

namespace {
constexpr int kFeedIntervalMs = 20;
// At most this much is read per tick, so that commands queued meanwhile are not kept
// waiting long after a slow stretch of disc.
constexpr int kSectorsPerTick = cd::kSectorsPerSecond / 2;
constexpr int kReportIntervalMs = 100;
constexpr qint64 kBytesPerSecond = cd::kSampleRate * 4;
} // namespace

CdPlayer::CdPlayer(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<cd::Status>();
    m_feedTimer = new QTimer(this);
    m_feedTimer->setInterval(kFeedIntervalMs);
    connect(m_feedTimer, &QTimer::timeout, this, &CdPlayer::feed);
}

CdPlayer::~CdPlayer()
{
    stopStream();
    m_reader.reset();
    m_drive.reset();
    m_out.reset();
}

bool CdPlayer::open(const QString& source, bool exclusive)
{
    close();
    m_source = source.isEmpty() ? CdDrive::defaultSource() : source;
    m_exclusive = exclusive;
    m_drive = CdDrive::open(m_source, m_exclusive);
    if (m_drive) {
        m_out = CdAudioOut::create();
        if (!m_out->available()) {
            m_out.reset();
            m_drive.reset();
        }
    }
    if (!m_drive) {
        report();
        return false;
    }
    readDisc();
    report();
    return true;
}

bool CdPlayer::close()
{
    const bool wasOpen = m_mode != cd::Mode::NotOpen;
    stopStream();
    m_reader.reset();
    m_drive.reset();
    m_out.reset();
    m_toc = {};
    m_cursor = 0;
    m_mode = cd::Mode::NotOpen;
    report();
    return wasOpen;
}

// Reads the table of contents of the disc in m_drive and readies its extraction.
void CdPlayer::readDisc()
{
    m_reader.reset();
    m_toc = m_drive ? m_drive->readToc() : cd::Toc{};
    if (m_toc.hasAudio()) {
        m_reader = std::make_unique<CdReader>(*m_drive);
        if (!m_reader->isValid())
            m_reader.reset();
    }
    if (!m_reader)
        m_toc = {};
    m_cursor = m_toc.start();
    m_mode = m_reader ? cd::Mode::Stopped : cd::Mode::NoDisc;
}

// Closes the tray and opens the source again, for a disc put in since.
bool CdPlayer::reload()
{
    m_reader.reset();
    m_drive.reset();
    CdDrive::closeTray(m_source);
    m_drive = CdDrive::open(m_source, m_exclusive);
    readDisc();
    return m_mode == cd::Mode::Stopped;
}

bool CdPlayer::play()
{
    bool ok = false;
    switch (m_mode) {
    case cd::Mode::NotOpen:
        break;
    case cd::Mode::NoDisc:
        ok = reload() && startStream();
        break;
    case cd::Mode::Stopped:
        ok = startStream();
        break;
    case cd::Mode::Paused:
        return pause();
    case cd::Mode::Playing:
        ok = true;
        break;
    }
    report();
    return ok;
}

bool CdPlayer::pause()
{
    bool ok = true;
    if (m_mode == cd::Mode::Playing) {
        m_out->pause();
        m_mode = cd::Mode::Paused;
    } else if (m_mode == cd::Mode::Paused) {
        m_mode = cd::Mode::Playing;
        if (m_streaming) {
            m_out->resume();
            m_draining = false; // the time left to play starts again from here
        } else {
            ok = startStream();
        }
    } else {
        ok = false;
    }
    report();
    return ok;
}

bool CdPlayer::stop()
{
    const bool ok =
        m_mode == cd::Mode::Playing || m_mode == cd::Mode::Paused || m_mode == cd::Mode::Stopped;
    if (ok) {
        stopStream();
        m_cursor = m_toc.start();
        m_mode = cd::Mode::Stopped;
    }
    report();
    return ok;
}

bool CdPlayer::prev()
{
    return jump(cd::prevTarget(m_toc, heard()));
}

bool CdPlayer::next()
{
    return jump(cd::nextTarget(m_toc, heard()));
}

bool CdPlayer::back()
{
    return jump(cd::backTarget(m_toc, heard()));
}

bool CdPlayer::step()
{
    return jump(cd::stepTarget(m_toc, heard()));
}

bool CdPlayer::eject()
{
    bool ok = true;
    if (m_mode == cd::Mode::NotOpen) {
        ok = false;
    } else if (m_mode == cd::Mode::NoDisc && !m_drive) {
        // The tray is out (we opened it): pushing Eject again closes it.
        ok = reload();
    } else {
        stopStream();
        m_reader.reset();
        if (m_drive)
            m_drive->eject();
        m_drive.reset();
        m_toc = {};
        m_cursor = 0;
        m_mode = cd::Mode::NoDisc;
    }
    report();
    return ok;
}

cd::Status CdPlayer::status() const
{
    cd::Status s;
    s.mode = m_mode;
    s.toc = m_toc;
    s.position = heard();
    const cd::Track* t = m_toc.trackAt(s.position);
    s.track = t ? t->number : 0;
    s.serial = m_serial;
    return s;
}

bool CdPlayer::startStream()
{
    if (!m_reader || !m_out->start()) {
        m_mode = m_reader ? cd::Mode::Stopped : m_mode;
        return false;
    }
    m_cursor = m_toc.playable(m_cursor);
    if (m_cursor >= m_toc.end())
        m_cursor = m_toc.start();
    m_runStart = m_cursor;
    m_reader->seek(m_cursor);
    m_pending.clear();
    m_draining = false;
    m_streaming = true;
    m_mode = cd::Mode::Playing;
    m_feedTimer->start();
    feed();
    return true;
}

void CdPlayer::stopStream()
{
    m_cursor = heard();
    m_feedTimer->stop();
    if (m_out && m_streaming)
        m_out->stop();
    m_streaming = false;
    m_pending.clear();
    m_draining = false;
}

// Moves to target, keeping the mode: a playing disc plays on from there, a paused one
// resumes there.
bool CdPlayer::jump(int target)
{
    switch (m_mode) {
    case cd::Mode::NotOpen:
    case cd::Mode::NoDisc:
        report();
        return false;
    case cd::Mode::Stopped:
        m_cursor = target;
        break;
    case cd::Mode::Paused:
        stopStream();
        m_cursor = target;
        break;
    case cd::Mode::Playing:
        stopStream();
        m_cursor = target;
        if (!startStream())
            m_mode = cd::Mode::Stopped;
        break;
    }
    report();
    return true;
}

// Keeps the output supplied: reads sectors while it has room, and stops at the disc's end
// once what was written has been played.
void CdPlayer::feed()
{
    if (m_mode != cd::Mode::Playing || !m_streaming)
        return;
    for (int budget = kSectorsPerTick; budget > 0; --budget) {
        if (!writePending())
            return;
        if (!m_pending.isEmpty() || m_cursor >= m_toc.end() ||
            m_out->bytesFree() < cd::kBytesPerSector)
            break;
        const int sector = m_toc.playable(m_cursor);
        if (sector >= m_toc.end()) {
            m_cursor = sector;
            break;
        }
        if (m_reader->position() != sector)
            m_reader->seek(sector);
        m_pending.resize(cd::kBytesPerSector);
        if (!m_reader->read(m_pending.data())) {
            m_pending.clear();
            readFailed();
            return;
        }
        m_cursor = sector + 1;
    }
    if (!writePending())
        return;
    if (m_cursor >= m_toc.end() && m_pending.isEmpty()) {
        const qint64 queued = m_out->bytesQueued();
        if (!m_draining) {
            // Whatever the output reports, the rest has been heard after this long.
            m_draining = true;
            m_drainDeadline.setRemainingTime(queued * 1000 / kBytesPerSecond + 1000);
        }
        if (queued == 0 || m_drainDeadline.hasExpired()) {
            finishDisc();
            return;
        }
    }
    const cd::Track* t = m_toc.trackAt(heard());
    const int track = t ? t->number : 0;
    if (track != m_reportedTrack || m_sinceReport.hasExpired(kReportIntervalMs))
        report();
}

// Hands what is pending to the output; false when the output broke (playing stopped).
bool CdPlayer::writePending()
{
    while (!m_pending.isEmpty()) {
        const qint64 room = m_out->bytesFree();
        if (room <= 0)
            return true;
        const qint64 taken =
            m_out->write(m_pending.constData(), std::min<qint64>(room, m_pending.size()));
        if (taken < 0) {
            stopStream();
            m_mode = cd::Mode::Stopped;
            report();
            return false;
        }
        if (taken == 0)
            return true;
        m_pending.remove(0, taken);
    }
    return true;
}

void CdPlayer::finishDisc()
{
    stopStream();
    m_cursor = m_toc.start();
    m_mode = cd::Mode::Stopped;
    report();
}

// A sector could not be read: the disc may be gone. Look again and stop.
void CdPlayer::readFailed()
{
    const int at = m_cursor;
    stopStream();
    const cd::Toc was = m_toc;
    readDisc();
    if (m_mode == cd::Mode::Stopped && m_toc == was)
        m_cursor = at;
    report();
}

// The sector being heard: the next one to write, less what is still queued.
int CdPlayer::heard() const
{
    if (!m_streaming)
        return m_cursor;
    const qint64 queued = m_pending.size() + (m_out ? m_out->bytesQueued() : 0);
    const int queuedSectors = static_cast<int>(queued / cd::kBytesPerSector);
    return std::max(m_runStart, m_cursor - queuedSectors);
}

void CdPlayer::report()
{
    ++m_serial;
    const cd::Status s = status();
    m_reportedTrack = s.track;
    m_sinceReport.start();
    emit statusChanged(s);
}
