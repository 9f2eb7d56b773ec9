// A stream socket tunnelled through an HTTP proxy with CONNECT (RFC 9110
// section 9.3.6). With credentials, a 407 answer is met with Digest
// authentication (RFC 7616, MD5 or SHA-256, "-sess" variants, qop "auth")
// on the same connection; a proxy that offers only Basic is refused, since
// Basic would put the password on the wire in the clear.
#pragma once

#include <optional>
#include <string>

#include "webrtc/rtc_base/socket_adapters.h"
#include "webrtc/rtc_base/socket_address.h"

namespace cricket {

// The proxy's answer at the start of `data`: 0 while its header is
// incomplete, -1 when it is not an HTTP status line or too long, else the
// status code with the header's length (through the empty line) in
// `*header_length`.
int ParseHttpConnectResponse(const char* data, size_t size, size_t* header_length);

// One Digest challenge of a Proxy-Authenticate header.
struct HttpDigestChallenge {
  std::string realm;
  std::string nonce;
  std::string opaque;
  std::string algorithm = "MD5";  // upper case
  bool qop_auth = false;          // qop offers "auth"
  bool stale = false;
};

// The strongest Digest challenge (SHA-256 over MD5) among the
// Proxy-Authenticate headers of a response header block; none when there is
// no usable one. Only MD5, SHA-256 and their "-sess" forms are taken.
std::optional<HttpDigestChallenge> ParseProxyDigestChallenge(const char* header, size_t size);
// Whether the header block offers Basic authentication.
bool ProxyOffersBasic(const char* header, size_t size);
// The value of a Content-Length header; 0 without one, -1 when malformed.
long ParseContentLength(const char* header, size_t size);
// The Proxy-Authorization value for `method` on `uri` (CONNECT "host:port").
std::string MakeDigestAuthorization(const HttpDigestChallenge& challenge,
                                    const std::string& username, const std::string& password,
                                    const std::string& method, const std::string& uri,
                                    const std::string& cnonce);

class AsyncHttpConnectSocket : public rtc::BufferedReadAdapter {
 public:
  static constexpr size_t kMaxResponseHeader = 8192;

  // Takes ownership of `socket`. The password is never logged.
  AsyncHttpConnectSocket(rtc::AsyncSocket* socket, const rtc::SocketAddress& proxy,
                         const std::string& user_agent, const std::string& username = "",
                         const std::string& password = "");
  ~AsyncHttpConnectSocket() override;

  // Connects to the proxy and asks it for a tunnel to `addr`.
  int Connect(const rtc::SocketAddress& addr) override;
  rtc::SocketAddress GetRemoteAddress() const override;
  int Close() override;
  ConnState GetState() const override;

 protected:
  void ProcessInput(char* data, size_t* len) override;
  void OnConnectEvent(rtc::AsyncSocket* socket) override;
  void OnCloseEvent(rtc::AsyncSocket* socket, int err) override;

 private:
  enum class State { kInit, kConnecting, kWaitResponse, kSkipBody, kTunnel, kClosed };
  void Fail(int error);
  // False when the request could not be sent whole.
  bool SendConnect(const std::string& authorization);
  // Answers a 407; false when the tunnel cannot be had.
  bool Authenticate(const char* header, size_t size);

  rtc::SocketAddress proxy_;
  rtc::SocketAddress dest_;
  std::string user_agent_;
  std::string username_;
  std::string password_;
  State state_ = State::kInit;
  int auth_attempts_ = 0;
  size_t skip_body_ = 0;
};

}  // namespace cricket
