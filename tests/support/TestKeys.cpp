/*
 * Resolves test key files against the directory compiled in as PELLUCOR_TEST_KEYS_DIR and reads
 * each whole file into a string. Each accessor rereads its file on every call. Only the passphrase
 * comes from a compiled-in value instead of a file.
 */
#include "TestKeys.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace PellucorTest {

std::string keysDirectory() { return PELLUCOR_TEST_KEYS_DIR; }

std::string keyPath(const std::string& fileName) { return keysDirectory() + "/" + fileName; }

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    // Opening in binary mode and reading through istreambuf_iterator keeps every byte, line
    // endings included.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string serviceCertificate() { return readFile(keyPath("service.crt")); }
std::string serviceKey() { return readFile(keyPath("service.key")); }
std::string merchantKeyText() { return readFile(keyPath("merchant-cert-first.pem")); }
std::string merchantKeyFirstText() { return readFile(keyPath("merchant-key-first.pem")); }
std::string merchantCertificate() { return readFile(keyPath("merchant.crt")); }
std::string merchantPassphrase() { return PELLUCOR_TEST_PASSPHRASE; }
std::string strangerCertificate() { return readFile(keyPath("stranger.crt")); }
std::string strangerKeyText() { return readFile(keyPath("stranger.pem")); }

} // namespace PellucorTest
