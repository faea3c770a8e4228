#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace PellucorTest {

// The bytes in the gzip format, as a server sends them with "Content-Encoding: gzip".
std::string gzip(std::string_view bytes);
// `count` zero bytes in the gzip format: a body that is small on the wire and huge once decoded.
std::string gzipOfZeros(std::size_t count);

} // namespace PellucorTest
