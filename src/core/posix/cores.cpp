/*
 * Counts the cores the scheduler lets the calling thread use, falling back on the standard
 * library's hint, at least one.
 */
#include "core/posix/cores.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace posix {

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace posix
