#include "app/Footer.h"

#include "app/Clock.h"
#include "platform/Twips.h"

#include <QDateTime>
#include <QLabel>
#include <QTimer>

namespace {
constexpr double kHeight = 345;
constexpr double kClockLeft = 5370, kClockTop = 60, kClockWidth = 2085, kClockHeight = 285;
constexpr double kClockMargin = 30;
} // namespace

Footer::Footer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("picFoot"));
    setFixedHeight(twips::toPixels(kHeight));

    lblTimer = new QLabel(this);
    lblTimer->setObjectName(QStringLiteral("lblTimer"));
    lblTimer->setGeometry(twips::toPixels(kClockLeft), twips::toPixels(kClockTop),
                          twips::toPixels(kClockWidth), twips::toPixels(kClockHeight));
    lblTimer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblTimer->setFrameStyle(QFrame::Box | QFrame::Plain);
    lblTimer->setLineWidth(1);
    QFont clockFont(QStringLiteral("Arial"));
    clockFont.setPointSizeF(9.75);
    clockFont.setBold(true);
    clockFont.setStyleHint(QFont::SansSerif);
    lblTimer->setFont(clockFont);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &Footer::Timer1_Timer);
    Timer1->start();
}

void Footer::playerStartup() {}

void Footer::picFoot_Resize()
{
    const double left =
        twips::fromPixels(width()) - twips::fromPixels(lblTimer->width()) - kClockMargin;
    lblTimer->move(twips::toPixels(left), lblTimer->y());
}

void Footer::Timer1_Timer()
{
    lblTimer->setText(clockText(QDateTime::currentDateTime()));
}

void Footer::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    picFoot_Resize();
}
