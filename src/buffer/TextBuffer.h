#pragma once

#include "text/DocumentCodec.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The document's text, held by the program itself: no widget, Qt Core only.
//
// Offsets and lengths count UTF-16 code units of the text as the user sees it, with every
// line break as one '\n' (what RichTextBox::Text() gives), in 64 bits. Each break keeps
// the end the file had for it (CR, LF, CRLF, or U+2029 in a Unicode file); a break typed
// or pasted takes the document's own end. U+2028, U+2029, U+FDD0 and U+FDD1 in the text
// are characters like any other.
//
// The text lives in large chunks of UTF-16 that never change once made (the decoder fills
// them, edits add new ones), and the document is a balanced tree of pieces of chunks, so
// that offset <-> line, insert and remove cost O(log n) and a snapshot costs nothing.
//
// Untouched text keeps its bytes: a chunk may hold, for some of its characters, the bytes
// the file had for them where encoding them back would not give those bytes (a second
// code, an escape sequence). Save writes those bytes for as long as a piece holds the
// whole character; an edit that takes or cuts the character lets them go.
namespace textbuf {

using Offset = qint64;

// The bytes a run of characters of a chunk had in the file.
struct KeptBytes {
    qint64 at = 0;     // offset of the first character in its chunk
    qint32 length = 0; // UTF-16 code units the bytes stand for
    QByteArray bytes;  // in the file's encoding; for ISO-2022-JP in the state the
                       // writer is in before the run (see SavePieces)
};

// One chunk of the document's text as the decoder made it: '\n' for every break, the
// end of each break, the bytes kept for some characters, and where its lines start.
// Made on any thread, then handed to a Builder in order.
struct Chunk {
    QString text;
    // The end of each '\n' of text, in order; empty when all are the document's own end.
    codec::LineEndRecord ends;
    // Sorted by `at`, not overlapping.
    std::vector<KeptBytes> kept;
    // Filled by Chunk::index() (any thread): the offsets of the '\n's, or a sparser
    // index that finds them, as the buffer's implementation chooses.
    void index();
    struct Index;
    std::shared_ptr<const Index> lineIndex;
};

// A piece of content taken out of a buffer or made from outside text: what an edit
// removed or inserted. It shares the chunks it comes from (it copies no text), so an
// undo record of a removed gigabyte costs a few pieces.
class Span {
public:
    Span();
    ~Span();
    Span(const Span&);
    Span& operator=(const Span&);
    Span(Span&&) noexcept;
    Span& operator=(Span&&) noexcept;
    // Text from outside (typed, pasted, dropped): CR, LF and CRLF become breaks with
    // `own`, every other character stays itself; no kept bytes.
    static Span fromOutside(QStringView text, codec::LineEnd own);

    Offset size() const; // in Text() units
    qint64 breaks() const;
    QString text() const; // Text() form
    // The same with every break's own end, as the file would hold it (U+2029 that ends a
    // line as U+2029), and where it holds U+2029 characters that are not line ends.
    QString textWithLineEnds(std::vector<qsizetype>* ownSeparators = nullptr) const;
    Offset savedSize() const;

    struct Rep;

private:
    std::shared_ptr<const Rep> m_rep;
    friend class TextBuffer;
};

// One change of the text, as undo, redo, the recovery journal and the view see it: at
// `at`, `removed` was replaced by `inserted`. The saved-text figures count each line's
// own end ("\r\n" two).
struct Change {
    Offset at = 0;
    Span removed;
    Span inserted;
    Offset savedAt = 0;
    // Lines: the break count before `at`, i.e. the line the change starts in.
    qint64 line = 0;
};

class Snapshot;

class TextBuffer {
public:
    // An empty document whose own end is `own`.
    explicit TextBuffer(codec::LineEnd own = codec::LineEnd::CRLF);
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Building a document from decoded chunks, in order, on the thread that loads; the
    // result is moved into a buffer with take().
    class Builder {
    public:
        explicit Builder(codec::LineEnd own);
        ~Builder();
        void append(Chunk chunk);
        // The document made, as a buffer's whole content (no undo history).
        std::unique_ptr<TextBuffer> finish();

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };
    // Replaces the whole content by other's (from a Builder), with no undo history and
    // not modified; told to the listeners as a reset, not a Change.
    void take(TextBuffer&& other);

    codec::LineEnd ownEnd() const;
    Offset size() const;
    qint64 lineCount() const; // breaks + 1
    Offset savedSize() const;

    // Lines, from 0. lineStart(lineCount()) is size() + 1 (past the last line's end).
    Offset lineStart(qint64 line) const;
    qint64 lineAt(Offset offset) const;
    Offset lineLength(qint64 line) const; // without its break
    QString lineText(qint64 line) const;  // without its break
    // The end of the break that ends line, none for the last line.
    std::optional<codec::LineEnd> endOf(qint64 line) const;

