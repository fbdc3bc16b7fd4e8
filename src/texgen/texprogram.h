// Texture bytecode: planes, the stream format and the interpreter.
//
//   channelPlane     256 x 256 unsigned 8-bit samples, row-major, sample (x, y) at y * 256 + x;
//                    operators read neighbours with both coordinates wrapped modulo 256
//   texProgram       four trees of nodes in a row (red, green, blue, alpha); no header, length
//                    or terminator: the end of each tree follows from its structure
//   runTexProgram    runs a well-formed program into a 256 x 256 image of A8R8G8B8 pixels
//   checkTexProgram  the checking pass for programs from outside (tools, fuzzing)
//
// Node format (bytes unsigned):
//   b & 0x80             reference node: the whole node is b; result = a copy of cache slot b & 0x7F
//   otherwise            operator node: opcode = b & 0x3F; b & 0x40 = store the result in the next slot
//     n parameter bytes  (n from texOpTable), for opcode 20 one more when parameter 0 is 4 or 10
//     mandatory inputs   complete nodes, in order
//     optional inputs    see texOptionalInputs (texops.h)
// Slots are numbered 0, 1, 2, ... in the order store-flagged nodes are met (pre-order) and are
// filled when their node has been evaluated, so a node can never reference its own subtree.
//
// [SECTION] planes
// [SECTION] interpreter
// [SECTION] checking
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

// [SECTION] planes
struct channelPlane {
    static constexpr int side = 256;
    static constexpr int count = side * side;

    std::uint8_t samples[count]; // (x, y) at y * 256 + x

    std::uint8_t& at(int x, int y) { return samples[((y & 255) << 8) | (x & 255)]; } // wraps
    std::uint8_t at(int x, int y) const { return samples[((y & 255) << 8) | (x & 255)]; }
    std::uint8_t* row(int y) { return samples + ((y & 255) << 8); }
    const std::uint8_t* row(int y) const { return samples + ((y & 255) << 8); }
};

// A new plane, cleared to 0 (operators that leave samples unwritten thus give 0 there).
std::unique_ptr<channelPlane> newPlane();

using texProgram = const std::uint8_t*;

// [SECTION] interpreter
constexpr int texCacheSlots = 128;

// One program run: the result cache lives here. Trusts its stream (see checkTexProgram).
class texInterpreter {
  public:
    // Evaluates the node at position into out; returns the position after the node.
    const std::uint8_t* evalTexNode(const std::uint8_t* position, channelPlane& out);
    void clearCache();

  private:
    std::array<std::unique_ptr<channelPlane>, texCacheSlots> cache;
    int nextSlot = 0;
};

// Runs the four trees and writes their planes to the blue-green-red-alpha bytes of each pixel:
// channel byte offsets 2, 1, 0, 3 for the trees in stream order; rows are pitch bytes apart.
// Returns 1. The program must be well formed; the show's constant programs are.
int runTexProgram(texProgram program, void* pixels, int pitch);

// [SECTION] checking
struct texProgramError {
    std::size_t position; // byte offset of the offending byte (the length for a truncated stream)
    std::string reason;   // one line, no trailing full stop
};

constexpr int texMaxDepth = 64; // deepest nesting accepted from outside (each level holds planes)

// Rejects a program that is not well formed: opcode 19 or 34 and above, a reference to a slot not
// stored yet, more than 128 store-flagged nodes, a stream that ends inside a node, bytes after
// the alpha tree, or nesting deeper than texMaxDepth. Returns nothing for a good program.
std::optional<texProgramError> checkTexProgram(std::span<const std::uint8_t> program);

// checkTexProgram, then runTexProgram. False (and *error filled when given) for a bad program,
// in which case nothing is written.
bool runCheckedTexProgram(std::span<const std::uint8_t> program, void* pixels, int pitch,
                          texProgramError* error = nullptr);
