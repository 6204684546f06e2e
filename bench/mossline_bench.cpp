// Benchmarks of the editor on big Japanese documents, in the real main window:
// open (until the window is idle and painted), resident memory, a key press, PageDown
// held and the scroll bar dragged to the end and back (each step until painted),
// Find next (a match near the end, and a miss), Save (as loaded, and after one edit, with
// its peak memory growth, beside the floor of encoding the whole text into one buffer and
// writing it), Select all and Copy.
//
// The inputs are generated at start: code page 932 text with CRLF line ends,
// lines of mixed kanji, kana and ASCII of about 70 bytes, one such file whose lines end
// in LF and CRLF by turns, one file that is a single 20 MB line, one of 2 million
// one-letter lines ending in LF but for a single CRLF, and two (3 and 20 MB) of lines "a"
// ending in LF and "b" ending in CRLF by turns. They go to a temporary folder, or to
// $MOSSLINE_BENCH_DATA (kept and reused) when that is set.
//
//   mossline_bench [--short] [Google Benchmark flags]
//
// MOSSLINE_BENCH_1GB=1 adds a 1 GB input, the 100 MB one ten times over. An empty file
// is measured for the edits alone (key press, input-method commit, paste): their floor.
// --short (or MOSSLINE_BENCH_SHORT=1) measures the 1 and 10 MB files only. Times are
// wall-clock; a summary of every repetition is printed at the end.

#include "WindowAccess.h"
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "document/RichTextBox.h"
#include "document/TextView.h"
#include "text/DocumentCodec.h"
#include "text/FileAccess.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Inputs

// Tenfold: the 100 MB prose file ten times over.
// ShortByTurns: lines "a" ending in LF and "b" ending in CRLF by turns.
enum class Shape { Prose, MixedEnds, OneLine, TinyLines, ShortByTurns, Tenfold };

struct Input {
    std::string name;
    qint64 target = 0; // bytes wanted
    Shape shape = Shape::Prose;
    QString path;
    qint64 bytes = 0; // bytes written
    qint64 lines = 0;
};

// The search target: it occurs once, about 2 KB before the end of every input.
const QString kNeedle = QStringLiteral("目印ZQX9終端");

class TextGenerator {
public:
    explicit TextGenerator(unsigned seed) : m_rng(seed)
    {
        // Weighted like running Japanese prose with some technical ASCII in it.
        add(35, {"東京", "日本語", "文章",   "編集", "保存", "検索", "表示", "設定", "会議", "資料",
                 "報告", "確認",   "予定",   "今日", "明日", "天気", "電車", "時間", "問題", "結果",
                 "方法", "意味",   "説明",   "必要", "利用", "機能", "作業", "開発", "画面", "文字",
                 "大阪", "京都",   "北海道", "研究", "経済", "社会", "自然", "環境", "情報", "技術",
                 "会社", "学校",   "先生",   "学生", "年",   "月",   "日",   "人",   "気",   "手",
                 "山",   "川",     "見",     "行",   "来",   "書",   "読",   "話",   "思",   "言"});
        add(30, {"は",       "が",         "を",     "に",     "で",       "と",
                 "の",       "も",         "へ",     "や",     "です",     "ます",
                 "でした",   "ました",     "から",   "まで",   "について", "ですが",
                 "ている",   "ておく",     "こと",   "もの",   "ところ",   "ため",
                 "ように",   "しかし",     "そして", "また",   "なお",     "ください",
                 "あります", "ありません", "できる", "された", "する",     "した"});
        add(12, {"テキスト", "ファイル", "エディタ", "コンピュータ", "メール", "データ", "サーバー",
                 "ソフトウェア", "プログラム", "ウィンドウ", "メニュー", "ボタン", "フォント",
                 "キーボード", "プリンター", "バージョン", "テスト", "ユーザー"});
        add(12, {" Qt ",         " CPU ",    " 2024 ", " version 6.4 ",
                 " OK ",         " test ",   " ID ",   " http://example.com/ ",
                 " README.txt ", " 100% ",   " GB ",   " C++ ",
                 " 3.14 ",       " e-mail ", " PDF ",  " Linux ",
                 " No.5 ",       " 10:30 ",  " A4 ",   " (株) "});
        add(8, {"、", "。", "「", "」", "（", "）", "・", "：", "！", "？", "…", "　", "１", "２",
                "３", "〒", "※", "→"});
        add(3, {"ｱｲｳｴｵ", "ﾃｽﾄ", "ｶﾅ", "ﾃﾞｰﾀ", "ｿﾌﾄ"});
    }

