#include "tests/fakes/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace fakes {
namespace {

int ListenLoopback(bool ipv6, uint16_t* port) {
  const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_storage storage{};
  socklen_t len = 0;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof(sockaddr_in);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  len = sizeof(storage);
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len);
  *port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

// Waits for a connection; -1 once the wake descriptor fires.
int AcceptOne(int listen_fd, int wake_fd) {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (fds[1].revents) return -1;
    if (fds[0].revents & POLLIN) {
      const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) return fd;
    }
  }
}

bool WriteAllFd(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A connection read and written plainly or through TLS.
struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  ssize_t Read(char* buf, size_t n) {
    if (ssl) {
      const int r = SSL_read(ssl, buf, static_cast<int>(n));
      return r > 0 ? r : 0;
    }
    const ssize_t r = recv(fd, buf, n, 0);
    return r > 0 ? r : 0;
  }
  bool Write(const std::string& bytes) {
    if (ssl) {
      size_t off = 0;
      while (off < bytes.size()) {
        const int w = SSL_write(ssl, bytes.data() + off, static_cast<int>(bytes.size() - off));
        if (w <= 0) return false;
        off += static_cast<size_t>(w);
      }
      return true;
    }
    return WriteAllFd(fd, bytes.data(), bytes.size());
  }
  void DrainUntilClosed() {
    char buf[4096];
    while (Read(buf, sizeof(buf)) > 0) {
    }
  }
};

size_t ContentLengthOf(const std::string& head) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t at = lower.find("\ncontent-length:");
  if (at == std::string::npos) return 0;
  return static_cast<size_t>(std::strtoull(lower.c_str() + at + 16, nullptr, 10));
}

// Reads one request: head up to the empty line, then its Content-Length body.
bool ReadRequest(Conn& conn, std::string* out) {
  char buf[4096];
  size_t head_end = std::string::npos;
  while ((head_end = out->find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = conn.Read(buf, sizeof(buf));
    if (n <= 0) return false;
    out->append(buf, static_cast<size_t>(n));
  }
  const size_t want = head_end + 4 + ContentLengthOf(out->substr(0, head_end + 4));
  while (out->size() < want) {
    const ssize_t n = conn.Read(buf, sizeof(buf));
    if (n <= 0) return false;
    out->append(buf, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

// ----- HttpTestServer ---------------------------------------------------------

HttpTestServer::HttpTestServer(Options options, Handler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {}

HttpTestServer::~HttpTestServer() {
  stopping_.store(true);
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

bool HttpTestServer::Start() {
  // OpenSSL writes with write(): a client that has hung up must not end the
  // test process with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (options_.tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return false;
    ssl_ctx_ = ctx;
    BIO* cert_bio = BIO_new_mem_buf(options_.cert_pem.data(), static_cast<int>(options_.cert_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO* key_bio = BIO_new_mem_buf(options_.key_pem.data(), static_cast<int>(options_.key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(key_bio);
    const bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                    SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) return false;
  }
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  listen_fd_ = ListenLoopback(options_.ipv6, &port_);
  if (listen_fd_ < 0 || wake_fd_ < 0) return false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

std::string HttpTestServer::BaseUrl() const {
  const std::string host = options_.ipv6 ? "[::1]" : "127.0.0.1";
  return std::string(options_.tls ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

void HttpTestServer::AcceptLoop() {
  for (;;) {
    const int fd = AcceptOne(listen_fd_, wake_fd_);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_.load()) {
      close(fd);
      return;
    }
    open_fds_.insert(fd);
    ++connections_;
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void HttpTestServer::Serve(int fd) {
  Conn conn;
  conn.fd = fd;
  bool served = true;
  if (ssl_ctx_) {
    conn.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    SSL_set_fd(conn.ssl, fd);
    if (SSL_accept(conn.ssl) <= 0) {
      std::lock_guard<std::mutex> lock(mu_);
      ++failed_handshakes_;
      cv_.notify_all();
      served = false;
    }
  }
  std::string request;
  if (served && ReadRequest(conn, &request)) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(request);
      cv_.notify_all();
    }
    const HttpReply reply = handler_(request);
    if (reply.silent) {
      conn.DrainUntilClosed();
    } else if (conn.Write(reply.bytes) && reply.keep_open) {
      conn.DrainUntilClosed();
    }
  }
  if (conn.ssl) {
    if (served) SSL_shutdown(conn.ssl);
    SSL_free(conn.ssl);
  }
  std::lock_guard<std::mutex> lock(mu_);
  open_fds_.erase(fd);
  close(fd);
}

std::vector<std::string> HttpTestServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

int HttpTestServer::connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return connections_;
}

int HttpTestServer::failed_handshakes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return failed_handshakes_;
}

bool HttpTestServer::WaitForRequests(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return requests_.size() >= count; });
}

HttpReply HttpTestServer::Ok(const std::string& body, int status) {
  HttpReply reply;
  reply.bytes = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
  return reply;
}

// ----- HttpConnectProxy ---------------------------------------------------------

HttpConnectProxy::HttpConnectProxy(Options options) : options_(options) {}

HttpConnectProxy::~HttpConnectProxy() {
  stopping_.store(true);
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool HttpConnectProxy::Start() {
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  listen_fd_ = ListenLoopback(false, &port_);
  if (listen_fd_ < 0 || wake_fd_ < 0) return false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void HttpConnectProxy::AcceptLoop() {
  for (;;) {
    const int fd = AcceptOne(listen_fd_, wake_fd_);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_.load()) {
      close(fd);
      return;
    }
    open_fds_.insert(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

std::vector<std::string> HttpConnectProxy::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void HttpConnectProxy::Serve(int fd) {
  Conn conn;
  conn.fd = fd;
  std::string head;
  int target = -1;
  if (ReadRequest(conn, &head)) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(head);
    }
    if (options_.silent) {
      conn.DrainUntilClosed();
    } else {
      // "CONNECT host:port HTTP/1.1"
      const size_t sp1 = head.find(' ');
      const size_t sp2 = head.find(' ', sp1 + 1);
      const std::string authority = head.substr(sp1 + 1, sp2 - sp1 - 1);
      const size_t colon = authority.rfind(':');
      const std::string host = authority.substr(0, colon);
      const int port = std::atoi(authority.c_str() + colon + 1);
      int status = options_.status;
      if (status == 200 && (host == "localhost" || host == "127.0.0.1")) {
        target = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (target < 0 || connect(target, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
          status = 502;
        }
      } else if (status == 200) {
        status = 403;
      }
      const std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\n\r\n";
      if (conn.Write(reply) && status == 200) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          open_fds_.insert(target);
        }
        char buf[16384];
        for (;;) {
          pollfd fds[2] = {{fd, POLLIN, 0}, {target, POLLIN, 0}};
          if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
          bool done = false;
          for (int i = 0; i < 2 && !done; ++i) {
            if (!fds[i].revents) continue;
            const ssize_t n = recv(fds[i].fd, buf, sizeof(buf), 0);
            if (n <= 0 || !WriteAllFd(fds[1 - i].fd, buf, static_cast<size_t>(n))) done = true;
          }
          if (done) break;
        }
      }
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (target >= 0) {
    open_fds_.erase(target);
    close(target);
  }
  open_fds_.erase(fd);
  close(fd);
}

}  // namespace fakes
