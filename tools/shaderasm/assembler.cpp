/*
 * Translates shader model 2 assembly text into Direct3D 9 token words, and decoded programs back
 * into the same syntax. assemble() cuts comments off each line and hands it to one assembler
 * object, whose statement() appends words to `out` and collects .const entries in `table`. The
 * version statement must come first; the constant table is then placed right behind its word. The
 * finished words are run through decode(), and an error found there is traced back to its source
 * line. Methods of the assembler return false with the reason in `error`, and the first failure
 * ends the run. disassemble() reverses the path, turning what it cannot express in a .const line
 * into a comment.
 */
#include "shaderasm/assembler.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace shaderAsm {

using namespace shaderCode;

namespace {

// Indexed by the numeric declUsage value in both directions, dcl() and disassemble(), so the order
// is part of the encoding.
const char* const usageNames[] = {"position", "blendweight", "blendindices", "normal",     "psize",
                                  "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                  "color",    "fog",         "depth",        "sample"};
constexpr unsigned usageCount = sizeof usageNames / sizeof usageNames[0];

// Constant table layout (D3DXSHADER_CONSTANTTABLE and friends, public): a 28-byte header, 20 bytes
// per constant, 16 bytes per type description, then the strings; offsets count from the header.
constexpr std::uint32_t ctabTag = 0x42415443;
// These numbers are written into the constant table as they are and follow the D3DX parameter
// classes and types, so they cannot be renumbered.
enum : unsigned { classScalar = 0, classVector = 1, classMatrixRows = 2, classObject = 4 };
enum : unsigned { typeFloat = 3, typeSampler2d = 12, typeSampler3d = 13, typeSamplerCube = 14 };

std::string lower(std::string_view s) {
    std::string r(s);
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 0x7F can be.
    for (auto& ch : r)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return r;
}

// Returns a view into the caller's text, not a copy, so that text must outlive the result.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Succeeds when the whole text is a decimal number that fits: an empty text, "-1", "12x" or an
// overflow is refused. `value` may already have been changed when the result is false, as with
// "12x", so use it after success alone.
bool parseUnsigned(std::string_view s, unsigned& value) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

bool parseFloat(std::string_view s, float& value) {
    // strtof needs a terminated string, which a view does not promise, hence the copy. The end
    // check refuses leftovers such as the f in "1.5f".
    std::string text(trim(s));
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

struct registerRef {
    registerType type;
    unsigned number;
};

// Register name (lower case) without mask or swizzle.
std::optional<registerRef> parseRegister(std::string_view name) {
    struct fixed {
        const char* text;
        registerType type;
        unsigned number;
    };
    // The three rastOut names share one register type and are told apart by number; registerText()
    // holds the matching table for the way back.
    static const fixed fixedNames[] = {{"opos", registerType::rastOut, 0},
                                       {"ofog", registerType::rastOut, 1},
                                       {"opts", registerType::rastOut, 2},
                                       {"odepth", registerType::depthOut, 0}};
    for (const auto& f : fixedNames)
        if (name == f.text) return registerRef{f.type, f.number};
    struct prefixed {
        const char* text;
        registerType type;
    };
    // No prefix is the start of another one, so the order is free. "a" and "t" both give the
    // texture type because Direct3D 9 uses one type code for the address register of vertex
    // programs and the texture registers of pixel programs; disassemble() tells them apart by the
    // kind of program.
    static const prefixed prefixes[] = {
        {"od", registerType::attrOut},  {"ot", registerType::texCoordOut}, {"oc", registerType::colorOut},
        {"a", registerType::texture},   {"r", registerType::temp},         {"v", registerType::input},
        {"c", registerType::constant},  {"t", registerType::texture},      {"s", registerType::sampler},
        {"b", registerType::constBool}, {"i", registerType::constInt}};
    for (const auto& p : prefixes) {
        std::size_t n = std::strlen(p.text);
        unsigned number;
        // Register numbers have 11 bits in a token, so 2047 is the highest. A bare "c" fails too,
        // since parseUnsigned() refuses an empty number.
        if (name.substr(0, n) == p.text && parseUnsigned(name.substr(n), number) && number < 2048)
            return registerRef{p.type, number};
    }
    return std::nullopt;
}

// Takes lower-case position or colour letters, so "rgba" and "xyzw" mean the same. -1 marks any
// other character, and the callers rely on it being below 0.
int componentIndex(char ch) {
    switch (ch) {
    case 'x':
    case 'r':
        return 0;
    case 'y':
    case 'g':
        return 1;
    case 'z':
    case 'b':
        return 2;
    case 'w':
    case 'a':
        return 3;
    default:
        return -1;
    }
}

// The inverse of parseRegister(), except that the texture type is always spelled t#; the caller
// must write a0 itself for a vertex program.
std::string registerText(registerType type, unsigned n) {
    char buffer[32];
    switch (type) {
    case registerType::rastOut:
        return n == 0 ? "oPos" : n == 1 ? "oFog" : "oPts";
    case registerType::depthOut:
        return "oDepth";
    case registerType::attrOut:
        std::snprintf(buffer, sizeof buffer, "oD%u", n);
        break;
    case registerType::texCoordOut:
        std::snprintf(buffer, sizeof buffer, "oT%u", n);
        break;
    case registerType::colorOut:
        std::snprintf(buffer, sizeof buffer, "oC%u", n);
        break;
    case registerType::temp:
        std::snprintf(buffer, sizeof buffer, "r%u", n);
        break;
    case registerType::input:
        std::snprintf(buffer, sizeof buffer, "v%u", n);
        break;
    case registerType::constant:
        std::snprintf(buffer, sizeof buffer, "c%u", n);
        break;
    case registerType::texture:
        std::snprintf(buffer, sizeof buffer, "t%u", n);
        break;
    case registerType::sampler:
        std::snprintf(buffer, sizeof buffer, "s%u", n);
        break;
    case registerType::constBool:
        std::snprintf(buffer, sizeof buffer, "b%u", n);
        break;
    case registerType::constInt:
        std::snprintf(buffer, sizeof buffer, "i%u", n);
        break;
    }
    return buffer;
}

// One .const line. `set` is the register file (0 bool, 1 int, 2 float, 3 sampler), `index` the
// first register and `count` the number of registers taken.
struct tableEntry {
    std::string name;
    unsigned set, index, count, typeClass, type, rows, columns;
};

struct assembler {
    // The version word, then the instructions, without the constant table and the end token, which
    // assemble() adds. constantTable() reads the version from out[0].
    std::vector<std::uint32_t> out;
    std::vector<tableEntry> table;
    std::string creator = "zanthopia shaderasm";
    // The version as written, such as "vs_2_0"; it is stored in the constant table as the target
    // string.
    std::string target;
    bool haveVersion = false;
    bool pixel = false;
    std::string error;

    // Returns false so that callers can write `return fail(...)`. The message carries no position;
    // assemble() puts the line number in front.
    bool fail(const std::string& message) {
        error = message;
        return false;
    }

    // Without a mask all four components are written. "r0.xz" sets bits 0 and 2, a mask of 5.
    // `token` is set on success only.
    bool destinationOperand(std::string_view text, std::uint32_t modifiers, std::uint32_t& token) {
        std::string s = lower(trim(text));
        std::size_t dot = s.find('.');
        auto reg = parseRegister(s.substr(0, dot));
        if (!reg) return fail("unknown register '" + std::string(trim(text)) + "'");
        unsigned mask = 0xF;
        if (dot != std::string::npos) {
            mask = 0;
            int last = -1;
            for (char ch : s.substr(dot + 1)) {
                int c = componentIndex(ch);
                // Components must rise strictly, so "xx" and "zx" are refused. As `last` starts at
                // -1, the same test catches letters that componentIndex() does not know.
                if (c <= last) return fail("bad write mask '" + s.substr(dot) + "'");
                mask |= 1u << c;
                last = c;
            }
            if (!mask) return fail("empty write mask");
        }
        token = destinationToken(reg->type, reg->number, mask, modifiers);
        return true;
    }

    // A source register, with c[a0.? + n] relative addressing in vertex programs; appends its
    // token (and the relative address token) to words.
    bool sourceOperand(std::string_view text, std::vector<std::uint32_t>& words) {
        std::string s = lower(trim(text));
        bool negate = false, absolute = false;
        if (!s.empty() && s[0] == '-') {
            negate = true;
            // Trimmed again so that a blank after the minus sign is accepted.
            s = std::string(trim(s.substr(1)));
        }
        auto abs = s.find("_abs");
        if (abs != std::string::npos) {
            absolute = true;
            // The suffix is cut out where it stands, so "r0_abs.x" goes on as "r0.x" and the
            // swizzle is read as usual.
            s.erase(abs, 4);
        }
        bool relative = false;
        unsigned component = 0;
        std::size_t open = s.find('[');
        if (open != std::string::npos) {
            std::size_t close = s.find(']', open);
            if (close == std::string::npos) return fail("missing ']' in '" + std::string(trim(text)) + "'");
            std::string inside;
            for (char ch : s.substr(open + 1, close - open - 1))
                if (!std::isspace(static_cast<unsigned char>(ch))) inside += ch;
            // An index may stand before the bracket, inside it, or both, and the parts are added:
            // c10[a0.x + 4] reads from c14 plus the address register.
            unsigned base = 0, offset = 0;
            if (open > 1 && !parseUnsigned(s.substr(1, open - 1), base))
                return fail("bad relative address '" + std::string(trim(text)) + "'");
            bool haveAddress = false;
            std::size_t start = 0;
            // Running up to and including the size gives a trailing '+' or an empty bracket one
            // last empty part, which then fails as a number.
            while (start <= inside.size()) {
                std::size_t plus = inside.find('+', start);
                if (plus == std::string::npos) plus = inside.size();
                std::string part = inside.substr(start, plus - start);
                unsigned n;
                // One address component is allowed. A second one falls through to parseUnsigned(),
                // which refuses it.
                if (part.size() == 4 && part.compare(0, 3, "a0.") == 0 && componentIndex(part[3]) >= 0 &&
                    !haveAddress)
                    component = unsigned(componentIndex(part[3])), haveAddress = true;
                else if (parseUnsigned(part, n))
                    offset += n;
                else
                    return fail("bad relative address '" + std::string(trim(text)) + "'");
                start = plus + 1;
            }
            if (s[0] != 'c' || !haveAddress) return fail("relative addressing reads c[a0.? + n]");
            relative = true;
            // Rewrites the operand as a plain register, "c10[a0.x + 4].xy" becoming "c14.xy", so
            // that the code below handles both forms. The relative part lives on in the flag and
            // the component.
            s = "c" + std::to_string(base + offset) + s.substr(close + 1);
        }
        std::size_t dot = s.find('.');
        auto reg = parseRegister(s.substr(0, dot));
        if (!reg) return fail("unknown register '" + std::string(trim(text)) + "'");
        unsigned swizzle = identitySwizzle;
        if (dot != std::string::npos) {
            std::string letters = s.substr(dot + 1);
            if (letters.empty() || letters.size() > 4) return fail("bad swizzle '." + letters + "'");
            swizzle = 0;
            for (unsigned i = 0; i < 4; ++i) {
                // A short swizzle repeats its last letter: ".xy" means x, y, y, y and packs, two
                // bits each from the lowest up, to 0x54.
                int c = componentIndex(letters[std::min<std::size_t>(i, letters.size() - 1)]);
                if (c < 0) return fail("bad swizzle '." + letters + "'");
                swizzle |= unsigned(c) << (2 * i);
            }
        }
        sourceModifier modifier = absolute ? (negate ? sourceModifier::absNegate : sourceModifier::abs)
                                           : (negate ? sourceModifier::negate : sourceModifier::none);
        words.push_back(sourceToken(reg->type, reg->number, swizzle, modifier) |
                        (relative ? relativeBit : 0));
        // The address token must directly follow the source it belongs to. It is a word of its own
        // and counts towards the instruction's length.
        if (relative) words.push_back(relativeToken(component));
        return true;
    }

    // The parts are views into `text`. Blank text gives no parts, while "r0,,r1" gives an empty
    // middle part that the operand parsers then refuse.
    static std::vector<std::string_view> splitOperands(std::string_view text) {
        std::vector<std::string_view> parts;
        text = trim(text);
        if (text.empty()) return parts;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == ',') {
                parts.push_back(trim(text.substr(start, i - start)));
                start = i + 1;
            }
        }
        return parts;
    }

    // For example ".const lights, c4, 2, float4" yields set 2, index 4, count 2 and a vector of
    // one row and four columns. The name keeps its case; register and type are read without regard
    // to it.
    bool constDirective(std::string_view operands) {
        auto parts = splitOperands(operands);
        if (parts.size() != 4) return fail(".const takes a name, a register, a count and a type");
        tableEntry e{};
        e.name = std::string(parts[0]);
        if (e.name.empty()) return fail(".const needs a name");
        auto reg = parseRegister(lower(parts[1]));
        if (!reg) return fail("unknown register '" + std::string(parts[1]) + "'");
        switch (reg->type) {
        case registerType::constBool:
            e.set = 0;
            break;
        case registerType::constInt:
            e.set = 1;
            break;
        case registerType::constant:
            e.set = 2;
            break;
        case registerType::sampler:
            e.set = 3;
            break;
        default:
            return fail(".const needs a c#, i#, b# or s# register");
        }
        e.index = reg->number;
        if (!parseUnsigned(parts[2], e.count) || e.count == 0) return fail("bad register count");
        std::string type = lower(parts[3]);
        unsigned r = 0, c = 0;
        if (type == "float") {
            // Three spellings are told apart by length: "float" is a scalar, "float3" a vector
            // with 3 columns and "float4x3" a matrix with 4 rows and 3 columns.
            e.typeClass = classScalar, e.type = typeFloat, e.rows = e.columns = 1;
        } else if (type.size() == 6 && type.substr(0, 5) == "float" && parseUnsigned(type.substr(5), c) &&
                   c >= 1 && c <= 4) {
            e.typeClass = classVector, e.type = typeFloat, e.rows = 1, e.columns = c;
        } else if (type.size() == 8 && type.substr(0, 5) == "float" && type[6] == 'x' &&
                   parseUnsigned(type.substr(5, 1), r) && parseUnsigned(type.substr(7), c) && r >= 1 &&
                   r <= 4 && c >= 1 && c <= 4) {
            e.typeClass = classMatrixRows, e.type = typeFloat, e.rows = r, e.columns = c;
        } else if (type == "sampler2d" || type == "samplercube" || type == "sampler3d") {
            e.typeClass = classObject, e.rows = e.columns = 1;
            e.type = type == "sampler2d"   ? typeSampler2d
                     : type == "sampler3d" ? typeSampler3d
                                           : typeSamplerCube;
        } else {
            return fail("unknown constant type '" + std::string(parts[3]) + "'");
        }
        table.push_back(std::move(e));
        return true;
    }

    // `suffix` is what follows "dcl_", or empty for a plain dcl, whose first word then carries the
    // parameter bit and no usage.
    bool dcl(const std::string& suffix, std::string_view operands) {
        auto parts = splitOperands(operands);
        if (parts.size() != 1) return fail("dcl takes one register");
        std::uint32_t reg;
        if (!destinationOperand(parts[0], 0, reg)) return false;
        std::uint32_t first = parameterBit;
        if (suffix == "2d" || suffix == "cube" || suffix == "volume") {
            first = dclSamplerToken(suffix == "2d"     ? textureType::texture2d
                                    : suffix == "cube" ? textureType::cube
                                                       : textureType::volume);
        } else if (!suffix.empty()) {
            bool found = false;
            for (unsigned u = 0; u < usageCount && !found; ++u) {
                std::size_t n = std::strlen(usageNames[u]);
                unsigned index = 0;
                if (suffix.compare(0, n, usageNames[u]) != 0) continue;
                // The rest must be empty or a number, which also settles names that begin alike:
                // "positiont" meets "position" first, but "t" is no number, so the search goes on
                // to the full name. "texcoord3" gives usage 5 with index 3.
                std::string rest = suffix.substr(n);
                if (!rest.empty() && !parseUnsigned(rest, index)) continue;
                // The usage index has four bits in the token.
                if (index > 15) return fail("usage index above 15");
                first = dclUsageToken(declUsage(u), index);
                found = true;
            }
            if (!found) return fail("unknown declaration 'dcl_" + suffix + "'");
        }
        out.push_back(instructionToken(opcode::dcl, 2));
        out.push_back(first);
        out.push_back(reg);
        return true;
    }

    bool def(std::string_view operands) {
        auto parts = splitOperands(operands);
        if (parts.size() != 5) return fail("def takes a register and four numbers");
        std::uint32_t reg;
        if (!destinationOperand(parts[0], 0, reg)) return false;
        // The length of 5 covers the register and the four values. Words pushed before a bad
        // number stay in `out`, which does no harm because assemble() gives up on the first error.
        out.push_back(instructionToken(opcode::def, 5));
        out.push_back(reg);
        for (unsigned i = 1; i < 5; ++i) {
            float v;
            if (!parseFloat(parts[i], v)) return fail("bad number '" + std::string(parts[i]) + "'");
            std::uint32_t bits;
            // The token stream holds the raw bits of the float, so 1.0 becomes 0x3F800000.
            std::memcpy(&bits, &v, 4);
            out.push_back(bits);
        }
        return true;
    }

    // Expects one line with its comment already removed. Blank lines pass at any point, even
    // before the version.
    bool statement(std::string_view line) {
        line = trim(line);
        if (line.empty()) return true;
        std::size_t space = 0;
        while (space < line.size() && !std::isspace(static_cast<unsigned char>(line[space])))
            ++space;
        std::string word = lower(line.substr(0, space));
        std::string_view operands = trim(line.substr(space));
        if (!haveVersion) {
            if (word == "vs_2_0" || word == "vs_2_x" || word == "ps_2_0" || word == "ps_2_x") {
                if (!operands.empty()) return fail("nothing may follow the version");
                pixel = word[0] == 'p';
                // Position 5 is the last character of the version word, so "ps_2_x" gives minor 1
                // and "ps_2_0" minor 0.
                unsigned minor = word[5] == 'x' ? 1 : 0;
                out.push_back(pixel ? pixelVersion(2, minor) : vertexVersion(2, minor));
                target = word;
                haveVersion = true;
                return true;
            }
            return fail("the program must start with vs_2_0, vs_2_x, ps_2_0 or ps_2_x");
        }
        if (word == ".creator") {
            // At least two characters are needed, or a lone quote would count as both the opening
            // and the closing one.
            if (operands.size() < 2 || operands.front() != '"' || operands.back() != '"')
                return fail(".creator takes a quoted string");
            creator = std::string(operands.substr(1, operands.size() - 2));
            return true;
        }
        if (word == ".const") return constDirective(operands);
        if (word == "def") return def(operands);
        if (word == "dcl") return dcl("", operands);
        if (word.compare(0, 4, "dcl_") == 0) return dcl(word.substr(4), operands);

        // <op>[_sat][_pp][_centroid]
        std::string name = word;
        unsigned modifiers = 0;
        // Suffixes are peeled off from the right, so they may come in any order: "mad_sat_pp"
        // loses _pp, then _sat, and leaves "mad". An unknown suffix stays in the name, and the
        // lookup fails with the whole word in the message.
        for (;;) {
            auto cut = name.rfind('_');
            if (cut == std::string::npos) break;
            std::string m = name.substr(cut);
            if (m == "_sat")
                modifiers |= modSaturate;
            else if (m == "_pp")
                modifiers |= modPartialPrecision;
            else if (m == "_centroid")
                modifiers |= modCentroid;
            else
                break;
            name.erase(cut);
        }
        unsigned control = 0;
        // Projected and biased lookups have no opcode of their own; they are texld with a control
        // value in the instruction token.
        if (name == "texldp") name = "texld", control = texldProject;
        if (name == "texldb") name = "texld", control = texldBias;
        const opcodeInfo* info = findOpcode(std::string_view(name));
        // dcl and def have their own operand rules and were dealt with above. A spelling such as
        // "def_sat" still gets here once its suffix is gone and must not pass as an ordinary
        // instruction.
        if (!info || info->kind == operandKind::dcl || info->kind == operandKind::def)
            return fail("unknown instruction '" + word + "'");
        auto parts = splitOperands(operands);
        std::vector<std::uint32_t> words;
        // The one register of texkill is encoded as a destination, although the instruction only
        // tests it.
        if (info->kind == operandKind::texkill) {
            if (parts.size() != 1) return fail("texkill takes one register");
            std::uint32_t t;
            if (!destinationOperand(parts[0], 0, t)) return false;
            words.push_back(t);
        } else if (info->op == opcode::nop) {
            if (!parts.empty()) return fail("nop takes no operands");
        } else {
            if (parts.size() != 1u + info->sources)
                return fail(std::string(info->name) + " takes " + std::to_string(1 + info->sources) +
                            " operands");
            std::uint32_t t;
            if (!destinationOperand(parts[0], modifiers, t)) return false;
            words.push_back(t);
            for (unsigned i = 0; i < info->sources; ++i) {
                if (!sourceOperand(parts[1 + i], words)) return false;
            }
        }
        // The operands are gathered first because the token needs their final length: "mov r0,
        // c[a0.x + 1]" has three words, one of them the address token.
        out.push_back(instructionToken(info->op, unsigned(words.size()), control));
        out.insert(out.end(), words.begin(), words.end());
        return true;
    }

    // Builds the table as bytes: header, constant records, then a type and a name per constant,
    // and last the creator and target strings. Needs the version word in out[0], so assemble()
    // calls it after checking for a version.
    std::vector<std::uint32_t> constantTable() const {
        std::vector<unsigned char> bytes(28 + 20 * table.size());
        auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
        auto put16 = [&](std::size_t at, unsigned v) {
            std::uint16_t w = std::uint16_t(v);
            std::memcpy(&bytes[at], &w, 2);
        };
        // Hands out an offset, not a pointer, because the next append may move the buffer.
        auto append = [&](const void* data, std::size_t n) {
            std::size_t at = bytes.size();
            bytes.resize(at + n);
            std::memcpy(&bytes[at], data, n);
            return std::uint32_t(at);
        };
        auto appendText = [&](const std::string& s) {
            std::uint32_t at = append(s.c_str(), s.size() + 1);
            // Padding to four bytes keeps whatever follows aligned and makes the total a whole
            // number of words: "tint" takes 5 bytes with its terminator and fills 8.
            while (bytes.size() % 4)
                bytes.push_back(0);
            return at;
        };
        for (std::size_t i = 0; i < table.size(); ++i) {
            const tableEntry& e = table[i];
            unsigned char type[16] = {};
            // The last two fields say one element and no structure members. The four bytes after
            // them stay 0, as there is no member list to point to.
            std::uint16_t fields[6] = {std::uint16_t(e.typeClass),
                                       std::uint16_t(e.type),
                                       std::uint16_t(e.rows),
                                       std::uint16_t(e.columns),
                                       1,
                                       0};
            std::memcpy(type, fields, sizeof fields);
            std::uint32_t typeAt = append(type, sizeof type);
            std::uint32_t nameAt = appendText(e.name);
            // Space for the records was reserved up front, so record 1 always lies at 28 + 20 =
            // 48, however long the strings grow.
            std::size_t info = 28 + 20 * i;
            put32(info, nameAt);
            put16(info + 4, e.set);
            put16(info + 6, e.index);
            put16(info + 8, e.count);
            put16(info + 10, 0);
            put32(info + 12, typeAt);
            // An offset of 0 says that the constant has no default value.
            put32(info + 16, 0);
        }
        std::uint32_t creatorAt = appendText(creator);
        std::uint32_t targetAt = appendText(target);
        // The header can be completed only now that the creator and target offsets are known. The
        // second 28 is where the records start, directly behind the header.
        put32(0, 28);
        put32(4, creatorAt);
        put32(8, out[0]);
        put32(12, std::uint32_t(table.size()));
        put32(16, 28);
        put32(20, 0);
        put32(24, targetAt);
        std::vector<std::uint32_t> words(1 + 1 + bytes.size() / 4);
        // A comment's length leaves out its own token but includes the tag. One constant named
        // "tint" with the default creator and a vs_2_0 target makes 100 bytes, so 27 words in all
        // and a length of 26.
        words[0] = commentToken(unsigned(words.size() - 1));
        words[1] = ctabTag;
        std::memcpy(&words[2], bytes.data(), bytes.size());
        return words;
    }
};

std::string floatText(float v) {
    char buffer[48];
    // Nine significant digits are enough to bring any finite float back bit for bit when the text
    // is assembled again.
    std::snprintf(buffer, sizeof buffer, "%.9g", double(v));
    return buffer;
}

// A full mask is left out, since destinationOperand() assumes it; 5 becomes ".xz".
std::string maskText(unsigned mask) {
    if (mask == 0xF) return "";
    std::string s = ".";
    for (unsigned i = 0; i < 4; ++i)
        if (mask >> i & 1) s += "xyzw"[i];
    return s;
}

// Spells the parts in the order sourceOperand() takes them off: minus, register, _abs, swizzle. A
// relative source gets its whole index inside the bracket, so c10[a0.x + 4] comes back as c[a0.x +
// 14].
std::string sourceText(const source& s) {
    std::string r = s.relative ? "c[a0." + std::string(1, "xyzw"[s.relativeComponent & 3]) + " + " +
                                     std::to_string(s.number) + "]"
                               : registerText(s.type, s.number);
    if (s.modifier == sourceModifier::abs || s.modifier == sourceModifier::absNegate) r += "_abs";
    if (s.swizzle != identitySwizzle) {
        unsigned c[4];
        for (unsigned i = 0; i < 4; ++i)
            c[i] = swizzleComponent(s.swizzle, i);
        // Shortest spelling that expands back to the same swizzle (the last letter repeats).
        unsigned n = 4;
        // Drops trailing repeats: x, y, y, y shrinks to ".xy" and x, x, x, x to ".x", while at
        // least one letter stays.
        while (n > 1 && c[n - 1] == c[n - 2])
            --n;
        r += '.';
        for (unsigned i = 0; i < n; ++i)
            r += "xyzw"[c[i]];
    }
    if (s.modifier == sourceModifier::negate || s.modifier == sourceModifier::absNegate) r = "-" + r;
    return r;
}

// Text that survives the assembler's tokenising: printable, and inside a name no separators.
bool plainText(const std::string& text, bool quoted) {
    for (unsigned char ch : text) {
        if (ch < 0x21 || ch > 0x7E) {
            if (!(quoted && ch == ' ')) return false;
        }
        // A quote or comment sign would end the text early on the way back, and a comma would
        // split a name into two operands.
        if (ch == '"' || ch == ';' || ch == '/' || (!quoted && ch == ',')) return false;
    }
    // An empty creator can still be written as "", but .const needs a name.
    return quoted || !text.empty();
}

// Accepts what constDirective() could have produced, plus the plain-text rule for names.
// disassemble() must ask this before it uses typeText() or picks a register type from the set.
bool representable(const namedConstant& c) {
    if (!plainText(c.name, false) || c.registerSet > 3 || c.registerIndex >= 2048 || c.registerCount == 0)
        return false;
    // Sampler types belong in the sampler set, and below, numeric ones must be float and stay out
    // of it.
    if (c.typeClass == classObject)
        return c.registerSet == 3 &&
               (c.type == typeSampler2d || c.type == typeSampler3d || c.type == typeSamplerCube);
    if (c.type != typeFloat || c.registerSet == 3) return false;
    if (c.typeClass == classScalar) return c.rows == 1 && c.columns == 1;
    if (c.typeClass == classVector) return c.rows == 1 && c.columns >= 1 && c.columns <= 4;
    return c.typeClass == classMatrixRows && c.rows >= 1 && c.rows <= 4 && c.columns >= 1 && c.columns <= 4;
}

// Valid just for entries that representable() accepts: the last return takes whatever is left to
// be a matrix.
std::string typeText(const namedConstant& c) {
    if (c.typeClass == classObject)
        return c.type == typeSampler2d ? "sampler2d" : c.type == typeSampler3d ? "sampler3d" : "samplercube";
    if (c.typeClass == classScalar) return "float";
    if (c.typeClass == classVector) return "float" + std::to_string(c.columns);
    return "float" + std::to_string(c.rows) + "x" + std::to_string(c.columns);
}

} // namespace

