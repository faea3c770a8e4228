// A reply body from the service, read as the HTTP client reads a JSON reply and handed to each of
// the three reply handlers: every handler call ends in exactly one callback, a custom event
// carries its message, and no scratch file of the opening step stays behind.
#include <filesystem>

#include "FuzzSupport.hpp"
#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/platform/http/ResponseSerializer.hpp"
#include "PellucorSDK/service/ReplyHandler.hpp"
#include "PellucorSDK/settings/Configuration.hpp"
#include "TestKeys.hpp"

using PellucorSDK::ErrorEvent;
using PellucorSDK::ReplyHandler;
using namespace PellucorFuzz;
namespace http = PellucorSDK::platform::http;

namespace {

// Counts both kinds of callback separately, so expectOneCallback can check that a handler ended in
// exactly one of them: a handler that called neither, both, or one twice gives a sum other than
// one.
struct CallbackCount {
    int completions = 0;
    int failures = 0;
};

// Takes the handler as a function pointer, so the same counting serves all three handlers, each
// with its own Record type.
template <typename Record>
CallbackCount countCallbacks(const ReplyHandler::JSONReplyResult& result,
    void (*handle)(const ReplyHandler::JSONReplyResult&, const ReplyHandler::FailureBlock&,
        const ReplyHandler::Completion<Record>&))
{
    CallbackCount count;
    // Only callbacks made before handle returns are counted, because the count is returned
    // straight after, so a handler must answer before it returns to pass.
    handle(
        result,
        [&count](const ErrorEvent& event) {
            ++count.failures;
            // Events of other kinds may come without a message; only a custom event must carry
            // one.
            expect(event.kind() != ErrorEvent::Kind::custom || event.message().has_value(),
                "a custom event came without its message");
        },
        [&count](const Record&) { ++count.completions; });
    return count;
}

ReplyHandler::JSONReplyResult replyOf(std::string_view body)
{
    http::HTTPURLResponse response;
    // The status is fixed at 200, so inputs differ only in their body.
    response.statusCode = 200;
    auto read = http::ResponseSerializer::json(response, std::string(body));
    // The serializer gives either a JSON value or an HTTPError; both become the reply result, so a
    // body that cannot be read still reaches the handlers.
    if (auto* value = std::get_if<platform::JSONValue>(&read)) {
        return std::move(*value);
    }
    return std::get<http::HTTPError>(std::move(read));
}

void expectOneCallback(const CallbackCount& count)
{
    expect(count.completions + count.failures == 1, "a reply did not end in exactly one callback");
}

bool scratchDirectoryIsEmpty()
{
    return std::filesystem::is_empty(std::filesystem::path(platform::Files::privateTemporaryDirectory()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Runs once, before the first input, so every handler call finds the library configured with
    // the test certificate, merchant key and passphrase.
    PellucorSDK::Configuration::shared().configure(false, "fuzz-checksum-key", PellucorTest::serviceCertificate(),
        PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The body is read once, and the same result goes to all three handlers.
    const auto reply = replyOf(textOf(data, size));
    expectOneCallback(countCallbacks(reply, &ReplyHandler::handleStartDeeplinkResponse));
    expectOneCallback(countCallbacks(reply, &ReplyHandler::handleGetDeeplinkStatusResponse));
    expectOneCallback(countCallbacks(reply, &ReplyHandler::handleCancelDeeplinkResponse));
    // Checked after all three handlers, so a scratch file left by any of them makes this input a
    // finding.
    expect(scratchDirectoryIsEmpty(), "a scratch file was left behind");
    return 0;
}
