#pragma once

#include <QFrame>

class QProgressBar;

// Shown over the text area while a large file loads or saves: a progress bar and a 中止
// button.
// Esc in the text area stops too. It only shows and asks; the load itself and what the
// window does meanwhile are the surface's and the window's.
class LoadProgress : public QFrame {
    Q_OBJECT
public:
    explicit LoadProgress(QWidget* area, const QString& doing = QStringLiteral("読み込み中…"));

    void setValue(int percent);

signals:
    void stopRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void place();
    QProgressBar* m_bar;
};
