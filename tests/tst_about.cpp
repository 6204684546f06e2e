// The About dialog: its design, its place on the screen, and how it opens and closes over
// the main window.
#include "about/frmAbout.h"
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "document/RichTextBox.h"
#include "platform/Pictures.h"
#include "platform/WindowHints.h"
#include "testsupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Opens the About dialog from w's menu handler and runs inside inside its modal loop once
// it shows. Whatever inside does, the dialog is closed at the end so that the test goes
// on; closedByTest tells whether that was needed.
void whileOpen(frmEdit& w, const std::function<void(frmAbout&)>& inside, bool* closedByTest)
{
    *closedByTest = false;
    QTimer::singleShot(0, [&] {
        QPointer<frmAbout> dialog = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (QTest::qWaitForWindowExposed(dialog))
            inside(*dialog);
        if (dialog && dialog->isVisible()) {
            *closedByTest = true;
            dialog->reject();
        }
    });
    w.mnu(u"mnuAbout"_s)->trigger();
}

// Where a real key press would arrive: the focused control, from which unhandled keys pass up to
// the dialog, or the dialog itself when nothing in it has the focus.
QWidget* keyTarget(frmAbout& d)
{
    return d.focusWidget() ? d.focusWidget() : &d;
}

} // namespace

class TstAbout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        prepareApplication(*qApp);
        m_style = QApplication::style()->name();
    }
    void designed();
    void centredAndStaysInPlace();
    void closes_data();
    void closes();
    void everyOpeningStartsOnCopyRight();
    void windowHints();
    void minimisedComesBack();
    void inEveryStyle_data();
    void inEveryStyle();
    void captionsFitTheFontInUse_data();
    void captionsFitTheFontInUse();
    void cleanup();

private:
    QString m_style;
};

