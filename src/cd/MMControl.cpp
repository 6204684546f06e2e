/*
 * Shows a row of CD buttons and turns clicks or command strings into calls on a CdPlayer that
 * lives on its own thread. setCommand looks the text up as an action and runs it there, either
 * blocking for the answer or queueing it. Statuses come back through statusChanged to apply, which
 * drops outdated ones and enables the buttons to match the mode. Once moved to its thread, the
 * player is called only through invokeMethod, so its state needs no lock.
 */
#include "cd/MMControl.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QThread>

namespace {

// Indexed by Button, so the order must match the enum. The same strings are the object names and
// the commands that clicks send.
const char* const kButtonNames[MMControl::kButtonCount] = {
    "Prev", "Next", "Play", "Pause", "Back", "Step", "Stop", "Record", "Eject"};

// The buttons' pictures, drawn in a 12 x 8 box centred on the button, in the Multimedia
// control's manner: |◀◀  ▶▶|  ▶  ||  ◀|  |▶  ■  ●  ⏏.
QPainterPath glyph(MMControl::Button b)
{
    QPainterPath path;
    auto triangle = [&path](QPointF a, QPointF b2, QPointF c) {
        path.moveTo(a);
        path.lineTo(b2);
        path.lineTo(c);
        path.closeSubpath();
    };
    switch (b) {
    case MMControl::Prev:
        path.addRect(0, 0, 2, 8);
        triangle({7, 0}, {2, 4}, {7, 8});
        triangle({12, 0}, {7, 4}, {12, 8});
        break;
    case MMControl::Next:
        triangle({0, 0}, {5, 4}, {0, 8});
        triangle({5, 0}, {10, 4}, {5, 8});
        path.addRect(10, 0, 2, 8);
        break;
    case MMControl::Play:
        triangle({3, 0}, {9, 4}, {3, 8});
        break;
    case MMControl::Pause:
        path.addRect(3, 0, 2, 8);
        path.addRect(7, 0, 2, 8);
        break;
    case MMControl::Back:
        triangle({7, 0}, {3, 4}, {7, 8});
        path.addRect(7, 0, 2, 8);
        break;
    case MMControl::Step:
        path.addRect(3, 0, 2, 8);
        triangle({5, 0}, {9, 4}, {5, 8});
        break;
    case MMControl::Stop:
        path.addRect(2, 0, 8, 8);
        break;
    case MMControl::Record:
        path.addEllipse(2, 0, 8, 8);
        break;
    case MMControl::Eject:
        triangle({1, 5}, {6, 0}, {11, 5});
        path.addRect(1, 6, 10, 2);
        break;
    }
    return path;
}

// One of the player's buttons: a push-button bevel with its picture.
class PlayerButton final : public QAbstractButton {
public:
    PlayerButton(MMControl::Button kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind)
    {
        setObjectName(QString::fromLatin1(kButtonNames[kind]));
        setAccessibleName(objectName());
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override { return {26, 22}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionButton option;
        option.initFrom(this);
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        p.drawControl(QStyle::CE_PushButtonBevel, option);

        const QPainterPath path = glyph(m_kind);
        // Centres the 12 x 8 box: a 26 x 22 button gives offset (7, 7), or (8, 8) while pressed,
        // so the picture moves with the bevel.
        const QPointF offset((width() - 12) / 2.0 + (isDown() ? 1 : 0),
                             (height() - 8) / 2.0 + (isDown() ? 1 : 0));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        if (!isEnabled()) {
            // Etched, as disabled pictures of the time were.
            p.setBrush(palette().color(QPalette::Light));
            // Drawn before the main picture, which covers all but its lower right edge.
            p.drawPath(path.translated(offset + QPointF(1, 1)));
        }
        p.setBrush(isEnabled() ? palette().color(QPalette::ButtonText)
                               : palette().color(QPalette::Disabled, QPalette::ButtonText));
        p.drawPath(path.translated(offset));
    }

private:
    MMControl::Button m_kind;
};

} // namespace

MMControl::MMControl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MMControl1"));
    // The shown buttons share the width in one row.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < kButtonCount; ++i) {
        const auto kind = static_cast<Button>(i);
        m_buttons[i] = new PlayerButton(kind, this);
        // Ignoring the size hints and giving each button stretch 1 makes the widths equal whatever
        // the control's size.
        m_buttons[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        row->addWidget(m_buttons[i], 1);
        // Clicks take the same path as commands set from code, so they also use up a pending wait
        // or notify setting.
        connect(m_buttons[i], &QAbstractButton::clicked, this,
                [this, i] { setCommand(QString::fromLatin1(kButtonNames[i])); });
    }
    m_buttons[Record]->hide();

    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("cd player"));
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread.
    m_player = new CdPlayer;
    m_player->moveToThread(m_thread);
    // The signal is emitted on the player's thread, so Qt queues it and apply runs on the widget's
    // thread.
    connect(m_player, &CdPlayer::statusChanged, this, &MMControl::apply);
    m_thread->start();

    // Sets the buttons for the initial status before any report; its serial equals the stored one,
    // so it is accepted.
    apply(m_status);
}

