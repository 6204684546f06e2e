// Files into a text buffer and back: every encoding read as the codec reads it, saved byte
// for byte (characters with a second code in the file's own bytes, whatever their form),
// edits against a model of the file's bytes, refusals and stops, and Find next over the
// buffer's chunks.
#include "FindAtEveryRange.h"
#include "IconvBytes.h"
#include "PlainSearch.h"
#include "buffer/BufferLoad.h"
#include "buffer/BufferSave.h"
#include "buffer/BufferSearch.h"
#include "text/Converters.h"
#include "text/LineEnds.h"
#include "text/SecondCodes.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using namespace Qt::StringLiterals;

using codec::Encoding;
using codec::LineEnd;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray cp932(const char* s)
{
    return QByteArray(s);
}

// The bytes saved from the buffer as it is now.
QByteArray saved(const textbuf::TextBuffer& buffer, const codec::Format& format,
                 const QString& path, qsizetype pieceChars, FileResult* result = nullptr)
{
    buffersave::Options options;
    if (pieceChars > 0)
        options.pieceChars = pieceChars;
    const FileResult r = buffersave::save(buffer.snapshot(), path, format, nullptr, options);
    if (result)
        *result = r;
    return r.ok() ? readFile(path) : QByteArray();
}

// Every line's end, as the buffer keeps them.
std::vector<LineEnd> endsOf(const textbuf::TextBuffer& buffer)
{
    std::vector<LineEnd> ends;
    for (qint64 line = 0; line + 1 < buffer.lineCount(); ++line)
        ends.push_back(buffer.endOf(line).value_or(LineEnd::PS));
    return ends;
}

std::vector<LineEnd> endsOf(const codec::Decoded& decoded)
{
    std::vector<LineEnd> ends;
    const qsizetype breaks = decoded.text.count(u'\n');
    for (qsizetype line = 0; line < breaks; ++line)
        ends.push_back(decoded.endOf(line));
    return ends;
}

} // namespace

class TstBufferFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void readsAsTheCodecAndSavesByteForByte_data();
    void readsAsTheCodecAndSavesByteForByte();
    void editsKeepTheBytesOfUntouchedCharacters_data();
    void editsKeepTheBytesOfUntouchedCharacters();
    void randomEditsSaveAsTheByteModel_data();
    void randomEditsSaveAsTheByteModel();
    void refusesAsTheCodecAndTheFileAccess_data();
    void refusesAsTheCodecAndTheFileAccess();
    void stopsAndTellsProgress();
    void fileCutShortWhileReadIsRefused();
    void unencodableCharactersAreLocated_data();
    void unencodableCharactersAreLocated();
    void backgroundSaves();
    void backgroundSaveStopsAndLeavesTheFile();
    void findsAsAPlainSearch_data();
    void findsAsAPlainSearch();
    void findAgreesWithAPlainSearch();
    void filesOverTwoGigabytes();
    void memoryRunningOutEndsTheLoadOnly_data();
    void memoryRunningOutEndsTheLoadOnly();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
};

void TstBufferFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstBufferFile::readsAsTheCodecAndSavesByteForByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("named"); // opened with the encoding the codec finds, named
    const auto row = [](const char* name, const QByteArray& bytes, bool named = false) {
        QTest::newRow(name) << bytes << named;
    };
    const QByteArray japanese = cp932("\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C");
    row("code page 932, CRLF", japanese + "\r\n" + japanese + "\r\nlast");
    row("code page 932, every line end and one at the end",
        japanese + "\r\na\nb\rc\r\n\r\r\n\n" + japanese + "\r");
    // 纊 as the converter writes it and as NEC-selected, ∵ in NEC row 13, JIS X 0208 and
    // IBM, ⅰ NEC-selected and IBM, Ⅱ in NEC row 13 and IBM, ￢ in JIS X 0208 and IBM.
    const QByteArray mixed = cp932("\xFA\x5C\xED\x40\x87\x9A\x81\xE6\xFA\x5B\xEE\xEF\xFA\x40"
                                   "\x87\x55\xFA\x4B\x81\xCA\xFA\x54\xEE\xF9");
    row("code page 932, second codes in mixed forms, the standard first",
        japanese + "\r\n" + mixed + "\r\n" + mixed);
    row("code page 932, second codes, NEC-selected first",
        cp932("\xED\x40") + "\r\n" + mixed + japanese);
    row("code page 932, second codes, IBM first", cp932("\xFA\x4A\r\n") + mixed + "\r\n");
    row("code page 932, NEC row 13 first", cp932("\x87\x90\x81\xE0\r\n") + mixed);
    row("code page 932, half-width katakana and second codes",
        cp932("\xB1\xB2\xED\x40\xB3\r\n\xFA\x5C"));
    const QByteArray euc = "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD";
    row("EUC-JP", euc + "\n" + euc + "\r\n");
    // 纊 in JIS X 0212 and in CP51932's two bytes; 褜 likewise.
    row("EUC-JP, JIS X 0212 first",
        euc + "\x8F\xD4\xE3\n\xF9\xA1" + euc + "\x8F\xDC\xDF\xF9\xA2\n");
    row("EUC-JP, two bytes first", euc + "\xF9\xA1\n\x8F\xD4\xE3" + euc + "\xF9\xA2\x8F\xDC\xDF");
    row("ISO-2022-JP", "\x1b$BF|K\\\x1b(B abc\r\n\x1b$B8l\x1b(B\r\n");
    row("ISO-2022-JP, JIS C 6226-1978 kanji and JIS X 0201 Roman",
        "\x1b$@F|K\\\x1b(J abc\r\n\x1b$@8l\x1b(J\r\n");
    // Escapes the writer would write otherwise: a line's own escape to ASCII, kanji on
    // over a line end, returns to JIS X 0201 Roman beside returns to ASCII, both kanji
    // escapes, a second escape to the set it is in, half-width katakana.
    row("ISO-2022-JP, an escape of its own at a line's start",
        "\x1b(Babc\r\n\x1b$BF|K\\\x1b(B\r\n\x1b(Bdef");
    row("ISO-2022-JP, kanji over a line end", "\x1b$BF|\r\nK\\\x1b(B\r\nabc\r\n");
    row("ISO-2022-JP, both returns", "\x1b$BF|\x1b(J a\r\n\x1b$B8l\x1b(B b\r\n\x1b$BK\\\x1b(J\n");
    row("ISO-2022-JP, both kanji escapes", "\x1b$BF|\x1b(B\r\n\x1b$@8l\x1b(B\r\n");
    row("ISO-2022-JP, a second escape to the same set", "\x1b$BF|\x1b$BK\\\x1b(B x\x1b(B\r\n");
    row("ISO-2022-JP, kanji to the end with no return", "abc\r\n\x1b$BF|K\\");
    // The decoder reads a CR and an LF with escapes between them as one line end.
    row("ISO-2022-JP, an escape between a CR and its LF",
        "a\r\x1b$@\nb\r\n\x1b$BF|\x1b(B\r\x1b(J\nc");
    row("ISO-2022-JP, half-width katakana", "\x1b(I12\x1b(B a \x1b$BF|\x1b(B\r\n");
    row("ISO-2022-JP, a last line of its own that returns at the end",
        "\x1b$BF|\x1b(B\r\n\x1b$@F|\x1b(B");
    row("ISO-2022-JP, an escape after kanji and the last line end", "abc\n\x1b$BF|\x1b(B\n\x1b(B");
    row("ISO-2022-JP, an escape to kanji after the last line end", "abc\r\n\x1b$BF|\r\n\x1b$B");
    row("UTF-8", u"日本語\r\nテキスト\n\u2028 \u2029 \uFDD0\uFDD1 😀\r"_s.toUtf8());
    row("UTF-8 with its mark", "\xEF\xBB\xBF" + u"日本語\r\nabc"_s.toUtf8());
    const QString unicode = u"日本語\r\nabc\u2029def\u2028\n😀\r"_s;
    QByteArray le("\xFF\xFE");
    le.append(reinterpret_cast<const char*>(unicode.utf16()), unicode.size() * 2);
    row("UTF-16LE with its mark, a paragraph separator as a line end", le);
    QByteArray be("\xFE\xFF");
    for (const QChar c : unicode)
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    row("UTF-16BE with its mark", be);
    row("UTF-16LE without a mark", QByteArray("a\0b\0\r\0\n\0c\0", 10));
    row("plain ASCII", "abc\r\ndef\r\n");
    row("empty", QByteArray());
    row("code page 932, named", japanese + "\r\n", true);
    // JIS X 0213: か゚ is one code, a kana and its semi-voiced mark; ISO-2022-JP-2004 keeps
    // its shift state to the end of a line.
    const QString x0213 = u"か゚き゚ 𠀋 かき\r\nか゚\r\nabc か゚"_s;
    row("Shift_JIS-2004", iconvBytes("SHIFT_JISX0213", x0213));
    row("EUC-JIS-2004", iconvBytes("EUC-JISX0213", x0213));
    row("ISO-2022-JP-2004", iconvBytes("ISO-2022-JP-3", x0213));
    row("eucJP-ms", iconvBytes("EUC-JP-MS", u"日本語\n\u2170\u2171 髙\n"_s));
}

// A file opens as the codec opens it, whatever the size of the pieces it is read in, and
// saves back to the same bytes, whatever the size of the pieces it is written in.
void TstBufferFile::readsAsTheCodecAndSavesByteForByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, named);
    QString why;
    const std::optional<codec::Decoded> expected = codec::decode(bytes, &why);
    QVERIFY2(expected, qPrintable(why));
    const QString file = path(u"file"_s);
    QVERIFY(writeFile(file, bytes));
    for (const qsizetype pieceBytes : {qsizetype(0), qsizetype(3), qsizetype(17)}) {
        const QString where = u"pieces of "_s + QString::number(pieceBytes);
        bufferload::Options options;
        options.pieceBytes = pieceBytes;
        const std::optional<Encoding> name =
            named ? std::optional<Encoding>(expected->format.encoding) : std::nullopt;
        const bufferload::Loaded loaded = bufferload::load(file, {}, name, options);
        QVERIFY2(loaded.result.ok(), qPrintable(where + u": "_s + loaded.result.reason));
        QVERIFY(loaded.buffer);
        QCOMPARE(loaded.buffer->text(), expected->text);
        QCOMPARE(loaded.format.encoding, expected->format.encoding);
        QCOMPARE(loaded.format.bom, expected->format.bom);
        QCOMPARE(loaded.format.lineEnd, expected->format.lineEnd);
        QCOMPARE(loaded.format.secondForm, expected->format.secondForm);
        QCOMPARE(loaded.format.oldJisKanji, expected->format.oldJisKanji);
        QCOMPARE(loaded.format.jisRomanReturn, expected->format.jisRomanReturn);
        QCOMPARE(loaded.format.named, name);
        QVERIFY2(endsOf(*loaded.buffer) == endsOf(*expected), qPrintable(where));
        QVERIFY(!loaded.buffer->modified());
        // The state of the file as read, as the file access code would give it.
        QByteArray again;
        fileaccess::DiskState disk;
        QVERIFY(fileaccess::readAll(file, again, &disk).ok());
        QVERIFY(loaded.disk.sameStamp(disk));
        QCOMPARE(loaded.disk.contentHash, disk.contentHash);
        for (const qsizetype pieceChars :
             {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(7)}) {
            FileResult r;
            const QByteArray out =
                saved(*loaded.buffer, loaded.format, path(u"out"_s), pieceChars, &r);
            QVERIFY2(r.ok(), qPrintable(where + u", saved in pieces of "_s +
                                        QString::number(pieceChars) + u": "_s + r.reason));
            QVERIFY2(out == bytes,
                     qPrintable(where + u", saved in pieces of "_s + QString::number(pieceChars)));
        }
    }
}

