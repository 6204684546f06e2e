#pragma once

#include "text/FileResult.h"

#include <QByteArray>
#include <QString>

// Whole-file reads and atomic writes, with reasons a user can read.
namespace fileaccess {

FileResult readAll(const QString& path, QByteArray& bytes);

// Writes through QSaveFile: the old file stays whole until the new one is complete.
FileResult writeAll(const QString& path, const QByteArray& bytes);

} // namespace fileaccess
