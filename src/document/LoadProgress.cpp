#include "document/LoadProgress.h"

#include <QApplication>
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
constexpr int kPollMs = 50;

bool isUserInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
        return true;
    default:
        return false;
    }
}

} // namespace

LoadProgress::LoadProgress(QWidget* area, const std::atomic<int>& percent, std::atomic<bool>& stop)
    : QFrame(area), m_percent(percent), m_stop(stop), m_window(area->window())
{
    setObjectName(QStringLiteral("loadProgress"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->addWidget(new QLabel(QStringLiteral("読み込み中…"), this));
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    row->addWidget(m_bar, 1);
    m_stopButton = new QPushButton(QStringLiteral("中止"), this);
    m_stopButton->setObjectName(QStringLiteral("loadStop"));
    connect(m_stopButton, &QPushButton::clicked, this, &LoadProgress::requestStop);
    row->addWidget(m_stopButton);
    hide();

    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, [this] {
        m_bar->setValue(m_percent.load());
        place();
    });
    m_poll->start(kPollMs);
    QTimer::singleShot(kShowAfterMs, this, [this] {
        place();
        show();
        raise();
    });
    qApp->installEventFilter(this);
}

LoadProgress::~LoadProgress()
{
    qApp->removeEventFilter(this);
}

void LoadProgress::requestStop()
{
    m_stop = true;
}

void LoadProgress::place()
{
    const QWidget* area = parentWidget();
    const int w = std::min(area->width() - 16, 360);
    const int h = sizeHint().height();
    setGeometry((area->width() - w) / 2, std::max(0, area->height() - h - 8), std::max(w, 0), h);
}

bool LoadProgress::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_window && e->type() == QEvent::Close) {
        m_closeAsked = true;
        requestStop();
        e->ignore();
        return true;
    }
    if (!isUserInput(e->type()))
        return false;
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        requestStop();
        return true;
    }
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && (widget == this || isAncestorOf(widget)))
        return false;
    // Held back. A shortcut key must be taken here too, or its command would still run.
    if (e->type() == QEvent::ShortcutOverride)
        e->accept();
    return true;
}
