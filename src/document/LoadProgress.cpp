/*
 * A progress strip laid over the bottom of the area it reports on, shown after a short delay. Both
 * its button and Escape pressed in the area emit stopRequested(); stopping the load and removing
 * the strip are left to the owner.
 */
#include "document/LoadProgress.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

// Appears only for a load that takes a noticeable time.
constexpr int kShowAfterMs = 150;

} // namespace

LoadProgress::LoadProgress(QWidget* area, const QString& doing) : QFrame(area)
{
    setObjectName(QStringLiteral("loadProgress"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->addWidget(new QLabel(doing, this));
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    row->addWidget(m_bar, 1);
    auto* stop = new QPushButton(QStringLiteral("中止"), this);
    stop->setObjectName(QStringLiteral("loadStop"));
    // Clicking the button must not take the keyboard focus from the area, where Escape is watched
    // for.
    stop->setFocusPolicy(Qt::NoFocus);
    connect(stop, &QPushButton::clicked, this, &LoadProgress::stopRequested);
    row->addWidget(stop);
    hide();
    area->installEventFilter(this);
    // With this as context, the timer is dropped if the strip is destroyed first, so a quick load
    // shows nothing.
    QTimer::singleShot(kShowAfterMs, this, [this] {
        place();
        show();
        raise();
    });
}

void LoadProgress::setValue(int percent)
{
    m_bar->setValue(percent);
}

void LoadProgress::place()
{
    const QWidget* area = parentWidget();
    // An area 300 wide gives a strip of 284 at x = 8; one 1000 wide gives 360 at x = 320.
    const int w = std::min(area->width() - 16, 360);
    const int h = sizeHint().height();
    setGeometry((area->width() - w) / 2, std::max(0, area->height() - h - 8), std::max(w, 0), h);
}

bool LoadProgress::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == parentWidget()) {
        if (e->type() == QEvent::Resize)
            place();
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            emit stopRequested();
            // Escape is consumed here, while a resize goes on to the area.
            return true;
        }
    }
    return QFrame::eventFilter(watched, e);
}
