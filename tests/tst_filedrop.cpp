// Files dropped from a file manager onto the window open as the Open command opens a
// chosen file, after the unsaved-changes question; text dropped into the text area is
// inserted as usual.
#include "app/FileDrop.h"
#include "app/Footer.h"
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "testsupport.h"

#include <QApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The widget that a drag over pos (in window's coordinates) is delivered to: the one
// under the point, or the nearest of its parents that takes drops.
QWidget* dropTarget(QWidget* window, QPoint pos)
{
    QWidget* w = window->childAt(pos);
    if (!w)
        w = window;
    while (w && !w->acceptDrops())
        w = w->parentWidget();
    return w;
}

struct DragResult {
    bool entered = false; // the drag was taken when it came over the widget
    bool dropped = false; // the drop was taken
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags data over the window at pos, as a file manager does, and drops it there.
DragResult dragAndDrop(QWidget* window, QPoint pos, const QMimeData& data,
                       Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
{
    DragResult r;
    QWidget* target = dropTarget(window, pos);
    if (!target)
        return r;
    const QPoint local = target->mapFrom(window, pos);
    QDragEnterEvent enter(local, actions, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(target, &enter);
    r.entered = enter.isAccepted();
    if (!r.entered)
        return r;
    QDragMoveEvent move(local, actions, &data, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return r;
    QDropEvent drop(QPointF(local), actions, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(move.dropAction());
    drop.setAccepted(false);
    QApplication::sendEvent(target, &drop);
    r.dropped = drop.isAccepted();
    r.action = drop.dropAction();
    return r;
}

// What a file manager offers for files: their URLs, and their paths as text.
void setFiles(QMimeData& data, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    data.setText(paths.join(u'\n'));
}

} // namespace

class TstFileDrop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void firstLocalFile_data();
    void firstLocalFile();
    void fileDropOpens_data();
    void fileDropOpens();
    void unsavedChangesKept();
    void fileIsNeverMoved_data();
    void fileIsNeverMoved();
    void textDropIsInserted();

private:
    QString writeDocument(const QString& name, const QByteArray& bytes);
    QTemporaryDir m_dir;
};

void TstFileDrop::initTestCase()
{
    prepareApplication(*qApp);
    QVERIFY(m_dir.isValid());
}

QString TstFileDrop::writeDocument(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    if (!testsupport::writeFile(path, bytes))
        return {};
    return path;
}

void TstFileDrop::firstLocalFile_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("file");
    QTest::newRow("one file") << QStringList{u"file:///home/u/メモ.txt"_s} << u"/home/u/メモ.txt"_s;
    QTest::newRow("first of two") << QStringList{u"file:///a.txt"_s, u"file:///b.txt"_s}
                                  << u"/a.txt"_s;
    QTest::newRow("remote skipped")
        << QStringList{u"https://example.org/x.txt"_s, u"file:///tmp/y.txt"_s} << u"/tmp/y.txt"_s;
    QTest::newRow("no local file") << QStringList{u"https://example.org/x.txt"_s} << QString();
    QTest::newRow("no URL at all") << QStringList{} << QString();
}

void TstFileDrop::firstLocalFile()
{
    QFETCH(QStringList, urls);
    QFETCH(QString, file);
    QMimeData data;
    data.setText(u"/not/a/url.txt"_s);
    if (!urls.isEmpty())
        data.setUrls(QUrl::fromStringList(urls));
    QCOMPARE(FileDrop::firstLocalFile(&data), file);
}

void TstFileDrop::fileDropOpens_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("text area") << u"textRich"_s;
    QTest::newRow("toolbar") << u"Toolbar1"_s;
    QTest::newRow("footer") << u"picFoot"_s;
}

void TstFileDrop::fileDropOpens()
{
    QFETCH(QString, where);
    const QString first = writeDocument(u"落とした.txt"_s, "\x93\xfa\x96\x7b\r\n"); // 日本 in cp932
    const QString second = writeDocument(u"second.txt"_s, "second\r\n");
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    ScriptedPrompts prompts;
    prompts.msgBoxAnswers = {mb::IDNO}; // do not save the typed text
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::keyClicks(WindowAccess::text(w).widget(), u"unsaved"_s);

    auto* part = w.findChild<QWidget*>(where);
    QVERIFY(part);
    const QPoint pos = part->mapTo(&w, part->rect().center());
    QMimeData data;
    setFiles(data, {first, second});
    const DragResult r = dragAndDrop(&w, pos, data);
    QVERIFY(r.entered);
    QVERIFY(r.dropped);
    QCOMPARE(r.action, Qt::CopyAction);

    // The file opens after the drop has returned to the file manager.
    QTRY_COMPARE(w.windowTitle(), u"Mossline - "_s + first);
    QCOMPARE(WindowAccess::fileName(w), first);
    QCOMPARE(WindowAccess::text(w).Text(), u"日本\n"_s);
    QVERIFY(!canUndo(w));
    // The question about the unsaved text came first, and was the only one.
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked.at(0).kind, ScriptedPrompts::Kind::MsgBox);
}

