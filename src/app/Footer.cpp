/*
 * Builds the strip from child widgets placed in twips and keeps it up to date. The constructor
 * creates them and starts a timer that rewrites the clock twice a second. Events do the rest: a
 * resize moves the clock along with the right edge, and a palette change redraws the picture. The
 * player gets its device type at construction, but the Open command waits for playerStartup(),
 * which nothing here calls.
 */
#include "app/Footer.h"

#include "app/Clock.h"
#include "cd/MMControl.h"
#include "platform/Pictures.h"
#include "platform/Twips.h"

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QSpinBox>
#include <QTimer>

namespace {
// Designed places inside the footer, in twips.
constexpr double kHeight = 345;
constexpr double kImageLeft = 0, kImageTop = 30, kImageSize = 300;
constexpr double kPlayerLeft = 330, kPlayerTop = 30, kPlayerWidth = 3150, kPlayerHeight = 330;
constexpr double kUpDownLeft = 3210, kUpDownTop = 60, kUpDownWidth = 240, kUpDownHeight = 255;
constexpr double kClockLeft = 5370, kClockTop = 60, kClockWidth = 2085, kClockHeight = 285;
constexpr double kClockMargin = 30;

QRect designed(double left, double top, double width, double height)
{
    return {twips::toPixels(left), twips::toPixels(top), twips::toPixels(width),
            twips::toPixels(height)};
}
} // namespace

Footer::Footer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("picFoot"));
    setFixedHeight(twips::toPixels(kHeight));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(designed(kImageLeft, kImageTop, kImageSize, kImageSize));
    Image1->setScaledContents(true);
    showPicture();

    MMControl1 = new MMControl(this);
    MMControl1->setGeometry(designed(kPlayerLeft, kPlayerTop, kPlayerWidth, kPlayerHeight));
    MMControl1->setDeviceType(QStringLiteral("CDAudio"));
    MMControl1->setFileName(QString());

    UpDown1 = new QSpinBox(this);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setGeometry(designed(kUpDownLeft, kUpDownTop, kUpDownWidth, kUpDownHeight));
    // Its box ends at 3210 + 240 = 3450 twips, inside the player's, which ends at 330 + 3150 =
    // 3480: shown, it would cover part of the player.
    UpDown1->hide();

    lblTimer = new QLabel(this);
    lblTimer->setObjectName(QStringLiteral("lblTimer"));
    lblTimer->setGeometry(designed(kClockLeft, kClockTop, kClockWidth, kClockHeight));
    lblTimer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblTimer->setFrameStyle(QFrame::Box | QFrame::Plain);
    lblTimer->setLineWidth(1);
    QFont clockFont(QStringLiteral("Arial"));
    clockFont.setPointSizeF(9.75);
    clockFont.setBold(true);
    clockFont.setStyleHint(QFont::SansSerif);
    // Whole-pixel glyph widths, as the face is drawn on the system it was designed for:
    // unhinted, the widest texts run a pixel past the label.
    clockFont.setHintingPreference(QFont::PreferFullHinting);
    lblTimer->setFont(clockFont);

    // Keyboard order inside the footer: player (3), clock (4), spin control (5).
    setTabOrder(MMControl1, lblTimer);
    setTabOrder(lblTimer, UpDown1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &Footer::Timer1_Timer);
    Timer1->start();
}

// The picture's black notes would vanish on a dark face: there it keeps the light-grey
// ground it was drawn on.
void Footer::showPicture()
{
    // Loaded afresh each time, so that after a return to a light palette the picture has no ground
    // left behind it.
    const QPixmap picture(QStringLiteral(":/icons/cd.svg"));
    Image1->setPixmap(pictures::isDark(palette())
                          ? QPixmap::fromImage(pictures::onFace(picture.toImage()))
                          : picture);
}

void Footer::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange)
        showPicture();
}

void Footer::playerStartup()
{
    MMControl1->setNotify(false);
    MMControl1->setWait(true);
    MMControl1->setShareable(false);
    // Comes last, so that the three settings above are in place when the drive is opened.
    MMControl1->setCommand(QStringLiteral("Open"));
}

void Footer::picFoot_Resize()
{
    // Worked out in twips and rounded once: a strip 7485 twips wide gives 7485 - 2085 - 30 = 5370,
    // the designed left edge.
    const double left = twips::fromPixels(width()) - kClockWidth - kClockMargin;
    lblTimer->move(twips::toPixels(left), lblTimer->y());
}

void Footer::Timer1_Timer()
{
    lblTimer->setText(clockText(QDateTime::currentDateTime()));
}

void Footer::resizeEvent(QResizeEvent* e)
{
    // Qt also sends this event before the first show, so the constructor need not align the clock
    // itself.
    QWidget::resizeEvent(e);
    picFoot_Resize();
}
