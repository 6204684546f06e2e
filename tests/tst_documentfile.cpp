// Document files through the text area: what a file is made of survives a load and a save.
#include "IconvBytes.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "testsupport.h"
#include "text/DocumentCodec.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

using namespace Qt::StringLiterals;

using codec::Encoding;

// Runs files through a RichTextBox inside one temporary directory and compares bytes, text and
// error results at the end. QtTest fills the table from a slot ending in _data, then calls its
// namesake once per row. Expected bytes are spelled out in the rows or built by iconvBytes, so a
// load and a save that are wrong in the same way still fail. The slots share nothing but the
// directory, where rows of one test overwrite the same file names.
class TstDocumentFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Builds a path without creating anything. Names go through Latin-1, so keep them ASCII.
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private slots:
    void roundTrip_data();
    void roundTrip();
    void undecodableFileIsNotOpened_data();
    void undecodableFileIsNotOpened();
    void unencodableCharacterWritesNothing();
    void bytesThatWouldReadAsUtf8AreNotWritten();
    void typedCharacterTakesTheFilesSecondCode();
    void newLinesTakeTheDocumentsLineEnd_data();
    void newLinesTakeTheDocumentsLineEnd();
    void missingFileFailsWithAReason();
};

// Bytes in, expected text and encoding; saving without edits must give the same bytes.
void TstDocumentFile::roundTrip_data()
{
    // Column names and types must match the QFETCH calls in roundTrip. The encoding travels as an
    // int, so a mismatch prints as a number.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    const int sjis = int(Encoding::Cp932);
    const int utf8 = int(Encoding::Utf8);

    // 表, ソ and 能 end in byte 5C, the code of a backslash, and a real backslash follows. Treating
    // 5C bytewise would break the characters.
    QTest::newRow("0x5C trail bytes")
        << QByteArray("\x95\x5C\x83\x5C\x94\x5C\\") << u"表ソ能\\"_s << sjis;
    // The voiced mark DE stays a character of its own: four bytes give four characters, with no
    // composing to ヴ.
    QTest::newRow("half-width katakana") << QByteArray("\xB1\xB2\xB3\xDE") << u"ｱｲｳﾞ"_s << sjis;
    QTest::newRow("wave dash is U+FF5E") << QByteArray("\x81\x60") << u"\uFF5E"_s << sjis;
    QTest::newRow("NEC special characters")
        << QByteArray("\x87\x40\x87\x54\x87\x5F") << u"①Ⅰ㍉"_s << sjis;
    QTest::newRow("IBM extension") << QByteArray("\xFA\x40\xFB\xFC") << u"ⅰ髙"_s << sjis;
    QTest::newRow("CRLF") << QByteArray("a\r\nb\r\n") << u"a\nb\n"_s << sjis;
    QTest::newRow("LF") << QByteArray("a\nb\n") << u"a\nb\n"_s << sjis;
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << u"a\nb\n"_s << sjis;
    // Text shows '\n' for any of the line ends, so saving can give back these bytes only if the
    // end of each line is remembered apart from the text.
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd\r\ne") << u"a\nb\nc\nd\ne"_s << sjis;
    // Read as CR, CRLF, LF, CR: four breaks. Taking the first two CRs as a unit, or splitting the
    // CRLF, would change the count or the saved bytes.
    QTest::newRow("CR then LF lines") << QByteArray("\r\r\n\n\r") << u"\n\n\n\n"_s << sjis;
    QTest::newRow("no final line end")
        << QByteArray("\x93\xFA\x96\x7B\r\n\x8C\xEA") << u"日本\n語"_s << sjis;
    QTest::newRow("empty file") << QByteArray() << QString() << sjis;
    QTest::newRow("UTF-8") << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC\n") << u"日本\n"_s << utf8;
    // The BOM is absent from the text yet must be saved again. The literal is split because
    // "\xBFa" would read the a as another hex digit.
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF"
                                             "a\xC3\xA9\r\n")
                               << u"aé\n"_s << utf8;
    // Without the BOM these bytes would be plain ASCII, which the rows above expect as code page
    // 932, so the mark alone decides.
    QTest::newRow("UTF-8 BOM, ASCII only") << QByteArray("\xEF\xBB\xBFplain") << u"plain"_s << utf8;
    // Only the first mark is taken off; the second is content and must show in the text.
    QTest::newRow("UTF-8 BOM, then U+FEFF as text")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << u"\uFEFFx"_s << utf8;
    QTest::newRow("UTF-8 emoji") << QByteArray("\xF0\x9F\x98\x80\n") << u"😀\n"_s << utf8;
    // The length is passed because the bytes contain NULs: without it QByteArray would stop at the
    // first one, after three bytes.
    QTest::newRow("UTF-16LE BOM") << QByteArray("\xFF\xFE"
                                                "a\0\r\0\n\0\xE5\x65",
                                                10)
                                  << u"a\n日"_s << int(Encoding::Utf16LE);
    QTest::newRow("UTF-16BE BOM") << QByteArray("\xFE\xFF\0a\0\r", 6) << u"a\n"_s
                                  << int(Encoding::Utf16BE);
    // U+2029 counts as a line end and shows as '\n', but its three bytes must come back on saving,
    // next to a CRLF line.
    QTest::newRow("paragraph separator as line end") << QByteArray("a\xE2\x80\xA9"
                                                                   "b\r\n")
                                                     << u"a\nb\n"_s << utf8;
    // QTextDocument uses these two code points internally as frame markers, so as file content
    // they must not be mistaken for structure.
    QTest::newRow("U+FDD0 and U+FDD1 as characters") << QByteArray("a\xEF\xB7\x90"
                                                                   "b\xEF\xB7\x91\n")
                                                     << u"a\uFDD0b\uFDD1\n"_s << utf8;
    // ￢ in its NEC-selected code, which the file is written in: in the converter's own
    // (81 CA) the bytes would be valid UTF-8.
    QTest::newRow("NEC-selected not sign between bytes that are nearly UTF-8")
        << QByteArray("\xE2\x80\xEE\xF9\xA8") << u"窶\uFFE2ｨ"_s << sjis;
    // The escape byte at the end must not make the file pass for an ISO-2022 encoding.
    QTest::newRow("tabs, NUL and control bytes")
        << QByteArray("a\tb\0c\x1b", 6) << u"a\tb\0c\x1b"_s << sjis;
    // Lines longer than a save's piece are cut where they are joined blocks, every 4,096
    // characters: here between a kana and its semi-voiced mark, which share one code, and
    // inside a run of kanji, which shares one escape.
    const QString pairs = u"a"_s + u"か゚"_s.repeated(300000) + u"\n"_s;
    // The leading a shifts the pairs to odd offsets: か lands at 4095 and its mark at 4096, so a
    // cut at 4096 falls inside a pair.
    QTest::newRow("Shift_JIS-2004, a line of kana pairs longer than a piece")
        << iconvBytes("SHIFT_JISX0213", pairs) << pairs << int(Encoding::ShiftJis2004);
    const QString kanji = u"a"_s + u"𩛰漢"_s.repeated(200000) + u"\n"_s;
    // 𩛰 takes two UTF-16 units, so the repeat is three units long. Counted in units, 4096 is the
    // start of a 𩛰, while 8192 falls between its surrogates.
    QTest::newRow("ISO-2022-JP-2004, a line of kanji longer than a piece")
        << iconvBytes("ISO-2022-JP-3", kanji) << kanji << int(Encoding::Iso2022Jp2004);
}

