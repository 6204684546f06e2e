// What keeping the recovery record costs while typing in a large document: the time of
// each key press (the key, its edit and the events it leads to) with and without the
// record, the record's size and time to sync at the end, and the time of a record's
// first write.
//
//   recovery_bench [MB] [keys] [ms a key]      (default: 100 MB, 1000 keys, 10 ms)
//
// Keys come at most one every "ms a key" (fast typing), so that the record is written
// while typing goes on (after three seconds at the latest), its first write with a copy of
// the file; only the key itself is timed.
// The input is generated: code page 932 text with CRLF ends, about 70 bytes a line.
// Run it under a display (xvfb-run) or with QT_QPA_PLATFORM=offscreen.
//
//   recovery_bench replay [MB] [keys]          (default: 100 MB, 3000 keys)
//
// times, instead, the replay of a record at the next start: the file's bytes as its base
// and the keys as its edits, typed in one place, and typed in ten places far apart;
// beside it, the same edits applied one at a time to one string, and the base alone; and
// the record read from its file, and its text shown.

#include "document/RichTextBox.h"
#include "recovery/Journal.h"
#include "recovery/Record.h"
#include "recovery/RecordStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool writeInput(const QString& path, qint64 bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QStringEncoder cp932("windows-31j");
    const QString line =
        QStringLiteral("今日は東京で会議の資料を確認しました。The build took 12 s.\r\n");
    QByteArray block;
    for (int i = 0; i < 4096; ++i)
        block += cp932.encode(line);
    for (qint64 written = 0; written < bytes; written += block.size())
        out.write(block);
    return true;
}

struct Figures {
    std::vector<double> keyMs;
    double syncMs = 0;
    qint64 recordBytes = 0;
    qint64 cloneBytes = -1; // the file's bytes as a clone beside the record, if there is one
};

Figures typeKeys(const QString& path, int keys, int pace, const QString& stateFolder, bool record)
{
    Figures f;
    QWidget window;
    window.resize(800, 600);
    RichTextBox box(&window);
    box.widget()->resize(800, 600);
    window.show();
    if (!box.LoadFile(path).ok()) {
        std::fprintf(stderr, "could not load %s\n", qPrintable(path));
        return f;
    }
    std::unique_ptr<recovery::Journal> journal;
    if (record) {
        journal = std::make_unique<recovery::Journal>(box, stateFolder);
        journal->startFile(path);
    }
    box.widget()->setCaret(box.widget()->buffer().size() / 2);
    box.widget()->setFocus();
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    for (int i = 0; i < keys; ++i) {
        // Mostly letters, a line break now and then, and some corrections.
        const Qt::Key key = i % 40 == 39  ? Qt::Key_Return
                            : i % 10 == 9 ? Qt::Key_Backspace
                                          : Qt::Key(Qt::Key_A + i % 26);
        clock.start();
        QTest::keyClick(box.widget(), key);
        QCoreApplication::processEvents();
        f.keyMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (const qint64 left = pace - clock.elapsed(); left > 0)
            QTest::qWait(int(left));
    }
    if (journal) {
        clock.start();
        journal->sync();
        f.syncMs = double(clock.nsecsElapsed()) / 1e6;
        f.recordBytes = QFileInfo(journal->recordPath()).size();
        if (const QFileInfo clone(journal->recordPath() + QStringLiteral(".base")); clone.exists())
            f.cloneBytes = clone.size();
        journal->keepOnExit(); // the folder is removed with the run's scratch folder
    }
    return f;
}

// The record's first write, on the writer's thread: header, the copy of the file's bytes
// and their hash, synced.
double firstWriteMs(const QString& path, const QString& stateFolder)
{
    QWidget window;
    RichTextBox box(&window);
    if (!box.LoadFile(path).ok())
        return -1;
    recovery::Journal journal(box, stateFolder);
    journal.startFile(path);
    box.SetSelText(QStringLiteral("x"));
    QElapsedTimer clock;
    clock.start();
    journal.sync();
    return double(clock.nsecsElapsed()) / 1e6;
}

// The edits of keys typed at offset of a text of size characters, as the journal
// writes them: letters, a line break now and then, and some corrections; in places
// places, far apart, by turns.
std::vector<recovery::Edit> typedEdits(qsizetype size, int keys, int places)
{
    std::vector<recovery::Edit> out;
    std::vector<qsizetype> at;
    for (int p = 0; p < places; ++p)
        at.push_back(size * (2 * p + 1) / (2 * places));
    for (int i = 0; i < keys; ++i) {
        const int p = i * places / keys;
        // The places before this one have grown by what was typed there.
        qsizetype& here = at[size_t(p)];
        recovery::Edit e;
        if (i % 10 == 9) {
            e.offset = here - 1;
            e.removed = 1;
        } else {
            e.offset = here;
            e.inserted = i % 40 == 39 ? QStringLiteral("\r\n") : QString(QChar(u'a' + i % 26));
        }
        const qsizetype grown = e.inserted.size() - e.removed;
        for (size_t q = size_t(p); q < at.size(); ++q)
            at[q] += grown;
        out.push_back(std::move(e));
    }
    return out;
}

