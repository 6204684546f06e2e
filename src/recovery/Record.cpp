/*
 * Turns recovery records into bytes and back. A record is a run of frames, each holding a
 * payload's length, its CRC-32 and the payload, whose first byte is the type. The functions in
 * frames build single frames for a writer to append in order: header, base, end of base, then
 * identity, edits and carets. parse() walks them from the start and stops at the first frame that
 * is not sound, so a cut-off tail costs only what follows the last good frame. For a base kept in
 * a separate file, attachClone() must supply the bytes between parse() and replay(). replay() then
 * rebuilds the text by applying the edits to the base one after another.
 */
#include "recovery/Record.h"

#include "text/LineEnds.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <limits>

#include <sys/stat.h>
#include <zlib.h>

namespace recovery {
namespace {

// These letters are stored in records, so changing one makes existing records unreadable. A new
// type also needs a limit in mostPayload() and a branch in parse(), since a frame of unknown type
// ends the reading.
enum FrameType : char {
    kHeader = 'H',
    kBaseBytes = 'B',
    kBaseText = 'T',
    kBaseClone = 'C',
    kBaseEnd = 'Z',
    kIdentity = 'F',
    kBaseSeparators = 'P',
    kEdit = 'E',
    kEditWithSeparators = 'S',
    kCaret = 'K',
};

// Exactly eight characters with no terminating zero, so it must be compared and written with its
// explicit size, not as a C string.
constexpr char kMagic[8] = {'M', 'o', 's', 's', 'R', 'e', 'c', '\n'};
// Four bytes of payload length and four of checksum, both little-endian. The type byte is part of
// the payload and is not counted here.
constexpr qsizetype kFrameHead = 8;
// The header's last byte: how an ISO-2022-JP file writes its escapes.
constexpr quint8 kOldJisKanji = 1;
// Each flag is one bit, so a file with both stores 3 in the byte.
constexpr quint8 kJisRoman = 2;

quint32 crc(QByteArrayView bytes)
{
    // The call with a null buffer gives zlib's starting value for the sum.
    uLong c = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GB a call; frames are far smaller.
    c = crc32(c, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    return static_cast<quint32>(c);
}

// Gathers one payload, starting with its type byte, and wraps it in a frame at the end. The fields
// carry no names or tags, so the order of the calls is the format: the reading code in parse()
// must take them back in the same order and widths.
class Writer {
public:
    explicit Writer(char type) { m_out.append(type); }
    Writer& u8(quint8 v)
    {
        m_out.append(static_cast<char>(v));
        return *this;
    }
    Writer& u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_out.append(b, 4);
        return *this;
    }
    Writer& i64(qint64 v)
    {
        char b[8];
        qToLittleEndian(v, b);
        m_out.append(b, 8);
        return *this;
    }
    // A length-prefixed piece.
    Writer& bytes(QByteArrayView v)
    {
        // The length is stored in 32 bits, so a piece must be shorter than 4 GB.
        u32(static_cast<quint32>(v.size()));
        m_out.append(v.data(), v.size());
        return *this;
    }
    // The rest of the payload.
    Writer& rest(QByteArrayView v)
    {
        // No length is written, so nothing may follow this piece except where the reader knows its
        // size, as with the magic at the start of the header.
        m_out.append(v.data(), v.size());
        return *this;
    }
    QByteArray frame() const
    {
        // A caret, for example, has a payload of 1 + 8 + 8 = 17 bytes and gives a frame of 25,
        // with 17 as the stored length.
        QByteArray f(kFrameHead, Qt::Uninitialized);
        qToLittleEndian(static_cast<quint32>(m_out.size()), f.data());
        qToLittleEndian(crc(m_out), f.data() + 4);
        return f + m_out;
    }

private:
    QByteArray m_out;
};

// Reads a payload's fields in order. A field that does not fit gives zero or an empty view and
// makes ok() false for good, so a caller can read several fields and test once before using them.
// The views it returns point into the payload and live no longer than it does.
class Reader {
public:
    // Starts at 1 to pass over the type byte, so the payload must hold at least that byte;
    // frameAt() refuses an empty one.
    explicit Reader(QByteArrayView payload) : m_in(payload), m_at(1) {}
    bool ok() const { return m_ok; }
    quint8 u8()
    {
        if (!need(1))
            return 0;
        return static_cast<quint8>(m_in[m_at++]);
    }
    quint32 u32()
    {
        if (!need(4))
            return 0;
        const auto v = qFromLittleEndian<quint32>(m_in.data() + m_at);
        m_at += 4;
        return v;
    }
    qint64 i64()
    {
        if (!need(8))
            return 0;
        const auto v = qFromLittleEndian<qint64>(m_in.data() + m_at);
        m_at += 8;
        return v;
    }
    QByteArrayView bytes()
    {
        const qsizetype n = u32();
        if (!need(n))
            return {};
        const QByteArrayView v = m_in.sliced(m_at, n);
        m_at += n;
        return v;
    }
    bool atEnd() const { return m_at >= m_in.size(); }
    QByteArrayView rest()
    {
        // The position never passes the end, because need() is asked before each advance, so this
        // slice is valid even after a failed read.
        const QByteArrayView v = m_in.sliced(m_at);
        m_at = m_in.size();
        return v;
    }

private:
    bool need(qsizetype n)
    {
        // Comparing with the bytes that remain, rather than adding n to the position, cannot
        // overflow. Once false, m_ok stays false, so a later short field cannot hide an earlier
        // failure.
        m_ok = m_ok && n >= 0 && m_in.size() - m_at >= n;
        return m_ok;
    }
    QByteArrayView m_in;
    qsizetype m_at;
    bool m_ok = true;
};

QByteArray utf16le(QStringView text)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), out.data());
    return out;
}

