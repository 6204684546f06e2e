#pragma once

#include "text/DocumentCodec.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <optional>
#include <vector>

// The recovery record of one document: what the document started from, then every edit
// made since, each in a frame of its own. A frame is its payload's length and CRC-32
// (both 32-bit little-endian) and the payload, whose first byte says what it holds. A
// reader takes the frames up to the first one that is cut short or damaged, so a record
// whose writing was interrupted still gives every edit written before.
//
// Frames, in order: the header; the base (the file's bytes, or a text, in pieces; none
// for an empty text; or, for the file's bytes, a note of a clone kept beside the record)
// closed by an end frame; the identity of the file the bytes came
// from, when known; the edits, each batch of them followed by where the caret was then.
// Records of the first format have no caret.
namespace recovery {

inline constexpr quint32 kFormatVersion = 2;
inline constexpr quint32 kOldestFormatVersion = 1;
// A base frame holds at most this many of the file's bytes, or of a text's characters.
inline constexpr qsizetype kBasePiece = 1 << 20;

// A file as it was when the record started: a change by another program shows in one of
// these (the hash catches a change that kept size and time).
struct FileIdentity {
    qint64 size = -1;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    QByteArray hash; // of the file's bytes

    bool sameStat(const FileIdentity& other) const
    {
        return size == other.size && mtimeNs == other.mtimeNs && inode == other.inode &&
               device == other.device;
    }
};

// The file at path by its status only (no hash); nullopt when it is not a regular file.
std::optional<FileIdentity> statIdentity(const QString& path);
// How FileIdentity::hash is made.
inline constexpr auto kIdentityHash = QCryptographicHash::Blake2b_256;
// The file's identity with the hash of its bytes; nullopt when it cannot be read.
std::optional<FileIdentity> readIdentity(const QString& path);

enum class BaseKind : quint8 {
    Empty = 0,     // an untitled new document
    FileBytes = 1, // the bytes of the loaded or saved file, decoded as on loading
    Text = 2,      // a text with its own line ends (a document put back from a record)
};

struct RecordHeader {
    quint32 version = kFormatVersion;
    qint64 pid = 0;
    QByteArray bootId;
    qint64 startedMs = 0; // when the record started, ms since the epoch (UTC)
    QString path;         // the document's file, "" while untitled
    codec::Format format;
    BaseKind base = BaseKind::Empty;
};

// Texts are as a file holds them, with each line's own end. A U+2029 in one is a line
// end, unless its offset is among the text's ownSeparators: then it is a character that
// was typed or pasted (ascending offsets).
struct Edit {
    qsizetype offset = 0;
    qsizetype removed = 0;
    QString inserted;
    std::vector<qsizetype> ownSeparators; // in inserted
};

// Where the caret was, and the other end of the selection (anchor == position: none), in
// characters of the text as the text area counts them: each line end one character.
struct Caret {
    qsizetype anchor = 0;
    qsizetype position = 0;
    bool operator==(const Caret&) const = default;
};

// Frames, ready to append to a record.
namespace frames {
QByteArray header(const RecordHeader& header);
QByteArray basePiece(BaseKind kind, QByteArrayView bytes);
QByteArray basePiece(QStringView text);
// Where a text base holds U+2029 as a character; after its pieces.
QByteArray baseSeparators(const std::vector<qsizetype>& ownSeparators);
// The base is a clone of the file, of this size and hash, beside the record.
QByteArray baseClone(qint64 size, QByteArrayView hash);
QByteArray baseEnd(qint64 totalSize);
QByteArray identity(const FileIdentity& id);
QByteArray edit(qsizetype offset, qsizetype removed, QStringView inserted,
                const std::vector<qsizetype>& ownSeparators = {});
QByteArray caret(const Caret& caret);
} // namespace frames

// A record read back.
struct RecordContents {
    bool usable = false;   // a header and the whole base were read
    bool tailLost = false; // bytes after the last good frame (a cut or damaged end)
    QString problem;       // why it is not usable, in Japanese
    RecordHeader header;
    QByteArray baseBytes; // FileBytes
    // FileBytes kept beside the record: baseBytes are empty until attachClone().
    struct Clone {
        qint64 size = 0;
        QByteArray hash;
    };
    std::optional<Clone> clone;
    QString baseText;                      // Text
    std::vector<qsizetype> baseSeparators; // in baseText
    std::optional<FileIdentity> identity;
    std::vector<Edit> edits;
    std::optional<Caret> caret; // the last one written
};

// Where a record is read from, a piece at a time.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    virtual qint64 size() const = 0;
    // n bytes from offset into `into`; false when they cannot all be read.
    virtual bool read(qint64 offset, char* into, qsizetype n) const = 0;
};

// Reads a record frame by frame: what it holds costs memory, what follows it does not,
// and bytes that are not a record of ours are given up on at their first frame.
RecordContents parse(const RecordSource& source);
RecordContents parse(QByteArrayView bytes);
// Takes the bytes of the clone a record names as its base; the record is not usable when
// they are not the bytes it was made with.
void attachClone(RecordContents& record, QByteArray bytes);

// The text a record describes: its base with every edit applied. An edit that does not
// fit the text stops the replay there (tailLost is then set).
struct Replayed {
    bool ok = false;
    bool tailLost = false;
    QString problem;
    QString text; // with each line's own end
    std::vector<qsizetype> ownSeparators;
};
Replayed replay(const RecordContents& record);

// Applies one edit to text; false (text unchanged) when it does not fit.
bool apply(QString& text, const Edit& edit);
// Moves the offsets of a text's own U+2029 characters as an edit that fits changes it.
void follow(std::vector<qsizetype>& ownSeparators, const Edit& edit);

} // namespace recovery
