/*
 * Renders a request as a curl command line, wrapping each argument in single quotes so that a
 * POSIX shell passes it through unchanged.
 */
#include "PellucorSDK/platform/http/URLRequest.hpp"

namespace PellucorSDK::platform::http {

namespace {

std::string shellQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (const char character : text) {
        if (character == '\'') {
            // Inside single quotes only the quote itself is special, so each one closes the
            // quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += character;
        }
    }
    return quoted + "'";
}

// curl sends "Name;" as a header with an empty value; "Name:" would remove the header.
std::string headerArgument(const HTTPHeader& header)
{
    return header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
}

} // namespace

std::string URLRequest::cURLDescription() const
{
    // The method comes first, then the headers in stored order, then the body, and the URL last.
    std::string command = "curl -X " + shellQuoted(method);
    const auto addLine = [&command](const std::string& line) { command += " \\\n\t" + line; };
    for (const auto& header : headers) {
        addLine("-H " + shellQuoted(headerArgument(header)));
    }
    if (body) {
        addLine("--data-binary " + shellQuoted(*body));
    }
    addLine(shellQuoted(url));
    return command;
}

} // namespace PellucorSDK::platform::http
