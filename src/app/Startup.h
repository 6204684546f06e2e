#pragma once

class QApplication;

// Everything the program sets up before its window: translations and font substitutes.
void prepareApplication(QApplication& app);

// Starts the program: loads the main window and runs the event loop.
int runMossline(int argc, char** argv);
