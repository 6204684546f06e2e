// A background save of a buffer's snapshot as the window shows it: the progress over the
// text area while it runs, gone before the caller hears of the end; its stop button stops.
#include "buffer/BufferLoad.h"
#include "document/LoadProgress.h"
#include "document/SnapshotSave.h"

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

// Both tests load a file into a buffer, insert an x at its start and save the buffer's snapshot
// over that same file. The x tells the outcomes apart: a finished save leaves x plus the old
// bytes, a stopped one the old bytes alone. The result comes through the callback, and
// QTRY_COMPARE runs the event loop until it has.
class TstSnapshotSave : public QObject {
    Q_OBJECT

private slots:
    void showsProgressUntilDone();
    void stopButtonStops();

private:
    // A file of many lines, loaded.
    static bufferload::Loaded loaded(const QString& file, QByteArray* bytes)
    {
        // The space after \x7B ends that escape; a hex digit in its place would be read as part of
        // it.
        for (int i = 0; i < 20000; ++i)
            *bytes += "\x93\xFA\x96\x7B line " + QByteArray::number(i) + "\r\n";
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(*bytes) != bytes->size())
            return {};
        // QFile buffers what is written, so the file is closed before load reads it back.
        f.close();
        return bufferload::load(file);
    }
};

void TstSnapshotSave::showsProgressUntilDone()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"file"_s);
    QByteArray bytes;
    const bufferload::Loaded doc = loaded(file, &bytes);
    QVERIFY(doc.result.ok());
    doc.buffer->replace(0, 0, u"x"_s);
    QWidget area;
    area.resize(400, 300);
    bool progressGoneFirst = false;
    int calls = 0;
    FileResult result;
    buffersave::Options options;
    options.pieceChars = 1000;
    // Declared after area and the variables its callback writes to, so it is destroyed before
    // them.
    SnapshotSave save(doc.buffer->snapshot(), file, doc.format, &area, options,
                      [&](const FileResult& r, const fileaccess::DiskState&) {
                          ++calls;
                          result = r;
                          // A widget given to deleteLater remains a child of area until its
                          // deferred delete is handled. Handling those now means that only a
                          // progress not yet given up is still found.
                          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                          progressGoneFirst = area.findChildren<LoadProgress*>().isEmpty();
                      });
    QCOMPARE(area.findChildren<LoadProgress*>().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20000);
    QVERIFY2(result.ok(), qPrintable(result.reason));
    QVERIFY(progressGoneFirst);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), "x" + bytes);
}

void TstSnapshotSave::stopButtonStops()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"file"_s);
    QByteArray bytes;
    const bufferload::Loaded doc = loaded(file, &bytes);
    QVERIFY(doc.result.ok());
    doc.buffer->replace(0, 0, u"x"_s);
    QWidget area;
    int calls = 0;
    FileResult result;
    // The writer waits for its first piece until the button is pressed.
    std::atomic<bool> pressed{false};
    buffersave::testhooks::setWriterStep([&](buffersave::testhooks::WriterStep step) {
        // Holds the writer at its Waits step, since a save that finished before the click would
        // not end as Cancelled. The flag is set after the click, so the stop request is already
        // made when the writer goes on.
        while (step == buffersave::testhooks::WriterStep::Waits && !pressed)
            QThread::msleep(1);
    });
    buffersave::Options options;
    options.pieceChars = 10;
    SnapshotSave save(doc.buffer->snapshot(), file, doc.format, &area, options,
                      [&](const FileResult& r, const fileaccess::DiskState&) {
                          ++calls;
                          result = r;
                      });
    const QList<LoadProgress*> shown = area.findChildren<LoadProgress*>();
    QCOMPARE(shown.size(), 1);
    QAbstractButton* stop = shown.front()->findChild<QAbstractButton*>();
    QVERIFY(stop);
    stop->click();
    pressed = true;
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20000);
    // The hook refers to pressed, a local of this test, and is taken out once the save has
    // reported its end.
    buffersave::testhooks::setWriterStep({});
    QCOMPARE(result.kind, FileResult::Kind::Cancelled);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
}

QTEST_MAIN(TstSnapshotSave)
#include "tst_snapshotsave.moc"
