// The recovery record: what it holds, how it is read back after any interruption, and
// that the journal keeps it equal to the text a document would save.
#include "document/RichTextBox.h"
#include "recovery/Journal.h"
#include "recovery/Record.h"
#include "recovery/RecordStore.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

using namespace recovery;

namespace {

// Random edits of a text, kept on a plain string as well.
class EditScript {
public:
    // The generator has a fixed seed, so the same seed gives the same edits on each run and a
    // failure can be repeated from its seed alone.
    explicit EditScript(quint32 seed) : m_rng(seed) {}

    QString randomText(int most)
    {
        static const QString pieces[] = {u"a"_s,      u"xyz"_s, u"\r\n"_s, u"\n"_s, u"\r"_s,
                                         u"日本語"_s, u"😀"_s,   u"　"_s,   u"\t"_s};
        QString out;
        const int n = int(m_rng.bounded(most + 1));
        for (int i = 0; i < n; ++i)
            out += pieces[m_rng.bounded(int(std::size(pieces)))];
        return out;
    }
    Edit next(const QString& text)
    {
        Edit e;
        e.offset = m_rng.bounded(int(text.size()) + 1);
        e.removed = m_rng.bounded(int(std::min<qsizetype>(text.size() - e.offset, 6)) + 1);
        e.inserted = randomText(4);
        return e;
    }
    QRandomGenerator& rng() { return m_rng; }

private:
    QRandomGenerator m_rng;
};

// The values set here do not depend on the machine or the run. A test changes what its case is
// about afterwards, such as the format, the line end or the version.
RecordHeader headerFor(BaseKind kind, const QString& path = {})
{
    RecordHeader h;
    h.pid = 4242;
    h.bootId = "boot";
    h.startedMs = 1700000000000;
    h.path = path;
    h.base = kind;
    h.format.encoding = codec::Encoding::Utf8;
    h.format.lineEnd = codec::LineEnd::LF;
    return h;
}

// A record of a text base, the frame boundaries after the base, and the texts after each
// edit (texts[0] is the base).
struct Written {
    QByteArray bytes;
    // One entry more than there are edits: the frame of edit i, counted from 1, lies from ends[i -
    // 1] up to ends[i], and applying it gives texts[i].
    std::vector<qsizetype> ends; // where the base, then each edit, ends
    QStringList texts;
};

// Builds the record frame by frame while making the same edits on a plain QString, so the expected
// texts do not come from the replay code under test.
Written writeRecord(quint32 seed, int edits)
{
    EditScript script(seed);
    Written w;
    QString text = script.randomText(40);
    w.texts << text;
    w.bytes = frames::header(headerFor(BaseKind::Text));
    w.bytes += frames::basePiece(text);
    // The length of a text base is counted in bytes, two for each UTF-16 unit: "a\r\n" has 3 units
    // and is closed with 6.
    w.bytes += frames::baseEnd(text.size() * 2);
    w.ends.push_back(w.bytes.size());
    for (int i = 0; i < edits; ++i) {
        // The edit is drawn from the text as the edit before left it. A frame's offset has meaning
        // for that text alone, so the frames must be replayed in order and without gaps.
        const Edit e = script.next(text);
        w.bytes += frames::edit(e.offset, e.removed, e.inserted);
        text.replace(e.offset, e.removed, e.inserted);
        w.texts << text;
        w.ends.push_back(w.bytes.size());
    }
    return w;
}

// The record at path as the program reads it: with the file's bytes from beside it, where
// they were cloned.
RecordContents readRecord(const QString& path)
{
    QFile record(path);
    if (!record.open(QIODevice::ReadOnly))
        return {};
    RecordContents read = parse(record.readAll());
    QFile beside(path + u".base"_s);
    if (read.clone && beside.open(QIODevice::ReadOnly))
        attachClone(read, beside.readAll());
    return read;
}

// Enough lines for the document to hold them in groups.
QByteArray manyLines(const char* end)
{
    QByteArray out;
    // The number makes each line different, so a group of lines lost, doubled or put in another
    // order shows when the texts are compared.
    for (int i = 0; i < 5000; ++i)
        out += "line " + QByteArray::number(i) + end;
    return out;
}

// A record read as from a file, with every read counted. Past its bytes, up to the size
// it claims, it reads as nothing (a sparse file).
class CountedSource : public RecordSource {
public:
    CountedSource(QByteArray bytes, qint64 claimed) : m_bytes(std::move(bytes)), m_size(claimed) {}
    qint64 size() const override { return m_size; }
    bool read(qint64 offset, char* into, qsizetype n) const override
    {
        largest = std::max(largest, n);
        total += n;
        if (offset < 0 || n < 0 || n > m_size - offset)
            return false;
        const qint64 have = std::clamp<qint64>(m_bytes.size() - offset, 0, n);
        std::copy_n(m_bytes.constData() + offset, have, into);
        std::fill_n(into + have, n - have, '\0');
        return true;
    }
    mutable qsizetype largest = 0; // the largest read
    mutable qint64 total = 0;      // all bytes read

private:
    QByteArray m_bytes;
    qint64 m_size;
};

// The head of a frame of this length whose payload starts with type.
QByteArray frameHead(quint32 length, char type)
{
    QByteArray head(8, '\0');
    qToLittleEndian(length, head.data());
    return head + type;
}

} // namespace