// `tokens` is replaced on success alone; on failure it keeps its old content and `error` says why.
bool assemble(std::string_view text, std::vector<std::uint32_t>& tokens, std::string& error) {
    assembler a;
    unsigned lineNumber = 0;
    std::size_t start = 0;
    std::vector<unsigned> lineOfWord; // the statement each word of a.out comes from
    // Including the end position makes an empty text count as one blank line, and a text that ends
    // in a newline as having one more.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        ++lineNumber;
        // Comments start at // or ; outside a quoted string.
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // The closing quote switches the state back, so a comment right after a string is
            // still found, while // or ; inside a creator string is kept.
            if (line[i] == '"') quoted = !quoted;
            if (quoted) continue;
            if (line[i] == ';' || (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
                line = line.substr(0, i);
                break;
            }
        }
        if (!a.statement(line)) {
            error = "line " + std::to_string(lineNumber) + ": " + a.error;
            return false;
        }
        // resize() fills in just the words this statement added; earlier ones keep their line. A
        // blank or .const line adds none.
        lineOfWord.resize(a.out.size(), lineNumber);
        start = end + 1;
    }
    if (!a.haveVersion) {
        error = "line " + std::to_string(lineNumber) + ": no version statement";
        return false;
    }
    std::vector<std::uint32_t> result;
    // Element 0 exists, because a version statement always adds a word. From here `lines` must
    // grow in step with `result`, or later errors would point to the wrong line.
    std::vector<unsigned> lines{lineOfWord[0]}; // of each word of the result
    result.push_back(a.out[0]);
    if (!a.table.empty()) {
        auto ctab = a.constantTable();
        result.insert(result.end(), ctab.begin(), ctab.end());
        lines.resize(result.size(), lineOfWord[0]); // the table is the version statement's
    }
    result.insert(result.end(), a.out.begin() + 1, a.out.end());
    lines.insert(lines.end(), lineOfWord.begin() + 1, lineOfWord.end());
    result.push_back(endToken);
    // Errors found at the end token are reported at the last line of the text.
    lines.push_back(lineNumber);
    program check;
    std::string why;
    if (!decode(result.data(), result.size(), check, why)) {
        // The checker names the word it stopped at ("word N: ..."): the line it came from is told.
        std::size_t word = 0, after = 0;
        // %zn stores how many characters were read but does not count as a conversion, so a result
        // of 1 speaks for the number only; `after` above 0 shows that the colon matched too. "word
        // 7: bad" gives word 7 and after 8, leaving "bad".
        if (std::sscanf(why.c_str(), "word %zu: %zn", &word, &after) == 1 && after > 0 && word < lines.size())
            error = "line " + std::to_string(lines[word]) + ": " + why.substr(after);
        else
            error = "the program is not valid: " + why;
        return false;
    }
    tokens = std::move(result);
    return true;
}

