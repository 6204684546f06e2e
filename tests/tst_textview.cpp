// The text view: layout, drawing, scrolling, the caret's blink, the mouse, the context
// menu, drags and drops, read-only, and following the buffer.
#include "document/TextView.h"
#include "platform/Clipboard.h"
#include "platform/Fonts.h"
#include "platform/Translations.h"

#include <QClipboard>
#include <QDrag>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QtTest>

using namespace Qt::StringLiterals;
using textbuf::Offset;

namespace {

// A view of the document's font, shown at a fixed size.
struct Shown {
    TextView view;
    explicit Shown(const QString& text = {}, QSize size = {400, 300})
    {
        view.setFont(fonts::documentFont());
        view.resize(size);
        view.buffer().replace(0, 0, text);
        view.buffer().clearUndo();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    QWidget* area() { return view.viewport(); }
    // The middle of the character at offset.
    QPoint at(Offset offset)
    {
        const QRect a = view.caretRect(offset);
        const QRect b = view.caretRect(offset + 1);
        return QPoint(b.top() == a.top() && b.left() > a.left() ? (a.left() + b.left()) / 2
                                                                : a.left() + 2,
                      a.center().y());
    }
    void focus()
    {
        view.activateWindow();
        view.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QTRY_VERIFY(view.hasFocus());
    }
};

// A document of `lines` lines made the way a load makes one: in chunks.
std::unique_ptr<textbuf::TextBuffer> manyLines(qint64 lines, const QString& line)
{
    textbuf::TextBuffer::Builder builder(codec::LineEnd::LF);
    const qint64 perChunk = std::max<qint64>(1, (1 << 20) / (line.size() + 1));
    for (qint64 done = 0; done < lines;) {
        textbuf::Chunk chunk;
        const qint64 n = std::min(perChunk, lines - done);
        chunk.text.reserve(n * (line.size() + 1));
        for (qint64 i = 0; i < n; ++i) {
            chunk.text += line;
            if (done + i + 1 < lines)
                chunk.text += u'\n';
        }
        done += n;
        chunk.index();
        builder.append(std::move(chunk));
    }
    return builder.finish();
}

// Whether the row the character at offset is drawn in starts with it.
bool startsRow(TextView& v, Offset offset)
{
    return v.rowAround(offset).first == offset;
}

} // namespace

class TstTextView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wrapsAtTheAreasWidth_data();
    void wrapsAtTheAreasWidth();
    void keepsKinsoku_data();
    void keepsKinsoku();
    void keepsKinsokuInALongLine_data();
    void keepsKinsokuInALongLine();
    void tabStopsEvery720Twips_data();
    void tabStopsEvery720Twips();
    void separatorsAreDrawnAsMarks_data();
    void separatorsAreDrawnAsMarks();
    void longLinesKeepCharactersWhole_data();
    void longLinesKeepCharactersWhole();
    void selectionColours();
    void caretBlinks_data();
    void caretBlinks();
    void onlyLinesOnScreenAreLaidOut();
    void scrollsOverBigDocuments_data();
    void scrollsOverBigDocuments();
    void mouseSelects_data();
    void mouseSelects();
    void doubleClickSelectsAJapaneseWord_data();
    void doubleClickSelectsAJapaneseWord();
    void dragOverTheEdgeScrolls();
    void dragSelectingScrolls();
    void wheelScrolls();
    void middleClickPastesThePrimarySelection();
    void selectingSetsThePrimarySelection();
    void contextMenuHasTheTextWidgetsEntries_data();
    void contextMenuHasTheTextWidgetsEntries();
    void contextMenuEntriesAct();
    void dropsText_data();
    void dropsText();
    void dragWithinMovesAsOneStep();
    void readOnlyTakesNoEdits();
    void followsTheBuffer();
};

void TstTextView::initTestCase()
{
    fonts::installSubstitutions();
    installJapaneseTranslations(*qApp);
}

void TstTextView::wrapsAtTheAreasWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("atSpaces"); // every row but the first starts after a space
    QTest::newRow("words") << u"lorem ipsum dolor sit amet "_s.repeated(20) << true;
    // Laid out in pieces, and wrapping as one layout of it would.
    QTest::newRow("words in a long line") << u"lorem ipsum dolor sit amet "_s.repeated(600) << true;
    QTest::newRow("one long word") << u"x"_s.repeated(300) << false;
    QTest::newRow("japanese") << u"日本語の文章を折り返します"_s.repeated(10) << false;
}