void TstDocumentFile::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    const QString file = path("round.txt");
    QVERIFY(testsupport::writeFile(file, bytes));

    // Declared before the box so that it is destroyed after it; the other order would let the
    // parent delete a child that lives on the stack.
    QWidget parent;
    RichTextBox box(&parent);
    const FileResult loaded = box.LoadFile(file, RichTextBox::rtfText);
    QVERIFY2(loaded.ok(), qPrintable(loaded.reason));
    QCOMPARE(box.Text(), text);
    QCOMPARE(int(box.format().encoding), encoding);
    // Loading alone must not count as an edit.
    QVERIFY(!box.Modified());

    // Saved under another name, since a save that wrote nothing would otherwise pass on the bytes
    // still in the source file.
    const QString copy = path("copy.txt");
    const FileResult saved = box.SaveFile(copy, RichTextBox::rtfText);
    QVERIFY2(saved.ok(), qPrintable(saved.reason));
    QCOMPARE(testsupport::readFile(copy), bytes);
}

void TstDocumentFile::undecodableFileIsNotOpened_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Unassigned in code page 932 and in JIS X 0213 (Shift_JIS-2004) alike.
    QTest::newRow("unassigned double-byte code") << QByteArray("ok\x86\xF2");
    QTest::newRow("lead byte at end of file") << QByteArray("abc\x82");
    // C3 needs a continuation byte and "(" is none. After a BOM there is no falling back to code
    // page 932.
    QTest::newRow("invalid UTF-8 after a BOM") << QByteArray("\xEF\xBB\xBF\xC3(");
    // Five bytes: the BOM, one whole unit and half of another.
    QTest::newRow("odd UTF-16 length") << QByteArray("\xFF\xFE"
                                                     "a\0b",
                                                     5);
}

