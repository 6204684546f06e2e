/*
 * Filters a dialog's events and, when a state change leaves it minimised, queues its restoration.
 */
#include "dialogs/KeepShown.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

class KeepShownFilter : public QObject {
public:
    explicit KeepShownFilter(QWidget* dialog) : QObject(dialog), m_dialog(dialog) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_dialog && e->type() == QEvent::WindowStateChange &&
            (m_dialog->windowState() & Qt::WindowMinimized)) {
            // Runs once this event has been handled, and not at all if the dialog is destroyed
            // first.
            QTimer::singleShot(0, m_dialog, [d = m_dialog] {
                // Keeps the other state bits, such as maximised.
                d->setWindowState(d->windowState() & ~Qt::WindowMinimized);
                d->show();
                d->raise();
                d->activateWindow();
            });
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QWidget* m_dialog;
};

} // namespace

void keepShown(QWidget* dialog)
{
    // The dialog, as parent, deletes the filter.
    dialog->installEventFilter(new KeepShownFilter(dialog));
}