void TstTextView::wrapsAtTheAreasWidth()
{
    QFETCH(QString, text);
    QFETCH(bool, atSpaces);
    Shown s(text);
    TextView& v = s.view;
    int rows = 0;
    for (Offset at = 0; at < text.size();) {
        const auto [from, to] = v.rowAround(at);
        QCOMPARE(from, at);
        QVERIFY2(to > from, qPrintable(QString::number(at)));
        // Nothing drawn past the area's right edge (the space a row ends in may hang).
        const Offset last = to > from + 1 && text[to - 1] == u' ' ? to - 1 : to;
        QVERIFY(v.caretRect(last).left() <= v.viewport()->width());
        if (atSpaces && from > 0)
            QCOMPARE(text[from - 1], u' ');
        // The next row is below this one, and full: its first character did not fit here.
        at = to;
        ++rows;
    }
    QVERIFY2(rows > 3, qPrintable(QString::number(rows)));
    // A wider area holds the same text in fewer rows.
    const int before = rows;
    v.resize(800, 300);
    rows = 0;
    for (Offset at = 0; at < text.size(); at = v.rowAround(at).second)
        ++rows;
    QVERIFY2(rows < before, qPrintable(u"%1 %2"_s.arg(rows).arg(before)));
}

void TstTextView::keepsKinsoku_data()
{
    QTest::addColumn<QString>("mark");
    QTest::newRow("。") << u"。"_s;
    QTest::newRow("、") << u"、"_s;
    QTest::newRow("」") << u"」"_s;
}

void TstTextView::keepsKinsokuInALongLine_data()
{
    QTest::addColumn<QString>("mark");
    QTest::newRow("。") << u"。"_s;
    QTest::newRow("」") << u"」"_s;
}

void TstTextView::keepsKinsokuInALongLine()
{
    // Where a line too long to lay out whole is cut into pieces, a mark that may not
    // begin a row does not begin one either.
    QFETCH(QString, mark);
    for (const int at : {4'095, 4'096, 4'097, 8'192}) {
        QString text = u"あ"_s.repeated(12'000);
        text[at] = mark[0];
        Shown s(text);
        QVERIFY2(!startsRow(s.view, at), qPrintable(QString::number(at)));
    }
}

void TstTextView::keepsKinsoku()
{
    // Where a row is full just before the mark, the mark does not begin the next row.
    QFETCH(QString, mark);
    Shown probe(u"あ"_s.repeated(200));
    const Offset perRow = probe.view.rowAround(0).second;
    QVERIFY(perRow > 4 && perRow < 200);
    Shown s(u"あ"_s.repeated(int(perRow)) + mark + u"あ"_s.repeated(10));
    QVERIFY(!startsRow(s.view, perRow));
    // Without the mark there, the row breaks right before it.
    QVERIFY(startsRow(probe.view, perRow));
}

void TstTextView::tabStopsEvery720Twips_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("stops"); // where the character after the tabs is
    QTest::newRow("tab") << u"\t"_s << 1;
    QTest::newRow("text then tab") << u"ab\t"_s << 1;
    QTest::newRow("two tabs") << u"\t\t"_s << 2;
    QTest::newRow("text past two stops") << u"abcdefghijklm\t"_s << 3;
}

void TstTextView::tabStopsEvery720Twips()
{
    // 720 twips are half an inch: 48 pixels at 96 dots per inch, 72 at 144.
    QFETCH(QString, before);
    QFETCH(int, stops);
    Shown s(before + u"x"_s);
    const int stop = s.view.logicalDpiX() / 2;
    QCOMPARE(s.view.caretRect(before.size()).left() - s.view.caretRect(0).left(), stops * stop);
}

void TstTextView::separatorsAreDrawnAsMarks_data()
{
    QTest::addColumn<QChar>("c");
    QTest::newRow("U+2028") << QChar(0x2028);
    QTest::newRow("U+2029") << QChar(0x2029);
    QTest::newRow("U+FDD0") << QChar(0xFDD0);
    QTest::newRow("U+FDD1") << QChar(0xFDD1);
}

void TstTextView::separatorsAreDrawnAsMarks()
{
    // Characters of the text, not breaks: one row, the character takes room, and the
    // offsets around it are the text's.
    QFETCH(QChar, c);
    const QString text = u"ab"_s + c + u"cd"_s;
    Shown s(text);
    TextView& v = s.view;
    QCOMPARE(v.rowAround(0), std::make_pair(Offset(0), Offset(5)));
    QCOMPARE(v.caretRect(4).top(), v.caretRect(0).top());
    QVERIFY(v.caretRect(3).left() > v.caretRect(2).left());
    for (Offset at = 0; at < 5; ++at)
        QCOMPARE(v.offsetAt(s.at(at) - QPoint(1, 0)), at);
}

