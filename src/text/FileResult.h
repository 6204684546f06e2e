#pragma once

#include "text/DocumentCodec.h"

#include <QString>

// What LoadFile and SaveFile report back. On failure nothing was changed:
// neither the document nor the file on disk.
struct FileResult {
    enum class Kind {
        Ok,
        ReadFailed,  // the file could not be opened or read
        WriteFailed, // the file could not be created or written
        Undecodable, // bytes valid in no supported encoding
        Unencodable, // a character the document's encoding cannot hold
        TooLarge,    // more than the program can hold in memory
        Cancelled,   // stopped by the user before it finished
    };
    Kind kind = Kind::Ok;
    QString reason;             // plain Japanese, for a message box
    codec::Unencodable failure; // for Unencodable

    bool ok() const { return kind == Kind::Ok; }
    static FileResult success() { return {}; }
    static FileResult error(Kind k, QString why) { return FileResult{k, std::move(why), {}}; }
};
