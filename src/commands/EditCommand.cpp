#include "app/frmEdit.h"
#include "platform/RichTextBox.h"

// Placeholder until the edit commands land.
void frmEdit::EditCommand(const qint16& code)
{
    (void)code;
    textRich->SetFocus();
}

void frmEdit::mnuEdit_Click() {}
