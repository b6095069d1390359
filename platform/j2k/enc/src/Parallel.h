// Runs jobs 0 .. count-1 on a few threads; each call of f gets (job, worker), worker < Workers(threads, count).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace j2k::enc::detail {

// Hands out jobs through one shared atomic counter, so a thread that finishes early simply takes
// the next index, while the calling thread itself works as worker 0. The first exception is
// stored, ends the hand-out and is rethrown in the caller once the started threads have joined.
// The worker count lies between 1 and the job count, and with no jobs it is still 1.
inline unsigned Workers(unsigned threads, std::size_t count) {
    unsigned n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::size_t>(n, std::max<std::size_t>(count, 1)));
}

template <typename F>
void ParallelFor(std::size_t count, unsigned threads, F&& f) {
    const unsigned workers = Workers(threads, count);
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i) f(i, 0u);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr error;
    std::mutex errorMutex;
    auto run = [&](unsigned worker) {
        try {
            for (std::size_t i = next++; i < count; i = next++) f(i, worker);
        } catch (...) {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (!error) error = std::current_exception();
            // Moves the counter to the end so that no further jobs start; jobs already running
            // still finish.
            next = count;
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (unsigned w = 1; w < workers; ++w) pool.emplace_back(run, w);
    run(0);
    for (std::thread& t : pool) t.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace j2k::enc::detail