    // Fills a whole file; kNeedle goes in about 2 KB before the end.
    QByteArray make(qint64 size, Shape shape, qint64* lines)
    {
        if (shape == Shape::TinyLines || shape == Shape::ShortByTurns)
            return tinyLines(size, shape == Shape::ShortByTurns, lines);
        const bool singleLine = shape == Shape::OneLine;
        QByteArray out;
        out.reserve(size + 256);
        const QByteArray needle = encode(kNeedle);
        bool needlePlaced = false;
        qint64 count = 0;
        std::uniform_int_distribution<int> lineLength(10, 130);
        std::uniform_int_distribution<int> percent(0, 99);
        while (out.size() < size) {
            if (!needlePlaced && out.size() >= size - 2048) {
                out += needle;
                needlePlaced = true;
            }
            if (singleLine) {
                out += word();
                continue;
            }
            if (percent(m_rng) >= 3) { // a few empty lines
                const qsizetype start = out.size();
                const int length = lineLength(m_rng);
                while (out.size() - start < length)
                    out += word();
                if (percent(m_rng) < 60)
                    out += m_fullStop;
            }
            out += shape == Shape::MixedEnds && count % 2 ? "\n" : "\r\n";
            ++count;
        }
        *lines = singleLine ? 1 : count;
        return out;
    }

    // One letter and LF a line, one line in the middle ending in CRLF instead; or, byTurns,
    // "a" and LF, "b" and CRLF, one after the other.
    static QByteArray tinyLines(qint64 size, bool byTurns, qint64* lines)
    {
        QByteArray out;
        out.reserve(size + 2);
        qint64 count = 0;
        bool needlePlaced = false;
        while (out.size() < size) {
            if (!needlePlaced && out.size() >= size - 2048) {
                out += encode(kNeedle);
                needlePlaced = true;
            }
            if (byTurns) {
                out += count % 2 ? "b\r\n" : "a\n";
            } else {
                out += char('a' + count % 26);
                out += count == size / 4 ? "\r\n" : "\n";
            }
            ++count;
        }
        *lines = count;
        return out;
    }

    static QByteArray encode(const QString& s)
    {
        QStringEncoder enc("windows-31j");
        QByteArray bytes = enc.encode(s);
        if (!enc.isValid() || enc.hasError())
            qFatal("cannot encode bench vocabulary in code page 932");
        return bytes;
    }

private:
    void add(int weight, std::initializer_list<const char*> words)
    {
        Category c;
        c.weight = weight;
        for (const char* w : words)
            c.words.push_back(encode(QString::fromUtf8(w)));
        m_total += weight;
        m_categories.push_back(std::move(c));
        if (m_fullStop.isEmpty())
            m_fullStop = encode(QStringLiteral("。"));
    }

    const QByteArray& word()
    {
        int pick = std::uniform_int_distribution<int>(0, m_total - 1)(m_rng);
        for (const Category& c : m_categories) {
            if (pick < c.weight) {
                const auto n = static_cast<int>(c.words.size());
                return c.words[static_cast<size_t>(
                    std::uniform_int_distribution<int>(0, n - 1)(m_rng))];
            }
            pick -= c.weight;
        }
        return m_categories.front().words.front();
    }

    struct Category {
        int weight = 0;
        std::vector<QByteArray> words;
    };
    std::mt19937 m_rng;
    std::vector<Category> m_categories;
    int m_total = 0;
    QByteArray m_fullStop;
};

void generate(Input& in, const QString& dir)
{
    in.path = dir + QLatin1Char('/') + QString::fromStdString(in.name) + QStringLiteral(".txt");
    const bool tenfold = in.shape == Shape::Tenfold;
    const qint64 target = tenfold ? in.target / 10 : in.target;
    TextGenerator gen(static_cast<unsigned>(target ^ (in.shape == Shape::OneLine ? 0x5a5a : 0)));
    qint64 lines = 0;
    const QByteArray bytes = gen.make(target, tenfold ? Shape::Prose : in.shape, &lines);
    const int copies = tenfold ? 10 : 1;
    in.bytes = bytes.size() * copies;
    in.lines = lines * copies;
    QFile f(in.path);
    if (f.exists() && f.size() == in.bytes)
        return; // a kept folder from an earlier run: the generator is deterministic
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(in.path));
    for (int i = 0; i < copies; ++i) {
        if (f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(in.path));
    }
}

