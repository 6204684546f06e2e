#include "dialogs/Prompts.h"

#include "dialogs/FocusBack.h"
#include "dialogs/KeepShown.h"
#include "dialogs/MessageBreaks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

Prompts* g_installed = nullptr;
bool g_ending = false;

// Shows dlg until it is answered, and gives the focus back to the window it was over;
// false, with nothing shown or whatever it was answered, when the program is ending.
bool answered(QDialog& dlg, int* result = nullptr)
{
    if (g_ending)
        return false;
    const int r = dlg.exec();
    giveFocusBack(dlg);
    if (result)
        *result = r;
    return !g_ending;
}

// The window a dialog opens over: the modal dialog in front, else the active window,
// else the program's main window (at start-up, before it is first activated, and while
// another program has the focus).
QWidget* owner()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    const QWidgetList tops = QApplication::topLevelWidgets();
    const auto main = std::find_if(tops.cbegin(), tops.cend(), [](const QWidget* w) {
        return qobject_cast<const QMainWindow*>(w) && w->isVisible();
    });
    return main == tops.cend() ? nullptr : *main;
}

// "Text (*.txt)|*.txt|All (*.*)|*.*" as the file dialog's name filters.
QStringList nameFilters(const QString& filter)
{
    QStringList out;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts.at(i + 1);
        pattern.replace(u';', u' ');
        // The dialog reads the patterns from the last brackets; a description that
        // already ends with them is shown as it is.
        const QString& description = parts.at(i);
        const QString bracketed = u'(' + pattern + u')';
        out << (description.endsWith(bracketed)
                    ? description
                    : QStringLiteral("%1 %2").arg(description, bracketed));
    }
    return out;
}

// Starts dlg in path's folder with its name in the name field. Once the user empties the
// field, Qt's dialog selects the folder itself, and would then open the folder instead of
// saving under the name typed next: that selection is undone, also where the dialog makes
// it a moment later, when the folder has been read.
void proposeFile(QFileDialog& dlg, const QString& path)
{
    dlg.selectFile(path);
    auto* name = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
        return;
    const auto unselectFolder = [&dlg] {
        const QString folder = dlg.directory().absolutePath();
        for (QAbstractItemView* view : dlg.findChildren<QAbstractItemView*>()) {
            const auto* files = qobject_cast<const QFileSystemModel*>(view->model());
            QItemSelectionModel* selection = view->selectionModel();
            if (!files || !selection)
                continue;
            for (const QModelIndex& row : selection->selectedRows()) {
                if (files->filePath(row) == folder)
                    selection->select(row,
                                      QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            }
        }
    };
    QObject::connect(name, &QLineEdit::textChanged, &dlg, [&dlg, unselectFolder] {
        unselectFolder();
        QTimer::singleShot(0, &dlg, unselectFolder);
    });
}

QString runFileDialog(const FileDialogRequest& req, QFileDialog::AcceptMode mode,
                      int* selectedFilter)
{
    QFileDialog dlg(owner());
    keepShown(&dlg);
    dlg.setAcceptMode(mode);
    // Qt's own dialog titles itself, but a platform's (GTK's) shows only the title it is
    // given.
    dlg.setWindowTitle(mode == QFileDialog::AcceptOpen ? QStringLiteral("開く")
                                                       : QStringLiteral("名前を付けて保存"));
    dlg.setFileMode(mode == QFileDialog::AcceptOpen && req.mustExist ? QFileDialog::ExistingFile
                                                                     : QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !req.confirmOverwrite);
    const QStringList filters = nameFilters(req.filter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        dlg.selectNameFilter(filters.value(std::max(0, req.filterIndex - 1), filters.first()));
    }
    if (!req.fileName.isEmpty())
        proposeFile(dlg, req.fileName);
    int result = QDialog::Rejected;
    if (!answered(dlg, &result) || result != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    if (selectedFilter)
        *selectedFilter = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return dlg.selectedFiles().constFirst();
}

// Keeps the widgets it watches hidden, also when their dialog shows them again.
class KeepHidden : public QObject {
public:
    using QObject::QObject;
    void watch(QWidget* w)
    {
        w->hide();
        w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::ShowToParent)
            QMetaObject::invokeMethod(static_cast<QWidget*>(watched), &QWidget::hide,
                                      Qt::QueuedConnection);
        return QObject::eventFilter(watched, e);
    }
};

// Qt's own print dialog still offers its from-to pages, page list and odd/even page set
// when told to offer no range, and they would have no effect: of its range group only
// "all" and "selection" stay.
void hidePageRange(QPrintDialog& dlg)
{
    auto* range = dlg.findChild<QGroupBox*>(QStringLiteral("gbPrintRange"));
    if (!range)
        return;
    auto* keeper = new KeepHidden(&dlg);
    for (QWidget* control : range->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QString name = control->objectName();
        if (name != u"printAll" && name != u"printSelection")
            keeper->watch(control);
    }
}

} // namespace

