/*
 * Sends the loader's reads through a table of five callbacks, and supplies a set of such callbacks
 * that serves a block of memory. streamOpen wraps the handle from the open callback in a
 * moduleStream, and the other wrappers pass that handle back through the table. Both
 * setStreamCallbacks and, for a module in memory, setMemorySource must run before streamOpen.
 * memOpen copies the block's pointer and size, so a later setMemorySource does not affect streams
 * already open, but the block must outlive them.
 */
#include "music/streams.h"

#include <cstring>
#include <new>

streamCallbacks streamTable = {nullptr, nullptr, nullptr, nullptr, nullptr};

namespace {
const std::uint8_t* memoryBase = nullptr;
std::int32_t memorySize = 0;
} // namespace

void setStreamCallbacks(streamOpenFunction open, streamCloseFunction close, streamReadFunction read,
                        streamSeekFunction seek, streamTellFunction tell) {
    if (open && close && read && seek && tell)
        streamTable = {open, close, read, seek, tell};
    else
        streamTable = {nullptr, nullptr, nullptr, nullptr, nullptr};
}

bool streamCallbacksComplete() {
    // One pointer speaks for the table, because setStreamCallbacks stores all five or clears all
    // five.
    return streamTable.open != nullptr;
}

moduleStream* streamOpen(const char* name, std::uint8_t mode, std::int32_t flags) {
    if (!streamCallbacksComplete()) return nullptr;
    auto* s = new (std::nothrow) moduleStream{mode, nullptr, flags};
    if (!s) return nullptr;
    s->handle = streamTable.open(name);
    if (!s->handle) {
        delete s;
        return nullptr;
    }
    return s;
}

void streamClose(moduleStream* s) {
    if (!s) return;
    streamTable.close(s->handle);
    delete s;
}

std::int32_t streamRead(void* destination, std::int32_t count, moduleStream* s) {
    return s ? streamTable.read(destination, count, s->handle) : 0;
}

void streamSeek(moduleStream* s, std::int32_t offset, int origin) {
    if (s) streamTable.seek(s->handle, offset, origin);
}

std::int32_t streamTell(moduleStream* s) {
    return s ? streamTable.tell(s->handle) : 0;
}

void setMemorySource(const void* base, std::int32_t size) {
    memoryBase = static_cast<const std::uint8_t*>(base);
    memorySize = size < 0 ? 0 : size;
}

void* memOpen(const char*) {
    return new (std::nothrow) memoryStream{memorySize, 0, memoryBase};
}

void memClose(void* handle) {
    delete static_cast<memoryStream*>(handle);
}

std::int32_t memRead(void* destination, std::int32_t count, void* handle) {
    auto* m = static_cast<memoryStream*>(handle);
    std::int32_t n = count < 0 ? 0 : count;
    // A request that reaches the end is cut to what is left: with end 100 and position 90, a count
    // of 20 becomes 10. The sum is formed in 64 bits so that a huge count cannot overflow it.
    if (static_cast<std::int64_t>(m->position) + n >= m->end) n = m->end - m->position;
    if (n > 0) std::memcpy(destination, m->base + m->position, static_cast<std::size_t>(n));
    m->position += n;
    return n;
}

void memSeek(void* handle, std::int32_t offset, int origin) {
    auto* m = static_cast<memoryStream*>(handle);
    std::int64_t p = m->position;
    switch (static_cast<std::uint8_t>(origin)) { // only the low byte counts
    case 0:
        p = offset;
        break;
    case 1:
        p += offset;
        break;
    // Lands on the end whatever the offset; parseModule seeks here with offset 0 and takes the
    // position as the file size.
    case 2:
        p = m->end;
        break;
    default:
        break;
    }
    if (p > m->end) p = m->end;
    if (p < 0) p = 0; // the loader never seeks before the start; clamp rather than read before the block
    m->position = static_cast<std::int32_t>(p);
}

std::int32_t memTell(void* handle) {
    return static_cast<memoryStream*>(handle)->position;
}