// ---------------------------------------------------------------------------
// Process measurements

double procStatusMb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k(key);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(k)) {
            const QByteArray kb = line.mid(k.size()).trimmed().split(' ').value(0);
            return kb.toDouble() / 1024.0;
        }
    }
    return -1;
}

double rssMb()
{
    return procStatusMb("VmRSS:");
}

double peakMb()
{
    return procStatusMb("VmHWM:");
}

// Starts a new peak: the kernel sets VmHWM back to the current VmRSS.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// CPU time of every thread but this one: a loader working in the background.
double otherThreadsCpuMs()
{
    return cpuMs(RUSAGE_SELF) - cpuMs(RUSAGE_THREAD);
}

double msSince(const QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// ---------------------------------------------------------------------------
// The window under test

class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, e);
    }
};

QWidget* paintSurface(RichTextBox* box)
{
    QWidget* w = box->widget();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
        return area->viewport();
    return w;
}

struct Session {
    const Input* input = nullptr;
    std::unique_ptr<frmEdit> window;
    PaintCounter paints;
    int keyPresses = 0;
    int pageDowns = 0;

    RichTextBox* box() const { return &WindowAccess::text(*window); }
};

std::unique_ptr<Session> g_session;

std::unique_ptr<Session> newSession(bool show);

// A fingerprint of the document that changes while a load is still filling it.
qint64 documentSize(RichTextBox* box)
{
    const textbuf::TextBuffer& text = box->widget()->buffer();
    return text.size() * 7 + text.lineCount();
}

bool progressShown(const QWidget* window)
{
    const auto bars = window->findChildren<QProgressBar*>();
    return std::any_of(bars.begin(), bars.end(), [](auto* b) { return b->isVisible(); });
}

struct WaitResult {
    double activeUntilMs = 0; // the end of the last work seen, from the timer's start
    bool painted = false;
    bool timedOut = false;
};

// Runs the event loop until the editor has nothing left to do: no event handling that
// takes time, no visible progress bar, a document that stopped growing, no busy
// background thread, for `quietMs` in a row (and a paint since `paintsBefore` when
// `needPaint`, unless nothing happens for 5 s). The answer is the time the last work
// ended, not the quiet period.
WaitResult waitUntilIdle(Session& s, const QElapsedTimer& t, int paintsBefore, bool needPaint,
                         double quietMs = 200, double timeoutMs = 600'000)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    WaitResult r;
    double lastActive = msSince(t);
    double lastWall = lastActive;
    double lastCpu = otherThreadsCpuMs();
    qint64 lastSize = documentSize(s.box());
    for (;;) {
        const int paints = s.paints.count;
        const double before = msSince(t);
        const bool handled = dispatcher->processEvents(QEventLoop::AllEvents);
        const double after = msSince(t);
        bool busy = after - before > 1.0 || s.paints.count != paints;
        const qint64 size = documentSize(s.box());
        busy = busy || size != lastSize || progressShown(s.window.get());
        lastSize = size;
        const double cpu = otherThreadsCpuMs();
        if (cpu - lastCpu > 0.05 && cpu - lastCpu > 0.3 * (after - lastWall))
            busy = true;
        lastCpu = cpu;
        lastWall = after;
        if (busy)
            lastActive = after;
        r.painted = s.paints.count > paintsBefore;
        const bool painted = !needPaint || r.painted;
        // Nothing may need painting at all: then five quiet seconds end the wait.
        if ((painted && after - lastActive >= quietMs) || after - lastActive >= 5000)
            break;
        if (after > timeoutMs) {
            r.timedOut = true;
            break;
        }
        if (!handled)
            QThread::usleep(300);
    }
    r.activeUntilMs = lastActive;
    return r;
}

// Until the text area has painted once more; returns the time that paint had ended.
double waitForPaint(Session& s, const QElapsedTimer& t, int paintsBefore,
                    double timeoutMs = 600'000)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (s.paints.count <= paintsBefore && msSince(t) < timeoutMs) {
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            QThread::usleep(50);
    }
    return msSince(t);
}

