// Printing: the selection, or the whole text when nothing is selected, in the document's
// font, read back from Qt's PDF output with pdftotext (poppler-utils).
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "dialogs/CommonDialog.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "platform/Fonts.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kText = u"First line ABC\n日本語の二行目です\nthird 三行目"_s;

// A poppler tool's output for file, or "" when it failed.
QString poppler(const QString& tool, const QStringList& args)
{
    // A tool that cannot start, runs longer than 30 s or exits with an error gives "", which
    // callers cannot tell from empty output; they check for the text they expect.
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString withoutSpaces(QString s)
{
    // Line breaks go as well as blanks, so text compares equal however pdftotext spaces or wraps
    // it.
    s.remove(QRegularExpression(u"\\s"_s));
    return s;
}

} // namespace

class TstPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        prepareApplication(*qApp);
        // pdfinfo and pdffonts, which other tests here run, come in the same package, so looking
        // for one tool is enough.
        QVERIFY2(!QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty(),
                 "pdftotext is missing: install poppler-utils (tools/install-deps.sh test)");
    }
    void printsTheSelectionOrTheWholeText_data();
    void printsTheSelectionOrTheWholeText();
    void printsInTheDocumentsFont();
    void failedPrintIsShown();
    void printJobIsNamedAfterTheDocument_data();
    void printJobIsNamedAfterTheDocument();
    void printsTheTextAndNothingElse();
    void tabStopsEveryHalfInch();
    void dialogOffersNoPageRange_data();
    void dialogOffersNoPageRange();
    void dialogsShowQtsTextsInJapanese();
};

namespace {

// Prints text through the surface into a PDF in dir; returns its path.
QString printToPdf(const QString& text, const QTemporaryDir& dir)
{
    // The parent is declared before the box, so the box is destroyed first and the parent has no
    // child left to delete.
    QWidget parent;
    RichTextBox box(&parent);
    box.SetText(text);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(u"printed.pdf"_s));
    // An empty path reports a failed print. A returned path is good only while the caller's dir
    // exists, because QTemporaryDir deletes its folder when destroyed.
    return box.SelPrint(&printer).ok() ? printer.outputFileName() : QString();
}

// A window holding kText whose Print dialog is answered with a PDF file, pdfName in a
// folder of the test's own.
struct PrintingWindow {
    // The members are destroyed in reverse order: the window first, then the prompts, and last the
    // folder with the PDF.
    explicit PrintingWindow(const QString& pdfName = u"out.pdf"_s)
    {
        prompts.pdfPath = dir.filePath(pdfName);
        // One accepting answer is queued, which serves one call of print().
        prompts.printAnswers.push_back(true);
        // The text is put in as a replaced selection, as an edit; tests check after printing that
        // it can still be undone.
        WindowAccess::text(w).SetSelText(kText);
    }
    void print()
    {
        const qint16 print = 4;
        WindowAccess::fileCommand(w, print);
    }
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    frmEdit w;
};

// Every text a user can see in dlg, on each of its tabs: captions, titles, tab captions
// and tool tips.
QStringList shownTexts(QWidget* dlg)
{
    QStringList texts;
    // isVisibleTo() asks whether a widget would show if dlg were shown, which leaves out the pages
    // of tabs that are not current. That is why this walk is repeated for each tab.
    const auto collect = [&] {
        for (const QWidget* w : dlg->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(dlg))
                continue;
            if (const auto* button = qobject_cast<const QAbstractButton*>(w))
                texts << button->text();
            else if (const auto* label = qobject_cast<const QLabel*>(w))
                texts << label->text();
            else if (const auto* group = qobject_cast<const QGroupBox*>(w))
                texts << group->title();
            else if (const auto* tabs = qobject_cast<const QTabWidget*>(w))
                for (int i = 0; i < tabs->count(); ++i)
                    if (tabs->isTabVisible(i))
                        texts << tabs->tabText(i);
            // Taken from each visible child, including kinds that have no caption read above.
            texts << w->toolTip();
        }
    };
    collect();
    // Each visible tab is made current in turn and the whole dialog is read again. Texts outside
    // the tabs therefore occur several times in the result, and the tab widget is left on its last
    // visible tab.
    for (QTabWidget* tabs : dlg->findChildren<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->isTabVisible(i)) {
                tabs->setCurrentIndex(i);
                collect();
            }
        }
    }
    texts.removeAll(QString());
    return texts;
}

