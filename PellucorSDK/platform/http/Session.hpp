#pragma once

#include <memory>
#include <string>

#include "PellucorSDK/platform/http/DataRequest.hpp"
#include "PellucorSDK/platform/http/SessionConfiguration.hpp"
#include "PellucorSDK/platform/http/URLRequestConvertible.hpp"

namespace PellucorSDK::platform::http {

class SessionCore;

// An HTTP client session over libcurl. One thread of its own drives every transfer of the session
// (libcurl's multi interface), so connections are kept and reused across requests. Certificate and
// host-name checks are always on; redirects are followed (301, 302 and 303 turn a POST into a
// GET, 307 and 308 keep it), from HTTPS only to HTTPS; a request body is never sent twice; no
// "Expect: 100-continue" wait; a reply longer than the configured limit fails its request.
//
// Destroying a session ends its requests in flight with HTTPError::sessionDeinitialized. A session
// that still exists when the process exits is stopped before libcurl and OpenSSL are torn down,
// without any further libcurl call, so the host may exit with requests in flight. In a forked
// child, requests are served by a thread and connections of the child's own, made on first use;
// the parent's, which the child cannot use, are left alone.
class Session {
public:
    explicit Session(SessionConfiguration configuration = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A request made from the source; it starts when its first reply handler is registered.
    DataRequest request(std::unique_ptr<URLRequestConvertible> source);

    const SessionConfiguration& configuration() const noexcept;

    // Test seam: also trust the certificates in this PEM file for connections made from now on,
    // beside the system's certificate authorities. Checking stays on.
    void trustAdditionalCertificates(std::string pemFile);

private:
    std::shared_ptr<SessionCore> core_;
};

} // namespace PellucorSDK::platform::http
