#include "document/RichTextBox.h"

#include "document/DocumentBuilder.h"
#include "document/DocumentModel.h"
#include "document/DocumentSearch.h"
#include "document/LoadProgress.h"
#include "document/PieceSave.h"
#include "document/PrintText.h"
#include "platform/Fonts.h"
#include "platform/Twips.h"
#include "text/FileAccess.h"
#include "text/LineEnds.h"

#include <QFutureWatcher>
#include <QHash>
#include <QPrinter>
#include <QPromise>
#include <QTextDocument>
#include <QThread>
#include <QtConcurrent>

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

// Files from this size on load on a worker thread, with progress shown in the window, and
// smaller ones from this many lines on.
constexpr qint64 kLoadInBackgroundFrom = 1 << 20;
constexpr qsizetype kLoadInBackgroundFromLines = 50000;

// Why a save cannot keep the text, in Japanese: short sentences, each on a line of its
// own, so that a message box shows them whole rather than breaking one mid-word.
QString unencodableReason(const codec::Unencodable& where, codec::Encoding enc)
{
    const QString name = codec::encodingName(enc);
    if (where.reopensAsOther && where.readsAs)
        return QStringLiteral("%1で保存すると、次に開くときに%2として読まれ、\n"
                              "別の文字になってしまいます。")
            .arg(name, codec::encodingName(*where.readsAs));
    if (where.reopensAsOther)
        return QStringLiteral("%1で保存すると、\n次に開くときに正しく読めなくなります。").arg(name);
    const QString hex =
        QStringLiteral("%1").arg(static_cast<uint>(where.ch), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("%1行目の「%2」(U+%3)は、\n%4では保存できない文字です。")
        .arg(QString::number(where.line), QString::fromUcs4(&where.ch, 1), hex, name);
}

} // namespace

// A load under way: the worker's future, the progress shown, and what to call at the end.
struct RichTextBox::Loading {
    QFutureWatcher<std::shared_ptr<BuiltDocument>> watcher;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    LoadProgress* progress = nullptr;
    LoadDone done;
};

RichTextBox::RichTextBox(QWidget* parent)
    : m_edit(new TextArea(parent)), m_handle(nextHandle()),
      m_watch([this]() -> const DocumentModel& { return model(); })
{
    m_edit->setObjectName(QStringLiteral("textRich"));
    m_edit->setFont(fonts::documentFont());
    m_edit->setBackgroundRole(QPalette::Base);
    handles().insert(m_handle, this);
    m_watch.watch(m_edit->document());
}

RichTextBox::~RichTextBox()
{
    // A load under way ends first: its worker writes into what this owns.
    if (m_loading) {
        stopLoading();
        m_loading->watcher.waitForFinished();
    }
    // So does a save: the file is left as it was or completely written.
    m_saving.reset();
    handles().remove(m_handle);
}

RichTextBox* RichTextBox::fromHandle(HWND h)
{
    return handles().value(h, nullptr);
}

QString RichTextBox::Text() const
{
    return model().text();
}

const DocumentModel& RichTextBox::model() const
{
    return m_edit->model();
}

void RichTextBox::SetText(const QString& text)
{
    // Replacing the whole text makes a new document, with the new-document conventions
    // and no file on the disk.
    m_format = codec::Format{};
    m_disk = {};
    m_edit->setLineEnd(codec::lineEndChars(m_format.lineEnd));
    QTextDocument* doc = m_edit->document();
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.select(QTextCursor::Document);
    DocumentModel::insert(c, text);
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    m_edit->setTextCursor(QTextCursor(doc));
}

QString RichTextBox::SelText() const
{
    const QTextCursor c = m_edit->textCursor();
    return model().text(c.selectionStart(), c.selectionEnd());
}

void RichTextBox::SetSelText(const QString& text)
{
    QTextCursor c = m_edit->textCursor();
    DocumentModel::insert(c, text);
    m_edit->setTextCursor(c);
}

void RichTextBox::SetSelStart(int pos)
{
    QTextCursor c = m_edit->textCursor();
    c.setPosition(std::clamp(model().toPosition(std::max(0, pos)), 0, model().lastPosition()));
    m_edit->setTextCursor(c);
}