void TstTextView::longLinesKeepCharactersWhole_data()
{
    QTest::addColumn<QString>("character");
    QTest::newRow("surrogate pair") << u"\U0001F600"_s;
    QTest::newRow("letter and mark") << u"e\u0301"_s;
    QTest::newRow("letter and two marks") << u"a\u0308\u0301"_s;
}

void TstTextView::longLinesKeepCharactersWhole()
{
    // A line too long to lay out whole is laid out in pieces; where a piece would end
    // inside a character, the character stays whole in one row.
    QFETCH(QString, character);
    const QString text = u"x"_s.repeated(4095) + character + u"y"_s.repeated(20'000);
    Shown s(text, {2000, 300});
    TextView& v = s.view;
    for (qsizetype i = 1; i < character.size(); ++i) {
        const auto [from, to] = v.rowAround(4095 + i);
        QVERIFY2(from <= 4095 && to >= 4095 + character.size(),
                 qPrintable(u"%1 %2"_s.arg(from).arg(to)));
    }
}

void TstTextView::selectionColours()
{
    // Selected text on the Highlight colour: the active group's while the view has the
    // focus, the inactive group's otherwise.
    Shown s(u"a      b"_s);
    TextView& v = s.view;
    QPalette p = v.palette();
    p.setColor(QPalette::Active, QPalette::Highlight, QColor(200, 0, 0));
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0, 0, 200));
    v.setPalette(p);
    v.setSelection(1, 7);
    const QPoint inSelection = s.at(4);
    const QPoint outside = s.at(4) + QPoint(0, 3 * v.caretRect(0).height());
    const auto colourAt = [&](QPoint at) { return v.viewport()->grab().toImage().pixelColor(at); };
    s.focus();
    QCOMPARE(colourAt(inSelection), QColor(200, 0, 0));
    QCOMPARE(colourAt(outside), v.palette().color(QPalette::Base));
    v.clearFocus();
    QTRY_VERIFY(!v.hasFocus());
    QCOMPARE(colourAt(inSelection), QColor(0, 0, 200));
}

void TstTextView::caretBlinks_data()
{
    QTest::addColumn<int>("flashTime");
    QTest::newRow("blinks") << 200;
    QTest::newRow("steady") << 0;
}

void TstTextView::caretBlinks()
{
    QFETCH(int, flashTime);
    const int before = QApplication::cursorFlashTime();
    const auto restore = qScopeGuard([before] { QApplication::setCursorFlashTime(before); });
    QApplication::setCursorFlashTime(flashTime);
    Shown s(u"text"_s);
    QVERIFY(!s.view.caretShown()); // no focus, no caret
    s.focus();
    QVERIFY(s.view.caretShown());
    if (flashTime > 0) {
        // Off and on again, each for half the flash time.
        QElapsedTimer t;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(!s.view.caretShown(), 5 * flashTime);
        QTRY_VERIFY_WITH_TIMEOUT(s.view.caretShown(), 5 * flashTime);
        QVERIFY2(t.elapsed() >= flashTime - 20, qPrintable(QString::number(t.elapsed())));
    } else {
        QTest::qWait(300);
        QVERIFY(s.view.caretShown());
    }
    s.view.clearFocus();
    QTRY_VERIFY(!s.view.caretShown());
}

