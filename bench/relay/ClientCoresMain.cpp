/*
 * Pins the main thread first, so threads it starts later inherit the clients' cores, then adds
 * those cores and the thread count to the benchmark context before running the selected
 * benchmarks.
 */
#include "ClientCoresMain.h"

#include "CoreSplit.h"

#include <benchmark/benchmark.h>
#include <string>

int runBenchmarksOnClientCores(int argc, char **argv, const cpu_set_t &clientCores,
                               int clientThreads)
{
    pinCallingThread(clientCores);
    benchmark::AddCustomContext("client cores", cpuList(clientCores) + ", " +
                                                    std::to_string(clientThreads) +
                                                    " asynchronous client threads");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
