#include "document/DocumentModel.h"

#include "document/EndTable.h"

#include "text/FileAccess.h"
#include "text/Parallel.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <limits>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Every position of the largest file the program opens fits in the text widget's ints:
// its characters, the joins of its long lines and the document's end.
static_assert(fileaccess::kLargestFile + fileaccess::kLargestFile / DocumentModel::kChunk + 2 <=
              INT_MAX);

namespace {

constexpr int kCharProperty = DocumentModel::kCharProperty;

constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kParagraphSeparator = 0x2029;

bool isMarkable(char16_t c)
{
    return c == kLineSeparator || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

QTextCharFormat endFormat(const QString& chars)
{
    QTextCharFormat f;
    f.setProperty(DocumentModel::kEndProperty, chars);
    return f;
}

QTextCharFormat charFormat(QChar c)
{
    QTextCharFormat f;
    f.setProperty(kCharProperty, int(c.unicode()));
    return f;
}

// What a break with format f is: in Text() (shown) or in the file (with line ends).
// ownSeparators, when given, gets the offset in out of a U+2029 that is a character.
void appendBreak(QString& out, const QTextFormat& f, bool withEnds, const QString& common,
                 std::vector<qsizetype>* ownSeparators = nullptr)
{
    if (f.hasProperty(kCharProperty)) {
        const auto c = char16_t(f.intProperty(kCharProperty));
        if (c == kParagraphSeparator && ownSeparators)
            ownSeparators->push_back(out.size());
        out += QChar(c);
    } else if (!f.hasProperty(DocumentModel::kEndProperty))
        out += withEnds ? common : QStringLiteral("\n");
    else if (const QString chars = f.stringProperty(DocumentModel::kEndProperty); !chars.isEmpty())
        out += withEnds ? chars : QStringLiteral("\n");
}

// The characters a line end of the file stands for.
const QString& endChars(codec::LineEnd end)
{
    static const QString chars[] = {
        codec::lineEndChars(codec::LineEnd::CRLF), codec::lineEndChars(codec::LineEnd::LF),
        codec::lineEndChars(codec::LineEnd::CR), codec::lineEndChars(codec::LineEnd::PS)};
    return chars[size_t(end)];
}

// piece, under a table of its block, its first U+2028 the block's number `ordinal`: each
// U+2028 as the end the table names for it, or the document's own. ordinal is moved on
// past the piece.
void appendUnderTable(QString& out, QStringView piece, qsizetype& ordinal, const EndTable& table,
                      const QString& common)
{
    qsizetype done = 0;
    for (qsizetype k = piece.indexOf(QChar(kLineSeparator)); k >= 0;
         k = piece.indexOf(QChar(kLineSeparator), k + 1)) {
        out += piece.sliced(done, k - done);
        const std::optional<codec::LineEnd> other = table.otherEnd(ordinal++);
        out += other ? endChars(*other) : common;
        done = k + 1;
    }
    out += piece.sliced(done);
}

// n characters from `from` to `to`, each U+2028 as `with`: in runs of 16 that the compiler
// makes vector instructions of (at -O2 too, told that the two do not overlap).
void copyReplacing(char16_t* __restrict to, const char16_t* __restrict from, qsizetype n,
                   char16_t with)
{
    constexpr qsizetype kRun = 16;
    qsizetype k = 0;
    for (; k + kRun <= n; k += kRun) {
        for (int j = 0; j < kRun; ++j)
            to[k + j] = from[k + j] == kLineSeparator ? with : from[k + j];
    }
    for (; k < n; ++k)
        to[k] = from[k] == kLineSeparator ? with : from[k];
}

// text, with each U+2028 in it written as stands, straight into the room made for the
// most it can come to, several characters at a time.
void appendReplacing(QString& out, QStringView text, QStringView stands)
{
    const qsizetype at = out.size();
    if (stands.size() == 1) {
        out.resize(at + text.size());
        copyReplacing(reinterpret_cast<char16_t*>(out.data()) + at, text.utf16(), text.size(),
                      stands.front().unicode());
        return;
    }
    out.resize(at + text.size() * std::max<qsizetype>(1, stands.size()));
    char16_t* p = reinterpret_cast<char16_t*>(out.data()) + at;
    const char16_t* s = text.utf16();
    const char16_t* const end = s + text.size();
    const auto separator = [&] {
        for (const QChar c : stands)
            *p++ = c.unicode();
        ++s;
    };
#if defined(__SSE2__)
    // Eight at a time, all stored (there is room for them); a U+2028 among them is
    // written over.
    const __m128i separators = _mm_set1_epi16(short(kLineSeparator));
    while (end - s >= 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), eight);
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi16(eight, separators));
        if (found == 0) {
            s += 8;
            p += 8;
            continue;
        }
        const int before = __builtin_ctz(unsigned(found)) / 2;
        s += before;
        p += before;
        separator();
    }
