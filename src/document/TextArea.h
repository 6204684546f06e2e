#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>

// The editing widget itself. It gives the window's shortcut keys (Ctrl+Z, Ctrl+C …)
// back to the window's menu, and takes pasted and dropped text with any line ends.
class TextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextArea(QWidget* parent = nullptr);

    // Shows doc (made elsewhere, now owned here) in place of the current document.
    void adopt(QTextDocument* doc);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    bool handleLineKeys(QKeyEvent* e);
    void selectLineAt(int clickedAt);
    QElapsedTimer m_lastDoubleClick;
};
