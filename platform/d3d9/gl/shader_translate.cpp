/*
 * Turns Direct3D 9 shader model 2 bytecode into GLSL in two steps. decode walks the token stream,
 * checks each operand against the opcode table, the register limits and the declarations seen so
 * far, and fills a `program`. translate then writes GLSL text from that program, building the
 * statements first and the declarations around them afterwards. The second step indexes arrays by
 * register number without testing it again, so its program must have come through decode
 * successfully. Both return false with a message in `error`, and their output may then be
 * incomplete.
 */
#include "d3d9/gl/shader_translate.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace shaderCode {

// [SECTION] Opcode table ----------------------------------------------------------------------

namespace {

using K = operandKind;
// One row per instruction we decode: mnemonic, sources, valid in vs_2_0, ps_2_0, operand shape, matrix rows.
const std::vector<opcodeInfo> table = {
    {opcode::nop, "nop", 0, true, true, K::regular, 0},
    {opcode::mov, "mov", 1, true, true, K::regular, 0},
    {opcode::add, "add", 2, true, true, K::regular, 0},
    {opcode::sub, "sub", 2, true, true, K::regular, 0},
    {opcode::mad, "mad", 3, true, true, K::regular, 0},
    {opcode::mul, "mul", 2, true, true, K::regular, 0},
    {opcode::rcp, "rcp", 1, true, true, K::regular, 0},
    {opcode::rsq, "rsq", 1, true, true, K::regular, 0},
    {opcode::dp3, "dp3", 2, true, true, K::regular, 0},
    {opcode::dp4, "dp4", 2, true, true, K::regular, 0},
    {opcode::min, "min", 2, true, true, K::regular, 0},
    {opcode::max, "max", 2, true, true, K::regular, 0},
    {opcode::slt, "slt", 2, true, false, K::regular, 0},
    {opcode::sge, "sge", 2, true, false, K::regular, 0},
    {opcode::exp, "exp", 1, true, true, K::regular, 0},
    {opcode::log, "log", 1, true, true, K::regular, 0},
    {opcode::lit, "lit", 1, true, false, K::regular, 0},
    {opcode::dst, "dst", 2, true, false, K::regular, 0},
    {opcode::lrp, "lrp", 3, true, true, K::regular, 0},
    {opcode::frc, "frc", 1, true, true, K::regular, 0},
    {opcode::m4x4, "m4x4", 2, true, true, K::regular, 4},
    {opcode::m4x3, "m4x3", 2, true, true, K::regular, 3},
    {opcode::m3x4, "m3x4", 2, true, true, K::regular, 4},
    {opcode::m3x3, "m3x3", 2, true, true, K::regular, 3},
    {opcode::m3x2, "m3x2", 2, true, true, K::regular, 2},
    {opcode::dcl, "dcl", 0, true, true, K::dcl, 0},
    {opcode::pow, "pow", 2, true, true, K::regular, 0},
    {opcode::crs, "crs", 2, true, true, K::regular, 0},
    {opcode::sgn, "sgn", 3, true, false, K::regular, 0}, // shader model 2: two scratch temporaries follow
    {opcode::sincos, "sincos", 3, true, true, K::regular, 0}, // shader model 2: two constants follow
    {opcode::mova, "mova", 1, true, false, K::regular, 0},
    {opcode::abs, "abs", 1, true, true, K::regular, 0},
    {opcode::nrm, "nrm", 1, true, true, K::regular, 0},
    {opcode::texkill, "texkill", 0, false, true, K::texkill, 0},
    {opcode::tex, "texld", 2, false, true, K::regular, 0},
    {opcode::def, "def", 0, true, true, K::def, 0},
    {opcode::cmp, "cmp", 3, false, true, K::regular, 0},
    {opcode::dp2add, "dp2add", 3, false, true, K::regular, 0},
};

} // namespace

// The table is filled while static objects are initialised, so a static initialiser in another
// source file must not depend on it.
const std::vector<opcodeInfo>& opcodeTable() {
    return table;
}

// Null means the opcode is not supported, which the decoder reports as an error. The pointer stays
// valid for the whole run because the table never changes.
const opcodeInfo* findOpcode(opcode op) {
    for (const auto& info : table)
        if (info.op == op) return &info;
    return nullptr;
}

// Matches the exact assembler spelling, so the texture instruction is found as "texld" and not by
// its enumerator's name.
const opcodeInfo* findOpcode(std::string_view name) {
    for (const auto& info : table)
        if (name == info.name) return &info;
    return nullptr;
}

// [SECTION] Decoder ---------------------------------------------------------------------------

