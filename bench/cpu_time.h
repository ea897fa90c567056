#pragma once

// CPU time for the figures the benchmarks print beside wall time.

#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// The calling thread's: a harvest on the window's thread, without the service's threads.
inline double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The finished children's, waited for: a tool or curl run as a process.
inline double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// This process and every process under it, from /proc, so the web engine's renderer and helpers
// (which do most of a page's work) count without having to end. Each process adds its own time
// and that of its children it has waited for, so a helper that ends between two readings still
// counts, through its parent.
inline double ProcessTreeCpuSeconds() {
    struct Entry {
        long parent = 0;
        double ticks = 0;
    };
    std::map<long, Entry> processes;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    while (const dirent* item = readdir(proc)) {
        const long pid = std::strtol(item->d_name, nullptr, 10);
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::string(item->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // The command name may hold blanks: the fields are counted from its closing bracket.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        Entry entry;
        // 4: parent; 14, 15: user and system time; 16, 17: those of the children waited for.
        for (int index = 3; fields >> field && index <= 17; ++index) {
            if (index == 4) {
                entry.parent = std::stol(field);
            } else if (index >= 14) {
                entry.ticks += std::stod(field);
            }
        }
        processes[pid] = entry;
    }
    closedir(proc);
    const long self = getpid();
    const auto under = [&processes, self](long pid) {
        for (int depth = 0; pid > 1 && depth < 64; ++depth) {
            if (pid == self) {
                return true;
            }
            const auto found = processes.find(pid);
            if (found == processes.end()) {
                return false;
            }
            pid = found->second.parent;
        }
        return false;
    };
    double ticks = 0;
    for (const auto& [pid, entry] : processes) {
        if (under(pid)) {
            ticks += entry.ticks;
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}