void settle(Session& s)
{
    QElapsedTimer t;
    t.start();
    waitUntilIdle(s, t, s.paints.count, false, 100);
}

std::unique_ptr<Session> newSession(bool show)
{
    auto s = std::make_unique<Session>();
    s->window = std::make_unique<frmEdit>();
    paintSurface(s->box())->installEventFilter(&s->paints);
    if (show) {
        s->window->Form_Load();
        if (!QTest::qWaitForWindowExposed(s->window.get()))
            qWarning("window not exposed");
        settle(*s);
    }
    return s;
}

// Frees the previous document before the next is measured.
void dropSession()
{
    g_session.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
}

// ---------------------------------------------------------------------------
// Results, for the summary at the end

// Loads as the window does (on a worker thread for a large file) and runs the event loop
// until the document is shown or the load failed.
FileResult load(RichTextBox* box, const QString& path)
{
    bool done = false;
    FileResult result;
    box->LoadFile(path, RichTextBox::rtfText, [&](const FileResult& r) {
        done = true;
        result = r;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return result;
}

Session& loadedSession(benchmark::State& state, const Input& in)
{
    if (!g_session || g_session->input != &in) {
        dropSession();
        g_session = newSession(true);
        const FileResult r = load(g_session->box(), in.path);
        if (!r.ok())
            state.SkipWithError("LoadFile failed");
        g_session->input = &in;
        QElapsedTimer t;
        t.start();
        waitUntilIdle(*g_session, t, g_session->paints.count, true);
    }
    return *g_session;
}

// ---------------------------------------------------------------------------
// Benchmarks

// The end of an open: its time and memory, and the session kept for the benchmarks
// that work on the opened document.
void keepOpened(benchmark::State& state, const WaitResult& w, std::unique_ptr<Session> s,
                const Input* in)
{
    state.SetIterationTime(w.activeUntilMs / 1e3);
    state.counters["RSS_MB"] = rssMb();
    state.counters["peak_MB"] = peakMb();
    s->input = in;
    g_session = std::move(s);
}

// Open with the window already on screen, as the Open command does: from LoadFile
// until the window is idle and has painted the new document.
void BM_Open(benchmark::State& state, const Input* in)
{
    for (auto _ : state) {
        dropSession();
        auto s = newSession(true);
        const double base = rssMb();
        resetPeak();
        const int paints = s->paints.count;
        QElapsedTimer t;
        t.start();
        const FileResult r = load(s->box(), in->path);
        const double returned = msSince(t);
        if (!r.ok()) {
            state.SkipWithError("LoadFile failed");
            break;
        }
        const WaitResult w = waitUntilIdle(*s, t, paints, true);
        if (w.timedOut)
            state.SkipWithError("not idle within the time limit");
        state.counters["shown_ms"] = returned;
        state.counters["empty_RSS_MB"] = base;
        keepOpened(state, w, std::move(s), in);
    }
}

// Open into a window not shown yet, as when the file is named at start-up: from
// LoadFile through showing the window until it is idle and painted.
void BM_OpenThenShow(benchmark::State& state, const Input* in)
{
    for (auto _ : state) {
        dropSession();
        auto s = newSession(false);
        resetPeak();
        const int paints = s->paints.count;
        QElapsedTimer t;
        t.start();
        const FileResult r = load(s->box(), in->path);
        if (!r.ok()) {
            state.SkipWithError("LoadFile failed");
            break;
        }
        s->window->Form_Load();
        if (!QTest::qWaitForWindowExposed(s->window.get(), 600'000))
            state.SkipWithError("window not exposed");
        const WaitResult w = waitUntilIdle(*s, t, paints, true);
        keepOpened(state, w, std::move(s), in);
    }
}

// Save of the document as loaded: SaveFile to a new file, which must equal the input.
void BM_Save(benchmark::State& state, const Input* in)
{
    Session& s = loadedSession(state, *in);
    const QString out = QFileInfo(in->path).dir().filePath(QStringLiteral("saved.txt"));
    for (auto _ : state) {
        QFile::remove(out);
        QElapsedTimer t;
        t.start();
        const FileResult r = s.box()->SaveFile(out);
        const double ms = msSince(t);
        if (!r.ok()) {
            state.SkipWithError("SaveFile failed");
            break;
        }
        state.SetIterationTime(ms / 1e3);
        // Checked outside the timing: an unedited document saves byte for byte.
        QFile a(in->path), b(out);
        const bool same = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) &&
                          a.size() == b.size() && a.readAll() == b.readAll();
        if (!same) {
            state.SkipWithError("saved file differs from the input");
            break;
        }
    }
    QFile::remove(out);
}

// Saves as the window's Save does (a large document in the background, the event loop
// running on) and runs the event loop until the save reports back. longestTickMs is the
// longest wait between the ticks of a 10 ms timer meanwhile, as the window's clock would
// see it.
FileResult saveInWindow(Session& s, const QString& path, double* longestTickMs)
{
    bool done = false;
    FileResult result;
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, msSince(sinceTick));
        sinceTick.start();
    });
    sinceTick.start();
    tick.start();
    // An event loop that sleeps until there is something to do, as the window's own does
    // (processEvents with a time limit would look for events without end).
    QEventLoop loop;
    s.box()->SaveFile(path, RichTextBox::rtfText, [&](const FileResult& r) {
        done = true;
        result = r;
        loop.quit();
    });
    if (!done)
        loop.exec();
    *longestTickMs = std::max(longest, msSince(sinceTick));
    return result;
}