class TstRecovery : public QObject {
    Q_OBJECT
private slots:
    void replayFollowsRandomEdits();
    void replayIsTheEditsOneByOne();
    void ownSeparatorsFollowRandomEdits();
    void cutRecordGivesEveryCompleteEdit();
    void damagedFrameEndsTheReplay();
    void readInPieces_data();
    void readInPieces();
    void unusableRecords_data();
    void unusableRecords();
    void fileBaseDecodesAsTheFileLoads_data();
    void fileBaseDecodesAsTheFileLoads();
    void clonedBase_data();
    void clonedBase();
    void baseBesideTheRecordGoesWithIt();
    void journalKeepsTheSavedText_data();
    void journalKeepsTheSavedText();
    void typedSeparatorsComeBackAsTyped_data();
    void typedSeparatorsComeBackAsTyped();
    void journalWritesAfterAPause();
    void journalWritesTheCaret();
    void recordOfTheFirstFormat();
    void recordIsPrivateAndLocked();
    void restartRemovesTheRecord();
    void fileChangedBeforeTheFirstWrite();
    void keptOnlyWhenAsked();
    void folderThatCannotBeWrittenIsToldOnce_data();
    void folderThatCannotBeWrittenIsToldOnce();
};

void TstRecovery::replayFollowsRandomEdits()
{
    for (quint32 seed = 1; seed <= 200; ++seed) {
        // Gives 0 to 39 edits. Seeds 40, 80, 120, 160 and 200 give none, which covers a record
        // that holds its base alone.
        const Written w = writeRecord(seed, int(seed % 40));
        const RecordContents read = parse(w.bytes);
        QVERIFY(read.usable);
        QVERIFY(!read.tailLost);
        const Replayed r = replay(read);
        QVERIFY(r.ok);
        QCOMPARE(r.text, w.texts.constLast());
    }
}

// The replay against its model, apply() edit by edit on one string: random bases and
// random scripts of edits typed in one place, far apart, large ones that outgrow any
// room kept for them, and now and then one that does not fit the text (the replay stops
// there).
void TstRecovery::replayIsTheEditsOneByOne()
{
    for (quint32 seed = 1; seed <= 400; ++seed) {
        EditScript script(seed);
        QRandomGenerator& rng = script.rng();
        const int baseSize = seed % 10 == 0 ? int(rng.bounded(300000)) : int(rng.bounded(2000));
        QString base;
        while (base.size() < baseSize)
            base += script.randomText(8) + u'.';
        RecordContents record;
        record.usable = true;
        record.header.base = BaseKind::Text;
        record.baseText = base;
        QString model = base;
        bool fits = true;
        qsizetype at = rng.bounded(int(model.size()) + 1);
        const int edits = int(rng.bounded(400));
        for (int i = 0; i < edits; ++i) {
            const int size = int(model.size());
            Edit e;
            switch (rng.bounded(10)) {
            case 0: // anywhere
                at = rng.bounded(size + 1);
                e = script.next(model);
                e.offset = at;
                e.removed = std::min<qsizetype>(e.removed, size - at);
                break;
            case 1: // a large paste
                e.offset = at = rng.bounded(size + 1);
                e.removed = rng.bounded(int(size - at) + 1);
                e.inserted = QString(u"貼り付け"_s).repeated(int(rng.bounded(40000)));
                break;
            case 2: // one that may not fit
                e.offset = rng.bounded(size + 3);
                e.removed = rng.bounded(4);
                e.inserted = u"x"_s;
                break;
            default: // typing on, or a correction, where the caret is
                at = std::min<qsizetype>(at, size);
                if (at > 0 && rng.bounded(4) == 0) {
                    e.offset = --at;
                    e.removed = 1;
                } else {
                    e.offset = at;
                    e.inserted = script.randomText(2);
                }
            }
            record.edits.push_back(e);
            if (fits && (fits = apply(model, e)))
                at = e.offset + e.inserted.size();
        }
        const Replayed r = replay(record);
        QVERIFY(r.ok);
        QCOMPARE(r.tailLost, !fits);
        QCOMPARE(r.text.size(), model.size());
        QVERIFY2(r.text == model, qPrintable(u"seed %1"_s.arg(seed)));
    }
}

