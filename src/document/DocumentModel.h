#pragma once

#include "text/DocumentCodec.h"

#include <QString>
#include <QTextBlock>
#include <QTextFormat>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

class QTextCursor;
class QTextDocument;

// What a document in the text area is made of, and the one place that knows it.
//
// The text document holds characters; some of them are line breaks: every block break,
// and a U+2028 inside a block (a file of many lines is held in blocks of up to
// kLinesPerBlock lines or about kBlockChars characters: one block a line costs far more
// time and memory). Each break carries its end in the file on its own character format:
// no mark means the document's own line end (what every typed or pasted break takes),
// a mark names the characters
// it stands for (another line end, or one of U+2028, U+2029, U+FDD0, U+FDD1 typed or
// pasted, which the text document would otherwise take for a break of its own). A mark
// of no characters is a join: a block break that stands for nothing, cutting a line too
// long to lay out quickly into blocks of kChunk characters. Because the mark lives on
// the break's own character, edits, undo and redo carry it along with the break. The
// U+2028 breaks of a block as the fill packed it are the exception: their ends, where not
// the document's own, are in the block's EndTable, and unpack() turns those into marks
// before any edit of the block.
//
// Text offsets are offsets in Text(): one character for every line break, joins left
// out. Document positions count joins.
class DocumentModel {
public:
    static constexpr int kLinesPerBlock = 1024;
    static constexpr qsizetype kBlockChars = 2048;
    // Lines longer than this are cut into joined blocks of kChunk characters.
    static constexpr qsizetype kLongBlock = 16384;
    static constexpr qsizetype kChunk = 4096;
    // From this many lines on, lines share blocks.
    static constexpr qsizetype kGroupFromLines = 4096;
    static constexpr int kEndProperty = QTextFormat::UserProperty + 1;
    // A break that is one of U+2028, U+2029, U+FDD0, U+FDD1 itself, not a line end,
    // carries the character here.
    static constexpr int kCharProperty = kEndProperty + 1;

    explicit DocumentModel(QTextDocument* doc = nullptr, QString lineEnd = QStringLiteral("\r\n"))
        : m_doc(doc), m_lineEnd(std::move(lineEnd))
    {
    }
    QTextDocument* document() const { return m_doc; }
    // The document's own line end, which unmarked breaks stand for.
    const QString& lineEnd() const { return m_lineEnd; }

    // Whether the break before block is a join.
    static bool isJoin(const QTextBlock& block);

    // Text(): '\n' for every line break, without joins; between two document positions.
    QString text() const;
    QString text(int from, int to) const;
    // text(from, to) appended to out. Text(from, b) + Text(b, to) is Text(from, to) for
    // any b between. It only reads the document, so threads may call it at once.
    void appendText(QString& out, int from, int to) const;
    // The text as the file holds it: every break as the characters it stands for.
    QString textWithLineEnds() const;
    // ownSeparators, when given, gets the offsets in the answer of every U+2029 that is a
    // character of the text (typed or pasted), not a line end.
    QString textWithLineEnds(int from, int to,
                             std::vector<qsizetype>* ownSeparators = nullptr) const;
    // How many characters the file holds for the break before block (none for the first)
    // and for the block's characters [from, to).
    qsizetype savedLength(const QTextBlock& block, int from, int to) const;

    // textWithLineEnds() in pieces from the start, for saving without a copy of the whole
    // text: each piece ends after a line end, at a join between two characters, or at
    // the end, and holds at least `size` characters where there are that many left. The
    // document must not change between pieces. With an encoding, a join is a cut only
    // where that encoding may end a piece (codec::mayCutBetween()).
    class Pieces {
    public:
        explicit Pieces(const DocumentModel& model,
                        std::optional<codec::Encoding> encoding = std::nullopt);
        // The next piece in out; false when the text has all been given.
        bool next(QString& out, qsizetype size);

    private:
        // Whether the piece in out may end at the join before m_block.
        bool mayCutAtJoin(const QString& out) const;