// Save after one edit in the middle, over a file of the same name, as the window saves:
// the time, how much more memory the process took at its peak than before the save, and
// how long the window's event loop was held up at the most meanwhile.
void BM_SaveAfterEdit(benchmark::State& state, const Input* in)
{
    Session& s = loadedSession(state, *in);
    RichTextBox* box = s.box();
    const QString out = QFileInfo(in->path).dir().filePath(QStringLiteral("saved-edit.txt"));
    const int middle = int(box->widget()->buffer().size() / 2);
    for (auto _ : state) {
        box->SetSelStart(middle);
        box->SetSelText(QStringLiteral("x"));
        {
            QFile old(out);
            if (!old.open(QIODevice::WriteOnly) || old.write("old\r\n") != 5)
                state.SkipWithError("cannot write the file saved over");
        }
        malloc_trim(0);
        const double before = rssMb();
        resetPeak();
        QElapsedTimer t;
        t.start();
        double longestTick = 0;
        const FileResult r = saveInWindow(s, out, &longestTick);
        const double ms = msSince(t);
        state.counters["peak_growth_MB"] = peakMb() - before;
        state.counters["longest_tick_ms"] = longestTick;
        // The document as it was loaded, for the benchmarks after this one.
        box->SetSelStart(middle);
        box->SetSelLength(1);
        box->SetSelText(QString());
        if (!r.ok()) {
            state.SkipWithError("SaveFile failed");
            break;
        }
        state.SetIterationTime(ms / 1e3);
        if (QFileInfo(out).size() != in->bytes + 1) {
            state.SkipWithError("saved file is not the input and one byte");
            break;
        }
    }
    QFile::remove(out);
}

// The floor of a save: the whole text, as the file holds it, encoded into one buffer and
// written to a new file (taking the text from the document is not timed).
void BM_EncodeWriteFloor(benchmark::State& state, const Input* in)
{
    Session& s = loadedSession(state, *in);
    const QString out = QFileInfo(in->path).dir().filePath(QStringLiteral("floor.txt"));
    for (auto _ : state) {
        const QString text = s.box()->textWithLineEnds();
        QFile::remove(out);
        QElapsedTimer t;
        t.start();
        const std::optional<QByteArray> bytes =
            codec::encode(text, s.box()->format().encoding, s.box()->format().bom);
        const bool written = bytes && fileaccess::writeAll(out, *bytes).ok();
        const double ms = msSince(t);
        if (!written) {
            state.SkipWithError("encode or write failed");
            break;
        }
        state.SetIterationTime(ms / 1e3);
    }
    QFile::remove(out);
}

QByteArray inputBytes(benchmark::State& state, const Input& in)
{
    QFile f(in.path);
    if (!f.open(QIODevice::ReadOnly))
        state.SkipWithError("cannot read the input");
    return f.readAll();
}

// The file codec alone: the bytes of the file to text (detection, decoding on the
// machine's cores and the line split), and that text back to bytes.
void BM_Decode(benchmark::State& state, const Input* in)
{
    const QByteArray bytes = inputBytes(state, *in);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const std::optional<codec::Decoded> doc = codec::decode(bytes);
        const double ms = msSince(t);
        if (!doc) {
            state.SkipWithError("decode failed");
            break;
        }
        state.SetIterationTime(ms / 1e3);
    }
}

