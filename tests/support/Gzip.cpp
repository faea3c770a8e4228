/*
 * Builds gzip data with zlib at its highest compression level, draining output through a 64 KiB
 * buffer on each feed. gzipOfZeros streams one 1 MiB block of zeros repeatedly, so huge decoded
 * sizes need little memory.
 */
#include "Gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace PellucorTest {

namespace {

struct DeflateStream {
    DeflateStream()
    {
        // Window bits of 15 plus 16 make zlib write a gzip header and trailer instead of a zlib
        // wrapper.
        constexpr int gzipWindow = 15 + 16;
        if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzipWindow, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("zlib cannot start a gzip stream");
        }
    }
    ~DeflateStream() { deflateEnd(&stream); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // Feeds one piece of input and appends what comes out.
    void feed(std::string_view piece, bool last, std::string& output)
    {
        std::array<unsigned char, 1 << 16> buffer{};
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        int status = Z_OK;
        // Loops while deflate fills the whole buffer, since more output may be waiting, and on the
        // last piece until Z_STREAM_END, once the trailer has been written.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            output.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
    }

    z_stream stream{};
};

} // namespace

std::string gzip(std::string_view bytes)
{
    DeflateStream deflater;
    std::string output;
    deflater.feed(bytes, true, output);
    return output;
}

std::string gzipOfZeros(std::size_t count)
{
    DeflateStream deflater;
    const std::string zeros(std::size_t{1} << 20U, '\0');
    std::string output;
    while (count > 0) {
        const auto piece = std::min(count, zeros.size());
        count -= piece;
        // For 2.5 MiB the pieces are 1, 1 and 0.5 MiB, and only the last one finishes the stream;
        // a count of 0 feeds nothing and returns an empty string.
        deflater.feed(std::string_view(zeros).substr(0, piece), count == 0, output);
    }
    return output;
}

} // namespace PellucorTest
