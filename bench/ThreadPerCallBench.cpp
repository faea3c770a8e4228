// A host that starts a thread for each call: the thread makes one whole start-deeplink call through
// the facade (checksum, seal, hand-over to the session) and ends, and the main thread serves the
// reply. Beside it, a raw libcurl POST of a request sealed in advance, also made on a new thread
// for each exchange, on one easy handle so that its connection is reused as the session's is. On
// both sides the thread's end frees what OpenSSL kept for it; calls per second are in the
// "calls/s" column. See LocalServiceBench.hpp for the two peers.
// A finer pair shows what a thread's start and end cost on their own: a new thread computes one
// request checksum and ends, through the library and through OpenSSL's HMAC directly.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <string>
#include <thread>

#include "LocalServiceBench.hpp"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/settings/CryptoHelper.hpp"

using PellucorBench::LocalServiceBench;
using Peer = LocalServiceBench::Peer;
using PellucorSDK::platform::MainQueue;

namespace {

void countCallsPerSecond(benchmark::State& state)
{
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void LibraryThreadPerCall(benchmark::State& state, Peer peer)
{
    auto& bench = LocalServiceBench::shared();
    bench.usePeer(peer);
    const LocalServiceBench::QuietOutput quiet;
    for (auto _ : state) {
        bool succeeded = false;
        std::thread([&bench, &succeeded] { bench.startPaymentThatStopsTheQueue(succeeded); }).join();
        MainQueue::run();
        if (!succeeded) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    countCallsPerSecond(state);
}

void RawThreadPerCall(benchmark::State& state, Peer peer)
{
    auto& bench = LocalServiceBench::shared();
    bench.usePeer(peer);
    const LocalServiceBench::EasyHandle easy(curl_easy_init());
    const auto headers = bench.rawHeaders();
    std::string reply;
    bench.configureRawPost(easy.get(), headers.get(), &reply);
    for (auto _ : state) {
        bool succeeded = false;
        std::thread caller([&easy, &reply, &succeeded] {
            reply.clear();
            succeeded = curl_easy_perform(easy.get()) == CURLE_OK && LocalServiceBench::isSealedReply(easy.get(), reply);
        });
        caller.join();
        if (!succeeded) {
            state.SkipWithError("the exchange failed");
            break;
        }
    }
    countCallsPerSecond(state);
}

constexpr std::string_view checksumKey = "shared-checksum-key";
constexpr std::string_view checksumInput = "M-1001https://shop.example/returnORDER-421250.50EURbuyer@mail.example";

void LibraryThreadPerChecksum(benchmark::State& state)
{
    for (auto _ : state) {
        std::string checksum;
        std::thread([&checksum] { checksum = PellucorSDK::CryptoHelper::hmacSHA256Hex(checksumKey, checksumInput); }).join();
        benchmark::DoNotOptimize(checksum);
    }
    countCallsPerSecond(state);
}

void RawThreadPerChecksum(benchmark::State& state)
{
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        std::size_t length = 0;
        std::thread([&digest, &length] {
            EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, checksumKey.data(), checksumKey.size(),
                      reinterpret_cast<const unsigned char*>(checksumInput.data()), checksumInput.size(), digest,
                      sizeof digest, &length);
        }).join();
        benchmark::DoNotOptimize(length);
    }
    countCallsPerSecond(state);
}

BENCHMARK(LibraryThreadPerChecksum)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RawThreadPerChecksum)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(LibraryThreadPerCall, service, Peer::paymentService)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(RawThreadPerCall, service, Peer::paymentService)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(LibraryThreadPerCall, standIn, Peer::sealedReplyStandIn)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(RawThreadPerCall, standIn, Peer::sealedReplyStandIn)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
