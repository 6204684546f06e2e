// The text buffer against a plain model: a string, the end of each of its breaks and, for
// each character, the kept run of the file's bytes it came from.
#include "buffer/TextBuffer.h"
#include "text/LineEnds.h"

#include <QtTest>

#include <random>
#include <vector>

using namespace Qt::StringLiterals;

using codec::LineEnd;
using textbuf::Chunk;
using textbuf::KeptBytes;
using textbuf::Offset;
using textbuf::Snapshot;
using textbuf::Span;
using textbuf::TextBuffer;

namespace {

// Faults found inside callbacks, where QCOMPARE cannot return from the test.
QStringList faults;

QString endText(LineEnd end)
{
    switch (end) {
    case LineEnd::CRLF:
        return u"\r\n"_s;
    case LineEnd::LF:
        return u"\n"_s;
    case LineEnd::CR:
        return u"\r"_s;
    case LineEnd::PS:
        return u"\u2029"_s;
    }
    return {};
}

struct Run {
    qsizetype length;
    QByteArray bytes;
};

// A character's place in a kept run of the file.
struct Keep {
    int run = -1;
    qsizetype index = 0;
    friend bool operator==(const Keep&, const Keep&) = default;
};

struct SavedKept {
    qsizetype at;
    qsizetype length;
    QByteArray bytes;
    friend bool operator==(const SavedKept&, const SavedKept&) = default;
};

// The document as plain values, one entry a character (ends: one a break).
struct State {
    QString text;
    std::vector<LineEnd> ends;
    std::vector<Keep> keep;
    int serial = 0;
};

struct Model {
    std::vector<Run> runs;
    State now;
    LineEnd own = LineEnd::CRLF;

    qsizetype breaksBefore(qsizetype at) const
    {
        return QStringView(now.text).left(at).count(u'\n');
    }

    // The part [from, to) as a state of its own.
    State part(qsizetype from, qsizetype to) const
    {
        State s;
        s.text = now.text.mid(from, to - from);
        const qsizetype b = breaksBefore(from);
        s.ends.assign(now.ends.begin() + b, now.ends.begin() + b + s.text.count(u'\n'));
        s.keep.assign(now.keep.begin() + from, now.keep.begin() + to);
        return s;
    }

    void replace(qsizetype from, qsizetype to, const State& with)
    {
        const qsizetype b = breaksBefore(from);
        const qsizetype removedBreaks = QStringView(now.text).mid(from, to - from).count(u'\n');
        now.text.replace(from, to - from, with.text);
        now.ends.erase(now.ends.begin() + b, now.ends.begin() + b + removedBreaks);
        now.ends.insert(now.ends.begin() + b, with.ends.begin(), with.ends.end());
        now.keep.erase(now.keep.begin() + from, now.keep.begin() + to);
        now.keep.insert(now.keep.begin() + from, with.keep.begin(), with.keep.end());
    }

    State outside(const QString& typed) const
    {
        State s;
        for (qsizetype i = 0; i < typed.size(); ++i) {
            if (typed[i] == u'\r' || typed[i] == u'\n') {
                if (typed[i] == u'\r' && i + 1 < typed.size() && typed[i + 1] == u'\n')
                    ++i;
                s.text.append(u'\n');
                s.ends.push_back(own);
            } else {
                s.text.append(typed[i]);
            }
        }
        s.keep.assign(size_t(s.text.size()), Keep{});
        return s;
    }

    QString saved() const
    {
        QString out;
        qsizetype b = 0;
        for (const QChar c : now.text)
            out += c == u'\n' ? endText(now.ends[size_t(b++)]) : QString(c);
        return out;
    }

