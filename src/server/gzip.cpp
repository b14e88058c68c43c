#include "server/gzip.h"

#include <limits>
#include <new>
#include <stdexcept>

#include <zlib.h>

namespace rookbook::server {

std::string gzip(std::string_view text) {
  // One call to deflate takes at most 4 GiB; the server's bodies are megabytes.
  if (text.size() > std::numeric_limits<uInt>::max()) throw std::length_error("gzip: the text is over 4 GiB");
  z_stream z{};
  // 15 + 16: the largest window, with gzip's header and trailer.
  const int init = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  if (init == Z_MEM_ERROR) throw std::bad_alloc();
  if (init != Z_OK) throw std::runtime_error("gzip: zlib could not start (" + std::to_string(init) + ")");
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  // deflateBound is enough for one Z_FINISH to end the stream, whatever the text.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&z, Z_FINISH);
  if (done != Z_STREAM_END || z.avail_in != 0) {
    const std::string why = z.msg != nullptr ? std::string(", ") + z.msg : std::string();
    throw std::runtime_error("gzip: deflate did not finish (" + std::to_string(done) + why + ")");
  }
  out.resize(z.total_out);
  return out;
}

}  // namespace rookbook::server
