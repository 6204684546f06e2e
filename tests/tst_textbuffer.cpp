// The text buffer against a plain model: a string, the end of each of its breaks and, for
// each character, the kept run of the file's bytes it came from.
#include "BufferModel.h"
#include "buffer/PieceTree.h"
#include "buffer/TreeReading.h"

#include <QtTest>

#include <atomic>
#include <random>
#include <thread>

using namespace buffermodel;

class TestTextBuffer : public QObject {
    Q_OBJECT

private slots:
    void editScripts_data();
    void editScripts();
    void aCrlfBreakCannotBeSplit_data();
    void aCrlfBreakCannotBeSplit();
    void aSeparatorCharacterIsNotAParagraphEnd();
    void undoPutsBackARemovedLinesEndAndBytes();
    void typingAndDeletingJoinOneStep();
    void aMoveIsOneStep();
    void largeOffsets();
    void typingFillsBlocksWhileSnapshotsAreRead();
    void longOutsideTextIsCutIntoChunksBetweenBreaks_data();
    void longOutsideTextIsCutIntoChunksBetweenBreaks();
};

void TestTextBuffer::editScripts_data()
{
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed = 1; seed <= 400; ++seed)
        QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed;
}

// Random edits, undo and redo against the model, every reading compared after each.
void TestTextBuffer::editScripts()
{
    QFETCH(unsigned, seed);
    std::mt19937 rng(seed);
    Picker pick{[&rng] { return unsigned(rng()); }};
    const QString fault = runEditScript(pick);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestTextBuffer::aCrlfBreakCannotBeSplit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("a letter") << u"x"_s;
    QTest::newRow("a line feed") << u"\n"_s;
    QTest::newRow("a carriage return") << u"\r"_s;
}

// The CR and LF of a CRLF are one break: no offset lies between them, and what is typed
// next to the break never ends up inside it.
void TestTextBuffer::aCrlfBreakCannotBeSplit()
{
    QFETCH(QString, typed);
    for (Offset at = 0; at <= 3; ++at) {
        TextBuffer::Builder builder(LineEnd::LF);
        Chunk chunk;
        chunk.text = u"a\nb"_s;
        chunk.ends.append(LineEnd::CRLF);
        builder.append(std::move(chunk));
        auto b = builder.finish();
        QCOMPARE(b->offsetOfSaved(2), 1); // between CR and LF: the break
        b->replace(at, at, typed);
        auto [saved, kept, fault] = savedBySnapshot(b->snapshot(), 1);
        const qsizetype cr = saved.indexOf(u"\r\n"_s);
        QVERIFY2(cr >= 0, qPrintable(saved));
        QString expected = u"a\r\nb"_s;
        const QString typedSaved = typed == u"x"_s ? typed : u"\n"_s; // the document's own end
        expected.insert(at == 0 ? 0 : at == 1 ? 1 : at + 1, typedSaved);
        QCOMPARE(saved, expected);
    }
}

// U+2029 in the text is a character; only a break whose end is U+2029 ends a line.
void TestTextBuffer::aSeparatorCharacterIsNotAParagraphEnd()
{
    TextBuffer::Builder builder(LineEnd::PS);
    Chunk chunk;
    chunk.text = u"a\u2029b\nc"_s;
    builder.append(std::move(chunk));
    auto b = builder.finish();
    QCOMPARE(b->lineCount(), 2);
    QCOMPARE(b->lineText(0), u"a\u2029b"_s);
    b->replace(5, 5, u"\u2029\u2028"_s);
    QCOMPARE(b->lineCount(), 2);
    const Span all = b->span(0, b->size());
    std::vector<qsizetype> separators;
    QCOMPARE(all.textWithLineEnds(&separators), u"a\u2029b\u2029c\u2029\u2028"_s);
    QCOMPARE(separators, (std::vector<qsizetype>{1, 5}));
    QCOMPARE(b->savedSize(), 7);
}