int pageCount(const QString& pdf)
{
    // pdfinfo prints a line such as "Pages:   3", from which this takes 3. If the tool fails there
    // is no match and the result is 0.
    const QRegularExpressionMatch m =
        QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(poppler(u"pdfinfo"_s, {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Each word of page 1 of pdf with the left edge of its box, in points.
QList<std::pair<QString, double>> wordsOfFirstPage(const QString& pdf)
{
    QList<std::pair<QString, double>> words;
    // With -bbox pdftotext writes one word element per word, with its coordinates, and "-" sends
    // the result to standard output. The text is kept as it stands in that markup, with no
    // entities decoded; the words looked up here are plain letters.
    const QString html =
        poppler(u"pdftotext"_s, {u"-bbox"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, pdf, u"-"_s});
    const QRegularExpression word(u"<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"_s);
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        words.append({m.captured(2), m.captured(1).toDouble()});
    }
    return words;
}

} // namespace

void TstPrint::printsTheTextAndNothingElse()
{
    // Enough lines for several pages, and not a digit among them: a digit on a page would
    // be a page number or some other addition.
    const QString line = u"ページ番号のない行です"_s;
    QStringList lines;
    for (int i = 0; i < 150; ++i)
        lines << line;
    QTemporaryDir dir;
    const QString pdf = printToPdf(lines.join(u'\n'), dir);
    QVERIFY(!pdf.isEmpty());
    const int pages = pageCount(pdf);
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    // Counted over all the pages and compared with the 150 lines at the end, so a line lost or
    // printed twice at a page break fails the test even though each line by itself looks right.
    int printedLines = 0;
    for (int page = 1; page <= pages; ++page) {
        // The same number for first and last page limits the output to that page, so a failure can
        // name it.
        const QString text = poppler(u"pdftotext"_s, {u"-f"_s, QString::number(page), u"-l"_s,
                                                      QString::number(page), pdf, u"-"_s});
        const QStringList shown = text.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!shown.isEmpty(), qPrintable(u"page %1 is empty"_s.arg(page)));
        for (const QString& s : shown) {
            const QString trimmed = withoutSpaces(s);
            // pdftotext ends a page with a form feed, which splitting at line breaks leaves as a
            // piece of its own; it counts as white space and is empty by now.
            if (trimmed.isEmpty())
                continue;
            QVERIFY2(trimmed == line, qPrintable(u"page %1 shows: %2"_s.arg(page).arg(s)));
            ++printedLines;
        }
    }
    QCOMPARE(printedLines, lines.size());
}

void TstPrint::tabStopsEveryHalfInch()
{
    // ＭＳ ゴシック at 12 pt: a half-width character is 6 points wide, ten of them 60.
    QTemporaryDir dir;
    // Half an inch is 36 points. After "A", 6 points wide, the next stop is 36; a tab at the start
    // of a line also goes to 36; ten letters end at 60, past the first stop, so "D" lands on 72.
    const QString pdf = printToPdf(u"A\tB\n\tC\nABCDEFGHIJ\tD"_s, dir);
    QVERIFY(!pdf.isEmpty());
    const auto words = wordsOfFirstPage(pdf);
    // A word that is not on the page gives -1. For "A" the margin check catches that, and for the
    // others -1 is far outside the half point allowed below.
    const auto left = [&](const QString& w) {
        for (const auto& [text, x] : words)
            if (text == w)
                return x;
        return -1.0;
    };
    // "A" starts its line, so its left edge is the margin from which the stops are measured.
    const double margin = left(u"A"_s);
    QVERIFY(margin > 0);
    QVERIFY2(qAbs(left(u"B"_s) - (margin + 36)) < 0.5, qPrintable(QString::number(left(u"B"_s))));
    QVERIFY2(qAbs(left(u"C"_s) - (margin + 36)) < 0.5, qPrintable(QString::number(left(u"C"_s))));
    QVERIFY2(qAbs(left(u"D"_s) - (margin + 72)) < 0.5, qPrintable(QString::number(left(u"D"_s))));
}

void TstPrint::dialogOffersNoPageRange_data()
{
    QTest::addColumn<bool>("selection");
    QTest::newRow("no selection") << false;
    QTest::newRow("a selection") << true;
}

// What is printed depends on the selection alone, so Qt's print dialog shows no page range
// (pages from-to, a page list, the current page, odd or even pages): "all", and "selection"
// when there is one.
void TstPrint::dialogOffersNoPageRange()
{
    QFETCH(bool, selection);
    QStringList shownChoices;
    // Stays -1 if the dialog or its range group is not found, so the comparison with 0 fails then
    // instead of passing unnoticed.
    int otherControls = -1;
    bool selectionChosen = false;
    // Registered before PrintDialog() is called, since that call does not return until the dialog
    // is closed; the handler inspects the dialog and then closes it.
    testsupport::whenShown<QPrintDialog>([&](QPrintDialog* dlg) {
        // The group and its buttons are found by the object names in Qt's own print dialog, which
        // do not change with the language.
        const auto* range = dlg->findChild<QGroupBox*>(u"gbPrintRange"_s);
        if (range) {
            otherControls = 0;
            for (const QWidget* c : range->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Controls that are merely hidden still exist as children, so only those a user
                // would see are counted.
                if (!c->isVisibleTo(range))
                    continue;
                if (const auto* choice = qobject_cast<const QRadioButton*>(c)) {
                    shownChoices << choice->objectName();
                    if (choice->objectName() == u"printSelection")
                        selectionChosen = choice->isChecked();
                } else {
                    ++otherControls;
                }
            }
        }
        // Rejecting ends the modal call, and PrintDialog() then has to return false.
        dlg->reject();
    });
    QPrinter printer;
    QtPrompts prompts;
    QVERIFY(!prompts.PrintDialog(printer, selection));
    QCOMPARE(otherControls, 0);
    QStringList expected{u"printAll"_s};
    if (selection)
        expected << u"printSelection"_s;
    // The order counts too: "all" comes before "selection".
    QCOMPARE(shownChoices, expected);
    // With a selection its button must be the one checked. Without one the button is skipped as
    // hidden and the flag stays false.
    QCOMPARE(selectionChosen, selection);
}

// The Print dialog, its options open, and its printer's Properties dialog show on none of
// their tabs a text that Qt's Japanese catalogue leaves in English.
void TstPrint::dialogsShowQtsTextsInJapanese()
{
    QStringList printTexts, propertiesTexts;
    testsupport::whenShown<QPrintDialog>([&](QPrintDialog* dlg) {
        // Looks the caption up under Qt's own context and source text, so the button is found in
        // whatever language the dialog currently shows.
        const QString more = QCoreApplication::translate("QPrintDialog", "&Options >>");
        for (QPushButton* button : dlg->findChildren<QPushButton*>())
            if (button->text() == more)
                button->click();
        // Read after the click, because the options count as visible only once they are unfolded.
        printTexts = shownTexts(dlg);
        auto* properties = dlg->findChild<QPushButton*>(u"properties"_s);
        if (properties && properties->isEnabled()) {
            // Set up before the click, which returns only when the Properties dialog has been
            // closed.
            testsupport::whenShown<QDialog>([&](QDialog* shown) {
                // The Print dialog is a QDialog as well and still open, so it must not be taken
                // for the Properties dialog.
                if (shown != dlg) {
                    propertiesTexts = shownTexts(shown);
                    shown->reject();
                }
            });
            properties->click();
        }
        dlg->reject();
    });
    QPrinter printer;
    QVERIFY(!QtPrompts().PrintDialog(printer, true));
    // The options were open, and the Properties dialog was seen.
    QVERIFY(printTexts.contains(u"カラーモード"_s));
    QVERIFY(propertiesTexts.contains(u"印刷の向き"_s));
    // The English source texts to look for, compared with whole captions. The long tool tip about
    // page ranges is matched by its beginning in the loop below.
    const QStringList english{
        u"Double Sided Printing"_s,
        u"Off"_s,
        u"Long side binding"_s,
        u"Short side binding"_s,
        u"Pages"_s,
        u"Advanced"_s,
        u"There are conflicts in some options. Please fix them."_s,
    };
    QStringList left;
    for (const QString& text : printTexts + propertiesTexts)
        if (english.contains(text) ||
            text.startsWith(u"Specify pages or ranges separated by commas."_s))
            left << text;
    // The same text is collected once per tab, so repeats are dropped to keep the failure message
    // short.
    left.removeDuplicates();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u", "_s)));
}

