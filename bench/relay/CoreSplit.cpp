/*
 * Divides the cores the process may use between servers and clients, pins threads to a set and
 * prints a set as ranges. Both failing system calls and too small a set throw, so a bench does not
 * go on with an unintended placement.
 */
#include "CoreSplit.h"

#include <stdexcept>
#include <vector>

CoreSplit splitCores(int lastCount)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        throw std::runtime_error("cannot read the allowed cores");
    return splitCores(allowed, lastCount);
}

CoreSplit splitCores(const cpu_set_t &allowed, int lastCount)
{
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
    // Equality is refused too, as it would leave the first part empty.
    if (int(cores.size()) <= lastCount)
        throw std::runtime_error("too few cores to keep servers and clients apart");
    CoreSplit split;
    CPU_ZERO(&split.first);
    CPU_ZERO(&split.last);
    // With cores 0-7 and lastCount 4, indexes 0 to 3 go first and 4 to 7 last.
    for (std::size_t i = 0; i < cores.size(); ++i)
        CPU_SET(cores[i], i + std::size_t(lastCount) < cores.size() ? &split.first : &split.last);
    return split;
}

void pinCallingThread(const cpu_set_t &cores)
{
    if (::sched_setaffinity(0, sizeof cores, &cores) != 0)
        throw std::runtime_error("cannot pin a thread to its cores");
}

std::string cpuList(const cpu_set_t &cores)
{
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        // Only the start of a run gets past here: for cores 0, 1, 2 and 5, cores 1 and 2 are
        // skipped and the result is "0-2,5".
        if (!CPU_ISSET(cpu, &cores) || (cpu > 0 && CPU_ISSET(cpu - 1, &cores))) continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &cores))
            ++last;
        if (!list.empty()) list += ',';
        list += std::to_string(cpu);
        if (last > cpu) list += '-' + std::to_string(last);
    }
    return list;
}