void TstBufferFile::editsKeepTheBytesOfUntouchedCharacters_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("named"); // the encoding the file is opened in; -1 the one found
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("expected");
    const auto row = [](const char* name, const QByteArray& bytes, qint64 from, qint64 to,
                        const QString& typed, const QByteArray& expected, int named = -1) {
        QTest::newRow(name) << bytes << named << from << to << typed << expected;
    };
    // 纊 as the converter writes it (FA 5C), then NEC-selected (ED 40): the first second
    // code makes NEC-selected the file's form.
    const QByteArray nec = cp932("\xFA\x5C"
                                 "a\xED\x40"
                                 "b\r\n");
    row("an edit elsewhere keeps the converter's code", nec, 1, 1, u"x"_s,
        cp932("\xFA\x5C"
              "xa\xED\x40"
              "b\r\n"));
    row("an edit right beside the form's code keeps it", nec, 3, 3, u"y"_s,
        cp932("\xFA\x5C"
              "a\xED\x40"
              "yb\r\n"));
    row("retyped, a character takes the file's form", nec, 0, 1, u"纊"_s,
        cp932("\xED\x40"
              "a\xED\x40"
              "b\r\n"));
    row("taken with its neighbour and typed again, the file's form", nec, 0, 2, u"纊a"_s,
        cp932("\xED\x40"
              "a\xED\x40"
              "b\r\n"));
    // ∵ in NEC row 13, then in JIS X 0208: no second form, and NEC row 13 is kept.
    const QByteArray row13 = cp932("\x87\x9A"
                                   "a\x81\xE6\r\n");
    row("NEC row 13 kept beside an edit", row13, 0, 0, u"z"_s,
        cp932("z\x87\x9A"
              "a\x81\xE6\r\n"));
    row("NEC row 13 retyped, JIS X 0208", row13, 0, 1, u"∵"_s,
        cp932("\x81\xE6"
              "a\x81\xE6\r\n"));
    // Ⅰ in IBM's code makes IBM the form; Ⅰ of NEC row 13 and ∵ of JIS X 0208 are kept.
    const QByteArray ibm = cp932("\xFA\x4A\x87\x54\x81\xE6");
    row("IBM file, other forms kept", ibm, 3, 3, u"a"_s,
        cp932("\xFA\x4A\x87\x54\x81\xE6"
              "a"));
    row("IBM file, typed in IBM's codes", ibm, 3, 3, u"Ⅰ∵"_s,
        cp932("\xFA\x4A\x87\x54\x81\xE6\xFA\x4A\xFA\x5B"));
    row("IBM file, an edit between two kept characters", ibm, 2, 2, u"b"_s,
        cp932("\xFA\x4A\x87\x54"
              "b\x81\xE6"));
    // 纊 in JIS X 0212 makes it EUC-JP's form; CP51932's two bytes are kept.
    const QByteArray euc = "\x8F\xD4\xE3"
                           "a\xF9\xA1\n";
    const int eucJp = int(Encoding::EucJp);
    row("EUC-JP keeps the two bytes in a JIS X 0212 file", euc, 1, 2, u"b"_s,
        "\x8F\xD4\xE3"
        "b\xF9\xA1\n",
        eucJp);
    row("and writes a typed one in JIS X 0212", euc, 2, 3, u"纊"_s,
        "\x8F\xD4\xE3"
        "a\x8F\xD4\xE3\n",
        eucJp);
    // ISO-2022-JP: a line edited is written as the writer writes it, the others keep their
    // escapes (here an escape to ASCII of their own at their start).
    const QByteArray jis = "\x1b(Babc\r\n\x1b$BF|\x1b(B\r\n\x1b(Bdef\r\n";
    row("ISO-2022-JP, an edit on a line of kanji", jis, 4, 5, u"本"_s,
        "\x1b(Babc\r\n\x1b$BK\\\x1b(B\r\n\x1b(Bdef\r\n");
    row("ISO-2022-JP, an edit on the first line", jis, 0, 1, u"x"_s,
        "xbc\r\n\x1b$BF|\x1b(B\r\n\x1b(Bdef\r\n");
    row("ISO-2022-JP, kanji typed into the last line", jis, 9, 9, u"語"_s,
        "\x1b(Babc\r\n\x1b$BF|\x1b(B\r\ndef\x1b$B8l\x1b(B\r\n");
    row("ISO-2022-JP, typed after the last line", jis, 10, 10, u"g"_s,
        "\x1b(Babc\r\n\x1b$BF|\x1b(B\r\n\x1b(Bdef\r\ng");
    // A line end returns the reader to ASCII from kanji: the line after one that ends in
    // kanji is ASCII however the line before is written.
    const QByteArray kanjiToTheEnd = "\x1b$BF|\r\n$\"\r\n";
    row("ISO-2022-JP, an edit on a line that ends in kanji", kanjiToTheEnd, 0, 1, u"x"_s,
        "x\r\n$\"\r\n");
    // A line kept with an escape of its own at its start goes on from any set without
    // another escape before it (one would name a set with nothing in it).
    const QByteArray ownEscape = "\x1b$BF|\x1b(B\r\n\x1b$@F|\x1b(B\r\n";
    row("ISO-2022-JP, kanji typed before a line's own escape", ownEscape, 2, 2, u"日"_s,
        "\x1b$BF|\x1b(B\r\n\x1b$BF|\x1b$@F|\x1b(B\r\n");
    row("a typed break takes the document's own end", "a\r\nb\nc\r\nd", 5, 5, u"\n"_s,
        "a\r\nb\nc\r\n\r\nd");
    row("a break typed again over one of another end takes the own end", "a\r\nb\nc\r\nd", 3, 4,
        u"\n"_s, "a\r\nb\r\nc\r\nd");
    row("the other ends stay as they were", "a\nb\rc\nd\n", 1, 1, u"x"_s, "ax\nb\rc\nd\n");
}

