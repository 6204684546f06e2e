#include "about/frmAbout.h"

#include "dialogs/KeepShown.h"
#include "platform/Fonts.h"
#include "platform/Pictures.h"
#include "platform/Twips.h"
#include "platform/WindowHints.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

// Designed places, in twips: left, top, width, height.
struct Place {
    double left, top, width, height;
};
constexpr Place kClient{0, 0, 4515, 1485};
constexpr Place kFrame1{90, 60, 3825, 1275};
constexpr Place kLogo{90, 180, 480, 480};
constexpr Place kTitle0{660, 210, 2280, 240};
constexpr Place kTitle1{750, 480, 3015, 240};
constexpr Place kCopyright{960, 900, 2730, 195};
constexpr Place kLabel3{210, 180, 3720, 240};
constexpr Place kLabel1{150, 480, 3765, 195};
constexpr Place kLabel2{150, 780, 3765, 195};
constexpr Place kCommand1{1560, 1050, 1185, 345};
constexpr double kTabDepth = 480;

QRect pixels(const Place& p)
{
    return {twips::toPixels(p.left), twips::toPixels(p.top), twips::toPixels(p.width),
            twips::toPixels(p.height)};
}

// A style whose tabs leave only a small margin around their captions, so that both tabs
// fit along the dialog's short edge. It is made over the style in use, but never over
// another proxy (a desktop's, such as qt6ct's): the style beneath would ask that one, not
// this, for the margin, and draw the captions in the room of wider ones, clipped.
class TightTabsStyle : public QProxyStyle {
public:
    TightTabsStyle() : QProxyStyle(innermostStyle()) {}

    static QStyle* innermostStyle()
    {
        const QStyle* style = QApplication::style();
        while (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
            style = proxy->baseStyle();
        return style ? QStyleFactory::create(style->name()) : nullptr;
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return 6;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Tabs of a fixed depth; the pages take the rest of the control. Each tab is as long as
// its caption needs in the font and style in use, with a pixel to spare at either end.
class FixedDepthTabBar : public QTabBar {
public:
    explicit FixedDepthTabBar(int depth, QWidget* parent) : QTabBar(parent), m_depth(depth)
    {
        auto* style = new TightTabsStyle;
        style->setParent(this);
        setStyle(style);
    }

    // Makes the captions smaller, half a point at a time, until every tab fits in length
    // pixels (a face wider than the designed one, a style with wider margins).
    void fitCaptionsInto(int length)
    {
        for (QFont f = font(); totalLength() > length && f.pointSizeF() > kSmallestCaption;) {
            f.setPointSizeF(f.pointSizeF() - 0.5);
            setFont(f);
        }
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        const bool vertical = isVertical();
        const int caption =
            static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(tabText(index))));
        const int needed = caption + aroundCaption(index) + 2;
        if (vertical)
            size = QSize(m_depth, std::max(size.height(), needed));
        else
            size = QSize(std::max(size.width(), needed), m_depth);
        return size;
    }

private:
    static constexpr double kSmallestCaption = 6;

    bool isVertical() const { return shape() == RoundedEast || shape() == RoundedWest; }

    // How much of a tab's length the style keeps from its caption: the room it draws the
    // caption in, as it says, is the rest.
    int aroundCaption(int index) const
    {
        constexpr int kProbe = 200;
        QStyleOptionTab option;
        initStyleOption(&option, index);
        option.rect = isVertical() ? QRect(0, 0, m_depth, kProbe) : QRect(0, 0, kProbe, m_depth);
        // Laid out along the tab, as the caption reads, also on a tab that stands upright.
        const QRect text = style()->subElementRect(QStyle::SE_TabBarTabText, &option, this);
        return std::max(0, kProbe - text.width());
    }

    int totalLength() const
    {
        int total = 0;
        for (int i = 0; i < count(); ++i) {
            const QSize size = tabSizeHint(i);
            total += isVertical() ? size.height() : size.width();
        }
        return total;
    }
    int m_depth;
};

// SSTab1: a tab control with its tabs along the right edge, in one row. The captions are
// in the dialog's Japanese face, a size smaller than its labels.
class SideTabs : public QTabWidget {
public:
    explicit SideTabs(QWidget* parent) : QTabWidget(parent)
    {
        setTabBar(new FixedDepthTabBar(twips::toPixels(kTabDepth), this));
        setTabPosition(East);
        tabBar()->setExpanding(false);
        tabBar()->setUsesScrollButtons(false);
        tabBar()->setElideMode(Qt::ElideNone);
        QFont captions(QString::fromUtf8(fonts::kPGothic));
        captions.setPointSizeF(8);
        captions.setStyleHint(QFont::SansSerif);
        tabBar()->setFont(captions);
    }
};

QWidget* facePage()
{
    auto* page = new QWidget;
    page->setBackgroundRole(QPalette::Window);
    page->setAutoFillBackground(true);
    return page;
}

// A label that sizes itself to its text: a left-aligned one grows to the right from its
// designed left edge, a centred one about the middle of its designed box.
QLabel* label(QWidget* parent, const char* name, const QString& text, const Place& place,
              double pointSize, Qt::Alignment align)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(fonts::labelFont(pointSize));
    l->setAlignment(align | Qt::AlignVCenter);
    const QRect box = pixels(place);
    const QSize fit = l->sizeHint();
    const int left =
        align & Qt::AlignHCenter ? box.left() + (box.width() - fit.width()) / 2 : box.left();
    l->setGeometry(left, box.top(), fit.width(), fit.height());
    return l;
}

} // namespace