#endif
    for (; s != end;) {
        if (*s == kLineSeparator)
            separator();
        else
            *p++ = *s++;
    }
    out.truncate(p - reinterpret_cast<const char16_t*>(out.constData()));
}

// All of block b but its break, each U+2028 as the break or character it is: fragment by
// fragment, without the positions a part of a block needs.
void appendWholeBlock(QString& out, const QTextBlock& b, bool withEnds, const QString& common)
{
    int format = -1;
    QString stands;
    EndTable table; // where the fragments are under the block's table
    // Under a table, the U+2028 of the block before the fragment.
    const bool counting =
        withEnds && !b.begin().atEnd() && !EndTable(b.begin().fragment().charFormat()).isEmpty();
    qsizetype ordinal = 0;
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        // One fragment has one format: each of its U+2028 stands for the same, unless
        // the block's table names their ends.
        if (frag.charFormatIndex() != format) {
            format = frag.charFormatIndex();
            const QTextCharFormat f = frag.charFormat();
            table = EndTable();
            if (withEnds && !f.hasProperty(kCharProperty)) {
                if (EndTable here(f); here.validIn(b))
                    table = here;
            }
            stands.clear();
            appendBreak(stands, f, withEnds, common);
        }
        const QString text = frag.text();
        if (!table.isEmpty()) {
            appendUnderTable(out, text, ordinal, table, common);
            continue;
        }
        appendReplacing(out, text, stands);
        if (counting)
            ordinal += text.count(QChar(kLineSeparator));
    }
}

// The characters [start, end) of block b, each U+2028 as the break or character it is.
void appendBlock(QString& out, const QTextBlock& b, int start, int end, bool withEnds,
                 const QString& common)
{
    if (end <= start)
        return;
    const QString text = b.text();
    const QStringView part = QStringView(text).sliced(start, end - start);
    if (!part.contains(QChar(kLineSeparator))) {
        out += part;
        return;
    }
    const int base = b.position();
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        const int from = std::max(start, frag.position() - base);
        const int to = std::min(end, frag.position() - base + frag.length());
        if (to <= from)
            continue;
        const QStringView piece = QStringView(text).sliced(from, to - from);
        if (!piece.contains(QChar(kLineSeparator))) {
            out += piece;
            continue;
        }
        const QTextCharFormat f = frag.charFormat();
        if (withEnds && !f.hasProperty(kCharProperty)) {
            if (const EndTable table(f); table.validIn(b)) {
                qsizetype ordinal = QStringView(text).first(from).count(QChar(kLineSeparator));
                appendUnderTable(out, piece, ordinal, table, common);
                continue;
            }
        }
        // Otherwise one fragment has one format: each of its U+2028 stands for the same.
        QString stands;
        appendBreak(stands, f, withEnds, common);
        appendReplacing(out, piece, stands);
    }
}

// Whether the character at rel in block is a U+2028 that stands for a line break.
bool breaksAt(const QTextBlock& b, const QString& text, qsizetype rel)
{
    if (text.at(rel) != QChar(kLineSeparator))
        return false;
    const int at = b.position() + int(rel);
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (at >= frag.position() && at < frag.position() + frag.length())
            return !frag.charFormat().hasProperty(kCharProperty);
    }
    return true;
}

// Whether text holds at least `least` line feeds, without counting them all.
bool holdsBreaks(const QString& text, qsizetype least)
{
    qsizetype at = -1;
    for (qsizetype found = 0; found < least; ++found) {
        if ((at = text.indexOf(u'\n', at + 1)) < 0)
            return false;
    }
    return true;
}

