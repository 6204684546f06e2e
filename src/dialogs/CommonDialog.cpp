/*
 * Carries the properties set by the caller into a Prompts request and stores the user's choice
 * back in them for the next showing.
 */
#include "dialogs/CommonDialog.h"

#include "dialogs/Prompts.h"

#include <QPrinter>

CommonDialog::CommonDialog() = default;
// Defined here, where QPrinter is a complete type, as the unique_ptr needs to delete it.
CommonDialog::~CommonDialog() = default;

int CommonDialog::showFileDialog(bool save, const QString& proposedPath)
{
    FileDialogRequest req;
    req.filter = Filter;
    req.filterIndex = FilterIndex;
    // Open's flags, 0x200000 + 0x1000, contain the 0x1000 bit and give true; the same flags left
    // over for a Save give false.
    req.mustExist = !save && (Flags & cdlOFNFileMustExist) != 0;
    req.confirmOverwrite = save;
    req.fileName = proposedPath;
    int chosenFilter = 0;
    FileName = save ? Prompts::current().GetSaveFileName(req, &chosenFilter)
                    : Prompts::current().GetOpenFileName(req, &chosenFilter);
    if (FileName.isEmpty())
        return cdlCancel;
    // 0 means no filter was reported, and the earlier index stays.
    if (chosenFilter > 0)
        FilterIndex = static_cast<qint16>(chosenFilter);
    return 0;
}

int CommonDialog::ShowOpen()
{
    return showFileDialog(false, QString());
}

int CommonDialog::ShowSave(const QString& proposedPath)
{
    return showFileDialog(true, proposedPath);
}

int CommonDialog::ShowPrinter()
{
    // One printer for the window's life, so the next Print starts on the same choices.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const bool selection = (Flags & cdlPDSelection) != 0;
    return Prompts::current().PrintDialog(*m_printer, selection) ? 0 : cdlCancel;
}
