/*
 * Stands in for the user in the tests: the dialog overrides log each question in asked and take
 * their answer from the front of a queue the test filled beforehand. An empty queue gives the
 * cancelling answer, so no dialog waits for input. The free functions move a document's text and
 * selection to and from one marked string, handle files, and build a window whose focus can lie
 * outside the text.
 */
#include "testsupport.h"

#include "document/EditMessages.h"
#include "document/RichTextBox.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QPushButton>

namespace {
// The value is copied out before pop_front, which destroys the element that front refers to.
template <typename T> T takeFront(std::deque<T>& q, T fallback)
{
    if (q.empty())
        return fallback;
    T v = q.front();
    q.pop_front();
    return v;
}
} // namespace

int ScriptedPrompts::MsgBox(const QString& prompt, int style, const QString& title)
{
    asked.append({Kind::MsgBox, prompt, title, style, {}, {}, {}});
    return takeFront(msgBoxAnswers, mb::IDCANCEL);
}

int ScriptedPrompts::Choose(const QString& prompt, const QString& title, int icon,
                            const QStringList& buttons, int defaultButton)
{
    // Icon and default button share one int: icon 16 with default button 2 is stored as 16 | 512 =
    // 528, so the icon must stay below 256.
    asked.append({Kind::Choose, prompt, title, icon | (defaultButton << 8), {}, {}, buttons});
    return takeFront(chooseAnswers, -1);
}

QString ScriptedPrompts::InputBox(const QString& prompt, const QString& title,
                                  const QString& defaultText)
{
    asked.append({Kind::InputBox, prompt, title, 0, defaultText, {}, {}});
    return takeFront(inputAnswers, QString());
}

QString ScriptedPrompts::GetOpenFileName(const FileDialogRequest& req, int* selectedFilter)
{
    // Open and Save draw on the same fileAnswers queue, so a test must queue paths in the order
    // the dialogs will come.
    asked.append({Kind::Open, {}, {}, 0, {}, req, {}});
    if (selectedFilter)
        *selectedFilter = req.filterIndex;
    return takeFront(fileAnswers, QString());
}

QString ScriptedPrompts::GetSaveFileName(const FileDialogRequest& req, int* selectedFilter)
{
    asked.append({Kind::Save, {}, {}, 0, {}, req, {}});
    if (selectedFilter)
        *selectedFilter = saveFilterChosen > 0 ? saveFilterChosen : req.filterIndex;
    return takeFront(fileAnswers, QString());
}

bool ScriptedPrompts::PrintDialog(QPrinter& printer, bool selectionChosen)
{
    asked.append({Kind::Print, {}, {}, selectionChosen ? 1 : 0, {}, {}, {}});
    const bool accepted = takeFront(printAnswers, false);
    // A cancelled dialog leaves the printer untouched.
    if (accepted && !pdfPath.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
        printer.setPrintRange(QPrinter::AllPages);
    }
    return accepted;
}

QString name(ScriptedPrompts::Kind kind)
{
    using Kind = ScriptedPrompts::Kind;
    switch (kind) {
    case Kind::MsgBox:
        return QStringLiteral("MsgBox");
    case Kind::Choose:
        return QStringLiteral("Choose");
    case Kind::InputBox:
        return QStringLiteral("InputBox");
    case Kind::Open:
        return QStringLiteral("Open");
    case Kind::Save:
        return QStringLiteral("Save");
    case Kind::Print:
        return QStringLiteral("Print");
    }
    // Reached only by a value outside the enum; without a default case the compiler can warn of a
    // kind left out above.
    return QString();
}

char* toString(ScriptedPrompts::Kind kind)
{
    // QtTest frees the string with delete[], which matches qstrdup's allocation.
    return qstrdup(name(kind).toLatin1().constData());
}

namespace testsupport {

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    return p;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable file and an empty one both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace testsupport

void setMarked(RichTextBox& box, QString marked)
{
    int start = 0, length = 0;
    if (const qsizetype open = marked.indexOf(u'['); open >= 0) {
        const qsizetype close = marked.indexOf(u']');
        // The later mark goes first so that open stays valid: "a[bc]d" has open 1 and close 4,
        // giving "abcd", start 1 and length 4 - 1 - 1 = 2.
        marked.remove(close, 1).remove(open, 1);
        start = int(open);
        length = int(close - open - 1);
    } else {
        start = int(marked.indexOf(u'|'));
        marked.remove(start, 1);
    }
    box.SetText(marked);
    box.SetSelStart(start);
    box.SetSelLength(length);
}

QString marked(const RichTextBox& box)
{
    const TextView* view = box.widget();
    QString text = box.Text();
    if (!view->hasSelection())
        return text.insert(view->caret(), u'|');
    // The end mark goes in first, as inserting at the start would shift the end by one.
    return text.insert(view->selectionEnd(), u']').insert(view->selectionStart(), u'[');
}

bool canUndo(const RichTextBox& box)
{
    return SendMessageA(box.hWnd(), EM_CANUNDO, 0, 0) == 1;
}

// w is declared before elsewhere, so it exists when its client widget becomes the button's parent
// and owner.
WindowWithButton::WindowWithButton()
    : elsewhere(new QPushButton(QStringLiteral("elsewhere"), WindowAccess::client(w)))
{
    elsewhere->setGeometry(300, 0, 100, 20);
}

bool WindowWithButton::activate()
{
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}
