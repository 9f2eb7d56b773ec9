#include "rtc/util/http_client/http_message.h"

#include <zlib.h>

#include <cctype>
#include <limits>

namespace vedodado {
namespace {

constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kHttpsScheme = "https://";
constexpr std::string_view kContentLengthPrefix = "Content-Length: ";

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Decimal digits with one optional sign, within 32 bits.
bool ReadInt32(std::string_view text, int64_t* out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > (int64_t{1} << 32)) return false;
  }
  value = negative ? -value : value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  *out = value;
  return true;
}

}  // namespace

HttpUrlParts ParseHttpUrl(const std::string& url) {
  HttpUrlParts parts;
  std::string_view rest(url);
  if (rest.substr(0, kHttpScheme.size()) == kHttpScheme) {
    rest.remove_prefix(kHttpScheme.size());
  } else if (rest.substr(0, kHttpsScheme.size()) == kHttpsScheme) {
    rest.remove_prefix(kHttpsScheme.size());
    parts.port = 443;
    parts.tls = true;
  }
  const size_t slash = rest.find('/');
  if (slash != std::string_view::npos) parts.path = std::string(rest.substr(slash));
  std::string_view server = rest.substr(0, slash);

  std::string_view port_text;
  bool has_port = false;
  if (!server.empty() && server.front() == '[' && server.find(']') != std::string_view::npos) {
    const size_t close = server.find(']');
    parts.host = std::string(server.substr(0, close + 1));
    parts.server = std::string(server.substr(1, close - 1));
    std::string_view after = server.substr(close + 1);
    if (!after.empty() && after.front() == ':') {
      has_port = true;
      port_text = after.substr(1);
    }
  } else {
    const size_t colon = server.find(':');
    if (colon != std::string_view::npos) {
      has_port = true;
      port_text = server.substr(colon + 1);
    }
    parts.server = std::string(server.substr(0, colon));
    parts.host = parts.server;
  }
  int64_t port = 0;
  if (has_port && ReadInt32(port_text, &port)) {
    parts.port = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xffffu);
  }
  return parts;
}

bool ReadVersionAndStatus(std::string_view line, std::string* version, int* status) {
  size_t i = 0;
  while (i < line.size() && IsSpace(line[i])) ++i;
  const size_t token_start = i;
  while (i < line.size() && !IsSpace(line[i])) ++i;
  if (i == token_start) return false;
  *version = std::string(line.substr(token_start, i - token_start));
  while (i < line.size() && IsSpace(line[i])) ++i;
  const size_t number_start = i;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) ++i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  int64_t value = 0;
  if (!ReadInt32(line.substr(number_start, i - number_start), &value)) return false;
  *status = static_cast<int>(value);
  return true;
}

HttpResponseReader::HttpResponseReader(size_t max_header_bytes, uint64_t max_body)
    : max_header_bytes_(max_header_bytes), max_body_(max_body) {}

void HttpResponseReader::Append(const char* data, size_t size) {
  if (state_ == State::kStopped || size == 0) return;
  pending_.append(data, size);
}

