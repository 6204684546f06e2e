// The toolbar: its buttons and pictures, the image list, the dispatch of a click by key,
// and what the buttons of the real window reach.
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "document/RichTextBox.h"
#include "platform/Pictures.h"
#include "testsupport.h"
#include "toolbar/ImageList.h"
#include "toolbar/Toolbar1.h"

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The keys of the eleven places; "" marks a separator.
const QStringList kKeys{u"New"_s, u"Open"_s, u"Save"_s,  u"Print"_s, QString(),  u"Undo"_s,
                        u"Cut"_s, u"Copy"_s, u"Paste"_s, QString(),  u"Search"_s};

// Commands that only write down what they were asked to do.
struct Recorder {
    QStringList calls;
    // The lambdas keep a pointer to this Recorder, so it must outlive whatever holds the commands.
    // Each call adds one entry in order, such as "FileCommand 4" for code 4, so a command that
    // runs twice shows up twice.
    ToolbarCommands commands()
    {
        return {[this](const qint16& code) { calls << u"FileCommand %1"_s.arg(code); },
                [this](const qint16& code) { calls << u"EditCommand %1"_s.arg(code); },
                [this] { calls << u"SetSearchText"_s; }};
    }
};

// Goes through the icon's own drawing at the given size, then into one fixed pixel format, so that
// images can be compared with == and their alpha read directly. An icon without a picture gives a
// null image.
QImage imageOf(const QIcon& icon, int size = 16)
{
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Colours made with qRgb carry alpha 255, so a test such as p == qRgb(0, 0, 0) counts opaque black
// only and passes over transparent pixels. A null image has no rows and counts 0.
int countPixels(const QImage& image, const std::function<bool(QRgb)>& test)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data, and runs the test once
// for every row that one adds. The tests build their own windows and toolbars, so no row depends
// on an earlier one.
class TstToolbar : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { prepareApplication(*qApp); }
    void buttonsAsDesigned();
    void imageList1Pictures();
    void maskColourIsDrawnTransparent();
    void darkPaletteKeepsTheGround();
    void everyPictureLoads_data();
    void everyPictureLoads();
    void dispatch_data();
    void dispatch();
    void windowButtonsReachTheirCommands_data();
    void windowButtonsReachTheirCommands();
    void editButtonsLeaveTheFocusInTheText_data();
    void editButtonsLeaveTheFocusInTheText();
};

