#include "app/frmEdit.h"
#include "dialogs/Prompts.h"
#include "document/RichTextBox.h"

namespace {

// Asks for the search text, with current already in the field; "" when cancelled.
QString askSearchText(const QString& current)
{
    return Prompts::current().InputBox(QStringLiteral("検索文字列を指定してください"),
                                       QStringLiteral("検索"), current);
}

} // namespace

// Always asks, then looks for the answer. A cancelled or empty answer empties the search
// text and looks for nothing.
void frmEdit::SetSearchText()
{
    strSearch = askSearchText(strSearch);
    if (!strSearch.isEmpty())
        textRich->Find(strSearch);
}

// Looks for the search text again; asks for one only while there is none.
void frmEdit::FindNext()
{
    if (strSearch.isEmpty())
        strSearch = askSearchText(strSearch);
    if (!strSearch.isEmpty())
        textRich->Find(strSearch);
}
