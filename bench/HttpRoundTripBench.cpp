// One call's HTTP exchange through the library's session against a local server, beside a raw
// libcurl POST of the same body to the same server in the same run; and 1,000 requests in flight
// at once on one session, with the memory they take.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <curl/curl.h>

#include "LocalHttpServer.hpp"
#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/http/Session.hpp"

using namespace PellucorSDK::platform;
using namespace PellucorSDK::platform::http;

namespace {

// About the size of a sealed request: a 2 KB Base64 message, pretty-printed.
const std::string& requestBody()
{
    static const std::string body = JSON::writePretty(JSONValue{{"message", std::string(2048, 'Q')}});
    return body;
}

PellucorTest::LocalHttpServer& server()
{
    static auto* const local = [] {
        PellucorTest::LocalHttpServer::Options options;
        options.recordRequests = false;
        options.idleLimit = std::chrono::minutes(30);
        auto* made = new PellucorTest::LocalHttpServer(options);
        // A content type the server does not compress, so the figures show the client's work.
        made->on("/call", PellucorTest::LocalHttpServer::reply(200, JSON::writeCompact(JSONValue{{"message", std::string(2048, 'R')}}),
                                                               "application/octet-stream"));
        return made;
    }();
    return *local;
}

class FixedSource final : public URLRequestConvertible {
public:
    URLRequest makeURLRequest() const override
    {
        URLRequest request;
        request.url = server().baseURL() + "/call";
        request.method = "POST";
        request.headers = {{"Content-Type", "application/json"}};
        request.body = requestBody();
        return request;
    }
};

// Replies run on the session's thread, so the figure is the exchange alone.
const DataRequest::Queue onSessionThread = [](std::function<void()> task) { task(); };

void BM_SessionRoundTrip(benchmark::State& state)
{
    Session session;
    for (auto _ : state) {
        std::promise<bool> replied;
        session.request(std::make_unique<FixedSource>()).validate().responseJSON(onSessionThread, [&](const DataResponse<JSONValue>& response) {
            replied.set_value(response.succeeded());
        });
        if (!replied.get_future().get()) {
            state.SkipWithError("the exchange failed");
            break;
        }
    }
}
BENCHMARK(BM_SessionRoundTrip)->Unit(benchmark::kMicrosecond);

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The baseline: one easy handle kept across iterations, so its connection is reused too.
void BM_RawCurlPost(benchmark::State& state)
{
    CURL* const easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");
    const std::string url = server().baseURL() + "/call";
    std::string received;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, requestBody().c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody().size()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The same request headers as the session sends, so the server does the same work.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    for (auto _ : state) {
        received.clear();
        long status = 0;
        if (curl_easy_perform(easy) != CURLE_OK || curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            status != 200) {
            state.SkipWithError("the exchange failed");
            break;
        }
        benchmark::DoNotOptimize(JSON::readFragment(received));
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
}
BENCHMARK(BM_RawCurlPost)->Unit(benchmark::kMicrosecond);

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// 1,000 requests made at once; the time until the last reply, and the peak memory growth.
void BM_ThousandInFlight(benchmark::State& state)
{
    constexpr int inFlight = 1000;
    Session session;
    long peakGrowth = 0;
    for (auto _ : state) {
        const long baseline = residentKilobytes();
        std::atomic<long> peak{baseline};
        std::atomic<bool> sampling{true};
        std::thread sampler([&] {
            while (sampling) {
                peak = std::max(peak.load(), residentKilobytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::mutex mutex;
        std::condition_variable allReplied;
        int replies = 0;
        int failures = 0;
        for (int index = 0; index < inFlight; ++index) {
            session.request(std::make_unique<FixedSource>()).validate().responseJSON(onSessionThread, [&](const DataResponse<JSONValue>& response) {
                const std::scoped_lock lock(mutex);
                failures += response.succeeded() ? 0 : 1;
                if (++replies == inFlight) {
                    allReplied.notify_one();
                }
            });
        }
        {
            std::unique_lock lock(mutex);
            allReplied.wait(lock, [&] { return replies == inFlight; });
        }
        sampling = false;
        sampler.join();
        peakGrowth = std::max(peakGrowth, peak.load() - baseline);
        if (failures > 0) {
            state.SkipWithError("some exchanges failed");
            break;
        }
    }
    state.counters["peak_rss_growth_kB"] = static_cast<double>(peakGrowth);
    state.counters["bytes_per_request"] = static_cast<double>(peakGrowth) * 1024.0 / inFlight;
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * inFlight, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThousandInFlight)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