void TstBufferFile::editsKeepTheBytesOfUntouchedCharacters()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, named);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    const QString file = path(u"file"_s);
    QVERIFY(writeFile(file, bytes));
    const std::optional<Encoding> name =
        named >= 0 ? std::optional<Encoding>(Encoding(named)) : std::nullopt;
    for (const qsizetype pieceBytes : {qsizetype(0), qsizetype(2)}) {
        bufferload::Options options;
        options.pieceBytes = pieceBytes;
        const bufferload::Loaded loaded = bufferload::load(file, {}, name, options);
        QVERIFY2(loaded.result.ok(), qPrintable(loaded.result.reason));
        loaded.buffer->replace(from, to, typed);
        for (const qsizetype pieceChars : {qsizetype(0), qsizetype(1), qsizetype(3)})
            QCOMPARE(saved(*loaded.buffer, loaded.format, path(u"out"_s), pieceChars), expected);
        // Undone, the file's bytes again.
        QVERIFY(loaded.buffer->undo());
        QCOMPARE(saved(*loaded.buffer, loaded.format, path(u"out"_s), 0), bytes);
    }
}

namespace {

// A file as characters, each with the bytes it has in the file: what saving must give
// back for every character no edit touched.
struct ByteModel {
    struct Unit {
        QChar ch; // '\n' for a break
        QByteArray bytes;
    };
    std::vector<Unit> units;

    QString text() const
    {
        QString t;
        for (const Unit& u : units)
            t += u.ch;
        return t;
    }
    QByteArray bytes() const
    {
        QByteArray b;
        for (const Unit& u : units)
            b += u.bytes;
        return b;
    }
};

struct Alphabet {
    Encoding enc;
    // Characters with their bytes in the file, in every form they may have.
    std::vector<ByteModel::Unit> inFile;
    QString typed; // characters typed
};

} // namespace

void TstBufferFile::randomEditsSaveAsTheByteModel_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("first"); // what the file starts with: its form
    QTest::newRow("code page 932, the form of the first second code")
        << int(Encoding::Cp932) << QByteArray("a");
    QTest::newRow("code page 932, NEC-selected IBM") << int(Encoding::Cp932) << cp932("\xED\x40");
    QTest::newRow("code page 932, IBM") << int(Encoding::Cp932) << cp932("\xFA\x4A");
    QTest::newRow("EUC-JP, two bytes") << int(Encoding::EucJp) << QByteArray("\xF9\xA1");
    QTest::newRow("EUC-JP, JIS X 0212") << int(Encoding::EucJp) << QByteArray("\x8F\xD4\xE3");
}

// Random edits, undos and redos on a loaded file with characters of every form: the saved
// bytes are the model's, every untouched character with its own bytes, every typed one in
// the file's form.
void TstBufferFile::randomEditsSaveAsTheByteModel()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, first);
    const auto enc = Encoding(encoding);
    std::vector<ByteModel::Unit> alphabet;
    const auto add = [&](const QString& ch, const QByteArray& bytes) {
        alphabet.push_back({ch[0], bytes});
    };
    add(u"a"_s, "a");
    add(u"\n"_s, "\r\n");
    add(u"\n"_s, "\n");
    if (enc == Encoding::Cp932) {
        add(u"日"_s, "\x93\xFA");
        add(u"纊"_s, "\xFA\x5C");
        add(u"纊"_s, "\xED\x40");
        add(u"褜"_s, "\xFA\x5D");
        add(u"褜"_s, "\xED\x41");
        add(u"∵"_s, "\x87\x9A");
        add(u"∵"_s, "\x81\xE6");
        add(u"∵"_s, "\xFA\x5B");
        add(u"ⅰ"_s, "\xEE\xEF");
        add(u"ⅰ"_s, "\xFA\x40");
        add(u"Ⅱ"_s, "\x87\x55");
        add(u"Ⅱ"_s, "\xFA\x4B");
        add(u"ｱ"_s, "\xB1");
    } else {
        add(u"日"_s, "\xC6\xFC");
        add(u"纊"_s, "\xF9\xA1");
        add(u"纊"_s, "\x8F\xD4\xE3");
        add(u"褜"_s, "\xF9\xA2");
        add(u"褜"_s, "\x8F\xDC\xDF");
        add(u"ｱ"_s, "\x8E\xB1");
    }
    const QString typed = enc == Encoding::Cp932 ? u"a\n日纊褜∵ⅰⅡｱ"_s : u"a\n日纊褜ｱ"_s;
    const QString file = path(u"file"_s);
    for (quint32 seed = 1; seed <= 30; ++seed) {
        QRandomGenerator rng(seed);
        ByteModel model;
        // The first character shows the file's form; a CR is never followed by an LF of
        // its own.
        std::optional<codec::Decoded> firstChar = codec::decode(first, nullptr, {}, enc);
        QVERIFY(firstChar);
        model.units.push_back({firstChar->text[0], first});
        for (int i = 0, n = int(rng.bounded(60)); i < n; ++i)
            model.units.push_back(alphabet[rng.bounded(quint32(alphabet.size()))]);
        const QByteArray bytes = model.bytes();
        QVERIFY(writeFile(file, bytes));
        bufferload::Options options;
        options.pieceBytes = 1 + rng.bounded(40);
        const bufferload::Loaded loaded = bufferload::load(file, {}, enc, options);
        QVERIFY2(loaded.result.ok(), qPrintable(loaded.result.reason));
        textbuf::TextBuffer& buffer = *loaded.buffer;
        QCOMPARE(buffer.text(), model.text());
        const QByteArray ownEnd = codec::lineEndChars(loaded.format.lineEnd).toLatin1();
        const auto typedBytes = [&](QChar c) {
            if (c == u'\n')
                return ownEnd;
            QByteArray b;
            codec::convert::encodePiece(enc, QStringView(&c, 1), b);
            codec::secondcodes::writeIn(enc, loaded.format.secondForm, b);
            return b;
        };
        std::vector<std::vector<ByteModel::Unit>> undo, redo;
        for (int step = 0; step < 25; ++step) {
            const quint32 what = rng.bounded(8);
            if (what == 0 && !undo.empty()) {
                QVERIFY(buffer.undo());
                redo.push_back(model.units);
                model.units = undo.back();
                undo.pop_back();
            } else if (what == 1 && !redo.empty()) {
                QVERIFY(buffer.redo());
                undo.push_back(model.units);
                model.units = redo.back();
                redo.pop_back();
            } else {
                const auto size = qint64(model.units.size());
                const qint64 from = rng.bounded(int(size) + 1);
                const qint64 to = from + rng.bounded(int(std::min<qint64>(4, size - from)) + 1);
                QString text;
                for (int k = int(rng.bounded(4)); k > 0; --k)
                    text += typed[rng.bounded(int(typed.size()))];
                if (from == to && text.isEmpty())
                    continue; // no change, no step
                undo.push_back(model.units);
                redo.clear();
                std::vector<ByteModel::Unit> inserted;
                for (const QChar c : text)
                    inserted.push_back({c, typedBytes(c)});
                model.units.erase(model.units.begin() + from, model.units.begin() + to);
                model.units.insert(model.units.begin() + from, inserted.begin(), inserted.end());
                buffer.replace(from, to, text);
            }
            QCOMPARE(buffer.text(), model.text());
            if (step % 6 == 5 || step == 24) {
                const qsizetype pieceChars = 1 + rng.bounded(9);
                const QByteArray out = saved(buffer, loaded.format, path(u"out"_s), pieceChars);
                if (out != model.bytes()) {
                    qWarning() << "seed" << seed << "step" << step << "file" << bytes.toHex()
                               << "saved" << out.toHex() << "model" << model.bytes().toHex();
                }
                QCOMPARE(out, model.bytes());
            }
        }
    }
}

