#pragma once

#include "text/DocumentCodec.h"
#include "text/FileAccess.h"
#include "text/FileResult.h"

#include <QString>

class DocumentModel;
class QWidget;

// Saving a document without a copy of its text: the model's text is taken piece by
// piece on the window's thread, encoded and written to the file as it comes.
namespace piecesave {

// Where a large save shows its progress and stop button; without one (or for a small
// document) the save runs on the calling thread. A save stopped by the user fails as
// Cancelled; an unencodable character fails with result.failure set (its reason is left
// to the caller). Either way the file is as it was.
struct Options {
    QWidget* progressArea = nullptr;
    // Characters from which a save runs in the background.
    qsizetype backgroundFrom = 2 << 20;
    // Characters a piece aims at.
    qsizetype pieceChars = 1 << 19;
    // Set when the user closed the window during a background save.
    bool* closeAsked = nullptr;
};

FileResult save(const DocumentModel& model, const QString& path, const codec::Format& format,
                fileaccess::DiskState* state, const Options& options);

} // namespace piecesave
