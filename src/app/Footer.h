#pragma once

#include <QWidget>

class MMControl;
class QLabel;
class QSpinBox;
class QTimer;

// picFoot: the strip along the window's bottom edge. From left to right: the CD picture,
// the CD player and, at the right end, the clock; and a spin control that stays hidden.
class Footer : public QWidget {
    Q_OBJECT
public:
    explicit Footer(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    MMControl* MMControl1 = nullptr;
    QSpinBox* UpDown1 = nullptr; // hidden, tied to nothing, never used
    QLabel* lblTimer = nullptr;
    QTimer* Timer1 = nullptr;

    // The player's start-up settings, written once by the window's start-up: the last
    // one opens the CD drive and returns when the drive has answered.
    void playerStartup();

    void picFoot_Resize();
    void Timer1_Timer();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void showPicture();
};