void TstBufferFile::refusesAsTheCodecAndTheFileAccess_data()
{
    QTest::addColumn<QString>("kind"); // what stands at the path
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("named"); // -1 none
    QTest::newRow("nothing there") << u"none"_s << QByteArray() << -1;
    QTest::newRow("a folder") << u"folder"_s << QByteArray() << -1;
    QTest::newRow("a named pipe") << u"fifo"_s << QByteArray() << -1;
    QTest::newRow("a device") << u"/dev/null"_s << QByteArray() << -1;
    QTest::newRow("not readable") << u"unreadable"_s << QByteArray("abc") << -1;
    QTest::newRow("bytes no encoding reads")
        << u"file"_s << QByteArray("\x82\xA0\xFF\xFE\x80\x81\xFF") << -1;
    QTest::newRow("not in the encoding named")
        << u"file"_s << QByteArray("\x82\xA0\x82") << int(Encoding::Utf8);
    QTest::newRow("a mark on bytes that are not its encoding")
        << u"file"_s << QByteArray("\xEF\xBB\xBF\x82\xA0") << -1;
}

// What the codec and the file access code refuse, the load refuses with the same reasons;
// no buffer comes of it.
void TstBufferFile::refusesAsTheCodecAndTheFileAccess()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(int, named);
    QString file = path(u"it"_s);
    if (kind == u"folder"_s)
        QVERIFY(QDir().mkdir(file));
    else if (kind == u"fifo"_s)
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else if (kind.startsWith(u'/'))
        file = kind;
    else if (kind != u"none"_s)
        QVERIFY(writeFile(file, bytes));
    if (kind == u"unreadable"_s) {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        QVERIFY(QFile::setPermissions(file, {}));
    }
    const std::optional<Encoding> name =
        named >= 0 ? std::optional<Encoding>(Encoding(named)) : std::nullopt;
    const bufferload::Loaded loaded = bufferload::load(file, {}, name);
    QVERIFY(!loaded.result.ok());
    QVERIFY(!loaded.buffer);
    QVERIFY(!loaded.result.reason.isEmpty());
    QByteArray read;
    const FileResult access = fileaccess::readAll(file, read);
    if (!access.ok()) {
        QCOMPARE(loaded.result.kind, access.kind);
        QCOMPARE(loaded.result.reason, access.reason);
        return;
    }
    QString why;
    QVERIFY(!codec::decode(read, &why, {}, name));
    QCOMPARE(loaded.result.kind, FileResult::Kind::Undecodable);
    QCOMPARE(loaded.result.reason, why);
}

void TstBufferFile::stopsAndTellsProgress()
{
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += "\x93\xFA\x96\x7B\x8C\xEA line " + QByteArray::number(i) + "\r\n";
    const QString file = path(u"file"_s);
    QVERIFY(writeFile(file, bytes));
    bufferload::Options options;
    options.pieceBytes = 1000;
    // Told in order, to 100.
    std::vector<int> told;
    const bufferload::Loaded loaded = bufferload::load(
        file,
        [&](int percent) {
            if (percent >= 0)
                told.push_back(percent);
            return true;
        },
        {}, options);
    QVERIFY(loaded.result.ok());
    QVERIFY(told.size() > 2);
    QVERIFY(std::is_sorted(told.begin(), told.end()));
    QCOMPARE(told.back(), 100);
    // Stopped at every point it asks, the load is stopped with nothing left of it.
    for (int stopAt = 0;; ++stopAt) {
        int asked = 0;
        const bufferload::Loaded stopped = bufferload::load(
            file, [&](int) { return asked++ < stopAt; }, {}, options);
        if (stopped.result.ok()) {
            QVERIFY(stopAt > 2);
            break;
        }
        QCOMPARE(stopped.result.kind, FileResult::Kind::Cancelled);
        QCOMPARE(stopped.result.reason, u"読み込みを中止しました。"_s);
        QVERIFY(!stopped.buffer);
    }
}

