#include "LocalPaymentService.hpp"

#include "AcceptedConnections.hpp"

#include <httplib.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "PellucorSDK/records/Buyer.hpp"
#include "PellucorSDK/records/Checksum.hpp"
#include "PellucorSDK/records/Merchant.hpp"
#include "PellucorSDK/records/Transaction.hpp"
#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/settings/CryptoHelper.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"

namespace PellucorLocal {

using PellucorSDK::CryptoHelper;
using PellucorSDK::joinChecksumFields;
using PellucorSDK::pkcs7Security;
using PellucorSDK::platform::JSON;
using PellucorSDK::platform::JSONDecoder;
using PellucorSDK::platform::JSONValue;

namespace {

// Both base paths get the same three routes; testEndpoint reports only this one.
constexpr const char* testPath = "/api/merchantenc";
constexpr const char* productionPath = "/merchanttranslation/api/merchantenc";


// An absent or non-string member gives nullopt, which compares unequal to every std::string, so
// any check against an expected or stored text rejects it.
std::optional<std::string> textMember(const JSONValue& object, const char* key)
{
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

// A missing or null member gives nullptr instead of an error, so the checksum input is built with
// null records; a malformed member makes decode throw instead.
template <typename Record>
std::shared_ptr<Record> decodeMember(const JSONValue& request, const char* key)
{
    const auto member = request.find(key);
    if (member == request.end() || member->is_null()) {
        return nullptr;
    }
    return Record::decode(JSONDecoder(*member));
}

void answer(httplib::Response& response, int status, const JSONValue& body)
{
    response.status = status;
    response.set_content(JSON::writePretty(body), "application/json");
}

// gmtime_r is used because handlers run on many pool threads at once; 16 bytes hold the 10 date
// characters and the terminator.
std::string today()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

} // namespace

// options_ is declared first, so the later initialisers read the moved-in copy. serviceKeyText_ is
// the certificate PEM followed by the key PEM, the text decryptText is given.
LocalPaymentService::LocalPaymentService(Options options)
    : options_(std::move(options)),
      serviceKeyText_(PellucorSDK::platform::Files::readBytes(options_.certificateFile) + PellucorSDK::platform::Files::readBytes(options_.keyFile)),
      server_(std::make_unique<httplib::SSLServer>(options_.certificateFile.c_str(), options_.keyFile.c_str())),
      lastActivity_(std::chrono::steady_clock::now())
{
    // Failing here, before any thread starts, leaves nothing to stop or join.
    if (!server_->is_valid()) {
        throw std::runtime_error("the service certificate or key cannot be loaded");
    }
    // A busy client may take seconds between the steps of a TLS handshake, or between the
    // handshake and its request: give it the client's own 60-second limit (the default is 5 s).
    server_->set_read_timeout(60);
    // A client reuses an idle connection at the moment it wants, and a request that meets the
    // server's close on the way is lost (it is never sent twice). Keep idle connections far longer
    // than a busy machine may leave one idle between two calls, so that this never happens here.
    server_->set_keep_alive_timeout(60);
    // Each connection holds a worker while it is kept alive: enough workers that the connections
    // of several busy clients never hold them all.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Small replies must not wait for delayed acknowledgements.
    server_->set_tcp_nodelay(true);
    route(testPath);
    route(productionPath);
    // With port 0, bind_to_any_port returns the ephemeral port it chose, or a negative value; a
    // fixed port yields itself on success and -1 otherwise.
    const int port = options_.port == 0 ? server_->bind_to_any_port("127.0.0.1")
                                        : (server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
    if (port <= 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = static_cast<std::uint16_t>(port);
    // listening_ starts true and turns false only when listen_after_bind returns, which is what
    // stopListener waits for.
    listener_ = std::thread([this] {
        server_->listen_after_bind();
        listening_ = false;
    });
    idleWatcher_ = std::thread([this] { watchIdle(); });
}

// Stopping must come before the joins, or the destructor would block until the idle limit passed.
LocalPaymentService::~LocalPaymentService()
{
    stop();
    waitUntilStopped();
}

std::string LocalPaymentService::testEndpoint() const
{
    return "https://127.0.0.1:" + std::to_string(port_) + testPath;
}

void LocalPaymentService::route(const std::string& basePath)
{
    server_->Post(basePath + "/start-deeplink-request", [this](const auto& request, auto& response) {
        serve(request, response, &LocalPaymentService::startDeeplink);
    });
    server_->Post(basePath + "/get-deeplink-status", [this](const auto& request, auto& response) {
        serve(request, response, &LocalPaymentService::deeplinkStatus);
    });
    server_->Post(basePath + "/cancel-deeplink", [this](const auto& request, auto& response) {
        serve(request, response, &LocalPaymentService::cancelDeeplink);
    });
}

void LocalPaymentService::serve(const httplib::Request& request, httplib::Response& response,
                                JSONValue (LocalPaymentService::*operation)(const JSONValue&))
{
    {
        // Every request that reaches a route counts and resets the idle clock, even one then
        // rejected with 400.
        const std::scoped_lock lock(mutex_);
        ++requestCount_;
        lastActivity_ = std::chrono::steady_clock::now();
    }
    JSONValue envelope;
    try {
        envelope = JSON::readFragment(request.body);
    } catch (const std::exception&) {
        return answer(response, 400, {{"error", "the body is not JSON"}});
    }
    const auto message = envelope.is_object() ? textMember(envelope, "message") : std::nullopt;
    if (!message) {
        return answer(response, 400, {{"error", "the body has no sealed message"}});
    }
    // The key file is unencrypted, hence the empty password.
    const std::string plain = pkcs7Security::decryptText(*message, serviceKeyText_, "");
    JSONValue record;
    try {
        record = JSON::readFragment(plain);
    } catch (const std::exception&) {
        return answer(response, 400, {{"error", "the message does not open to JSON"}});
    }
    if (!record.is_object()) {
        return answer(response, 400, {{"error", "the message does not hold a JSON object"}});
    }

    // Operation failures still answer 200: they travel inside the sealed reply as response_code
    // 99.
    JSONValue reply = (this->*operation)(record);
    sign(reply);
    std::optional<PellucorSDK::platform::PlatformError> error;
    const auto sealed = pkcs7Security::encryptText(JSON::writeCompact(reply), options_.merchantCertificate, &error);
    // A null result and an empty text both count as a sealing failure; the 500 carries the
    // library's description when one was set.
    if (!sealed || sealed->empty()) {
        return answer(response, 500, {{"error", error ? error->localizedDescription() : "the reply cannot be sealed"}});
    }
    answer(response, 200, {{"message", *sealed}});
}

JSONValue LocalPaymentService::startDeeplink(const JSONValue& request)
{
    std::string expected;
    std::shared_ptr<PellucorSDK::Merchant> merchant;
    std::shared_ptr<PellucorSDK::Transaction> transaction;
    // Decoding and computing the checksum share one try, so a malformed member and a throwing
    // checksum input both give Invalid request.
    try {
        merchant = decodeMember<PellucorSDK::Merchant>(request, "merchant");
        transaction = decodeMember<PellucorSDK::Transaction>(request, "transaction");
        const auto buyer = decodeMember<PellucorSDK::Buyer>(request, "buyer");
        expected = CryptoHelper::hmacSHA256Hex(options_.checksumKey,
                                               PellucorSDK::startDeeplinkChecksumInput(merchant, transaction, buyer));
    } catch (const std::exception&) {
        return failed("Invalid request");
    }
    if (textMember(request, "checksum") != expected) {
        return failed("Invalid checksum");
    }

    char code[32];
    std::string paymentCode;
    {
        const std::scoped_lock lock(mutex_);
        // The counter only grows, so codes never repeat within a run: the first is PC00000001,
        // then PC00000002; beyond eight digits the text just grows longer.
        std::snprintf(code, sizeof code, "PC%08llu", static_cast<unsigned long long>(nextPayment_++));
        paymentCode = code;
        // A missing merchant id or reference is stored as "", which only a request sending "" for
        // that member can later match.
        payments_[paymentCode] = Payment{merchant && merchant->id ? *merchant->id : "",
                                         transaction && transaction->merchantReference ? *transaction->merchantReference : "",
                                         "PENDING"};
    }
    // The merchant object is echoed exactly as sent, or null when absent.
    return {
        {"response_code", "00"},
        {"response_message", "Deeplink created"},
        {"transaction", {{"payment_code", paymentCode}, {"payment_status", "PENDING"}}},
        {"merchant", request.contains("merchant") ? request.at("merchant") : JSONValue()},
        {"deeplink_url", "https://pay.pellucor.example/deeplink/" + paymentCode},
    };
}

JSONValue LocalPaymentService::deeplinkStatus(const JSONValue& request)
{
    // The checksum is checked before locking; the lock then covers both the lookup and the reply,
    // so a concurrent cancel cannot change the status mid-read.
    if (!statusChecksumHolds(request)) {
        return failed("Invalid checksum");
    }
    const std::scoped_lock lock(mutex_);
    const Payment* payment = findPayment(request);
    if (payment == nullptr) {
        return failed("Unknown payment");
    }
    // findPayment succeeds only when payment_code is a string, so this optional has a value.
    const std::string code = *textMember(request, "payment_code");
    // The slip, account and agent fields are fixed texts built from the code, and payment_date is
    // the current UTC date on each call rather than a stored one.
    return {
        {"response_code", "00"},
        {"response_message", "Payment found"},
        {"transaction", {{"payment_code", code}, {"payment_status", payment->status}}},
        {"merchant", {{"merchant_id", payment->merchantID}, {"redirect_url", nullptr}, {"notification_url", nullptr}, {"merchant_data", nullptr}}},
        {"agent",
         {{"slip_url", "https://pay.pellucor.example/slip/" + code},
          {"slip_image", "https://pay.pellucor.example/slip/" + code + ".png"},
          {"payment_date", today()},
          {"payment_account", "0000-0000-0000"},
          {"agent_reference", "AG-" + code}}},
    };
}

JSONValue LocalPaymentService::cancelDeeplink(const JSONValue& request)
{
    if (!statusChecksumHolds(request)) {
        return failed("Invalid checksum");
    }
    const std::scoped_lock lock(mutex_);
    Payment* payment = findPayment(request);
    if (payment == nullptr) {
        return failed("Unknown payment");
    }
    // The current status is not checked, so cancelling an already cancelled payment answers 00
    // again.
    payment->status = "CANCELLED";
    return {{"response_code", "00"}, {"response_message", "Payment cancelled"}};
}

// The caller holds mutex_.
LocalPaymentService::Payment* LocalPaymentService::findPayment(const JSONValue& request)
{
    // The code, merchant id and merchant reference must all equal the stored ones, so a correct
    // code sent with another merchant id gives Unknown payment.
    const auto code = textMember(request, "payment_code");
    const auto found = code ? payments_.find(*code) : payments_.end();
    if (found == payments_.end() || textMember(request, "merchant_id") != found->second.merchantID ||
        textMember(request, "merchant_reference") != found->second.merchantReference) {
        return nullptr;
    }
    return &found->second;
}

bool LocalPaymentService::statusChecksumHolds(const JSONValue& request) const
{
    // The inputs are the three members as sent, with absent ones passed as nullopt; status and
    // cancel share this check.
    const auto input = PellucorSDK::deeplinkStatusChecksumInput(
        textMember(request, "merchant_id"), textMember(request, "payment_code"), textMember(request, "merchant_reference"));
    return textMember(request, "checksum") == CryptoHelper::hmacSHA256Hex(options_.checksumKey, input);
}

JSONValue LocalPaymentService::failed(std::string message) const
{
    // Failure replies are signed and sealed like any other reply.
    return {{"response_code", "99"}, {"response_message", std::move(message)}};
}

// The reply checksum covers the response code and, where present, the payment code and status.
void LocalPaymentService::sign(JSONValue& reply) const
{
    // A failure reply has no transaction, so its checksum input is the response code with two
    // absent fields.
    std::optional<std::string> paymentCode;
    std::optional<std::string> paymentStatus;
    if (const auto transaction = reply.find("transaction"); transaction != reply.end()) {
        paymentCode = textMember(*transaction, "payment_code");
        paymentStatus = textMember(*transaction, "payment_status");
    }
    const auto input = joinChecksumFields({textMember(reply, "response_code"), paymentCode, paymentStatus});
    reply["checksum"] = CryptoHelper::hmacSHA256Hex(options_.checksumKey, input);
}

void LocalPaymentService::watchIdle()
{
    while (true) {
        // Polling every 100 ms means an idle stop comes up to about 100 ms after the limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::scoped_lock lock(mutex_);
        // stop() already set stopping_ and calls stopListener itself, so the watcher just returns.
        if (stopping_) {
            return;
        }
        if (std::chrono::steady_clock::now() - lastActivity_ > options_.idleLimit) {
            // Setting stopping_ under the lock makes a later stop() find it set; whichever calls
            // stopListener second sees listening_ false and leaves at once.
            stopping_ = true;
            break;
        }
    }
    stopListener();
}

void LocalPaymentService::stop()
{
    {
        const std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    stopListener();
}

// A stop before the listener runs would be lost, so repeat it until the listener has ended; the
// listener ends once its workers are done, which ending their connections makes prompt.
void LocalPaymentService::stopListener()
{
    // listening_ is atomic because the listener thread writes it and this loop reads it without
    // mutex_.
    while (listening_) {
        server_->stop();
        // server_->stop alone would leave workers blocked on kept-alive connections for up to the
        // 60-second keep-alive time.
        AcceptedConnections::shutDown(port_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LocalPaymentService::waitUntilStopped()
{
    // The joinable checks let a second call, such as the destructor's after main already waited,
    // return at once.
    if (listener_.joinable()) {
        listener_.join();
    }
    if (idleWatcher_.joinable()) {
        idleWatcher_.join();
    }
}

int LocalPaymentService::requestCount() const
{
    // Handlers increment the count on pool threads, so reading it takes the same lock.
    const std::scoped_lock lock(mutex_);
    return requestCount_;
}

} // namespace PellucorLocal