    // Each kept run the document holds whole, as the saved text places it.
    std::vector<SavedKept> savedKept() const
    {
        std::vector<SavedKept> out;
        qsizetype savedAt = 0, b = 0;
        std::vector<qsizetype> savedOf(size_t(now.text.size()) + 1);
        for (qsizetype i = 0; i < now.text.size(); ++i) {
            savedOf[size_t(i)] = savedAt;
            savedAt += now.text[i] == u'\n' ? endText(now.ends[size_t(b++)]).size() : 1;
        }
        savedOf[size_t(now.text.size())] = savedAt;
        for (qsizetype i = 0; i < now.text.size(); ++i) {
            const Keep k = now.keep[size_t(i)];
            if (k.run < 0 || k.index != 0)
                continue;
            const Run& run = runs[size_t(k.run)];
            bool whole = i + run.length <= now.text.size();
            for (qsizetype j = 1; whole && j < run.length; ++j)
                whole = now.keep[size_t(i + j)] == Keep{k.run, j};
            if (whole)
                out.push_back({savedOf[size_t(i)],
                               savedOf[size_t(i + run.length)] - savedOf[size_t(i)], run.bytes});
        }
        return out;
    }
};

// The same as the buffer gives them to the saver, pieces put together.
std::pair<QString, std::vector<SavedKept>> savedBySnapshot(const Snapshot& s, qsizetype pieceChars)
{
    QString text;
    std::vector<SavedKept> kept;
    const qsizetype count = s.pieceCount(pieceChars);
    for (qsizetype i = 0; i < count; ++i) {
        const Snapshot::SavePiece piece = s.savePiece(i, pieceChars);
        for (const auto& k : piece.kept) {
            if (k.at < 0 || k.at + k.length > piece.text.size())
                faults << u"kept bytes outside their piece"_s;
            kept.push_back({text.size() + k.at, k.length, k.bytes});
        }
        text += piece.text;
    }
    return {text, kept};
}

const char16_t kLetters[] = {u'a',      u'b',      u'\n',     u'\n', u'\x3042', u'\x2028',
                             u'\x2029', u'\xFDD0', u'\xFDD1', u'\r', u' '};

QString randomText(std::mt19937& rng, int maxLength, bool withCr)
{
    QString s;
    const int n = int(rng() % unsigned(maxLength + 1));
    for (int i = 0; i < n; ++i) {
        const unsigned pick = rng() % (std::size(kLetters) + 1);
        if (pick == std::size(kLetters)) {
            s += u"\U0001F600"_s; // a surrogate pair
        } else {
            const QChar c(kLetters[pick]);
            if (c != u'\r' || withCr)
                s += c;
        }
    }
    return s;
}

// A document of a few chunks as a loader makes them, some characters with kept bytes;
// the model gets the same.
std::unique_ptr<TextBuffer> randomDocument(std::mt19937& rng, Model& model)
{
    const LineEnd own = LineEnd(rng() % 4);
    model.own = own;
    TextBuffer::Builder builder(own);
    const int chunks = int(rng() % 4);
    for (int c = 0; c < chunks; ++c) {
        Chunk chunk;
        chunk.text = randomText(rng, 40, false);
        const bool allOwn = rng() % 3 == 0;
        for (const QChar ch : std::as_const(chunk.text)) {
            if (ch != u'\n')
                continue;
            const LineEnd end = allOwn ? own : LineEnd(rng() % 4);
            if (!allOwn)
                chunk.ends.append(end);
            model.now.ends.push_back(end);
        }
        std::vector<Keep> keep(size_t(chunk.text.size()));
        for (qsizetype i = 0; i < chunk.text.size();) {
            const qsizetype length = 1 + qsizetype(rng() % 3);
            if (rng() % 3 == 0 && i + length <= chunk.text.size() &&
                !chunk.text[i].isLowSurrogate() &&
                !(i + length < chunk.text.size() && chunk.text[i + length].isLowSurrogate())) {
                const int id = int(model.runs.size());
                const QByteArray bytes = "K" + QByteArray::number(id);
                model.runs.push_back({length, bytes});
                chunk.kept.push_back({i, qint32(length), bytes});
                for (qsizetype j = 0; j < length; ++j)
                    keep[size_t(i + j)] = {id, j};
                i += length;
            } else {
                ++i;
            }
        }
        model.now.text += chunk.text;
        model.now.keep.insert(model.now.keep.end(), keep.begin(), keep.end());
        if (rng() % 2)
            chunk.index(); // as the loader does, on its own thread
        builder.append(std::move(chunk));
    }
    return builder.finish();
}

// Every reading of the buffer (or a snapshot's) against the model's state.
void compare(const TextBuffer& b, const Model& m, std::mt19937& rng)
{
    const State& s = m.now;
    QCOMPARE(b.text(), s.text);
    QCOMPARE(b.size(), Offset(s.text.size()));
    QCOMPARE(b.lineCount(), qint64(s.ends.size()) + 1);
    const QString saved = m.saved();
    QCOMPARE(b.savedSize(), Offset(saved.size()));
    qint64 line = 0;
    Offset lineStart = 0;
    Offset savedAt = 0;
    for (qsizetype i = 0; i <= s.text.size(); ++i) {
        QCOMPARE(b.lineAt(i), line);
        QCOMPARE(b.savedOffset(i), savedAt);
        if (i == s.text.size())
            break;
        QCOMPARE(b.at(i), s.text[i]);
        if (s.text[i] == u'\n') {
            QCOMPARE(b.lineStart(line), lineStart);
            QCOMPARE(b.lineLength(line), i - lineStart);
            QCOMPARE(b.lineText(line), s.text.mid(lineStart, i - lineStart));
            QCOMPARE(b.endOf(line), std::optional<LineEnd>(s.ends[size_t(line)]));
            const qsizetype endSize = endText(s.ends[size_t(line)]).size();
            // A saved offset inside a break's end stands for the break.
            for (qsizetype k = 0; k < endSize; ++k)
                QCOMPARE(b.offsetOfSaved(savedAt + k), Offset(i));
            savedAt += endSize;
            ++line;
            lineStart = i + 1;
        } else {
            QCOMPARE(b.offsetOfSaved(savedAt), Offset(i));
            ++savedAt;
        }
    }
    QCOMPARE(b.offsetOfSaved(savedAt), Offset(s.text.size()));
    QCOMPARE(b.lineStart(line), lineStart);
    QCOMPARE(b.lineText(line), s.text.mid(lineStart));
    QCOMPARE(b.endOf(line), std::nullopt);
    QCOMPARE(b.lineStart(line + 1), Offset(s.text.size()) + 1);

    const qsizetype from = qsizetype(rng() % unsigned(s.text.size() + 1));
    const qsizetype to = from + qsizetype(rng() % unsigned(s.text.size() - from + 1));
    QString runs;
    Offset expectedAt = from;
    b.forEachRun(from, to, [&](Offset at, QStringView run) {
        if (at != expectedAt)
            faults << u"a run out of place"_s;
        expectedAt = at + run.size();
        runs += run;
        return true;
    });
    QCOMPARE(runs, s.text.mid(from, to - from));

    const qsizetype pieceChars = 1 + qsizetype(rng() % 12);
    auto [savedText, kept] = savedBySnapshot(b.snapshot(), pieceChars);
    QCOMPARE(savedText, saved);
    QCOMPARE(kept, m.savedKept());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
}

void compareSnapshot(const Snapshot& snap, const State& s)
{
    QCOMPARE(snap.text(0, snap.size()), s.text);
    QCOMPARE(snap.lineCount(), qint64(s.ends.size()) + 1);
    qint64 line = 0;
    for (qsizetype i = 0; i < s.text.size(); ++i) {
        QCOMPARE(snap.lineAt(i), line);
        if (s.text[i] == u'\n')
            QCOMPARE(snap.lineStart(++line), Offset(i) + 1);
    }
}

// What the recovery journal and the view keep from the changes they are told of.
struct Mirror {
    QString text;
    QString saved;
    bool reset = false;