void BM_Encode(benchmark::State& state, const Input* in)
{
    const QByteArray bytes = inputBytes(state, *in);
    std::optional<codec::Decoded> doc = codec::decode(bytes);
    if (!doc) {
        state.SkipWithError("decode failed");
        return;
    }
    const QString text = doc->text.replace(u'\n', QStringLiteral("\r\n"));
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const std::optional<QByteArray> out = codec::encode(text, doc->format.encoding, false);
        const double ms = msSince(t);
        if (!out) {
            state.SkipWithError("encode failed");
            break;
        }
        state.SetIterationTime(ms / 1e3);
        if (*out != bytes) {
            state.SkipWithError("encoded text differs from the input");
            break;
        }
    }
}

// Find next from the top of the document for a string that occurs only near its end,
// until the window has painted the match.
void BM_Find(benchmark::State& state, const Input* in)
{
    Session& s = loadedSession(state, *in);
    for (auto _ : state) {
        s.box()->SetSelStart(0);
        settle(s);
        const int paints = s.paints.count;
        QElapsedTimer t;
        t.start();
        const int at = s.box()->Find(kNeedle);
        const WaitResult w = waitUntilIdle(s, t, paints, true, 100);
        if (at < 0 || s.box()->SelText() != kNeedle) {
            state.SkipWithError("Find did not find the marker");
            break;
        }
        state.SetIterationTime(w.activeUntilMs / 1e3);
    }
}

// Find next from the top for a string the text does not hold: the whole document is read
// (the 1 GB input holds the marker once for each of its ten copies, the first near its
// 100 MB mark, so that FindNext reads a tenth of it). Until the window is idle.
void BM_FindMissing(benchmark::State& state, const Input* in)
{
    Session& s = loadedSession(state, *in);
    for (auto _ : state) {
        s.box()->SetSelStart(0);
        settle(s);
        QElapsedTimer t;
        t.start();
        const int at = s.box()->Find(QStringLiteral("目印ZQX9終端X"));
        const WaitResult w = waitUntilIdle(s, t, s.paints.count, false, 100);
        if (at >= 0) {
            state.SkipWithError("Find found what the text does not hold");
            break;
        }
        state.SetIterationTime(w.activeUntilMs / 1e3);
    }
}

void selectAll(RichTextBox* box)
{
    box->SetSelStart(0);
    box->SetSelLength(static_cast<int>(box->Text().size()));
}

// Select all as the Edit menu does (SelStart 0, SelLength the text's length), until the
// window has painted the selection and is idle.
void BM_SelectAll(benchmark::State& state, const Input* in)
{
    Session& s = loadedSession(state, *in);
    for (auto _ : state) {
        s.box()->SetSelStart(0);
        settle(s);
        const int paints = s.paints.count;
        QElapsedTimer t;
        t.start();
        selectAll(s.box());
        const WaitResult w = waitUntilIdle(s, t, paints, true, 100);
        state.SetIterationTime(w.activeUntilMs / 1e3);
    }
}

// Copy of the whole text: SelText to the system clipboard, until the window is idle.
void BM_Copy(benchmark::State& state, const Input* in)
{
    Session& s = loadedSession(state, *in);
    selectAll(s.box());
    settle(s);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QGuiApplication::clipboard()->setText(s.box()->SelText());
        const WaitResult w = waitUntilIdle(s, t, s.paints.count, false, 100);
        state.SetIterationTime(w.activeUntilMs / 1e3);
    }
    QGuiApplication::clipboard()->clear();
    s.box()->SetSelStart(0);
    settle(s);
}

// A key press in the middle of the document: QTest::keyClick on the text area, until
// the text area has painted the result. One key a repetition; letters and Backspace
// alternate, so the document ends as it began after an even number.
// Puts the cursor at the text offset `at`, in view, then times edit from its start to
// the text area's next paint.
void timeEdit(benchmark::State& state, Session& s, int at,
              const std::function<void(TextView*)>& edit)
{
    s.window->activateWindow();
    s.box()->SetFocus();
    s.box()->SetSelStart(at);
    TextView* area = s.box()->widget();
    area->ensureCaretVisible();
    settle(s);
    for (auto _ : state) {
        const int paints = s.paints.count;
        QElapsedTimer t;
        t.start();
        edit(area);
        state.SetIterationTime(waitForPaint(s, t, paints) / 1e3);
        settle(s);
    }
}