// U+2029 typed as characters among U+2029 line ends, through random edits: the replay
// knows which is which. A parallel string marks each character of the text ('o' for a
// character U+2029).
void TstRecovery::ownSeparatorsFollowRandomEdits()
{
    for (quint32 seed = 1; seed <= 100; ++seed) {
        EditScript script(seed);
        QString text;
        QString marks;
        // An empty base has no piece, but its end frame is still written: without it the edits
        // would come before a complete base, and the record would not be usable.
        QByteArray bytes = frames::header(headerFor(BaseKind::Empty)) + frames::baseEnd(0);
        for (int i = 0; i < 30; ++i) {
            Edit e = script.next(text);
            QString inserted;
            // Rebuilds the insertion with a U+2029 after about one character in three, half of
            // them marked as typed characters and the others left as line ends. An empty insertion
            // stays empty.
            for (const QChar c : e.inserted) {
                inserted += c;
                if (script.rng().bounded(3) == 0) {
                    // Taken before the separator is appended, so the size is the index it is about
                    // to get: after "a" the entry is 1. The entries count from the start of the
                    // insertion, not of the text.
                    if (script.rng().bounded(2) == 0)
                        e.ownSeparators.push_back(inserted.size());
                    inserted += QChar(0x2029);
                }
            }
            e.inserted = inserted;
            QString inMarks(inserted.size(), u'.');
            for (const qsizetype at : e.ownSeparators)
                inMarks[at] = u'o';
            bytes += frames::edit(e.offset, e.removed, e.inserted, e.ownSeparators);
            text.replace(e.offset, e.removed, e.inserted);
            // The same offset and count as for the text, so both strings keep one length and the
            // mark of a removed separator goes away with it.
            marks.replace(e.offset, e.removed, inMarks);
        }
        const Replayed r = replay(parse(bytes));
        QVERIFY(r.ok);
        QVERIFY(!r.tailLost);
        QCOMPARE(r.text, text);
        // Positions in the whole final text, in rising order. The replay has to move its own list
        // along with each later insertion and removal to arrive at the same numbers.
        std::vector<qsizetype> expected;
        for (qsizetype at = marks.indexOf(u'o'); at >= 0; at = marks.indexOf(u'o', at + 1))
            expected.push_back(at);
        QCOMPARE(r.ownSeparators, expected);
    }
}

void TstRecovery::cutRecordGivesEveryCompleteEdit()
{
    const Written w = writeRecord(7, 12);
    // Tries each length from the end of the base to one byte short of the whole, as an
    // interruption can stop a write at any byte. Shorter cuts leave no complete base and belong to
    // unusableRecords.
    for (qsizetype cut = w.ends.front(); cut < w.bytes.size(); ++cut) {
        const RecordContents read = parse(QByteArrayView(w.bytes).first(cut));
        QVERIFY(read.usable);
        // Counts the ends at or before the cut, less one for the base. With ends 100, 120 and 150,
        // a cut at 120 gives 2 - 1 = 1 complete edit and a cut at 119 gives 0. The cut never lies
        // before the first end, so the result is not negative.
        const qsizetype complete =
            std::upper_bound(w.ends.begin(), w.ends.end(), cut) - w.ends.begin() - 1;
        QCOMPARE(qsizetype(read.edits.size()), complete);
        // The tail counts as lost unless the cut falls exactly on a frame's end: with the same
        // ends, 120 loses nothing, while 121 leaves one byte of the next edit.
        QCOMPARE(read.tailLost, cut != w.ends[size_t(complete)]);
        QCOMPARE(replay(read).text, w.texts.at(complete));
    }
}

void TstRecovery::damagedFrameEndsTheReplay()
{
    const Written w = writeRecord(11, 10);
    for (size_t i = 1; i < w.ends.size(); ++i) {
        // One bit flipped inside edit i: the edits before it come back, nothing after.
        QByteArray bytes = w.bytes;
        const qsizetype at = (w.ends[i - 1] + w.ends[i]) / 2;
        bytes[at] = char(bytes[at] ^ 0x10);
        const RecordContents read = parse(bytes);
        QVERIFY(read.usable);
        QVERIFY(read.tailLost);
        QCOMPARE(replay(read).text, w.texts.at(qsizetype(i - 1)));
    }
    // An edit that does not fit the text (written against another text) stops the replay.
    QByteArray bytes = w.bytes + frames::edit(1 << 20, 0, u"x"_s);
    const Replayed r = replay(parse(bytes));
    QVERIFY(r.ok);
    QVERIFY(r.tailLost);
    QCOMPARE(r.text, w.texts.constLast());
    // So does one that names a character of its own that it does not insert.
    const QString last = w.texts.constLast();
    bytes = w.bytes + frames::edit(0, 0, u"\u2029"_s, {0}) + frames::edit(0, 0, u"y"_s, {0}) +
            frames::edit(0, 0, u"z"_s);
    const Replayed cut = replay(parse(bytes));
    QVERIFY(cut.ok);
    QVERIFY(cut.tailLost);
    QCOMPARE(cut.text, u"\u2029"_s + last);
    QCOMPARE(cut.ownSeparators, std::vector<qsizetype>{0});
}

