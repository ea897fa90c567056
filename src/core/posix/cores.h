#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// How many threads are worth starting.
namespace posix {

// The cores this process may run on: fewer than the machine's under taskset or a container's CPU
// set. At least 1.
unsigned UsableCores();

// work(i) for every i below count, on up to threads threads (this one among them), each taking
// the next i when it is done with one.
template <typename Work> void ForEachOnThreads(std::size_t count, unsigned threads, Work work) {
    std::atomic<std::size_t> next{0};
    const auto take = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            work(i);
        }
    };
    std::vector<std::thread> helpers;
    const auto wanted = unsigned(std::clamp<std::size_t>(count, 1, std::max(1u, threads)));
    for (unsigned i = 1; i < wanted; ++i) {
        helpers.emplace_back(take);
    }
    take();
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

} // namespace posix
