// Terminates TLS on 127.0.0.1 with a given certificate and forwards the
// plain bytes of each connection to a TCP address on the loopback interface
// (in front of a TCP server double, as a TLS front end would stand). Each
// connection runs on its own thread; everything stops when it is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

class TlsForwarder {
 public:
  TlsForwarder(std::string cert_pem, std::string key_pem, uint16_t target_port);
  ~TlsForwarder();
  TlsForwarder(const TlsForwarder&) = delete;
  TlsForwarder& operator=(const TlsForwarder&) = delete;

  bool Start();
  uint16_t port() const { return port_; }
  int handshakes_done() const { return handshakes_done_.load(); }

 private:
  void AcceptLoop();
  void Serve(int fd);

  std::string cert_pem_;
  std::string key_pem_;
  uint16_t target_port_;
  void* ctx_ = nullptr;  // SSL_CTX*
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> handshakes_done_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

}  // namespace fakes
