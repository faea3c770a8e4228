#pragma once

#include <chrono>
#include <functional>

namespace PellucorTest {

// Serves PellucorSDK's main queue on the calling thread until `done` holds or `limit` has
// passed; returns whether `done` held.
bool serveMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Serves the main queue for a while longer, so that a second callback would show.
void serveMainQueueFor(std::chrono::milliseconds duration);

} // namespace PellucorTest
