#pragma once

#include "document/DocumentModel.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>

// The editing widget itself. It gives the window's shortcut keys (Ctrl+Z, Ctrl+C …)
// back to the window's menu, and takes typed, pasted and dropped text through its
// document's model, so that every break keeps its own line end.
class TextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextArea(QWidget* parent = nullptr);

    // The document's default tab stops: every 720 twips, half an inch at the window's
    // resolution (48 pixels at 96 dots per inch).
    static constexpr double kDefaultTabTwips = 720;
    // The resolution Qt's text layout measures in; it scales to the device's own.
    static constexpr double kLayoutDpi = 96;

    // Shows doc (made elsewhere, now owned here) in place of the current document;
    // lineEnd is the document's own line end.
    void adopt(QTextDocument* doc, const QString& lineEnd);
    const DocumentModel& model() const { return m_model; }
    void setLineEnd(const QString& lineEnd) { m_model = DocumentModel(document(), lineEnd); }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    bool editUnpacked(QKeyEvent* e);
    bool handleLineKeys(QKeyEvent* e);
    bool handleWordKeys(QKeyEvent* e);
    void selectLineAt(int clickedAt);
    QElapsedTimer m_lastDoubleClick;
    DocumentModel m_model;
};
