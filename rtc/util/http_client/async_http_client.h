// The engine's asynchronous HTTP/1.0 client over TCP or TLS, directly or
// through a proxy (HTTP CONNECT tunnel or SOCKS5). A caller obtains an
// IHttpClient from an HttpClientFactory, sets headers, a proxy, gzip and
// callbacks, and starts exactly one request; the result callback is called
// once with the HTTP status and the body, or with a negative failure code and
// its message. Handlers run on the client's I/O thread: its own
// "rtc_http_owned_thread", or "rtc_http_thread" of an HttpIoService.
//
// TLS is 1.2 or later and always verifies the server: the chain against
// OpenSSL's default verify paths (SSL_CERT_FILE / SSL_CERT_DIR point them
// elsewhere) and the names (DNS or IP-address SANs) against the Host value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtc/engine/vedodado_config_types.h"

namespace boost {
namespace asio {
class io_context;
}  // namespace asio
}  // namespace boost

namespace vedodado {

// The proxy record of "rtc.proxy_info": type 1 HTTPS proxy and 3 HTTP proxy
// are reached by a CONNECT tunnel over plain TCP, 2 is a SOCKS5 proxy, any
// other type means a direct connection.
using ProxyInfo = ProxySetting;

// Result codes of the client (besides HTTP status codes and socket errors).
enum HttpClientCode : int {
  kHttpBodyPiece = -10000,
  kHttpAlreadyStarted = -10009,
  kHttpInvalidParam = -10010,
  kHttpTimeout = -10011,
  kHttpResolveFailed = -10015,
  kHttpBadResponse = -10018,
  kHttpFileExists = -10019,
  kHttpFileCreateFailed = -10020,
  kHttpFileMoveFailed = -10021,
};

// Largest response header block and largest body kept in memory.
inline constexpr size_t kHttpMaxHeaderBytes = 64 * 1024;
inline constexpr uint64_t kHttpMaxBodyBytes = 16 * 1024 * 1024;

class IHttpClient {
 public:
  enum HttpPhase : int {
    kDnsResolved = 0,
    kTcpConnected = 1,
    kTlsHandshaked = 2,
    kContentSent = 3,
    kServerResponse = 4,
    kQuicConnecting = 5,
    kQuicConnected = 6,
    kQuicConnectedZeroRtt = 7,
    kQuicZeroRttFailed = 8,
    kProxyConnecting = 9,
    kProxyConnected = 10,
    kProxyTunnelComplete = 11,
    kProxyFailed = 12,
  };

  // (code, message): HTTP status and body, a body piece (-10000) or a failure.
  using ResultCallback = std::function<void(int, const std::string&)>;
  // (url as passed, phase, ms since the previous phase, detail).
  using PhaseCallback =
      std::function<void(const std::string&, HttpPhase, int64_t, const std::string&)>;
  // 0 tunnel attempt begins, 1 tunnel established, 2 proxy failed.
  using ProxyEventCallback = std::function<void(int)>;

  virtual ~IHttpClient() = default;

  virtual void EnablePostGzip(bool enable) = 0;
  // 1: body pieces are delivered as they arrive (code -10000); otherwise the
  // whole body comes with the result.
  virtual void SetReceiveMode(int mode) = 0;
  virtual void SetPhaseCallback(PhaseCallback callback) = 0;
  virtual void SetProxyEventCallback(ProxyEventCallback callback) = 0;
  virtual void SetHeader(const std::string& key, const std::string& value) = 0;
  virtual uint64_t GetContentLength() = 0;
  // url_with_ip: connect to the address in the URL; host: the Host value and
  // the TLS name.
  virtual void Get(const std::string& url_with_ip, const std::string& host,
                   ResultCallback callback, int timeout_ms) = 0;
  virtual void Get(const std::string& url, ResultCallback callback, int timeout_ms) = 0;
  virtual void Post(const std::string& url_with_ip, const std::string& host,
                    const std::string& body, ResultCallback callback, int timeout_ms) = 0;
  virtual void Post(const std::string& url, const std::string& body, ResultCallback callback,
                    int timeout_ms) = 0;
  virtual void Download(const std::string& url, const std::string& file_path,
                        ResultCallback callback, int timeout_ms) = 0;
  // Abandons the running request; no result follows.
  virtual void Stop() = 0;
  virtual void SetProxyInfo(const ProxyInfo& info) = 0;
  // Takes the current entry of the process-wide cloud-proxy list.
  virtual void ApplyCloudProxy() = 0;
};

// Text of a phase ("dns resolved", ...); empty for other values.
std::string HttpPhaseToString(int phase);

// A shared I/O thread "rtc_http_thread" for many clients.
class HttpIoService {
 public:
  HttpIoService();
  ~HttpIoService();
  HttpIoService(const HttpIoService&) = delete;
  HttpIoService& operator=(const HttpIoService&) = delete;

  bool Start();
  // Not on the service's own thread.
  void Stop();
  // Null before Start.
  boost::asio::io_context* GetIoContext();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class HttpClientFactory {
 public:
  virtual ~HttpClientFactory() = default;
  // false: a client with its own I/O thread; true: none.
  virtual std::unique_ptr<IHttpClient> CreateClient(bool flag);
  virtual std::unique_ptr<IHttpClient> CreateDefaultClient();
  // A client on a started service's I/O thread; none when the service is not
  // started.
  virtual std::unique_ptr<IHttpClient> CreateClientOnService(HttpIoService* service);
  virtual std::unique_ptr<IHttpClient> CreateNullClient();
};

// The process-wide cloud-proxy list: every request goes through the current
// entry while the list is not empty; a result other than 200 moves on.
void SetCloudProxyList(const std::vector<std::string>& hosts, const std::vector<uint32_t>& ports);
void ClearCloudProxyList();

}  // namespace vedodado