    QChar at(Offset offset) const;
    QString text(Offset from, Offset to) const;
    QString text() const { return text(0, size()); }
    Span span(Offset from, Offset to) const;
    // The saved offset of a Text() offset (each line's own end counted).
    Offset savedOffset(Offset offset) const;
    Offset offsetOfSaved(Offset saved) const;

    // Reads [from, to) in order as runs of contiguous UTF-16 (each from one chunk, '\n'
    // for breaks), without copying; stops when f returns false.
    void forEachRun(Offset from, Offset to,
                    const std::function<bool(Offset at, QStringView run)>& f) const;

    // Editing. How a change joins the undo history: typing (and Backspace/Delete of single
    // characters) merges with the step before while it goes on where that one ended, as a
    // text widget merges typing; Join makes the change part of the step the change before
    // it made (the second half of a drag that moves text, an input method's commit after
    // the selection it replaces went), unless an undo, a redo or setUnmodified() came
    // between; every other change is a step of its own.
    enum class Merge { Typing, Deleting, Own, Join };
    // Replaces [from, to) by text from outside (Span::fromOutside with the own end).
    void replace(Offset from, Offset to, QStringView text, Merge merge = Merge::Own);
    // Replaces [from, to) by a span (a drag moving text within the document, undo).
    void replace(Offset from, Offset to, const Span& span, Merge merge = Merge::Own);
    // The next change starts a step of its own (the caret moved, a command ran).
    void endStep();

    bool canUndo() const;
    bool canRedo() const;
    // Undoes or redoes one step (of one or more changes); returns where the text of the
    // change it made last now lies (for the caret), or nothing when there was none.
    struct Placed {
        Offset from = 0, to = 0;
    };
    std::optional<Placed> undo();
    std::optional<Placed> redo();
    void clearUndo();

    // Whether the text differs from what it was at the last setUnmodified() (undoing back
    // to that point makes it unmodified again).
    bool modified() const;
    void setUnmodified();
    // Marks the text modified, as text put back from a recovery record is.
    void setModified();

    // Told of every change (typing, paste, undo, redo ...), after it is made, and of a
    // reset (take(), or a whole new content): `change` null then. Listeners run on the
    // thread that edits, in the order added.
    using Listener = std::function<void(const Change* change)>;
    int addListener(Listener listener);
    void removeListener(int id);

    // The content as it is now, for reading on other threads while this one goes on
    // editing: searching, saving.
    Snapshot snapshot() const;

    struct Tree;

private:
    // Puts `in` in the place of [from, to) and answers the change (no history, no listener).
    Change exchange(Offset from, Offset to, const Span& in);
    std::optional<Placed> apply(bool undoing);

    std::shared_ptr<const Tree> m_tree;
    struct History;
    std::unique_ptr<History> m_history;
    struct Listeners;
    std::unique_ptr<Listeners> m_listeners;
    struct Typed;
    std::unique_ptr<Typed> m_typed;
};

// An unchanging view of a buffer's content at one moment; any thread may read it, many at
// once. The same reading operations as the buffer.
class Snapshot {
public:
    Snapshot();
    Offset size() const;
    qint64 lineCount() const;
    Offset savedSize() const;
    Offset lineStart(qint64 line) const;
    qint64 lineAt(Offset offset) const;
    Offset lineLength(qint64 line) const;
    QString lineText(qint64 line) const;
    std::optional<codec::LineEnd> endOf(qint64 line) const;
    QChar at(Offset offset) const;
    QString text(Offset from, Offset to) const;
    Offset savedOffset(Offset offset) const;
    Offset offsetOfSaved(Offset saved) const;
    void forEachRun(Offset from, Offset to,
                    const std::function<bool(Offset at, QStringView run)>& f) const;

    // The saved text in pieces, for writing on workers: each piece ends after a break, or
    // where no character spans the cut, and holds about pieceChars characters. A piece
    // gives its characters with each break's own end, and the bytes kept for the
    // characters wholly in it; the file's bytes are the encoder's for every run between
    // kept bytes, and the kept bytes themselves.
    struct SavePiece {
        QString text; // with line ends
        // Where kept bytes replace the encoder's: sorted runs of text.
        struct Kept {
            qsizetype at;
            qsizetype length;
            QByteArray bytes;
        };
        std::vector<Kept> kept;
    };
    qsizetype pieceCount(qsizetype pieceChars) const;
    SavePiece savePiece(qsizetype index, qsizetype pieceChars) const;

private:
    std::shared_ptr<const TextBuffer::Tree> m_tree;
    codec::LineEnd m_own = codec::LineEnd::CRLF;
    friend class TextBuffer;
};

} // namespace textbuf
