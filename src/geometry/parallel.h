// Work sharing for the volume loops: a fixed set of worker threads, started on first use and
// kept for the life of the process, that run the pieces of one loop while the calling thread
// runs its own piece.
//
// The geometry code only splits loops whose pieces write disjoint memory and whose every value
// is computed by the same arithmetic in the same order as in a single loop, so the results do
// not depend on the number of threads (threadCount 1 runs everything on the caller).
// Only one thread (the main thread) starts loops.
#pragma once

#include <type_traits>

namespace parallelWork {

// Threads that share a loop, the caller included: 1 .. maxThreads. Defaults to the machine's
// hardware threads, at most defaultThreads; ZANTHOPIA_THREADS=n in the environment overrides it.
constexpr int maxThreads = 16;
constexpr int defaultThreads = 4;
int threadCount();
void setThreadCount(int count); // clamped to 1 .. maxThreads

// Calls body(begin, end, worker) for consecutive pieces covering [0, count), at most
// threadCount() pieces, each on its own thread (worker 0 is the caller, pieces in order of
// worker); returns when all are done. Pieces are at least minimumPiece long, so small loops
// stay on the caller. Nothing is allocated per call.
using pieceFunction = void (*)(void* context, int begin, int end, int worker);
void forRangeOf(int count, int minimumPiece, pieceFunction body, void* context);

template <typename body> void forRange(int count, int minimumPiece, body&& run) {
    using bodyType = std::remove_reference_t<body>;
    forRangeOf(
        count, minimumPiece,
        [](void* context, int begin, int end, int worker) {
            (*static_cast<bodyType*>(context))(begin, end, worker);
        },
        const_cast<void*>(static_cast<const void*>(&run)));
}

// How many pieces forRange would use for this loop (for per-worker scratch).
int pieceCount(int count, int minimumPiece);

} // namespace parallelWork