namespace {

// Cuts its result at 255 characters, so it serves for short pieces with bounded arguments. Text
// that can grow, such as operand expressions, is joined with + instead, and fail() appends its
// message the same way.
std::string format(const char* fmt, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// The five-bit register type is split in the token: the low three bits sit at bit 28 and the high
// two at bit 11. For 0xA00F0800 the parts are 2 and 8, which gives 10, the sampler type.
registerType typeOf(std::uint32_t token) {
    return registerType((token >> 28 & 7) | (token >> 8 & 0x18));
}

const char* typeName(registerType t) {
    switch (t) {
    case registerType::temp:
        return "r";
    case registerType::input:
        return "v";
    case registerType::constant:
        return "c";
    case registerType::texture:
        return "t";
    case registerType::rastOut:
        return "rasterizer output";
    case registerType::attrOut:
        return "oD";
    case registerType::texCoordOut:
        return "oT";
    case registerType::constInt:
        return "i";
    case registerType::colorOut:
        return "oC";
    case registerType::depthOut:
        return "oDepth";
    case registerType::sampler:
        return "s";
    case registerType::constBool:
        return "b";
    }
    // typeOf casts any five-bit value to the enum, so a type without a case can reach this point
    // from a malformed stream.
    return "unknown register";
}

constexpr std::uint32_t ctabTag = 0x42415443; // "CTAB"

// Reads the embedded constant table; a malformed one is ignored (nothing depends on it).
void readConstantTable(const std::uint32_t* words, std::size_t count, program& out) {
    // All offsets in the table count bytes from here, the word after the CTAB tag. They come from
    // the stream and need not be aligned, so values are copied out with memcpy after a range
    // check.
    const auto* bytes = reinterpret_cast<const unsigned char*>(words);
    std::size_t size = count * 4;
    auto u32 = [&](std::size_t at, std::uint32_t& v) {
        if (at + 4 > size) return false;
        std::memcpy(&v, bytes + at, 4);
        return true;
    };
    auto u16 = [&](std::size_t at, unsigned& v) {
        if (at + 2 > size) return false;
        std::uint16_t w;
        std::memcpy(&w, bytes + at, 2);
        v = w;
        return true;
    };
    auto text = [&](std::uint32_t at, std::string& s) {
        if (at >= size) return false;
        // The terminator has to be found inside the block before the string is assigned, since the
        // assignment reads until it meets one.
        const void* nul = std::memchr(bytes + at, 0, size - at);
        if (!nul) return false;
        s.assign(reinterpret_cast<const char*>(bytes + at));
        return true;
    };
    // The header is seven words, 28 bytes, which is also the smallest header size accepted.
    std::uint32_t headerSize, creator, version, constantCount, infoOffset, flags, target;
    if (!u32(0, headerSize) || !u32(4, creator) || !u32(8, version) || !u32(12, constantCount) ||
        !u32(16, infoOffset) || !u32(20, flags) || !u32(24, target) || headerSize < 28)
        return;
    (void)version;
    (void)flags;
    // Collected in a local list and moved to the program at the very end, so a table that breaks
    // off halfway leaves no partial result.
    std::vector<namedConstant> constants;
    // Each record takes 20 bytes, so a larger count cannot be real. Checking first keeps a corrupt
    // count from driving a very long loop.
    if (constantCount > size / 20) return;
    for (std::uint32_t i = 0; i < constantCount; ++i) {
        std::size_t at = std::size_t(infoOffset) + 20 * std::size_t(i);
        namedConstant c;
        std::uint32_t name, typeInfo;
        if (!u32(at, name) || !u16(at + 4, c.registerSet) || !u16(at + 6, c.registerIndex) ||
            !u16(at + 8, c.registerCount) || !u32(at + 12, typeInfo) || !text(name, c.name))
            return;
        // The type description lies elsewhere in the block and is reached by its own offset; only
        // its first four 16-bit fields are used.
        if (!u16(typeInfo, c.typeClass) || !u16(typeInfo + 2, c.type) || !u16(typeInfo + 4, c.rows) ||
            !u16(typeInfo + 6, c.columns))
            return;
        constants.push_back(std::move(c));
    }
    std::string creatorText, targetText;
    if (!text(creator, creatorText) || !text(target, targetText)) return;
    out.constants = std::move(constants);
    out.creator = std::move(creatorText);
    out.target = std::move(targetText);
}

// Reads one token stream from front to back. Declarations must come before the instructions that
// use them, because `declared` is consulted at the moment an operand is read. `program` and
// `error` belong to the caller.
struct decoder {
    const std::uint32_t* tokens;
    std::size_t maxWords;
    program& out;
    std::string& error;
    bool declared[32][32] = {}; // [type][number] for inputs, textures and samplers

    // Always returns false, so a check can report and leave in one statement. The word number
    // counts from the version token, which is word 0.
    bool fail(std::size_t word, const std::string& message) {
        error = format("word %zu: ", word) + message;
        return false;
    }

    // Parameter tokens carry a marker bit that instruction tokens lack. Testing it catches a
    // stream whose instruction lengths do not match its operands.
    bool parameter(std::size_t at, std::uint32_t token) {
        if (!(token & parameterBit)) return fail(at, "expected a parameter token");
        return true;
    }

    // Unpacks the fields only: register number in bits 0 to 10, write mask in 16 to 19, modifiers
    // in 20 to 23. 0x800F0001 is r1 with all four components. Whether the register may be written
    // is left to checkDestination or to the caller.
    bool readDestination(std::size_t at, destination& d) {
        std::uint32_t token = tokens[at];
        if (!parameter(at, token)) return false;
        if (token & relativeBit) return fail(at, "relative addressing of a destination is not supported");
        d.type = typeOf(token);
        d.number = token & 0x7FF;
        d.mask = token >> 16 & 0xF;
        d.modifiers = token >> 20 & 0xF;
        if (token >> 24 & 0xF) return fail(at, "result shift is a ps_1_x feature");
        if (d.modifiers & ~(modSaturate | modPartialPrecision | modCentroid))
            return fail(at, format("unknown result modifier 0x%X", d.modifiers));
        // With no component to write, the GLSL assignment would end in an empty swizzle, which
        // does not compile.
        if (d.mask == 0) return fail(at, "empty write mask");
        return true;
    }

    // Reads a source and, when it is addressed relatively, the token after it; `at` moves past both.
    bool readSource(std::size_t& at, std::size_t end, source& s) {
        std::uint32_t token = tokens[at];
        if (!parameter(at, token)) return false;
        s.type = typeOf(token);
        s.number = token & 0x7FF;
        // Two bits for each of the four result components, lowest first. 0xE4 is the plain xyzw
        // order, 0x00 repeats x and 0xFF repeats w.
        s.swizzle = token >> 16 & 0xFF;
        unsigned modifier = token >> 24 & 0xF;
        // Only the values for none, negate, absolute and negated absolute pass. The number is cast
        // straight to the enum below, and these are the ones src() can write in GLSL.
        if (modifier != 0 && modifier != 1 && modifier != 11 && modifier != 12)
            return fail(at, format("source modifier %u is not supported", modifier));
        s.modifier = sourceModifier(modifier);
        s.relative = token & relativeBit;
        if (s.relative) {
            if (out.pixel || s.type != registerType::constant)
                return fail(at, "relative addressing applies to vertex program constants only");
            // The end of the current instruction is the limit here, not the end of the stream, so
            // a missing address token is not read from the next instruction.
            if (at + 1 >= end) return fail(at, "the relative address token is missing");
            std::uint32_t address = tokens[at + 1];
            // The address register shares its type number with the pixel program's t registers,
            // hence the comparison with `texture`. Shader model 2 has just one, so its number must
            // be 0.
            if (!(address & parameterBit) || typeOf(address) != registerType::texture ||
                (address & 0x7FF) != 0)
                return fail(at + 1, "relative addressing needs a0");
            // The lowest swizzle pair selects the component, so c[a0.y + 4] gives 1 here and 4 in
            // `number`.
            s.relativeComponent = address >> 16 & 3;
            ++at;
        }
        ++at;
        return true;
    }

    // Which registers can be written depends on the instruction first and on the stage second, so
    // tex, mova and texkill are settled before the general rules.
    bool checkDestination(std::size_t at, const destination& d, opcode op) {
        const registerLimits& limits = out.pixel ? pixelLimits : vertexLimits;
        unsigned n = d.number;
        bool ok = false;
        if (op == opcode::tex) {
            ok = d.type == registerType::temp && n < limits.temps;
        } else if (op == opcode::mova) {
            // In a vertex program type `texture` with number 0 is a0, and mova is the only
            // instruction allowed to write it.
            ok = d.type == registerType::texture && n == 0;
        } else if (op == opcode::texkill) {
            // texkill keeps its operand in the destination slot although it reads it. That is why
            // a t register is accepted here, and why it must have been declared.
            ok = (d.type == registerType::temp && n < limits.temps) ||
                 (d.type == registerType::texture && n < pixelTextures && declared[3][n]);
        } else if (out.pixel) {
            switch (d.type) {
            case registerType::temp:
                ok = n < limits.temps;
                break;
            case registerType::colorOut:
                if (n > 0 && n < colorOutputs) return fail(at, "multiple render targets are not supported");
                ok = n == 0;
                break;
            case registerType::depthOut:
                ok = n == 0;
                break;
            default:
                break;
            }
        } else {
            switch (d.type) {
            case registerType::temp:
                ok = n < limits.temps;
                break;
            case registerType::rastOut:
                // Numbers 0, 1 and 2 are position, fog and point size, in the order registerName
                // uses.
                ok = n < 3;
                break;
            case registerType::attrOut:
                ok = n < 2;
                break;
            case registerType::texCoordOut:
                ok = n < texCoordOutputs;
                break;
            default:
                break;
            }
        }
        if (!ok) return fail(at, format("%s%u cannot be written here", typeName(d.type), n));
        return true;
    }

    // `registers` is how many consecutive registers the operand covers, more than one for the
    // matrix of an m4x4 and its relatives. The last one is tested as well: m4x3 with c4 reads c4,
    // c5 and c6, so 6 must be within the limit.
    bool checkSource(std::size_t at, const source& s, unsigned registers) {
        const registerLimits& limits = out.pixel ? pixelLimits : vertexLimits;
        unsigned n = s.number, last = n + registers - 1;
        bool ok = false;
        switch (s.type) {
        case registerType::temp:
            ok = last < limits.temps;
            break;
        case registerType::constant:
            // Relatively addressed: the offset must be a register; the sum is checked when run.
            ok = (s.relative ? n : last) < limits.constants;
            break;
        case registerType::input:
            // The range test stands first because it protects the array index. The separate
            // message tells a register that is missing its declaration from one that does not
            // exist.
            ok = last < limits.inputs && declared[1][n];
            if (last < limits.inputs && !ok) return fail(at, format("v%u is read but not declared", n));
            break;
        // In a vertex program this type is a0, which cannot be an ordinary source; it is reached
        // only through relative addressing.
        case registerType::texture:
            ok = out.pixel && last < pixelTextures && declared[3][n];
            if (out.pixel && last < pixelTextures && !ok)
                return fail(at, format("t%u is read but not declared", n));
            break;
        // Outputs and the integer and boolean constants end up here and are refused. Samplers
        // would be too, so the texld code checks its sampler itself and skips this function.
        default:
            break;
        }
        if (!ok) return fail(at, format("%s%u cannot be read here", typeName(s.type), n));
        return true;
    }

    // Takes the two words of a dcl: what the register holds, then the register. The caller has
    // already made sure that both words are there.
    bool declare(std::size_t at) {
        declaration d;
        std::uint32_t usage = tokens[at];
        if (!(usage & parameterBit)) return fail(at, "expected a declaration token");
        destination reg;
        if (!readDestination(at + 1, reg)) return false;
        d.type = reg.type;
        d.number = reg.number;
        d.mask = reg.mask;
        unsigned n = reg.number;
        if (reg.type == registerType::sampler) {
            if (!out.pixel) return fail(at + 1, "samplers are declared in pixel programs only");
            if (n >= samplers) return fail(at + 1, format("s%u is out of range", n));
            // Bits 27 to 30 give the texture type. It is checked here because the translator
            // chooses the GLSL sampler type and the form of the lookup by it.
            d.sampler = textureType(usage >> 27 & 0xF);
            if (d.sampler != textureType::texture2d && d.sampler != textureType::cube &&
                d.sampler != textureType::volume)
                return fail(at, format("unknown sampler type %u", unsigned(d.sampler)));
        } else if (reg.type == registerType::input) {
            unsigned limit = out.pixel ? pixelLimits.inputs : vertexLimits.inputs;
            if (n >= limit) return fail(at + 1, format("v%u is out of range", n));
            // Usage and index tie a vertex input to an element of the vertex declaration. Pixel
            // inputs are matched by register number, so theirs are not read.
            if (!out.pixel) {
                d.usage = declUsage(usage & 0x1F);
                d.usageIndex = usage >> 16 & 0xF;
                if (unsigned(d.usage) > unsigned(declUsage::sample))
                    return fail(at, format("unknown declaration usage %u", unsigned(d.usage)));
            }
        } else if (reg.type == registerType::texture && out.pixel) {
            if (n >= pixelTextures) return fail(at + 1, format("t%u is out of range", n));
        } else {
            return fail(at + 1, format("%s%u cannot be declared", typeName(reg.type), n));
        }
        // Each branch above has limited the number before it is used as an index here; a token can
        // hold numbers up to 2047.
        bool& seen = declared[unsigned(reg.type)][n];
        if (seen) return fail(at + 1, format("%s%u is declared twice", typeName(reg.type), n));
        seen = true;
        out.declarations.push_back(d);
        return true;
    }

    // Goes through the stream one instruction at a time and succeeds only at an end token. Each
    // round checks that the whole instruction lies inside the stream before reading its operands.
    bool run() {
        // Clears what an earlier decode left in the caller's object, so declarations and
        // definitions do not add up.
        out = program{};
        if (maxWords < 1) return fail(0, "empty token stream");
        // The upper half names the stage and the lower half the version: 0xFFFF0200 is ps_2_0 and
        // 0xFFFE0201 is vs_2_x.
        std::uint32_t version = tokens[0];
        if ((version >> 16) == 0xFFFE)
            out.pixel = false;
        else if ((version >> 16) == 0xFFFF)
            out.pixel = true;
        else
            return fail(0, format("not a shader version token (0x%08" PRIX32 ")", version));
        out.major = version >> 8 & 0xFF;
        out.minor = version & 0xFF;
        if (out.major != 2 || out.minor > 1)
            return fail(0, format("%s_%u_%u is not supported (2_0 and 2_x are)", out.pixel ? "ps" : "vs",
                                  out.major, out.minor));
        std::size_t at = 1;
        while (at < maxWords) {
            std::uint32_t token = tokens[at];
            unsigned op = token & 0xFFFF;
            if (op == unsigned(opcode::end)) {
                // Includes the end token, so it is the number of words to keep when the caller
                // knew only an upper bound.
                out.words = at + 1;
                return true;
            }
            if (op == unsigned(opcode::comment)) {
                // Comments have a 15-bit length where instructions have four bits, so they are
                // handled before the instruction length is taken from the token.
                std::size_t size = token >> 16 & 0x7FFF;
                if (at + 1 + size > maxWords) return fail(at, "comment runs past the end of the stream");
                // The tag itself is not part of the table: two words are skipped, the comment
                // token and the tag, and one is taken off the size.
                if (size >= 1 && tokens[at + 1] == ctabTag) readConstantTable(tokens + at + 2, size - 1, out);
                at += 1 + size;
                continue;
            }
            if (token & parameterBit) return fail(at, "expected an instruction token");
            if (token & 0x10000000) return fail(at, "predication is not supported");
            if (token & 0x40000000) return fail(at, "co-issue is a ps_1_x feature");
            std::size_t length = token >> 24 & 0xF;
            // After this check operand reads need only stay within `length`; they do not have to
            // compare against the stream's end again.
            if (at + 1 + length > maxWords) return fail(at, "instruction runs past the end of the stream");
            const opcodeInfo* info = findOpcode(opcode(op));
            if (!info) return fail(at, format("unsupported instruction (opcode %u)", op));
            if (!(out.pixel ? info->pixel : info->vertex))
                return fail(at,
                            format("%s is not a %s_2_0 instruction", info->name, out.pixel ? "ps" : "vs"));
            unsigned control = token >> 16 & 0xFF;
            // Only texld uses these bits, to choose between plain, projected and biased lookups.
            // On another instruction they could change its meaning, so they are refused and not
            // ignored.
            if (control != 0 && !(info->op == opcode::tex && control <= texldBias))
                return fail(at, format("unsupported control bits 0x%02X on %s", control, info->name));
            // Relatively addressed sources add a word each, so regular instructions may be longer.
            std::size_t expected = info->kind == K::dcl       ? 2
                                   : info->kind == K::def     ? 5
                                   : info->kind == K::texkill ? 1
                                   : info->op == opcode::nop  ? 0
                                                              : 1 + info->sources;
            // Each source may bring one extra address word. An add thus takes 3 to 5 words and a
            // mad 4 to 7, while the other kinds have one exact length. Whether the extra words
            // really are addresses is settled after the operands have been read.
            bool fits = info->kind == K::regular && info->op != opcode::nop
                            ? length >= expected && length <= expected + info->sources
                            : length == expected;
            if (!fits)
                return fail(at, format("%s takes %zu operand words, not %zu", info->name, expected, length));
            std::size_t operands = at + 1;
            switch (info->kind) {
            case K::dcl:
                if (!declare(operands)) return false;
                break;
            case K::def: {
                definition d;
                destination reg;
                if (!readDestination(operands, reg)) return false;
                const registerLimits& limits = out.pixel ? pixelLimits : vertexLimits;
                if (reg.type != registerType::constant || reg.number >= limits.constants)
                    return fail(operands, "def needs a float constant register");
                d.number = reg.number;
                // Two definitions of one constant would become two GLSL constants of the same
                // name, which does not compile.
                for (const auto& earlier : out.definitions)
                    if (earlier.number == d.number)
                        return fail(operands, format("c%u is defined twice", d.number));
                // Copied as raw bits, so infinities and NaNs keep their exact pattern until
                // glslFloat writes them.
                std::memcpy(d.value, tokens + operands + 1, sizeof d.value);
                out.definitions.push_back(d);
                break;
            }
            case K::texkill: {
                instruction ins;
                ins.op = info->op;
                if (!readDestination(operands, ins.dst) || !checkDestination(operands, ins.dst, ins.op))
                    return false;
                // texkill yields no value that could be saturated, and the translator does not
                // look at a modifier here.
                if (ins.dst.modifiers) return fail(operands, "texkill takes no result modifier");
                out.instructions.push_back(ins);
                break;
            }
            case K::regular: {
                instruction ins;
                ins.op = info->op;
                ins.control = control;
                ins.sourceCount = info->sources;
                if (info->op != opcode::nop) {
                    if (!readDestination(operands, ins.dst) || !checkDestination(operands, ins.dst, ins.op))
                        return false;
                    // A cross product has three components. The GLSL for it fills w with 0.0,
                    // which must not reach the register.
                    if (info->op == opcode::crs && (ins.dst.mask & 8))
                        return fail(operands, "crs cannot write w");
                    // Only x and y carry the cosine and the sine; the zeros put in z and w are
                    // padding.
                    if (info->op == opcode::sincos && (ins.dst.mask & 0xC))
                        return fail(operands, "sincos writes x and y only");
                    // The address register is an integer vector in GLSL, and the float clamp
                    // written for saturate would not compile on it.
                    if (info->op == opcode::mova && ins.dst.modifiers)
                        return fail(operands, "mova takes no result modifier");
                }
                // `end` is one past the last word of this instruction. `next` advances by one or
                // two words for each source, depending on relative addressing.
                std::size_t next = operands + 1, end = operands + length;
                for (unsigned i = 0; i < info->sources; ++i) {
                    // Remembers where the operand began, since readSource moves `next` on, so
                    // later messages point at the right word.
                    std::size_t where = next;
                    if (where >= end)
                        return fail(
                            at, format("%s takes %zu operand words, not %zu", info->name, expected, length));
                    if (!readSource(next, end, ins.src[i])) return false;
                    if (info->op == opcode::tex && i == 1) {
                        const source& s = ins.src[1];
                        // Index 10 is the sampler's register type. A declaration is required
                        // because the kind of texture decides how the lookup is written.
                        if (s.type != registerType::sampler || s.number >= samplers ||
                            !declared[10][s.number])
                            return fail(where, "texld needs a declared sampler");
                        if (s.swizzle != identitySwizzle || s.modifier != sourceModifier::none)
                            return fail(where, "a sampler takes no swizzle or modifier");
                        // A sampler is not a value, and checkSource would refuse it.
                        continue;
                    }
                    if (info->op == opcode::tex && ins.src[0].type != registerType::temp &&
                        ins.src[0].type != registerType::texture)
                        return fail(where, "texld reads its coordinates from r# or t#");
                    // Only the second source of a matrix instruction spans several registers, one
                    // for each row. `matrixRows` is 0 on all other instructions.
                    unsigned registers = (i == 1 && info->matrixRows) ? info->matrixRows : 1;
                    if (!checkSource(where, ins.src[i], registers)) return false;
                }
                // The length test above allows for extra words, so this makes sure they were all
                // used: an add with four words but no relative source fails here.
                if (info->op != opcode::nop && next != end)
                    return fail(at, format("%s takes %zu operand words, not %zu", info->name, next - operands,
                                           length));
                out.instructions.push_back(ins);
                break;
            }
            }
            // Moves on by the length in the token. Each kind has been checked to use exactly that
            // many words.
            at = operands + length;
        }
        return fail(at, "no end token");
    }
};

} // namespace

// The caller provides `maxWords` as an upper limit for reading; the stream may end earlier.
// `error` is written on failure only.
bool decode(const std::uint32_t* tokens, std::size_t maxWords, program& out, std::string& error) {
    decoder d{tokens, maxWords, out, error};
    return d.run();
}

// [SECTION] GLSL ------------------------------------------------------------------------------

const char* colorVarying(unsigned i) {
    // Vertex and pixel programs are translated separately and GL joins their variables by name, so
    // both sides have to take the names from here.
    return i == 0 ? "zt_color0" : "zt_color1";
}

// The same names serve vertex outputs and pixel inputs. The fallback keeps the result a real name
// when the index is out of range.
const char* textureVarying(unsigned i) {
    static const char* const names[texCoordOutputs] = {"zt_tex0", "zt_tex1", "zt_tex2", "zt_tex3",
                                                       "zt_tex4", "zt_tex5", "zt_tex6", "zt_tex7"};
    return i < texCoordOutputs ? names[i] : "zt_tex0";
}

std::string glslFloat(float value) {
    // GLSL has no way to write an infinity or a NaN as a number, so the bit pattern is spelled out
    // and reinterpreted.
    if (!std::isfinite(value)) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return format("uintBitsToFloat(0x%08" PRIX32 "u)", bits);
    }
    // Nine significant digits are enough to read back exactly the same 32-bit float.
    std::string s = format("%.9g", double(value));
    // Without a point or an exponent the text would be an integer, and GLSL ES does not convert
    // those to float by itself. 1 becomes 1.0, while 0.5 and 1e+20 stay as they are.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

namespace {

const char components[] = "xyzw";

// Writes one decoded program as GLSL. Statements gather in `body` first, because only after the
// last instruction is it known how many temporaries and which helpers the text before them must
// declare.
struct translator {
    const program& p;
    glslShader& out;
    std::string& error;
    const glslDialect& dialect;
    bool defined[256] = {};
    std::string body{};

