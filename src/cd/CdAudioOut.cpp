/*
 * Plays sound by pushing bytes into a QAudioSink that exists only between a successful start() and
 * the next stop(). Without a sink, pause() and resume() do nothing, both byte counts are 0 and
 * write() reports a broken stream. create() hands out this output unless install() has set a
 * factory; one mutex guards that choice.
 */
#include "cd/CdAudioOut.h"

#include "cd/CdToc.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QMutex>

namespace {
// Half a second of sound queued with the server: enough to ride over a slow read, short
// enough that Pause, Stop and a jump are heard at once.
constexpr qint64 kBufferBytes = cd::kSampleRate * 4 / 2;

QAudioFormat cdFormat()
{
    QAudioFormat format;
    format.setSampleRate(cd::kSampleRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// The system's sound output through QAudioSink, in push mode.
class SinkAudioOut final : public CdAudioOut {
public:
    bool available() override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        return !device.isNull() && device.isFormatSupported(cdFormat());
    }

    bool start() override
    {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return false;
        m_sink = std::make_unique<QAudioSink>(device, cdFormat());
        // The size has to be set before the sink starts; later calls are ignored.
        m_sink->setBufferSize(kBufferBytes);
        m_io = m_sink->start();
        if (!m_io) {
            m_sink.reset();
            return false;
        }
        return true;
    }

    void stop() override
    {
        if (m_sink)
            m_sink->stop(); // also deletes m_io
        m_io = nullptr;
        m_sink.reset();
    }

    void pause() override
    {
        if (m_sink)
            m_sink->suspend();
    }

    void resume() override
    {
        if (m_sink)
            m_sink->resume();
    }

    qint64 bytesFree() override { return m_sink ? m_sink->bytesFree() : 0; }

    qint64 bytesQueued() override
    {
        if (!m_sink || m_sink->state() == QAudio::StoppedState)
            return 0;
        if (m_sink->state() == QAudio::IdleState) // ran dry: everything was played
            return 0;
        // With a buffer of 88200 bytes and 20000 free, 68200 are still to be heard.
        return qMax<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree());
    }

    qint64 write(const char* data, qint64 size) override
    {
        // m_io is set only while m_sink exists, so testing it first also guards the calls on
        // m_sink. An underrun does not count as broken: the next write carries on.
        if (!m_io || m_sink->error() == QAudio::FatalError || m_sink->error() == QAudio::IOError)
            return -1;
        return m_io->write(data, size);
    }

    ~SinkAudioOut() override { stop(); }

private:
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_io = nullptr;
};

QMutex g_factoryLock;
CdAudioOut::Factory g_factory;
} // namespace

std::unique_ptr<CdAudioOut> CdAudioOut::create()
{
    {
        // The factory runs with the lock held, so it must not call create() or install() itself:
        // QMutex is not recursive and the thread would wait for itself.
        const QMutexLocker lock(&g_factoryLock);
        if (g_factory)
            return g_factory();
    }
    return std::make_unique<SinkAudioOut>();
}

void CdAudioOut::install(Factory factory)
{
    const QMutexLocker lock(&g_factoryLock);
    g_factory = std::move(factory);
}
