// libFuzzer target for the text buffer: the bytes choose a document of chunks (with line
// ends of every kind and kept bytes for some characters) and a script of edits, spans
// moved, Backspace and Delete, undo, redo and snapshots, all made on the buffer and on a
// plain model of its text (tests/BufferModel.h). Every reading (text, lines, line ends,
// saved offsets, the saver's pieces with their kept bytes, what listeners are told,
// snapshots) must be the model's. A difference is described on stderr and aborts, so
// libFuzzer keeps the input.

#include "BufferModel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    size_t used = 0;
    // Two bytes a choice, then zeros once the input is used up.
    buffermodel::Picker pick{[&]() -> unsigned {
        unsigned v = 0;
        for (int i = 0; i < 2; ++i)
            v = v << 8 | (used < size ? data[used++] : 0u);
        return v;
    }};
    const QString fault = buffermodel::runEditScript(pick);
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "buffer and model differ: %s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}