    // The one place that maps a register to a GLSL name. The names of locals must match the
    // declarations run() writes at the start of main.
    std::string registerName(registerType type, unsigned n) const {
        switch (type) {
        case registerType::temp:
            return format("r%u", n);
        case registerType::input:
            // A pixel program reads its colours straight from the varyings. A vertex program reads
            // a local copy, in which D3DCOLOR inputs already have their channels in order.
            return p.pixel ? colorVarying(n) : format("v%u", n);
        case registerType::texture:
            return p.pixel ? textureVarying(n) : "zt_a0";
        case registerType::constant:
            // A constant set by def belongs to the shader and wins over the value the application
            // sets for the same register, so it is read from its own GLSL constant and not from
            // the uniform array.
            if (defined[n]) return format("zt_def%u", n);
            return format(p.pixel ? "zt_pc[%u]" : "zt_vc[%u]", n);
        case registerType::rastOut:
            return n == 0 ? "zt_oPos" : n == 1 ? "zt_oFog" : "zt_oPts";
        case registerType::attrOut:
            return format("zt_oD%u", n);
        case registerType::texCoordOut:
            return format("zt_oT%u", n);
        case registerType::colorOut:
            return "zt_oC0";
        case registerType::depthOut:
            return "zt_oDepth";
        default:
            // Gives valid GLSL for types without a case; decode refuses them as operands.
            return "vec4(0.0)";
        }
    }