HttpResponseReader::Step HttpResponseReader::Next(std::string* piece) {
  switch (state_) {
    case State::kStopped:
      return stopped_step_;
    case State::kStatus: {
      const size_t end = pending_.find("\r\n");
      if (end == std::string::npos) {
        if (pending_.size() > max_header_bytes_) {
          state_ = State::kStopped;
          stopped_step_ = Step::kTooLarge;
          pending_.clear();
          return Step::kTooLarge;
        }
        return Step::kNeedMore;
      }
      header_bytes_ = end + 2;
      if (header_bytes_ > max_header_bytes_) {
        state_ = State::kStopped;
        stopped_step_ = Step::kTooLarge;
        pending_.clear();
        return Step::kTooLarge;
      }
      status_valid_ = ReadVersionAndStatus(std::string_view(pending_).substr(0, end), &version_,
                                           &status_) &&
                      version_.compare(0, 5, "HTTP/") == 0;
      pending_.erase(0, end + 2);
      if (!status_valid_) {
        state_ = State::kStopped;
        stopped_step_ = Step::kNeedMore;
        pending_.clear();
      } else {
        state_ = State::kHeaders;
      }
      return Step::kStatusLine;
    }
    case State::kHeaders: {
      size_t start = 0;
      for (;;) {
        const size_t nl = pending_.find('\n', start);
        if (nl == std::string::npos) break;
        std::string_view line(pending_.data() + start, nl - start);
        start = nl + 1;
        if (line == "\r") {
          header_bytes_ += start;
          pending_.erase(0, start);
          if (header_bytes_ > max_header_bytes_) {
            state_ = State::kStopped;
            stopped_step_ = Step::kTooLarge;
            pending_.clear();
            return Step::kTooLarge;
          }
          if (!headers_valid_) {
            state_ = State::kStopped;
            stopped_step_ = Step::kNeedMore;
            pending_.clear();
            return Step::kHeaders;
          }
          if (max_body_ != 0 && content_length_ > max_body_) {
            state_ = State::kStopped;
            stopped_step_ = Step::kTooLarge;
            pending_.clear();
            return Step::kTooLarge;
          }
          state_ = State::kBody;
          return Step::kHeaders;
        }
        if (!ParseHeaderLine(line)) headers_valid_ = false;
        header_text_.append(line.data(), line.size());
      }
      // Lines already taken stay in the header text; keep only the rest.
      header_bytes_ += start;
      pending_.erase(0, start);
      if (header_bytes_ + pending_.size() > max_header_bytes_) {
        state_ = State::kStopped;
        stopped_step_ = Step::kTooLarge;
        pending_.clear();
        return Step::kTooLarge;
      }
      return Step::kNeedMore;
    }
    case State::kBody: {
      if (pending_.empty()) return Step::kNeedMore;
      if (max_body_ != 0 && body_bytes_ + pending_.size() > max_body_) {
        state_ = State::kStopped;
        stopped_step_ = Step::kTooLarge;
        pending_.clear();
        return Step::kTooLarge;
      }
      body_bytes_ += pending_.size();
      piece->swap(pending_);
      pending_.clear();
      return Step::kBody;
    }
  }
  return Step::kNeedMore;
}

bool HttpResponseReader::ParseHeaderLine(std::string_view line) {
  if (line.substr(0, kContentLengthPrefix.size()) != kContentLengthPrefix) return true;
  std::string_view value = line.substr(kContentLengthPrefix.size());
  value = value.substr(0, value.find('\r'));
  bool negative = false;
  if (!value.empty() && value.front() == '-') {
    negative = true;
    value.remove_prefix(1);
  }
  if (value.empty()) return false;
  uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (number > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    number = number * 10 + digit;
  }
  if (negative && number != 0) return false;
  content_length_ = number;
  return true;
}

std::string GzipCompress(const std::string& data, int* error) {
  constexpr size_t kStep = 131072;
  *error = 0;
  z_stream stream{};
  const int init = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8,
                                Z_DEFAULT_STRATEGY);
  if (init != Z_OK) {
    *error = init;
    return std::string();
  }
  std::string out;
  std::string chunk(kStep, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  // zlib counts input in 32 bits; larger bodies are fed in slices.
  size_t remaining = data.size();
  int flush = Z_NO_FLUSH;
  int result = Z_OK;
  do {
    if (stream.avail_in == 0 && remaining > 0) {
      const size_t slice = remaining > (1u << 30) ? (1u << 30) : remaining;
      stream.avail_in = static_cast<uInt>(slice);
      remaining -= slice;
    }
    flush = (remaining == 0) ? Z_FINISH : Z_NO_FLUSH;
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(kStep);
    result = deflate(&stream, flush);
    out.append(chunk.data(), kStep - stream.avail_out);
  } while (result != Z_STREAM_END && result != Z_STREAM_ERROR);
  deflateEnd(&stream);
  return out;
}

}  // namespace vedodado
