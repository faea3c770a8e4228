// This program replaces the global operator new and delete: while a scan is on, every block the
// C++ heap takes back is searched for pieces of the key material first. A block that still holds
// one was freed without being wiped, and its bytes would linger in the heap.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/records/GetDeeplinkStatusRequest.hpp"
#include "PellucorSDK/service/ReplyHandler.hpp"
#include "PellucorSDK/settings/Configuration.hpp"
#include "TestKeys.hpp"

using namespace PellucorSDK;

namespace {

// Each block carries its size in front of it, so that a release knows how much to search.
constexpr std::size_t blockHeader = alignof(std::max_align_t);

struct Marker {
    char bytes[64];
    std::size_t size;
};

std::atomic<bool> scanning { false };
std::atomic<int> unwipedReleases { 0 };
Marker markers[3];
std::size_t markerCount = 0;

void* allocate(std::size_t size)
{
    void* block = std::malloc(size + blockHeader);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    return static_cast<char*>(block) + blockHeader;
}

void release(void* pointer) noexcept
{
    if (pointer == nullptr) {
        return;
    }
    char* const block = static_cast<char*>(pointer) - blockHeader;
    if (scanning) {
        const std::size_t size = *reinterpret_cast<std::size_t*>(block);
        for (std::size_t index = 0; index < markerCount; ++index) {
            if (::memmem(pointer, size, markers[index].bytes, markers[index].size) != nullptr) {
                ++unwipedReleases;
            }
        }
    }
    std::free(block);
}

void addMarker(const std::string& piece)
{
    ASSERT_LT(markerCount, std::size(markers));
    ASSERT_LE(piece.size(), sizeof markers[0].bytes);
    std::memcpy(markers[markerCount].bytes, piece.data(), piece.size());
    markers[markerCount].size = piece.size();
    ++markerCount;
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }

// The facade keeps the key material, writes it through to the settings and replaces it; replies
// are opened with it. None of the copies made on the way may be freed with the text in it.
TEST(KeyMaterial, NoCopyIsReleasedUnwiped)
{
    const std::string keyText = PellucorTest::merchantKeyText();
    const std::string passphrase = PellucorTest::merchantPassphrase();
    const std::string checksumKey = "checksum-key-that-the-scan-looks-for";
    const std::string keyBody = "PRIVATE KEY-----\n";
    const auto bodyStart = keyText.find(keyBody);
    ASSERT_NE(bodyStart, std::string::npos);
    addMarker(keyText.substr(bodyStart + keyBody.size() + 64, 48));
    addMarker(passphrase);
    addMarker(checksumKey);
    const std::string sealedReply = *pkcs7Security::encryptText(R"({"response_code":"00"})",
                                                                PellucorTest::merchantCertificate());
    const platform::JSONValue reply { { "message", sealedReply } };
    const std::string certificate = PellucorTest::serviceCertificate();

    scanning = true;
    int completions = 0;
    {
        PellucorSDKService service(false, checksumKey, certificate, keyText, passphrase);
        const GetDeeplinkStatusRequest checksummed("M1", "P2", "R3");
        for (int round = 0; round < 3; ++round) {
            ReplyHandler::handleStartDeeplinkResponse(
                reply, [](const ErrorEvent&) {}, [&](const StartDeeplinkResponse&) { ++completions; });
        }
        service.setPrivateKey(PellucorTest::strangerKeyText());
        service.setPassphrase("another-passphrase-entirely");
        service.setChecksumKey("another-checksum-key-entirely");
        service.setPrivateKey(keyText);
        service.setPassphrase(passphrase);
        service.setChecksumKey(checksumKey);
        ReplyHandler::handleStartDeeplinkResponse(
            reply, [](const ErrorEvent&) {}, [&](const StartDeeplinkResponse&) { ++completions; });
    }
    Configuration::shared().configure(false, "k", "p", "s", "pp");
    scanning = false;

    EXPECT_EQ(completions, 4);
    EXPECT_EQ(unwipedReleases.load(), 0);
}
