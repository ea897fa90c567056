/*
 * Checks that UsableCores counts the CPUs the calling thread may run on: AllowedCpus lists them,
 * and CountedOn asks again from a thread confined to fewer.
 */
#include "core/posix/cores.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

// The CPUs this test may use, in order.
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(::sched_getaffinity(0, sizeof(set), &set), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

// What a thread confined to the first `count` allowed CPUs counts, as taskset would confine it.
unsigned CountedOn(const std::vector<int>& cpus, std::size_t count) {
    unsigned counted = 0;
    // Pid 0 means the calling thread, so confining a separate thread leaves the test's own mask
    // alone. The join makes reading counted sound.
    std::thread confined([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < count; ++i) {
            CPU_SET(cpus[i], &set);
        }
        ASSERT_EQ(::sched_setaffinity(0, sizeof(set), &set), 0);
        counted = posix::UsableCores();
    });
    confined.join();
    return counted;
}

TEST(UsableCores, FollowTheAffinityMaskNotTheMachine) {
    const std::vector<int> cpus = AllowedCpus();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(posix::UsableCores(), cpus.size());
    // Where only one CPU is allowed, the count of 2 is skipped, as CountedOn would index past the
    // list.
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}, cpus.size()}) {
        if (count > cpus.size()) {
            continue;
        }
        SCOPED_TRACE(count);
        EXPECT_EQ(CountedOn(cpus, count), count);
    }
}

} // namespace