void TstDocumentFile::undecodableFileIsNotOpened()
{
    QFETCH(QByteArray, bytes);
    const QString file = path("bad.txt");
    QVERIFY(testsupport::writeFile(file, bytes));

    QWidget parent;
    RichTextBox box(&parent);
    box.SetText(u"前の文書"_s);
    // Goes in at the start of the text and leaves an undo step, so the checks below can tell that
    // a failed load kept both text and history.
    box.SetSelText(u"。"_s);
    const FileResult r = box.LoadFile(file, RichTextBox::rtfText);
    QCOMPARE(r.kind, FileResult::Kind::Undecodable);
    QVERIFY(!r.reason.isEmpty());
    QCOMPARE(box.Text(), u"。前の文書"_s);
    QVERIFY(canUndo(box));
}

void TstDocumentFile::unencodableCharacterWritesNothing()
{
    const QString file = path("keep.txt");
    QVERIFY(testsupport::writeFile(file, "old\r\n"));
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(file).ok());
    QCOMPARE(int(box.format().encoding), int(Encoding::Cp932));
    // Offset 4 is just past "old" and its break, which counts as one character although the file
    // has CRLF.
    box.SetSelStart(4);
    box.SetSelText(u"一行\n二行 😀 と ☃"_s);

    const FileResult r = box.SaveFile(file);
    QCOMPARE(r.kind, FileResult::Kind::Unencodable);
    QCOMPARE(r.failure.ch, char32_t(0x1F600));
    QCOMPARE(r.failure.line, 3);
    QCOMPARE(r.failure.column, 4);
    QVERIFY(r.reason.contains(u"😀"_s));
    QVERIFY(r.reason.contains(u"3"_s));
    // The refused save must leave the old file whole and the document still modified.
    QCOMPARE(testsupport::readFile(file), QByteArray("old\r\n"));
    QVERIFY(box.Modified());

    // Saved as UTF-8 instead, everything is kept.
    box.setEncoding(Encoding::Utf8, false);
    QVERIFY(box.SaveFile(file).ok());
    QCOMPARE(QString::fromUtf8(testsupport::readFile(file)), u"old\r\n一行\r\n二行 😀 と ☃"_s);
}