// An insertion in the middle of the document at `offset` characters past a third of the
// way in; it is taken out again after each repetition, untimed, so that the first one
// lands in text as loaded and the others in the same line again (the median is steady
// editing, the maximum the first).
void timedInsertion(benchmark::State& state, const Input* in, int offset, const QString& text,
                    const std::function<void(TextView*)>& insert)
{
    Session& s = loadedSession(state, *in);
    const int at = static_cast<int>(std::min<qint64>(in->bytes / 3 + offset, in->bytes / 2));
    timeEdit(state, s, at, insert);
    s.box()->SetSelStart(at);
    s.box()->SetSelLength(static_cast<int>(text.size()));
    s.box()->SetSelText(QString());
    settle(s);
}

void BM_InputMethodCommit(benchmark::State& state, const Input* in)
{
    const QString word = QStringLiteral("日本語");
    timedInsertion(state, in, 20000, word, [&](TextView* edit) {
        QInputMethodEvent commit;
        commit.setCommitString(word);
        QApplication::sendEvent(edit, &commit);
    });
}

void BM_PasteLine(benchmark::State& state, const Input* in)
{
    const QString line = QStringLiteral("貼り付けた一行");
    QApplication::clipboard()->setText(line);
    timedInsertion(state, in, 40000, line, [](TextView* edit) { edit->paste(); });
}

void BM_KeyPress(benchmark::State& state, const Input* in)
{
    Session& s = loadedSession(state, *in);
    const int middle = static_cast<int>(in->bytes / 3); // about half the characters
    const bool letter = s.keyPresses % 2 == 0;
    // After the letter typed last.
    timeEdit(state, s, letter ? middle : middle + 1, [&](TextView* area) {
        QTest::keyClick(area, letter ? Qt::Key_X : Qt::Key_Backspace);
        ++s.keyPresses;
    });
}

// PageDown held: each press until the page it shows is painted, from the top on.
void BM_PageDown(benchmark::State& state, const Input* in)
{
    Session& s = loadedSession(state, *in);
    s.window->activateWindow();
    s.box()->SetFocus();
    if (s.pageDowns++ == 0)
        s.box()->SetSelStart(0);
    settle(s);
    for (auto _ : state) {
        const int paints = s.paints.count;
        QElapsedTimer t;
        t.start();
        QTest::keyClick(s.box()->widget(), Qt::Key_PageDown);
        state.SetIterationTime(waitForPaint(s, t, paints) / 1e3);
    }
    settle(s);
}