void TstAbout::cleanup()
{
    // The desktop's style, which the platform theme chose (Fusion without one).
    QApplication::setStyle(m_style);
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void TstAbout::designed()
{
    frmAbout d;
    QCOMPARE(d.windowTitle(), u"About Info."_s);
    const Qt::WindowFlags flags = d.windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)));
    QCOMPARE(d.minimumSize(), QSize(301, 99));
    QCOMPARE(d.maximumSize(), QSize(301, 99));
    QVERIFY(!d.windowIcon().isNull());

    QCOMPARE(d.SSTab1->geometry(), QRect(0, 0, 301, 99));
    QCOMPARE(d.SSTab1->count(), 2);
    QCOMPARE(d.SSTab1->tabText(0), u"Copy right"_s);
    QCOMPARE(d.SSTab1->tabText(1), u"About"_s);
    QCOMPARE(d.SSTab1->tabPosition(), QTabWidget::East);
    QCOMPARE(d.SSTab1->currentIndex(), 0);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QTabBar* tabs = d.SSTab1->tabBar();
    for (int i = 0; i < 2; ++i)
        QCOMPARE(tabs->tabRect(i).width(), 32);
    QCOMPARE(tabs->tabRect(0).left(), tabs->tabRect(1).left()); // one row
    QVERIFY(tabs->tabRect(0).bottom() < tabs->tabRect(1).top());
    for (int i = 0; i < 2; ++i) { // both tabs whole, their captions unclipped
        QVERIFY(tabs->rect().contains(tabs->tabRect(i)));
        QVERIFY(tabs->mapTo(&d, tabs->tabRect(i).bottomLeft()).y() < 99);
        QVERIFY(tabs->tabRect(i).height() >
                tabs->fontMetrics().horizontalAdvance(d.SSTab1->tabText(i)));
    }
    QVERIFY(tabs->mapTo(&d, QPoint(tabs->width(), 0)).x() <= 301);
    QVERIFY(d.SSTab1->widget(0)->width() >= 301 - 32 - 8);

    // Each control on its tab, in its place.
    QWidget* copyRight = d.SSTab1->widget(0);
    QWidget* about = d.SSTab1->widget(1);
    QCOMPARE(d.Frame1->parentWidget(), copyRight);
    QCOMPARE(d.Frame1->geometry(), QRect(6, 4, 255, 85));
    for (QWidget* inFrame :
         {static_cast<QWidget*>(d.imgLogo), static_cast<QWidget*>(d.lblTitle[0]),
          static_cast<QWidget*>(d.lblTitle[1]), static_cast<QWidget*>(d.lblCopyright)}) {
        QCOMPARE(inFrame->parentWidget(), d.Frame1);
        const QRect g = inFrame->geometry();
        QVERIFY2(d.Frame1->rect().contains(g),
                 qPrintable(u"%1 at %2,%3 %4x%5"_s.arg(
                     inFrame->objectName(), QString::number(g.x()), QString::number(g.y()),
                     QString::number(g.width()), QString::number(g.height()))));
    }
    for (QWidget* onAbout : {static_cast<QWidget*>(d.Label3), static_cast<QWidget*>(d.Label1),
                             static_cast<QWidget*>(d.Label2), static_cast<QWidget*>(d.Command1)}) {
        QCOMPARE(onAbout->parentWidget(), about);
        QVERIFY2(about->rect().contains(onAbout->geometry()), qPrintable(onAbout->objectName()));
    }
    QCOMPARE(d.imgLogo->geometry(), QRect(6, 12, 32, 32));
    QCOMPARE(d.imgLogo->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
             pictures::render(u":/icons/globe.svg"_s, QSize(32, 32))
                 .convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(d.lblTitle[0]->pos(), QPoint(44, 14));
    QCOMPARE(d.lblTitle[1]->pos(), QPoint(50, 32));
    QCOMPARE(d.lblCopyright->pos(), QPoint(64, 60));
    for (QLabel* centred : {d.Label3, d.Label1, d.Label2}) {
        const QRect g = centred->geometry(); // centred on its designed box, to a pixel
        const int designedMiddle2 = centred == d.Label3 ? 2 * 14 + 248 : 2 * 10 + 251;
        QVERIFY2(qAbs(2 * g.x() + g.width() - designedMiddle2) <= 1,
                 qPrintable(centred->objectName()));
    }
    QCOMPARE(d.Command1->geometry(), QRect(104, 70, 79, 23));

    QCOMPARE(d.lblTitle[1]->text(), u"Brindlewood(1)"_s);
    QCOMPARE(d.Label3->text(), u"こけむしノート [Ｍossline]"_s);
    for (QLabel* l : {d.lblTitle[0], d.lblCopyright, d.Label1, d.Label2})
        QVERIFY2(!l->text().trimmed().isEmpty(), qPrintable(l->objectName()));
    QVERIFY(d.Label2->text().contains(u"@example.org"_s));
    QCOMPARE(d.Command1->text(), u"戻る"_s);
    QVERIFY(d.Command1->isDefault());

    // "ＭＳ Ｐゴシック" bold, drawn by a Japanese proportional face.
    struct Face {
        QLabel* label;
        double size;
        Qt::Alignment align;
        bool opaque;
    };
    for (const Face& f : {Face{d.lblTitle[0], 12, Qt::AlignLeft, false},
                          Face{d.lblTitle[1], 12, Qt::AlignLeft, false},
                          Face{d.lblCopyright, 9.75, Qt::AlignLeft, true},
                          Face{d.Label3, 12, Qt::AlignHCenter, false},
                          Face{d.Label1, 9.75, Qt::AlignHCenter, false},
                          Face{d.Label2, 9.75, Qt::AlignHCenter, false}}) {
        const QByteArray nameBytes = f.label->objectName().toLocal8Bit();
        const char* name = nameBytes.constData();
        QCOMPARE(f.label->font().family(), u"ＭＳ Ｐゴシック"_s);
        QVERIFY2(f.label->font().bold(), name);
        QCOMPARE(f.label->font().pointSizeF(), f.size);
        const QString drawnBy = QFontInfo(f.label->font()).family();
        QVERIFY2(drawnBy == u"IPAPGothic" || drawnBy == u"Noto Sans CJK JP", qPrintable(drawnBy));
        QCOMPARE(f.label->alignment() & Qt::AlignHorizontal_Mask, f.align);
        QCOMPARE(f.label->autoFillBackground(), f.opaque);
    }

    // The tabs have the focus; the button is the only other control that can take it.
    QCOMPARE(d.focusWidget(), d.SSTab1->focusProxy() ? d.SSTab1->focusProxy() : d.SSTab1);
    QList<QWidget*> focusable;
    const QTabBar* tabBar = d.SSTab1->tabBar();
    for (QWidget* child : d.findChildren<QWidget*>()) {
        // The tab bar's own scroll buttons, never shown, are part of the tab control.
        if (child->focusPolicy() != Qt::NoFocus && !child->focusProxy() &&
            (child == tabBar || !tabBar->isAncestorOf(child)))
            focusable << child;
    }
    QCOMPARE(focusable.size(), 2);
    QVERIFY(focusable.contains(d.Command1));
}

