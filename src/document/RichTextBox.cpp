#include "document/RichTextBox.h"

#include "buffer/BufferLoad.h"
#include "buffer/BufferSave.h"
#include "buffer/BufferSearch.h"
#include "document/LoadProgress.h"
#include "document/PrintText.h"
#include "document/SnapshotSave.h"
#include "platform/Fonts.h"
#include "platform/Twips.h"
#include "text/FileAccess.h"
#include "text/LineEnds.h"

#include <QFutureWatcher>
#include <QHash>
#include <QPrinter>
#include <QPromise>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <limits>

namespace {

// The constructor inserts and the destructor removes, so a lookup finds no box that is already
// gone. There is no lock: boxes must be made, looked up and destroyed on one thread.
QHash<HWND, RichTextBox*>& handles()
{
    static QHash<HWND, RichTextBox*> map;
    return map;
}

// A number counted up here, not asked of the window system. The step comes before the return, so
// the first box gets 0x10004 and the next 0x10008; the handle of a destroyed box is not handed to
// the next one.
HWND nextHandle()
{
    static HWND next = 0x10000;
    next += 4;
    return next;
}

// Files from this size on load on a worker thread, with progress shown in the window.
constexpr qint64 kLoadInBackgroundFrom = 1 << 20;
// Documents from this many characters on save in the background.
constexpr textbuf::Offset kSaveInBackgroundFrom = 2 << 20;

// Why a save cannot keep the text, in Japanese: short sentences, each on a line of its
// own, so that a message box shows them whole rather than breaking one mid-word.
QString unencodableReason(const codec::Unencodable& where, codec::Encoding enc)
{
    const QString name = codec::encodingName(enc);
    // The narrowest case comes first: the message can name the other encoding only when readsAs is
    // set. Only the last case, a character the encoding cannot hold, uses the line and the
    // character.
    if (where.reopensAsOther && where.readsAs)
        return QStringLiteral("%1で保存すると、次に開くときに%2として読まれ、\n"
                              "別の文字になってしまいます。")
            .arg(name, codec::encodingName(*where.readsAs));
    if (where.reopensAsOther)
        return QStringLiteral("%1で保存すると、\n次に開くときに正しく読めなくなります。").arg(name);
    // At least four digits, filled up with zeros: 0xA5 gives 00A5, while 0x1F600 keeps its five.
    const QString hex =
        QStringLiteral("%1").arg(static_cast<uint>(where.ch), 4, 16, QLatin1Char('0')).toUpper();
    // All four go in with one arg call, so a percent sign in an inserted text is not taken for
    // another placeholder.
    return QStringLiteral("%1行目の「%2」(U+%3)は、\n%4では保存できない文字です。")
        .arg(QString::number(where.line), QString::fromUcs4(&where.ch, 1), hex, name);
}

std::function<void()>& firstPartSent()
{
    static std::function<void()> step;
    return step;
}

qsizetype& loadPieceBytes()
{
    static qsizetype bytes = 0;
    return bytes;
}

} // namespace

namespace richtextbox::testhooks {
void setFirstPartSent(std::function<void()> step)
{
    firstPartSent() = std::move(step);
}
void setLoadPieceBytes(qsizetype bytes)
{
    loadPieceBytes() = bytes;
}
} // namespace richtextbox::testhooks

// A load under way: the worker's future, the progress shown, and what to call at the end.
struct RichTextBox::Loading {
    QFutureWatcher<std::shared_ptr<bufferload::Loaded>> watcher;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    LoadProgress* progress = nullptr;
    LoadDone done;
    // While the file's first part is shown: the document, untouched, and where the area
    // stood in it.
    std::unique_ptr<textbuf::TextBuffer> kept;
    TextView::Place keptPlace;
};

RichTextBox::RichTextBox(QWidget* parent) : m_view(new TextView(parent)), m_handle(nextHandle())
{
    m_view->setObjectName(QStringLiteral("textRich"));
    m_view->setFont(fonts::documentFont());
    m_view->setBackgroundRole(QPalette::Base);
    handles().insert(m_handle, this);
    show(std::make_unique<textbuf::TextBuffer>(m_format.lineEnd));
}

RichTextBox::~RichTextBox()
{
    // A load under way ends first: its worker's result is waited for.
    if (m_loading) {
        stopLoading();
        m_loading->watcher.waitForFinished();
    }
    // So does a save: the file is left as it was or completely written.
    m_saving.reset();
    // The text area may outlive this, among its parent's children.
    if (m_view)
        buffer().removeListener(m_listener);
    handles().remove(m_handle);
}

RichTextBox* RichTextBox::fromHandle(HWND h)
{
    return handles().value(h, nullptr);
}