Prompts& Prompts::current()
{
    static QtPrompts real;
    return g_installed ? *g_installed : real;
}

void Prompts::install(Prompts* p)
{
    g_installed = p;
}

void Prompts::beginEnding()
{
    g_ending = true;
    // Each closes when the code running returns to its event loop; one opened by a dialog
    // of its own (a file dialog's question whether to replace a file) closes too.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dlg = qobject_cast<QDialog*>(w); dlg && dlg->isVisible() && dlg->isModal())
            dlg->reject();
    }
}

bool Prompts::ending()
{
    return g_ending;
}

void Prompts::endingOverForTests()
{
    g_ending = false;
}

namespace {

void setIcon(QMessageBox& box, int icon)
{
    switch (icon & 0x70) {
    case mb::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case mb::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case mb::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case mb::Information:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
}

void prepare(QMessageBox& box, const QString& prompt, int icon, const QString& title)
{
    keepShown(&box);
    box.setWindowTitle(title);
    box.setText(breakableMessage(prompt));
    setIcon(box, icon);
}

} // namespace

int QtPrompts::MsgBox(const QString& prompt, int style, const QString& title)
{
    QMessageBox box(owner());
    prepare(box, prompt, style, title);
    const bool noFirst = style & mb::DefaultButton2;
    switch (style & 0x0F) {
    case mb::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(noFirst ? QMessageBox::No : QMessageBox::Yes);
        break;
    case mb::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(noFirst ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    int answer = QMessageBox::Cancel;
    if (!answered(box, &answer))
        return mb::IDCANCEL;
    switch (answer) {
    case QMessageBox::Yes:
        return mb::IDYES;
    case QMessageBox::No:
        return mb::IDNO;
    case QMessageBox::Ok:
        return mb::IDOK;
    default:
        return mb::IDCANCEL;
    }
}

int QtPrompts::Choose(const QString& prompt, const QString& title, int icon,
                      const QStringList& buttons, int defaultButton)
{
    QMessageBox box(owner());
    prepare(box, prompt, icon, title);
    QList<QAbstractButton*> made;
    for (const QString& text : buttons)
        made.append(box.addButton(text, QMessageBox::ActionRole));
    if (defaultButton >= 0 && defaultButton < made.size())
        box.setDefaultButton(qobject_cast<QPushButton*>(made.at(defaultButton)));
    // Esc and the close button answer none of them. QMessageBox needs an escape button of
    // its own for that: a hidden one that stands for "closed".
    QPushButton* closed = box.addButton(QMessageBox::Cancel);
    closed->hide();
    box.setEscapeButton(closed);
    if (!answered(box))
        return -1;
    return static_cast<int>(made.indexOf(box.clickedButton()));
}

QString QtPrompts::InputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    QInputDialog dlg(owner());
    keepShown(&dlg);
    dlg.setWindowTitle(title);
    dlg.setLabelText(prompt);
    dlg.setInputMode(QInputDialog::TextInput);
    dlg.setTextValue(defaultText);
    int result = QDialog::Rejected;
    return answered(dlg, &result) && result == QDialog::Accepted ? dlg.textValue() : QString();
}

QString QtPrompts::GetOpenFileName(const FileDialogRequest& req, int* selectedFilter)
{
    return runFileDialog(req, QFileDialog::AcceptOpen, selectedFilter);
}

QString QtPrompts::GetSaveFileName(const FileDialogRequest& req, int* selectedFilter)
{
    return runFileDialog(req, QFileDialog::AcceptSave, selectedFilter);
}

bool QtPrompts::PrintDialog(QPrinter& printer, bool selectionChosen)
{
    QPrintDialog dlg(&printer, owner());
    keepShown(&dlg);
    // What is printed depends on the selection alone: the dialog offers the Selection
    // option only when there is one, and no page range.
    dlg.setOption(QAbstractPrintDialog::PrintSelection, selectionChosen);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dlg.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    hidePageRange(dlg);
    if (selectionChosen)
        printer.setPrintRange(QPrinter::Selection);
    else
        printer.setPrintRange(QPrinter::AllPages);
    int result = QDialog::Rejected;
    return answered(dlg, &result) && result == QDialog::Accepted;
}