void TstTextView::onlyLinesOnScreenAreLaidOut()
{
    Shown s;
    TextView& v = s.view;
    v.setBuffer(manyLines(1'000'000, u"a line of the document"_s));
    QCOMPARE(v.buffer().lineCount(), 1'000'000);
    v.repaint();
    const int onScreen = v.viewport()->height() / v.caretRect(0).height() + 1;
    QVERIFY2(v.layoutsCached() <= 4 * onScreen + 64,
             qPrintable(QString::number(v.layoutsCached())));
    // Scrolled page by page for a while, and to the middle and the end by the bar.
    for (int i = 0; i < 200; ++i) {
        v.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        v.repaint();
    }
    QVERIFY(v.firstVisibleLine() >= 200 * (onScreen - 2));
    // A page is the rows the area shows whole: the row cut by the area's bottom is on the
    // next page.
    const Offset cut = v.offsetAt(QPoint(0, v.viewport()->height() - 1));
    v.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QVERIFY2(v.offsetAt(QPoint(0, 0)) <= cut,
             qPrintable(u"%1 %2"_s.arg(v.offsetAt(QPoint(0, 0))).arg(cut)));
    QScrollBar* bar = v.verticalScrollBar();
    bar->setSliderPosition(bar->maximum() / 2);
    v.repaint();
    QVERIFY2(std::abs(v.firstVisibleLine() - 500'000) < 20'000,
             qPrintable(QString::number(v.firstVisibleLine())));
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    v.repaint();
    QVERIFY2(v.layoutsCached() <= 4 * onScreen + 64,
             qPrintable(QString::number(v.layoutsCached())));
    // A taller area at the end shows more of the lines before: the last stays the last.
    QTest::qWait(20); // the scroll bar shows, and the text wraps beside it
    QVERIFY(bar->isVisible());
    const qint64 first = v.firstVisibleLine();
    v.resize(v.width(), v.height() + 100);
    QVERIFY(v.firstVisibleLine() < first);
    QCOMPARE(bar->value(), bar->maximum());
    const QRect last = v.caretRect(v.buffer().size());
    QVERIFY(v.viewport()->rect().contains(last));
    // Below it, less than a row's room and the margin.
    QVERIFY(v.viewport()->height() - last.bottom() < 2 * last.height());
}

void TstTextView::scrollsOverBigDocuments_data()
{
    QTest::addColumn<qint64>("lines");
    QTest::addColumn<QString>("line");
    QTest::newRow("3 million lines") << qint64(3'000'000) << u"x"_s;
    QTest::newRow("lines that wrap") << qint64(100'000) << u"wrapping words "_s.repeated(20);
    QTest::newRow("one line of 20 million characters") << qint64(1) << u"ab "_s.repeated(6'666'667);
}

void TstTextView::scrollsOverBigDocuments()
{
    // To the end and back by the caret, by the scroll bar, and by rows, laying out only
    // what comes on screen (a test that would never finish otherwise).
    QFETCH(qint64, lines);
    QFETCH(QString, line);
    Shown s;
    TextView& v = s.view;
    v.setBuffer(manyLines(lines, line));
    const Offset end = v.buffer().size();
    v.setCaret(end);
    v.ensureCaretVisible();
    v.repaint();
    QVERIFY(v.viewport()->rect().contains(v.caretRect()));
    QCOMPARE(v.offsetAt(v.caretRect().center() + QPoint(5, 0)), end);
    QScrollBar* bar = v.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    // The last row is the area's last: no further to scroll.
    QVERIFY(!v.scrollByRows(1));
    QVERIFY(v.scrollByRows(-1));
    QVERIFY(v.scrollByRows(1));
    QCOMPARE(bar->value(), bar->maximum());
    // The bar's middle shows the document's middle, roughly.
    bar->setSliderPosition(bar->maximum() / 2);
    v.repaint();
    const Offset middle = v.offsetAt(QPoint(10, 10));
    QVERIFY2(std::abs(middle - end / 2) < end / 10 + 100,
             qPrintable(u"%1 of %2"_s.arg(middle).arg(end)));
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(v.offsetAt(QPoint(0, 0)), 0);
    v.setCaret(end / 3);
    v.ensureCaretVisible();
    QVERIFY(v.viewport()->rect().contains(v.caretRect()));
    QVERIFY(v.layoutsCached() < 300);
}

void TstTextView::mouseSelects_data()
{
    // Offsets in "alpha beta gamma\nsecond line here\nthird": presses, in order, with the
    // last one's kind, and the selection then (anchor, caret).
    QTest::addColumn<QList<int>>("presses");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::newRow("click") << QList<int>{8} << u"click"_s << 8 << 8;
    QTest::newRow("click in the selection") << QList<int>{2, 14, 9} << u"drag, click"_s << 9 << 9;
    QTest::newRow("drag") << QList<int>{2, 14} << u"drag"_s << 2 << 14;
    QTest::newRow("drag back over a line") << QList<int>{20, 3} << u"drag"_s << 20 << 3;
    QTest::newRow("shift click") << QList<int>{3, 12} << u"shift"_s << 3 << 12;
    QTest::newRow("double click") << QList<int>{7} << u"double"_s << 6 << 10;
    QTest::newRow("triple click") << QList<int>{20} << u"triple"_s << 17 << 34;
    QTest::newRow("double click, drag by words")
        << QList<int>{7, 13} << u"double drag"_s << 6 << 16;
}

void TstTextView::doubleClickSelectsAJapaneseWord_data()
{
    // Qt's word boundaries, as the text widget takes them: a run of katakana is a word.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("word");
    QTest::newRow("katakana") << u"日本語のテキストです。"_s << 5 << u"テキスト"_s;
    QTest::newRow("latin among kana") << u"これはQtです"_s << 3 << u"Qt"_s;
}

void TstTextView::doubleClickSelectsAJapaneseWord()
{
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(QString, word);
    Shown s(text);
    QTest::mouseDClick(s.area(), Qt::LeftButton, {}, s.at(at));
    QCOMPARE(s.view.selectedText(), word);
}

void TstTextView::mouseSelects()
{
    QFETCH(QList<int>, presses);
    QFETCH(QString, kind);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    Shown s(u"alpha beta gamma\nsecond line here\nthird"_s);
    QWidget* area = s.area();
    const QPoint first = s.at(presses.first());
    if (kind == u"click") {
        QTest::mouseClick(area, Qt::LeftButton, {}, first);
    } else if (kind == u"drag") {
        QTest::mousePress(area, Qt::LeftButton, {}, first);
        QTest::mouseMove(area, s.at(presses[1]) - QPoint(2, 0));
        QTest::mouseRelease(area, Qt::LeftButton, {}, s.at(presses[1]) - QPoint(2, 0));
    } else if (kind == u"drag, click") {
        QTest::mousePress(area, Qt::LeftButton, {}, first);
        QTest::mouseMove(area, s.at(presses[1]));
        QTest::mouseRelease(area, Qt::LeftButton, {}, s.at(presses[1]));
        QVERIFY(s.view.hasSelection());
        QTest::mouseClick(area, Qt::LeftButton, {}, s.at(presses[2]) - QPoint(2, 0),
                          QApplication::doubleClickInterval() + 10);
    } else if (kind == u"shift") {
        QTest::mouseClick(area, Qt::LeftButton, {}, first);
        QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, s.at(presses[1]) - QPoint(2, 0));
    } else if (kind == u"double") {
        QTest::mouseDClick(area, Qt::LeftButton, {}, first);
    } else if (kind == u"triple") {
        QTest::mouseDClick(area, Qt::LeftButton, {}, first);
        QTest::mouseClick(area, Qt::LeftButton, {}, first);
    } else if (kind == u"double drag") {
        QTest::mousePress(area, Qt::LeftButton, {}, first);
        QTest::mouseRelease(area, Qt::LeftButton, {}, first);
        QTest::mouseDClick(area, Qt::LeftButton, {}, first);
        // mouseDClick ends with a release: press again as a held double click would.
        QMouseEvent dbl(QEvent::MouseButtonDblClick, first, area->mapToGlobal(first),
                        Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(area, &dbl);
        QTest::mouseMove(area, s.at(presses[1]));
        QMouseEvent move(QEvent::MouseMove, s.at(presses[1]), area->mapToGlobal(s.at(presses[1])),
                         Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(area, &move);
        QTest::mouseRelease(area, Qt::LeftButton, {}, s.at(presses[1]));
    }
    QCOMPARE(s.view.anchor(), anchor);
    QCOMPARE(s.view.caret(), caret);
}

void TstTextView::dragSelectingScrolls()
{
    // A drag past the area's bottom scrolls on while the pointer stays there, selecting.
    Shown s;
    s.view.setBuffer(manyLines(1'000, u"line"_s));
    QWidget* area = s.area();
    QTest::mousePress(area, Qt::LeftButton, {}, s.at(0));
    const QPoint below(20, area->height() + 30);
    QMouseEvent move(QEvent::MouseMove, below, area->mapToGlobal(below), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(area, &move);
    QTRY_VERIFY(s.view.firstVisibleLine() > 20);
    QTest::mouseRelease(area, Qt::LeftButton, {}, below);
    const qint64 stopped = s.view.firstVisibleLine();
    QCOMPARE(s.view.anchor(), 0);
    QVERIFY(s.view.buffer().lineAt(s.view.caret()) >= stopped);
    QTest::qWait(200);
    QCOMPARE(s.view.firstVisibleLine(), stopped);
}

void TstTextView::wheelScrolls()
{
    Shown s;
    TextView& v = s.view;
    v.setBuffer(manyLines(1'000, u"line"_s));
    const QPoint at(20, 20);
    const auto turn = [&](int degrees8, Qt::KeyboardModifiers modifiers = {}) {
        QWheelEvent wheel(at, s.area()->mapToGlobal(at), QPoint(), QPoint(0, degrees8),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(s.area(), &wheel);
    };
    turn(-120);
    QCOMPARE(v.firstVisibleLine(), QApplication::wheelScrollLines());
    // A touchpad's small steps add up.
    for (int i = 0; i < 4; ++i)
        turn(-30);
    QCOMPARE(v.firstVisibleLine(), 2 * QApplication::wheelScrollLines());
    turn(240);
    QCOMPARE(v.firstVisibleLine(), 0);
    // With Ctrl a page; with Ctrl on text that cannot be edited, the text grows.
    const int page = v.rowsPerPage();
    turn(-120, Qt::ControlModifier);
    QCOMPARE(v.firstVisibleLine(), page);
    v.setReadOnly(true);
    const qreal size = v.font().pointSizeF();
    turn(120, Qt::ControlModifier);
    QCOMPARE(v.font().pointSizeF(), size + 1);
    QCOMPARE(v.firstVisibleLine(), page);
}

void TstTextView::middleClickPastesThePrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        QSKIP("no primary selection on this platform");
    Shown s(u"one two"_s);
    s.view.setSelection(0, 3);
    clipboard->setText(u"pasted "_s, QClipboard::Selection);
    QTest::mouseClick(s.area(), Qt::MiddleButton, {}, s.at(4) - QPoint(3, 0));
    QCOMPARE(s.view.buffer().text(), u"one pasted two"_s);
    QCOMPARE(s.view.caret(), 11);
    QVERIFY(!s.view.hasSelection());
}

void TstTextView::selectingSetsThePrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        QSKIP("no primary selection on this platform");
    Shown s(u"alpha beta\ngamma"_s);
    clipboard->setText(u"before"_s, QClipboard::Selection);
    QTest::mousePress(s.area(), Qt::LeftButton, {}, s.at(6));
    QTest::mouseMove(s.area(), s.at(13));
    QCOMPARE(clipboard->text(QClipboard::Selection), u"before"_s); // not while dragging
    QTest::mouseRelease(s.area(), Qt::LeftButton, {}, s.at(13));
    QCOMPARE(clipboard->text(QClipboard::Selection), u"beta\nga"_s);
    s.view.selectAll();
    QCOMPARE(clipboard->text(QClipboard::Selection), u"alpha beta\ngamma"_s);
    // What was selected stays the selection's text after an edit.
    s.view.setSelection(0, 5);
    s.view.buffer().replace(0, 5, u"ALPHA!"_s);
    QCOMPARE(clipboard->text(QClipboard::Selection), u"alpha"_s);
}

void TstTextView::contextMenuHasTheTextWidgetsEntries_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<bool>("undo");
    QTest::addColumn<bool>("inWindow"); // in an active window whose Edit menu has shortcuts
    QTest::newRow("editable, nothing selected") << false << false << false << false;
    QTest::newRow("editable, a selection and an edit") << false << true << true << false;
    QTest::newRow("read-only") << true << true << false << false;
    QTest::newRow("in a window with an Edit menu") << false << true << true << true;
}

void TstTextView::contextMenuHasTheTextWidgetsEntries()
{
    // The entries, their order, shortcuts and which are enabled, as the plain-text widget
    // of Qt has them (under the Japanese translation), in the same state.
    QFETCH(bool, readOnly);
    QFETCH(bool, selection);
    QFETCH(bool, undo);
    QFETCH(bool, inWindow);
    Clipboard::SetText(u"something"_s);
    QMainWindow window;
    auto* old = new QPlainTextEdit(u"some text"_s);
    window.setCentralWidget(old);
    if (inWindow) {
        // The window's own shortcuts, which the text widget's menu does not show.
        QMenu* edit = window.menuBar()->addMenu(u"編集(&E)"_s);
        for (const auto key : {QKeySequence::Undo, QKeySequence::Cut, QKeySequence::Copy,
                               QKeySequence::Paste, QKeySequence::SelectAll})
            edit->addAction(u"entry"_s)->setShortcut(key);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    Shown s(u"some text"_s);
    if (inWindow) {
        s.view.setParent(&window);
        s.view.show();
    }
    if (undo) {
        old->textCursor().insertText(u"x"_s);
        s.view.insertText(u"x"_s);
    }
    if (selection) {
        QTextCursor c = old->textCursor();
        c.setPosition(1);
        c.setPosition(4, QTextCursor::KeepAnchor);
        old->setTextCursor(c);
        s.view.setSelection(1, 4);
    }
    old->setReadOnly(readOnly);
    s.view.setReadOnly(readOnly);
    const auto entries = [](QMenu* menu) {
        QStringList texts;
        for (const QAction* a : menu->actions()) {
            texts << (a->isSeparator() ? u"-"_s
                      : a->isEnabled() ? a->text()
                                       : u"("_s + a->text() + u")"_s);
        }
        return texts;
    };
    std::unique_ptr<QMenu> expected(old->createStandardContextMenu());
    std::unique_ptr<QMenu> menu(s.view.createStandardContextMenu());
    QCOMPARE(entries(menu.get()), entries(expected.get()));
    const QString all = entries(menu.get()).join(u' ');
    for (const QString& word :
         readOnly ? QStringList{u"コピー"_s, u"すべてを選択"_s}
                  : QStringList{u"元に戻す"_s, u"やり直す"_s, u"切り取り"_s, u"コピー"_s,
                                u"貼り付け"_s, u"削除"_s, u"すべてを選択"_s})
        QVERIFY2(all.contains(word), qPrintable(all));
    if (inWindow)
        QVERIFY2(!all.contains(u"Ctrl+Z"_s) && all.contains(u"Ctrl+Shift+Z"_s), qPrintable(all));
    s.view.setParent(nullptr);
}

void TstTextView::contextMenuEntriesAct()
{
    Shown s(u"one two three"_s);
    TextView& v = s.view;
    const auto trigger = [&](const QString& name) {
        std::unique_ptr<QMenu> menu(v.createStandardContextMenu());
        QAction* a = menu->findChild<QAction*>(name);
        QVERIFY(a);
        a->trigger();
    };
    v.setSelection(4, 8);
    trigger(u"edit-cut"_s);
    QCOMPARE(v.buffer().text(), u"one three"_s);
    QCOMPARE(Clipboard::GetText(), u"two "_s);
    trigger(u"edit-undo"_s);
    QCOMPARE(v.buffer().text(), u"one two three"_s);
    trigger(u"edit-redo"_s);
    QCOMPARE(v.buffer().text(), u"one three"_s);
    v.setCaret(0);
    trigger(u"edit-paste"_s);
    QCOMPARE(v.buffer().text(), u"two one three"_s);
    trigger(u"select-all"_s);
    QCOMPARE(v.selectedText(), u"two one three"_s);
    trigger(u"edit-delete"_s);
    QCOMPARE(v.buffer().text(), QString());
    // The right button opens the menu where it was pressed.
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10),
                        s.area()->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(s.area(), &e);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    QApplication::activePopupWidget()->close();
}

void TstTextView::dropsText_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << QUrl() << u"one dropped two"_s;
    QTest::newRow("a link from a browser")
        << QUrl(u"https://example.org/"_s) << u"one dropped two"_s;
    // A file's drop is the window's: the view leaves it alone.
    QTest::newRow("file") << QUrl::fromLocalFile(u"/tmp/some file.txt"_s) << u"one two"_s;
}

void TstTextView::dropsText()
{
    QFETCH(QUrl, url);
    QFETCH(QString, expected);
    const bool file = url.isLocalFile();
    Shown s(u"one two"_s);
    QMimeData data;
    if (!url.isEmpty())
        data.setUrls({url});
    data.setText(u"dropped "_s);
    const QPoint pos = s.at(4) - QPoint(3, 0);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(pos, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(s.area(), &enter);
    QCOMPARE(enter.isAccepted(), !file);
    QDragMoveEvent move(pos, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(s.area(), &move);
    QDropEvent drop(pos, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(s.area(), &drop);
    QCOMPARE(s.view.buffer().text(), expected);
    QCOMPARE(drop.isAccepted(), !file);
    if (!file) {
        QCOMPARE(s.view.caret(), 12);
        s.view.undo();
        QCOMPARE(s.view.buffer().text(), u"one two"_s);
    }
}

void TstTextView::dragOverTheEdgeScrolls()
{
    // Text dragged over the area's bottom edge scrolls the text up to bring the place to
    // drop it on screen; away from the edges it stops.
    Shown s;
    s.view.setBuffer(manyLines(1'000, u"line"_s));
    QMimeData data;
    data.setText(u"dropped"_s);
    const Qt::DropActions actions = Qt::CopyAction;
    const QPoint edge(20, s.area()->height() - 3);
    QDragEnterEvent enter(edge, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(s.area(), &enter);
    QTRY_VERIFY(s.view.firstVisibleLine() > 10);
    const QPoint middle(1, s.area()->height() / 2);
    QDragMoveEvent move(middle, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(s.area(), &move);
    const qint64 stopped = s.view.firstVisibleLine();
    QTest::qWait(200);
    QCOMPARE(s.view.firstVisibleLine(), stopped);
    const qint64 line = s.view.buffer().lineAt(s.view.offsetAt(middle));
    QDropEvent drop(middle, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(s.area(), &drop);
    QCOMPARE(s.view.buffer().lineAt(s.view.caret()), line);
    QCOMPARE(s.view.buffer().lineText(line), u"dropped"_s + u"line"_s);
}

void TstTextView::dragWithinMovesAsOneStep()
{
    // The selection dragged to another place in the view moves there; one undo puts it
    // back. The drop comes while the drag runs, as the pointer would bring it.
    Shown s(u"alpha beta\r\ngamma\r\ndelta"_s);
    TextView& v = s.view;
    QCOMPARE(v.buffer().text(), u"alpha beta\ngamma\ndelta"_s);
    v.setSelection(0, 6);
    const QPoint target = s.at(16) + QPoint(6, 0); // the end of "gamma"
    bool dropped = false;
    QTimer::singleShot(100, [&] {
        QDrag* drag = v.viewport()->findChild<QDrag*>();
        if (!drag)
            return;
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(target, actions, drag->mimeData(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(v.viewport(), &enter);
        QDragMoveEvent over(target, actions, drag->mimeData(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(v.viewport(), &over);
        // A move, as the view asks for when the text is its own.
        QCOMPARE(over.dropAction(), Qt::MoveAction);
        QDropEvent drop(target, actions, drag->mimeData(), Qt::LeftButton, {});
        drop.setDropAction(over.dropAction());
        QCoreApplication::sendEvent(v.viewport(), &drop);
        dropped = true;
        QDrag::cancel();
    });
    QTest::mousePress(s.area(), Qt::LeftButton, {}, s.at(2));
    QMouseEvent move(QEvent::MouseMove, s.at(5), s.area()->mapToGlobal(s.at(5)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(s.area(), &move);
    QVERIFY(dropped);
    QCOMPARE(v.buffer().text(), u"beta\ngammaalpha \ndelta"_s);
    QCOMPARE(v.caret(), 16);
    // The breaks keep their own ends.
    QCOMPARE(v.buffer().endOf(0), codec::LineEnd::CRLF);
    QCOMPARE(v.buffer().endOf(1), codec::LineEnd::CRLF);
    v.undo();
    QCOMPARE(v.buffer().text(), u"alpha beta\ngamma\ndelta"_s);
    QVERIFY(!v.buffer().canUndo());
}

void TstTextView::readOnlyTakesNoEdits()
{
    Shown s(u"fixed"_s);
    TextView& v = s.view;
    s.focus();
    v.setReadOnly(true);
    QVERIFY(!v.caretShown());
    v.insertText(u"x"_s);
    v.setSelection(0, 2);
    v.deleteSelection();
    v.cut();
    v.paste();
    QMimeData data;
    data.setText(u"dropped"_s);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(s.area(), &drop);
    QVERIFY(!drop.isAccepted());
    QCOMPARE(v.buffer().text(), u"fixed"_s);
    // Selecting and copying still work.
    v.copy();
    QCOMPARE(Clipboard::GetText(), u"fi"_s);
    v.setReadOnly(false);
    QVERIFY(v.caretShown());
    v.insertText(u"x"_s);
    QCOMPARE(v.buffer().text(), u"xxed"_s);
}

void TstTextView::followsTheBuffer()
{
    // Changes made to the buffer by others (the window's commands, undo) move the caret
    // with the text and are drawn.
    Shown s(u"first\nsecond\nthird"_s);
    TextView& v = s.view;
    QSignalSpy changed(&v, &TextView::textChanged);
    QSignalSpy moved(&v, &TextView::caretMoved);
    v.setSelection(8, 10);
    const int rowHeight = v.caretRect(0).height();
    QCOMPARE(v.caretRect(13).top(), 2 * rowHeight + v.caretRect(0).top());
    v.buffer().replace(0, 0, u"new\n"_s);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(v.anchor(), 12);
    QCOMPARE(v.caret(), 14);
    QCOMPARE(v.selectedText(), u"co"_s);
    // The rows below moved down a row.
    QCOMPARE(v.caretRect(17).top(), 3 * rowHeight + v.caretRect(0).top());
    // Taking text around the caret puts it at the change.
    v.buffer().replace(10, 16, u""_s);
    QCOMPARE(v.caret(), 10);
    QCOMPARE(v.anchor(), 10);
    QVERIFY(moved.count() >= 3);
    v.buffer().undo();
    QCOMPARE(v.buffer().text(), u"new\nfirst\nsecond\nthird"_s);
    // The lines on screen stay there when lines come and go above them.
    v.setBuffer(manyLines(1'000, u"line"_s));
    v.scrollByRows(500);
    QCOMPARE(v.firstVisibleLine(), 500);
    v.buffer().replace(0, 0, u"one\ntwo\n"_s);
    QCOMPARE(v.firstVisibleLine(), 502);
    v.buffer().replace(0, v.buffer().lineStart(3), u""_s);
    QCOMPARE(v.firstVisibleLine(), 499);
    // A new document is shown from its start.
    v.setCaret(15);
    v.setBuffer(manyLines(10, u"ten"_s));
    QCOMPARE(v.caret(), 0);
    QCOMPARE(v.firstVisibleLine(), 0);
    QCOMPARE(v.rowAround(4), std::make_pair(Offset(4), Offset(7)));
}

QTEST_MAIN(TstTextView)
#include "tst_textview.moc"
