// The text side of the HTTP client, free of sockets: URL splitting, status
// lines, the bounded response reader and gzip of POST bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vedodado {

struct HttpUrlParts {
  std::string server;  // host name or address to connect to (no brackets)
  std::string host;    // as written in the URL (an IPv6 literal keeps its brackets)
  uint16_t port = 80;
  std::string path = "/";
  bool tls = false;  // "https://"
};

// "http://" (port 80) or "https://" (port 443, TLS), matched in lower case at
// the very start; without either the whole text is host[:port][/path] on port
// 80. The path runs from the first "/" to the end ("/" when none). A port that
// is not a decimal number within 32 bits keeps the default; its low 16 bits
// are taken. "[v6-address]" and "[v6-address]:port" give the address without
// brackets as server.
HttpUrlParts ParseHttpUrl(const std::string& url);

// "version status rest": a whitespace-delimited token and a decimal integer
// (optional sign, within 32 bits). False when either cannot be read.
bool ReadVersionAndStatus(std::string_view line, std::string* version, int* status);

// A response read piece by piece: status line, header block, body. Lines end
// in "\n" (a "\r" before it is kept in the header text); the header block
// ends at a line that is exactly "\r". Status line and headers together may
// take at most `max_header_bytes`; a body kept in memory at most `max_body`
// (0: no limit).
class HttpResponseReader {
 public:
  enum class Step {
    kNeedMore,     // feed more bytes
    kStatusLine,   // the status line is complete (see status_line_valid)
    kHeaders,      // the header block is complete (see headers_valid)
    kBody,         // a body piece is in `piece`
    kTooLarge,     // a limit was passed; nothing more is read
  };

  HttpResponseReader(size_t max_header_bytes, uint64_t max_body);

  void Append(const char* data, size_t size);
  // The next step; call until kNeedMore. After an invalid status line or
  // header block the reader stops and answers kNeedMore; after kTooLarge it
  // answers kTooLarge again.
  Step Next(std::string* piece);

  bool status_line_valid() const { return status_valid_; }
  const std::string& version() const { return version_; }
  int status() const { return status_; }
  bool headers_valid() const { return headers_valid_; }
  // The header lines, each ending in "\r" (without its "\n").
  const std::string& header_text() const { return header_text_; }
  uint64_t content_length() const { return content_length_; }
  uint64_t body_bytes() const { return body_bytes_; }
  // A non-zero Content-Length has been reached.
  bool body_complete() const { return content_length_ != 0 && body_bytes_ == content_length_; }
  bool in_body() const { return state_ == State::kBody; }

 private:
  enum class State { kStatus, kHeaders, kBody, kStopped };
  bool ParseHeaderLine(std::string_view line);

  const size_t max_header_bytes_;
  const uint64_t max_body_;
  State state_ = State::kStatus;
  Step stopped_step_ = Step::kNeedMore;
  std::string pending_;
  size_t header_bytes_ = 0;
  bool status_valid_ = false;
  bool headers_valid_ = true;
  std::string version_;
  int status_ = 0;
  std::string header_text_;
  uint64_t content_length_ = 0;
  uint64_t body_bytes_ = 0;
};

// Deflate with the gzip wrapper (default level); empty when zlib cannot be
// initialised (its code is then in `*error`, else 0).
std::string GzipCompress(const std::string& data, int* error);

}  // namespace vedodado