    // Writes an operand as a vec4 expression. `offset` moves on to a later register, which is how
    // the matrix instructions reach their rows. The swizzle is applied before the modifier, so a
    // negated c4.x in a vertex program becomes (-zt_vc[4].xxxx).
    std::string src(const source& s, unsigned offset = 0) const {
        std::string e =
            s.relative ? format("zt_vcAt(%u + zt_a0.%c)", s.number + offset, components[s.relativeComponent])
                       : registerName(s.type, s.number + offset);
        if (s.swizzle != identitySwizzle) {
            e += '.';
            for (unsigned i = 0; i < 4; ++i)
                e += components[swizzleComponent(s.swizzle, i)];
        }
        // The brackets keep the sign with its operand wherever the text is inserted, for instance
        // before a swizzle or inside a product.
        switch (s.modifier) {
        case sourceModifier::none:
            return e;
        case sourceModifier::negate:
            return "(-" + e + ")";
        case sourceModifier::abs:
            return "abs(" + e + ")";
        case sourceModifier::absNegate:
            return "(-abs(" + e + "))";
        }
        return e;
    }

    // The scalar operand of rcp, rsq, exp, log, pow, dp2add: the w component after the swizzle,
    // which is the replicated one for the replicate swizzles these instructions are written with.
    std::string scalar(const source& s) const { return parenthesised(src(s), ".w"); }

