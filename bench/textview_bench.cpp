// Frame times of the text view over a big document: PageDown held, the scroll bar's thumb
// dragged from the top to the end, and a key typed in the middle of the document beside
// the same key in an empty view, and in the middle of a line of 10 million characters (each
// from the event until the area is painted again).
//
//   textview_bench [MB]   the document's size as a code page 932 file would have it
//                         (1024 by default: about 550 million characters, 15 million lines)
//
// Prints the median and the longest frame of each; run it under Xvfb as the tests are.
#include "document/TextView.h"
#include "platform/Fonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Lines of kanji, kana and ASCII of about 70 bytes in code page 932 each, CRLF.
std::unique_ptr<textbuf::TextBuffer> document(qint64 megabytes)
{
    const QString lines[] = {
        u"吾輩は猫である。名前はまだ無い。どこで生れたか頓と見当がつかぬ。 0123"_s,
        u"何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。"_s,
        u"The quick brown fox jumps over the lazy dog; 日本語の文章と English text."_s,
        u"吾輩はここで始めて人間というものを見た。しかもあとで聞くとそれは書生という"_s,
    };
    const qint64 bytesPerLine = 72;
    const qint64 total = megabytes * 1024 * 1024 / bytesPerLine;
    textbuf::TextBuffer::Builder builder(codec::LineEnd::CRLF);
    const qint64 perChunk = 16 * 1024;
    for (qint64 done = 0; done < total;) {
        textbuf::Chunk chunk;
        const qint64 n = std::min(perChunk, total - done);
        for (qint64 i = 0; i < n; ++i) {
            chunk.text += lines[(done + i) % 4];
            if (done + i + 1 < total)
                chunk.text += u'\n';
        }
        done += n;
        chunk.index();
        builder.append(std::move(chunk));
    }
    return builder.finish();
}

struct Frames {
    std::vector<double> ms;
    void report(const char* what) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-44s frames %5zu  median %7.3f ms  max %7.3f ms\n", what, sorted.size(),
                    sorted[sorted.size() / 2], sorted.back());
        std::fflush(stdout);
    }
};

// The time from step() until the area is painted again.
Frames measure(TextView& view, int count, const std::function<void(int)>& step)
{
    Frames f;
    QElapsedTimer t;
    for (int i = 0; i < count; ++i) {
        t.start();
        step(i);
        view.viewport()->repaint();
        f.ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return f;
}

void key(TextView& view, Qt::Key k, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&view, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&view, &release);
}

void typeIn(TextView& view, const char* what)
{
    measure(view, 20, [&](int) { key(view, Qt::Key_A, u"a"_s); }); // warm up
    measure(view, 400, [&](int) { key(view, Qt::Key_A, u"a"_s); }).report(what);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    fonts::installSubstitutions();
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;

    TextView empty;
    empty.setFont(fonts::documentFont());
    empty.resize(800, 600);
    empty.show();
    empty.setFocus();
    QCoreApplication::processEvents();
    typeIn(empty, "key press to repaint, empty document");
    empty.hide();

    QElapsedTimer made;
    made.start();
    TextView view;
    view.setFont(fonts::documentFont());
    view.resize(800, 600);
    view.setBuffer(document(megabytes));
    std::printf("%lld MB: %lld lines, %lld characters, made in %lld ms\n", megabytes,
                view.buffer().lineCount(), view.buffer().size(), made.elapsed());
    view.show();
    view.setFocus();
    QCoreApplication::processEvents();

    // PageDown held from the middle: one frame a press.
    view.setCaret(view.buffer().lineStart(view.buffer().lineCount() / 2));
    view.ensureCaretVisible();
    view.viewport()->repaint();
    const qint64 from = view.firstVisibleLine();
    measure(view, 600, [&](int) { key(view, Qt::Key_PageDown); }).report("PageDown held");
    std::printf("  from line %lld to line %lld\n", from, view.firstVisibleLine());

    // The thumb dragged from the top to the bottom in 1,000 steps.
    QScrollBar* bar = view.verticalScrollBar();
    bar->setSliderDown(true);
    const int maximum = bar->maximum();
    measure(view, 1000, [&](int i) {
        bar->setSliderPosition(int(qint64(maximum) * (i + 1) / 1000));
    }).report("scroll bar dragged to the end");
    std::printf("  to line %lld of %lld\n", view.firstVisibleLine(), view.buffer().lineCount());
    bar->setSliderDown(false);

    view.setCaret(view.buffer().lineStart(view.buffer().lineCount() / 2) + 10);
    view.ensureCaretVisible();
    view.viewport()->repaint();
    typeIn(view, "key press to repaint, middle of the document");

    // One line of 10 million characters, typed into in its middle.
    textbuf::TextBuffer::Builder builder(codec::LineEnd::CRLF);
    textbuf::Chunk chunk;
    chunk.text = u"長い行の文章 long line "_s.repeated(500'000);
    chunk.index();
    builder.append(std::move(chunk));
    view.setBuffer(builder.finish());
    view.setCaret(view.buffer().size() / 2);
    view.ensureCaretVisible();
    view.viewport()->repaint();
    typeIn(view, "key press to repaint, line of 10M characters");
    return 0;
}