void TstRecovery::readInPieces_data()
{
    constexpr qint64 k40GB = qint64(40) << 30;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("size"); // what the file claims; past bytes, nothing
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("text");   // replayed
    QTest::addColumn<qint64>("largest"); // read at once at the most
    QTest::addColumn<qint64>("total");   // read in all at the most

    RecordHeader h = headerFor(BaseKind::Text);
    const QByteArray record = frames::header(h) + frames::basePiece(u"もと"_s) +
                              frames::baseEnd(4) + frames::edit(2, 0, u"の文章"_s);
    const qint64 tiny = 64;
    QTest::newRow("40 GB of nothing")
        << QByteArray() << k40GB << false << QString() << tiny << tiny;
    QTest::newRow("40 GB of text") << QByteArray("hello, world\n").repeated(100) << k40GB << false
                                   << QString() << tiny << tiny;
    QTest::newRow("a record, then 40 GB of nothing")
        << record << k40GB << true << u"もとの文章"_s << tiny << record.size() + tiny;
    QTest::newRow("a record, then a frame of no kind claiming 4 GB")
        << record + frameHead(0xfffffff0, '\xff') << k40GB << true << u"もとの文章"_s << tiny
        << record.size() + tiny;
    // Checked a piece at a time, and given up on, without ever being held.
    QTest::newRow("a record, then an edit frame claiming 256 MB")
        << record + frameHead(256 << 20, 'E') << k40GB << true << u"もとの文章"_s << qint64(4 << 20)
        << qint64(257 << 20);
    const QByteArray fileBase = frames::header(headerFor(BaseKind::FileBytes));
    QTest::newRow("a base piece claiming 3 GB")
        << fileBase + frameHead(0xc0000000, 'B') << k40GB << false << QString() << tiny
        << fileBase.size() + tiny;

    // A large file's bytes as the base, in the pieces they are written in, and an edit as
    // large as a big paste: each frame is read once, on its own.
    QByteArray file;
    for (int i = 0; file.size() < 24 << 20; ++i)
        file += "line " + QByteArray::number(i) + '\n';
    RecordHeader fileHeader = headerFor(BaseKind::FileBytes, u"/x/large.txt"_s);
    QByteArray large = frames::header(fileHeader);
    for (qsizetype at = 0; at < file.size(); at += kBasePiece)
        large += frames::basePiece(
            BaseKind::FileBytes,
            QByteArrayView(file).sliced(at).first(std::min(kBasePiece, file.size() - at)));
    const QString paste = QString(u"貼り付け"_s).repeated(1 << 20);
    large += frames::baseEnd(file.size()) + frames::edit(0, 0, paste);
    QTest::newRow("a large file's record")
        << large << qint64(large.size()) << true << paste + QString::fromLatin1(file)
        << qint64(paste.size() * 2 + 64) << qint64(large.size() + paste.size() * 2 + (64 << 10));
}

// A record is read a frame at a time; what is not a record of ours, or what follows a
// record, is not read into memory, however large the file is.
void TstRecovery::readInPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    QFETCH(bool, usable);
    QFETCH(QString, text);
    QFETCH(qint64, largest);
    QFETCH(qint64, total);
    const CountedSource source(bytes, size);
    const RecordContents read = parse(source);
    QCOMPARE(read.usable, usable);
    QVERIFY2(source.largest <= largest, qPrintable(QString::number(source.largest)));
    QVERIFY2(source.total <= total, qPrintable(QString::number(source.total)));
    const Replayed r = replay(read);
    QCOMPARE(r.ok, usable);
    if (!usable) {
        QVERIFY(!r.problem.isEmpty());
        return;
    }
    QCOMPARE(r.tailLost, size > bytes.size());
    QCOMPARE(r.text, text);
}

void TstRecovery::unusableRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const Written w = writeRecord(3, 2);
    const QByteArray header = frames::header(headerFor(BaseKind::Text));
    const QByteArray piece = frames::basePiece(u"もとの文章"_s);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a record") << QByteArray("hello, world\n");
    QTest::newRow("header cut") << header.first(header.size() - 3);
    QTest::newRow("header only") << header;
    QTest::newRow("base cut") << header + piece.first(piece.size() - 1);
    QTest::newRow("base without its end") << header + piece;
    QTest::newRow("base of another length") << header + piece + frames::baseEnd(3);
    QByteArray damagedBase = w.bytes;
    damagedBase[header.size() + 10] = char(damagedBase[header.size() + 10] ^ 1);
    QTest::newRow("base damaged") << damagedBase;
    RecordHeader future = headerFor(BaseKind::Empty);
    future.version = kFormatVersion + 1;
    QTest::newRow("newer format") << frames::header(future) + frames::baseEnd(0);
    QTest::newRow("edit before the base") << header + frames::edit(0, 0, u"x"_s);
    // Own separators that are not U+2029 of the base.
    QTest::newRow("base separator on another character")
        << header + piece + frames::baseSeparators({1}) + frames::baseEnd(piece.size() - 9);
    const QByteArray separated = frames::basePiece(u"a\u2029b"_s);
    QTest::newRow("base separator past the end")
        << header + separated + frames::baseSeparators({1, 3}) + frames::baseEnd(6);
}

