#include "app/frmEdit.h"

// Placeholder until the About dialog lands.
void frmEdit::mnuAbout_Click() {}
