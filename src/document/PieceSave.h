#pragma once

#include "text/DocumentCodec.h"
#include "text/FileAccess.h"
#include "text/FileResult.h"

#include <QString>

#include <functional>
#include <memory>

class DocumentModel;
class QWidget;

// Saving a document without a copy of its text: the model's text is taken piece by
// piece on the window's thread, encoded and written to the file as it comes.
namespace piecesave {

// A save stopped by the user fails as Cancelled; an unencodable character fails with
// result.failure set (its reason is left to the caller). Either way the file is as it was.
struct Options {
    // Where a large save shows its progress and stop button.
    QWidget* progressArea = nullptr;
    // Characters from which a save runs in the background.
    qsizetype backgroundFrom = 2 << 20;
    // Characters a piece aims at.
    qsizetype pieceChars = 1 << 19;
};

// Saves here and now, however long it takes.
FileResult save(const DocumentModel& model, const QString& path, const codec::Format& format,
                fileaccess::DiskState* state, const Options& options);

// Whether a save of the model is large enough to run in the background.
bool runsInBackground(const DocumentModel& model, const Options& options);

// A save in the background: the window's event loop goes on meanwhile, with the progress
// shown in options.progressArea. done is called once, from the event loop, when the file
// is written or the save failed or was stopped; with the file's new state on success. The
// model must not change until then. Destroyed before, the save stops and is waited for:
// the file is left as it was, or completely written if the stop came too late.
class Background {
public:
    using Done = std::function<void(const FileResult&, const fileaccess::DiskState&)>;
    Background(const DocumentModel& model, const QString& path, const codec::Format& format,
               const Options& options, Done done);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    void stop();

private:
    void finish();
    struct State;
    std::unique_ptr<State> m_state;
};

// For tests that widen the writer's races; both empty (the default) do nothing.
namespace testhooks {
enum class WriterStep {
    // Nothing to take: the writer is about to wait, with the queue's lock held.
    Waits,
    // Done writing: the file is complete, or left as it was.
    Finished,
};
// Called on the writer's thread at each step. Set while no save is under way.
void setWriterStep(std::function<void(WriterStep)> step);
} // namespace testhooks

} // namespace piecesave
