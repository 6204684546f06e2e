#pragma once

#include "buffer/TextBuffer.h"

#include <QAccessibleWidget>

class TextView;

// What assistive tools (a screen reader, through AT-SPI) see of the text view: an editable
// multi-line text with the text and editable-text interfaces, so that a reader reads
// characters, words and lines and follows the caret and the selection.
//
// Offsets here are int, as the interfaces have them: in a document longer than INT_MAX
// characters they count from a window's start that keeps the caret inside (the window
// moves with the caret). Texts handed out are at most kLongestText characters.
class TextAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    explicit TextAccessible(TextView* view);

    // Makes TextView's interface this one (the first call; later ones do nothing).
    static void install();
    // Tells assistive tools of a change of the view's text (null: a new document).
    static void tellChange(TextView* view, const textbuf::Change* change);

    static constexpr int kLongestText = 1 << 20;

    // Tests: where the events go instead of QAccessible::updateAccessibility, as though
    // assistive tools listened (they are made only while some do); null: there.
    static void (*eventSink)(QAccessibleEvent* e);

    void* interface_cast(QAccessible::InterfaceType t) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    TextView* view() const;
    // The document offset int offset 0 stands for, and the conversions.
    static textbuf::Offset base(const TextView* v);
    static textbuf::Offset offsetOf(const TextView* v, int offset);
    static int intOf(const TextView* v, textbuf::Offset offset);
    textbuf::Offset toOffset(int offset) const;
    int toInt(textbuf::Offset offset) const;
    // The [start, end) of the unit of text at offset (a document offset).
    std::pair<textbuf::Offset, textbuf::Offset> unitAt(textbuf::Offset offset,
                                                       QAccessible::TextBoundaryType type) const;
};
