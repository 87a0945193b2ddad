/*
 * Asks the kernel for the process's memory and processor time through /proc and getrusage; a
 * failed query gives 0 rather than an error.
 */
#include "bench/frame/Process.h"

#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

double residentMiB() {
    // The second field of statm is the resident set in pages.
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm) return 0.0;
    long size = 0;
    long resident = 0;
    int read = fscanf(statm, "%ld %ld", &size, &resident);
    fclose(statm);
    if (read != 2) return 0.0;
    // The field counts pages: 25600 pages of 4096 bytes make 100 MiB.
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

double peakResidentMiB() {
    rusage usage = {};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
    // Linux counts ru_maxrss in KiB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double processorSeconds() {
    rusage usage = {};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
    // Joins whole seconds and microseconds: 2 s and 500000 us give 2.5.
    auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
