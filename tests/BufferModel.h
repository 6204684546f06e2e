#pragma once

// A plain model of a text buffer's document: a string, the end of each of its breaks and,
// for each character, the kept run of the file's bytes it came from; and random scripts of
// edits, undo and redo run through a buffer and the model alike (the buffer's test and its
// fuzz target).
#include "buffer/PieceTree.h"
#include "buffer/TextBuffer.h"
#include "buffer/TypedText.h"
#include "text/LineEnds.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace buffermodel {

using codec::LineEnd;
using textbuf::Chunk;
using textbuf::KeptBytes;
using textbuf::Offset;
using textbuf::Snapshot;
using textbuf::Span;
using textbuf::TextBuffer;

// The random choices of a script: from a seeded generator in the test, from the input's
// bytes in the fuzzer. pick(n) is below n (0 for n == 0).
struct Picker {
    std::function<unsigned()> next;
    unsigned operator()(qsizetype n) { return n > 0 ? next() % unsigned(n) : 0; }
};

// A reading that differs from the model's: which, and where in this file.
#define MODEL_CHECK(actual, expected)                                                              \
    do {                                                                                           \
        if (!((actual) == (expected)))                                                             \
            return QStringLiteral("line %1: %2 differs from %3")                                   \
                .arg(__LINE__)                                                                     \
                .arg(QLatin1StringView(#actual), QLatin1StringView(#expected));                    \
    } while (false)

inline QString endText(LineEnd end)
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
struct SavedText {
    QString text;
    std::vector<SavedKept> kept;
    QString fault;
};
inline SavedText savedBySnapshot(const Snapshot& s, qsizetype pieceChars)
{
    QString text, fault;
    std::vector<SavedKept> kept;
    const qsizetype count = s.pieceCount(pieceChars);
    for (qsizetype i = 0; i < count; ++i) {
        const Snapshot::SavePiece piece = s.savePiece(i, pieceChars);
        for (const auto& k : piece.kept) {
            if (k.at < 0 || k.at + k.length > piece.text.size())
                fault = u"kept bytes outside their piece"_s;
            kept.push_back({text.size() + k.at, k.length, k.bytes});
        }
        text += piece.text;
    }
    return {text, kept, fault};
}

const char16_t kLetters[] = {u'a',      u'b',      u'\n',     u'\n', u'\x3042', u'\x2028',
                             u'\x2029', u'\xFDD0', u'\xFDD1', u'\r', u' '};

inline QString randomText(Picker& pick, int maxLength, bool withCr)
{
    QString s;
    const int n = int(pick(maxLength + 1));
    for (int i = 0; i < n; ++i) {
        const unsigned letter = pick(unsigned(std::size(kLetters)) + 1);
        if (letter == std::size(kLetters)) {
            s += u"\U0001F600"_s; // a surrogate pair
        } else {
            const QChar c(kLetters[letter]);
            if (c != u'\r' || withCr)
                s += c;
        }
    }
    return s;
}

// A document of a few chunks as a loader makes them, some characters with kept bytes;
// the model gets the same.
inline std::unique_ptr<TextBuffer> randomDocument(Picker& pick, Model& model)
{
    const LineEnd own = LineEnd(pick(4));
    model.own = own;
    TextBuffer::Builder builder(own);
    const int chunks = int(pick(4));
    for (int c = 0; c < chunks; ++c) {
        Chunk chunk;
        chunk.text = randomText(pick, 40, false);
        const bool allOwn = pick(3) == 0;
        for (const QChar ch : std::as_const(chunk.text)) {
            if (ch != u'\n')
                continue;
            const LineEnd end = allOwn ? own : LineEnd(pick(4));
            if (!allOwn)
                chunk.ends.append(end);
            model.now.ends.push_back(end);
        }
        std::vector<Keep> keep(size_t(chunk.text.size()));
        for (qsizetype i = 0; i < chunk.text.size();) {
            const qsizetype length = 1 + qsizetype(pick(3));
            if (pick(3) == 0 && i + length <= chunk.text.size() &&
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
        if (pick(2))
            chunk.index(); // as the loader does, on its own thread
        builder.append(std::move(chunk));
    }
    return builder.finish();
}

inline Snapshot snapshotOf(const TextBuffer& b)
{
    return b.snapshot();
}
inline Snapshot snapshotOf(const Snapshot& s)
{
    return s;
}

// Every reading of a buffer or a snapshot against the model's state.
template <class Document> QString compare(const Document& b, const Model& m, Picker& pick)
{
    const State& s = m.now;
    MODEL_CHECK(b.text(0, b.size()), s.text);
    MODEL_CHECK(b.size(), Offset(s.text.size()));
    MODEL_CHECK(b.lineCount(), qint64(s.ends.size()) + 1);
    const QString saved = m.saved();
    MODEL_CHECK(b.savedSize(), Offset(saved.size()));
    qint64 line = 0;
    Offset lineStart = 0;
    Offset savedAt = 0;
    for (qsizetype i = 0; i <= s.text.size(); ++i) {
        MODEL_CHECK(b.lineAt(i), line);
        MODEL_CHECK(b.savedOffset(i), savedAt);
        if (i == s.text.size())
            break;
        MODEL_CHECK(b.at(i), s.text[i]);
        if (s.text[i] == u'\n') {
            MODEL_CHECK(b.lineStart(line), lineStart);
            MODEL_CHECK(b.lineLength(line), i - lineStart);
            MODEL_CHECK(b.lineText(line), s.text.mid(lineStart, i - lineStart));
            MODEL_CHECK(b.endOf(line), std::optional<LineEnd>(s.ends[size_t(line)]));
            const qsizetype endSize = endText(s.ends[size_t(line)]).size();
            // A saved offset inside a break's end stands for the break.
            for (qsizetype k = 0; k < endSize; ++k)
                MODEL_CHECK(b.offsetOfSaved(savedAt + k), Offset(i));
            savedAt += endSize;
            ++line;
            lineStart = i + 1;
        } else {
            MODEL_CHECK(b.offsetOfSaved(savedAt), Offset(i));
            ++savedAt;
        }
    }
    MODEL_CHECK(b.offsetOfSaved(savedAt), Offset(s.text.size()));
    MODEL_CHECK(b.lineStart(line), lineStart);
    MODEL_CHECK(b.lineText(line), s.text.mid(lineStart));
    MODEL_CHECK(b.endOf(line), std::nullopt);
    MODEL_CHECK(b.lineStart(line + 1), Offset(s.text.size()) + 1);

    const qsizetype from = qsizetype(pick(s.text.size() + 1));
    const qsizetype to = from + qsizetype(pick(s.text.size() - from + 1));
    QString runs;
    Offset expectedAt = from;
    bool runsInPlace = true;
    b.forEachRun(from, to, [&](Offset at, QStringView run) {
        if (at != expectedAt)
            runsInPlace = false;
        expectedAt = at + run.size();
        runs += run;
        return true;
    });
    MODEL_CHECK(runs, s.text.mid(from, to - from));
    MODEL_CHECK(runsInPlace, true);

    const qsizetype pieceChars = 1 + qsizetype(pick(12));
    auto [savedText, kept, fault] = savedBySnapshot(snapshotOf(b), pieceChars);
    MODEL_CHECK(fault, QString());
    MODEL_CHECK(savedText, saved);
    MODEL_CHECK(kept, m.savedKept());
    return {};
}

// What the recovery journal and the view keep from the changes they are told of.
struct Mirror {
    QString text;
    QString saved;
    bool reset = false;
    QString fault; // the first change told otherwise than it was made

    void told(const textbuf::Change* c)
    {
        if (!c) {
            reset = true;
            return;
        }
        if (c->line != QStringView(text).left(c->at).count(u'\n'))
            fault = u"a change told in the wrong line"_s;
        text.replace(c->at, c->removed.size(), c->inserted.text());
        std::vector<qsizetype> separators;
        const QString withEnds = c->inserted.textWithLineEnds(&separators);
        if (withEnds.size() != c->inserted.savedSize())
            fault = u"saved size is not the saved text's"_s;
        // What the journal writes reads back as the same text, unless a CR end meets an
        // LF end: "\r\n" is one break to any reader, a file's or the journal's.
        QString back = withEnds;
        codec::toLineFeeds(back, separators);
        const bool crMeetsLf =
            withEnds.count(u"\r\n"_s) != c->inserted.savedSize() - c->inserted.size();
        if (!crMeetsLf && back != c->inserted.text())
            fault = u"line ends do not read back"_s;
        saved.replace(c->savedAt, c->removed.savedSize(), withEnds);
    }
};

// A random script of edits, undo and redo through a buffer and the model, every reading
// compared after each step: the first difference, or nothing.
inline QString runEditScript(Picker& pick)
{
    // Blocks of typed text of a few characters too, so that typing meets their ends.
    // And marks of lines every break or few, so that finding a break scans from one.
    struct Restore {
        const qsizetype blocks = textbuf::tree::typedBlockChars();
        const textbuf::tree::MarkSpacing marks = textbuf::tree::markSpacing();
        ~Restore()
        {
            textbuf::tree::setTypedBlockChars(blocks);
            textbuf::tree::setMarkSpacing(marks);
        }
    } restore;
    const qsizetype blocks[] = {restore.blocks, 4, 9, 33};
    textbuf::tree::setTypedBlockChars(blocks[pick(4)]);
    const textbuf::tree::MarkSpacing marks[] = {restore.marks, {1, 1}, {1, 100}, {2, 5}, {4, 3}};
    textbuf::tree::setMarkSpacing(marks[pick(5)]);
    Model m;
    auto loaded = randomDocument(pick, m);
    TextBuffer b(m.own);
    Mirror mirror;
    b.addListener([&](const textbuf::Change* c) { mirror.told(c); });
    b.take(std::move(*loaded));
    MODEL_CHECK(mirror.reset, true);
    mirror.text = b.text();
    mirror.saved = m.saved();
    MODEL_CHECK(b.modified(), false);

    // The model's undo history: the state before each step, and before each undo.
    std::vector<State> done, undone;
    int serials = 0, unmodified = 0;
    struct Last {
        TextBuffer::Merge merge;
        qsizetype at, removed, inserted;
    };
    std::optional<Last> open;
    bool joinable = false;
    std::vector<std::pair<Snapshot, State>> snapshots;

    auto edit = [&](qsizetype from, qsizetype to, const State& with, TextBuffer::Merge merge) {
        if (from == to && with.text.isEmpty())
            return;
        const qsizetype removed = to - from, inserted = with.text.size();
        // Join: into the step of the change before, when nothing but a change came since.
        bool joins = merge == TextBuffer::Merge::Join && joinable && !done.empty();
        if (open && open->merge == merge) {
            if (merge == TextBuffer::Merge::Typing)
                joins = removed == 0 && from == open->at + open->inserted;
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
        if (merge == TextBuffer::Merge::Typing || merge == TextBuffer::Merge::Deleting)
            open = Last{merge, from, removed, inserted};
        joinable = true;
    };

    const int steps = 20 + int(pick(60));
    for (int step = 0; step < steps; ++step) {
        const qsizetype size = m.now.text.size();
        const qsizetype from = qsizetype(pick(size + 1));
        const unsigned what = pick(16);
        if (what < 5) { // typing or replacing
            const qsizetype to = what == 0 ? from + qsizetype(pick(size - from + 1)) : from;
            const QString typed = randomText(pick, what == 1 ? 8 : 1, true);
            auto merge = what >= 2 ? TextBuffer::Merge::Typing : TextBuffer::Merge::Own;
            if (what == 1 && pick(2))
                merge = TextBuffer::Merge::Join; // as an input method's commit
            b.replace(from, to, typed, merge);
            edit(from, to, m.outside(typed), merge);
        } else if (what < 8) { // Backspace, Delete, or a removal
            const qsizetype length = what == 7 ? qsizetype(pick(6)) : 1;
            qsizetype start = from;
            if (what == 5 && start > 0)
                --start;
            const qsizetype end = std::min(size, start + length);
            const auto merge = what == 7 ? TextBuffer::Merge::Own : TextBuffer::Merge::Deleting;
            b.replace(start, end, u""_s, merge);
            edit(start, end, State{}, merge);
        } else if (what < 10) { // a span of the document moved or copied elsewhere
            // Of a few dozen characters at most: copies of the whole would double the
            // document at every step.
            const qsizetype to = from + qsizetype(pick(std::min<qsizetype>(size - from, 48) + 1));
            const Span span = b.span(from, to);
            const State moved = m.part(from, to);
            MODEL_CHECK(span.text(), moved.text);
            if (pick(2)) { // moved: taken out, then put in elsewhere in the same step
                b.replace(from, to, Span());
                edit(from, to, State{}, TextBuffer::Merge::Own);
                const qsizetype at = qsizetype(pick(m.now.text.size() + 1));
                b.replace(at, at, span, TextBuffer::Merge::Join);
                edit(at, at, moved, TextBuffer::Merge::Join);
            } else {
                const qsizetype at = qsizetype(pick(size + 1));
                const qsizetype atEnd = std::min(size, at + qsizetype(pick(3)));
                b.replace(at, atEnd, span);
                edit(at, atEnd, moved, TextBuffer::Merge::Own);
            }
        } else if (what < 14) { // undo or redo: the model goes back to a state it kept
            const bool undoing = what < 12;
            auto& back = undoing ? done : undone;
            auto& forth = undoing ? undone : done;
            const bool did = (undoing ? b.undo() : b.redo()).has_value();
            MODEL_CHECK(did, !back.empty());
            if (did) {
                forth.push_back(m.now);
                m.now = back.back();
                back.pop_back();
            }
            open.reset();
            joinable = false;
        } else if (what == 14) {
            if (pick(2)) {
                b.endStep();
            } else {
                b.setUnmodified();
                unmodified = m.now.serial;
                joinable = false;
            }
            open.reset();
        } else {
            snapshots.emplace_back(b.snapshot(), m.now);
        }
        MODEL_CHECK(b.modified(), m.now.serial != unmodified);
        MODEL_CHECK(b.canUndo(), !done.empty());
        MODEL_CHECK(b.canRedo(), !undone.empty());
        if (QString fault = compare(b, m, pick); !fault.isEmpty())
            return fault;
        if (!mirror.fault.isEmpty())
            return mirror.fault;
        MODEL_CHECK(mirror.text, m.now.text);
        MODEL_CHECK(mirror.saved, m.saved());
    }
    for (const auto& [snap, state] : snapshots) {
        Model then = m;
        then.now = state;
        if (QString fault = compare(snap, then, pick); !fault.isEmpty())
            return u"a snapshot: "_s + fault;
    }
    return {};
}

#undef MODEL_CHECK

} // namespace buffermodel
