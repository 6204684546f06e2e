#pragma once

#include "dialogs/Prompts.h"

class RichTextBox;

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

// Answers the program's dialogs from a script and records what was asked.
class ScriptedPrompts : public Prompts {
public:
    ScriptedPrompts() { Prompts::install(this); }
    ~ScriptedPrompts() override { Prompts::install(nullptr); }

    struct Asked {
        QString kind; // "MsgBox", "InputBox", "Open", "Save", "Print"
        QString prompt;
        QString title;
        int style = 0;
        QString defaultText;
        FileDialogRequest request;
    };
    QList<Asked> asked;

    std::deque<int> msgBoxAnswers;    // default: IDCANCEL when empty
    std::deque<QString> inputAnswers; // default: "" (cancel)
    std::deque<QString> fileAnswers;  // default: "" (cancel)
    std::deque<bool> printAnswers;    // default: false (cancel)

    int MsgBox(const QString& prompt, int style, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QString GetOpenFileName(const FileDialogRequest& req, int* selectedFilter) override;
    QString GetSaveFileName(const FileDialogRequest& req, int* selectedFilter) override;
    bool PrintDialog(QPrinter& printer, bool selectionChosen) override;
};

namespace testsupport {
// Writes bytes to path, creating folders; returns false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
} // namespace testsupport

// A document with its selection marked: "a[bc]d" selects "bc", "ab|c" puts the insertion
// point after "ab".
void setMarked(RichTextBox& box, QString marked);
// The document's text, with its selection or insertion point marked the same way.
QString marked(const RichTextBox& box);