// Taking out a line and undoing it gives the line back with its own end and the bytes
// the file had for its characters; an edit inside those characters lets the bytes go.
void TestTextBuffer::undoPutsBackARemovedLinesEndAndBytes()
{
    TextBuffer::Builder builder(LineEnd::CRLF);
    Chunk chunk;
    chunk.text = u"x\nyy\nz"_s;
    chunk.ends.append(LineEnd::LF);
    chunk.ends.append(LineEnd::CR);
    chunk.kept.push_back({2, 2, "KK"});
    builder.append(std::move(chunk));
    auto b = builder.finish();
    const std::vector<SavedKept> whole{{2, 2, "KK"}};
    QCOMPARE(savedBySnapshot(b->snapshot(), 100).kept, whole);

    b->replace(2, 5, u""_s);
    auto [removedText, removedKept, removedFault] = savedBySnapshot(b->snapshot(), 100);
    QCOMPARE(removedText, u"x\nz"_s);
    QVERIFY(removedKept.empty());
    const auto placed = b->undo();
    QVERIFY(placed);
    QCOMPARE(placed->from, 2);
    QCOMPARE(placed->to, 5);
    auto [back, backKept, backFault] = savedBySnapshot(b->snapshot(), 100);
    QCOMPARE(back, u"x\nyy\rz"_s);
    QCOMPARE(backKept, whole);
    QCOMPARE(b->endOf(1), LineEnd::CR);

    b->replace(3, 3, u"q"_s);
    QVERIFY(savedBySnapshot(b->snapshot(), 100).kept.empty());
    b->undo();
    QCOMPARE(savedBySnapshot(b->snapshot(), 100).kept, whole);
    b->replace(3, 4, u"y"_s); // the same character typed again is the user's
    QVERIFY(savedBySnapshot(b->snapshot(), 100).kept.empty());
}

// Typed characters and single characters deleted one after the other are one step each;
// a move of the caret (endStep) or another kind of change begins the next step.
void TestTextBuffer::typingAndDeletingJoinOneStep()
{
    TextBuffer b(LineEnd::LF);
    for (const QChar c : u"abc"_s)
        b.replace(b.size(), b.size(), QString(c), TextBuffer::Merge::Typing);
    b.replace(1, 1, u"X"_s, TextBuffer::Merge::Typing); // elsewhere: a step of its own
    b.endStep();
    b.replace(4, 4, u"d"_s, TextBuffer::Merge::Typing);
    b.replace(5, 5, u"e"_s, TextBuffer::Merge::Typing);
    QCOMPARE(b.text(), u"aXbcde"_s);
    b.replace(5, 6, u""_s, TextBuffer::Merge::Deleting); // Backspace
    b.replace(4, 5, u""_s, TextBuffer::Merge::Deleting);
    b.replace(0, 1, u""_s, TextBuffer::Merge::Deleting); // Delete at the start
    b.replace(0, 1, u""_s, TextBuffer::Merge::Deleting);
    QCOMPARE(b.text(), u"bc"_s);
    const QStringList expected{u"aXbc"_s, u"aXbcde"_s, u"aXbc"_s, u"abc"_s, u""_s};
    QStringList seen;
    bool modifiedAtEnd = true;
    while (b.canUndo()) {
        b.undo();
        seen << b.text();
    }
    modifiedAtEnd = b.modified();
    QCOMPARE(seen, expected);
    QVERIFY(!modifiedAtEnd);
}

// Text dragged elsewhere in the document is taken out and put in as one step, which undo
// and redo make whole and place the caret by; an undo in between begins a step of its own.
void TestTextBuffer::aMoveIsOneStep()
{
    TextBuffer b(LineEnd::LF);
    b.replace(0, 0, u"abcdef"_s);
    const Span moved = b.span(1, 3);
    b.replace(1, 3, Span());
    b.endStep(); // the caret moved: a move is still one step
    b.replace(4, 4, moved, TextBuffer::Merge::Join);
    QCOMPARE(b.text(), u"adefbc"_s);
    auto placed = b.undo();
    QCOMPARE(b.text(), u"abcdef"_s);
    QVERIFY(placed);
    QCOMPARE(placed->from, 1);
    QCOMPARE(placed->to, 3);
    placed = b.redo();
    QCOMPARE(b.text(), u"adefbc"_s);
    QVERIFY(placed);
    QCOMPARE(placed->from, 4);
    QCOMPARE(placed->to, 6);
    b.undo();
    b.replace(0, 0, u"x"_s, TextBuffer::Merge::Join); // after an undo: nothing to join
    b.undo();
    QCOMPARE(b.text(), u"abcdef"_s);
    QVERIFY(b.canUndo());
}

