#include "p2p/base/async_http_connect_socket.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/socket_errors.h"

namespace cricket {

int ParseHttpConnectResponse(const char* data, size_t size, size_t* header_length) {
  static constexpr char kEnd[] = "\r\n\r\n";
  size_t limit = size < AsyncHttpConnectSocket::kMaxResponseHeader
                     ? size
                     : AsyncHttpConnectSocket::kMaxResponseHeader;
  size_t end = 0;
  bool found = false;
  for (size_t i = 0; i + 4 <= limit; ++i) {
    if (std::memcmp(data + i, kEnd, 4) == 0) {
      end = i + 4;
      found = true;
      break;
    }
  }
  if (!found) return size >= AsyncHttpConnectSocket::kMaxResponseHeader ? -1 : 0;
  // "HTTP/1.x NNN ..."
  static constexpr char kPrefix[] = "HTTP/1.";
  if (end < 12 || std::memcmp(data, kPrefix, 7) != 0 || data[8] != ' ') return -1;
  int code = 0;
  for (size_t i = 9; i < 12; ++i) {
    if (data[i] < '0' || data[i] > '9') return -1;
    code = code * 10 + (data[i] - '0');
  }
  if (data[12] != ' ' && data[12] != '\r') return -1;
  if (code < 100) return -1;
  *header_length = end;
  return code;
}

namespace {

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Calls `fn(name, value)` for each header line of the block (the status
// line is skipped).
template <typename Fn>
void ForEachHeader(const char* data, size_t size, Fn fn) {
  size_t pos = 0;
  bool first = true;
  while (pos < size) {
    size_t end = pos;
    while (end + 1 < size && !(data[end] == '\r' && data[end + 1] == '\n')) ++end;
    if (end + 1 >= size) end = size;
    std::string line(data + pos, end - pos);
    pos = end + 2;
    if (first) {
      first = false;
      continue;
    }
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    fn(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
}

// Parses `key=value` or `key="quoted"` parameters after the scheme.
bool ParseAuthParams(const std::string& s, size_t pos,
                     std::vector<std::pair<std::string, std::string>>* out) {
  const size_t n = s.size();
  while (pos < n) {
    while (pos < n && (s[pos] == ' ' || s[pos] == ',' || s[pos] == '\t')) ++pos;
    if (pos >= n) break;
    size_t k = pos;
    while (pos < n && (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '-' ||
                       s[pos] == '_'))
      ++pos;
    if (pos == k) return false;
    std::string key = s.substr(k, pos - k);
    while (pos < n && s[pos] == ' ') ++pos;
    if (pos >= n || s[pos] != '=') return false;
    ++pos;
    while (pos < n && s[pos] == ' ') ++pos;
    std::string value;
    if (pos < n && s[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < n) {
        char c = s[pos++];
        if (c == '\\') {
          if (pos >= n) return false;
          value.push_back(s[pos++]);
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          value.push_back(c);
        }
      }
      if (!closed) return false;
    } else {
      size_t v = pos;
      while (pos < n && s[pos] != ',' && s[pos] != ' ' && s[pos] != '\t') ++pos;
      value = s.substr(v, pos - v);
    }
    out->emplace_back(key, value);
  }
  return true;
}

bool HasControlChars(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

bool IsSha256(const std::string& algorithm) {
  return algorithm == "SHA-256" || algorithm == "SHA-256-SESS";
}

std::string HexDigest(const std::string& algorithm, const std::string& input) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), digest, &len, IsSha256(algorithm) ? EVP_sha256() : EVP_md5(),
             nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

}  // namespace

std::optional<HttpDigestChallenge> ParseProxyDigestChallenge(const char* header, size_t size) {
  std::optional<HttpDigestChallenge> best;
  ForEachHeader(header, size, [&](const std::string& name, const std::string& value) {
    if (!EqualsNoCase(name, "proxy-authenticate")) return;
    size_t sp = value.find(' ');
    if (sp == std::string::npos || !EqualsNoCase(value.substr(0, sp), "digest")) return;
    std::vector<std::pair<std::string, std::string>> params;
    if (!ParseAuthParams(value, sp + 1, &params)) return;
    HttpDigestChallenge c;
    bool qop_present = false;
    for (const auto& [key, v] : params) {
      if (HasControlChars(v)) return;
      if (EqualsNoCase(key, "realm")) {
        c.realm = v;
      } else if (EqualsNoCase(key, "nonce")) {
        c.nonce = v;
      } else if (EqualsNoCase(key, "opaque")) {
        c.opaque = v;
      } else if (EqualsNoCase(key, "stale")) {
        c.stale = EqualsNoCase(v, "true");
      } else if (EqualsNoCase(key, "algorithm")) {
        c.algorithm.clear();
        for (char ch : v) c.algorithm.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
      } else if (EqualsNoCase(key, "qop")) {
        qop_present = true;
        size_t start = 0;
        while (start <= v.size()) {
          size_t comma = v.find(',', start);
          if (comma == std::string::npos) comma = v.size();
          if (EqualsNoCase(Trim(v.substr(start, comma - start)), "auth")) c.qop_auth = true;
          start = comma + 1;
        }
      }
    }
    if (c.realm.empty() || c.nonce.empty()) return;
    if (qop_present && !c.qop_auth) return;
    if (c.algorithm != "MD5" && c.algorithm != "MD5-SESS" && !IsSha256(c.algorithm)) return;
    if (!best || (IsSha256(c.algorithm) && !IsSha256(best->algorithm))) best = c;
  });
  return best;
}

bool ProxyOffersBasic(const char* header, size_t size) {
  bool basic = false;
  ForEachHeader(header, size, [&](const std::string& name, const std::string& value) {
    if (!EqualsNoCase(name, "proxy-authenticate")) return;
    size_t sp = value.find(' ');
    if (EqualsNoCase(value.substr(0, sp == std::string::npos ? value.size() : sp), "basic"))
      basic = true;
  });
  return basic;
}

long ParseContentLength(const char* header, size_t size) {
  long result = 0;
  ForEachHeader(header, size, [&](const std::string& name, const std::string& value) {
    if (!EqualsNoCase(name, "content-length") || result < 0) return;
    if (value.empty() || value.size() > 9) {
      result = -1;
      return;
    }
    long n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') {
        result = -1;
        return;
      }
      n = n * 10 + (c - '0');
    }
    result = n;
  });
  return result;
}

std::string MakeDigestAuthorization(const HttpDigestChallenge& c, const std::string& username,
                                    const std::string& password, const std::string& method,
                                    const std::string& uri, const std::string& cnonce) {
  const std::string& alg = c.algorithm;
  std::string ha1 = HexDigest(alg, username + ":" + c.realm + ":" + password);
  if (alg == "MD5-SESS" || alg == "SHA-256-SESS") {
    ha1 = HexDigest(alg, ha1 + ":" + c.nonce + ":" + cnonce);
  }
  std::string ha2 = HexDigest(alg, method + ":" + uri);
  std::string response =
      c.qop_auth ? HexDigest(alg, ha1 + ":" + c.nonce + ":00000001:" + cnonce + ":auth:" + ha2)
                 : HexDigest(alg, ha1 + ":" + c.nonce + ":" + ha2);
  std::string out = "Digest username=" + Quote(username) + ", realm=" + Quote(c.realm) +
                    ", nonce=" + Quote(c.nonce) + ", uri=" + Quote(uri) + ", algorithm=" + alg +
                    ", response=" + Quote(response);
  if (c.qop_auth) out += ", qop=auth, nc=00000001, cnonce=" + Quote(cnonce);
  if (!c.opaque.empty()) out += ", opaque=" + Quote(c.opaque);
  return out;
}

AsyncHttpConnectSocket::AsyncHttpConnectSocket(rtc::AsyncSocket* socket,
                                               const rtc::SocketAddress& proxy,
                                               const std::string& user_agent,
                                               const std::string& username,
                                               const std::string& password)
    : rtc::BufferedReadAdapter(socket, kMaxResponseHeader),
      proxy_(proxy),
      user_agent_(user_agent),
      username_(username),
      password_(password) {}


int AsyncHttpConnectSocket::Connect(const rtc::SocketAddress& addr) {
  dest_ = addr;
  state_ = State::kConnecting;
  BufferInput(true);
  int ret = BufferedReadAdapter::Connect(proxy_);
  if (ret != 0 && GetError() != rtc::SOCKET_EWOULDBLOCK && GetError() != rtc::SOCKET_EINPROGRESS) {
    state_ = State::kClosed;
    return ret;
  }
  return 0;
}

rtc::SocketAddress AsyncHttpConnectSocket::GetRemoteAddress() const { return dest_; }

int AsyncHttpConnectSocket::Close() {
  state_ = State::kClosed;
  return BufferedReadAdapter::Close();
}

rtc::Socket::ConnState AsyncHttpConnectSocket::GetState() const {
  switch (state_) {
    case State::kTunnel:
      return CS_CONNECTED;
    case State::kConnecting:
    case State::kWaitResponse:
    case State::kSkipBody:
      return CS_CONNECTING;
    default:
      return CS_CLOSED;
  }
}

void AsyncHttpConnectSocket::OnConnectEvent(rtc::AsyncSocket*) {
  if (state_ != State::kConnecting) return;
  if (!SendConnect("")) Fail(GetError() ? GetError() : rtc::SOCKET_ECONNREFUSED);
}

bool AsyncHttpConnectSocket::SendConnect(const std::string& authorization) {
  std::string target = dest_.ToString();
  // With credentials the connection has to outlive a 407 answer.
  const bool keep_alive = !username_.empty();
  std::string request = "CONNECT " + target + (keep_alive ? " HTTP/1.1" : " HTTP/1.0") +
                        "\r\nHost: " + target + "\r\n";
  if (!user_agent_.empty()) request += "User-Agent: " + user_agent_ + "\r\n";
  if (keep_alive) request += "Proxy-Connection: Keep-Alive\r\n";
  if (!authorization.empty()) request += "Proxy-Authorization: " + authorization + "\r\n";
  request += "\r\n";
  state_ = State::kWaitResponse;
  int sent = DirectSend(request.data(), request.size());
  // The request may hold a digest of the password: wipe the copy.
  std::fill(request.begin(), request.end(), '\0');
  return sent == static_cast<int>(request.size());
}

bool AsyncHttpConnectSocket::Authenticate(const char* header, size_t size) {
  if (username_.empty() || password_.empty()) {
    RTC_LOG(LS_WARNING) << "HTTP proxy asks for credentials; none are configured";
    return false;
  }
  if (HasControlChars(username_)) return false;
  std::optional<HttpDigestChallenge> challenge = ParseProxyDigestChallenge(header, size);
  if (!challenge) {
    if (ProxyOffersBasic(header, size)) {
      RTC_LOG(LS_WARNING) << "HTTP proxy offers only Basic authentication; the password is "
                             "not sent in the clear";
    } else {
      RTC_LOG(LS_WARNING) << "HTTP proxy offers no usable authentication";
    }
    return false;
  }
  if (auth_attempts_ >= 2 || (auth_attempts_ >= 1 && !challenge->stale)) {
    RTC_LOG(LS_WARNING) << "HTTP proxy refused the credentials of user " << username_;
    return false;
  }
  ++auth_attempts_;
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof(raw)) != 1) return false;
  static const char kHex[] = "0123456789abcdef";
  std::string cnonce;
  for (unsigned char b : raw) {
    cnonce.push_back(kHex[b >> 4]);
    cnonce.push_back(kHex[b & 0xF]);
  }
  RTC_LOG(LS_INFO) << "HTTP proxy: answering its " << challenge->algorithm
                   << " Digest challenge as user " << username_;
  return SendConnect(
      MakeDigestAuthorization(*challenge, username_, password_, "CONNECT", dest_.ToString(), cnonce));
}

