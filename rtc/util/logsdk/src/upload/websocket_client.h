// The upload websocket: one TLS websocket ("wss") at a time, opened with
// extra handshake headers and optionally through an HTTP CONNECT proxy,
// driven by a network thread of its own. Open, fail, close and message
// events reach four callbacks on that thread (status always 0). Built on
// Boost.Beast over Boost.Asio and OpenSSL; TLS is 1.2 or later and verifies
// the server's chain (OpenSSL's default verify paths; SSL_CERT_FILE points
// them elsewhere) and its name. The client must not be destroyed from its
// own callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vedodado {

struct WebsocketProxy {
  std::string host;
  int32_t port = 0;
  std::string user;
  std::string password;
};

class WebSocketClientImpl;

class WebSocketClient {
 public:
  using StatusCallback = std::function<void(int32_t)>;
  using MessageCallback = std::function<void(int32_t, const std::string&)>;

  WebSocketClient();
  virtual ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  virtual void AddHeader(const std::string& name, const std::string& value);
  virtual bool Connect(const std::string& uri);
  virtual bool Close(const std::string& reason);
  virtual bool Send(const std::string& bytes);
  virtual void SetTimeout(int32_t ms);
  void SetOnOpen(StatusCallback callback);
  void SetOnFail(StatusCallback callback);
  void SetOnClose(StatusCallback callback);
  void SetOnMessage(MessageCallback callback);
  void SetProxy(const WebsocketProxy& proxy);

  // 0 none opened yet, 2 open, 3 closing, 4 closed or failed.
  int32_t state() const;
  // Test hook: pretends the last ping arrived at this time (ms since 1970).
  void SetLastActivityForTest(int64_t ms);

  // "http://" in front of a proxy host that does not name "http", then ":"
  // and the port.
  static std::string ProxyUri(const WebsocketProxy& proxy);

 private:
  std::shared_ptr<WebSocketClientImpl> impl_;
};

}  // namespace vedodado
