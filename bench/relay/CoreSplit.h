#pragma once

#include <sched.h>
#include <string>

// The cores this process may run on in two parts, one for the servers under test and one
// for their clients, so neither side's threads wait for the other's to be scheduled.
struct CoreSplit {
    cpu_set_t first;
    cpu_set_t last;
};

// The last `lastCount` of the allowed cores apart from the others.
CoreSplit splitCores(int lastCount);
// The last `lastCount` of `cores` apart from the others.
CoreSplit splitCores(const cpu_set_t &cores, int lastCount);

// Pins the calling thread (and so the threads it starts from then on) to `cores`.
void pinCallingThread(const cpu_set_t &cores);

// "0-10", "11,13-14": as taskset takes them.
std::string cpuList(const cpu_set_t &cores);

// Runs `make` on `cores` (everything it starts stays there), then returns the calling
// thread to the cores it had.
template <class Make> auto onCores(const cpu_set_t &cores, Make make)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ::sched_getaffinity(0, sizeof before, &before);
    pinCallingThread(cores);
    struct Restore {
        cpu_set_t cores;
        ~Restore() { pinCallingThread(cores); }
    } restore{before};
    return make();
}