void TstRecovery::unusableRecords()
{
    QFETCH(QByteArray, bytes);
    const RecordContents read = parse(bytes);
    QVERIFY(!read.usable);
    // replay has to accept contents that are not usable and answer with a reason to show, not with
    // an empty text that looks like a success.
    const Replayed r = replay(read);
    QVERIFY(!r.ok);
    QVERIFY(!r.problem.isEmpty());
}

void TstRecovery::fileBaseDecodesAsTheFileLoads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("encoding"); // named by the user, "" for none
    QTest::newRow("code page 932, CRLF") << QByteArray("\x93\xfa\x96\x7b\r\nabc\r\n") << QString();
    QTest::newRow("UTF-8, mixed ends") << QByteArray("\xe6\x97\xa5\n\r\nx\ry") << QString();
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xef\xbb\xbf"
                                                  "a\nb")
                                    << QString();
    QTest::newRow("UTF-16LE with BOM") << QByteArray("\xff\xfe"
                                                     "a\0\r\0\n\0b\0",
                                                     10)
                                       << QString();
    QTest::newRow("lines grouped") << manyLines("\n") << QString();
    QTest::newRow("UTF-16LE named") << QByteArray("a\0b\0\n\0", 6) << u"utf-16le"_s;
    // Bytes that read as other text in the encoding detection picks.
    QTest::newRow("UTF-8 bytes shown as code page 932")
        << QByteArray("\xe6\x97\xa5\xe6\x9c\xac\r\n") << u"cp932"_s;
    QTest::newRow("ISO-2022-JP's old kanji escape")
        << QByteArray("\x1b$@F|\x1b(Jx\r\n") << u"iso-2022-jp"_s;
}

// The text a file base replays to is the text the document had when the file loaded.
void TstRecovery::fileBaseDecodesAsTheFileLoads()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, encoding);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.txt"_s);
    QVERIFY(testsupport::writeFile(path, file));
    QWidget parent;
    RichTextBox box(&parent);
    std::optional<codec::Encoding> forced;
    if (!encoding.isEmpty())
        forced = codec::encodingFromName(encoding);
    QVERIFY(box.LoadFile(path, RichTextBox::rtfText, forced).ok());

    RecordHeader h = headerFor(BaseKind::FileBytes, path);
    h.format = box.format();
    const QByteArray bytes = frames::header(h) + frames::basePiece(BaseKind::FileBytes, file) +
                             frames::baseEnd(file.size());
    const RecordContents read = parse(bytes);
    QCOMPARE(read.header.format.encoding, box.format().encoding);
    QCOMPARE(read.header.format.oldJisKanji, box.format().oldJisKanji);
    QCOMPARE(read.header.format.jisRomanReturn, box.format().jisRomanReturn);
    const Replayed r = replay(read);
    QVERIFY2(r.ok, qPrintable(r.problem));
    QCOMPARE(r.text, box.textWithLineEnds());
}

void TstRecovery::clonedBase_data()
{
    QTest::addColumn<QByteArray>("beside"); // what the file beside the record holds
    QTest::addColumn<bool>("usable");
    const QByteArray file("\xe6\x97\xa5\r\nab");
    QTest::newRow("as written") << file << true;
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("cut short") << file.chopped(1) << false;
    // Has the same length as the original, so only the hash can tell the two apart. The row before
    // it is a byte short.
    QTest::newRow("one byte changed") << QByteArray(file).replace('a', 'b') << false;
}

// A base kept as a clone beside the record replays only with the bytes it was made of.
void TstRecovery::clonedBase()
{
    QFETCH(QByteArray, beside);
    QFETCH(bool, usable);
    const QByteArray file("\xe6\x97\xa5\r\nab");
    RecordHeader h = headerFor(BaseKind::FileBytes, u"/x/f.txt"_s);
    h.format.lineEnd = codec::LineEnd::CRLF;
    const QByteArray bytes =
        frames::header(h) +
        frames::baseClone(file.size(), QCryptographicHash::hash(file, kIdentityHash)) +
        frames::baseEnd(0) + frames::edit(0, 0, u"x"_s);
    RecordContents read = parse(bytes);
    QVERIFY(read.usable);
    QVERIFY(read.clone);
    QVERIFY(!replay(read).ok); // not without its clone
    attachClone(read, beside);
    QCOMPARE(read.usable, usable);
    const Replayed r = replay(read);
    QCOMPARE(r.ok, usable);
    if (usable)
        QCOMPARE(r.text, u"x日\r\nab"_s);
    else
        QVERIFY(!r.problem.isEmpty());
}