// Gives the system back the memory of a large text from its start on, a page at a time,
// as its characters are no longer needed: they read as anything after.
class GivenBack {
public:
    explicit GivenBack(QString& text)
    {
        if (text.size() * qsizetype(sizeof(QChar)) < kFrom)
            return;
        // Not the first page: the memory's own book-keeping may be there.
        m_done = pageAbove(text.data()) + kPage;
    }
    void upTo(const QChar* end)
    {
        const quintptr to = reinterpret_cast<quintptr>(end) & ~(kPage - 1);
        if (m_done == 0 || to <= m_done)
            return;
        ::madvise(reinterpret_cast<void*>(m_done), to - m_done, MADV_DONTNEED);
        m_done = to;
    }

private:
    static constexpr quintptr kPage = 4096;
    static constexpr qsizetype kFrom = qsizetype(64) << 20;
    static quintptr pageAbove(const QChar* at)
    {
        return (reinterpret_cast<quintptr>(at) + kPage - 1) & ~(kPage - 1);
    }
    quintptr m_done = 0; // the pages below are given back
};

} // namespace

std::pair<int, int> DocumentModel::lineAround(int pos) const
{
    // Back to the break before pos, over joins.
    QTextBlock b = m_doc->findBlock(pos);
    qsizetype offset = pos - b.position();
    int start = 0;
    for (;;) {
        const QString text = b.text();
        qsizetype sep = offset - 1;
        while (sep >= 0 && !breaksAt(b, text, sep))
            --sep;
        if (sep >= 0 || !isJoin(b) || !b.previous().isValid()) {
            start = b.position() + int(sep) + 1;
            break;
        }
        b = b.previous();
        offset = b.length() - 1;
    }
    // On to the break after it, which the line keeps.
    b = m_doc->findBlock(pos);
    offset = pos - b.position();
    for (;;) {
        const QString text = b.text();
        qsizetype sep = offset;
        while (sep < text.size() && !breaksAt(b, text, sep))
            ++sep;
        if (sep < text.size())
            return {start, b.position() + int(sep) + 1};
        const QTextBlock next = b.next();
        if (!next.isValid())
            return {start, b.position() + b.length() - 1};
        if (!isJoin(next))
            return {start, next.position()};
        b = next;
        offset = 0;
    }
}

bool DocumentModel::isJoin(const QTextBlock& block)
{
    if (!block.isValid() || block.position() == 0)
        return false;
    const QTextCharFormat f = block.charFormat();
    return f.hasProperty(kEndProperty) && f.stringProperty(kEndProperty).isEmpty();
}

QString DocumentModel::text() const
{
    return text(0, lastPosition());
}

QString DocumentModel::text(int from, int to) const
{
    QString out;
    between(out, from, to, false);
    return out;
}

void DocumentModel::appendText(QString& out, int from, int to) const
{
    between(out, from, to, false);
}

QString DocumentModel::textWithLineEnds(int from, int to,
                                        std::vector<qsizetype>* ownSeparators) const
{
    QString out;
    between(out, from, to, true, ownSeparators);
    return out;
}

void DocumentModel::between(QString& out, int from, int to, bool withEnds,
                            std::vector<qsizetype>* ownSeparators) const
{
    QTextBlock b = m_doc->findBlock(from);
    for (int base = b.position(); b.isValid() && base <= to; base += b.length(), b = b.next()) {
        if (base > from)
            appendBreak(out, b.charFormat(), withEnds, m_lineEnd, ownSeparators);
        const int start = std::max(from, base) - base;
        const int end = std::min(to, base + b.length() - 1) - base;
        if (start == 0 && end == b.length() - 1)
            appendWholeBlock(out, b, withEnds, m_lineEnd);
        else
            appendBlock(out, b, start, end, withEnds, m_lineEnd);
    }
}

QString DocumentModel::textWithLineEnds() const
{
    QString out;
    out.reserve(m_doc->characterCount() + m_doc->blockCount() * m_lineEnd.size());
    Pieces(*this).next(out, std::numeric_limits<qsizetype>::max());
    return out;
}

DocumentModel::Pieces::Pieces(const DocumentModel& model, std::optional<codec::Encoding> encoding)
    : m_model(model), m_block(model.m_doc->begin()), m_encoding(encoding)
{
}

bool DocumentModel::Pieces::mayCutAtJoin(const QString& out) const
{
    if (out.isEmpty())
        return true;
    if (!m_encoding)
        return !out.back().isHighSurrogate();
    const QString after = m_block.text();
    return codec::mayCutBetween(*m_encoding, out.back(), after.isEmpty() ? QChar() : after.front());
}