// Offsets past 2^31: a document of chunks larger than an int can count, without
// holding that much text (the same chunk many times over).
void TestTextBuffer::largeOffsets()
{
    Chunk line;
    line.text = QString(1 << 20, u'a');
    line.text[line.text.size() - 1] = u'\n';
    line.index();
    TextBuffer::Builder builder(LineEnd::CRLF);
    const int chunks = 2100; // 2.2e9 characters
    for (int i = 0; i < chunks; ++i)
        builder.append(line);
    auto b = builder.finish();
    const Offset size = Offset(chunks) << 20;
    QCOMPARE(b->size(), size);
    QCOMPARE(b->lineCount(), chunks + 1);
    QCOMPARE(b->lineStart(2050), Offset(2050) << 20);
    QCOMPARE(b->lineAt((Offset(2050) << 20) + 5), 2050);
    QCOMPARE(b->savedOffset(size), size + chunks);
    QCOMPARE(b->offsetOfSaved(size + chunks), size);
    b->replace(size - 1, size, u"xyz"_s);
    QCOMPARE(b->text(size - 2, size + 2), u"axyz"_s);
    QCOMPARE(b->lineCount(), chunks);
}

// Typed text goes into blocks of memory that fill as typing goes on; what a snapshot holds
// stays as it was, read on another thread while the typing goes on, across blocks and
// with a paste too large for a block among it.
void TestTextBuffer::typingFillsBlocksWhileSnapshotsAreRead()
{
    TextBuffer b(LineEnd::CRLF);
    QString expected;
    std::atomic<bool> stop = false;
    std::atomic<int> readFaults = 0;
    std::vector<std::thread> readers;
    auto readLater = [&](Snapshot snap, QString text) {
        readers.emplace_back([&stop, &readFaults, snap, text] {
            do {
                if (snap.text(0, snap.size()) != text || snap.lineCount() != text.count(u'\n') + 1)
                    ++readFaults;
            } while (!stop);
        });
    };
    const int keys = 50000;
    for (int i = 0; i < keys; ++i) {
        const QString key = i % 37 == 36 ? u"\r\n"_s : QString(QChar(u'a' + i % 26));
        b.replace(b.size(), b.size(), key, TextBuffer::Merge::Typing);
        expected += i % 37 == 36 ? u"\n"_s : key;
        if (i == 20000) {
            const QString paste = QString(9000, u'p') + u"\r"_s;
            b.replace(b.size(), b.size(), paste);
            expected += QString(9000, u'p') + u"\n"_s;
        }
        if (i % 10000 == 0)
            readLater(b.snapshot(), expected);
    }
    stop = true;
    for (auto& r : readers)
        r.join();
    QCOMPARE(readFaults.load(), 0);
    QCOMPARE(b.text(), expected);
    QCOMPARE(b.lineCount(), expected.count(u'\n') + 1);
    QCOMPARE(b.lineText(1000), expected.section(u'\n', 1000, 1000));
    QCOMPARE(b.savedSize(), expected.size() + expected.count(u'\n'));
    // Three steps: the typing before the paste, the paste, and the typing after it.
    b.undo();
    b.undo();
    QCOMPARE(b.text(), expected.left(20001));
}

void TestTextBuffer::longOutsideTextIsCutIntoChunksBetweenBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("chunkChars");
    const QString ends = u"a\r\nb\r\n\r\r\nc\n\r\r\n\n\u2029x\r"_s;
    for (int chars : {2, 3, 4, 7})
        QTest::newRow(qPrintable(u"%1 characters a chunk"_s.arg(chars))) << ends << chars;
    QTest::newRow("CRLFs only") << u"\r\n\r\n\r\n\r\n"_s << 3;
}

// A text too long for one chunk (a paste of many gigabytes; here chunks of a few
// characters) is cut into chunks, never between the CR and LF of one break.
void TestTextBuffer::longOutsideTextIsCutIntoChunksBetweenBreaks()
{
    QFETCH(QString, text);
    QFETCH(int, chunkChars);
    Model m;
    m.own = LineEnd::CR;
    const State expected = m.outside(text);
    const auto root = textbuf::tree::outsideText(text, LineEnd::CR, chunkChars);
    QCOMPARE(textbuf::reading::text(root, 0, textbuf::tree::lengthOf(root)), expected.text);
    QCOMPARE(textbuf::tree::breaksOf(root), qint64(expected.ends.size()));
    QCOMPARE(textbuf::tree::savedOf(root), expected.text.size());
    bool small = true;
    textbuf::tree::forEachPiece(root, 0, textbuf::tree::lengthOf(root),
                                [&](qint64, const textbuf::tree::Piece& p, qint64, qint64) {
                                    small = small && p.length <= chunkChars;
                                    return true;
                                });
    QVERIFY(small);
}

QTEST_GUILESS_MAIN(TestTextBuffer)
#include "tst_textbuffer.moc"