void TstPrint::printsTheSelectionOrTheWholeText_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QStringList>("notPrinted");

    QTest::newRow("nothing selected: the whole text")
        << 0 << 0 << QStringList{u"First line ABC"_s, u"日本語の二行目です"_s, u"third 三行目"_s}
        << QStringList{};
    QTest::newRow("a Japanese selection")
        << 19 << 3 << QStringList{u"二行目"_s}
        << QStringList{u"First"_s, u"日本語"_s, u"third"_s, u"三"_s};
    // Positions 11 to 17: the three letters ABC, the line break at 14 and the three characters 日本語
    // at 15 to 17.
    QTest::newRow("a selection across lines") << 11 << 7 << QStringList{u"ABC"_s, u"日本語"_s}
                                              << QStringList{u"First"_s, u"二行目"_s, u"third"_s};
}

void TstPrint::printsTheSelectionOrTheWholeText()
{
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, notPrinted);

    PrintingWindow printing;
    const ScriptedPrompts& prompts = printing.prompts;
    frmEdit& w = printing.w;
    WindowAccess::text(w).SetSelStart(start);
    WindowAccess::text(w).SetSelLength(length);
    printing.print();

    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked.constFirst().kind, ScriptedPrompts::Kind::Print);
    QCOMPARE(prompts.asked.constFirst().style, length > 0 ? 1 : 0); // starts on Selection
    // 257 is 256 + 1: the lowest bit is set just when there is a selection, the same condition as
    // for the style above.
    QCOMPARE(WindowAccess::dialog(w).Flags, length > 0 ? 257 : 256);
    const QString text = withoutSpaces(poppler(u"pdftotext"_s, {prompts.pdfPath, u"-"_s}));
    QVERIFY2(!text.isEmpty(), "no text in the PDF");
    for (const QString& s : printed)
        QVERIFY2(text.contains(withoutSpaces(s)), qPrintable(s + u" missing from: "_s + text));
    // Text outside the selection must be absent; checking only the wanted parts would also pass if
    // the whole document were printed.
    for (const QString& s : notPrinted)
        QVERIFY2(!text.contains(withoutSpaces(s)), qPrintable(s + u" printed in: "_s + text));
    // Printing leaves the document alone, its undo history included.
    QCOMPARE(WindowAccess::text(w).Text(), kText);
    QCOMPARE(WindowAccess::text(w).SelLength(), length);
    QVERIFY(canUndo(w));
    QVERIFY(std::none_of(prompts.asked.cbegin(), prompts.asked.cend(),
                         [](const auto& a) { return a.kind == ScriptedPrompts::Kind::MsgBox; }));
}