bool DocumentModel::Pieces::next(QString& out, qsizetype size)
{
    out.resize(0);
    if (!m_block.isValid())
        return false;
    // Room for the piece and the block that takes it past its size, at once.
    if (size < (qsizetype(1) << 28))
        out.reserve(size + kLongBlock);
    while (m_block.isValid()) {
        appendWholeBlock(out, m_block, true, m_model.m_lineEnd);
        m_block = m_block.next();
        if (!m_block.isValid())
            break;
        appendBreak(out, m_block.charFormat(), true, m_model.m_lineEnd);
        // A join may fall between the halves of a surrogate pair, or between characters the
        // encoding writes together: no cut there.
        if (out.size() >= size && !(isJoin(m_block) && !mayCutAtJoin(out)))
            break;
    }
    return true;
}

qsizetype DocumentModel::savedBreakLength(const QTextBlock& block) const
{
    if (block.position() == 0)
        return 0;
    QString out;
    appendBreak(out, block.charFormat(), true, m_lineEnd);
    return out.size();
}

qsizetype DocumentModel::savedLength(const QTextBlock& block, int from, int to) const
{
    if (to <= from)
        return 0;
    const QString text = block.text();
    if (!QStringView(text).sliced(from, to - from).contains(QChar(kLineSeparator)))
        return to - from;
    QString out;
    appendBlock(out, block, from, to, true, m_lineEnd);
    return out.size();
}

int DocumentModel::lastPosition() const
{
    return m_doc->characterCount() - 1;
}

namespace {

// isJoin() for the blocks after the first in one walk through the document, asked once
// for each format the breaks have: the walk then costs little more than the blocks it
// passes.
class JoinCheck {
public:
    bool operator()(const QTextBlock& b)
    {
        const auto i = size_t(b.charFormatIndex());
        if (i >= m_known.size())
            m_known.resize(i + 1, kUnknown);
        if (m_known[i] == kUnknown)
            m_known[i] = DocumentModel::isJoin(b) ? 1 : 0;
        return m_known[i] == 1;
    }

private:
    static constexpr signed char kUnknown = -1;
    std::vector<signed char> m_known;
};

} // namespace

int DocumentModel::toPosition(qsizetype offset, int from) const
{
    JoinCheck isJoinAt;
    QTextBlock b = m_doc->findBlock(from);
    int base = b.position();
    // From the start of a joined block: from the end of the block before it, the same
    // place in the text.
    if (from > 0 && from == base && isJoinAt(b)) {
        b = b.previous();
        base = b.position();
        --from;
    }
    int joins = 0;
    for (; b.isValid(); base += b.length(), b = b.next()) {
        if (base > from && isJoinAt(b))
            ++joins;
        if (from + offset <= base - joins + b.length() - 1)
            break;
    }
    return int(from + offset) + joins;
}

qsizetype DocumentModel::toOffset(int position) const
{
    // The joins among the blocks that start in (0, position], counted in pieces of the
    // document on all cores: a walk through a gigabyte's blocks takes a core some 60 ms.
    constexpr int kPiece = 1 << 22;
    const int pieces = position / kPiece + 1;
    std::vector<int> joins(size_t(pieces), 0);
    codec::parallel::forEach(pieces, [&](int k) {
        const int from = std::max(1, k * kPiece);
        const int to = k + 1 == pieces ? position : (k + 1) * kPiece - 1;
        JoinCheck isJoinAt;
        QTextBlock b = m_doc->findBlock(from);
        int base = b.position();
        if (base < from) {
            base += b.length();
            b = b.next();
        }
        for (; b.isValid() && base <= to; base += b.length(), b = b.next())
            joins[size_t(k)] += isJoinAt(b) ? 1 : 0;
    });
    return position - std::accumulate(joins.begin(), joins.end(), 0);
}

bool DocumentModel::needsMarking(QStringView text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c == u'\r' || c == u'\n' || isMarkable(c.unicode()); });
}

bool DocumentModel::unpackAt(QTextCursor& cursor, std::initializer_list<int> at)
{
    QTextDocument* doc = cursor.document();
    if (std::none_of(at.begin(), at.end(), [doc](int pos) { return packedAt(doc, pos); }))
        return false;
    cursor.beginEditBlock();
    for (const int pos : at)
        unpack(doc, pos);
    cursor.endEditBlock();
    return true;
}

