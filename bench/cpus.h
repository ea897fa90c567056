#pragma once

// The CPUs a bench and its peers run on: the same ones, within those this process may use.

#include <sched.h>
#include <vector>

// The CPUs this process may run on, as taskset or a cgroup left them.
inline std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return cpus;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

inline cpu_set_t CpuSet(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus) {
        CPU_SET(cpu, &set);
    }
    return set;
}

// The calling thread, and every thread it starts from now on.
inline void PinThisThread(const std::vector<int>& cpus) {
    const cpu_set_t set = CpuSet(cpus);
    sched_setaffinity(0, sizeof set, &set);
}
