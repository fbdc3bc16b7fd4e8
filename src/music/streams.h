// The stream callbacks through which the loader reads every byte, and the memory stream that serves
// a module held in memory.
//
// [SECTION] Callback table   five function pointers, always complete or all null
// [SECTION] Loader side      streamOpen .. streamTell: the wrappers the loader reads through
// [SECTION] Memory stream    setMemorySource, memOpen .. memTell
#pragma once

#include <cstdint>

// [SECTION] Callback table
using streamOpenFunction = void* (*)(const char* name);
using streamCloseFunction = void (*)(void* handle);
using streamReadFunction = std::int32_t (*)(void* destination, std::int32_t count, void* handle);
using streamSeekFunction = void (*)(void* handle, std::int32_t offset,
                                    int origin); // 0 start, 1 current, 2 end
using streamTellFunction = std::int32_t (*)(void* handle);

struct streamCallbacks {
    streamOpenFunction open;
    streamCloseFunction close;
    streamReadFunction read;
    streamSeekFunction seek;
    streamTellFunction tell;
};

extern streamCallbacks streamTable;

// Stores the five pointers when all are non-null; otherwise clears all five.
void setStreamCallbacks(streamOpenFunction open, streamCloseFunction close, streamReadFunction read,
                        streamSeekFunction seek, streamTellFunction tell);
bool streamCallbacksComplete();

// [SECTION] Loader side
struct moduleStream {
    std::uint8_t mode;  // 0 from the loader; nothing reads it
    void* handle;       // from the open callback
    std::int32_t flags; // 0 from the loader; nothing reads it
};

moduleStream* streamOpen(const char* name, std::uint8_t mode, std::int32_t flags); // null when open fails
void streamClose(moduleStream* s);
std::int32_t streamRead(void* destination, std::int32_t count, moduleStream* s); // 0 for a null stream
void streamSeek(moduleStream* s, std::int32_t offset, int origin);
std::int32_t streamTell(moduleStream* s); // 0 for a null stream

// [SECTION] Memory stream
struct memoryStream {
    std::int32_t end;         // readable bytes (the block's size)
    std::int32_t position;    // bytes from the start, 0..end
    const std::uint8_t* base; // not owned
};

// The block served by the next memOpen.
void setMemorySource(const void* base, std::int32_t size);
void* memOpen(const char* name); // ignores the name
void memClose(void* handle);
std::int32_t memRead(void* destination, std::int32_t count, void* handle);
void memSeek(void* handle, std::int32_t offset, int origin);
std::int32_t memTell(void* handle);
