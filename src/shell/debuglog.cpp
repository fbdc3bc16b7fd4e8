/*
 * Sends lines of text to the debugger through OutputDebugStringA. debugLog formats into the one
 * line buffer, and the other two functions pass their prefix through it before adding a second
 * line, which is either the system's text for the last error or a name looked up in the format
 * table.
 */
#include "shell/debuglog.h"

#include "kernel/kernel.h"

#include <cstdarg>
#include <cstdio>

namespace {
char lineBuffer[1024]; // longer lines are cut to 1023 characters
}

// Every named D3DFORMAT value with its identifier, in the enumeration's order.
const formatName formatNames[60] = {
    {0, "D3DFMT_UNKNOWN"},
    {20, "D3DFMT_R8G8B8"},
    {21, "D3DFMT_A8R8G8B8"},
    {22, "D3DFMT_X8R8G8B8"},
    {23, "D3DFMT_R5G6B5"},
    {24, "D3DFMT_X1R5G5B5"},
    {25, "D3DFMT_A1R5G5B5"},
    {26, "D3DFMT_A4R4G4B4"},
    {27, "D3DFMT_R3G3B2"},
    {28, "D3DFMT_A8"},
    {29, "D3DFMT_A8R3G3B2"},
    {30, "D3DFMT_X4R4G4B4"},
    {31, "D3DFMT_A2B10G10R10"},
    {32, "D3DFMT_A8B8G8R8"},
    {33, "D3DFMT_X8B8G8R8"},
    {34, "D3DFMT_G16R16"},
    {35, "D3DFMT_A2R10G10B10"},
    {36, "D3DFMT_A16B16G16R16"},
    {40, "D3DFMT_A8P8"},
    {41, "D3DFMT_P8"},
    {50, "D3DFMT_L8"},
    {51, "D3DFMT_A8L8"},
    {52, "D3DFMT_A4L4"},
    {60, "D3DFMT_V8U8"},
    {61, "D3DFMT_L6V5U5"},
    {62, "D3DFMT_X8L8V8U8"},
    {63, "D3DFMT_Q8W8V8U8"},
    {64, "D3DFMT_V16U16"},
    {67, "D3DFMT_A2W10V10U10"},
    {0x59565955, "D3DFMT_UYVY"},     // 'UYVY'
    {0x47424752, "D3DFMT_R8G8_B8G8"}, // 'RGBG'
    {0x32595559, "D3DFMT_YUY2"},     // 'YUY2'
    {0x42475247, "D3DFMT_G8R8_G8B8"}, // 'GRGB'
    {0x31545844, "D3DFMT_DXT1"},     // 'DXT1'
    {0x32545844, "D3DFMT_DXT2"},
    {0x33545844, "D3DFMT_DXT3"},
    {0x34545844, "D3DFMT_DXT4"},
    {0x35545844, "D3DFMT_DXT5"},
    {70, "D3DFMT_D16_LOCKABLE"},
    {71, "D3DFMT_D32"},
    {73, "D3DFMT_D15S1"},
    {75, "D3DFMT_D24S8"},
    {77, "D3DFMT_D24X8"},
    {79, "D3DFMT_D24X4S4"},
    {80, "D3DFMT_D16"},
    {82, "D3DFMT_D32F_LOCKABLE"},
    {83, "D3DFMT_D24FS8"},
    {81, "D3DFMT_L16"},
    {100, "D3DFMT_VERTEXDATA"},
    {101, "D3DFMT_INDEX16"},
    {102, "D3DFMT_INDEX32"},
    {110, "D3DFMT_Q16W16V16U16"},
    {0x3154454D, "D3DFMT_MULTI2_ARGB8"}, // 'MET1'
    {111, "D3DFMT_R16F"},
    {112, "D3DFMT_G16R16F"},
    {113, "D3DFMT_A16B16G16R16F"},
    {114, "D3DFMT_R32F"},
    {115, "D3DFMT_G32R32F"},
    {116, "D3DFMT_A32B32G32R32F"},
    {117, "D3DFMT_CxV8U8"},
};

void debugLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The text is null-terminated even when it is cut, so the buffer can be passed on without
    // checking the result.
    std::vsnprintf(lineBuffer, sizeof lineBuffer, format, arguments);
    va_end(arguments);
    OutputDebugStringA(lineBuffer);
    // Sent apart from the buffer, so that a line cut to 1023 characters still ends with a newline.
    OutputDebugStringA("\n");
}

void debugLogLastError(const char* prefix) {
    const DWORD code = GetLastError(); // before the prefix line can disturb it
    // Passed as an argument to "%s", so a percent sign in the prefix is printed and not taken as a
    // conversion.
    if (prefix) debugLog("%s", prefix);
    const char* text = kernel::systemErrorText(code);
    if (!text) return; // no text for this error: no second line
    // Goes out directly, so a long system text is not cut to the size of the line buffer.
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
}

void debugLogFormat(const std::uint32_t* value, const char* prefix) {
    if (prefix) debugLog("%s", prefix);
    // A plain search from the start, so the table need not be sorted by value. A value of 22 logs
    // D3DFMT_X8R8G8B8, while 1 matches no entry and leaves only the prefix.
    for (const formatName& entry : formatNames) {
        if (entry.value == *value) {
            debugLog("%s", entry.name);
            return;
        }
    }
}
