/*
 * Runs a buffer save in the background while a progress widget covers the text area. A timer polls
 * the save's percentage into the widget, and both the widget's stop signal and stop() reach the
 * same save.
 */
#include "document/SnapshotSave.h"

#include "document/LoadProgress.h"

#include <QTimer>

SnapshotSave::SnapshotSave(textbuf::Snapshot snapshot, const QString& path,
                           const codec::Format& format, QWidget* progressArea,
                           const buffersave::Options& options, Done done)
    : m_progress(new LoadProgress(progressArea, QStringLiteral("保存中…")))
{
    QObject::connect(m_progress, &LoadProgress::stopRequested, m_progress, [this] { stop(); });
    auto* shown = new QTimer(m_progress);
    QObject::connect(shown, &QTimer::timeout, m_progress,
                     [this] { m_progress->setValue(m_save->percent()); });
    // Timeouts come only from the event loop, so m_save is set before the first one reads it.
    shown->start(50);
    // The progress goes before the caller hears of the end.
    m_save = std::make_unique<buffersave::Background>(
        std::move(snapshot), path, format, options,
        [this, done = std::move(done)](const FileResult& r, const fileaccess::DiskState& s) {
            // Null when the widget was already destroyed elsewhere.
            if (m_progress)
                m_progress->deleteLater();
            done(r, s);
        });
}

SnapshotSave::~SnapshotSave()
{
    // The save goes first, since its callback uses m_progress.
    m_save.reset();
    delete m_progress;
}

void SnapshotSave::stop()
{
    m_save->stop();
}