textbuf::TextBuffer& RichTextBox::buffer() const
{
    if (m_loading && m_loading->kept)
        return *m_loading->kept;
    return m_view->buffer();
}

void RichTextBox::show(std::unique_ptr<textbuf::TextBuffer> next)
{
    m_view->setBuffer(std::move(next));
    m_listener = buffer().addListener([this](const textbuf::Change* change) { changed(change); });
}

void RichTextBox::changed(const textbuf::Change* change)
{
    // A new content (a load) is a new base, told to nobody.
    if (!change || !m_observer)
        return;
    std::vector<qsizetype> ownSeparators;
    const QString inserted = change->inserted.textWithLineEnds(&ownSeparators);
    m_observer(change->savedAt, change->removed.savedSize(), inserted, ownSeparators);
}

QString RichTextBox::Text() const
{
    return buffer().text();
}

qint64 RichTextBox::textLength() const
{
    return buffer().size();
}

void RichTextBox::SetText(const QString& text)
{
    // Replacing the whole text makes a new document, with the new-document conventions
    // and no file on the disk, and no undo history.
    m_format = codec::Format{};
    m_disk = {};
    auto next = std::make_unique<textbuf::TextBuffer>(m_format.lineEnd);
    next->replace(0, 0, text);
    next->clearUndo();
    next->setUnmodified();
    const textbuf::Offset removed = buffer().savedSize();
    show(std::move(next));
    if (m_observer) {
        std::vector<qsizetype> ownSeparators;
        const QString inserted = textWithLineEnds(ownSeparators);
        m_observer(0, removed, inserted, ownSeparators);
    }
}

QString RichTextBox::SelText() const
{
    return m_view->selectedText();
}

void RichTextBox::SetSelText(const QString& text)
{
    const textbuf::Offset from = m_view->selectionStart();
    const textbuf::Offset to = m_view->selectionEnd();
    const textbuf::Offset before = buffer().size();
    buffer().replace(from, to, text);
    m_view->setCaret(to + buffer().size() - before);
}

void RichTextBox::SetSelStart(int pos)
{
    m_view->setCaret(std::clamp<textbuf::Offset>(pos, 0, buffer().size()));
}

int RichTextBox::SelLength() const
{
    // Longer than an int counts: as long as one can say, never 0.
    return int(std::min<qint64>(m_view->selectionEnd() - m_view->selectionStart(),
                                std::numeric_limits<int>::max()));
}

void RichTextBox::SetSelLength(int count)
{
    const textbuf::Offset start = m_view->selectionStart();
    m_view->setSelection(start, std::min(start + std::max(0, count), buffer().size()));
}

RichTextBox::Selection RichTextBox::selection() const
{
    if (m_loading && m_loading->kept)
        return {m_loading->keptPlace.anchor, m_loading->keptPlace.caret};
    return {m_view->anchor(), m_view->caret()};
}

void RichTextBox::setSelection(const Selection& selection)
{
    const textbuf::Offset size = buffer().size();
    m_view->setSelection(std::clamp<textbuf::Offset>(selection.anchor, 0, size),
                         std::clamp<textbuf::Offset>(selection.caret, 0, size));
    m_view->ensureCaretVisible();
}

float RichTextBox::Width() const
{
    return static_cast<float>(twips::fromPixels(m_view->width()));
}

float RichTextBox::Height() const
{
    return static_cast<float>(twips::fromPixels(m_view->height()));
}

void RichTextBox::SetWidth(float tw)
{
    m_view->resize(std::max(0, twips::toPixels(tw)), m_view->height());
}

void RichTextBox::SetHeight(float tw)
{
    // The window may be lower than the toolbar and footer together: keep zero height then.
    m_view->resize(m_view->width(), std::max(0, twips::toPixels(tw)));
}

void RichTextBox::SetFocus()
{
    m_view->setFocus(Qt::OtherFocusReason);
}

int RichTextBox::Find(const QString& what)
{
    const std::optional<buffersearch::Match> match =
        buffersearch::find(buffer().snapshot(), what, m_view->selectionEnd());
    if (!match)
        return -1;
    m_view->setSelection(match->start, match->end);
    m_view->ensureCaretVisible();
    return static_cast<int>(match->start);
}

FileResult RichTextBox::LoadFile(const QString& path, short /*fileType*/,
                                 std::optional<codec::Encoding> encoding)
{
    bufferload::Loaded loaded = bufferload::load(path, {}, encoding);
    const FileResult r = loaded.result;
    if (r.ok()) {
        m_format = loaded.format;
        m_disk = loaded.disk;
        show(std::move(loaded.buffer));
    }
    return r;
}

