#pragma once

#include "cd/CdToc.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

class CdAudioOut;
class CdDrive;
class CdReader;
class QTimer;

namespace cd {

enum class Mode {
    NotOpen, // no device: none found, held by another program, no permission, no sound
    NoDisc,  // a device without a playable disc (tray open, empty, data only, ejected)
    Stopped,
    Playing,
    Paused,
};

// What the player reports after every command and while it plays.
struct Status {
    Mode mode = Mode::NotOpen;
    Toc toc;
    int position = 0;   // the sector being heard, or where Play starts
    int track = 0;      // the track at position; 0 without a disc
    quint64 serial = 0; // grows with every report, so that late ones can be told apart
};

} // namespace cd

Q_DECLARE_METATYPE(cd::Status)

// The CD player's engine: it holds the drive, extracts the disc's audio and feeds it to
// the sound output. It lives on a thread of its own, so that a slow or scratched disc
// never holds up the window; MMControl sends it commands and shows what it reports.
//
// Play plays from the current position to the end of the disc and stops there, back at
// the disc's start; Pause keeps the place and resumes it; Stop returns to the disc's
// start, as a CD player's Stop does. Prev, Next, Back and Step move the position (see
// CdToc.h) and keep playing or pausing. Eject opens the tray, or lets an image go, and
// leaves no disc; Play or Eject without a disc closes the tray and reads the disc again.
class CdPlayer : public QObject {
    Q_OBJECT
public:
    explicit CdPlayer(QObject* parent = nullptr);
    ~CdPlayer() override;

    // Commands. Each returns whether it was carried out and then reports the status.
    // source "" is the default drive (see CdDrive::defaultSource).
    bool open(const QString& source, bool exclusive);
    bool close();
    bool play();
    bool pause(); // resumes when paused
    bool stop();
    bool prev();
    bool next();
    bool back();
    bool step();
    bool eject();

    cd::Status status() const;

signals:
    void statusChanged(const cd::Status& status);

private:
    void readDisc();
    bool reload();
    bool startStream();
    void stopStream();
    bool jump(int target);
    void feed();
    bool writePending();
    void finishDisc();
    void readFailed();
    int heard() const;
    void report();

    QString m_source;
    bool m_exclusive = true;
    std::unique_ptr<CdDrive> m_drive;
    std::unique_ptr<CdReader> m_reader;
    std::unique_ptr<CdAudioOut> m_out;
    cd::Toc m_toc;
    cd::Mode m_mode = cd::Mode::NotOpen;

    int m_cursor = 0;   // next sector to hand to the output
    int m_runStart = 0; // where the output's stream began
    bool m_streaming = false;
    QByteArray m_pending; // read and not yet taken by the output
    bool m_draining = false;
    QDeadlineTimer m_drainDeadline;

    QTimer* m_feedTimer = nullptr;
    QElapsedTimer m_sinceReport;
    int m_reportedTrack = -1;
    quint64 m_serial = 0;
};
