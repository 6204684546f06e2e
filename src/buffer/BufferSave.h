#pragma once

#include "buffer/TextBuffer.h"
#include "text/DocumentCodec.h"
#include "text/FileAccess.h"
#include "text/FileResult.h"

#include <QString>

#include <functional>
#include <memory>

// Saving a buffer from a snapshot of it: its pieces are read and encoded on the thread
// pool (the bytes kept for untouched characters put in place of the encoder's), and
// written in order by a thread of the save's own, through the file access code's careful
// write (a new file beside the old one, or a rewrite in place, the old content kept until
// the new is complete). The window's thread reads nothing.
namespace buffersave {

// A save stopped by the user fails as Cancelled; an unencodable character fails with
// result.failure set (its reason is left to the caller, its line counted from the start of
// the text). Either way the file is as it was.
struct Options {
    // Characters a piece aims at.
    qsizetype pieceChars = 1 << 19;
};

// Saves here and now, however long it takes.
FileResult save(const textbuf::Snapshot& snapshot, const QString& path, const codec::Format& format,
                fileaccess::DiskState* state, const Options& options = {});

// A save in the background. done is called once, from the event loop of the thread that
// made the Background, when the file is written or the save failed or was stopped; with
// the file's new state on success. Destroyed before, the save stops and is waited for:
// the file is left as it was, or completely written if the stop came too late.
class Background {
public:
    using Done = std::function<void(const FileResult&, const fileaccess::DiskState&)>;
    Background(textbuf::Snapshot snapshot, const QString& path, const codec::Format& format,
               const Options& options, Done done);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    void stop();
    // How far the writing is, 0..100; any thread.
    int percent() const;

private:
    void finish();
    struct State;
    std::unique_ptr<State> m_state;
};

// For tests that widen the writer's races; empty (the default) does nothing.
namespace testhooks {
enum class WriterStep {
    // About to wait for the next piece to be encoded.
    Waits,
    // Done writing: the file is complete, or left as it was.
    Finished,
};
// Called on the writer's thread at each step. Set while no save is under way.
void setWriterStep(std::function<void(WriterStep)> step);
// Called on a pool thread as the encoding of piece `index` begins (a test holds one back,
// so that the writer surely comes to wait for it). Set while no save is under way.
void setEncoderStep(std::function<void(qsizetype index)> step);
} // namespace testhooks

} // namespace buffersave
