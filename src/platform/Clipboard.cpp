/*
 * Reads and replaces the plain text of the system clipboard, not of X11's mouse selection.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

QString Clipboard::GetText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

void Clipboard::SetText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}
