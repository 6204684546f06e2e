// Watches a rectangle of the screen from outside the program under test, for
// bench/first-screen.sh:
//
//   screen_probe hash X Y W H
//       prints a fingerprint of what the rectangle shows now;
//   screen_probe watch X Y W H FINGERPRINT TIMEOUT_S -- PROGRAM ARGS...
//       launches PROGRAM, and prints the seconds from its launch until the rectangle
//       shows FINGERPRINT (the first screen is painted), then turns the mouse wheel one
//       step down over the rectangle (with xdotool) and prints the seconds from launch
//       until the rectangle shows something else (it scrolled); "-" for what did not
//       happen within TIMEOUT_S. The program is ended then.
//
// The screen is read every 3 ms from the X server (the root window), so the figures are
// as fine as that and the time one read takes.

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

quint64 fingerprint(const QRect& r)
{
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                             .toImage();
    quint64 h = 1469598103934665603ull; // FNV-1a over the rows the rectangle covers
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        const qsizetype n = qsizetype(image.width()) * image.depth() / 8;
        for (qsizetype i = 0; i < n; ++i)
            h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

// Polls until `done(fingerprint)` holds; the seconds on `clock` then, or nothing once
// `timeoutS` have passed or the program ended.
template <class Done>
std::optional<double> pollUntil(const QRect& r, const QElapsedTimer& clock, double timeoutS,
                                const QProcess& program, Done done)
{
    for (;;) {
        const quint64 now = fingerprint(r);
        const double at = double(clock.nsecsElapsed()) / 1e9;
        if (done(now))
            return at;
        if (at > timeoutS || program.state() == QProcess::NotRunning)
            return std::nullopt;
        QThread::msleep(3);
    }
}

void print(const std::optional<double>& s)
{
    if (s)
        std::printf("%.3f", *s);
    else
        std::printf("-");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: screen_probe hash X Y W H | watch X Y W H FINGERPRINT "
                             "TIMEOUT_S -- PROGRAM ARGS...\n");
        return 2;
    }
    const QRect r(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
    if (args[1] == u"hash") {
        std::printf("%llu\n", static_cast<unsigned long long>(fingerprint(r)));
        return 0;
    }
    const qsizetype dashes = args.indexOf(QStringLiteral("--"));
    if (args[1] != u"watch" || args.size() < 9 || dashes != 8 || dashes + 1 >= args.size()) {
        std::fprintf(stderr, "screen_probe: watch X Y W H FINGERPRINT TIMEOUT_S -- PROGRAM ...\n");
        return 2;
    }
    const quint64 wanted = args[6].toULongLong();
    const double timeoutS = args[7].toDouble();

    QProcess program;
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    program.start(args[dashes + 1], args.mid(dashes + 2));

    const std::optional<double> shown =
        pollUntil(r, clock, timeoutS, program, [&](quint64 f) { return f == wanted; });
    std::optional<double> scrolled;
    if (shown) {
        const QPoint centre = r.center();
        QProcess::startDetached(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(centre.x()),
                                 QString::number(centre.y()), QStringLiteral("click"),
                                 QStringLiteral("5")});
        scrolled = pollUntil(r, clock, timeoutS, program, [&](quint64 f) { return f != wanted; });
    }
    print(shown);
    std::printf(" ");
    print(scrolled);
    std::printf("\n");
    std::fflush(stdout);
    program.kill();
    program.waitForFinished(10'000);
    return shown && scrolled ? 0 : 1;
}