void TstFileDrop::unsavedChangesKept()
{
    const QString file = writeDocument(u"kept.txt"_s, "other text\r\n");
    QVERIFY(!file.isEmpty());
    ScriptedPrompts prompts;
    prompts.msgBoxAnswers = {mb::IDCANCEL};
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::keyClicks(WindowAccess::text(w).widget(), u"unsaved"_s);

    QMimeData data;
    setFiles(data, {file});
    QWidget* text = WindowAccess::text(w).widget();
    const DragResult r = dragAndDrop(&w, text->mapTo(&w, text->rect().center()), data);
    QVERIFY(r.dropped);
    QTRY_COMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked.at(0).kind, ScriptedPrompts::Kind::MsgBox);
    QCoreApplication::processEvents();
    QCOMPARE(WindowAccess::text(w).Text(), u"unsaved"_s);
    QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_s);
    QVERIFY(WindowAccess::fileName(w).isEmpty());
    QVERIFY(canUndo(w));
}

void TstFileDrop::fileIsNeverMoved_data()
{
    QTest::addColumn<int>("offered");
    QTest::addColumn<int>("taken");
    QTest::newRow("copy or move") << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::CopyAction);
    QTest::newRow("move or link") << int(Qt::MoveAction | Qt::LinkAction) << int(Qt::LinkAction);
    QTest::newRow("move only") << int(Qt::MoveAction) << int(Qt::IgnoreAction);
}

// A file manager deletes a file that was dropped with a move: the window asks for a copy
// (or a link), and refuses a drag that offers only a move.
void TstFileDrop::fileIsNeverMoved()
{
    QFETCH(int, offered);
    QFETCH(int, taken);
    const QString file = writeDocument(u"stays.txt"_s, "stays\r\n");
    QVERIFY(!file.isEmpty());
    ScriptedPrompts prompts;
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QMimeData data;
    setFiles(data, {file});
    QWidget* text = WindowAccess::text(w).widget();
    const DragResult r =
        dragAndDrop(&w, text->mapTo(&w, text->rect().center()), data, Qt::DropActions(offered));
    if (taken == Qt::IgnoreAction) {
        QVERIFY(!r.entered);
        QCoreApplication::processEvents();
        QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_s);
        // Not taken as text either: the file's name is not typed into the document.
        QCOMPARE(WindowAccess::text(w).Text(), QString());
    } else {
        QVERIFY(r.dropped);
        QCOMPARE(int(r.action), taken);
        QTRY_COMPARE(WindowAccess::fileName(w), file);
    }
    QVERIFY(QFile::exists(file));
}

void TstFileDrop::textDropIsInserted()
{
    ScriptedPrompts prompts;
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WindowAccess::text(w).SetText(u"前後"_s);

    QMimeData data;
    data.setText(u"テキスト\r\n二行目"_s);
    // Over the end of the only line: the text goes in there.
    const TextView* area = WindowAccess::text(w).widget();
    const QPoint pos = area->viewport()->mapTo(&w, area->caretRect(area->buffer().size()).center());
    const DragResult r = dragAndDrop(&w, pos, data);
    QVERIFY(r.dropped);
    QCoreApplication::processEvents();
    QCOMPARE(WindowAccess::text(w).Text(), u"前後テキスト\n二行目"_s);
    QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_s);
    QVERIFY(prompts.asked.isEmpty());
}

QTEST_MAIN(TstFileDrop)
#include "tst_filedrop.moc"