frmAbout::frmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Info."));
    setWindowIcon(pictures::globeIcon());
    // A title bar with no system menu and no buttons; a fixed border.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(pixels(kClient).size());

    SSTab1 = new SideTabs(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    SSTab1->setGeometry(pixels(kClient));

    // Tab 0, "Copy right". The pages are filled with the dialog's face colour, as the
    // opaque copyright line is, whatever colour the style gives a tab's pane.
    auto* copyRight = facePage();
    Frame1 = new QFrame(copyRight);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Frame1->setGeometry(pixels(kFrame1));

    imgLogo = new QLabel(Frame1);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(pixels(kLogo));
    imgLogo->setPixmap(pictures::globeIcon().pixmap(imgLogo->size()));

    lblTitle[0] = label(Frame1, "lblTitle(0)",
                        QStringLiteral("Mossline Ver. %1").arg(QStringLiteral(MOSSLINE_VERSION)),
                        kTitle0, 12, Qt::AlignLeft);
    lblTitle[1] =
        label(Frame1, "lblTitle(1)", QStringLiteral("Brindlewood(1)"), kTitle1, 12, Qt::AlignLeft);
    lblCopyright = label(Frame1, "lblCopyright", QStringLiteral("(C) 2024 Brindlewood"), kCopyright,
                         9.75, Qt::AlignLeft);
    lblCopyright->setAutoFillBackground(true); // opaque, in the dialog's face colour
    SSTab1->addTab(copyRight, QStringLiteral("Copy right"));

    // Tab 1, "About".
    auto* about = facePage();
    Label3 = label(about, "Label3", QStringLiteral("こけむしノート [Ｍossline]"), kLabel3, 12,
                   Qt::AlignHCenter);
    Label1 = label(about, "Label1", QStringLiteral("このソフトウェアはフリーウェアです"), kLabel1,
                   9.75, Qt::AlignHCenter);
    Label2 = label(about, "Label2", QStringLiteral("E-mail: mossline@example.org"), kLabel2, 9.75,
                   Qt::AlignHCenter);
    Command1 = new QPushButton(QStringLiteral("戻る"), about);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(pixels(kCommand1));
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &frmAbout::Command1_Click);
    SSTab1->addTab(about, QStringLiteral("About"));

    static_cast<FixedDepthTabBar*>(SSTab1->tabBar())->fitCaptionsInto(pixels(kClient).height());
    SSTab1->setCurrentIndex(0);
    SSTab1->setFocus();
    // Window managers that offer a minimise button all the same cannot hide it.
    keepShown(this);
    placeCentred();
}

void frmAbout::Command1_Click()
{
    accept();
}

void frmAbout::keyPressEvent(QKeyEvent* e)
{
    // Command1 is the default and the cancel button, also while it lies on the hidden tab.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        if ((e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Command1_Click();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}

// Centred on the screen of the window it opens over, frame included once it is known.
void frmAbout::placeCentred()
{
    const QWidget* over = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    const QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    m_home = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(),
                                 screen->availableGeometry())
                 .topLeft();
    move(m_home);
}

void frmAbout::showEvent(QShowEvent* e)
{
    // The window exists but is not on the screen yet: the window manager reads the hints
    // when it maps the window.
    windowhints::fixedDialogFrame(windowHandle());
    QDialog::showEvent(e);
    placeCentred();
    m_placed = true;
    m_frameCentred = frameGeometry().size() != size();
}

// Until the dialog is on the screen its frame is not known, and it was centred without
// one; the first move or activation after the window manager framed it centres it again.
void frmAbout::centreWithFrame()
{
    if (!m_placed || m_frameCentred || frameGeometry().size() == size())
        return;
    m_frameCentred = true;
    placeCentred();
}

void frmAbout::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange)
        centreWithFrame();
}

// The window systems let no program forbid the user to move its window; when the dialog
// has been moved, it goes back to its place. Should the system put it back elsewhere, that
// place is taken as it is rather than asked again and again.
void frmAbout::moveEvent(QMoveEvent* e)
{
    QDialog::moveEvent(e);
    centreWithFrame();
    if (!m_placed || pos() == m_home) {
        m_putBack = false;
        return;
    }
    if (m_putBack) {
        m_home = pos();
        m_putBack = false;
        return;
    }
    m_putBack = true;
    move(m_home);
}
