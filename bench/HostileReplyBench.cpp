// What a hostile peer's huge reply costs: a status call through the facade against a local plain
// HTTP peer that answers with a compressed bomb (256 MiB of zeros in 255 KiB of gzip), or with
// 256 MiB without compression, beside a raw libcurl download of the same reply with no limit. Each
// run happens in a child process of its own, so that its peak memory growth (ru_maxrss after minus
// before) is its own. A third figure is how long the process takes to exit while such a reply is
// arriving.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Gzip.hpp"
#include "RawTcpServer.hpp"
#include "TestKeys.hpp"
#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/platform/Reachability.hpp"
#include "PellucorSDK/settings/Configuration.hpp"

using PellucorSDK::platform::MainQueue;
using PellucorTest::RawTcpServer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t hugeSize = std::size_t{256} << 20U;

const std::string& compressedBomb()
{
    static const std::string bomb = PellucorTest::gzipOfZeros(hugeSize);
    return bomb;
}

// A peer that answers every request with 256 MiB: gzip-compressed zeros, or plain junk.
std::unique_ptr<RawTcpServer> hugeReplyPeer(bool compressed)
{
    return std::make_unique<RawTcpServer>([compressed](RawTcpServer::Connection& connection) {
        if (connection.readRequest().empty()) {
            return;
        }
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        if (compressed) {
            const auto& bomb = compressedBomb();
            connection.write(head + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n\r\n" +
                             bomb);
        } else {
            connection.write(head + "Content-Length: " + std::to_string(hugeSize) + "\r\n\r\n");
            connection.writeRepeated("junk", hugeSize);
        }
    });
}

// The library logs every request and reply; a child keeps that out of the benchmark's table.
void silenceStandardOutput()
{
    std::fflush(stdout);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::perror("/dev/null");
    }
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One status call through the facade; true when it ended in exactly one failure callback.
bool libraryCall(const std::string& baseURL)
{
    PellucorSDK::Configuration::overrideEndpointForTesting(false, baseURL);
    PellucorSDK::platform::Reachability::overrideForTesting(
        PellucorSDK::platform::Reachability::Flags{PellucorSDK::platform::Reachability::Reachable});
    const PellucorSDK::PellucorSDKService sdk(false, "bench-checksum-key", PellucorTest::serviceCertificate(),
                                              PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase());
    int callbacks = 0;
    sdk.getDeeplinkStatus(
        "M1", "P2", "R3",
        [&callbacks](const PellucorSDK::GetDeeplinkStatusResponse&) {
            ++callbacks;
            MainQueue::stop();
        },
        [&callbacks](const PellucorSDK::ErrorEvent&) {
            ++callbacks;
            MainQueue::stop();
        });
    MainQueue::run();
    return callbacks == 1;
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The same exchange with libcurl alone, offering every encoding and keeping the whole body.
bool rawDownload(const std::string& baseURL)
{
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, (baseURL + "/get-deeplink-status").c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "{\"message\":\"\"}");
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const bool done = curl_easy_perform(easy) == CURLE_OK && body.size() == hugeSize;
    curl_easy_cleanup(easy);
    return done;
}

// Runs `work` in a child process; gives its peak memory growth in kB, or -1 when it failed.
template <class Work>
long inChild(Work work)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        silenceStandardOutput();
        const long before = peakKilobytes();
        const bool succeeded = work();
        const long growth = succeeded ? peakKilobytes() - before : -1;
        static_cast<void>(write(pipeEnds[1], &growth, sizeof growth));
        std::fflush(nullptr);
        _exit(0);
    }
    close(pipeEnds[1]);
    long growth = -1;
    if (read(pipeEnds[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) {
        growth = -1;
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return growth;
}

template <class Exchange>
void measure(benchmark::State& state, bool compressed, Exchange exchange)
{
    const auto peer = hugeReplyPeer(compressed);
    compressedBomb();
    long growth = 0;
    for (auto _ : state) {
        growth = inChild([&] { return exchange(peer->baseURL()); });
        if (growth < 0) {
            state.SkipWithError("the exchange did not end as expected");
            return;
        }
    }
    state.counters["peak_kB_per_call"] = static_cast<double>(growth);
}

void LibraryCompressedBomb(benchmark::State& state) { measure(state, true, libraryCall); }
void RawCompressedBomb(benchmark::State& state) { measure(state, true, rawDownload); }
void LibraryUncompressedHugeReply(benchmark::State& state) { measure(state, false, libraryCall); }
void RawUncompressedHugeReply(benchmark::State& state) { measure(state, false, rawDownload); }

// A child starts a call to the 256 MiB peer, lets the reply flow for a moment, then calls exit();
// the time is from that exit() until the parent has reaped the child.
void LibraryExitWhileAHugeReplyArrives(benchmark::State& state)
{
    const auto peer = hugeReplyPeer(false);
    for (auto _ : state) {
        state.PauseTiming();
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            silenceStandardOutput();
            std::thread([url = peer->baseURL()] { libraryCall(url); }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            static_cast<void>(write(pipeEnds[1], "x", 1));
            std::exit(0);
        }
        close(pipeEnds[1]);
        char signal = 0;
        static_cast<void>(read(pipeEnds[0], &signal, 1));
        close(pipeEnds[0]);
        state.ResumeTiming();
        int status = 0;
        waitpid(child, &status, 0);
    }
}

BENCHMARK(LibraryCompressedBomb)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawCompressedBomb)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryUncompressedHugeReply)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawUncompressedHugeReply)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryExitWhileAHugeReplyArrives)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
