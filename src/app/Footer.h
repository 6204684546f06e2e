#pragma once

#include <QWidget>

class QLabel;
class QTimer;

// picFoot: the strip along the window's bottom edge, with the clock at its right end.
class Footer : public QWidget {
    Q_OBJECT
public:
    explicit Footer(QWidget* parent = nullptr);

    QLabel* lblTimer = nullptr;
    QTimer* Timer1 = nullptr;

    // The player's start-up settings, written once by the window's start-up.
    void playerStartup();

    void picFoot_Resize();
    void Timer1_Timer();

protected:
    void resizeEvent(QResizeEvent* e) override;
};
