#include "dialogs/Prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace {

Prompts* g_installed = nullptr;

QWidget* owner()
{
    return QApplication::activeWindow();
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

QString runFileDialog(const FileDialogRequest& req, QFileDialog::AcceptMode mode,
                      int* selectedFilter)
{
    QFileDialog dlg(owner());
    dlg.setAcceptMode(mode);
    dlg.setFileMode(mode == QFileDialog::AcceptOpen && req.mustExist ? QFileDialog::ExistingFile
                                                                     : QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !req.confirmOverwrite);
    const QStringList filters = nameFilters(req.filter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        dlg.selectNameFilter(filters.value(std::max(0, req.filterIndex - 1), filters.first()));
    }
    if (!req.fileName.isEmpty())
        dlg.selectFile(req.fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    if (selectedFilter)
        *selectedFilter = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return dlg.selectedFiles().constFirst();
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

int QtPrompts::MsgBox(const QString& prompt, int style, const QString& title)
{
    QMessageBox box(owner());
    box.setWindowTitle(title);
    box.setText(prompt);
    switch (style & 0x70) {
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
    switch (style & 0x0F) {
    case mb::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case mb::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    const int answer = box.exec();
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

QString QtPrompts::InputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(owner(), title, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? text : QString();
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
    // What is printed depends on the selection alone: the dialog offers the Selection
    // option only when there is one, and no page range.
    dlg.setOption(QAbstractPrintDialog::PrintSelection, selectionChosen);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (selectionChosen)
        printer.setPrintRange(QPrinter::Selection);
    else
        printer.setPrintRange(QPrinter::AllPages);
    return dlg.exec() == QDialog::Accepted;
}