        const DocumentModel& m_model;
        QTextBlock m_block;
        std::optional<codec::Encoding> m_encoding;
    };

    qsizetype savedBreakLength(const QTextBlock& block) const;

    int toPosition(qsizetype offset) const { return toPosition(offset, 0); }
    // The first document position `offset` characters of Text() after the document
    // position from (before a join rather than after it).
    int toPosition(qsizetype offset, int from) const;
    qsizetype toOffset(int position) const;
    // Text offset of the end of the text.
    int lastPosition() const;

    // Editing. Qt lays a whole block out again after every change in it, so lines that
    // share a block would cost all their layouts on every key. The rule: nothing changes
    // the characters of a packed block (one holding line breaks of its own, see
    // packedAt()) in place except unpack(); Undo and Redo only give back states the text
    // was in. Every change of the text runs inside edit(), which first unpacks every packed
    // block holding one of the positions `at` (where the change begins and ends), then
    // runs change(), all in one undo step: undoing it gives the blocks back as they were,
    // and an untouched block stays packed. A block wholly inside a removed range is not
    // unpacked: it goes as a whole, and Undo brings back its characters with their
    // formats (and nothing else that was kept on the block). The text area sends every
    // way of editing through here (keys, input methods, paste, drop, drags, cut, its
    // context menu), and so do insert() and remove(), which the window's commands use.
    // When change() leaves the text as it was, the unpacking is taken back too, and
    // cursor's place restored.
    enum class Unpacking { None, Done, TakenBack };
    static Unpacking edit(QTextCursor& cursor, std::initializer_list<int> at,
                          const std::function<void()>& change);
    // The same for a change of cursor's selection (or at the cursor).
    static Unpacking edit(QTextCursor& cursor, const std::function<void()>& change);
    // Unpacks as edit() does, as an undo step of its own, for a change that cannot run
    // inside edit(): a drag's removal of the dragged text after a drop into another
    // window. Returns whether it unpacked anything.
    static bool unpackAt(QTextCursor& cursor, std::initializer_list<int> at);

    // Inserts text from outside (typed, pasted, dropped) at the cursor, replacing its
    // selection: CR, LF and CRLF become breaks with the document's own end, every other
    // character stays itself.
    static void insert(QTextCursor& cursor, const QString& text);
    // Removes cursor's selection.
    static void remove(QTextCursor& cursor);
    // Gives every line of the block at the document position pos a block of its own, so
    // that an edit there lays out one line again, not all the lines packed with it. The
    // text, its line ends and all positions stay as they were. Only edit(), unpackAt()
    // and a drop that joins the step of its drag's unpackAt() (see TextArea) call it.
    static void unpack(QTextDocument* doc, int pos);
    // Whether the block at pos holds lines of its own that unpack() would give blocks.
    static bool packedAt(const QTextDocument* doc, int pos);
    // Characters that the text document would turn into breaks or take for its own.
    static bool needsMarking(QStringView text);

    // Fills an empty document from decoded text (lines separated by '\n', each line's
    // end the document's own except where decoded's ends say), in the shape its size asks
    // for. progress gets 0..100 and may stop by returning false (the answer is false).
    // The text is used up: what it holds after is no longer the text.
    static bool fill(QTextDocument* doc, QString& text, const codec::Decoded& decoded,
                     const std::function<bool(int)>& progress = {});

    // The line around the document position pos, with its break: from the break before
    // it (or the start) to after the break that ends it (or the end).
    std::pair<int, int> lineAround(int pos) const;

    // Where a word move from the document position pos lands, reading a long line's
    // joined blocks as the one line they are. -1 when pos is not next to a join.
    int wordMove(int pos, bool forward) const;

private:
    static void insertHere(QTextCursor& cursor, const QString& text);
    void between(QString& out, int from, int to, bool withEnds,
                 std::vector<qsizetype>* ownSeparators = nullptr) const;
    QTextDocument* m_doc;
    QString m_lineEnd;
};