void TstRecovery::baseBesideTheRecordGoesWithIt()
{
    QTemporaryDir dir;
    const auto besideOf = [](const QString& record) { return record + u".base"_s; };
    std::unique_ptr<RecordFile> kept = RecordFile::create(dir.path());
    QVERIFY(kept);
    QCOMPARE(kept->basePath(), besideOf(kept->path()));
    QVERIFY(testsupport::writeFile(kept->basePath(), "bytes"));
    const QString aside = kept->setAside();
    QVERIFY(!aside.isEmpty());
    QCOMPARE(kept->readBase(5), QByteArray("bytes"));
    QCOMPARE(kept->readBase(4), QByteArray()); // not the base it names
    QVERIFY(QFile::exists(besideOf(aside)));

    std::unique_ptr<RecordFile> removed = RecordFile::create(dir.path());
    QVERIFY(removed);
    QVERIFY(testsupport::writeFile(removed->basePath(), "bytes"));
    removed->remove();
    QVERIFY(!QFile::exists(removed->path()));
    QVERIFY(!QFile::exists(removed->basePath()));
}

void TstRecovery::journalKeepsTheSavedText_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("untitled") << QByteArray();
    QTest::newRow("code page 932, mixed ends") << QByteArray("\x93\xfa\x96\x7b\r\nab\ncd\r\nef");
    QTest::newRow("lines grouped") << manyLines("\r\n");
}

// Random edits through the document's own operations, undo and redo among them: the
// record replays to the text Save would write.
void TstRecovery::journalKeepsTheSavedText()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.txt"_s);
    QWidget parent;
    RichTextBox box(&parent);
    Journal journal(box, dir.filePath(u"state"_s));
    if (!file.isEmpty()) {
        QVERIFY(testsupport::writeFile(path, file));
        QVERIFY(box.LoadFile(path).ok());
        journal.startFile(path);
    }
    EditScript script(99);
    for (int i = 0; i < 60; ++i) {
        const int size = int(box.Text().size());
        switch (script.rng().bounded(5)) {
        case 0:
            box.widget()->undo();
            break;
        case 1:
            box.widget()->redo();
            break;
        default:
            box.SetSelStart(int(script.rng().bounded(size + 1)));
            box.SetSelLength(int(script.rng().bounded(5)));
            box.SetSelText(script.randomText(3));
        }
        if (i % 20 == 19)
            journal.sync();
    }
    journal.sync();
    const QString recordPath = journal.recordPath();
    QVERIFY(!recordPath.isEmpty());
    QFile record(recordPath);
    QVERIFY(record.open(QIODevice::ReadOnly));
    RecordContents read = parse(record.readAll());
    QVERIFY(read.usable);
    // The file's bytes are kept beside the record where the file system can clone them.
    QFile beside(recordPath + u".base"_s);
    QCOMPARE(read.clone.has_value(), beside.exists());
    if (read.clone && beside.open(QIODevice::ReadOnly))
        attachClone(read, beside.readAll());
    QVERIFY(read.usable);
    QCOMPARE(read.header.path, file.isEmpty() ? QString() : path);
    QCOMPARE(read.identity.has_value(), !file.isEmpty());
    if (read.identity)
        QCOMPARE(read.identity->hash, readIdentity(path)->hash);
    const Replayed r = replay(read);
    QVERIFY(r.ok);
    QVERIFY(!r.tailLost);
    QCOMPARE(r.text, box.textWithLineEnds());
}

void TstRecovery::typedSeparatorsComeBackAsTyped_data()
{
    QTest::addColumn<QByteArray>("file"); // UTF-8
    QTest::newRow("untitled") << QByteArray();
    QTest::newRow("paragraph separator ends") << QByteArray("a\xe2\x80\xa9"
                                                            "b\xe2\x80\xa9");
    QTest::newRow("line feeds, a file's own U+2028") << QByteArray("a\xe2\x80\xa8"
                                                                   "b\nc\n");
}