int RichTextBox::SelLength() const
{
    const QTextCursor c = m_edit->textCursor();
    return int(model().toOffset(c.selectionEnd()) - model().toOffset(c.selectionStart()));
}

void RichTextBox::SetSelLength(int count)
{
    QTextCursor c = m_edit->textCursor();
    const int start = c.selectionStart();
    const int end = model().toPosition(model().toOffset(start) + std::max(0, count));
    c.setPosition(start);
    c.setPosition(std::clamp(end, start, model().lastPosition()), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
}

RichTextBox::Selection RichTextBox::selection() const
{
    const QTextCursor c = m_edit->textCursor();
    const qsizetype caret = model().toOffset(c.position());
    return {c.anchor() == c.position() ? caret : model().toOffset(c.anchor()), caret};
}

void RichTextBox::setSelection(const Selection& selection)
{
    // A text offset is never past the document position of the same place.
    const int last = model().lastPosition();
    const auto position = [&](qsizetype offset) {
        return std::clamp(model().toPosition(std::clamp<qsizetype>(offset, 0, last)), 0, last);
    };
    QTextCursor c = m_edit->textCursor();
    c.setPosition(position(selection.anchor));
    c.setPosition(position(selection.caret), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
    m_edit->ensureCursorVisible();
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
    const std::optional<docsearch::Match> match =
        docsearch::find(model(), what, m_edit->textCursor().selectionEnd());
    if (!match)
        return -1;
    QTextCursor c = m_edit->textCursor();
    c.setPosition(match->start);
    c.setPosition(match->end, QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
    m_edit->ensureCursorVisible();
    return static_cast<int>(model().toOffset(match->start));
}

FileResult RichTextBox::LoadFile(const QString& path, short /*fileType*/,
                                 std::optional<codec::Encoding> encoding)
{
    BuiltDocument built = builder::build(path, {}, encoding);
    const FileResult r = built.result;
    if (r.ok())
        adopt(std::move(built));
    return r;
}

void RichTextBox::adopt(BuiltDocument built)
{
    m_format = built.format;
    m_edit->adopt(built.doc.release(), codec::lineEndChars(m_format.lineEnd));
    m_disk = built.disk;
    m_watch.watch(m_edit->document());
}

FileResult RichTextBox::restoreText(const QString& textWithLineEnds, const codec::Format& format,
                                    const QString& file,
                                    const std::vector<qsizetype>& ownSeparators)
{
    BuiltDocument built =
        builder::build(codec::splitLineEnds(textWithLineEnds, format, ownSeparators));
    if (!built.result.ok())
        return built.result;
    if (!file.isEmpty())
        built.disk = fileaccess::stateOf(file);
    adopt(std::move(built));
    m_edit->document()->setModified(true);
    return FileResult::success();
}

void RichTextBox::LoadFile(const QString& path, short /*fileType*/, LoadDone done,
                           std::optional<codec::Encoding> encoding)
{
    if (m_loading) {
        done(FileResult::error(FileResult::Kind::ReadFailed,
                               QStringLiteral("別のファイルを読み込んでいるところです。")));
        return;
    }
    auto built = std::make_shared<BuiltDocument>();
    QByteArray bytes;
    // A small file is read here; it is built here too unless it has many lines.
    if (fileaccess::stateOf(path).size < kLoadInBackgroundFrom) {
        if (!builder::read(path, bytes, *built)) {
            done(built->result);
            return;
        }
        const auto lines = std::count(bytes.cbegin(), bytes.cend(), '\n') +
                           std::count(bytes.cbegin(), bytes.cend(), '\r');
        if (lines < kLoadInBackgroundFromLines) {
            builder::decodeAndFill(std::move(bytes), *built, {}, encoding);
            const FileResult r = built->result;
            if (r.ok())
                adopt(std::move(*built));
            done(r);
            return;
        }
    }
    m_loading = std::make_unique<Loading>();
    m_loading->done = std::move(done);
    m_loading->progress = new LoadProgress(m_edit);
    QObject::connect(m_loading->progress, &LoadProgress::stopRequested, m_edit,
                     [this] { stopLoading(); });
    QObject::connect(&m_loading->watcher, &QFutureWatcherBase::progressValueChanged,
                     m_loading->progress, &LoadProgress::setValue);
    QObject::connect(&m_loading->watcher, &QFutureWatcherBase::finished, m_edit,
                     [this] { finishLoading(); });
    // Nothing typed meanwhile goes into the document, the old one or the new.
    m_edit->setReadOnly(true);
    QThread* const home = QThread::currentThread();
    m_loading->watcher.setFuture(QtConcurrent::run(
        [path, home, built, encoding, stop = m_loading->stop](
            QPromise<std::shared_ptr<BuiltDocument>>& promise, QByteArray read) {
            promise.setProgressRange(0, 100);
            const auto progress = [&](int p) {
                if (p >= 0)
                    promise.setProgressValue(p);
                return !stop->load();
            };
            if (!read.isEmpty() || builder::read(path, read, *built))
                builder::decodeAndFill(std::move(read), *built, progress, encoding);
            if (built->doc)
                built->doc->moveToThread(home);
            promise.addResult(built);
        },
        std::move(bytes)));
}

void RichTextBox::stopLoading()
{
    if (m_loading)
        *m_loading->stop = true;
}

void RichTextBox::finishLoading()
{
    const std::unique_ptr<Loading> loading = std::move(m_loading);
    std::shared_ptr<BuiltDocument> built = loading->watcher.result();
    delete loading->progress;
    m_edit->setReadOnly(false);
    FileResult r = built->result;
    if (*loading->stop && r.ok())
        r = FileResult::error(FileResult::Kind::Cancelled,
                              QStringLiteral("読み込みを中止しました。"));
    if (r.ok())
        adopt(std::move(*built));
    built.reset();
    loading->done(r);
}

QString RichTextBox::textWithLineEnds() const
{
    return model().textWithLineEnds();
}

QString RichTextBox::textWithLineEnds(std::vector<qsizetype>& ownSeparators) const
{
    ownSeparators.clear();
    return model().textWithLineEnds(0, model().lastPosition(), &ownSeparators);
}

void RichTextBox::setEditObserver(EditObserver observer)
{
    m_watch.setObserver(std::move(observer));
}

FileResult RichTextBox::SaveFile(const QString& path, short /*fileType*/)
{
    fileaccess::DiskState disk;
    return saved(piecesave::save(model(), path, m_format, &disk, {}), disk);
}

void RichTextBox::SaveFile(const QString& path, short fileType, SaveDone done)
{
    if (m_saving || m_loading) {
        done(FileResult::error(FileResult::Kind::WriteFailed,
                               QStringLiteral("別の読み書きをしているところです。")));
        return;
    }
    piecesave::Options options;
    options.progressArea = m_edit;
    if (!piecesave::runsInBackground(model(), options)) {
        done(SaveFile(path, fileType));
        return;
    }
    // Nothing may change the text while it is written piece by piece.
    const bool wasReadOnly = m_edit->isReadOnly();
    m_edit->setReadOnly(true);
    m_saving = std::make_unique<piecesave::Background>(
        model(), path, m_format, options,
        [this, wasReadOnly, done = std::move(done)](const FileResult& r,
                                                    const fileaccess::DiskState& disk) {
            // The save's own end: it is let go of once its caller has heard.
            const std::unique_ptr<piecesave::Background> ended = std::move(m_saving);
            m_edit->setReadOnly(wasReadOnly);
            done(saved(r, disk));
        });
}

void RichTextBox::stopSaving()
{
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
    m_edit->document()->setModified(false);
    return FileResult::success();
}

FileResult RichTextBox::SelPrint(QPrinter* hDC)
{
    if (!hDC)
        return FileResult::error(FileResult::Kind::WriteFailed,
                                 QStringLiteral("プリンターが選ばれていません。"));
    const QString text = SelLength() > 0 ? SelText() : Text();
    qsizetype from = 0;
    textprint::print(
        [&](QString& line) {
            if (from > text.size())
                return false;
            const qsizetype end = text.indexOf(u'\n', from);
            const qsizetype to = end < 0 ? text.size() : end;
            line = text.sliced(from, to - from);
            from = to + 1;
            return true;
        },
        m_edit->font(), *hDC);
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