// Another program cuts the file short while it is read: the bytes no longer there are not
// taken for text (nor do they end the program), and the file is refused.
void TstBufferFile::fileCutShortWhileReadIsRefused()
{
    QByteArray bytes;
    for (int i = 0; i < 40000; ++i)
        bytes += "\x93\xFA\x96\x7B line " + QByteArray::number(i) + "\r\n";
    const QString file = path(u"file"_s);
    QVERIFY(writeFile(file, bytes));
    bufferload::Options options;
    options.pieceBytes = 4096;
    bool cut = false;
    const bufferload::Loaded loaded = bufferload::load(
        file,
        [&](int) {
            if (!cut)
                cut = ::truncate(QFile::encodeName(file).constData(), 0) == 0;
            return true;
        },
        {}, options);
    QVERIFY(cut);
    QCOMPARE(loaded.result.kind, FileResult::Kind::ReadFailed);
    QVERIFY(!loaded.result.reason.isEmpty());
    QVERIFY(!loaded.buffer);
    // The next file opens as any other.
    QVERIFY(writeFile(file, "abc"));
    const bufferload::Loaded again = bufferload::load(file);
    QVERIFY(again.result.ok());
    QCOMPARE(again.buffer->text(), u"abc"_s);
}

void TstBufferFile::unencodableCharactersAreLocated_data()
{
    QTest::addColumn<QString>("text"); // typed into an empty code page 932 file
    QTest::addColumn<qsizetype>("pieceChars");
    QTest::newRow("on the first line") << u"ab😀"_s << qsizetype(0);
    QTest::newRow("past pieces of many lines")
        << u"x\n"_s.repeated(40) + u"abc\u00E9"_s << qsizetype(5);
    QTest::newRow("in a long line")
        << u"y"_s.repeated(50) + u"\n"_s + u"z"_s.repeated(3) + u"\U0001F600"_s << qsizetype(4);
}

// A character the file's encoding cannot hold stops the save with its place, counted as the
// codec counts it; the file is left as it was.
void TstBufferFile::unencodableCharactersAreLocated()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, pieceChars);
    const QString file = path(u"file"_s);
    QVERIFY(writeFile(file, "old\r\n"));
    bufferload::Loaded loaded = bufferload::load(file);
    QVERIFY(loaded.result.ok());
    loaded.buffer->replace(0, loaded.buffer->size(), text);
    FileResult r;
    saved(*loaded.buffer, loaded.format, file, pieceChars, &r);
    QCOMPARE(r.kind, FileResult::Kind::Unencodable);
    codec::Unencodable expected;
    QVERIFY(
        !codec::encode(loaded.buffer->text().replace(u'\n', u"\r\n"_s), loaded.format, &expected));
    QCOMPARE(r.failure.ch, expected.ch);
    QCOMPARE(r.failure.line, expected.line);
    QCOMPARE(readFile(file), QByteArray("old\r\n"));
}

void TstBufferFile::backgroundSaves()
{
    QByteArray bytes;
    for (int i = 0; i < 2000; ++i)
        bytes += "\xED\x40\xFA\x5C line " + QByteArray::number(i) + "\r\n";
    const QString file = path(u"file"_s);
    QVERIFY(writeFile(file, bytes));
    const bufferload::Loaded loaded = bufferload::load(file);
    QVERIFY(loaded.result.ok());
    loaded.buffer->replace(0, 0, u"褜"_s);
    const textbuf::Snapshot snapshot = loaded.buffer->snapshot();
    // The buffer goes on changing: the save writes the snapshot.
    loaded.buffer->replace(0, 3, u"changed"_s);
    int calls = 0;
    FileResult result;
    fileaccess::DiskState state;
    buffersave::Options options;
    options.pieceChars = 333;
    auto save = std::make_unique<buffersave::Background>(
        snapshot, file, loaded.format, options,
        [&](const FileResult& r, const fileaccess::DiskState& s) {
            ++calls;
            result = r;
            state = s;
        });
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20000);
    QVERIFY2(result.ok(), qPrintable(result.reason));
    QCOMPARE(save->percent(), 100);
    QCOMPARE(readFile(file), "\xED\x41" + bytes);
    QVERIFY(state.sameStamp(fileaccess::stateOf(file)));
    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);
}

void TstBufferFile::backgroundSaveStopsAndLeavesTheFile()
{
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    const QString file = path(u"file"_s);
    QVERIFY(writeFile(file, bytes));
    const bufferload::Loaded loaded = bufferload::load(file);
    QVERIFY(loaded.result.ok());
    loaded.buffer->replace(0, 0, u"new "_s);
    buffersave::Options options;
    options.pieceChars = 100;
    // Stopped while the writer waits for a piece: nothing is written.
    std::unique_ptr<buffersave::Background> save;
    std::atomic<bool> stopped{false};
    buffersave::testhooks::setWriterStep([&](buffersave::testhooks::WriterStep step) {
        if (step == buffersave::testhooks::WriterStep::Waits && !stopped.exchange(true))
            save->stop();
    });
    int calls = 0;
    FileResult result;
    save = std::make_unique<buffersave::Background>(
        loaded.buffer->snapshot(), file, loaded.format, options,
        [&](const FileResult& r, const fileaccess::DiskState&) {
            ++calls;
            result = r;
        });
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20000);
    buffersave::testhooks::setWriterStep({});
    if (stopped) {
        QCOMPARE(result.kind, FileResult::Kind::Cancelled);
        QCOMPARE(result.reason, u"保存を中止しました。"_s);
        QCOMPARE(readFile(file), bytes);
    } else {
        // Every piece was ready before the writer wanted it.
        QVERIFY(result.ok());
    }
    // Destroyed at once, the save is waited for: the file is the old one or the new one,
    // whole, and nothing is told.
    calls = 0;
    save = std::make_unique<buffersave::Background>(
        loaded.buffer->snapshot(), file, loaded.format, options,
        [&](const FileResult&, const fileaccess::DiskState&) { ++calls; });
    save.reset();
    const QByteArray now = readFile(file);
    QVERIFY(now == bytes || now == "new " + bytes);
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);
}