DocumentModel::Unpacking DocumentModel::edit(QTextCursor& cursor, std::initializer_list<int> at,
                                             const std::function<void()>& change)
{
    // Changes inside a change (an insert() within a drop) find their blocks unpacked; only
    // the outermost one may take its unpacking back.
    static int depth = 0;
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    // The unpacking is done and laid out before the change, which then joins its step:
    // the text widget's own handling of a key needs its blocks laid out. (unpack() keeps
    // every cursor on its side of each break it replaces.)
    if (!unpackAt(cursor, at)) {
        change();
        return Unpacking::None;
    }
    QTextDocument* doc = cursor.document();
    const int unpacked = doc->availableUndoSteps();
    ++depth;
    cursor.joinPreviousEditBlock();
    change();
    cursor.endEditBlock();
    --depth;
    if (doc->availableUndoSteps() != unpacked || depth > 0 || !doc->isUndoRedoEnabled())
        return Unpacking::Done;
    // Nothing changed after all: the document goes back to its blocks as they were, and
    // no undo step is left that changes nothing.
    doc->undo();
    doc->clearUndoRedoStacks(QTextDocument::RedoStack);
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    return Unpacking::TakenBack;
}

DocumentModel::Unpacking DocumentModel::edit(QTextCursor& cursor,
                                             const std::function<void()>& change)
{
    return edit(cursor, {cursor.selectionStart(), cursor.selectionEnd()}, change);
}

void DocumentModel::remove(QTextCursor& cursor)
{
    if (cursor.hasSelection())
        edit(cursor, [&cursor] { cursor.removeSelectedText(); });
}

void DocumentModel::insert(QTextCursor& cursor, const QString& text)
{
    edit(cursor, [&] { insertHere(cursor, text); });
}

void DocumentModel::insertHere(QTextCursor& cursor, const QString& text)
{
    const QTextCharFormat plain;
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    qsizetype run = 0;
    const auto flush = [&](qsizetype to) {
        if (to > run)
            cursor.insertText(text.mid(run, to - run), plain);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n' && !isMarkable(c.unicode()))
            continue;
        flush(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        if (c == u'\r' || c == u'\n')
            cursor.insertBlock(cursor.blockFormat(), plain);
        else if (c == QChar(kLineSeparator))
            cursor.insertText(QString(c), charFormat(c));
        else
            cursor.insertBlock(cursor.blockFormat(), charFormat(c));
        run = i + 1;
    }
    flush(text.size());
    cursor.endEditBlock();
}

void DocumentModel::unpack(QTextDocument* doc, int pos)
{
    if (!packedAt(doc, pos))
        return;
    const QTextBlock block = doc->findBlock(pos);
    // The line breaks among the block's U+2028, each with its mark (or the end its table
    // names); a U+2028 that is a character stays.
    std::vector<std::pair<int, QTextCharFormat>> breaks;
    qsizetype ordinal = 0; // the block's U+2028 before the fragment, characters too
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        const QTextCharFormat f = frag.charFormat();
        const QString t = frag.text();
        if (f.hasProperty(kCharProperty)) {
            ordinal += t.count(QChar(kLineSeparator));
            continue;
        }
        const EndTable table(f);
        const bool underTable = table.validIn(block);
        for (qsizetype k = t.indexOf(QChar(kLineSeparator)); k >= 0;
             k = t.indexOf(QChar(kLineSeparator), k + 1)) {
            const int at = frag.position() + int(k);
            if (!underTable) {
                breaks.emplace_back(at, f);
                ++ordinal;
                continue;
            }
            const std::optional<codec::LineEnd> other = table.otherEnd(ordinal++);
            breaks.emplace_back(at, other ? endFormat(endChars(*other)) : QTextCharFormat());
        }
    }
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    // The new break goes in after the U+2028 it replaces, which then goes: a cursor on
    // either side of it stays on that side.
    for (const auto& [at, format] : breaks) {
        cursor.setPosition(at + 1);
        cursor.insertBlock(QTextBlockFormat(), format);
        cursor.setPosition(at);
        cursor.deleteChar();
    }
    cursor.endEditBlock();
}

bool DocumentModel::packedAt(const QTextDocument* doc, int pos)
{
    const QTextBlock block = doc->findBlock(std::clamp(pos, 0, doc->characterCount() - 1));
    if (!block.text().contains(QChar(kLineSeparator)))
        return false;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (!frag.charFormat().hasProperty(kCharProperty) &&
            frag.text().contains(QChar(kLineSeparator)))
            return true;
    }
    return false;
}