void TstToolbar::buttonsAsDesigned()
{
    frmEdit w;
    auto* images = w.findChild<ImageList*>(u"ImageList1"_s);
    QVERIFY(images);
    const QList<QAction*> actions = WindowAccess::toolbar(w)->actions();
    // Checked before the loop, because kKeys is indexed by the same place as the actions; a failed
    // comparison leaves the test here.
    QCOMPARE(actions.size(), kKeys.size());
    int picture = 0;
    for (qsizetype place = 0; place < actions.size(); ++place) {
        QAction* a = actions[place];
        const QString where = u"place %1"_s.arg(place + 1);
        if (kKeys[place].isEmpty()) {
            QVERIFY2(a->isSeparator(), qPrintable(where));
            QVERIFY2(!qobject_cast<ToolbarButton*>(a), qPrintable(where));
            continue;
        }
        auto* button = qobject_cast<ToolbarButton*>(a);
        QVERIFY2(button, qPrintable(where));
        QCOMPARE(button->Key(), kKeys[place]);
        // Pictures only: no caption, no tool tip; the picture is the next of ImageList1.
        QCOMPARE(button->text(), QString());
        // QAction falls back on its text when it has no tool tip of its own, so this holds only
        // while the text is empty too.
        QCOMPARE(button->toolTip(), QString());
        // The counter moves on for buttons only, and before it is used, as pictures count from 1.
        // Undo stands at place 6, but the separator at place 5 takes no picture, so it is compared
        // with picture 5.
        QCOMPARE(imageOf(button->icon()), imageOf(images->ListImage(++picture)));
        QVERIFY(button->isEnabled() && button->isVisible() && !button->isCheckable());
        auto* tool = qobject_cast<QToolButton*>(WindowAccess::toolbar(w)->widgetForAction(button));
        QVERIFY2(tool, qPrintable(where));
        QCOMPARE(tool->size(), QSize(23, 22));
        QCOMPARE(tool->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(tool->toolTip(), QString());
    }
    // Eleven places less two separators use nine pictures; a picture in the list that no button
    // shows would fail here.
    QCOMPARE(picture, images->Count());
    QCOMPARE(WindowAccess::toolbar(w)->iconSize(), QSize(16, 16));
}

void TstToolbar::imageList1Pictures()
{
    QObject owner;
    ImageList* list = createImageList1(&owner);
    QCOMPARE(list->objectName(), u"ImageList1"_s);
    QCOMPARE(list->Count(), 9);
    QCOMPARE(list->ImageSize(), QSize(16, 16));
    QCOMPARE(list->MaskColor(), QColor(192, 192, 192));
    // 0 and 10 lie just outside the valid places 1 to 9 and must give a null icon.
    QVERIFY(list->ListImage(0).isNull());
    QVERIFY(list->ListImage(10).isNull());
    QList<QImage> seen;
    for (int place = 1; place <= list->Count(); ++place) {
        const QImage image = imageOf(list->ListImage(place));
        const QString where = u"picture %1"_s.arg(place);
        QCOMPARE(image.size(), QSize(16, 16));
        // Black outlines on a ground that lets the toolbar's face show through.
        QVERIFY2(countPixels(image, [](QRgb p) { return p == qRgb(0, 0, 0); }) > 10,
                 qPrintable(where));
        QVERIFY2(countPixels(image, [](QRgb p) { return qAlpha(p) == 0; }) > 10, qPrintable(where));
        // Images compare by their pixels, so this finds a picture that was added twice, even from
        // two different files.
        QVERIFY2(!seen.contains(image), qPrintable(where + u" repeats another"_s));
        seen << image;
        // Twice the size for dense screens is drawn, not enlarged from 16 pixels.
        QCOMPARE(imageOf(list->ListImage(place), 32).size(), QSize(32, 32));
    }
}

// On a dark face the pictures keep the light-grey ground they were drawn on (their black
// outlines would vanish otherwise); back on a light face they are masked again.
void TstToolbar::darkPaletteKeepsTheGround()
{
    QObject owner;
    QToolBar bar;
    Recorder recorder;
    fillToolbar1(&bar, *createImageList1(&owner), recorder.commands());
    // Reads the icons from the bar afresh at each call, in button order, so the lists taken before
    // and after a palette change can be compared entry by entry.
    const auto transparentPixels = [&] {
        QList<int> counts;
        for (QAction* a : bar.actions())
            if (!a->isSeparator())
                counts << countPixels(imageOf(a->icon()), [](QRgb p) { return qAlpha(p) == 0; });
        return counts;
    };
    const QList<int> light = transparentPixels();
    QCOMPARE(light.size(), 9);
    for (int n : light)
        QVERIFY(n > 10);

    // The icons are read again right after this call, without running the event loop, so the
    // change of pictures has to happen while the palette is being set.
    bar.setPalette(testsupport::darkPalette());
    for (QAction* a : bar.actions()) {
        if (a->isSeparator())
            continue;
        const QImage image = imageOf(a->icon());
        // Not one pixel may be even partly see-through; the next check makes sure that the light
        // grey of the mask colour is what fills the ground.
        QCOMPARE(countPixels(image, [](QRgb p) { return qAlpha(p) < 255; }), 0);
        QVERIFY2(countPixels(image, [](QRgb p) { return p == qRgb(192, 192, 192); }) > 10,
                 qPrintable(a->objectName()));
        QVERIFY(countPixels(image, [](QRgb p) { return p == qRgb(0, 0, 0); }) > 10);
    }

    // A palette made from one button colour, here a light grey. Comparing the whole list asks for
    // the same masking as at the start, not merely for some transparency.
    bar.setPalette(QPalette(QColor(240, 240, 240)));
    QCOMPARE(transparentPixels(), light);
}

void TstToolbar::maskColourIsDrawnTransparent()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"grey.svg"_s);
    // Left half light grey, right half dark yellow.
    QVERIFY(testsupport::writeFile(
        path, "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
              "<rect x='0' y='0' width='8' height='16' fill='#c0c0c0'/>"
              "<rect x='8' y='0' width='8' height='16' fill='#808000'/></svg>"));

    ImageList list(QSize(16, 16), QColor(192, 192, 192));
    QCOMPARE(list.Add(path), 1);
    // A picture that cannot be read keeps its place, empty, and the next one its own.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^Cannot open file '.*/missing\\.svg'"_s));
    // Both warnings must be announced before the Add that causes them, and the test also fails if
    // either of them does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"not a readable SVG"_s));
    QCOMPARE(list.Add(dir.filePath(u"missing.svg"_s)), 2);
    QCOMPARE(list.Add(path), 3);
    QCOMPARE(list.Count(), 3);
    // The failed picture still took place 2, so the picture after it is found at 3 and the numbers
    // given out by Add stay valid.
    QVERIFY(imageOf(list.ListImage(2)).isNull());

    for (int size : {16, 32}) {
        const QImage image = imageOf(list.ListImage(3), size);
        QCOMPARE(image.size(), QSize(size, size));
        QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
        // The last grey column and the first yellow one are neighbours: x = 7 and 8 at size 16, x
        // = 15 and 16 at size 32. Testing both sides shows that no blended column is left at the
        // edge.
        QCOMPARE(qAlpha(image.pixel(size / 2 - 1, size - 1)), 0);
        QCOMPARE(image.pixel(size / 2, 0), qRgb(128, 128, 0));
        QCOMPARE(image.pixel(size - 1, size - 1), qRgb(128, 128, 0));
    }
    // Without the mask colour, light grey is a colour like any other.
    ImageList plain(QSize(16, 16), QColor(255, 0, 255));
    plain.Add(path);
    // The mask colour here does not occur in the picture. As qRgb has alpha 255, the comparison
    // also shows that the grey is opaque.
    QCOMPARE(imageOf(plain.ListImage(1)).pixel(1, 1), qRgb(192, 192, 192));
}

