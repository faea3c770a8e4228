#pragma once

#include <string>

// Key material made for the tests by the openssl tool at build time (see make-test-keys.sh). Uses
// nothing of the library, so host programs linked with the shared library read it too.
namespace PellucorTest {

std::string keysDirectory();
std::string keyPath(const std::string& fileName);
std::string readFile(const std::string& path);

// The service's certificate (requests are sealed for it) and its unencrypted key.
std::string serviceCertificate();
std::string serviceKey();
// The merchant's certificate and key in one text, certificate first or key first;
// the key is encrypted under merchantPassphrase().
std::string merchantKeyText();
std::string merchantKeyFirstText();
std::string merchantCertificate();
std::string merchantPassphrase();
// A certificate and key that belong to neither side.
std::string strangerCertificate();
std::string strangerKeyText();

} // namespace PellucorTest
