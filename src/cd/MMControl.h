#pragma once

#include "cd/CdPlayer.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QAbstractButton;
class QThread;

// MMControl1, the footer's CD player, in the manner of the Multimedia control: a row of
// buttons it draws itself (Prev, Next, Play, Pause, Back, Step, Stop, Record, Eject, with
// Record hidden) that enable themselves from the device's state, and MCI-style settings
// and string commands. The device itself is worked by a CdPlayer on a thread of its own;
// this widget only sends it commands and shows what it reports.
class MMControl : public QWidget {
    Q_OBJECT
public:
    enum Button { Prev, Next, Play, Pause, Back, Step, Stop, Record, Eject };
    static constexpr int kButtonCount = 9;

    // Codes of Done, as the Multimedia control's NotifyCode.
    static constexpr int kNotifySuccessful = 1;
    static constexpr int kNotifyFailure = 8;

    explicit MMControl(QWidget* parent = nullptr);
    ~MMControl() override;

    // The device Open opens: "CDAudio" is the only type there is.
    QString DeviceType() const { return m_deviceType; }
    void setDeviceType(const QString& type) { m_deviceType = type; }
    // A drive or disc image to open instead of the default one (see CdDrive::defaultSource).
    QString FileName() const { return m_fileName; }
    void setFileName(const QString& name) { m_fileName = name; }

    // Notify and Wait apply to the next command only. Notify: Done is emitted when it is
    // carried out. Wait: setCommand returns only then, with the new state shown.
    bool Notify() const { return m_notify; }
    void setNotify(bool notify) { m_notify = notify; }
    bool Wait() const { return m_wait; }
    void setWait(bool wait) { m_wait = wait; }
    // false: Open takes the drive for this program alone.
    bool Shareable() const { return m_shareable; }
    void setShareable(bool shareable) { m_shareable = shareable; }

    // Runs a command: "Open", "Close", "Play", "Pause", "Stop", "Prev", "Next", "Back",
    // "Step" or "Eject" (in any case). Other commands fail. Failures are silent.
    QString Command() const { return m_command; }
    void setCommand(const QString& command);

    // The device's state as last reported.
    cd::Mode Mode() const { return m_status.mode; }
    int Position() const { return m_status.position; } // in sectors
    int Track() const { return m_status.track; }
    int Tracks() const { return static_cast<int>(m_status.toc.tracks.size()); }
    const cd::Toc& TableOfContents() const { return m_status.toc; }

    QAbstractButton* button(Button b) const { return m_buttons[b]; }

    // Which buttons a device in mode offers, as on a CD player.
    static bool buttonEnabled(Button b, cd::Mode mode);

signals:
    void Done(int notifyCode);
    // The state shown changed (a report from the device arrived).
    void StatusUpdate();

private:
    using Action = std::function<bool(CdPlayer&)>;
    Action actionFor(const QString& command) const;
    void apply(const cd::Status& status);

    QString m_deviceType = QStringLiteral("CDAudio");
    QString m_fileName;
    QString m_command;
    bool m_notify = false;
    bool m_wait = false;
    bool m_shareable = false;

    cd::Status m_status;
    std::array<QAbstractButton*, kButtonCount> m_buttons{};
    QThread* m_thread = nullptr;
    CdPlayer* m_player = nullptr; // lives on m_thread
};