// U+2028, U+2029, U+FDD0 and U+FDD1 typed into a text (characters, not line ends) come
// back from the record as they were: the same text shown and the same bytes saved,
// also after the restored text is recorded and restored again.
void TstRecovery::typedSeparatorsComeBackAsTyped()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.txt"_s);
    const QString state = dir.filePath(u"state"_s);
    QWidget parent;
    RichTextBox typed(&parent);
    Journal journal(typed, state);
    if (!file.isEmpty()) {
        QVERIFY(testsupport::writeFile(path, file));
        QVERIFY(typed.LoadFile(path).ok());
        journal.startFile(path);
    }
    typed.setEncoding(codec::Encoding::Utf8, false);
    typed.SetSelStart(1);
    typed.SetSelText(u"\u2029x\uFDD0\r\n\u2028"_s);
    typed.SetSelStart(int(typed.Text().size()));
    typed.SetSelText(u"\uFDD1\u2029"_s);
    typed.SetSelStart(2);
    typed.SetSelLength(2); // a removal among them
    typed.SetSelText(u"\u2029"_s);
    QVERIFY(typed.Text().contains(u'\u2029'));

    const auto restored = [&](Journal& from, RichTextBox& into) {
        from.sync();
        const Replayed r = replay(readRecord(from.recordPath()));
        QVERIFY2(r.ok, qPrintable(r.problem));
        QVERIFY(!r.tailLost);
        QVERIFY(into.restoreText(r.text, typed.format(), QString(), r.ownSeparators).ok());
        QCOMPARE(into.Text(), typed.Text());
        QCOMPARE(into.textWithLineEnds(), typed.textWithLineEnds());
        const QString mine = dir.filePath(u"typed.txt"_s);
        const QString theirs = dir.filePath(u"restored.txt"_s);
        QVERIFY(typed.SaveFile(mine).ok());
        QVERIFY(into.SaveFile(theirs).ok());
        QCOMPARE(testsupport::readFile(theirs), testsupport::readFile(mine));
    };
    RichTextBox once(&parent);
    restored(journal, once);
    if (QTest::currentTestFailed())
        return;
    // The restored text's own record, started from the text as it was put back.
    Journal again(once, dir.filePath(u"state2"_s));
    again.startRestored(QString());
    RichTextBox twice(&parent);
    restored(again, twice);
}

void TstRecovery::journalWritesAfterAPause()
{
    QTemporaryDir dir;
    QWidget parent;
    RichTextBox box(&parent);
    Journal journal(box, dir.filePath(u"state"_s), Journal::Timing{50, 200});
    box.SetSelText(u"一"_s);
    QCOMPARE(journal.recordPath(), QString());
    QTRY_VERIFY(!journal.recordPath().isEmpty());
    QFile record(journal.recordPath());
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(replay(parse(record.readAll())).text, u"一"_s);

    // Steady typing, never pausing long enough: written at the latest after longestMs.
    QElapsedTimer clock;
    clock.start();
    int typed = 0;
    for (;;) {
        box.SetSelText(u"x"_s);
        ++typed;
        QTest::qWait(20);
        record.seek(0);
        if (replay(parse(record.readAll())).text.size() > 1)
            break;
        QVERIFY2(clock.elapsed() < 5000, "nothing written while typing went on");
    }
    QVERIFY(typed > 200 / 20 / 2);
}

// The caret goes into the record with the edits, and on its own when it alone moved; the
// last one written is read back.
void TstRecovery::journalWritesTheCaret()
{
    QTemporaryDir dir;
    QWidget parent;
    RichTextBox box(&parent);
    Journal journal(box, dir.filePath(u"state"_s), Journal::Timing{50, 200});
    const auto written = [&]() -> std::optional<Caret> {
        QFile record(journal.recordPath());
        if (!record.open(QIODevice::ReadOnly))
            return std::nullopt;
        return parse(record.readAll()).caret;
    };
    box.SetSelStart(0);
    journal.sync();
    QCOMPARE(journal.recordPath(), QString()); // nothing typed, nothing written
    box.SetSelText(u"一行目\r\n二行目"_s);
    journal.sync();
    QCOMPARE(written(), (Caret{7, 7}));
    // Moved alone: written a moment later, as an edit would be.
    box.SetSelStart(5);
    QTRY_COMPARE(written(), (Caret{5, 5}));
    box.SetSelLength(2);
    journal.sync();
    QCOMPARE(written(), (Caret{5, 7}));
    QFile file(journal.recordPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(replay(parse(file.readAll())).text, u"一行目\r\n二行目"_s);
}

// Records written before the caret was kept still read, and replay.
void TstRecovery::recordOfTheFirstFormat()
{
    RecordHeader h = headerFor(BaseKind::Text);
    h.version = 1;
    const QByteArray bytes = frames::header(h) + frames::basePiece(u"もと"_s) + frames::baseEnd(4) +
                             frames::edit(2, 0, u"の文章"_s);
    const RecordContents read = parse(bytes);
    QVERIFY(read.usable);
    QVERIFY(!read.tailLost);
    QVERIFY(!read.caret);
    QCOMPARE(replay(read).text, u"もとの文章"_s);
}

void TstRecovery::recordIsPrivateAndLocked()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"state/mossline"_s);
    QWidget parent;
    RichTextBox box(&parent);
    Journal journal(box, folder);
    box.SetSelText(u"秘密"_s);
    journal.sync();
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(::stat(QFile::encodeName(journal.recordPath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QVERIFY(journal.recordPath().contains(QString::number(QCoreApplication::applicationPid())));
    // Held by a running program (this one): nobody else may take it.
    QVERIFY(orphans(folder).empty());
    QVERIFY(!RecordFile::lockIfOrphaned(journal.recordPath()));
}

void TstRecovery::restartRemovesTheRecord()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.txt"_s);
    QVERIFY(testsupport::writeFile(path, "abc\n"));
    QWidget parent;
    RichTextBox box(&parent);
    Journal journal(box, dir.filePath(u"state"_s));
    box.SetSelText(u"x"_s);
    journal.sync();
    const QString first = journal.recordPath();
    QVERIFY(QFile::exists(first));
    journal.startFile(path);
    QCOMPARE(journal.recordPath(), QString());
    QVERIFY(!QFile::exists(first));
    // Nothing is written for a start alone, only once something is typed.
    journal.sync();
    QCOMPARE(journal.recordPath(), QString());
}

void TstRecovery::fileChangedBeforeTheFirstWrite()
{
    // Another program rewrites the file after it was loaded and before the first edit is
    // written: the record must not pair the edits with the new bytes.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.txt"_s);
    QVERIFY(testsupport::writeFile(path, "loaded\n"));
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(path).ok());
    Journal journal(box, dir.filePath(u"state"_s));
    journal.startFile(path);
    QVERIFY(testsupport::writeFile(path, "changed by another program\n"));
    box.SetSelStart(6);
    box.SetSelText(u"!"_s);
    journal.sync(); // finds the change
    box.SetSelText(u"?"_s);
    journal.sync();
    QFile record(journal.recordPath());
    QVERIFY(record.open(QIODevice::ReadOnly));
    const RecordContents read = parse(record.readAll());
    QVERIFY(!read.identity);
    QCOMPARE(replay(read).text, u"loaded!?\n"_s);
}

