// What the Windows C runtime (msvcrt) lacks of C++20's library and the show's code uses.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace std {
// msvcrt has no aligned_alloc. Its heap already aligns every block to 16 bytes on x64, so an
// alignment up to 16 is malloc's own (and the block goes back with free, as the standard says).
// A larger alignment cannot be had in a block free accepts: nullptr, errno EINVAL.
inline void* aligned_alloc(size_t alignment, size_t size) {
    if (alignment == 0 || alignment > 16 || (alignment & (alignment - 1)) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    return malloc(size);
}
} // namespace std
