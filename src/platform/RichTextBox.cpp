/*
 * Wraps a plain text editor in calls for text, selection, files and printing, with sizes in twips
 * and a handle that SendMessageA resolves to the box. The document separates its lines by a single
 * character; the encoding, byte order mark and common line end are kept in m_format, and a line
 * that ends differently carries its own end in its block's user state. LoadFile fills all of
 * these, and SaveFile rebuilds the file's text from them through textWithLineEnds. Text that is
 * set, inserted or pasted has its line ends normalised first.
 */
#include "platform/RichTextBox.h"

#include "platform/FileAccess.h"
#include "platform/Fonts.h"
#include "platform/Twips.h"

#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

// Each box is entered by its constructor and removed by its destructor, so a handle found here
// belongs to a box that still exists.
QHash<HWND, RichTextBox*>& handles()
{
    static QHash<HWND, RichTextBox*> map;
    return map;
}

HWND nextHandle()
{
    static HWND next = 0x10000;
    // Raised before it is returned, so the first handle is 0x10004, and a destroyed box's number
    // is not handed to the next one.
    next += 4;
    return next;
}

// Text from outside may end its lines in any way; the document separates lines by '\n'.
QString normalizedLineEnds(QString text)
{
    if (text.contains(u'\r')) {
        // The pairs must go first: replacing single '\r' first would turn each "\r\n" into two
        // line breaks.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    return text;
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Case-insensitive for ASCII letters only; every other character must match exactly.
qsizetype indexOfAsciiNoCase(QStringView hay, QStringView needle, qsizetype from)
{
    const auto eq = [](QChar a, QChar b) {
        return asciiLower(a.unicode()) == asciiLower(b.unicode());
    };
    // from must not exceed hay's size. An empty needle would match at once, so Find turns it away
    // beforehand.
    const auto it = std::search(hay.begin() + from, hay.end(), needle.begin(), needle.end(), eq);
    return it == hay.end() ? -1 : it - hay.begin();
}

} // namespace

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

bool TextArea::event(QEvent* e)
{
    // These keys are the Edit menu's shortcuts: leave them to the menu, so that they run
    // the window's own commands wherever the focus is.
    if (e->type() == QEvent::ShortcutOverride) {
        const auto* ke = static_cast<QKeyEvent*>(e);
        const QKeySequence seq(ke->keyCombination());
        for (const auto key : {QKeySequence::Undo, QKeySequence::Cut, QKeySequence::Copy,
                               QKeySequence::Paste, QKeySequence::SelectAll}) {
            // Only the first key bound to each action is compared; an action with no key gives an
            // empty sequence, which matches no key press.
            if (QKeySequence(QKeySequence::keyBindings(key).value(0)) == seq) {
                // An accepted override would make Qt deliver the key to the editor as ordinary
                // input. Left ignored, it goes on to shortcut handling, while returning true keeps
                // the base class from accepting it.
                e->ignore();
                return true;
            }
        }
    }
    return QPlainTextEdit::event(e);
}

void TextArea::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText()) {
        // Takes the plain text alone, and replaces the selection if there is one. Data without
        // text goes to the base class.
        textCursor().insertText(normalizedLineEnds(source->text()));
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

RichTextBox::RichTextBox(QWidget* parent) : m_edit(new TextArea(parent)), m_handle(nextHandle())
{
    m_edit->setObjectName(QStringLiteral("textRich"));
    m_edit->setFont(fonts::documentFont());
    m_edit->setBackgroundRole(QPalette::Base);
    // Tab stops stand eight spaces apart. The width is measured with the editor's font, so the
    // font must be set before this.
    m_edit->setTabStopDistance(QFontMetricsF(m_edit->font()).horizontalAdvance(u' ') * 8);
    handles().insert(m_handle, this);
}

RichTextBox::~RichTextBox()
{
    handles().remove(m_handle);
}

RichTextBox* RichTextBox::fromHandle(HWND h)
{
    return handles().value(h, nullptr);
}

QString RichTextBox::Text() const
{
    // The raw text keeps characters such as no-break spaces, which toPlainText would turn into
    // ordinary ones. One separator becomes one '\n', so an index into the result is also a cursor
    // position; Find relies on that.
    QString text = m_edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void RichTextBox::setDocumentText(const QString& text)
{
    // This also clears the undo history and gives every block a fresh user state, so line-end
    // exceptions must be set afterwards.
    m_edit->setPlainText(text);
    m_edit->document()->setModified(false);
}

void RichTextBox::SetText(const QString& text)
{
    // Replacing the whole text makes a new document, with the new-document conventions.
    m_format = codec::Format{};
    setDocumentText(normalizedLineEnds(text));
}

QString RichTextBox::SelText() const
{
    QString sel = m_edit->textCursor().selectedText();
    sel.replace(QChar::ParagraphSeparator, u'\n');
    return sel;
}

void RichTextBox::SetSelText(const QString& text)
{
    QTextCursor c = m_edit->textCursor();
    // Replaces the selection, or inserts at the cursor when there is none. The cursor ends up
    // behind the new text with nothing selected.
    c.insertText(normalizedLineEnds(text));
    m_edit->setTextCursor(c);
}

void RichTextBox::SetSelStart(int pos)
{
    QTextCursor c = m_edit->textCursor();
    // characterCount includes the final paragraph separator, so the last valid position is one
    // less: "abc" counts 4 and allows 0 to 3, an empty document counts 1 and allows only 0.
    c.setPosition(std::clamp(pos, 0, m_edit->document()->characterCount() - 1));
    m_edit->setTextCursor(c);
}

int RichTextBox::SelLength() const
{
    const QTextCursor c = m_edit->textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void RichTextBox::SetSelLength(int count)
{
    QTextCursor c = m_edit->textCursor();
    const int start = c.selectionStart();
    const int last = m_edit->document()->characterCount() - 1;
    c.setPosition(start);
    // The selection keeps its start and is cut at the end of the text: start 2 and count 10 in a
    // text of 5 characters select 2 to 5. A negative count selects nothing.
    c.setPosition(std::clamp(start + count, start, last), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
}

float RichTextBox::Width() const
{
    return static_cast<float>(twips::fromPixels(m_edit->width()));
}

float RichTextBox::Height() const
{
    return static_cast<float>(twips::fromPixels(m_edit->height()));
}

void RichTextBox::SetWidth(float tw)
{
    m_edit->resize(std::max(0, twips::toPixels(tw)), m_edit->height());
}

void RichTextBox::SetHeight(float tw)
{
    // The window may be lower than the toolbar and footer together: keep zero height then.
    m_edit->resize(m_edit->width(), std::max(0, twips::toPixels(tw)));
}

void RichTextBox::SetFocus()
{
    m_edit->setFocus(Qt::OtherFocusReason);
}

int RichTextBox::Find(const QString& what)
{
    if (what.isEmpty())
        return -1;
    const QString text = Text();
    // Starting behind the selection makes repeated calls step through the matches, since each
    // match is left selected. In "abcABC", looking for "abc" from the top gives 0, then 3, then
    // wraps round to 0.
    const qsizetype from = m_edit->textCursor().selectionEnd();
    qsizetype at = indexOfAsciiNoCase(text, what, std::min<qsizetype>(from, text.size()));
    if (at < 0)
        at = indexOfAsciiNoCase(text, what, 0);
    if (at < 0)
        return -1;
    QTextCursor c = m_edit->textCursor();
    c.setPosition(static_cast<int>(at));
    c.setPosition(static_cast<int>(at + what.size()), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
    m_edit->ensureCursorVisible();
    return static_cast<int>(at);
}

FileResult RichTextBox::LoadFile(const QString& path, short /*fileType*/)
{
    QByteArray bytes;
    // The file is read and decoded completely before the document is touched, so either failure
    // leaves the text and m_format as they were.
    if (FileResult r = fileaccess::readAll(path, bytes); !r.ok())
        return r;
    QString why;
    std::optional<codec::Decoded> doc = codec::decode(bytes, &why);
    // Lets go of the raw bytes, so that they are not held in memory while the document is being
    // built.
    bytes = QByteArray();
    if (!doc)
        return FileResult::error(FileResult::Kind::Undecodable, why);

    setDocumentText(doc->text);
    m_format = doc->format;
    QTextBlock block = m_edit->document()->begin();
    int line = 0;
    // The walk only moves forward, so the exceptions must come in ascending order of line index.
    // Blocks not named keep the default state of -1, which stands for the common line end.
    for (const auto& [index, end] : doc->exceptions) {
        while (line < index && block.isValid()) {
            block = block.next();
            ++line;
        }
        block.setUserState(static_cast<int>(end));
    }
    return FileResult::success();
}

QString RichTextBox::textWithLineEnds() const
{
    const QString common = codec::lineEndChars(m_format.lineEnd);
    QString out;
    // One extra character per block leaves room for line ends of two characters.
    out.reserve(m_edit->document()->characterCount() + m_edit->document()->blockCount());
    for (QTextBlock b = m_edit->document()->begin(); b.isValid();) {
        out += b.text();
        const QTextBlock next = b.next();
        // The last block has no line end after it, so a text is saved with a final line break only
        // if it ends in an empty block.
        if (next.isValid()) {
            const int state = b.userState();
            out += state < 0 ? common : codec::lineEndChars(static_cast<codec::LineEnd>(state));
        }
        b = next;
    }
    return out;
}

FileResult RichTextBox::SaveFile(const QString& path, short /*fileType*/)
{
    codec::Unencodable where;
    // Everything is encoded in memory before writeAll is called, so a character that the encoding
    // lacks stops the save before any writing.
    const std::optional<QByteArray> bytes =
        codec::encode(textWithLineEnds(), m_format.encoding, m_format.bom, &where);
    if (!bytes) {
        // Built from the full code point, so a character beyond U+FFFF is shown whole. Its number
        // in the message has at least four hexadecimal digits, as in 00a9.
        const QString shown = QString::fromUcs4(&where.ch, 1);
        FileResult r =
            FileResult::error(FileResult::Kind::Unencodable,
                              QStringLiteral("%1 行目の「%2」(U+%3) は %4 では保存できません。")
                                  .arg(where.line)
                                  .arg(shown)
                                  .arg(static_cast<uint>(where.ch), 4, 16, QLatin1Char('0'))
                                  .arg(codec::encodingName(m_format.encoding)));
        r.failure = where;
        return r;
    }
    if (FileResult r = fileaccess::writeAll(path, *bytes); !r.ok())
        return r;
    // Cleared only once the write has succeeded; after a failure the document still counts as
    // modified.
    m_edit->document()->setModified(false);
    return FileResult::success();
}

FileResult RichTextBox::SelPrint(QPrinter* hDC)
{
    if (!hDC)
        return FileResult::error(FileResult::Kind::WriteFailed,
                                 QStringLiteral("プリンターが選ばれていません。"));
    // Prints the selection if there is one, else the whole text, through a temporary document that
    // leaves the editor's own layout and undo history alone.
    const QString text = SelLength() > 0 ? SelText() : Text();
    QTextDocument doc;
    doc.setDefaultFont(m_edit->font());
    doc.setPlainText(text);
    doc.print(hDC);
    // QTextDocument::print returns nothing, so the printer's state is the only sign of failure.
    if (hDC->printerState() == QPrinter::Error || hDC->printerState() == QPrinter::Aborted)
        return FileResult::error(FileResult::Kind::WriteFailed,
                                 QStringLiteral("印刷できませんでした。"));
    return FileResult::success();
}

bool RichTextBox::Modified() const
{
    return m_edit->document()->isModified();
}

void RichTextBox::setEncoding(codec::Encoding enc, bool bom)
{
    // Affects only how the next SaveFile encodes the text; neither the text nor its modified flag
    // changes.
    m_format.encoding = enc;
    m_format.bom = bom;
}

qintptr RichTextBox::handleMessage(unsigned msg)
{
    switch (msg) {
    case EM_UNDO:
        m_edit->undo();
        return 0;
    case EM_CANUNDO:
        return m_edit->document()->isUndoAvailable() ? 1 : 0;
    case EM_EMPTYUNDOBUFFER:
        // Drops the redo steps as well as the undo steps; the text stays as it is.
        m_edit->document()->clearUndoRedoStacks();
        return 0;
    default:
        return 0;
    }
}

qintptr SendMessageA(HWND hWnd, unsigned msg, quintptr, qintptr)
{
    // An unknown handle, or that of a destroyed box, gives 0, the same answer as an unhandled
    // message.
    RichTextBox* box = RichTextBox::fromHandle(hWnd);
    return box ? box->handleMessage(msg) : 0;
}
