// 1,000 start-deeplink calls in flight at once through the facade, beside a raw libcurl client
// (multi interface) making the same 1,000 exchanges at once with a request sealed in advance, in
// the same run, against two peers in this process: the local payment service over HTTPS, and a
// plain HTTP stand-in that answers at once with a reply the service sealed (LocalServiceBench.hpp).
// Each side prints how many calls completed, whether every call ended exactly once, its wall time
// and the peak memory growth per call in flight. Both sides keep at most 6 connections open to
// the peer, as the library's session does. Every batch is bounded in time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LocalServiceBench.hpp"
#include "PellucorSDK/platform/MainQueue.hpp"

using PellucorBench::LocalServiceBench;
using Peer = LocalServiceBench::Peer;
using PellucorSDK::platform::MainQueue;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int callsInFlight = 1000;
constexpr long connectionsPerHost = 6;
constexpr auto batchTimeLimit = std::chrono::seconds(120);

// What one side's batches gave: the counts of the last batch, the mean wall time, the worst memory.
struct LoadFigures {
    int completed = 0;
    int failed = 0;
    bool exactlyOnce = true;
    double totalSeconds = 0;
    int batches = 0;
    long peakGrowthKilobytes = 0;

    double seconds() const { return batches > 0 ? totalSeconds / batches : 0; }
};

std::map<std::string, LoadFigures>& figures()
{
    static std::map<std::string, LoadFigures> recorded;
    return recorded;
}

// How often each call's callbacks ran, and how the calls ended.
struct Tally {
    std::vector<int> endings = std::vector<int>(callsInFlight, 0);
    int completed = 0;
    int failed = 0;

    int ended() const { return completed + failed; }
    bool exactlyOnce() const
    {
        return std::all_of(endings.begin(), endings.end(), [](int count) { return count == 1; });
    }
};

void report(benchmark::State& state, const std::string& side, const Tally& tally, double seconds, long growth)
{
    auto& recorded = figures()[side];
    recorded.completed = tally.completed;
    recorded.failed = tally.failed;
    recorded.exactlyOnce = recorded.exactlyOnce && tally.exactlyOnce();
    recorded.totalSeconds += seconds;
    ++recorded.batches;
    recorded.peakGrowthKilobytes = std::max(recorded.peakGrowthKilobytes, growth);
    state.counters["completed"] = tally.completed;
    state.counters["exactly_once"] = recorded.exactlyOnce ? 1 : 0;
    state.counters["peak_kB_per_call"] = static_cast<double>(recorded.peakGrowthKilobytes) / callsInFlight;
    if (tally.completed != callsInFlight || !tally.exactlyOnce()) {
        state.SkipWithError("not every call completed exactly once");
    }
}