void TstAbout::centredAndStaysInPlace()
{
    frmAbout d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QRect screen = d.screen()->availableGeometry();
    const QPoint centre = d.frameGeometry().center();
    QVERIFY2(qAbs(centre.x() - screen.center().x()) <= 1 &&
                 qAbs(centre.y() - screen.center().y()) <= 1,
             qPrintable(u"centre at %1,%2"_s.arg(centre.x()).arg(centre.y())));
    const QPoint home = d.pos();
    d.move(home + QPoint(-100, 50));
    QTRY_COMPARE(d.pos(), home);
}

// Each row is a page and a way of leaving from it. The click has a row for About only, because the
// button is on that page.
void TstAbout::closes_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("key"); // 0: a click on "戻る"
    QTest::newRow("Enter on Copy right") << 0 << int(Qt::Key_Return);
    QTest::newRow("keypad Enter on Copy right") << 0 << int(Qt::Key_Enter);
    QTest::newRow("Esc on Copy right") << 0 << int(Qt::Key_Escape);
    QTest::newRow("Enter on About") << 1 << int(Qt::Key_Return);
    QTest::newRow("Esc on About") << 1 << int(Qt::Key_Escape);
    QTest::newRow("click on About") << 1 << 0;
}

void TstAbout::closes()
{
    QFETCH(int, tab);
    QFETCH(int, key);

    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WindowAccess::setDocumentFile(w, u"/tmp/memo.txt"_s);
    WindowAccess::text(w).SetText(u"line one\nline two"_s);
    WindowAccess::text(w).SetSelStart(5);
    WindowAccess::text(w).SetSelLength(3);
    WindowAccess::text(w).SetFocus();

    bool closedByTest = false;
    bool blocked = false;
    whileOpen(
        w,
        [&](frmAbout& d) {
            QVERIFY(d.isModal());
            QCOMPARE(d.windowModality(), Qt::ApplicationModal);
            QCOMPARE(d.parentWidget(), &w);
            QCOMPARE(d.SSTab1->currentIndex(), 0);
            // The main window takes no input meanwhile: typing and Select all go nowhere.
            QTest::keyClick(w.windowHandle(), Qt::Key_X);
            QTest::keyClick(w.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            blocked = WindowAccess::text(w).Text() == u"line one\nline two" &&
                      WindowAccess::text(w).SelLength() == 3;

            d.SSTab1->setCurrentIndex(tab);
            if (key == 0) {
                QVERIFY(d.Command1->isVisible());
                QTest::mouseClick(d.Command1, Qt::LeftButton);
            } else {
                QTest::keyClick(keyTarget(d), Qt::Key(key),
                                key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            }
        },
        &closedByTest);

    QVERIFY(!closedByTest);
    QVERIFY(blocked);
    // The dialog is gone, and the window is as it was.
    for (QWidget* top : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<frmAbout*>(top));
    QCOMPARE(WindowAccess::text(w).Text(), u"line one\nline two"_s);
    QCOMPARE(WindowAccess::text(w).SelText(), u"one"_s);
    QCOMPARE(WindowAccess::fileName(w), u"/tmp/memo.txt"_s);
}

// Leaves the first dialog on the second page, then opens another from the same window. Had the
// page been remembered, the list would read 0, 1.
void TstAbout::everyOpeningStartsOnCopyRight()
{
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QList<int> startedOn;
    for (int opening = 0; opening < 2; ++opening) {
        bool closedByTest = false;
        whileOpen(
            w,
            [&](frmAbout& d) {
                startedOn << d.SSTab1->currentIndex();
                d.SSTab1->setCurrentIndex(1); // left on "About"
                QTest::keyClick(keyTarget(d), Qt::Key_Escape);
            },
            &closedByTest);
        QVERIFY(!closedByTest);
    }
    // The parentheses keep the macro from splitting the braced list at its comma.
    QCOMPARE(startedOn, (QList<int>{0, 0}));
}

// What the window manager is told: a dialog of fixed size, transient for the main window
// and modal, whose Motif hints ask for a title bar and border with no buttons and allow no
// minimising, maximising, resizing, moving or closing.
void TstAbout::windowHints()
{
    const QString xprop = QStandardPaths::findExecutable(u"xprop"_s);
    QVERIFY2(!xprop.isEmpty(), "xprop is missing: install x11-utils (tools/install-deps.sh test)");
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    bool closedByTest = false;
    QString props;
    windowhints::MotifHints motif;
    QWindow* transientFor = nullptr;
    whileOpen(
        w,
        [&](frmAbout& d) {
            QCOMPARE(d.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
            transientFor = d.windowHandle()->transientParent();
            motif = windowhints::motifHints(d.windowHandle());
            QProcess p;
            p.start(xprop, {u"-id"_s, QString::number(d.winId()), u"WM_TRANSIENT_FOR"_s,
                            u"_NET_WM_WINDOW_TYPE"_s, u"_NET_WM_STATE"_s, u"WM_NORMAL_HINTS"_s});
            if (p.waitForFinished(10000))
                props = QString::fromLatin1(p.readAllStandardOutput());
            QTest::keyClick(keyTarget(d), Qt::Key_Escape);
        },
        &closedByTest);
    QVERIFY(!closedByTest);
    QCOMPARE(transientFor, w.windowHandle());
    QVERIFY(motif.valid);
    QCOMPARE(motif.flags, windowhints::kMwmHintsFunctions | windowhints::kMwmHintsDecorations);
    QCOMPARE(motif.functions, 0u);
    QCOMPARE(motif.decorations, windowhints::kMwmDecorBorder | windowhints::kMwmDecorTitle);
    QVERIFY2(props.contains(u"WM_TRANSIENT_FOR(WINDOW): window id # 0x"_s +
                            QString::number(w.winId(), 16)),
             qPrintable(props));
    QVERIFY2(props.contains(u"_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG"_s),
             qPrintable(props));
    QVERIFY2(props.contains(u"_NET_WM_STATE_MODAL"_s), qPrintable(props));
    QVERIFY2(props.contains(u"minimum size: 301 by 99"_s) &&
                 props.contains(u"maximum size: 301 by 99"_s),
             qPrintable(props));
}

// Should a window manager minimise the dialog all the same, it comes straight back, so
// that the main window never waits behind a dialog no one can see.
void TstAbout::minimisedComesBack()
{
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    bool closedByTest = false;
    bool cameBack = false;
    whileOpen(
        w,
        [&](frmAbout& d) {
            d.setWindowState(Qt::WindowMinimized);
            // Waits with the event loop running, which the dialog needs in order to react to the
            // change of state. Both conditions count, since a window can be hidden without being
            // minimised.
            cameBack = QTest::qWaitFor([&] { return !d.isMinimized() && d.isVisible(); });
            QTest::keyClick(keyTarget(d), Qt::Key_Escape);
        },
        &closedByTest);
    QVERIFY(cameBack);
    QVERIFY(!closedByTest);
}

void TstAbout::inEveryStyle_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("dark");
    for (const QString& style : {u"Fusion"_s, u"Windows"_s}) {
        QTest::addRow("%s", qPrintable(style)) << style << false;
        QTest::addRow("%s, dark", qPrintable(style)) << style << true;
    }
}

// In each style and palette the tab captions have the room their text needs, and the
// opaque copyright line shows no box of its own on its page.
void TstAbout::inEveryStyle()
{
    QFETCH(QString, style);
    QFETCH(bool, dark);
    QApplication::setStyle(style);
    QApplication::setPalette(dark ? testsupport::darkPalette()
                                  : QApplication::style()->standardPalette());

    frmAbout d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QTabBar* tabs = d.SSTab1->tabBar();
    const int padding = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
    for (int i = 0; i < d.SSTab1->count(); ++i) {
        const QRect tab = tabs->tabRect(i);
        const double caption = QFontMetricsF(tabs->font()).horizontalAdvance(d.SSTab1->tabText(i));
        QVERIFY2(tab.height() - padding >= caption,
                 qPrintable(u"%1: %2 px for %3"_s.arg(d.SSTab1->tabText(i))
                                .arg(tab.height() - padding)
                                .arg(caption)));
        QVERIFY(tabs->rect().contains(tab));
        QVERIFY(tabs->mapTo(&d, tab.bottomLeft()).y() < 99);
    }

    // The dialog as it is drawn, the tab control's pane included.
    const QImage drawn = d.grab().toImage();
    const QRect line(d.lblCopyright->mapTo(&d, QPoint(0, 0)), d.lblCopyright->size());
    const qreal ratio = drawn.devicePixelRatio();
    const auto at = [&](int x, int y) { return drawn.pixelColor(QPoint(x, y) * ratio); };
    // Where the label has no text (its corners) it shows the colour around it.
    for (const QPoint& inside : {line.topLeft(), line.topRight(), line.bottomLeft()}) {
        const QPoint outside = inside + QPoint(inside.x() == line.left() ? -2 : 2, 0);
        QCOMPARE(at(inside.x(), inside.y()), at(outside.x(), outside.y()));
    }
}

void TstAbout::captionsFitTheFontInUse_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("size");
    QTest::newRow("the designed font") << QString() << 0.0;
    QTest::newRow("a desktop's 10-point font") << u"DejaVu Sans"_s << 10.0;
    QTest::newRow("a desktop's 14-point font") << u"DejaVu Sans"_s << 14.0;
    QTest::newRow("a desktop's 14-point Japanese font") << u"IPAPGothic"_s << 14.0;
}

// Each tab caption has the room it needs in the font it is drawn in, within the room the
// style in use draws it in, whatever font the desktop gives the program. Also run under
// qt6ct's platform theme and style (tst_about_qt6ct, with tests/qt6ct's settings: a
// 14-point font), whose style is a proxy of another.
void TstAbout::captionsFitTheFontInUse()
{
    QFETCH(QString, family);
    QFETCH(double, size);
    if (qEnvironmentVariable("QT_QPA_PLATFORMTHEME") == u"qt6ct" &&
        QApplication::style()->name() != u"qt6ct-style")
        QSKIP("qt6ct is not installed here");
    const QFont before = QApplication::font();
    const auto restore = qScopeGuard([&before] { QApplication::setFont(before); });
    if (!family.isEmpty())
        QApplication::setFont(QFont(family, size));

    frmAbout d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QTabBar* tabs = d.SSTab1->tabBar();
    for (int i = 0; i < d.SSTab1->count(); ++i) {
        QStyleOptionTab option;
        option.initFrom(tabs);
        option.shape = tabs->shape();
        option.text = tabs->tabText(i);
        option.rect = tabs->tabRect(i);
        // Along the tab, as the caption reads.
        const int room =
            tabs->style()->subElementRect(QStyle::SE_TabBarTabText, &option, tabs).width();
        const double caption = QFontMetricsF(tabs->font()).horizontalAdvance(tabs->tabText(i));
        QVERIFY2(room >= caption, qPrintable(u"%1: %2 px for %3 in %4"_s.arg(tabs->tabText(i))
                                                 .arg(room)
                                                 .arg(caption)
                                                 .arg(tabs->font().toString())));
        QVERIFY(tabs->rect().contains(option.rect));
        QVERIFY(tabs->mapTo(&d, option.rect.bottomLeft()).y() < 99);
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TstAbout)
#include "tst_about.moc"
