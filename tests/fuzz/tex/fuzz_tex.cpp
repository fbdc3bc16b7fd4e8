// Fuzz entry: any byte string through the checking pass; accepted programs are interpreted, and
// the interpreter must end exactly where the check said the program ends.
#include <cstdint>
#include <cstdlib>

#include "texgen/texprogram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> program(data, size);
    if (checkTexProgram(program)) return 0;
    static auto work = newPlane();
    texInterpreter interpreter;
    const std::uint8_t* position = data;
    for (int tree = 0; tree < 4; ++tree)
        position = interpreter.evalTexNode(position, *work);
    if (position != data + size) std::abort(); // check and interpreter disagree on the stream
    return 0;
}