    // "(" + e + ")" + suffix, by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on
    // "(" + <temporary string>.
    static std::string parenthesised(const std::string& e, const char* suffix) {
        std::string r = "(";
        r += e;
        r += ')';
        return r += suffix;
    }

    // Result component i is the dot product of the first source with register i of the matrix, and
    // the components beyond `rows` are 0.0. m4x3 with c4 uses c4, c5, c6 and then 0.0. `four`
    // chooses between four-component and three-component products.
    std::string matrix(const instruction& ins, unsigned rows, bool four) const {
        std::string a = four ? src(ins.src[0]) : parenthesised(src(ins.src[0]), ".xyz");
        std::string e = "vec4(";
        for (unsigned i = 0; i < 4; ++i) {
            if (i) e += ", ";
            if (i < rows)
                e += "dot(" + a + ", " +
                     (four ? src(ins.src[1], i) : parenthesised(src(ins.src[1], i), ".xyz")) + ")";
            else
                e += "0.0";
        }
        return e + ")";
    }

    // Builds the right-hand side for all four components, whatever the write mask. Every case must
    // give a vec4, because instructionCode may clamp it and pick components from it.
    bool expression(const instruction& ins, std::string& e) {
        auto S = [&](unsigned i) { return src(ins.src[i]); };
        switch (ins.op) {
        case opcode::mov:
            e = S(0);
            break;
        case opcode::add:
            e = "(" + S(0) + " + " + S(1) + ")";
            break;
        case opcode::sub:
            e = "(" + S(0) + " - " + S(1) + ")";
            break;
        case opcode::mul:
            e = "(" + S(0) + " * " + S(1) + ")";
            break;
        case opcode::mad:
            e = "(" + S(0) + " * " + S(1) + " + " + S(2) + ")";
            break;
        case opcode::rcp:
            e = "vec4(zt_rcp(" + scalar(ins.src[0]) + "))";
            break;
        case opcode::rsq:
            e = "vec4(zt_rsq(" + scalar(ins.src[0]) + "))";
            break;
        case opcode::exp:
            e = "vec4(exp2(" + scalar(ins.src[0]) + "))";
            break;
        case opcode::log:
            e = "vec4(zt_log(" + scalar(ins.src[0]) + "))";
            break;
        case opcode::pow:
            // Direct3D takes the absolute value of the base, and GLSL leaves pow undefined for a
            // negative one.
            e = "vec4(pow(abs(" + scalar(ins.src[0]) + "), " + scalar(ins.src[1]) + "))";
            break;
        case opcode::dp3:
            // A single float in a vec4 constructor is copied to all components, which is how the
            // scalar instructions fill their result.
            e = "vec4(dot((" + S(0) + ").xyz, (" + S(1) + ").xyz))";
            break;
        case opcode::dp4:
            e = "vec4(dot(" + S(0) + ", " + S(1) + "))";
            break;
        case opcode::min:
            e = "min(" + S(0) + ", " + S(1) + ")";
            break;
        case opcode::max:
            e = "max(" + S(0) + ", " + S(1) + ")";
            break;
        case opcode::slt:
            // Converting the booleans gives 1.0 for true and 0.0 for false in each component.
            e = "vec4(lessThan(" + S(0) + ", " + S(1) + "))";
            break;
        case opcode::sge:
            e = "vec4(greaterThanEqual(" + S(0) + ", " + S(1) + "))";
            break;
        case opcode::lrp:
            // The first source is the weight of the second. With 0.25, 9 and 1 the result is 0.25
            // * (9 - 1) + 1 = 3.
            e = "(" + S(0) + " * (" + S(1) + " - " + S(2) + ") + " + S(2) + ")";
            break;
        case opcode::frc:
            e = "fract(" + S(0) + ")";
            break;
        case opcode::abs:
            e = "abs(" + S(0) + ")";
            break;
        case opcode::nrm:
            // The length comes from x, y and z alone, but w is scaled by the same factor.
            e = "(" + S(0) + " * inversesqrt(dot((" + S(0) + ").xyz, (" + S(0) + ").xyz)))";
            break;
        case opcode::crs:
            e = "vec4(cross((" + S(0) + ").xyz, (" + S(1) + ").xyz), 0.0)";
            break;
        case opcode::sgn:
            // The two further sources are scratch registers for Direct3D's expansion of the
            // instruction. They are checked when decoding and not needed here.
            e = "sign(" + S(0) + ")";
            break;
        case opcode::sincos:
            // Cosine goes to x and sine to y. The two constants in the bytecode serve a series
            // expansion, which the GLSL functions make unnecessary.
            e = "vec4(cos(" + scalar(ins.src[0]) + "), sin(" + scalar(ins.src[0]) + "), 0.0, 0.0)";
            break;
        case opcode::dst:
            e = "vec4(1.0, (" + S(0) + ").y * (" + S(1) + ").y, (" + S(0) + ").z, (" + S(1) + ").w)";
            break;
        case opcode::lit:
            e = "zt_lit(" + S(0) + ")";
            break;
        case opcode::m4x4:
            e = matrix(ins, 4, true);
            break;
        case opcode::m4x3:
            e = matrix(ins, 3, true);
            break;
        case opcode::m3x4:
            e = matrix(ins, 4, false);
            break;
        case opcode::m3x3:
            e = matrix(ins, 3, false);
            break;
        case opcode::m3x2:
            e = matrix(ins, 2, false);
            break;
        case opcode::cmp:
            // With a boolean selector mix picks one side and does not blend, so an infinity in the
            // component not chosen cannot spoil the result. The second source is taken where the
            // first is at least 0, otherwise the third.
            e = "mix(" + S(2) + ", " + S(1) + ", greaterThanEqual(" + S(0) + ", vec4(0.0)))";
            break;
        case opcode::dp2add:
            e = "vec4(dot((" + S(0) + ").xy, (" + S(1) + ").xy) + " + scalar(ins.src[2]) + ")";
            break;
        case opcode::tex: {
            unsigned n = ins.src[1].number;
            // Filled from the declarations before any instruction is translated; decode has made
            // sure that this sampler has one.
            textureType type = out.samplerTypes[n];
            std::string sampler = format("zt_s%u", n);
            std::string coord = S(0);
            std::string sized = type == textureType::texture2d ? "(" + coord + ").xy" : "(" + coord + ").xyz";
            if (type == textureType::texture2d) {
                // MIRRORONCE without the driver's mirror clamp: |u| and |v| where zt_fold# says so.
                const std::string fold = format("zt_fold%u", n);
                sized = "mix(" + sized + ", abs(" + sized + "), " + fold + ")";
                // A projected lookup divides by w afterwards, so the sign of w has to be put back
                // to end up with |u / w|. For u = 2 and w = -4 the product is -2, and -2 / -4
                // gives 0.5. A fold of 0 keeps the coordinate and 1 takes the folded one, for u
                // and v separately.
                coord = "vec4(mix((" + coord + ").xy, abs((" + coord + ").xy) * sign((" + coord + ").w), " +
                        fold + "), (" + coord + ").zw)";
            }
            // GLSL has no projective lookup for cube maps. A cube coordinate is only a direction,
            // so dividing it by a positive w would not change the texel.
            if (ins.control == texldProject)
                e = type == textureType::cube ? "texture(" + sampler + ", " + sized + ")"
                                              : "textureProj(" + sampler + ", " + coord + ")";
            else if (ins.control == texldBias)
                e = "texture(" + sampler + ", " + sized + ", (" + coord + ").w)";
            else
                e = "texture(" + sampler + ", " + sized + ")";
            break;
        }
        // nop, texkill and mova are handled by instructionCode, and dcl and def are not stored as
        // instructions. This is reached when an opcode is added to the table without a case here.
        default:
            error = format("no translation for opcode %u", unsigned(ins.op));
            return false;
        }
        return true;
    }