void TstToolbar::everyPictureLoads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    for (const char* name :
         {"new", "open", "save", "print", "undo", "cut", "copy", "paste", "search", "hand16"})
        QTest::newRow(name) << u":/icons/%1.svg"_s.arg(QLatin1String(name)) << 16;
    for (const char* name : {"hand", "globe", "cd"})
        QTest::newRow(name) << u":/icons/%1.svg"_s.arg(QLatin1String(name)) << 32;
}

void TstToolbar::everyPictureLoads()
{
    // The pictures are read by Qt's SVG plugins too (QIcon and QPixmap of a file name, as
    // the footer does): they must be installed and find every picture.
    QFETCH(QString, path);
    QFETCH(int, size);
    // Asked first, so that a missing SVG plugin is reported as such and not as an unreadable
    // picture.
    QVERIFY(QImageReader::supportedImageFormats().contains("svg"));
    QImageReader reader(path);
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QCOMPARE(reader.size(), QSize(size, size));

    const QImage drawn = pictures::render(path, QSize(size, size));
    QCOMPARE(drawn.size(), QSize(size, size));
    // Every pixel is whole: transparent or opaque, nothing in between.
    QCOMPARE(countPixels(drawn, [](QRgb p) { return qAlpha(p) != 0 && qAlpha(p) != 255; }), 0);
    // Without this, a picture filled to its edges would pass the check above, having no
    // transparent pixel at all.
    QVERIFY(countPixels(drawn, [](QRgb p) { return qAlpha(p) == 0; }) > 0);

    // Scaled into the footer's 20 x 20 square, through the SVG icon engine: where two
    // colours meet, the ground does not show through.
    const QImage scaled = imageOf(QIcon(path), 20);
    QCOMPARE(scaled.size(), QSize(20, 20));
    // Out of 400 pixels more than 40 must show something, which rules out a picture that loads but
    // draws nearly nothing.
    const int seen = countPixels(scaled, [](QRgb p) { return qAlpha(p) > 0; });
    QVERIFY(seen > 40);
    // Soft edges are allowed, but they must be the minority: with 200 pixels showing, at least 101
    // have to be fully opaque. Only the 32-pixel pictures are held to this.
    if (size == 32)
        QVERIFY(countPixels(scaled, [](QRgb p) { return qAlpha(p) == 255; }) > seen / 2);
}

