#pragma once

#include "buffer/BufferSave.h"

#include <QPointer>

#include <functional>
#include <memory>

class LoadProgress;
class QWidget;

// A background save of a buffer's snapshot with its progress and stop button shown over
// the text area, as a large save shows them: the saving itself is buffersave's.
class SnapshotSave {
public:
    using Done = buffersave::Background::Done;
    // done as buffersave::Background's: once, from the event loop, after the progress is
    // gone. Destroyed before, the save stops and is waited for, and nothing is told.
    SnapshotSave(textbuf::Snapshot snapshot, const QString& path, const codec::Format& format,
                 QWidget* progressArea, const buffersave::Options& options, Done done);
    ~SnapshotSave();
    SnapshotSave(const SnapshotSave&) = delete;
    SnapshotSave& operator=(const SnapshotSave&) = delete;

    void stop();

private:
    QPointer<LoadProgress> m_progress;
    std::unique_ptr<buffersave::Background> m_save;
};
