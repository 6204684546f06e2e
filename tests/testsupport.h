#pragma once

#include "WindowAccess.h"
#include "app/frmEdit.h"
#include "dialogs/Prompts.h"

class QPushButton;
class RichTextBox;

#include <QByteArray>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <QApplication>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

// Answers the program's dialogs from a script and records what was asked.
class ScriptedPrompts : public Prompts {
public:
    ScriptedPrompts() { Prompts::install(this); }
    ~ScriptedPrompts() override { Prompts::install(nullptr); }

    enum class Kind { MsgBox, Choose, InputBox, Open, Save, Print };
    struct Asked {
        Kind kind = Kind::MsgBox;
        QString prompt;
        QString title;
        int style = 0; // Choose: the icon, and the default button's index from bit 8 on
        QString defaultText;
        FileDialogRequest request;
        QStringList buttons; // Choose
    };
    QList<Asked> asked;

    std::deque<int> msgBoxAnswers;    // default: IDCANCEL when empty
    std::deque<int> chooseAnswers;    // button indexes; default: -1 (closed) when empty
    std::deque<QString> inputAnswers; // default: "" (cancel)
    std::deque<QString> fileAnswers;  // default: "" (cancel)
    std::deque<bool> printAnswers;    // default: false (cancel)
    // When set, an accepted Print dialog sends all pages to this PDF file.
    QString pdfPath;
    // When above 0, a Save dialog reports that the user switched to this file type.
    int saveFilterChosen = 0;

    int MsgBox(const QString& prompt, int style, const QString& title) override;
    int Choose(const QString& prompt, const QString& title, int icon, const QStringList& buttons,
               int defaultButton) override;
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QString GetOpenFileName(const FileDialogRequest& req, int* selectedFilter) override;
    QString GetSaveFileName(const FileDialogRequest& req, int* selectedFilter) override;
    bool PrintDialog(QPrinter& printer, bool selectionChosen) override;
};

// The kind's name, "MsgBox" …, and the same for QCOMPARE's messages.
QString name(ScriptedPrompts::Kind kind);
char* toString(ScriptedPrompts::Kind kind);

namespace testsupport {
// Runs act on the next modal dialog of type T as soon as it shows; gives up after a few
// seconds so that a dialog that never comes does not keep a poller alive.
template <typename T> void whenShown(std::function<void(T*)> act)
{
    auto* timer = new QTimer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, act] {
        auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
        if ((dlg && dlg->isVisible()) || ++*ticks > 500) {
            timer->stop();
            timer->deleteLater();
            if (dlg)
                act(dlg);
        }
    });
    timer->start(10);
}

// A dark palette such as a dark desktop theme gives: light text on dark grey.
QPalette darkPalette();

// Writes bytes to path, creating folders; returns false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
} // namespace testsupport

// A document with its selection marked: "a[bc]d" selects "bc", "ab|c" puts the insertion
// point after "ab".
void setMarked(RichTextBox& box, QString marked);
// The document's text, with its selection or insertion point marked the same way.
QString marked(const RichTextBox& box);

// Whether the text area, or the window's, has an edit to undo.
bool canUndo(const RichTextBox& box);
inline bool canUndo(const frmEdit& w)
{
    return canUndo(WindowAccess::text(w));
}

// A window with a button elsewhere in it, to hold the focus away from the text.
struct WindowWithButton {
    WindowWithButton();
    // Shows the window and makes it active, as no window manager under Xvfb does;
    // false when it never became active.
    bool activate();

    frmEdit w;
    QPushButton* elsewhere = nullptr;
};
