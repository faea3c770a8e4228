/*
 * Runs a RawTcpServer whose connection handler reads requests one after another, asks the answer
 * callback for a reply by request path and writes it back as a JSON HTTP response. It stops on a
 * connection once a read yields nothing or a write fails.
 */
#include "CannedHttpServer.hpp"

#include <utility>

namespace PellucorTest {

namespace {

// The path of "METHOD /path HTTP/1.1".
std::string pathOf(const std::string& request)
{
    const auto start = request.find(' ');
    const auto end = request.find(' ', start + 1);
    // A request line without two spaces yields an empty path, which is still passed to the answer.
    return start == std::string::npos || end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
}

std::string encode(const CannedHttpServer::Reply& reply)
{
    // Content-Length counts the body bytes, so the client can find the end of each reply on a
    // kept-alive connection.
    return "HTTP/1.1 " + std::to_string(reply.status) + (reply.status == 200 ? " OK" : " Status") +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" +
           reply.body;
}

RawTcpServer::Options optionsFor(std::chrono::milliseconds lifetime)
{
    RawTcpServer::Options options;
    options.lifetime = lifetime;
    options.maximumConnections = 256;
    return options;
}

} // namespace

CannedHttpServer::CannedHttpServer(Answer answer, std::chrono::milliseconds lifetime)
    : server_(
          [answer = std::move(answer)](RawTcpServer::Connection& connection) {
              for (auto request = connection.readRequest(); !request.empty(); request = connection.readRequest()) {
                  if (!connection.write(encode(answer(pathOf(request))))) {
                      return;
                  }
              }
          },
          optionsFor(lifetime))
{
}

} // namespace PellucorTest
