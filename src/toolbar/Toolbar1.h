#pragma once

#include <QAction>
#include <QString>

#include <functional>

class ImageList;
class QToolBar;

// One push button of Toolbar1. Its click is told apart from the others' by its key,
// never by its place.
class ToolbarButton : public QAction {
    Q_OBJECT
public:
    explicit ToolbarButton(const QString& key, QObject* parent = nullptr);
    const QString& Key() const { return m_key; }

private:
    QString m_key;
};

// What the toolbar's buttons run: the window's two command dispatchers, each given a
// command code, and the search prompt.
struct ToolbarCommands {
    std::function<void(const qint16&)> FileCommand;
    std::function<void(const qint16&)> EditCommand;
    std::function<void()> SetSearchText;
};

// A click on Button: its key, in lower case, picks one command, run once. A key that
// names no command does nothing.
void Toolbar1_ButtonClick(const ToolbarButton& Button, const ToolbarCommands& commands);

// Puts the eleven buttons on bar, left to right "New", "Open", "Save", "Print", a
// separator, "Undo", "Cut", "Copy", "Paste", a separator, "Search", with their pictures
// from images (which must outlive bar) and no text; every click runs Toolbar1_ButtonClick
// with commands. On a dark palette the buttons show the pictures on their light-grey ground.
void fillToolbar1(QToolBar* bar, const ImageList& images, ToolbarCommands commands);
