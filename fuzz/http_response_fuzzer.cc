// Feeds arbitrary bytes, split at points the input chooses, to the HTTP
// response reader (status line, header block, body) and the URL splitter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtc/util/http_client/http_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vedodado::HttpResponseReader;
  if (size < 2) return 0;
  // First byte: piece size; second: body cap (0 = none); the rest is the answer.
  const size_t step = 1 + data[0];
  const uint64_t cap = data[1];
  const char* text = reinterpret_cast<const char*>(data + 2);
  const size_t n = size - 2;

  HttpResponseReader reader(1024, cap);
  std::string body;
  bool stopped = false;
  for (size_t off = 0; off < n && !stopped; off += step) {
    reader.Append(text + off, step < n - off ? step : n - off);
    std::string piece;
    for (;;) {
      const HttpResponseReader::Step s = reader.Next(&piece);
      if (s == HttpResponseReader::Step::kNeedMore) break;
      if (s == HttpResponseReader::Step::kTooLarge) {
        stopped = true;
        break;
      }
      if (s == HttpResponseReader::Step::kBody) body += piece;
    }
  }
  if (body.size() > n) std::abort();
  if (body.size() != reader.body_bytes()) std::abort();
  if (cap != 0 && body.size() > cap) std::abort();
  if (reader.status_line_valid() && reader.version().compare(0, 5, "HTTP/") != 0) std::abort();

  const vedodado::HttpUrlParts parts = vedodado::ParseHttpUrl(std::string(text, n));
  if (parts.path.empty() || parts.path[0] != '/') std::abort();
  if (parts.server.size() > n) std::abort();
  return 0;
}