void TstToolbar::dispatch_data()
{
    QTest::addColumn<int>("place");   // 1-based button of a real toolbar to click, or 0
    QTest::addColumn<QString>("key"); // else the key of a button made for the test
    QTest::addColumn<QString>("call");

    // Runs parallel to kKeys, with an empty entry for a separator. The codes do not simply count
    // the buttons: Print gives FileCommand 4, and no button gives 3.
    const QStringList calls{u"FileCommand 0"_s, u"FileCommand 1"_s, u"FileCommand 2"_s,
                            u"FileCommand 4"_s, QString(),          u"EditCommand 0"_s,
                            u"EditCommand 1"_s, u"EditCommand 2"_s, u"EditCommand 3"_s,
                            QString(),          u"SetSearchText"_s};
    for (int place = 1; place <= kKeys.size(); ++place) {
        // A separator has no key to name its row by, so its place is used, which also keeps the
        // two separator rows apart.
        const QString name =
            kKeys[place - 1].isEmpty() ? u"separator at %1"_s.arg(place) : kKeys[place - 1];
        QTest::newRow(qPrintable(name)) << place << QString() << calls[place - 1];
    }
    // The rows from here on call the dispatch directly. Upper and lower case do not matter, but
    // otherwise the whole key must match: " New" and "Printer" do nothing.
    QTest::newRow("PRINT") << 0 << u"PRINT"_s << u"FileCommand 4"_s;
    QTest::newRow("print") << 0 << u"print"_s << u"FileCommand 4"_s;
    QTest::newRow("sEaRcH") << 0 << u"sEaRcH"_s << u"SetSearchText"_s;
    QTest::newRow("empty key") << 0 << QString() << QString();
    QTest::newRow("unknown key") << 0 << u"Exit"_s << QString();
    QTest::newRow("save as has no button") << 0 << u"SaveAs"_s << QString();
    QTest::newRow("no trimming") << 0 << u" New"_s << QString();
    QTest::newRow("longer than a key") << 0 << u"Printer"_s << QString();
}

void TstToolbar::dispatch()
{
    QFETCH(int, place);
    QFETCH(QString, key);
    QFETCH(QString, call);

    // Declared before the bar, so it is destroyed after it; the commands given to the bar point
    // into this object.
    Recorder recorder;
    QToolBar bar;
    QObject owner;
    fillToolbar1(&bar, *createImageList1(&owner), recorder.commands());
    if (place > 0) {
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // A separator has a widget on the bar too, so it can be clicked like a button, and the
        // click must record nothing.
        QWidget* widget = bar.widgetForAction(bar.actions().at(place - 1));
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    } else {
        // No bar is needed here, which lets the test try keys that no real button has.
        const ToolbarButton button(key);
        Toolbar1_ButtonClick(button, recorder.commands());
    }
    // Comparing the whole list catches a second, unwanted call as well as a wrong one. An empty
    // call stands for no calls at all, not for a list holding one empty string.
    QCOMPARE(recorder.calls, call.isEmpty() ? QStringList() : QStringList{call});
}

// An empty title means that the title is not checked. The Open row starts without text, so that
// its dialog is the only prompt expected.
void TstToolbar::windowButtonsReachTheirCommands_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<ScriptedPrompts::Kind>("asked");
    QTest::addColumn<QString>("title");
    QTest::newRow("New asks before it discards text")
        << u"New"_s << u"memo"_s << ScriptedPrompts::Kind::MsgBox << QString();
    QTest::newRow("Open shows the Open dialog")
        << u"Open"_s << QString() << ScriptedPrompts::Kind::Open << QString();
    QTest::newRow("Save of an untitled text asks for a name")
        << u"Save"_s << u"memo"_s << ScriptedPrompts::Kind::Save << QString();
    QTest::newRow("Print shows the Print dialog")
        << u"Print"_s << u"memo"_s << ScriptedPrompts::Kind::Print << QString();
    QTest::newRow("Search asks for the search text")
        << u"Search"_s << u"memo"_s << ScriptedPrompts::Kind::InputBox << u"検索"_s;
}