FileResult RichTextBox::restoreText(const QString& textWithLineEnds, const codec::Format& format,
                                    const QString& file,
                                    const std::vector<qsizetype>& ownSeparators)
{
    codec::Decoded decoded = codec::splitLineEnds(textWithLineEnds, format, ownSeparators);
    textbuf::Chunk chunk;
    chunk.text = std::move(decoded.text);
    chunk.ends = std::move(decoded.ends);
    chunk.index();
    textbuf::TextBuffer::Builder builder(format.lineEnd);
    builder.append(std::move(chunk));
    m_format = format;
    m_disk = file.isEmpty() ? fileaccess::DiskState{} : fileaccess::stateOf(file);
    show(builder.finish());
    buffer().setModified();
    return FileResult::success();
}

void RichTextBox::LoadFile(const QString& path, short fileType, LoadDone done,
                           std::optional<codec::Encoding> encoding)
{
    if (m_loading) {
        done(FileResult::error(FileResult::Kind::ReadFailed,
                               QStringLiteral("別のファイルを読み込んでいるところです。")));
        return;
    }
    if (fileaccess::stateOf(path).size < kLoadInBackgroundFrom) {
        done(LoadFile(path, fileType, encoding));
        return;
    }
    m_loading = std::make_unique<Loading>();
    m_loading->done = std::move(done);
    m_loading->progress = new LoadProgress(m_view);
    QObject::connect(m_loading->progress, &LoadProgress::stopRequested, m_view,
                     [this] { stopLoading(); });
    QObject::connect(&m_loading->watcher, &QFutureWatcherBase::progressValueChanged,
                     m_loading->progress, &LoadProgress::setValue);
    QObject::connect(&m_loading->watcher, &QFutureWatcherBase::finished, m_view,
                     [this] { finishLoading(); });
    // Nothing typed meanwhile goes into the document, the old one or the new.
    m_view->setReadOnly(true);
    bufferload::Options options;
    options.pieceBytes = loadPieceBytes();
    // The watcher is the part's way to the window: once the load has ended, none arrives.
    options.firstPart = [this, to = &m_loading->watcher,
                         step = firstPartSent()](std::unique_ptr<textbuf::TextBuffer> part) {
        QMetaObject::invokeMethod(
            to,
            [this, part = std::make_shared<std::unique_ptr<textbuf::TextBuffer>>(std::move(part))] {
                showFirstPart(std::move(*part));
            },
            Qt::QueuedConnection);
        if (step)
            step();
    };
    m_loading->watcher.setFuture(
        QtConcurrent::run([path, encoding, options, stop = m_loading->stop](
                              QPromise<std::shared_ptr<bufferload::Loaded>>& promise) {
            promise.setProgressRange(0, 100);
            const auto progress = [&](int p) {
                if (p >= 0)
                    promise.setProgressValue(p);
                return !stop->load();
            };
            promise.addResult(std::make_shared<bufferload::Loaded>(
                bufferload::load(path, progress, encoding, options)));
        }));
}

void RichTextBox::showFirstPart(std::unique_ptr<textbuf::TextBuffer> part)
{
    if (!m_loading || *m_loading->stop)
        return;
    // A part of another encoding, after the first was given up, takes that one's place.
    const TextView::Place placeBefore = m_view->place();
    std::unique_ptr<textbuf::TextBuffer> before = m_view->setBuffer(std::move(part));
    if (!m_loading->kept) {
        m_loading->kept = std::move(before);
        m_loading->keptPlace = placeBefore;
    }
}

void RichTextBox::stopLoading()
{
    // Only raises the flag. The worker sees it at its next progress call, and finishLoading then
    // reports the end as usual.
    if (m_loading)
        *m_loading->stop = true;
}

void RichTextBox::finishLoading()
{
    std::shared_ptr<bufferload::Loaded> loaded = m_loading->watcher.result();
    FileResult r = loaded->result;
    if (*m_loading->stop && r.ok())
        r = FileResult::error(FileResult::Kind::Cancelled,
                              QStringLiteral("読み込みを中止しました。"));
    // Where the area stands in the file's first part, for the whole file.
    std::optional<TextView::Place> inFirstPart;
    if (m_loading->kept && r.ok()) {
        inFirstPart = m_view->place();
    } else if (m_loading->kept) {
        // The document comes back as it was, before anything hears of the load's end.
        m_view->setBuffer(std::move(m_loading->kept));
        m_view->setPlace(m_loading->keptPlace);
    }
    const std::unique_ptr<Loading> loading = std::move(m_loading);
    delete loading->progress;
    m_view->setReadOnly(false);
    if (r.ok()) {
        m_format = loaded->format;
        m_disk = loaded->disk;
        show(std::move(loaded->buffer));
        if (inFirstPart)
            m_view->setPlace(*inFirstPart);
    }
    loaded.reset();
    loading->done(r);
}