void TstDocumentFile::bytesThatWouldReadAsUtf8AreNotWritten()
{
    // Not UTF-8, so code page 932: 窶. With ｨ typed after it the bytes happen to be valid
    // UTF-8 (E2 80 A8), and would open as other text.
    const QByteArray bytes("\xE2\x80");
    const QString file = path("utf8-lookalike.txt");
    QVERIFY(testsupport::writeFile(file, bytes));
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(file).ok());
    QCOMPARE(int(box.format().encoding), int(Encoding::Cp932));
    // E2 80 is one character here, so offset 1 is the end of the text.
    box.SetSelStart(1);
    box.SetSelText(u"ｨ"_s);
    const QString text = box.Text();
    QCOMPARE(text, u"窶ｨ"_s);

    const FileResult r = box.SaveFile(file);
    QCOMPARE(r.kind, FileResult::Kind::Unencodable);
    // Both characters have codes, so this flag is what tells the case from a missing code; readsAs
    // names the encoding the bytes would be taken for.
    QVERIFY(r.failure.reopensAsOther);
    QVERIFY(r.failure.readsAs == Encoding::Utf8);
    QVERIFY(r.reason.contains(u"UTF-8"_s));
    QCOMPARE(testsupport::readFile(file), bytes);

    box.setEncoding(Encoding::Utf8, false);
    QVERIFY(box.SaveFile(file).ok());
    QVERIFY(box.LoadFile(file).ok());
    QCOMPARE(box.Text(), text);
}

void TstDocumentFile::typedCharacterTakesTheFilesSecondCode()
{
    // Ⅰ in the IBM extensions' code, which the converter writes as NEC row 13's 87 54.
    const QString file = path("ibm.txt");
    QVERIFY(testsupport::writeFile(file, "\xFA\x4A\r\n"));
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(file).ok());
    // Ⅱ is typed right after Ⅰ. It must be saved as FA 4B, beside the file's FA 4A, and not as NEC
    // row 13's 87 55.
    box.SetSelStart(1);
    box.SetSelText(u"Ⅱ"_s);
    QVERIFY(box.SaveFile(file).ok());
    QCOMPARE(testsupport::readFile(file), QByteArray("\xFA\x4A\xFA\x4B\r\n"));
}

void TstDocumentFile::newLinesTakeTheDocumentsLineEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("LF file") << QByteArray("a\nb") << QByteArray("a\nX\nY\nb");
    QTest::newRow("CR file") << QByteArray("a\rb") << QByteArray("a\rX\rY\rb");
    // The LF stays where it was, after the inserted text: the break itself was not touched.
    QTest::newRow("mostly CRLF, one LF line kept")
        << QByteArray("a\nb\r\nc\r\n") << QByteArray("a\r\nX\r\nY\nb\r\nc\r\n");
    // With no line end in the file to follow, CRLF is the default.
    QTest::newRow("single line file gets CRLF") << QByteArray("ab") << QByteArray("a\r\nX\r\nYb");
}

void TstDocumentFile::newLinesTakeTheDocumentsLineEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, written);
    const QString file = path("ends.txt");
    QVERIFY(testsupport::writeFile(file, bytes));
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(file).ok());
    // Insert two new lines right after the first character.
    box.SetSelStart(1);
    // The inserted text mixes LF and CRLF on purpose; both must come out as the document's own
    // end. For "a\rb" that gives a, X, Y and b joined by CRs.
    box.SetSelText(u"\nX\r\nY"_s);
    QVERIFY(box.SaveFile(file).ok());
    QCOMPARE(testsupport::readFile(file), written);
}

void TstDocumentFile::missingFileFailsWithAReason()
{
    QWidget parent;
    RichTextBox box(&parent);
    box.SetText(u"そのまま"_s);
    const FileResult r = box.LoadFile(path("no-such-file.txt"));
    QCOMPARE(r.kind, FileResult::Kind::ReadFailed);
    QVERIFY(!r.reason.isEmpty());
    // A failed read must not clear what was open.
    QCOMPARE(box.Text(), u"そのまま"_s);

    // A new document is written in code page 932 with CRLF.
    box.SetText(u"新\n規"_s);
    QVERIFY(box.SaveFile(path("new.txt")).ok());
    QCOMPARE(testsupport::readFile(path("new.txt")), QByteArray("\x90\x56\r\n\x8B\x4B"));
}

// Supplies main with the QApplication that widgets need. The moc include has to follow because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstDocumentFile)
#include "tst_documentfile.moc"
