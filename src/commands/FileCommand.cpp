#include "app/frmEdit.h"

// Placeholder until the file commands land.
void frmEdit::FileCommand(const qint16& code) { (void)code; }