QString RichTextBox::textWithLineEnds() const
{
    return buffer().span(0, buffer().size()).textWithLineEnds();
}

QString RichTextBox::textWithLineEnds(std::vector<qsizetype>& ownSeparators) const
{
    ownSeparators.clear();
    return buffer().span(0, buffer().size()).textWithLineEnds(&ownSeparators);
}

void RichTextBox::setEditObserver(EditObserver observer)
{
    m_observer = std::move(observer);
}

FileResult RichTextBox::SaveFile(const QString& path, short /*fileType*/)
{
    fileaccess::DiskState disk;
    return saved(buffersave::save(buffer().snapshot(), path, m_format, &disk), disk);
}

void RichTextBox::SaveFile(const QString& path, short fileType, SaveDone done)
{
    if (m_saving || m_loading) {
        done(FileResult::error(FileResult::Kind::WriteFailed,
                               QStringLiteral("別の読み書きをしているところです。")));
        return;
    }
    if (buffer().size() < kSaveInBackgroundFrom) {
        done(SaveFile(path, fileType));
        return;
    }
    // The save writes a snapshot, but nothing typed meanwhile would be in the file that
    // the window then counts as saved.
    const bool wasReadOnly = m_view->isReadOnly();
    m_view->setReadOnly(true);
    m_saving = std::make_unique<SnapshotSave>(
        buffer().snapshot(), path, m_format, m_view, buffersave::Options{},
        [this, wasReadOnly, done = std::move(done)](const FileResult& r,
                                                    const fileaccess::DiskState& disk) {
            // The save's own end: it is let go of once its caller has heard.
            const std::unique_ptr<SnapshotSave> ended = std::move(m_saving);
            m_view->setReadOnly(wasReadOnly);
            done(saved(r, disk));
        });
}

void RichTextBox::stopSaving()
{
    // A stop after the last bytes were handed over is too late: the file is then written and done
    // reports success.
    if (m_saving)
        m_saving->stop();
}

FileResult RichTextBox::saved(FileResult r, const fileaccess::DiskState& disk)
{
    if (r.kind == FileResult::Kind::Unencodable)
        r.reason = unencodableReason(r.failure, m_format.encoding);
    if (!r.ok())
        return r;
    m_disk = disk;
    buffer().setUnmodified();
    return FileResult::success();
}

FileResult RichTextBox::SelPrint(QPrinter* hDC)
{
    if (!hDC)
        return FileResult::error(FileResult::Kind::WriteFailed,
                                 QStringLiteral("プリンターが選ばれていません。"));
    // The selection's lines (its first and last in part), or every line.
    const textbuf::TextBuffer& text = buffer();
    const bool selected = m_view->hasSelection();
    const textbuf::Offset from = selected ? m_view->selectionStart() : 0;
    const textbuf::Offset to = selected ? m_view->selectionEnd() : text.size();
    qint64 line = text.lineAt(from);
    const qint64 last = text.lineAt(to);
    textprint::print(
        [&](QString& out) {
            if (line > last)
                return false;
            const textbuf::Offset start = std::max(from, text.lineStart(line));
            const textbuf::Offset end = std::min(to, text.lineStart(line) + text.lineLength(line));
            out = text.text(start, end);
            ++line;
            return true;
        },
        m_view->font(), *hDC);
    if (hDC->printerState() == QPrinter::Error || hDC->printerState() == QPrinter::Aborted)
        return FileResult::error(FileResult::Kind::WriteFailed,
                                 hDC->outputFileName().isEmpty()
                                     ? QStringLiteral("プリンターに送れませんでした。")
                                     : QStringLiteral("出力先のファイルに書き込めませんでした。"));
    return FileResult::success();
}

bool RichTextBox::Modified() const
{
    return buffer().modified();
}

void RichTextBox::setEncoding(codec::Encoding enc, bool bom)
{
    // Only the next save is affected: the text is not converted and the document is not marked as
    // modified.
    m_format.encoding = enc;
    m_format.bom = bom;
}

qintptr RichTextBox::handleMessage(unsigned msg)
{
    switch (msg) {
    case EM_UNDO:
        m_view->undo();
        return 0;
    case EM_CANUNDO:
        return buffer().canUndo() ? 1 : 0;
    case EM_EMPTYUNDOBUFFER:
        buffer().clearUndo();
        return 0;
    default:
        return 0;
    }
}
