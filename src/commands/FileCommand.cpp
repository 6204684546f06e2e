#include "app/frmEdit.h"

// Placeholder until the file commands land.
void frmEdit::FileCommand(const qint16& code)
{
    (void)code;
}

bool frmEdit::OpenDocument(const QString& path)
{
    (void)path;
    return false;
}
