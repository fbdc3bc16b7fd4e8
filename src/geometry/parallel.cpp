#include "geometry/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace parallelWork {
namespace {

int defaultCount() {
    if (const char* text = std::getenv("ZANTHOPIA_THREADS")) {
        const int n = std::atoi(text);
        if (n >= 1) return std::min(n, maxThreads);
    }
    // The volume loops stop gaining at about four threads, and more spinning threads only
    // compete with the rest of the machine.
    const unsigned hardware = std::thread::hardware_concurrency();
    return std::clamp(int(hardware), 1, defaultThreads);
}

std::atomic<int> chosenCount{0}; // 0 until first asked

// The pool: workers 1 .. maxThreads - 1, started when a loop first needs them. One loop at a
// time; a loop is published by bumping `generation` under the mutex.
class pool {
  public:
    void run(int pieces, int count, pieceFunction body, void* context) {
        ensureWorkers(pieces - 1);
        {
            std::lock_guard lock(mutex);
            job = {body, context, count, pieces};
            remaining.store(pieces - 1, std::memory_order_relaxed);
            generation.fetch_add(1, std::memory_order_release);
        }
        wake.notify_all();
        runPiece(job, 0);
        // The other pieces are short (tens of microseconds to milliseconds): spin, then yield.
        for (int spins = 0; remaining.load(std::memory_order_acquire) != 0; ++spins)
            if (spins > 2000) std::this_thread::yield();
    }

    ~pool() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            generation.fetch_add(1, std::memory_order_release);
        }
        wake.notify_all();
        for (auto& t : threads)
            t.join();
    }

  private:
    struct jobRecord {
        pieceFunction body = nullptr;
        void* context = nullptr;
        int count = 0, pieces = 0;
    };

    static void runPiece(const jobRecord& j, int worker) {
        const int begin = int(std::int64_t(j.count) * worker / j.pieces);
        const int end = int(std::int64_t(j.count) * (worker + 1) / j.pieces);
        if (begin < end) j.body(j.context, begin, end, worker);
    }

    void ensureWorkers(int needed) {
        while (int(threads.size()) < needed) {
            const int worker = int(threads.size()) + 1;
            threads.emplace_back([this, worker] { workerLoop(worker); });
        }
    }

    void workerLoop(int worker) {
        unsigned seen = 0;
        for (;;) {
            // Loops of one frame come in quick succession: spin a little before sleeping.
            for (int spins = 0; generation.load(std::memory_order_acquire) == seen && spins < 20000;
                 ++spins) {
            }
            jobRecord mine;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return generation.load(std::memory_order_relaxed) != seen; });
                seen = generation.load(std::memory_order_relaxed);
                if (stopping) return;
                mine = job;
            }
            if (worker < mine.pieces) {
                runPiece(mine, worker);
                remaining.fetch_sub(1, std::memory_order_acq_rel);
            }
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<unsigned> generation{0};
    std::atomic<int> remaining{0};
    jobRecord job;
    bool stopping = false;
    std::vector<std::thread> threads;
};

pool& thePool() {
    static pool instance;
    return instance;
}

} // namespace

int threadCount() {
    int n = chosenCount.load(std::memory_order_relaxed);
    if (n == 0) {
        n = defaultCount();
        chosenCount.store(n, std::memory_order_relaxed);
    }
    return n;
}

void setThreadCount(int count) {
    chosenCount.store(std::clamp(count, 1, maxThreads), std::memory_order_relaxed);
}

int pieceCount(int count, int minimumPiece) {
    if (count <= 0) return 0;
    const int byLength = std::max(1, count / std::max(1, minimumPiece));
    return std::min(threadCount(), byLength);
}

void forRangeOf(int count, int minimumPiece, pieceFunction body, void* context) {
    const int pieces = pieceCount(count, minimumPiece);
    if (pieces == 0) return;
    if (pieces == 1) {
        body(context, 0, count, 0);
        return;
    }
    thePool().run(pieces, count, body, context);
}

} // namespace parallelWork