    void told(const textbuf::Change* c)
    {
        if (!c) {
            reset = true;
            return;
        }
        if (c->line != QStringView(text).left(c->at).count(u'\n'))
            faults << u"a change told in the wrong line"_s;
        text.replace(c->at, c->removed.size(), c->inserted.text());
        std::vector<qsizetype> separators;
        const QString withEnds = c->inserted.textWithLineEnds(&separators);
        if (withEnds.size() != c->inserted.savedSize())
            faults << u"saved size is not the saved text's"_s;
        // What the journal writes reads back as the same text, unless a CR end meets an
        // LF end: "\r\n" is one break to any reader, a file's or the journal's.
        QString back = withEnds;
        codec::toLineFeeds(back, separators);
        const bool crMeetsLf =
            withEnds.count(u"\r\n"_s) != c->inserted.savedSize() - c->inserted.size();
        if (!crMeetsLf && back != c->inserted.text())
            faults << u"line ends do not read back"_s;
        saved.replace(c->savedAt, c->removed.savedSize(), withEnds);
    }
};

} // namespace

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
    void largeOffsets();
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
    faults.clear();
    std::mt19937 rng(seed);
    Model m;
    auto loaded = randomDocument(rng, m);
    TextBuffer b(m.own);
    Mirror mirror;
    b.addListener([&](const textbuf::Change* c) { mirror.told(c); });
    b.take(std::move(*loaded));
    QVERIFY(mirror.reset);
    mirror.text = b.text();
    mirror.saved = m.saved();
    QVERIFY(!b.modified());

    // The model's undo history: the state before each step, and before each undo.
    std::vector<State> done, undone;
    int serials = 0, unmodified = 0;
    struct Last {
        TextBuffer::Merge merge;
        qsizetype at, removed, inserted;
    };
    std::optional<Last> open;
    std::vector<std::pair<Snapshot, State>> snapshots;

    auto edit = [&](qsizetype from, qsizetype to, const State& with, TextBuffer::Merge merge) {
        if (from == to && with.text.isEmpty())
            return;
        const qsizetype removed = to - from, inserted = with.text.size();
        bool joins = false;
        if (open && open->merge == merge) {
            if (merge == TextBuffer::Merge::Typing)
                joins = removed == 0 && open->removed == 0 && from == open->at + open->inserted;
            else if (merge == TextBuffer::Merge::Deleting)
                joins =
                    inserted == 0 && open->inserted == 0 && (from == open->at || to == open->at);
        }
        if (!joins)
            done.push_back(m.now);
        undone.clear();
        m.replace(from, to, with);
        m.now.serial = ++serials;
        open.reset();
        if (merge != TextBuffer::Merge::Own)
            open = Last{merge, from, removed, inserted};
    };

    const int steps = 20 + int(rng() % 60);
    for (int step = 0; step < steps; ++step) {
        const qsizetype size = m.now.text.size();
        const qsizetype from = qsizetype(rng() % unsigned(size + 1));
        const unsigned what = rng() % 16;
        if (what < 5) { // typing or replacing
            const qsizetype to =
                what == 0 ? from + qsizetype(rng() % unsigned(size - from + 1)) : from;
            const QString typed = randomText(rng, what == 1 ? 8 : 1, true);
            const auto merge = what >= 2 ? TextBuffer::Merge::Typing : TextBuffer::Merge::Own;
            b.replace(from, to, typed, merge);
            edit(from, to, m.outside(typed), merge);
        } else if (what < 8) { // Backspace, Delete, or a removal
            const qsizetype length = what == 7 ? qsizetype(rng() % 6) : 1;
            qsizetype start = from;
            if (what == 5 && start > 0)
                --start;
            const qsizetype end = std::min(size, start + length);
            const auto merge = what == 7 ? TextBuffer::Merge::Own : TextBuffer::Merge::Deleting;
            b.replace(start, end, u""_s, merge);
            edit(start, end, State{}, merge);
        } else if (what < 10) { // a span of the document moved or copied elsewhere
            const qsizetype to = from + qsizetype(rng() % unsigned(size - from + 1));
            const Span span = b.span(from, to);
            const State moved = m.part(from, to);
            QCOMPARE(span.text(), moved.text);
            const qsizetype at = qsizetype(rng() % unsigned(size + 1));
            const qsizetype atEnd = std::min(size, at + qsizetype(rng() % 3));
            b.replace(at, atEnd, span);
            edit(at, atEnd, moved, TextBuffer::Merge::Own);
        } else if (what < 14) { // undo or redo: the model goes back to a state it kept
            const bool undoing = what < 12;
            auto& back = undoing ? done : undone;
            auto& forth = undoing ? undone : done;
            const bool did = (undoing ? b.undo() : b.redo()).has_value();
            QCOMPARE(did, !back.empty());
            if (did) {
                forth.push_back(m.now);
                m.now = back.back();
                back.pop_back();
            }
            open.reset();
        } else if (what == 14) {
            if (rng() % 2) {
                b.endStep();
            } else {
                b.setUnmodified();
                unmodified = m.now.serial;
            }
            open.reset();
        } else {
            snapshots.emplace_back(b.snapshot(), m.now);
        }
        QCOMPARE(b.modified(), m.now.serial != unmodified);
        QCOMPARE(b.canUndo(), !done.empty());
        QCOMPARE(b.canRedo(), !undone.empty());
        compare(b, m, rng);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(mirror.text, m.now.text);
        QCOMPARE(mirror.saved, m.saved());
    }
    for (const auto& [snap, state] : snapshots) {
        compareSnapshot(snap, state);
        if (QTest::currentTestFailed())
            return;
    }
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
        auto [saved, kept] = savedBySnapshot(b->snapshot(), 1);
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
    QCOMPARE(savedBySnapshot(b->snapshot(), 100).second, whole);

    b->replace(2, 5, u""_s);
    auto [removedText, removedKept] = savedBySnapshot(b->snapshot(), 100);
    QCOMPARE(removedText, u"x\nz"_s);
    QVERIFY(removedKept.empty());
    const auto placed = b->undo();
    QVERIFY(placed);
    QCOMPARE(placed->from, 2);
    QCOMPARE(placed->to, 5);
    auto [back, backKept] = savedBySnapshot(b->snapshot(), 100);
    QCOMPARE(back, u"x\nyy\rz"_s);
    QCOMPARE(backKept, whole);
    QCOMPARE(b->endOf(1), LineEnd::CR);

    b->replace(3, 3, u"q"_s);
    QVERIFY(savedBySnapshot(b->snapshot(), 100).second.empty());
    b->undo();
    QCOMPARE(savedBySnapshot(b->snapshot(), 100).second, whole);
    b->replace(3, 4, u"y"_s); // the same character typed again is the user's
    QVERIFY(savedBySnapshot(b->snapshot(), 100).second.empty());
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

QTEST_GUILESS_MAIN(TestTextBuffer)
#include "tst_textbuffer.moc"