// Writes text that assemble() is meant to read again, so spellings and defaults must stay in step
// with the parsers above.
std::string disassemble(const program& p) {
    std::string s = p.pixel ? "ps_2_" : "vs_2_";
    s += p.minor ? "x\n" : "0\n";
    // Only entries the .const syntax can say are written as directives; the others (from a damaged
    // or foreign table) become comments, and a table of none of them is left out.
    std::string table;
    bool directives = false;
    for (std::size_t i = 0; i < p.constants.size(); ++i) {
        const auto& c = p.constants[i];
        if (!representable(c)) {
            table += "// constant table entry " + std::to_string(i) + " cannot be written as .const\n";
            continue;
        }
        // Reverses the mapping in constDirective(). representable() has limited the set to 3, so
        // the last case can only be a sampler.
        registerType type = c.registerSet == 0   ? registerType::constBool
                            : c.registerSet == 1 ? registerType::constInt
                            : c.registerSet == 2 ? registerType::constant
                                                 : registerType::sampler;
        directives = true;
        table += ".const " + c.name + ", " + registerText(type, c.registerIndex) + ", " +
                 std::to_string(c.registerCount) + ", " + typeText(c) + "\n";
    }
    // The creator is stored inside the constant table, so without any .const line the directive
    // would have no effect. The explicit empty string keeps assemble() from filling in its own
    // default.
    if (directives) {
        if (plainText(p.creator, true))
            s += ".creator \"" + p.creator + "\"\n";
        else
            s += "// the creator string cannot be written as text\n.creator \"\"\n";
    }
    s += table;
    for (const auto& d : p.definitions) {
        s += "def c" + std::to_string(d.number);
        for (float v : d.value)
            s += ", " + floatText(v);
        s += "\n";
    }
    for (const auto& d : p.declarations) {
        s += "dcl";
        // Samplers name their texture kind, and vertex registers their usage. Other pixel program
        // registers get a plain dcl, which dcl() encodes without a usage.
        if (d.type == registerType::sampler)
            s += d.sampler == textureType::texture2d ? "_2d"
                 : d.sampler == textureType::cube    ? "_cube"
                                                     : "_volume";
        else if (!p.pixel) {
            s += "_";
            s += unsigned(d.usage) < usageCount ? usageNames[unsigned(d.usage)] : "position";
            // Index 0 is left out because dcl() assumes it: "dcl_texcoord" and "dcl_texcoord0"
            // mean the same.
            if (d.usageIndex) s += std::to_string(d.usageIndex);
        }
        s += " " + registerText(d.type, d.number) +
             (d.type == registerType::sampler ? "" : maskText(d.mask)) + "\n";
    }
    for (const auto& ins : p.instructions) {
        const opcodeInfo* info = findOpcode(ins.op);
        std::string name = info ? info->name : "nop";
        // The lookup by opcode cannot tell the three texld forms apart, so the control value picks
        // the spelling that statement() turns back into it.
        if (ins.op == opcode::tex && ins.control == texldProject) name = "texldp";
        if (ins.op == opcode::tex && ins.control == texldBias) name = "texldb";
        if (ins.op == opcode::nop) {
            s += "nop\n";
            continue;
        }
        if (ins.dst.modifiers & modSaturate) name += "_sat";
        if (ins.dst.modifiers & modPartialPrecision) name += "_pp";
        if (ins.dst.modifiers & modCentroid) name += "_centroid";
        // The type code shared by address and texture registers is resolved here: in a vertex
        // program it is the address register.
        const bool address = !p.pixel && ins.dst.type == registerType::texture;
        s += name + " " + (address ? std::string("a0") : registerText(ins.dst.type, ins.dst.number)) +
             maskText(ins.dst.mask);
        for (unsigned i = 0; i < ins.sourceCount; ++i)
            s += ", " + sourceText(ins.src[i]);
        s += "\n";
    }
    return s;
}

} // namespace shaderAsm
