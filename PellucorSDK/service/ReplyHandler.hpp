#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/http/HTTPError.hpp"
#include "PellucorSDK/records/CancelDeeplinkResponse.hpp"
#include "PellucorSDK/records/GetDeeplinkStatusResponse.hpp"
#include "PellucorSDK/records/StartDeeplinkResponse.hpp"
#include "PellucorSDK/settings/ErrorEvent.hpp"

namespace PellucorSDK {

// Turns the outcome of a call's HTTP exchange into exactly one of its two callbacks: the decoded
// reply record for `completion`, or one ErrorEvent for `failureBlock`. Runs on the main queue.
class ReplyHandler {
public:
    // The JSON reply as the HTTP client hands it over: any JSON value, or the exchange's failure.
    using JSONReplyResult = std::variant<platform::JSONValue, platform::http::HTTPError>;
    using FailureBlock = std::function<void(ErrorEvent)>;
    template <class Record>
    using Completion = std::function<void(Record)>;

    // What a reply envelope yields: the sealed text (possibly empty), no message (missing or null),
    // or unreadable (not a reply envelope).
    struct ExtractedMessage {
        enum class Outcome { message, noMessage, unreadable };
        Outcome outcome;
        std::string text;
    };

    ReplyHandler() = delete;

    static void handleStartDeeplinkResponse(const JSONReplyResult& result, const FailureBlock& failureBlock,
                                            const Completion<StartDeeplinkResponse>& completion);
    static void handleGetDeeplinkStatusResponse(const JSONReplyResult& result, const FailureBlock& failureBlock,
                                                const Completion<GetDeeplinkStatusResponse>& completion);
    static void handleCancelDeeplinkResponse(const JSONReplyResult& result, const FailureBlock& failureBlock,
                                             const Completion<CancelDeeplinkResponse>& completion);

    static ExtractedMessage extractEncryptedMessage(const platform::JSONValue& object);

    // The opened text decoded as the call's reply record; nothing (after one log line) when it does not decode.
    static std::optional<StartDeeplinkResponse> decodeStartDeeplinkResponse(std::string_view text);
    static std::optional<GetDeeplinkStatusResponse> decodeGetDeeplinkStatusResponse(std::string_view text);
    static std::optional<CancelDeeplinkResponse> decodeCancelDeeplinkResponse(std::string_view text);
};

} // namespace PellucorSDK