void TstRecovery::keptOnlyWhenAsked()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"state"_s);
    QWidget parent;
    RichTextBox box(&parent);
    QString kept;
    {
        Journal journal(box, folder);
        box.SetSelText(u"消える"_s);
        journal.sync();
        kept = journal.recordPath();
    }
    QVERIFY(!QFile::exists(kept));
    {
        RichTextBox other(&parent);
        Journal journal(other, folder);
        other.SetSelText(u"残る"_s);
        journal.keepOnExit();
        kept = journal.recordPath();
    }
    QVERIFY(QFile::exists(kept));
    const std::vector<Orphan> left = orphans(folder);
    QCOMPARE(left.size(), size_t(1));
    QCOMPARE(replay(parse(*left.front().file)).text, u"残る"_s);
}

void TstRecovery::folderThatCannotBeWrittenIsToldOnce_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("why"); // part of the reason told
    QTest::newRow("a file where a folder must be") << u"file"_s << u"フォルダーではありません"_s;
    QTest::newRow("a link planted as the folder") << u"link"_s << u"シンボリックリンク"_s;
    QTest::newRow("syncs that fail") << u"sync"_s << u"入出力エラー"_s;
}

void TstRecovery::folderThatCannotBeWrittenIsToldOnce()
{
    QFETCH(QString, setup);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QString folder;
    const QString elsewhere = dir.filePath(u"elsewhere"_s);
    QVERIFY(QDir().mkdir(elsewhere));
    if (setup == u"file") {
        const QString blocker = dir.filePath(u"a file"_s);
        QVERIFY(testsupport::writeFile(blocker, "not a folder"));
        folder = blocker + u"/mossline"_s;
    } else if (setup == u"link") {
        folder = dir.filePath(u"mossline"_s);
        QVERIFY(QFile::link(elsewhere, folder));
    } else {
        folder = dir.filePath(u"mossline"_s);
        testhooks::setSyncFailure(EIO);
    }
    const auto syncsAgain = qScopeGuard([] { testhooks::setSyncFailure(0); });
    QWidget parent;
    RichTextBox box(&parent);
    Journal journal(box, folder);
    QSignalSpy told(&journal, &Journal::writeFailed);
    // Told as soon as the first edit finds it, through the event loop, and only then.
    for (int i = 0; i < 3; ++i) {
        box.SetSelText(u"x"_s);
        journal.sync();
        QTRY_COMPARE(told.size(), 1);
    }
    QTest::qWait(50);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.front().at(0).toString(), folder);
    QVERIFY2(told.front().at(1).toString().contains(why),
             qPrintable(told.front().at(1).toString()));
    // A record that cannot be synced is made, but not trusted to keep anything more.
    QCOMPARE(journal.recordPath().isEmpty(), setup != u"sync");
    QCOMPARE(box.Text(), u"xxx"_s);
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(TstRecovery)
#include "tst_recovery.moc"
