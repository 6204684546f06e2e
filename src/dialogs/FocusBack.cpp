/*
 * Raises and activates a dialog's parent window after exec() returns.
 */
#include "dialogs/FocusBack.h"

#include <QDialog>
#include <QGuiApplication>

void giveFocusBack(const QDialog& dialog)
{
    // The parent may be a child widget; activation works on top-level windows.
    QWidget* over = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    if (!over || !over->isVisible() || over->isMinimized() ||
        QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    over->raise();
    over->activateWindow();
}