double msSince(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

int benchReplay(const QString& path, int keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    recovery::RecordContents record;
    record.usable = true;
    record.header.base = recovery::BaseKind::FileBytes;
    record.header.format.encoding = codec::Encoding::Cp932;
    record.header.format.lineEnd = codec::LineEnd::CRLF;
    record.baseBytes = file.readAll();
    QElapsedTimer clock;
    clock.start();
    const QString base = recovery::replay(record).text;
    std::printf("the base alone (decoded, %lld characters): %.0f ms\n",
                static_cast<long long>(base.size()), msSince(clock));
    for (const int places : {1, 10}) {
        record.edits = typedEdits(base.size(), keys, places);
        clock.start();
        const recovery::Replayed replayed = recovery::replay(record);
        const double replayMs = msSince(clock);
        QString plain = base;
        clock.start();
        for (const recovery::Edit& e : record.edits)
            recovery::apply(plain, e);
        const double plainMs = msSince(clock);
        std::printf("%d keys in %d place%s: replay %.0f ms (with the base); one edit at a time "
                    "on one string %.0f ms (after the base)%s\n",
                    keys, places, places > 1 ? "s" : "", replayMs, plainMs,
                    replayed.text == plain ? "" : "  THE TEXTS DIFFER");
        if (places == 1) {
            // The same record as a file, as the program finds it at the next start.
            const QString recordPath = path + QStringLiteral(".record");
            {
                QFile out(recordPath);
                if (!out.open(QIODevice::WriteOnly))
                    return 1;
                out.write(recovery::frames::header(record.header));
                for (qsizetype at = 0; at < record.baseBytes.size(); at += recovery::kBasePiece)
                    out.write(recovery::frames::basePiece(
                        recovery::BaseKind::FileBytes,
                        QByteArrayView(record.baseBytes)
                            .sliced(at)
                            .first(std::min(recovery::kBasePiece, record.baseBytes.size() - at))));
                out.write(recovery::frames::baseEnd(record.baseBytes.size()));
                for (const recovery::Edit& e : record.edits)
                    out.write(recovery::frames::edit(e.offset, e.removed, e.inserted));
            }
            const std::unique_ptr<recovery::RecordFile> recordFile =
                recovery::RecordFile::lockIfOrphaned(recordPath);
            clock.start();
            const recovery::RecordContents read =
                recordFile ? recovery::parse(*recordFile) : recovery::RecordContents{};
            std::printf("  the record (%lld bytes) read from its file: %.0f ms%s\n",
                        static_cast<long long>(QFileInfo(recordPath).size()), msSince(clock),
                        read.usable && read.edits.size() == record.edits.size() ? "" : "  FAILED");
            QWidget window;
            RichTextBox box(&window);
            clock.start();
            const bool shown = box.restoreText(replayed.text, record.header.format, QString()).ok();
            std::printf("  the replayed text shown (restoreText): %.0f ms%s\n", msSince(clock),
                        shown ? "" : "  FAILED");
        }
    }
    return 0;
}

void report(const char* what, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    const auto at = [&](double q) { return ms[size_t(q * double(ms.size() - 1))]; };
    std::printf("%-22s keys %zu  mean %.3f ms  median %.3f ms  p99 %.3f ms  max %.3f ms\n", what,
                ms.size(), sum / double(ms.size()), at(0.5), at(0.99), ms.back());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool replayOnly = args.value(1) == QStringLiteral("replay");
    const auto number = [&](qsizetype i, qint64 otherwise) {
        i += replayOnly ? 1 : 0;
        return args.size() > i ? args.at(i).toLongLong() : otherwise;
    };
    const qint64 mb = number(1, 100);
    const int keys = int(number(2, replayOnly ? 3000 : 1000));
    const int pace = int(number(3, 10));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.txt"));
    if (!writeInput(path, mb << 20))
        return 1;
    if (replayOnly)
        return benchReplay(path, keys);
    std::printf("input: %lld bytes\n", static_cast<long long>(QFileInfo(path).size()));

    const Figures without = typeKeys(path, keys, pace, {}, false);
    report("without the record", without.keyMs);
    const Figures with = typeKeys(path, keys, pace, dir.filePath(QStringLiteral("state")), true);
    report("with the record", with.keyMs);
    std::printf("record: %lld bytes (the file: %lld bytes), final sync %.1f ms\n",
                static_cast<long long>(with.recordBytes),
                static_cast<long long>(QFileInfo(path).size()), with.syncMs);
    if (with.cloneBytes >= 0)
        std::printf("the file's bytes beside the record as a reflink clone: %lld bytes\n",
                    static_cast<long long>(with.cloneBytes));
    else
        std::printf("the file system cannot clone: the file's bytes are copied into the record\n");
    std::printf("first write of a record (the file cloned or copied, hashed, synced): %.1f ms\n",
                firstWriteMs(path, dir.filePath(QStringLiteral("state"))));
    return 0;
}