void TstToolbar::windowButtonsReachTheirCommands()
{
    // Every dialog is answered with Cancel or No: the text and the file stay as they were.
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(ScriptedPrompts::Kind, asked);
    QFETCH(QString, title);
    // Never handed to the window, yet the prompts are recorded in it, so it has to exist before
    // the click.
    ScriptedPrompts prompts;
    prompts.msgBoxAnswers = {mb::IDNO}; // New's question, "discard the text?"
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WindowAccess::text(w).SetText(text);
    // Finds the button by its object name, which is the same as its key.
    auto* button = WindowAccess::toolbar(w)->findChild<ToolbarButton*>(key);
    QVERIFY(button);
    QTest::mouseClick(WindowAccess::toolbar(w)->widgetForAction(button), Qt::LeftButton);
    // Exactly one prompt: this rules out a second question and also makes the index 0 below valid.
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked[0].kind, asked);
    if (!title.isEmpty())
        QCOMPARE(prompts.asked[0].title, title);
    QCOMPARE(WindowAccess::text(w).Text(), text);
    QCOMPARE(WindowAccess::fileName(w), QString());
    QCOMPARE(WindowAccess::searchText(w),
             QString()); // a cancelled search prompt leaves no search text
}

// Cut and Copy leave the same clipboard and differ only in the text, while Copy and Undo leave the
// same text and differ only in the clipboard; so both are checked in every row.
void TstToolbar::editButtonsLeaveTheFocusInTheText_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("clipboard");
    // The text is "abc" with "b" selected, the clipboard holds "X".
    QTest::newRow("Undo with nothing to undo") << u"Undo"_s << u"abc"_s << u"X"_s;
    QTest::newRow("Cut") << u"Cut"_s << u"ac"_s << u"b"_s;
    QTest::newRow("Copy") << u"Copy"_s << u"abc"_s << u"b"_s;
    // The pasted X takes the place of the selected "b", and the clipboard keeps what it held.
    QTest::newRow("Paste") << u"Paste"_s << u"aXc"_s << u"X"_s;
}

void TstToolbar::editButtonsLeaveTheFocusInTheText()
{
    QFETCH(QString, key);
    QFETCH(QString, after);
    QFETCH(QString, clipboard);
    WindowWithButton shown;
    frmEdit& w = shown.w;
    QPushButton* elsewhere = shown.elsewhere;
    w.Form_Load();
    // A widget has the keyboard focus only while its window is active, so the focus checks below
    // would fail without this.
    QVERIFY(shown.activate());
    WindowAccess::text(w).SetText(u"abc"_s);
    // Leaves nothing to undo from setting the text; otherwise the Undo row could take "abc" itself
    // back.
    SendMessageA(WindowAccess::text(w).hWnd(), EM_EMPTYUNDOBUFFER, 0, 0);
    // Positions count from 0, so start 1 with length 1 selects the "b" of "abc".
    WindowAccess::text(w).SetSelStart(1);
    WindowAccess::text(w).SetSelLength(1);
    QApplication::clipboard()->setText(u"X"_s);
    // Takes the focus away from the text first. Only then does finding it there after the click
    // show that the button put it back.
    elsewhere->setFocus();
    QVERIFY(elsewhere->hasFocus());

    auto* button = WindowAccess::toolbar(w)->findChild<ToolbarButton*>(key);
    QVERIFY(button);
    QTest::mouseClick(WindowAccess::toolbar(w)->widgetForAction(button), Qt::LeftButton);
    QVERIFY(WindowAccess::text(w).widget()->hasFocus());
    QCOMPARE(WindowAccess::text(w).Text(), after);
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
}

// Creates the QApplication that initTestCase passes on through qApp. The .moc file is included
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TstToolbar)
#include "tst_toolbar.moc"
