// The process's memory as the kernel counts it.
#ifndef VELMORA_BENCH_FRAME_MEMORY_H
#define VELMORA_BENCH_FRAME_MEMORY_H

// The resident set now, in MiB; 0 when it cannot be read.
double residentMiB();

// The largest resident set so far (getrusage's ru_maxrss), in MiB.
double peakResidentMiB();

#endif  // VELMORA_BENCH_FRAME_MEMORY_H
