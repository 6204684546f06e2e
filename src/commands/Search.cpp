#include "app/frmEdit.h"

// Placeholder until search lands.
void frmEdit::SetSearchText() {}
void frmEdit::FindNext() {}
