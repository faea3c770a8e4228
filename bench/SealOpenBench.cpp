// Sealing and opening through pkcs7Security beside raw in-memory OpenSSL doing the same work
// (PEM parsing, PKCS#7 with DES-EDE3-CBC, DER, Base64), measured in the same run.
#include <benchmark/benchmark.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "PellucorSDK/platform/Base64.hpp"
#include "PellucorSDK/platform/OpenSSLHolders.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"
#include "TestKeys.hpp"

using PellucorSDK::pkcs7Security;

namespace {

using PellucorSDK::platform::BIOHolder;
using PellucorSDK::platform::PKCS7Holder;
using PellucorSDK::platform::X509Holder;
using KeyHolder = PellucorSDK::platform::PrivateKeyHolder;
using StackHolder = PellucorSDK::platform::X509StackHolder;

// Key material for both sides, read through the test helpers: the merchant's certificate for
// sealing, and its PEM key text and passphrase for opening.
struct Material {
    std::string certificate = PellucorTest::merchantCertificate();
    std::string keyText = PellucorTest::merchantKeyText();
    std::string passphrase = PellucorTest::merchantPassphrase();
};

// Loads the material once, on first call, so the benchmark loops pay only for a reference and
// never for reading keys.
const Material& material()
{
    static const Material loaded;
    return loaded;
}

// Builds a JSON object with one "message" string padded with letters to exactly size bytes, for a
// size of 14 or more; e.g. size 1024 adds letters until the text is 1022 long, then the closing
// quote and brace make 1024. The first letter added is 'm', picked from the current length 12.
std::string payload(std::size_t size)
{
    std::string text = "{\"message\":\"";
    while (text.size() + 2 < size) {
        text += static_cast<char>('a' + text.size() % 26);
    }
    return text + "\"}";
}

// Wraps the bytes in a read-only memory BIO over the string's own buffer, so the string must
// outlive the returned holder.
BIOHolder readerOver(const std::string& bytes)
{
    return BIOHolder(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Base64-encodes the DER in one pass, then splits it into 64-character lines joined by CR LF, with
// none after the last; e.g. 100 DER bytes give 4 * 34 = 136 characters, written as lines of 64, 64
// and 8. The reserve adds two bytes for each 64 characters.
std::string base64Lines(const unsigned char* der, int length)
{
    std::string unbroken(static_cast<std::size_t>(4 * ((length + 2) / 3)), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(unbroken.data()), der, length);
    std::string text;
    text.reserve(unbroken.size() + unbroken.size() / 32);
    for (std::size_t start = 0; start < unbroken.size(); start += 64) {
        text += start > 0 ? "\r\n" : "";
        text.append(unbroken, start, 64);
    }
    return text;
}

// The raw baseline for sealing: parses the certificate PEM, envelopes the text for that one
// recipient with DES-EDE3-CBC, writes the envelope as DER into a memory BIO and returns it as
// line-broken Base64.
std::string rawSeal(const std::string& text, const std::string& certificateText)
{
    const BIOHolder certificateReader = readerOver(certificateText);
    const X509Holder certificate(PEM_read_bio_X509_AUX(certificateReader.get(), nullptr, nullptr, nullptr));
    const StackHolder recipients(sk_X509_new_null());
    sk_X509_push(recipients.get(), certificate.get());
    const BIOHolder content = readerOver(text);
    // PKCS7_BINARY keeps the content byte for byte instead of translating its line endings to CR
    // LF, so opening gives back exactly the payload.
    const PKCS7Holder envelope(PKCS7_encrypt(recipients.get(), content.get(), EVP_des_ede3_cbc(), PKCS7_BINARY));
    const BIOHolder derWriter(BIO_new(BIO_s_mem()));
    i2d_PKCS7_bio(derWriter.get(), envelope.get());
    unsigned char* der = nullptr;
    // The pointer refers to the BIO's own buffer, valid only while derWriter lives, which is why
    // it is encoded before the return.
    const long length = BIO_get_mem_data(derWriter.get(), &der);
    return base64Lines(der, static_cast<int>(length));
}

std::string rawOpen(const std::string& sealed, const Material& keys)
{
    // Base64 decoding is the library's own lenient decoder on both sides: the raw baseline
    // measures what OpenSSL adds.
    const std::string der = PellucorSDK::platform::Base64::decodeLenient(sealed);
    // The certificate and the key are both read from the same PEM text, each through its own
    // reader, because parsing advances a BIO past what it read.
    const BIOHolder certificateReader = readerOver(keys.keyText);
    const BIOHolder keyReader = readerOver(keys.keyText);
    // With no callback given, OpenSSL takes this user data as the passphrase of an encrypted key.
    auto* userData = const_cast<char*>(keys.passphrase.c_str());
    const X509Holder certificate(PEM_read_bio_X509(certificateReader.get(), nullptr, nullptr, userData));
    const KeyHolder key(PEM_read_bio_PrivateKey(keyReader.get(), nullptr, nullptr, userData));
    const BIOHolder envelopeReader = readerOver(der);
    const PKCS7Holder envelope(d2i_PKCS7_bio(envelopeReader.get(), nullptr));
    const BIOHolder output(BIO_new(BIO_s_mem()));
    // A failed decrypt throws instead of returning whatever the output BIO holds.
    if (PKCS7_decrypt(envelope.get(), key.get(), certificate.get(), output.get(), PKCS7_BINARY) != 1) {
        throw std::runtime_error("raw open failed");
    }
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(output.get(), &bytes);
    return std::string(bytes, static_cast<std::size_t>(length));
}

// Each iteration seals the same payload from the certificate PEM, so parsing the certificate is
// timed along with the envelope, as in RawSeal.
void LibrarySeal(benchmark::State& state)
{
    const std::string text = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(pkcs7Security::encryptText(text, material().certificate));
    }
}

void RawSeal(benchmark::State& state)
{
    const std::string text = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawSeal(text, material().certificate));
    }
}