namespace {

// A buffer of text read from UTF-8 bytes, in chunks of pieceBytes.
std::unique_ptr<textbuf::TextBuffer> bufferOf(const QString& fileText, qsizetype pieceBytes)
{
    bufferload::Options options;
    options.pieceBytes = pieceBytes;
    bufferload::Loaded loaded =
        bufferload::loadBytes(fileText.toUtf8(), {}, Encoding::Utf8, options);
    return std::move(loaded.buffer);
}

QString shown(QString fileText)
{
    return fileText.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
}

} // namespace

void TstBufferFile::findsAsAPlainSearch_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("what");
    QTest::addColumn<qint64>("at");       // where Text() has the match; -1 none
    QTest::addColumn<qint64>("from");     // a Text() offset
    QTest::addColumn<qsizetype>("range"); // the ranges' size; 0 the program's own
    const auto row = [](const char* name, const QString& file, const QString& what, qint64 at,
                        qint64 from = 0, qsizetype range = 0) {
        QTest::newRow(name) << file << what << at << from << range;
    };
    const QString xs = u"x"_s.repeated(100);
    row("over a line break", u"x\r\nalpha\r\nbeta\r\n"_s, u"a\nb"_s, 6);
    row("over a break with another end", u"alpha\nbeta\r\n"_s, u"alpha\nbeta"_s, 0);
    row("across the cut between two ranges, from the first one's last place",
        u"x"_s.repeated(299) + u"cutme"_s + xs, u"cutme"_s, 299, 0, 300);
    row("across chunks", u"y"_s.repeated(50) + u"needle"_s + xs, u"NEEDLE"_s, 50);
    row("the earliest of several ranges' matches",
        xs + xs + u"hit"_s + xs.repeated(7) + u"hit"_s + xs, u"hit"_s, 200, 0, 100);
    row("from inside a match, the next one", u"abcabc"_s, u"abc"_s, 3, 1);
    row("a match at from itself", u"abc abc"_s, u"abc"_s, 4, 4);
    row("wraps around to the start", u"abc "_s + xs.repeated(5), u"abc"_s, 0, 10, 100);
    row("wraps around to a match running over from", u"xxabcxx"_s, u"abc"_s, 2, 3, 1);
    row("from the end of the text", u"abc"_s, u"abc"_s, 0, 3);
    row("ASCII letters in either case", u"Hello WoRlD"_s, u"wORld"_s, 6);
    row("full-width letters in the other case are a miss", u"ＡＢＣ"_s, u"ａｂｃ"_s, -1);
    row("the Kelvin sign is not a k", u"\u212A"_s, u"k"_s, -1);
    row("punctuation is not a letter's other case", u"{"_s, u"["_s, -1);
    row("a U+2028 that is a character", u"a\u2028b\r\n"_s, u"a\u2028b"_s, 0);
    row("a line break is not a U+2028", u"a\u2028b\r\n"_s, u"a\nb"_s, -1);
    row("a U+2029 in UTF-8 is a line break", u"a\u2029b"_s, u"a\nb"_s, 0);
    row("not found", xs.repeated(30), u"xy"_s, -1);
    row("nothing to look for", u"abc"_s, QString(), -1);
    row("in an empty document", QString(), u"a"_s, -1);
    row("longer than the text", u"ab"_s, u"abc"_s, -1);
    row("longer than a range", xs + u"z"_s.repeated(700) + xs, u"Z"_s.repeated(700), 100, 0, 64);
}

