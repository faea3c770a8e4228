// One whole call through the facade (checksum, seal, POST, reply opened and decoded on the main
// queue) beside a raw libcurl POST of a request sealed in advance, to the same peer in the same
// run. Against the local payment service (HTTPS) both sides include the service's own work
// (opening the request, sealing the reply) and TLS; against the stand-in (plain HTTP, a reply
// sealed in advance) the difference is the library's own work. See LocalServiceBench.hpp.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "LocalServiceBench.hpp"
#include "PellucorSDK/platform/MainQueue.hpp"

using PellucorBench::LocalServiceBench;
using Peer = LocalServiceBench::Peer;
using PellucorSDK::platform::MainQueue;

namespace {

void LibraryCall(benchmark::State& state, Peer peer)
{
    auto& bench = LocalServiceBench::shared();
    bench.usePeer(peer);
    const LocalServiceBench::QuietOutput quiet;
    for (auto _ : state) {
        bool succeeded = false;
        bench.startPaymentThatStopsTheQueue(succeeded);
        MainQueue::run();
        if (!succeeded) {
            state.SkipWithError("the call failed");
            break;
        }
    }
}

// One easy handle kept across iterations, so its connection is reused as the session's is.
void RawCall(benchmark::State& state, Peer peer)
{
    auto& bench = LocalServiceBench::shared();
    bench.usePeer(peer);
    const LocalServiceBench::EasyHandle easy(curl_easy_init());
    const auto headers = bench.rawHeaders();
    std::string reply;
    bench.configureRawPost(easy.get(), headers.get(), &reply);
    for (auto _ : state) {
        reply.clear();
        if (curl_easy_perform(easy.get()) != CURLE_OK || !LocalServiceBench::isSealedReply(easy.get(), reply)) {
            state.SkipWithError("the exchange failed");
            break;
        }
    }
}

BENCHMARK_CAPTURE(LibraryCall, service, Peer::paymentService)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(RawCall, service, Peer::paymentService)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(LibraryCall, standIn, Peer::sealedReplyStandIn)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(RawCall, standIn, Peer::sealedReplyStandIn)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> microseconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nwhole start-deeplink call, library vs raw libcurl POST of a sealed request\n");
    for (const char* peer : {"service", "standIn"}) {
        const auto library = reporter.microseconds.find(std::string("LibraryCall/") + peer + "/real_time");
        const auto raw = reporter.microseconds.find(std::string("RawCall/") + peer + "/real_time");
        if (library != reporter.microseconds.end() && raw != reporter.microseconds.end()) {
            std::printf("  %-8s %9.0f us vs %9.0f us  ratio %.2f\n", peer, library->second, raw->second,
                        library->second / raw->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