// The envelope is made once by rawSeal, so both open benchmarks open identical bytes; a wrong
// result is reported before timing, and the loop then runs no iterations.
void LibraryOpen(benchmark::State& state)
{
    const std::string text = payload(static_cast<std::size_t>(state.range(0)));
    const std::string sealed = rawSeal(text, material().certificate);
    if (pkcs7Security::decryptText(sealed, material().keyText, material().passphrase) != text) {
        state.SkipWithError("library open gave the wrong text");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(pkcs7Security::decryptText(sealed, material().keyText, material().passphrase));
    }
}

void RawOpen(benchmark::State& state)
{
    const std::string text = payload(static_cast<std::size_t>(state.range(0)));
    const std::string sealed = rawSeal(text, material().certificate);
    if (rawOpen(sealed, material()) != text) {
        state.SkipWithError("raw open gave the wrong text");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawOpen(sealed, material()));
    }
}

// The two payload sizes each benchmark runs with, in bytes; main looks its results up by these
// same numbers.
constexpr int smallPayload = 1024;
constexpr int largePayload = 256 * 1024;

BENCHMARK(LibrarySeal)->Arg(smallPayload)->Arg(largePayload)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawSeal)->Arg(smallPayload)->Arg(largePayload)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibraryOpen)->Arg(smallPayload)->Arg(largePayload)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawOpen)->Arg(smallPayload)->Arg(largePayload)->Unit(benchmark::kMicrosecond);

// Prints the usual table and keeps each run's time per iteration for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Keeps only per-iteration runs without errors, so aggregate rows and failed benchmarks never
    // enter the ratios; each is keyed by its run name, e.g. "LibrarySeal/1024".
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // Times arrive in the benchmark's unit, so multiplying by 1e3 stores nanoseconds:
                // 12.5 us becomes 12500.
                nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime() * 1e3; // the unit is microseconds
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> nanoseconds;
};

} // namespace

// Runs the benchmarks chosen on the command line, then prints library time over raw time for each
// operation and payload size.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nlibrary time / raw in-memory OpenSSL time\n");
    for (const char* operation : { "Seal", "Open" }) {
        for (const int size : { smallPayload, largePayload }) {
            const std::string suffix = std::string(operation) + "/" + std::to_string(size);
            const auto library = reporter.nanoseconds.find("Library" + suffix);
            const auto raw = reporter.nanoseconds.find("Raw" + suffix);
            // A pair is printed only if both sides ran without error, so filtering out one
            // benchmark drops its lines instead of dividing by a missing time; e.g. 30 us against
            // 20 us prints ratio 1.50.
            if (library != reporter.nanoseconds.end() && raw != reporter.nanoseconds.end()) {
                std::printf("  %-4s %7d bytes: %8.1f us vs %8.1f us  ratio %.2f\n", operation, size,
                    library->second / 1e3, raw->second / 1e3, library->second / raw->second);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
