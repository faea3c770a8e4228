#include "PellucorSDK/service/ReplyHandler.hpp"

#include <exception>

#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/Log.hpp"
#include "PellucorSDK/platform/SecretText.hpp"
#include "PellucorSDK/settings/Configuration.hpp"
#include "PellucorSDK/settings/CryptoHelper.hpp"
#include "PellucorSDK/settings/EncryptedResponse.hpp"

namespace PellucorSDK {

namespace {

void report(const ReplyHandler::FailureBlock& failureBlock, ErrorEvent event)
{
    if (failureBlock) {
        failureBlock(std::move(event));
    }
}

template <class Record>
std::optional<Record> decodeReply(std::string_view text)
{
    try {
        return platform::JSONDecoder::decode<Record>(text);
    } catch (const std::exception& error) {
        platform::Log::line(error.what());
        return std::nullopt;
    }
}

std::string_view viewOf(const std::optional<platform::SecretText>& secret)
{
    return secret ? secret->view() : std::string_view();
}

// The sealed text opened with the key material configured now, or the event to report. The key
// material is a snapshot that shares the settings' stored copy: nothing here copies it.
std::variant<std::string, ErrorEvent> openMessage(const std::string& message)
{
    const auto& settings = Configuration::shared();
    const std::optional<platform::SecretText> privateKey = settings.privateKey();
    const std::optional<platform::SecretText> passphrase = settings.passphrase();
    try {
        std::string opened = CryptoHelper::decryptMessage(message, viewOf(privateKey), viewOf(passphrase));
        if (opened.empty()) {
            return ErrorEvent::custom("Failed to decrypt: " + message);
        }
        return opened;
    } catch (const ErrorEvent& event) {
        return event;
    } catch (const std::exception& error) {
        return ErrorEvent::custom(error.what());
    }
}

// What a reply comes to: the decoded record, or the event to report. Nothing thrown on the way
// (running out of memory, say) escapes: it becomes the call's one failure.
template <class Record>
std::variant<Record, ErrorEvent> replyOutcome(const ReplyHandler::JSONReplyResult& result,
                                              std::optional<Record> (*decode)(std::string_view))
{
    try {
        if (const auto* failure = std::get_if<platform::http::HTTPError>(&result)) {
            return failure->isRequestRetryFailed() ? ErrorEvent(ErrorEvent::Kind::lostInternetConnection)
                                                   : ErrorEvent::custom(failure->localizedDescription());
        }
        const auto& value = std::get<platform::JSONValue>(result);
        if (!value.is_object()) {
            return ErrorEvent(ErrorEvent::Kind::response);
        }
        const auto extracted = ReplyHandler::extractEncryptedMessage(value);
        if (extracted.outcome != ReplyHandler::ExtractedMessage::Outcome::message || extracted.text.empty()) {
            return ErrorEvent(ErrorEvent::Kind::response);
        }
        auto opened = openMessage(extracted.text);
        if (auto* event = std::get_if<ErrorEvent>(&opened)) {
            return std::move(*event);
        }
        auto record = decode(std::get<std::string>(opened));
        if (!record) {
            return ErrorEvent(ErrorEvent::Kind::parsing);
        }
        return std::move(*record);
    } catch (const std::exception& error) {
        return ErrorEvent::custom(error.what());
    }
}

// Calls exactly one of the callbacks; what they throw is the host's own.
template <class Record>
void handleReply(const ReplyHandler::JSONReplyResult& result, const ReplyHandler::FailureBlock& failureBlock,
                 const ReplyHandler::Completion<Record>& completion,
                 std::optional<Record> (*decode)(std::string_view))
{
    auto outcome = replyOutcome(result, decode);
    if (auto* event = std::get_if<ErrorEvent>(&outcome)) {
        report(failureBlock, std::move(*event));
    } else if (completion) {
        completion(std::move(std::get<Record>(outcome)));
    }
}

} // namespace

// The envelope is decoded from the parsed object itself. Writing the object out and reading it
// back would give the same result (a parsed object always writes out), but writing is recursive
// and grows with the square of the nesting depth, which a hostile reply could use to exhaust
// memory or the stack.
ReplyHandler::ExtractedMessage ReplyHandler::extractEncryptedMessage(const platform::JSONValue& object)
{
    try {
        const auto envelope = EncryptedResponse::decode(platform::JSONDecoder(object));
        if (!envelope.message) {
            return {ExtractedMessage::Outcome::noMessage, {}};
        }
        return {ExtractedMessage::Outcome::message, *envelope.message};
    } catch (const std::exception& error) {
        platform::Log::line(error.what());
        return {ExtractedMessage::Outcome::unreadable, {}};
    }
}

std::optional<StartDeeplinkResponse> ReplyHandler::decodeStartDeeplinkResponse(std::string_view text)
{
    return decodeReply<StartDeeplinkResponse>(text);
}

std::optional<GetDeeplinkStatusResponse> ReplyHandler::decodeGetDeeplinkStatusResponse(std::string_view text)
{
    return decodeReply<GetDeeplinkStatusResponse>(text);
}

std::optional<CancelDeeplinkResponse> ReplyHandler::decodeCancelDeeplinkResponse(std::string_view text)
{
    return decodeReply<CancelDeeplinkResponse>(text);
}

void ReplyHandler::handleStartDeeplinkResponse(const JSONReplyResult& result, const FailureBlock& failureBlock,
                                               const Completion<StartDeeplinkResponse>& completion)
{
    handleReply(result, failureBlock, completion, &decodeStartDeeplinkResponse);
}

void ReplyHandler::handleGetDeeplinkStatusResponse(const JSONReplyResult& result, const FailureBlock& failureBlock,
                                                   const Completion<GetDeeplinkStatusResponse>& completion)
{
    handleReply(result, failureBlock, completion, &decodeGetDeeplinkStatusResponse);
}

void ReplyHandler::handleCancelDeeplinkResponse(const JSONReplyResult& result, const FailureBlock& failureBlock,
                                                const Completion<CancelDeeplinkResponse>& completion)
{
    handleReply(result, failureBlock, completion, &decodeCancelDeeplinkResponse);
}

} // namespace PellucorSDK