QString fromUtf16le(QByteArrayView bytes)
{
    // An odd last byte would be dropped by the division, so callers hand over whole pairs only.
    QString out(bytes.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(bytes.data(), out.size(), out.data());
    return out;
}

// Whether each offset, in ascending order, is that of a U+2029 in text.
bool ownSeparatorsFit(const QString& text, const std::vector<qsizetype>& ownSeparators)
{
    // Starting below zero lets an offset of 0 pass, and a repeated offset fails because it is not
    // greater than the last one.
    qsizetype last = -1;
    for (const qsizetype at : ownSeparators) {
        if (at <= last || at >= text.size() || text.at(at) != QChar(0x2029))
            return false;
        last = at;
    }
    return true;
}

// Appends a piece of UTF-16LE to text; a byte left over waits in odd for the next piece.
void appendUtf16le(QString& text, QByteArray& odd, QByteArrayView piece)
{
    if (!odd.isEmpty()) {
        if (piece.isEmpty())
            return;
        // The waiting byte is the first half of a character and the new piece's first byte is the
        // second. Pieces of 3 and 5 bytes give 1 character with a byte left over, then 1 from the
        // joined pair and 2 from the remaining 4 bytes.
        odd += piece.front();
        piece = piece.sliced(1);
        text += fromUtf16le(std::exchange(odd, {}));
    }
    // Clearing the lowest bit rounds down to whole characters: 5 bytes become 4.
    const qsizetype whole = piece.size() & ~qsizetype(1);
    const qsizetype at = text.size();
    text.resize(at + whole / 2);
    qFromLittleEndian<char16_t>(piece.data(), whole / 2, text.data() + at);
    if (whole < piece.size())
        odd = piece.sliced(whole).toByteArray();
}

// Frames of a few numbers, or the header with its path, are never larger.
constexpr qint64 kMostSmallFrame = 64 << 10;
// Larger frames are checked against their sum a piece at a time before they are read
// whole, so that bytes which only look like a frame's head cost no memory.
constexpr qint64 kCheckedPiece = 4 << 20;

// The most a frame of this type can hold; 0 for a type of no frame.
qint64 mostPayload(char type)
{
    switch (type) {
    case kHeader:
    case kBaseClone:
    case kBaseEnd:
    case kIdentity:
    case kCaret:
        return kMostSmallFrame;
    case kBaseBytes:
    case kBaseText:
        // One byte for the type, and two for each of the kBasePiece characters a text piece may
        // hold.
        return 1 + 2 * kBasePiece;
    case kBaseSeparators:
    case kEdit:
    case kEditWithSeparators:
        return std::numeric_limits<quint32>::max(); // as much as the text is
    }
    return 0;
}

// Lets parse() read a record already in memory. It keeps only a view, so the bytes must outlive
// it.
class MemorySource : public RecordSource {
public:
    explicit MemorySource(QByteArrayView bytes) : m_bytes(bytes) {}
    qint64 size() const override { return m_bytes.size(); }
    bool read(qint64 offset, char* into, qsizetype n) const override
    {
        // The subtraction comes out negative when offset is past the end, so that case is refused
        // too, without adding numbers that might overflow.
        if (offset < 0 || n < 0 || n > m_bytes.size() - offset)
            return false;
        std::copy_n(m_bytes.data() + offset, n, into);
        return true;
    }

private:
    QByteArrayView m_bytes;
};

// The payload of the frame at `at`, when a whole and sound frame of a known type is there
// before end.
std::optional<QByteArray> frameAt(const RecordSource& source, qint64 at, qint64 end)
{
    char head[kFrameHead + 1];
    // A frame needs its eight-byte head and at least the type byte, which is read along with the
    // head because the length limit depends on it.
    if (end - at < qint64(sizeof head) || !source.read(at, head, sizeof head))
        return std::nullopt;
    const auto length = qint64(qFromLittleEndian<quint32>(head));
    const auto sum = qFromLittleEndian<quint32>(head + 4);
    // The length is not yet covered by any check, so it is held against what is left of the record
    // and what the type may hold before memory is reserved for it. An unknown type has a limit of
    // 0 and fails here.
    if (length == 0 || length > end - at - kFrameHead || length > mostPayload(head[kFrameHead]))
        return std::nullopt;
    const qint64 from = at + kFrameHead;
    if (length > kCheckedPiece) {
        // One buffer serves all the pieces, so this pass needs 4 MB however long the frame claims
        // to be.
        QByteArray piece(kCheckedPiece, Qt::Uninitialized);
        uLong c = crc32(0L, Z_NULL, 0);
        for (qint64 done = 0; done < length;) {
            const auto n = qsizetype(std::min(kCheckedPiece, length - done));
            if (!source.read(from + done, piece.data(), n))
                return std::nullopt;
            c = crc32(c, reinterpret_cast<const Bytef*>(piece.constData()), uInt(n));
            done += n;
        }
        if (quint32(c) != sum)
            return std::nullopt;
    }
    QByteArray payload(length, Qt::Uninitialized);
    // A large payload has been summed by the pass above; a small one is summed here, after its
    // single read.
    if (!source.read(from, payload.data(), length) ||
        (length <= kCheckedPiece && crc(payload) != sum))
        return std::nullopt;
    return payload;
}

// A text with a gap where the last edit was: an edit moves only the characters between
// it and the one before, where replacing in one string moves all that follow it on every
// edit. Typing in one place costs the edits; the text is put together once at the end.
class GapText {
public:
    explicit GapText(QString text) : m_buffer(std::move(text))
    {
        // The gap starts empty at the end of the text, and the first insertion makes room.
        m_gapStart = m_gapEnd = m_buffer.size();
    }
    qsizetype size() const { return m_buffer.size() - (m_gapEnd - m_gapStart); }
    // As apply() does to a string.
    bool apply(const Edit& e)
    {
        // The edit is checked in full before anything moves, so a refused edit leaves the text as
        // it was. Offsets count characters of the text without the gap.
        if (e.offset < 0 || e.removed < 0 || e.offset > size() || e.removed > size() - e.offset)
            return false;
        const qsizetype n = e.inserted.size();
        // The removed characters join the gap, so they count as room. With "hello" and no gap,
        // replacing 2 characters at offset 1 by "XYZ" needs 3 places and has 2, so the gap is
        // widened.
        if (m_gapEnd - m_gapStart + e.removed < n)
            widenGap(n);
        moveGap(e.offset);
        // Removing is only this step: the characters after the gap are swallowed by it and
        // overwritten later. In the example "el" goes, and "XYZ" is copied in after "h", giving
        // "hXYZlo".
        m_gapEnd += e.removed;
        std::copy_n(e.inserted.constData(), n, m_buffer.data() + m_gapStart);
        m_gapStart += n;
        return true;
    }
    QString take() &&
    {
        // With the gap at the very end, cutting the buffer at its start leaves just the text. The
        // object is spent after this, which is why it can be called only on an rvalue.
        moveGap(size());
        m_buffer.truncate(m_gapStart);
        return std::move(m_buffer);
    }

private:
    // Moves the gap so that it starts at text offset to, by carrying the characters in between
    // across it. The gap keeps its width, and the cost is the distance moved. The caller ensures
    // that to lies between 0 and size().
    void moveGap(qsizetype to)
    {
        QChar* const data = m_buffer.data();
        if (to < m_gapStart) {
            const qsizetype n = m_gapStart - to;
            // Copied from the back, since the target lies further on and may overlap the source;
            // the other branch moves towards the front and copies forwards for the same reason.
            std::copy_backward(data + to, data + m_gapStart, data + m_gapEnd);
            m_gapStart -= n;
            m_gapEnd -= n;
        } else if (to > m_gapStart) {
            const qsizetype n = to - m_gapStart;
            std::copy_n(data + m_gapEnd, n, data + m_gapStart);
            m_gapStart += n;
            m_gapEnd += n;
        }
    }
    // Room for at least n characters, and a sixteenth of the text more, so that the text
    // after the gap moves for it seldom.
    void widenGap(qsizetype n)
    {
        // For a text of 160000 characters and an insertion of 10, this adds 10 + 10000 + 4096 =
        // 14106 places.
        const qsizetype more = n + size() / 16 + 4096;
        const qsizetype tail = m_buffer.size() - m_gapEnd;
        m_buffer.resize(m_buffer.size() + more);
        QChar* const data = m_buffer.data();
        // The text after the gap is moved to the end of the enlarged buffer, so the new room falls
        // inside the gap and m_gapStart stays valid.
        std::copy_backward(data + m_gapEnd, data + m_gapEnd + tail, data + m_buffer.size());
        m_gapEnd += more;
    }

    QString m_buffer; // the text before the gap, the gap, the text after it
    qsizetype m_gapStart;
    qsizetype m_gapEnd;
};

// Tests the raw bytes before they are cast, so that no value outside the enumerations gets into a
// header.
bool validFormat(quint8 enc, quint8 end)
{
    return enc < static_cast<quint8>(codec::kEncodings) &&
           end <= static_cast<quint8>(codec::LineEnd::PS);
}

} // namespace