MMControl::~MMControl()
{
    // The player is destroyed on its own thread, which then ends.
    QMetaObject::invokeMethod(
        m_player,
        [player = m_player] {
            delete player;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // Commands queued earlier run before the deletion, so this can take as long as they do.
    // Waiting also keeps this object alive while those commands still refer to it, and lets the
    // thread end before its QThread is destroyed.
    m_thread->wait();
}

// Record is never enabled. Play and Pause are both enabled while paused, since either one resumes.
bool MMControl::buttonEnabled(Button b, cd::Mode mode)
{
    switch (mode) {
    case cd::Mode::NotOpen:
        return false;
    case cd::Mode::NoDisc: // Play and Eject close the tray and look for a disc
        return b == Play || b == Eject;
    case cd::Mode::Stopped:
        return b != Pause && b != Stop && b != Record;
    case cd::Mode::Playing:
        return b != Play && b != Record;
    case cd::Mode::Paused:
        return b != Record;
    }
    return false;
}

// Returns an empty action for a command it does not know, including Record, or for Open with
// another device type. Open copies the file name and sharing mode now, so later changes to the
// properties cannot affect a command already queued.
MMControl::Action MMControl::actionFor(const QString& command) const
{
    if (command.compare(QLatin1String("Open"), Qt::CaseInsensitive) == 0) {
        if (m_deviceType.compare(QLatin1String("CDAudio"), Qt::CaseInsensitive) != 0)
            return {};
        return [source = m_fileName, exclusive = !m_shareable](CdPlayer& p) {
            return p.open(source, exclusive);
        };
    }
    static const std::pair<const char*, bool (CdPlayer::*)()> commands[] = {
        {"Close", &CdPlayer::close}, {"Play", &CdPlayer::play}, {"Pause", &CdPlayer::pause},
        {"Stop", &CdPlayer::stop},   {"Prev", &CdPlayer::prev}, {"Next", &CdPlayer::next},
        {"Back", &CdPlayer::back},   {"Step", &CdPlayer::step}, {"Eject", &CdPlayer::eject},
    };
    for (const auto& [name, member] : commands)
        if (command.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return [member = member](CdPlayer& p) { return (p.*member)(); };
    return {};
}

void MMControl::setCommand(const QString& command)
{
    m_command = command;
    // Both settings hold for one command only. They are copied and cleared before anything is
    // emitted, so a handler can set them afresh for its next command without losing them here.
    const bool wait = m_wait;
    const bool notify = m_notify;
    m_wait = false;
    m_notify = false;

    const Action action = actionFor(command);
    if (!action) {
        if (notify)
            emit Done(kNotifyFailure);
        return;
    }
    if (wait) {
        bool ok = false;
        cd::Status status;
        // Capturing locals by reference works because this call returns only after the lambda has
        // finished. The status is taken in the same call, so no other command can change it in
        // between.
        QMetaObject::invokeMethod(
            m_player,
            [&] {
                ok = action(*m_player);
                status = m_player->status();
            },
            Qt::BlockingQueuedConnection);
        // Applied before Done, so a handler of that signal already sees the new status.
        apply(status);
        if (notify)
            emit Done(ok ? kNotifySuccessful : kNotifyFailure);
        return;
    }
    // This call returns at once, so the lambda holds copies of action and notify. Done is posted
    // back to the widget's thread, behind the reports that the command itself queued.
    QMetaObject::invokeMethod(
        m_player,
        [this, player = m_player, action, notify] {
            const bool ok = action(*player);
            if (notify)
                QMetaObject::invokeMethod(
                    this, [this, ok] { emit Done(ok ? kNotifySuccessful : kNotifyFailure); },
                    Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// If a waited-for command returns serial 7, queued reports 5 and 6 are dropped when they arrive,
// while report 7 is applied again harmlessly with a second StatusUpdate.
void MMControl::apply(const cd::Status& status)
{
    // Reports queued before a waited-for command may arrive after its answer.
    if (status.serial < m_status.serial)
        return;
    m_status = status;
    for (int i = 0; i < kButtonCount; ++i)
        m_buttons[i]->setEnabled(buttonEnabled(static_cast<Button>(i), status.mode));
    emit StatusUpdate();
}