void TstPrint::printsInTheDocumentsFont()
{
    QTemporaryDir dir;
    const QString pdf = printToPdf(kText, dir);
    QVERIFY(!pdf.isEmpty());

    // QFontInfo tells which family is really used after font matching, which can differ from the
    // one requested. pdffonts lists names without blanks and may put a subset prefix before them,
    // hence the blanks removed here and the search by contains().
    const QString family = withoutSpaces(QFontInfo(fonts::documentFont()).family());
    const QString fontsUsed = poppler(u"pdffonts"_s, {pdf});
    QVERIFY2(fontsUsed.contains(family), qPrintable(family + u" not in:\n"_s + fontsUsed));
}

void TstPrint::failedPrintIsShown()
{
    // The printout goes to a file whose folder is a regular file: it cannot be written.
    PrintingWindow printing(u"plain.txt/out.pdf"_s);
    const QTemporaryDir& dir = printing.dir;
    const ScriptedPrompts& prompts = printing.prompts;
    frmEdit& w = printing.w;
    // Written once the window's folder exists and before printing. With plain.txt as a regular
    // file, no out.pdf can be created below it.
    QVERIFY(testsupport::writeFile(dir.filePath(u"plain.txt"_s), "x"));
    printing.print();

    // First the Print dialog, then the message about the failure.
    QCOMPARE(prompts.asked.size(), 2);
    const auto& shown = prompts.asked.at(1);
    QCOMPARE(shown.kind, ScriptedPrompts::Kind::MsgBox);
    QCOMPARE(shown.title, u"Mossline"_s);
    QVERIFY2(shown.prompt.contains(prompts.pdfPath), qPrintable(shown.prompt));
    QVERIFY2(shown.prompt.contains(u"書き込めません"_s), qPrintable(shown.prompt));
    QCOMPARE(WindowAccess::text(w).Text(), kText);
    QVERIFY(canUndo(w));
    // The file that stands in the way must keep its single byte.
    QCOMPARE(testsupport::readFile(dir.filePath(u"plain.txt"_s)), QByteArray("x"));
}

void TstPrint::printJobIsNamedAfterTheDocument_data()
{
    QTest::addColumn<QString>("file"); // "" for an untitled document
    QTest::addColumn<QString>("name");
    QTest::newRow("untitled") << QString() << u"無題"_s;
    // The test does not create this file; the name alone matters, and the expected job name is its
    // last part without the folders.
    QTest::newRow("a file") << u"/tmp/メモ/today.txt"_s << u"today.txt"_s;
}

// The print queue lists the job under the document's file name; Qt's PDF output takes it
// as its title.
void TstPrint::printJobIsNamedAfterTheDocument()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    PrintingWindow printing;
    if (!file.isEmpty())
        WindowAccess::setDocumentFile(printing.w, file);
    printing.print();

    // The printer kept by the window's dialog object after the job; it is checked for null before
    // its name is read.
    const QPrinter* printer = WindowAccess::dialog(printing.w).hDC();
    QVERIFY(printer);
    QCOMPARE(printer->docName(), name);
    const QString info = poppler(u"pdfinfo"_s, {printing.prompts.pdfPath});
    // pdfinfo prints many lines, and the multiline option lets ^ and $ match at each of them, so
    // only the rest of the Title line is captured.
    const QRegularExpressionMatch title =
        QRegularExpression(u"^Title:\\s*(.*)$"_s, QRegularExpression::MultilineOption).match(info);
    QVERIFY2(title.hasMatch(), qPrintable(info));
    QCOMPARE(title.captured(1).trimmed(), name);
}

QTEST_MAIN(TstPrint)
#include "tst_print.moc"
