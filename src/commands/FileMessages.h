#pragma once

#include "text/FileResult.h"

#include <QString>

class QPrinter;

// The questions and failure messages of the file commands, all through Prompts.
namespace filemessages {

enum class SaveChanges { Save, Discard, Cancel };

// "変更内容を保存しますか？" with Yes, No and Cancel.
SaveChanges askToSaveChanges();

// New's own question; true when the user answered anything but No.
bool confirmNew();

// The document's file changed (or is gone) on disk since it was loaded or saved: whether
// to save over it. True for Yes.
bool confirmOverwriteChanged(const QString& path, bool gone);
// The document's file changed on disk while the text has unsaved changes: whether to
// drop them and load the file again. True for Yes.
bool confirmReloadChanged(const QString& path);

void showOpenFailure(const QString& path, const FileResult& r);
void showSaveFailure(const QString& path, const FileResult& r);
// For a character code page 932 cannot hold: names it and its line and asks whether to
// save as UTF-8 instead. True for Yes.
bool offerUtf8(const QString& path, const FileResult& r);
void showPrintFailure(const QPrinter& printer, const FileResult& r);
// The recovery record of unsaved text cannot be written in folder, for the reason why.
void showRecordFailure(const QString& folder, const QString& why);

} // namespace filemessages
