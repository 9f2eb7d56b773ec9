// Loopback HTTP/HTTPS test server and HTTP CONNECT proxy. Both listen on
// 127.0.0.1 or ::1 on an ephemeral port, serve each connection on its own
// thread, record what they read, and stop everything (listener, connections,
// threads) when destroyed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

// What the server does with one request.
struct HttpReply {
  std::string bytes;          // written as they stand (status line, headers, body)
  bool silent = false;        // send nothing; wait until the client or the server goes
  bool keep_open = false;     // after writing, keep the connection until the client closes
};

class HttpTestServer {
 public:
  struct Options {
    bool ipv6 = false;     // ::1 instead of 127.0.0.1
    bool tls = false;      // TLS with the PEM certificate and key below
    std::string cert_pem;
    std::string key_pem;
  };
  // Receives the whole request (head and the Content-Length body).
  using Handler = std::function<HttpReply(const std::string& request)>;

  HttpTestServer(Options options, Handler handler);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  bool Start();
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:port" (or https, or [::1]).
  std::string BaseUrl() const;

  std::vector<std::string> requests() const;
  int connections() const;
  // Connections whose TLS handshake failed.
  int failed_handshakes() const;
  bool WaitForRequests(size_t count, int timeout_ms) const;

  // A plain answer with a Content-Length header.
  static HttpReply Ok(const std::string& body, int status = 200);

 private:
  void AcceptLoop();
  void Serve(int fd);

  const Options options_;
  const Handler handler_;
  void* ssl_ctx_ = nullptr;  // SSL_CTX*
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::thread> workers_;
  std::set<int> open_fds_;
  std::vector<std::string> requests_;
  int connections_ = 0;
  int failed_handshakes_ = 0;
};

// An HTTP proxy that answers CONNECT with `status` and, on 200, relays the
// connection to the named host (loopback only). `silent` answers nothing.
class HttpConnectProxy {
 public:
  struct Options {
    int status = 200;
    bool silent = false;
  };
  explicit HttpConnectProxy(Options options);
  ~HttpConnectProxy();
  HttpConnectProxy(const HttpConnectProxy&) = delete;
  HttpConnectProxy& operator=(const HttpConnectProxy&) = delete;

  bool Start();
  uint16_t port() const { return port_; }
  // The CONNECT request heads read so far.
  std::vector<std::string> requests() const;

 private:
  void AcceptLoop();
  void Serve(int fd);

  const Options options_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::set<int> open_fds_;
  std::vector<std::string> requests_;
};

}  // namespace fakes
