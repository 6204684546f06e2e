// Printing: the selection, or the whole text when nothing is selected, in the document's
// font, read back from Qt's PDF output with pdftotext (poppler-utils).
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "dialogs/CommonDialog.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "platform/Fonts.h"
#include "testsupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

const QString kText = u"First line ABC\n日本語の二行目です\nthird 三行目"_qs;

// A poppler tool's output for file, or "" when it failed.
QString poppler(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString withoutSpaces(QString s)
{
    s.remove(QRegularExpression(u"\\s"_qs));
    return s;
}

} // namespace

class TstPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        prepareApplication(*qApp);
        QVERIFY2(!QStandardPaths::findExecutable(u"pdftotext"_qs).isEmpty(),
                 "pdftotext is missing: install poppler-utils (tools/install-deps.sh test)");
    }
    void printsTheSelectionOrTheWholeText_data();
    void printsTheSelectionOrTheWholeText();
    void printsInTheDocumentsFont();
    void failedPrintIsShown();
};

void TstPrint::printsTheSelectionOrTheWholeText_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QStringList>("notPrinted");

    QTest::newRow("nothing selected: the whole text")
        << 0 << 0 << QStringList{u"First line ABC"_qs, u"日本語の二行目です"_qs, u"third 三行目"_qs}
        << QStringList{};
    QTest::newRow("a Japanese selection")
        << 19 << 3 << QStringList{u"二行目"_qs}
        << QStringList{u"First"_qs, u"日本語"_qs, u"third"_qs, u"三"_qs};
    QTest::newRow("a selection across lines")
        << 11 << 7 << QStringList{u"ABC"_qs, u"日本語"_qs}
        << QStringList{u"First"_qs, u"二行目"_qs, u"third"_qs};
}

void TstPrint::printsTheSelectionOrTheWholeText()
{
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, notPrinted);

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    prompts.pdfPath = dir.filePath(u"out.pdf"_qs);
    prompts.printAnswers.push_back(true);
    frmEdit w;
    WindowAccess::text(w).SetSelText(kText);
    WindowAccess::text(w).SetSelStart(start);
    WindowAccess::text(w).SetSelLength(length);

    const qint16 print = 4;
    WindowAccess::fileCommand(w, print);

    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked.constFirst().kind, ScriptedPrompts::Kind::Print);
    QCOMPARE(prompts.asked.constFirst().style, length > 0 ? 1 : 0); // starts on Selection
    QCOMPARE(WindowAccess::dialog(w).Flags, length > 0 ? 257 : 256);
    const QString text = withoutSpaces(poppler(u"pdftotext"_qs, {prompts.pdfPath, u"-"_qs}));
    QVERIFY2(!text.isEmpty(), "no text in the PDF");
    for (const QString& s : printed)
        QVERIFY2(text.contains(withoutSpaces(s)), qPrintable(s + u" missing from: "_qs + text));
    for (const QString& s : notPrinted)
        QVERIFY2(!text.contains(withoutSpaces(s)), qPrintable(s + u" printed in: "_qs + text));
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
    QWidget parent;
    RichTextBox box(&parent);
    box.SetText(kText);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(u"font.pdf"_qs));
    QVERIFY(box.SelPrint(&printer).ok());

    const QString family = withoutSpaces(QFontInfo(fonts::documentFont()).family());
    const QString fontsUsed = poppler(u"pdffonts"_qs, {printer.outputFileName()});
    QVERIFY2(fontsUsed.contains(family), qPrintable(family + u" not in:\n"_qs + fontsUsed));
}

void TstPrint::failedPrintIsShown()
{
    // The printout goes to a file whose folder is a regular file: it cannot be written.
    QTemporaryDir dir;
    QVERIFY(testsupport::writeFile(dir.filePath(u"plain.txt"_qs), "x"));
    ScriptedPrompts prompts;
    prompts.pdfPath = dir.filePath(u"plain.txt/out.pdf"_qs);
    prompts.printAnswers.push_back(true);
    frmEdit w;
    WindowAccess::text(w).SetSelText(kText);

    const qint16 print = 4;
    WindowAccess::fileCommand(w, print);

    QCOMPARE(prompts.asked.size(), 2);
    const auto& shown = prompts.asked.at(1);
    QCOMPARE(shown.kind, ScriptedPrompts::Kind::MsgBox);
    QCOMPARE(shown.title, u"Mossline"_qs);
    QVERIFY2(shown.prompt.contains(prompts.pdfPath), qPrintable(shown.prompt));
    QVERIFY2(shown.prompt.contains(u"書き込めません"_qs), qPrintable(shown.prompt));
    QCOMPARE(WindowAccess::text(w).Text(), kText);
    QVERIFY(canUndo(w));
    QCOMPARE(testsupport::readFile(dir.filePath(u"plain.txt"_qs)), QByteArray("x"));
}

QTEST_MAIN(TstPrint)
#include "tst_print.moc"
