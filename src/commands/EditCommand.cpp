#include "app/frmEdit.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "platform/Clipboard.h"
#include "platform/GeneralDate.h"

#include <QAction>
#include <QDateTime>

// The Edit menu's commands, by code: 0 Undo, 1 Cut, 2 Copy, 3 Paste, 4 Select all,
// 5 Insert date. Any other code does nothing but give the text area the focus.
void frmEdit::EditCommand(const qint16& code)
{
    if (code == 0) {
        SendMessageA(textRich->hWnd(), EM_UNDO, 0, 0);
    } else if (code == 1) {
        Clipboard::SetText(textRich->SelText());
        textRich->SetSelText(QString());
    } else if (code == 2) {
        Clipboard::SetText(textRich->SelText());
    } else if (code == 3) {
        textRich->SetSelText(Clipboard::GetText());
    } else if (code == 4) {
        // However long the text: no copy of it, and no int to count it in.
        textRich->setSelection({0, textRich->textLength()});
    } else if (code == 5) {
        textRich->SetSelText(generaldate::format(QDateTime::currentDateTime()));
    }
    // Whichever menu entry or toolbar button ran the command, typing goes on in the text.
    textRich->SetFocus();
}

// Runs as the Edit menu opens: Undo is offered only when the text area has an edit to
// undo. This is the one place that changes the entry's state; its shortcut works anyway.
void frmEdit::mnuEdit_Click()
{
    mnu(QStringLiteral("mnuUndo"))
        ->setEnabled(SendMessageA(textRich->hWnd(), EM_CANUNDO, 0, 0) == 1);
}