// Gives none for a path that cannot be examined or is not a regular file, such as a folder. A
// symbolic link is followed to its target. The hash is not filled in, as the contents are not
// read.
std::optional<FileIdentity> statIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileIdentity id;
    id.size = st.st_size;
    // Widened before multiplying, so that the nanoseconds are computed in 64 bits: 2 s and 5 ns
    // become 2000000005.
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.inode = st.st_ino;
    id.device = st.st_dev;
    return id;
}

std::optional<FileIdentity> readIdentity(const QString& path)
{
    // Taken before the contents are read, so a file changed during the reading is described by its
    // earlier size and time.
    std::optional<FileIdentity> id = statIdentity(path);
    QFile file(path);
    if (!id || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(kIdentityHash);
    if (!hash.addData(&file))
        return std::nullopt;
    id->hash = hash.result();
    return id;
}

namespace frames {

// The order here is what parse() reads back. The escape flags come last because older records end
// before them; any further field has to follow them and be optional to the reader in the same way.
QByteArray header(const RecordHeader& h)
{
    return Writer(kHeader)
        .rest(QByteArrayView(kMagic, sizeof kMagic))
        .u32(h.version)
        .i64(h.pid)
        .bytes(h.bootId)
        .i64(h.startedMs)
        .bytes(h.path.toUtf8())
        .u8(static_cast<quint8>(h.format.encoding))
        .u8(h.format.bom ? 1 : 0)
        .u8(static_cast<quint8>(h.format.lineEnd))
        .u8(static_cast<quint8>(h.base))
        .u8((h.format.oldJisKanji ? kOldJisKanji : 0) | (h.format.jisRomanReturn ? kJisRoman : 0))
        .frame();
}

QByteArray basePiece(BaseKind kind, QByteArrayView bytes)
{
    return Writer(kind == BaseKind::Text ? kBaseText : kBaseBytes).rest(bytes).frame();
}

QByteArray basePiece(QStringView text)
{
    return basePiece(BaseKind::Text, utf16le(text));
}

QByteArray baseClone(qint64 size, QByteArrayView hash)
{
    return Writer(kBaseClone).i64(size).bytes(hash).frame();
}

// The offsets have no count before them: the reader takes numbers until the payload ends.
QByteArray baseSeparators(const std::vector<qsizetype>& ownSeparators)
{
    Writer w(kBaseSeparators);
    for (const qsizetype at : ownSeparators)
        w.i64(at);
    return w.frame();
}

// totalSize counts the bytes of the base pieces in the record itself, as parse() compares it with
// what it has gathered. The text "abc" counts 6, and a cloned base 0.
QByteArray baseEnd(qint64 totalSize)
{
    return Writer(kBaseEnd).i64(totalSize).frame();
}

QByteArray identity(const FileIdentity& id)
{
    return Writer(kIdentity)
        .i64(id.size)
        .i64(id.mtimeNs)
        .i64(static_cast<qint64>(id.inode))
        .i64(static_cast<qint64>(id.device))
        .bytes(id.hash)
        .frame();
}

// The separator offsets are relative to inserted, not to the whole text. An edit without any takes
// the shorter frame type with no count: inserting "ab" gives a payload of 1 + 8 + 8 + 4 = 21
// bytes, 29 with the head.
QByteArray edit(qsizetype offset, qsizetype removed, QStringView inserted,
                const std::vector<qsizetype>& ownSeparators)
{
    if (ownSeparators.empty())
        return Writer(kEdit).i64(offset).i64(removed).rest(utf16le(inserted)).frame();
    Writer w(kEditWithSeparators);
    w.i64(offset).i64(removed).u32(quint32(ownSeparators.size()));
    for (const qsizetype at : ownSeparators)
        w.i64(at);
    return w.rest(utf16le(inserted)).frame();
}

QByteArray caret(const Caret& c)
{
    return Writer(kCaret).i64(c.anchor).i64(c.position).frame();
}

} // namespace frames

// Reads in two stages with different strictness. Until the base has ended, damage makes the whole
// record unusable, since edits mean nothing without their starting text. After that, a bad frame
// only ends the loop: what was read before it is kept and tailLost is set.
RecordContents parse(const RecordSource& source)
{
    RecordContents out;
    bool haveHeader = false;
    bool baseDone = false;
    qint64 baseSize = 0; // the base's bytes read so far
    QByteArray oddByte;  // of a text base, a byte whose pair is in the next piece
    const qint64 recordSize = source.size();
    qint64 at = 0;
    const auto fail = [&](const QString& why) {
        out.usable = false;
        out.problem = why;
        return out;
    };
    // Anything but our header first is not a record of ours: nothing more of it is read.
    if (char start[kFrameHead + 1 + sizeof kMagic];
        recordSize >= qint64(sizeof start) && source.read(0, start, sizeof start) &&
        (start[kFrameHead] != kHeader || QByteArrayView(start + kFrameHead + 1, sizeof kMagic) !=
                                             QByteArrayView(kMagic, sizeof kMagic)))
        return fail(QStringLiteral("復元用の記録ではありません。"));
    while (at < recordSize) {
        // Frames have no marker to search for, so once one is unsound the start of the next is
        // unknown and reading cannot go on.
        const std::optional<QByteArray> frame = frameAt(source, at, recordSize);
        if (!frame)
            break;
        const QByteArrayView payload = *frame;
        const qsizetype length = payload.size();
        Reader in(payload);
        const char type = payload[0];
        if (!haveHeader) {
            if (type != kHeader || length < qsizetype(1 + sizeof kMagic) ||
                payload.sliced(1, sizeof kMagic) != QByteArrayView(kMagic, sizeof kMagic))
                return fail(QStringLiteral("復元用の記録ではありません。"));
            // Read on after the magic (the reader skips one byte, the type's).
            in = Reader(payload.sliced(sizeof kMagic));
            RecordHeader& h = out.header;
            h.version = in.u32();
            // Checked before the other fields are read, because a record of another version may
            // lay them out differently.
            if (in.ok() && (h.version < kOldestFormatVersion || h.version > kFormatVersion))
                return fail(
                    QStringLiteral("この版では読めない記録です (形式 %1)。").arg(h.version));
            h.pid = in.i64();
            h.bootId = in.bytes().toByteArray();
            h.startedMs = in.i64();
            h.path = QString::fromUtf8(in.bytes());
            const quint8 enc = in.u8();
            h.format.bom = in.u8() != 0;
            const quint8 end = in.u8();
            const quint8 kind = in.u8();
            // Records written before this byte was added end here.
            const quint8 escapes = in.atEnd() ? 0 : in.u8();
            h.format.oldJisKanji = (escapes & kOldJisKanji) != 0;
            h.format.jisRomanReturn = (escapes & kJisRoman) != 0;
            if (!in.ok() || !validFormat(enc, end) || kind > static_cast<quint8>(BaseKind::Text))
                return fail(QStringLiteral("記録の先頭が壊れています。"));
            h.format.encoding = static_cast<codec::Encoding>(enc);
            h.format.lineEnd = static_cast<codec::LineEnd>(end);
            h.base = static_cast<BaseKind>(kind);
            haveHeader = true;
        } else if (!baseDone) {
            // The header's base kind, not the frame's type, decides how the bytes are taken.
            // Pieces and a clone exclude each other: pieces are refused once a clone was named,
            // and a clone once any bytes were gathered.
            if ((type == kBaseBytes || type == kBaseText) && !out.clone) {
                const QByteArrayView piece = in.rest();
                baseSize += piece.size();
                if (out.header.base == BaseKind::Text)
                    appendUtf16le(out.baseText, oddByte, piece);
                else
                    out.baseBytes += piece;
            } else if (type == kBaseClone && baseSize == 0 && !out.clone &&
                       out.header.base == BaseKind::FileBytes) {
                // Only the size and hash are in the record; the bytes themselves stay missing
                // until attachClone().
                RecordContents::Clone clone;
                clone.size = in.i64();
                clone.hash = in.bytes().toByteArray();
                if (!in.ok() || clone.size < 0)
                    return fail(QStringLiteral("記録のもとの文章が壊れています。"));
                out.clone = std::move(clone);
            } else if (type == kBaseSeparators && out.header.base == BaseKind::Text) {
                // The offsets cannot be checked against the text yet, as more of it may follow;
                // that is done after the loop.
                while (in.ok() && !in.atEnd())
                    out.baseSeparators.push_back(in.i64());
                if (!in.ok())
                    return fail(QStringLiteral("記録のもとの文章が壊れています。"));
            } else if (type == kBaseEnd) {
                // A total that differs from the bytes gathered shows that a piece is missing or
                // surplus, even though each frame was sound by itself.
                if (in.i64() != baseSize || !in.ok())
                    return fail(QStringLiteral("記録のもとの文章が壊れています。"));
                baseDone = true;
            } else {
                return fail(QStringLiteral("記録のもとの文章が壊れています。"));
            }
        } else if (type == kIdentity) {
            FileIdentity id;
            id.size = in.i64();
            id.mtimeNs = in.i64();
            id.inode = static_cast<quint64>(in.i64());
            id.device = static_cast<quint64>(in.i64());
            id.hash = in.bytes().toByteArray();
            if (!in.ok())
                break;
            // A later identity replaces an earlier one, and so does a later caret.
            out.identity = id;
        } else if (type == kEdit || type == kEditWithSeparators) {
            Edit e;
            e.offset = in.i64();
            e.removed = in.i64();
            const quint32 own = type == kEditWithSeparators ? in.u32() : 0;
            // Testing ok() on each turn ends the loop at the first missing number, so a false
            // count cannot make it run on for billions of turns.
            for (quint32 i = 0; i < own && in.ok(); ++i)
                e.ownSeparators.push_back(in.i64());
            const QByteArrayView text = in.rest();
            // This break, like the others after the base, leaves the loop before the position
            // advances, so the refused frame counts as part of the lost tail.
            if (!in.ok() || text.size() % 2 != 0)
                break;
            e.inserted = fromUtf16le(text);
            if (!ownSeparatorsFit(e.inserted, e.ownSeparators))
                break;
            out.edits.push_back(std::move(e));
        } else if (type == kCaret) {
            Caret c;
            // Only negative positions can be refused here, since the length of the text is not
            // known until the edits are replayed.
            c.anchor = in.i64();
            c.position = in.i64();
            if (!in.ok() || c.anchor < 0 || c.position < 0)
                break;
            out.caret = c;
        } else {
            break;
        }
        // Reached only by an accepted frame, so the position always marks the end of the good
        // part.
        at += kFrameHead + length;
    }
    out.tailLost = at < recordSize;
    if (!haveHeader)
        return fail(QStringLiteral("記録の先頭が壊れています。"));
    if (!baseDone)
        return fail(QStringLiteral("記録のもとの文章が途中で切れています。"));
    // A byte still waiting for its pair means the text ended in the middle of a character.
    if (out.header.base == BaseKind::Text &&
        (!oddByte.isEmpty() || !ownSeparatorsFit(out.baseText, out.baseSeparators)))
        return fail(QStringLiteral("記録のもとの文章が壊れています。"));
    out.usable = true;
    return out;
}

// The result holds copies of what it needs, so bytes may go once this returns.
RecordContents parse(QByteArrayView bytes)
{
    return parse(MemorySource(bytes));
}

// Does nothing for a record that is unusable or has its base inside it. Otherwise the bytes must
// match the size and hash noted when the clone was made; if they do not, the record becomes
// unusable, because edits applied to other bytes would give a wrong text.
void attachClone(RecordContents& record, QByteArray bytes)
{
    if (!record.usable || !record.clone)
        return;
    // The size is compared first, which spares hashing a file that is missing or cut short.
    if (bytes.size() != record.clone->size ||
        QCryptographicHash::hash(bytes, kIdentityHash) != record.clone->hash) {
        record.usable = false;
        record.problem = QStringLiteral("記録のもとの文章 (記録の横のファイル) がないか、"
                                        "壊れています。");
        return;
    }
    record.baseBytes = std::move(bytes);
}

// Returns false and leaves the text alone when the edit reaches outside it.
bool apply(QString& text, const Edit& edit)
{
    if (edit.offset < 0 || edit.removed < 0 || edit.offset > text.size() ||
        edit.removed > text.size() - edit.offset)
        return false;
    text.replace(edit.offset, edit.removed, edit.inserted);
    return true;
}

// Keeps the offsets of the text's own separators right across an edit that has already been found
// to fit. They must be in ascending order, and stay so. With {2, 5, 9}, replacing 3 characters at
// 4 by one separator of its own drops 5, moves 9 to 7 and adds 4, giving {2, 4, 7}.
void follow(std::vector<qsizetype>& ownSeparators, const Edit& edit)
{
    const auto first = std::lower_bound(ownSeparators.begin(), ownSeparators.end(), edit.offset);
    const auto last = std::lower_bound(first, ownSeparators.end(), edit.offset + edit.removed);
    const qsizetype shift = edit.inserted.size() - edit.removed;
    // Done before the erasing, which would make last invalid.
    for (auto it = last; it != ownSeparators.end(); ++it)
        *it += shift;
    const auto at = ownSeparators.erase(first, last);
    std::vector<qsizetype> added;
    added.reserve(edit.ownSeparators.size());
    for (const qsizetype own : edit.ownSeparators)
        added.push_back(edit.offset + own);
    // The place the erasing returned is where offsets from the edit's start belong, so no sorting
    // is needed.
    ownSeparators.insert(at, added.begin(), added.end());
}

// A result can be ok and still have lost its tail: then the text is right up to the last edit that
// could be applied.
Replayed replay(const RecordContents& record)
{
    Replayed out;
    out.tailLost = record.tailLost;
    if (!record.usable) {
        out.problem = record.problem;
        return out;
    }
    switch (record.header.base) {
    case BaseKind::Empty:
        break;
    case BaseKind::Text:
        out.text = record.baseText;
        out.ownSeparators = record.baseSeparators;
        break;
    case BaseKind::FileBytes: {
        // Catches a clone whose bytes were not attached, which would otherwise be decoded as a
        // shorter file.
        if (record.clone && record.baseBytes.size() != record.clone->size) {
            out.problem = QStringLiteral("記録のもとの文章を読めません。");
            return out;
        }
        QString why;
        // In the encoding the file was shown in, which may not be the one its bytes suggest
        // (the user can name another).
        std::optional<codec::Decoded> decoded =
            codec::decode(record.baseBytes, &why, {}, record.header.format.encoding);
        // The edits' offsets count characters of the text as it was shown, so bytes decoded in
        // another way would put them in the wrong places.
        if (!decoded || decoded->format.encoding != record.header.format.encoding ||
            decoded->format.bom != record.header.format.bom) {
            out.problem = QStringLiteral("記録のもとのファイルを読めません。") + why;
            return out;
        }
        out.text = codec::joinLineEnds(*decoded);
        break;
    }
    }
    GapText text(std::move(out.text));
    for (const Edit& e : record.edits) {
        if (!text.apply(e)) {
            // Later edits were made to a text that included this one, so none of them can be
            // applied once it fails.
            out.tailLost = true;
            break;
        }
        // Comes after the text has accepted the edit, as follow() does no range checks of its own.
        follow(out.ownSeparators, e);
    }
    out.text = std::move(text).take();
    out.ok = true;
    return out;
}

} // namespace recovery
