#include "document/RichTextBox.h"

#include "document/DocumentBuilder.h"
#include "document/DocumentText.h"
#include "document/LoadProgress.h"
#include "platform/Fonts.h"
#include "platform/Twips.h"
#include "text/FileAccess.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>

#include <algorithm>

namespace {

QHash<HWND, RichTextBox*>& handles()
{
    static QHash<HWND, RichTextBox*> map;
    return map;
}

HWND nextHandle()
{
    static HWND next = 0x10000;
    next += 4;
    return next;
}

// Files from this size on load on a worker thread, with progress shown in the window.
constexpr qint64 kLoadInBackgroundFrom = 4 << 20;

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
    const auto it = std::search(hay.begin() + from, hay.end(), needle.begin(), needle.end(), eq);
    return it == hay.end() ? -1 : it - hay.begin();
}

// Why a save cannot keep the text, in Japanese.
QString unencodableReason(const codec::Unencodable& where, codec::Encoding enc)
{
    const QString name = codec::encodingName(enc);
    if (where.readsAsUtf8)
        return QStringLiteral("%1 で保存すると、次に開くときに UTF-8 として読まれ、"
                              "別の文字になってしまいます。")
            .arg(name);
    const QString hex =
        QStringLiteral("%1").arg(static_cast<uint>(where.ch), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("%1 行目の「%2」(U+%3) は %4 では保存できません。")
        .arg(QString::number(where.line), QString::fromUcs4(&where.ch, 1), hex, name);
}

} // namespace

RichTextBox::RichTextBox(QWidget* parent)
    : m_edit(new TextArea(parent)), m_handle(nextHandle()),
      m_watch([this] { return textWithLineEnds(); })
{
    m_edit->setObjectName(QStringLiteral("textRich"));
    m_edit->setFont(fonts::documentFont());
    m_edit->setBackgroundRole(QPalette::Base);
    m_edit->setTabStopDistance(QFontMetricsF(m_edit->font()).horizontalAdvance(u' ') * 8);
    handles().insert(m_handle, this);
    m_watch.watch(m_edit->document());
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
    const QTextDocument* doc = m_edit->document();
    if (m_joined)
        return doctext::between(doc, 0, doc->characterCount() - 1, m_grouped);
    return doctext::withLineFeeds(doc->toRawText(), m_grouped);
}

int RichTextBox::toPosition(int offset) const
{
    return m_joined ? doctext::positionOfOffset(m_edit->document(), offset) : offset;
}

int RichTextBox::toOffset(int position) const
{
    return m_joined ? position - doctext::joinsBefore(m_edit->document(), position) : position;
}

void RichTextBox::setDocumentText(const QString& text)
{
    m_edit->setPlainText(text);
    m_edit->document()->setModified(false);
}

void RichTextBox::SetText(const QString& text)
{
    // Replacing the whole text makes a new document, with the new-document conventions.
    m_format = codec::Format{};
    m_grouped = false;
    m_joined = false;
    setDocumentText(doctext::normalizedLineEnds(text));
}

QString RichTextBox::SelText() const
{
    const QTextCursor c = m_edit->textCursor();
    if (m_joined)
        return doctext::between(m_edit->document(), c.selectionStart(), c.selectionEnd(),
                                m_grouped);
    return doctext::withLineFeeds(c.selectedText(), m_grouped);
}

void RichTextBox::SetSelText(const QString& text)
{
    QTextCursor c = m_edit->textCursor();
    c.insertText(doctext::normalizedLineEnds(text), QTextCharFormat());
    m_edit->setTextCursor(c);
}

void RichTextBox::SetSelStart(int pos)
{
    QTextCursor c = m_edit->textCursor();
    const int last = m_edit->document()->characterCount() - 1;
    c.setPosition(std::clamp(toPosition(std::max(0, pos)), 0, last));
    m_edit->setTextCursor(c);
}

int RichTextBox::SelLength() const
{
    const QTextCursor c = m_edit->textCursor();
    return toOffset(c.selectionEnd()) - toOffset(c.selectionStart());
}