    // Appends one statement to `body`. The whole right side is evaluated before the assignment, so
    // an instruction may read the register it writes: add r0.xy, r0, c1 in a pixel program becomes
    // r0.xy = ((r0 + zt_pc[1])).xy.
    bool instructionCode(const instruction& ins) {
        if (ins.op == opcode::nop) return true;
        if (ins.op == opcode::texkill) {
            // D3D9 rule: from ps_2_0 on, texkill tests all four components (ps_1_x tested three).
            body += "    if (any(lessThan(" + registerName(ins.dst.type, ins.dst.number) +
                    ", vec4(0.0)))) discard;\n";
            return true;
        }
        std::string e;
        // Kept apart from expression() because the result is an ivec4. Adding a half before the
        // floor turns 2.4 into 2, 2.6 into 3 and -0.7 into -1.
        if (ins.op == opcode::mova) {
            // vs_2_0 rounds to the nearest integer.
            e = "ivec4(floor(" + src(ins.src[0]) + " + 0.5))";
        } else if (!expression(ins, e)) {
            return false;
        }
        // Clamps before the mask is applied, while the value is still a full vec4. The other
        // result modifiers, partial precision and centroid, have no effect on the text.
        if (ins.dst.saturate()) e = "clamp(" + e + ", 0.0, 1.0)";
        std::string target = registerName(ins.dst.type, ins.dst.number);
        if (ins.dst.mask == 0xF) {
            body += "    " + target + " = " + e + ";\n";
        } else {
            std::string mask;
            for (unsigned i = 0; i < 4; ++i)
                if (ins.dst.mask >> i & 1) mask += components[i];
            // The same letters appear on both sides, so each component goes to its own place: a
            // mask of xz assigns x and z and leaves y and w unchanged.
            body += "    " + target + "." + mask + " = (" + e + ")." + mask + ";\n";
        }
        return true;
    }

