#pragma once

#include <QDialog>
#include <QPoint>

#include <array>

class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;

// The About box: two tabs along its right edge, "Copy right" with the logo, the titles
// and the copyright notice, and "About" with the product's name, the freeware notice, the
// contact line and the button that closes it. It keeps no data: every opening makes a new
// one, which starts on "Copy right".
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    QTabWidget* SSTab1 = nullptr;
    QFrame* Frame1 = nullptr;
    QLabel* imgLogo = nullptr;
    std::array<QLabel*, 2> lblTitle{};
    QLabel* lblCopyright = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Command1 = nullptr;

    // "戻る": closes the dialog. Enter and Esc run it too, on either tab.
    void Command1_Click();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void placeCentred();
    void centreWithFrame();

    QPoint m_home;               // where the dialog stands while it is open
    bool m_placed = false;       // shown and centred
    bool m_putBack = false;      // a move back to m_home is on its way
    bool m_frameCentred = false; // centred with the window manager's frame
};