// Serves the main queue until `done` holds or the deadline passes.
template <class Done>
void serveMainQueue(Done done, Clock::time_point deadline)
{
    while (!done() && Clock::now() < deadline) {
        if (MainQueue::drain() == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
}

std::string sideName(const char* client, Peer peer)
{
    return std::string(client) + (peer == Peer::paymentService ? ", service" : ", stand-in");
}

void LibraryLoad(benchmark::State& state, Peer peer)
{
    auto& bench = LocalServiceBench::shared();
    bench.usePeer(peer);
    for (auto _ : state) {
        const long baseline = LocalServiceBench::startMemoryMeasurement();
        const auto started = Clock::now();
        // Shared with the callbacks: a call that outlives its batch's time limit may still end later.
        const auto tally = std::make_shared<Tally>();
        {
            const LocalServiceBench::QuietOutput quiet;
            for (int index = 0; index < callsInFlight; ++index) {
                bench.startPayment(
                    [tally, index](PellucorSDK::StartDeeplinkResponse reply) {
                        ++tally->endings[index];
                        ++(reply.responseCode == "00" ? tally->completed : tally->failed);
                    },
                    [tally, index](const PellucorSDK::ErrorEvent&) {
                        ++tally->endings[index];
                        ++tally->failed;
                    });
            }
            serveMainQueue([&tally] { return tally->ended() >= callsInFlight; }, started + batchTimeLimit);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        const long growth = LocalServiceBench::peakResidentKilobytes() - baseline;
        state.PauseTiming();
        // A second callback of any call would show now.
        serveMainQueue([] { return false; }, Clock::now() + std::chrono::milliseconds(200));
        report(state, sideName("library", peer), *tally, seconds, growth);
        state.ResumeTiming();
    }
}

struct MultiCleanup {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

// One exchange of the raw client; the easy handle leaves the multi handle before it is freed.
struct Exchange {
    LocalServiceBench::EasyHandle easy{curl_easy_init()};
    std::string reply;
};

void runRawBatch(CURLM* multi, const LocalServiceBench& bench, Tally& tally)
{
    const auto headers = bench.rawHeaders();
    std::vector<Exchange> exchanges(callsInFlight);
    for (int index = 0; index < callsInFlight; ++index) {
        CURL* easy = exchanges[index].easy.get();
        bench.configureRawPost(easy, headers.get(), &exchanges[index].reply);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
        curl_multi_add_handle(multi, easy);
    }
    const auto deadline = Clock::now() + batchTimeLimit;
    while (tally.ended() < callsInFlight && Clock::now() < deadline) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            char* privateData = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &privateData);
            const auto index = static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(privateData));
            const bool succeeded = message->data.result == CURLE_OK &&
                                   LocalServiceBench::isSealedReply(message->easy_handle, exchanges[index].reply);
            ++tally.endings[index];
            ++(succeeded ? tally.completed : tally.failed);
        }
        if (tally.ended() < callsInFlight) {
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }
    for (auto& exchange : exchanges) {
        curl_multi_remove_handle(multi, exchange.easy.get());
    }
}

void RawLoad(benchmark::State& state, Peer peer)
{
    auto& bench = LocalServiceBench::shared();
    bench.usePeer(peer);
    // Kept across batches, like the library's session: one connection cache.
    const MultiHandle multi(curl_multi_init());
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, connectionsPerHost);
    for (auto _ : state) {
        const long baseline = LocalServiceBench::startMemoryMeasurement();
        const auto started = Clock::now();
        Tally tally;
        runRawBatch(multi.get(), bench, tally);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        const long growth = LocalServiceBench::peakResidentKilobytes() - baseline;
        state.PauseTiming();
        report(state, sideName("raw libcurl", peer), tally, seconds, growth);
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(LibraryLoad, service, Peer::paymentService)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RawLoad, service, Peer::paymentService)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LibraryLoad, standIn, Peer::sealedReplyStandIn)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RawLoad, standIn, Peer::sealedReplyStandIn)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void printFigures()
{
    std::printf("\n%d start-deeplink calls in flight at once, peers in this process\n", callsInFlight);
    std::printf("  %-23s %11s %13s %15s %32s\n", "client, peer", "completed", "exactly once", "mean wall time",
                "peak memory per call in flight");
    for (const auto& [side, figure] : figures()) {
        std::printf("  %-23s %5d/%-5d %13s %13.2f s %29.1f kB\n", side.c_str(), figure.completed, callsInFlight,
                    figure.exactlyOnce ? "yes" : "NO", figure.seconds(),
                    static_cast<double>(figure.peakGrowthKilobytes) / callsInFlight);
    }
    for (const auto peer : {Peer::paymentService, Peer::sealedReplyStandIn}) {
        const auto library = figures().find(sideName("library", peer));
        const auto raw = figures().find(sideName("raw libcurl", peer));
        if (library == figures().end() || raw == figures().end() || raw->second.seconds() <= 0 ||
            raw->second.peakGrowthKilobytes <= 0) {
            continue;
        }
        std::printf("  library / raw%s: wall time %.2f, memory per call %.2f\n",
                    sideName("", peer).c_str(), library->second.seconds() / raw->second.seconds(),
                    static_cast<double>(library->second.peakGrowthKilobytes) / raw->second.peakGrowthKilobytes);
    }
    std::printf("  (memory: growth of this process's peak resident size over a batch, the peer's included)\n");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printFigures();
    benchmark::Shutdown();
    return 0;
}