bool DocumentModel::fill(QTextDocument* doc, QString& text, const codec::Decoded& decoded,
                         const std::function<bool(int)>& progress)
{
    const qsizetype n = text.size();
    const bool grouped = holdsBreaks(text, kGroupFromLines);
    QTextCursor cursor(doc);
    const QTextCharFormat plain;
    const QTextCharFormat join = endFormat(QString());
    // Characters the text document would take for breaks: only a U+2028 in a file, any
    // of them in a text put back as it was typed.
    const bool onlyLineSeparators = !codec::parallel::containsAny(text, u"\u2029\uFDD0\uFDD1");
    const QTextCharFormat ends[] = {
        endFormat(endChars(codec::LineEnd::CRLF)), endFormat(endChars(codec::LineEnd::LF)),
        endFormat(endChars(codec::LineEnd::CR)), endFormat(endChars(codec::LineEnd::PS))};
    qsizetype pending = 0; // text before this is in the document
    // The U+2028 in the document's last block so far, and the ends of the lines packed
    // there that are not the document's own (as EndTable::note makes them).
    qsizetype ordinal = 0;
    QString endBits;
    const codec::LineEnd own = decoded.format.lineEnd;
    bool madeTables = false;
    const auto flush = [&](qsizetype to) {
        if (to > pending)
            cursor.insertText(QString::fromRawData(text.constData() + pending, to - pending),
                              plain);
        pending = std::max(pending, to);
    };
    // Puts the table of the last block on all its characters, once they are all in.
    QTextCursor tableCursor(doc);
    const auto finishTable = [&]() {
        if (endBits.isEmpty())
            return;
        const int end = cursor.position();
        const int start = cursor.block().position();
        QTextCharFormat f;
        f.setProperty(EndTable::kProperty, EndTable::make(end - start, own, endBits));
        tableCursor.setPosition(start);
        tableCursor.setPosition(end, QTextCursor::KeepAnchor);
        tableCursor.mergeCharFormat(f);
        endBits.clear();
        madeTables = true;
    };
    // Where the text's next U+2028 is: looked for once for all the lines before it (the
    // fill puts its own U+2028 only where it has been already); the end when there is none.
    qsizetype nextSeparator = codec::parallel::containsAny(text, u"\u2028") ? -1 : n;
    // Those characters in [from, to): marked, so that each stays a character, as
    // insert() keeps a typed one.
    const auto markLiterals = [&](qsizetype from, qsizetype to) {
        const auto next = [&](qsizetype j) {
            const QStringView rest = QStringView(text).sliced(j, to - j);
            if (onlyLineSeparators) {
                if (nextSeparator < j) {
                    const qsizetype k = text.indexOf(QChar(kLineSeparator), j);
                    nextSeparator = k < 0 ? n : k;
                }
                return std::min(nextSeparator, to);
            }
            return j + (std::find_if(rest.begin(), rest.end(),
                                     [](QChar c) { return isMarkable(c.unicode()); }) -
                        rest.begin());
        };
        for (qsizetype j = next(from); j < to; j = next(j + 1)) {
            flush(j);
            const QChar c = text.at(j);
            if (c == QChar(kLineSeparator)) {
                cursor.insertText(QString(c), charFormat(c));
                ++ordinal;
            } else {
                finishTable();
                cursor.insertBlock(QTextBlockFormat(), charFormat(c));
                ordinal = 0;
            }
            pending = j + 1;
        }
    };
    constexpr qsizetype kPiece = 1 << 20;
    // The line feeds from `at` on, found ahead on all cores a window at a time.
    constexpr qsizetype kFeedsAhead = 1 << 18;
    std::vector<qsizetype> feeds;
    size_t nextFeed = 0;
    qsizetype scanned = 0;
    const auto nextBreak = [&](qsizetype at) {
        for (;;) {
            while (nextFeed < feeds.size() && feeds[nextFeed] < at)
                ++nextFeed;
            if (nextFeed < feeds.size())
                return feeds[nextFeed];
            if (scanned >= n)
                return n;
            // A window holds about kFeedsAhead lines, as long as the last ones were.
            const qsizetype from = std::max(scanned, at);
            const qsizetype window = std::clamp<qsizetype>(
                feeds.empty() ? kPiece
                              : (scanned - feeds.front()) * kFeedsAhead / qsizetype(feeds.size()),
                kPiece / 4, kPiece * 16);
            scanned = std::min(n, from + window);
            feeds.clear();
            nextFeed = 0;
            codec::parallel::positionsOf(QStringView(text).sliced(from, scanned - from), u'\n',
                                         from, feeds);
        }
    };
    // The text before `pending` is never read again: a large one gives its memory back as
    // the document takes it in, so that the two are not both held whole.
    GivenBack released(text);
    const bool mixed = !decoded.ends.isEmpty();
    qsizetype line = 0;
    int inBlock = 0;
    qsizetype blockStart = 0;
    // One edit for the whole fill: the cursor then does not lay out a block after every
    // insertion.
    cursor.beginEditBlock();
    const auto fillLines = [&]() {
        for (qsizetype at = 0; at < n; ++line) {
            const qsizetype brk = nextBreak(at);
            if (brk - at > kLongBlock) {
                flush(at);
                finishTable();
                for (qsizetype from = at; from < brk;) {
                    qsizetype to = std::min(from + kChunk, brk);
                    if (to < brk && text.at(to - 1).isHighSurrogate())
                        --to;
                    markLiterals(from, to);
                    flush(to);
                    if (to < brk) {
                        cursor.insertBlock(QTextBlockFormat(), join);
                        ordinal = 0;
                    }
                    from = to;
                }
            } else {
                markLiterals(at, brk);
            }
            if (brk < n) {
                const bool blockEnds =
                    !grouped || ++inBlock == kLinesPerBlock || brk + 1 - blockStart >= kBlockChars;
                if (blockEnds) {
                    inBlock = 0;
                    blockStart = brk + 1;
                }
                const codec::LineEnd end = mixed ? decoded.ends.at(line) : own;
                const bool other = end != own;
                if (other && blockEnds) {
                    flush(brk);
                    finishTable();
                    cursor.insertBlock(QTextBlockFormat(), ends[size_t(end)]);
                    pending = brk + 1;
                    ordinal = 0;
                } else if (blockEnds) {
                    // The break stays a '\n' of the text, a block break once it is in.
                    if (!endBits.isEmpty()) {
                        flush(brk);
                        finishTable();
                    }
                    ordinal = 0;
                } else {
                    text[brk] = QChar(kLineSeparator);
                    if (other)
                        EndTable::note(endBits, ordinal, end, own);
                    ++ordinal;
                }
            }
            at = brk + 1;
            if (at - pending >= kPiece || at >= n) {
                flush(std::min(at, n));
                released.upTo(text.constData() + pending);
                if (progress && !progress(int(100 * pending / std::max<qsizetype>(n, 1))))
                    return false;
            }
        }
        flush(n);
        finishTable();
        return true;
    };
    const bool filled = fillLines();
    cursor.endEditBlock();
    if (madeTables) {
        // Every edit of a packed block must give its lines blocks of their own first:
        // say so where one did not.
        QObject::connect(doc, &QTextDocument::contentsChange, doc, [doc](int pos, int, int added) {
            EndTable::intact(doc, pos, pos + added);
        });
    }
    return filled;
}