    // Collects the declarations, translates the instructions while noting what they need, then
    // puts the source together in the order GLSL requires: prologue, constants, helpers, interface
    // and main.
    bool run() {
        out = glslShader{};
        // Must come before the first instruction, because registerName chooses between the
        // constant and the uniform by these marks.
        for (const auto& d : p.definitions)
            defined[d.number] = true;
        for (const auto& d : p.declarations) {
            if (d.type == registerType::sampler) {
                // The mask and types are part of the result too: they tell the caller which
                // samplers the program uses and what kind each one is.
                out.samplerMask |= 1u << d.number;
                out.samplerTypes[d.number] = d.sampler;
            } else if (!p.pixel) {
                out.inputs.push_back(d);
            }
        }
        // Highest temporary number plus one. A program that uses only r0 and r5 gives 6, and r1 to
        // r4 are declared as well.
        unsigned temps = 0;
        bool writesDepth = false, usesLit = false, usesAddress = false, relative = false;
        for (const auto& ins : p.instructions) {
            auto note = [&](registerType t, unsigned n) {
                if (t == registerType::temp) temps = std::max(temps, n + 1);
            };
            note(ins.dst.type, ins.dst.number);
            for (unsigned i = 0; i < ins.sourceCount; ++i)
                note(ins.src[i].type, ins.src[i].number);
            // Register 2 of this type is the point size. When it is not written, the program needs
            // a uniform to take the size from.
            if (ins.dst.type == registerType::rastOut && ins.dst.number == 2 && ins.op != opcode::texkill)
                out.writesPointSize = true;
            if (ins.dst.type == registerType::depthOut) writesDepth = true;
            if (ins.op == opcode::lit) usesLit = true;
            if (ins.op == opcode::mova) usesAddress = true;
            for (unsigned i = 0; i < ins.sourceCount; ++i)
                relative = relative || ins.src[i].relative;
            if (!instructionCode(ins)) return false;
        }

        // The prologue has to be the very first text, because GLSL accepts nothing but blanks and
        // comments before #version.
        std::string s = dialect.prologue;
        s += format("// translated from %s_%u_%s\n", p.pixel ? "ps" : "vs", p.major, p.minor ? "x" : "0");
        for (const auto& d : p.definitions) {
            // Global constants, so the helper for relative addressing can see them as well as
            // main.
            s += format("const vec4 zt_def%u = vec4(", d.number);
            for (unsigned i = 0; i < 4; ++i)
                s += (i ? ", " : "") + glslFloat(d.value[i]);
            s += ");\n";
        }
        // D3D9 rule: rcp(0) and rsq(0) are +infinity and log(0) is -infinity, which GLSL leaves undefined.
        s += "float zt_rcp(float x) { return x == 0.0 ? uintBitsToFloat(0x7F800000u) : 1.0 / x; }\n"
             "float zt_rsq(float x) { return x == 0.0 ? uintBitsToFloat(0x7F800000u) : inversesqrt(abs(x)); "
             "}\n"
             "float zt_log(float x) { return x == 0.0 ? uintBitsToFloat(0xFF800000u) : log2(abs(x)); }\n";
        if (usesLit)
            // Direct3D's lit: the exponent is clamped to +-127.9961; z only where x > 0 and y > 0.
            s += "vec4 zt_lit(vec4 s) {\n"
                 "    vec4 r = vec4(1.0, 0.0, 0.0, 1.0);\n"
                 "    if (s.x > 0.0) {\n"
                 "        r.y = s.x;\n"
                 "        if (s.y > 0.0) r.z = pow(s.y, clamp(s.w, -127.9961, 127.9961));\n"
                 "    }\n"
                 "    return r;\n"
                 "}\n";
        if (p.pixel) {
            s += "uniform vec4 zt_pc[32];\n";
            for (unsigned n = 0; n < samplers; ++n) {
                // Only declared samplers get a uniform; the caller finds the same set in
                // `samplerMask`.
                if (!(out.samplerMask >> n & 1)) continue;
                const char* type = out.samplerTypes[n] == textureType::cube     ? "samplerCube"
                                   : out.samplerTypes[n] == textureType::volume ? "sampler3D"
                                                                                : "sampler2D";
                s += format("uniform %s zt_s%u;\n", type, n);
                // Two-dimensional textures alone have a fold, matching the condition in the
                // translation of texld. The name must exist for each such sampler, since their
                // lookups always mention it.
                if (out.samplerTypes[n] == textureType::texture2d)
                    s += format("uniform vec2 zt_fold%u;\n", n);
            }
            for (const auto& d : p.declarations) {
                if (d.type == registerType::input) s += format("in vec4 %s;\n", colorVarying(d.number));
                if (d.type == registerType::texture) s += format("in vec4 %s;\n", textureVarying(d.number));
            }
            s += "layout(location = 0) out vec4 zt_fragColor;\n";
            s += "void main() {\n";
            // GLSL locals start out undefined. Setting them to zero gives a fixed result when a
            // component is read before it is written.
            for (unsigned n = 0; n < temps; ++n)
                s += format("    vec4 r%u = vec4(0.0);\n", n);
            // A local stands in for the output, so masked writes can fill it piece by piece and
            // the finished value is stored once at the end.
            s += "    vec4 zt_oC0 = vec4(0.0);\n";
            // Starts with the fragment's own depth, so a program that writes depth only in part
            // still has a sensible value.
            if (writesDepth) s += "    vec4 zt_oDepth = vec4(gl_FragCoord.z);\n";
            s += body;
            s += "    zt_fragColor = zt_oC0;\n";
            // Written only when needed, because a program that assigns gl_FragDepth generally
            // makes the driver give up early depth testing.
            if (writesDepth) s += "    gl_FragDepth = clamp(zt_oDepth.x, 0.0, 1.0);\n";
            s += "}\n";
        } else {
            s += "uniform vec4 zt_vc[256];\n";
            s += "uniform vec4 zt_clipAdjust;\n";
            // The address is known only when the shader runs, so the helper has to do the work
            // that registerName does for fixed numbers.
            if (relative) {
                // Relatively addressed constants: defined ones as defined, outside c0..c255 zero.
                s += "vec4 zt_vcAt(int i) {\n";
                // Constants from def are not in the uniform array, so each gets its own comparison
                // before the array is read.
                for (const auto& d : p.definitions)
                    s += format("    if (i == %u) return zt_def%u;\n", d.number, d.number);
                // Indexing a uniform array out of range is undefined in GLSL, so the bounds are
                // tested and zero is returned outside them.
                s += "    return i >= 0 && i < 256 ? zt_vc[i] : vec4(0.0);\n}\n";
            }
            s += "uniform int zt_bgraInputs;\nuniform int zt_pointDraw;\n";
            if (!out.writesPointSize) s += "uniform float zt_pointSizeState;\n";
            // The attribute location equals the register number. Whoever binds the vertex data
            // must therefore send an element to the location of the v register declared with its
            // usage.
            for (const auto& d : out.inputs)
                s += format("layout(location = %u) in vec4 zt_v%u;\n", d.number, d.number);
            s += "out vec4 zt_color0;\nout vec4 zt_color1;\n";
            // All eight sets and both colours are declared in every vertex program, used or not,
            // so any translated pixel program finds the inputs it asks for when the two are
            // linked.
            for (unsigned n = 0; n < texCoordOutputs; ++n)
                s += format("out vec4 %s;\n", textureVarying(n));
            s += "void main() {\n";
            // Bit n of the mask says that input n is a D3DCOLOR, whose bytes arrive as B, G, R, A;
            // for v3 the test is against 8. The choice is made at run time because it depends on
            // the vertex declaration, not on the shader.
            for (const auto& d : out.inputs)
                s += format("    vec4 v%u = (zt_bgraInputs & %u) != 0 ? zt_v%u.bgra : zt_v%u;\n", d.number,
                            1u << d.number, d.number, d.number);
            for (unsigned n = 0; n < temps; ++n)
                s += format("    vec4 r%u = vec4(0.0);\n", n);
            // Starts at 0, so relative addressing before any mova reads the register named by the
            // offset alone.
            if (usesAddress || relative) s += "    ivec4 zt_a0 = ivec4(0);\n";
            s +=
                "    vec4 zt_oPos = vec4(0.0, 0.0, 0.0, 1.0);\n    vec4 zt_oFog = vec4(0.0);\n"
                "    vec4 zt_oPts = vec4(1.0);\n    vec4 zt_oD0 = vec4(0.0);\n    vec4 zt_oD1 = vec4(0.0);\n";
            // Outputs the program never writes are sent as zero, so the pixel program does not
            // read undefined values.
            for (unsigned n = 0; n < texCoordOutputs; ++n)
                s += format("    vec4 zt_oT%u = vec4(0.0);\n", n);
            s += body;
            // D3D9 rule: colour outputs are clamped to 0..1 before interpolation.
            s += "    zt_color0 = clamp(zt_oD0, 0.0, 1.0);\n    zt_color1 = clamp(zt_oD1, 0.0, 1.0);\n";
            for (unsigned n = 0; n < texCoordOutputs; ++n)
                s += format("    zt_tex%u = zt_oT%u;\n", n, n);
            // One of the two is always written, since the size of points comes from the shader.
            // The uniform in the second case is declared above under the same condition.
            s += out.writesPointSize ? "    gl_PointSize = zt_oPts.x;\n"
                                     : "    gl_PointSize = zt_pointSizeState;\n";
            // The shift is multiplied by w so that it is still the same after the division by w:
            // 0.01 at w = 4 adds 0.04, which becomes 0.01 again. The factor on y comes second and
            // so applies to the shifted position. The depth step maps 0..w to -w..w, with w / 2
            // becoming 0. A dropped point is moved to z = -2 at w = 1, which is outside the clip
            // volume.
            s += "    gl_Position = zt_oPos;\n"
                 "    gl_Position.xy += zt_clipAdjust.xy * zt_oPos.w;\n"
                 "    gl_Position.y *= zt_clipAdjust.z;\n"
                 "    if (zt_clipAdjust.w != 0.0) gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n"
                 // D3D9 rule: a point whose centre is outside the view is not drawn.
                 "    if (zt_pointDraw != 0 && any(greaterThan(abs(zt_oPos.xy), vec2(zt_oPos.w))))\n"
                 "        gl_Position = vec4(0.0, 0.0, -2.0, 1.0);\n";
            s += "}\n";
        }
        out.source = std::move(s);
        return true;
    }
};

} // namespace

// The first string opens each translated program, so its #version line must stay at the beginning.
// The second is the expression for the coordinate within a point sprite.
const glslDialect glsl330Core{"#version 330 core\n", "gl_PointCoord"};
// Highp everywhere: Direct3D's shader model 2.0 computes in at least 24-bit floats.
const glslDialect glslEs300{"#version 300 es\n"
                            "precision highp float;\nprecision highp int;\n"
                            "precision highp sampler2D;\nprecision highp samplerCube;\n"
                            "precision highp sampler3D;\n",
                            "vec2(gl_PointCoord.x, 1.0 - gl_PointCoord.y)"};

// The program must come from a successful decode. `out` is cleared first, and on failure it has no
// source text, though the sampler and input lists may already be filled.
bool translate(const program& p, glslShader& out, std::string& error, const glslDialect& dialect) {
    translator t{p, out, error, dialect};
    return t.run();
}

} // namespace shaderCode