void RichTextBox::SetSelLength(int count)
{
    QTextCursor c = m_edit->textCursor();
    const int start = c.selectionStart();
    const int last = m_edit->document()->characterCount() - 1;
    const int end = toPosition(toOffset(start) + std::max(0, count));
    c.setPosition(start);
    c.setPosition(std::clamp(end, start, last), QTextCursor::KeepAnchor);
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
    const qsizetype from = toOffset(m_edit->textCursor().selectionEnd());
    qsizetype at = indexOfAsciiNoCase(text, what, std::min<qsizetype>(from, text.size()));
    if (at < 0)
        at = indexOfAsciiNoCase(text, what, 0);
    if (at < 0)
        return -1;
    QTextCursor c = m_edit->textCursor();
    c.setPosition(toPosition(static_cast<int>(at)));
    c.setPosition(toPosition(static_cast<int>(at + what.size())), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
    m_edit->ensureCursorVisible();
    return static_cast<int>(at);
}

FileResult RichTextBox::LoadFile(const QString& path, short /*fileType*/)
{
    const bool large = QFileInfo(path).size() >= kLoadInBackgroundFrom;
    BuiltDocument built = large ? buildInBackground(path) : builder::build(path);
    if (!built.result.ok())
        return built.result;
    m_edit->adopt(built.doc.release());
    m_format = built.format;
    m_grouped = built.grouped;
    m_joined = built.joined;
    m_watch.watch(m_edit->document());
    return FileResult::success();
}

BuiltDocument RichTextBox::buildInBackground(const QString& path)
{
    std::atomic<int> percent{0};
    std::atomic<bool> stop{false};
    BuiltDocument built;
    QThread* const home = QThread::currentThread();
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        built = builder::build(path, [&](int p) {
            if (p >= 0)
                percent = p;
            return !stop.load();
        });
        if (built.doc)
            built.doc->moveToThread(home);
    }));
    bool closeAsked = false;
    {
        LoadProgress progress(m_edit, percent, stop);
        QEventLoop loop;
        QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        worker->start();
        loop.exec();
        worker->wait();
        closeAsked = progress.closeAsked();
    }
    if (stop && built.result.ok()) {
        built.doc.reset();
        built.result = FileResult::error(FileResult::Kind::Cancelled,
                                         QStringLiteral("読み込みを中止しました。"));
    }
    if (closeAsked)
        QMetaObject::invokeMethod(m_edit->window(), &QWidget::close, Qt::QueuedConnection);
    return built;
}

QString RichTextBox::textWithLineEnds() const
{
    const QString common = codec::lineEndChars(m_format.lineEnd);
    QString out;
    out.reserve(m_edit->document()->characterCount() + m_edit->document()->blockCount());
    for (QTextBlock b = m_edit->document()->begin(); b.isValid();) {
        if (m_grouped)
            out += b.text().replace(QChar::LineSeparator, common);
        else
            out += b.text();
        const QTextBlock next = b.next();
        if (next.isValid() && !builder::continuesPrevious(next)) {
            const int state = b.userState();
            out += state < 0 ? common : codec::lineEndChars(static_cast<codec::LineEnd>(state));
        }
        b = next;
    }
    return out;
}

void RichTextBox::setEditObserver(EditObserver observer)
{
    m_watch.setObserver(std::move(observer));
}

FileResult RichTextBox::SaveFile(const QString& path, short /*fileType*/)
{
    codec::Unencodable where;
    const std::optional<QByteArray> bytes =
        codec::encode(textWithLineEnds(), m_format.encoding, m_format.bom, &where);
    if (!bytes) {
        FileResult r = FileResult::error(FileResult::Kind::Unencodable,
                                         unencodableReason(where, m_format.encoding));
        r.failure = where;
        return r;
    }
    if (FileResult r = fileaccess::writeAll(path, *bytes); !r.ok())
        return r;
    m_edit->document()->setModified(false);
    return FileResult::success();
}

FileResult RichTextBox::SelPrint(QPrinter* hDC)
{
    if (!hDC)
        return FileResult::error(FileResult::Kind::WriteFailed,
                                 QStringLiteral("プリンターが選ばれていません。"));
    const QString text = SelLength() > 0 ? SelText() : Text();
    QTextDocument doc;
    doc.setDefaultFont(m_edit->font());
    doc.setPlainText(text);
    doc.print(hDC);
    if (hDC->printerState() == QPrinter::Error || hDC->printerState() == QPrinter::Aborted)
        return FileResult::error(FileResult::Kind::WriteFailed,
                                 hDC->outputFileName().isEmpty()
                                     ? QStringLiteral("プリンターに送れませんでした。")
                                     : QStringLiteral("出力先のファイルに書き込めませんでした。"));
    return FileResult::success();
}

bool RichTextBox::Modified() const
{
    return m_edit->document()->isModified();
}

void RichTextBox::setEncoding(codec::Encoding enc, bool bom)
{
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
        m_edit->document()->clearUndoRedoStacks();
        return 0;
    default:
        return 0;
    }
}
