#include "app/FileDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

FileDrop::FileDrop(QWidget* window, Opener open) : QObject(window), m_open(std::move(open))
{
    window->setAcceptDrops(true);
    watch(window);
}

void FileDrop::watch(QWidget* w)
{
    w->installEventFilter(this);
}

QString FileDrop::firstLocalFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return url.toLocalFile();
    }
    return {};
}

// The file stays where it is: a copy (or a link) is what the program asks the source
// for, never a move, which would let a file manager delete the file after the drop.
bool FileDrop::chooseAction(QDropEvent* e)
{
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (e->possibleActions() & action) {
            e->setDropAction(action);
            e->accept();
            return true;
        }
    }
    e->ignore();
    return false;
}

bool FileDrop::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        break;
    default:
        return QObject::eventFilter(watched, e);
    }
    auto* drop = static_cast<QDropEvent*>(e);
    const QString path = firstLocalFile(drop->mimeData());
    if (path.isEmpty())
        return QObject::eventFilter(watched, e); // text and the like: the widget's own
    // A file drag is never the text area's: it would insert the file's name as text.
    if (chooseAction(drop) && e->type() == QEvent::Drop) {
        // Opening may ask about unsaved changes; the question waits until the drag and
        // drop has finished with the file manager.
        QMetaObject::invokeMethod(
            this, [this, path] { m_open(path); }, Qt::QueuedConnection);
    }
    return true;
}
