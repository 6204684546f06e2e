#pragma once

class QWidget;

// A window manager may let the user minimise a modal dialog (some offer a minimise button
// on every window): the program would then wait behind a dialog no one sees. The dialog
// given here is brought straight back whenever it is minimised.
void keepShown(QWidget* dialog);