void TstBufferFile::findsAsAPlainSearch()
{
    QFETCH(QString, file);
    QFETCH(QString, what);
    QFETCH(qint64, at);
    QFETCH(qint64, from);
    QFETCH(qsizetype, range);
    for (const qsizetype pieceBytes : {qsizetype(0), qsizetype(1), qsizetype(13)}) {
        const std::unique_ptr<textbuf::TextBuffer> buffer = bufferOf(file, pieceBytes);
        QVERIFY(buffer);
        QCOMPARE(buffer->text(), shown(file).replace(u'\u2029', u'\n'));
        const QString wrong =
            findtest::findsAtEveryRange(buffer->snapshot(), what, from, range, at);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
}

void TstBufferFile::findAgreesWithAPlainSearch()
{
    // Random files of few letters (so that needles match often), lines of every length
    // and end, read in chunks of many sizes and edited; needles from their text in
    // another case, or made up; every range size.
    QRandomGenerator rng(23);
    const QString letters = u"abAB \u2028日"_s;
    const QString ends[] = {u"\r\n"_s, u"\n"_s, u"\r"_s};
    for (int round = 0; round < 24; ++round) {
        QString file;
        for (int i = 0, lines = int(rng.bounded(60)); i < lines; ++i) {
            const auto length = round % 4 == 1 && i == lines / 2 ? 3000 + rng.bounded(3000)
                                                                 : qsizetype(rng.bounded(12));
            for (qsizetype k = 0; k < length; ++k)
                file += letters[rng.bounded(int(letters.size()))];
            file += ends[rng.bounded(3)];
        }
        const std::unique_ptr<textbuf::TextBuffer> buffer = bufferOf(file, 1 + rng.bounded(200));
        QVERIFY(buffer);
        for (int e = 0; e < 3 && buffer->size() > 0; ++e) {
            const qint64 at = rng.bounded(int(buffer->size()));
            buffer->replace(at, std::min(buffer->size(), at + rng.bounded(5)), u"aB"_s);
        }
        const QString text = buffer->text();
        for (int n = 0; n < 20; ++n) {
            QString what;
            if (rng.bounded(4) == 0 || text.isEmpty()) {
                for (int k = 1 + int(rng.bounded(4)); k > 0; --k)
                    what += letters[rng.bounded(int(letters.size()))];
            } else {
                const auto start = qsizetype(rng.bounded(int(text.size())));
                what = text.mid(start, 1 + rng.bounded(12));
                for (QChar& c : what) {
                    if (rng.bounded(2) == 0)
                        c = c == u'a' ? u'A' : c == u'B' ? u'b' : c;
                }
            }
            const auto from = qsizetype(rng.bounded(int(text.size()) + 1));
            const qsizetype expected = plainsearch::find(text, what, from);
            for (const qsizetype range :
                 {qsizetype(0), qsizetype(1), qsizetype(5), qsizetype(97)}) {
                const std::optional<buffersearch::Match> match =
                    buffersearch::find(buffer->snapshot(), what, from, range);
                QCOMPARE(match ? match->start : -1, expected);
            }
        }
    }
}

// A file over 2^31 bytes opens, finds past 2^31, takes an edit there and saves byte for
// byte: mostly a hole (NUL characters), with text at both ends.
void TstBufferFile::filesOverTwoGigabytes()
{
    constexpr qint64 kSize = (qint64(1) << 31) + (qint64(1) << 20);
    // The text (two bytes a character), the file and the saved file in memory where the
    // folder is a tmpfs, with room to spare.
    if (!fileaccess::fitsInMemory(kSize, 5 * kSize).ok())
        QSKIP("not enough memory for a file over 2 GB");
    const QString folder = QDir(u"/dev/shm"_s).exists() ? u"/dev/shm"_s : m_dir->path();
    QTemporaryDir dir(folder + u"/bufferfile-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"big"_s);
    const QByteArray head("head\r\n");
    const QByteArray tail("needle\r\nend");
    const qint64 tailAt = kSize - tail.size();
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(head) == head.size());
        QVERIFY(f.resize(tailAt));
        QVERIFY(f.seek(tailAt));
        QVERIFY(f.write(tail) == tail.size());
    }
    bufferload::Loaded loaded = bufferload::load(file);
    QVERIFY2(loaded.result.ok(), qPrintable(loaded.result.reason));
    textbuf::TextBuffer& buffer = *loaded.buffer;
    // Each CRLF is one character.
    QCOMPARE(buffer.size(), kSize - 2);
    QCOMPARE(buffer.lineCount(), 3);
    QCOMPARE(buffer.lineText(2), u"end"_s);
    const std::optional<buffersearch::Match> found =
        buffersearch::find(buffer.snapshot(), u"NEEDLE"_s, 10);
    QVERIFY(found);
    QCOMPARE(found->start, tailAt - 1);
    buffer.replace(found->start, found->end, u"NEEDLE"_s);
    const QString out = dir.filePath(u"out"_s);
    const FileResult r = buffersave::save(buffer.snapshot(), out, loaded.format, nullptr);
    QVERIFY2(r.ok(), qPrintable(r.reason));
    QFile saved(out);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.size(), kSize);
    QCOMPARE(saved.read(head.size()), head);
    // The hole came back as NULs (looked at in steps), the edit at its place.
    for (qint64 at = head.size(); at < tailAt; at += 97 << 20) {
        QVERIFY(saved.seek(at));
        QCOMPARE(saved.read(1), QByteArray(1, '\0'));
    }
    QVERIFY(saved.seek(tailAt));
    QCOMPARE(saved.readAll(), QByteArray("NEEDLE\r\nend"));
}

// The memory a file needs is judged before its text is made, but other programs take memory
// meanwhile: running out half-way must fail the load, with a reason, and the program go on.
// The load runs in a process of its own whose address space is limited to what it holds
// and `extraMb` more.
void TstBufferFile::memoryRunningOutEndsTheLoadOnly_data()
{
    QTest::addColumn<int>("extraMb");
    QTest::addColumn<bool>("loads");
    QTest::newRow("room enough") << 4096 << true;
    // Too little for the text (or for mapping the file, when the text is read instead).
    QTest::newRow("too little room") << 80 << false;
    QTest::newRow("hardly any room") << 30 << false;
}

void TstBufferFile::memoryRunningOutEndsTheLoadOnly()
{
    QFETCH(int, extraMb);
    QFETCH(bool, loads);
    const QString file = path(u"large.txt"_s);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray line = codec::encode(u"日本語の文章が、ここに一行ずつ続いています。\r\n"_s,
                                              codec::Encoding::Cp932, false)
                                    .value();
        QByteArray block;
        while (block.size() < (1 << 20))
            block += line;
        for (int i = 0; i < 64; ++i)
            QVERIFY(f.write(block) == block.size());
    }
    QProcess loader;
    loader.start(QStringLiteral(MOSSLINE_LOAD_FILE), {file, QString::number(extraMb)});
    QVERIFY(loader.waitForFinished(60000));
    QCOMPARE(loader.exitStatus(), QProcess::NormalExit);
    QCOMPARE(loader.exitCode(), 0);
    const QString said = QString::fromUtf8(loader.readAllStandardOutput()).trimmed();
    if (loads) {
        QCOMPARE(said, u"ok"_s);
    } else {
        QVERIFY2(said.startsWith(QString::number(int(FileResult::Kind::TooLarge)) + u' '),
                 qPrintable(said));
        QVERIFY2(said.contains(u"メモリ"_s), qPrintable(said));
    }
}

QTEST_GUILESS_MAIN(TstBufferFile)
#include "tst_bufferfile.moc"