int DocumentModel::wordMove(int pos, bool forward) const
{
    const QTextBlock b = m_doc->findBlock(pos);
    // The blocks of the same line around pos: two either side are enough for any word
    // shorter than a block.
    QTextBlock first = b, last = b;
    for (int i = 0; i < 2 && isJoin(first); ++i)
        first = first.previous();
    for (int i = 0; i < 2 && isJoin(last.next()); ++i)
        last = last.next();
    if (first == last)
        return -1;
    QString line;
    std::vector<std::pair<int, int>> starts; // (document position, offset in line)
    for (QTextBlock it = first;; it = it.next()) {
        starts.emplace_back(it.position(), int(line.size()));
        line += it.text();
        if (it == last)
            break;
    }
    const auto seg = std::upper_bound(starts.begin(), starts.end(), std::pair(pos, INT_MAX));
    const int inLine = std::prev(seg)->second + pos - std::prev(seg)->first;
    QTextLayout layout(line);
    const int to = forward ? layout.nextCursorPosition(inLine, QTextLayout::SkipWords)
                           : layout.previousCursorPosition(inLine, QTextLayout::SkipWords);
    // Back to a document position: a place at a join is the start of the later block.
    auto it = std::upper_bound(starts.begin(), starts.end(), to,
                               [](int v, const std::pair<int, int>& s) { return v < s.second; });
    --it;
    return it->first + to - it->second;
}
