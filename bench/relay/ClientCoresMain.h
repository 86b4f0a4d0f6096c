#pragma once

#include <sched.h>

// The relay benches' main: this thread and the clients on the clients' cores, said in
// the output, then every benchmark given on the command line.
int runBenchmarksOnClientCores(int argc, char **argv, const cpu_set_t &clientCores,
                               int clientThreads);
