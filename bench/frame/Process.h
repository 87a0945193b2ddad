// The process's memory and processor time as the kernel counts them.
#ifndef VELMORA_BENCH_FRAME_PROCESS_H
#define VELMORA_BENCH_FRAME_PROCESS_H

// The resident set now, in MiB; 0 when it cannot be read.
double residentMiB();

// The largest resident set so far (getrusage's ru_maxrss), in MiB.
double peakResidentMiB();

// Processor time used so far by all threads, user and system, in seconds.
// On a loaded machine it tells the work a frame takes apart from the time
// spent waiting for a processor.
double processorSeconds();

#endif  // VELMORA_BENCH_FRAME_PROCESS_H
