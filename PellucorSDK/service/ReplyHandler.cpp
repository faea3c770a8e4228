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

template <class Record>
void handleReply(const ReplyHandler::JSONReplyResult& result, const ReplyHandler::FailureBlock& failureBlock,
                 const ReplyHandler::Completion<Record>& completion,
                 std::optional<Record> (*decode)(std::string_view))
{
    if (const auto* failure = std::get_if<platform::http::HTTPError>(&result)) {
        report(failureBlock, failure->isRequestRetryFailed() ? ErrorEvent(ErrorEvent::Kind::lostInternetConnection)
                                                             : ErrorEvent::custom(failure->localizedDescription()));
        return;
    }
    const auto& value = std::get<platform::JSONValue>(result);
    if (!value.is_object()) {
        report(failureBlock, ErrorEvent::Kind::response);
        return;
    }
    const auto extracted = ReplyHandler::extractEncryptedMessage(value);
    if (extracted.outcome != ReplyHandler::ExtractedMessage::Outcome::message || extracted.text.empty()) {
        report(failureBlock, ErrorEvent::Kind::response);
        return;
    }
    auto opened = openMessage(extracted.text);
    if (auto* event = std::get_if<ErrorEvent>(&opened)) {
        report(failureBlock, std::move(*event));
        return;
    }
    auto record = decode(std::get<std::string>(opened));
    if (!record) {
        report(failureBlock, ErrorEvent::Kind::parsing);
        return;
    }
    if (completion) {
        completion(std::move(*record));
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
