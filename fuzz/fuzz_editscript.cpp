// libFuzzer target: the input is a stream of choices that makes a document of some shape
// and an edit script on it (see tests/EditScript.h); the script runs through the real
// text area against a plain model of the same edits. A broken promise is described on
// stderr and aborts, so libFuzzer keeps the input.

#include "EditScript.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

struct Surface {
    QTemporaryDir dir;
    QString in, out;
    QWidget parent;
    RichTextBox* box = nullptr;
};
Surface* g_surface = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed, as the widgets below are not: at exit nothing of them is torn down
    // after the application.
    new QApplication(*argc, *argv);
    g_surface = new Surface;
    g_surface->in = g_surface->dir.filePath(QStringLiteral("in.txt"));
    g_surface->out = g_surface->dir.filePath(QStringLiteral("out.txt"));
    g_surface->box = new RichTextBox(&g_surface->parent);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    editscript::Choices choices(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const editscript::Outcome r = editscript::run(*g_surface->box, choices, g_surface->in,
                                                  g_surface->out, 60, editscript::kLongLineStep);
    if (!r.ok) {
        std::fprintf(stderr, "\n*** edit script broken at step %d: %s\n", r.steps,
                     qPrintable(r.what));
        std::abort();
    }
    return 0;
}