void AsyncHttpConnectSocket::ProcessInput(char* data, size_t* len) {
  if (state_ == State::kSkipBody) {
    size_t n = std::min(*len, skip_body_);
    ConsumeInput(data, len, n);
    skip_body_ -= n;
    if (skip_body_ > 0) return;
    state_ = State::kWaitResponse;
  }
  if (state_ != State::kWaitResponse) return;
  size_t header = 0;
  int code = ParseHttpConnectResponse(data, *len, &header);
  if (code == 0) return;
  if (code == 407 && Authenticate(data, header)) {
    long body = ParseContentLength(data, header);
    if (body < 0) {
      RTC_LOG(LS_WARNING) << "HTTP proxy sent a malformed Content-Length";
      Fail(rtc::SOCKET_ECONNREFUSED);
      return;
    }
    ConsumeInput(data, len, header);
    skip_body_ = static_cast<size_t>(body);
    state_ = State::kSkipBody;
    ProcessInput(data, len);
    return;
  }
  if (code < 200 || code > 299) {
    RTC_LOG(LS_WARNING) << "HTTP proxy refused the tunnel, status " << code;
    Fail(rtc::SOCKET_ECONNREFUSED);
    return;
  }
  ConsumeInput(data, len, header);
  state_ = State::kTunnel;
  BufferInput(false);
  bool pending = *len > 0;
  SignalConnectEvent(this);
  // Bytes that came with the answer belong to the tunnel. The connect
  // handler may have closed us, in which case nobody reads them.
  if (pending && state_ == State::kTunnel) SignalReadEvent(this);
}

void AsyncHttpConnectSocket::OnCloseEvent(rtc::AsyncSocket*, int err) {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  SignalCloseEvent(this, err ? err : rtc::SOCKET_ECONNREFUSED);
}

AsyncHttpConnectSocket::~AsyncHttpConnectSocket() {
  std::fill(password_.begin(), password_.end(), '\0');
}

void AsyncHttpConnectSocket::Fail(int error) {
  BufferedReadAdapter::Close();
  state_ = State::kClosed;
  SignalCloseEvent(this, error);
}

}  // namespace cricket
