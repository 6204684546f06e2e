#pragma once

#include <QFrame>

#include <atomic>

class QProgressBar;
class QPushButton;
class QTimer;

// Shown over the text area while a large file loads: a progress bar and a stop button.
// Meanwhile the window paints, resizes and keeps its clock, but takes no other input, so
// nothing can change or save a document that is about to be replaced. Esc or the button
// stops the load; closing the window stops it and closes once it has stopped.
class LoadProgress : public QFrame {
    Q_OBJECT
public:
    LoadProgress(QWidget* area, const std::atomic<int>& percent, std::atomic<bool>& stop);
    ~LoadProgress() override;

    // Whether the user asked to close the window while loading.
    bool closeAsked() const { return m_closeAsked; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void requestStop();
    void place();

    const std::atomic<int>& m_percent;
    std::atomic<bool>& m_stop;
    QWidget* m_window;
    QProgressBar* m_bar;
    QPushButton* m_stopButton;
    QTimer* m_poll;
    bool m_closeAsked = false;
};