// The scroll bar dragged from the top to the end and back, in steps of a twentieth of
// its range: each step until the text shown there is painted.
void BM_ScrollBarDrag(benchmark::State& state, const Input* in)
{
    Session& s = loadedSession(state, *in);
    auto* area = qobject_cast<QAbstractScrollArea*>(s.box()->widget());
    if (!area) {
        state.SkipWithError("no scroll area");
        return;
    }
    QScrollBar* bar = area->verticalScrollBar();
    constexpr int kSteps = 20;
    int step = 0;
    settle(s);
    for (auto _ : state) {
        // 0 .. kSteps down, then back up to 0.
        const int at = step <= kSteps ? step : 2 * kSteps - step;
        step = (step + 1) % (2 * kSteps);
        const int value = int(qint64(bar->maximum()) * at / kSteps);
        const int paints = s.paints.count;
        QElapsedTimer t;
        t.start();
        // A step that would not move (the range is short) moves by one line.
        bar->setValue(value != bar->value()    ? value
                      : value < bar->maximum() ? value + 1
                                               : value - 1);
        state.SetIterationTime(waitForPaint(s, t, paints, 10'000) / 1e3);
    }
    settle(s);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("MOSSLINE_CD_DEVICE"))
        qputenv("MOSSLINE_CD_DEVICE", "/nonexistent-cd");

    bool shortMode = qEnvironmentVariableIntValue("MOSSLINE_BENCH_SHORT") != 0;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0)
            shortMode = true;
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);

    QApplication app(n, args.data());
    prepareApplication(app);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;

    constexpr qint64 MB = 1'000'000;
    std::vector<Input> inputs = {{"1MB", 1 * MB, Shape::Prose, {}, 0, 0},
                                 {"10MB", 10 * MB, Shape::Prose, {}, 0, 0}};
    if (!shortMode) {
        inputs.push_back({"100MB", 100 * MB, Shape::Prose, {}, 0, 0});
        inputs.push_back({"20MB-1line", 20 * MB, Shape::OneLine, {}, 0, 0});
        inputs.push_back({"20MB-LF+CRLF", 20 * MB, Shape::MixedEnds, {}, 0, 0});
        inputs.push_back({"4MB-2Mlines", 4 * MB, Shape::TinyLines, {}, 0, 0});
        inputs.push_back({"3MB-ab-turns", 3 * MB, Shape::ShortByTurns, {}, 0, 0});
        inputs.push_back({"20MB-ab-turns", 20 * MB, Shape::ShortByTurns, {}, 0, 0});
    }
    // MOSSLINE_BENCH_1GB=1 adds the 100 MB file ten times over (it needs some 3 GB).
    if (qEnvironmentVariableIntValue("MOSSLINE_BENCH_1GB") != 0)
        inputs.push_back({"1GB", 1000 * MB, Shape::Tenfold, {}, 0, 0});
    // An empty file: the edits' floor, what a key costs where there is no text around it.
    inputs.push_back({"empty", 0, Shape::Prose, {}, 0, 0});

    std::unique_ptr<QTemporaryDir> tmp;
    QString dir = qEnvironmentVariable("MOSSLINE_BENCH_DATA");
    if (dir.isEmpty()) {
        tmp = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mossline-bench"));
        dir = tmp->path();
    } else {
        QDir().mkpath(dir);
    }
    std::printf("Inputs (code page 932) in %s:\n", qPrintable(dir));
    for (Input& in : inputs) {
        QElapsedTimer t;
        t.start();
        generate(in, dir);
        std::printf("  %-12s %11lld bytes %9lld lines  (%.1f s)\n", in.name.c_str(),
                    static_cast<long long>(in.bytes), static_cast<long long>(in.lines),
                    msSince(t) / 1e3);
    }
    std::fflush(stdout);

    for (const Input& in : inputs) {
        // One repetition is enough where a single run takes long; the key press gets
        // many, for its worst case. Google Benchmark gives the mean, median, standard
        // deviation and, added here, the maximum of the repetitions, counters included.
        const bool huge = in.target >= 100 * MB || in.shape != Shape::Prose;
        const int reps = 3;
        const int keys = in.shape == Shape::OneLine ? 4 : 20;
        auto reg = [&](const char* op, void (*fn)(benchmark::State&, const Input*),
                       int repetitions) {
            benchmark::RegisterBenchmark((std::string(op) + "/" + in.name).c_str(), fn, &in)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(repetitions)
                ->ComputeStatistics("max",
                                    [](const std::vector<double>& v) {
                                        return *std::max_element(v.begin(), v.end());
                                    })
                ->DisplayAggregatesOnly(repetitions > 1);
        };
        if (in.target == 0) {
            reg("KeyPress", BM_KeyPress, keys);
            reg("InputMethodCommit", BM_InputMethodCommit, keys);
            reg("PasteLine", BM_PasteLine, keys);
            continue;
        }
        reg("Decode", BM_Decode, 5);
        reg("Encode", BM_Encode, 5);
        reg("Open", BM_Open, reps);
        reg("OpenThenShow", BM_OpenThenShow, huge ? 1 : reps);
        reg("Save", BM_Save, reps);
        reg("SaveAfterEdit", BM_SaveAfterEdit, reps);
        if (in.target <= 100 * MB)
            reg("EncodeWriteFloor", BM_EncodeWriteFloor, reps);
        reg("FindNext", BM_Find, reps);
        reg("FindMissing", BM_FindMissing, reps);
        reg("SelectAll", BM_SelectAll, reps);
        reg("Copy", BM_Copy, reps);
        reg("KeyPress", BM_KeyPress, keys);
        reg("InputMethodCommit", BM_InputMethodCommit, keys);
        reg("PasteLine", BM_PasteLine, keys);
        reg("PageDown", BM_PageDown, 40);
        reg("ScrollBarDrag", BM_ScrollBarDrag, 40);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dropSession();
    return 0;
}
