// A loopback SOCKS5 proxy for tests (RFC 1928; user name and password
// authentication of RFC 1929). Listens on 127.0.0.1 only, serves each control
// connection on its own thread, supports CONNECT (to loopback targets) and
// UDP ASSOCIATE (a relay on 127.0.0.1), and can be told to misbehave: refuse
// a command, close mid-handshake, send malformed or split replies.
// Everything stops when the server is destroyed.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

class Socks5Server {
 public:
  using Bytes = std::vector<uint8_t>;

  enum class CloseAt {
    kNever,
    kOnGreeting,      // after reading the greeting, before replying
    kMidMethodReply,  // after sending the first byte of the method reply
    kOnAuth,          // after reading the authentication request
    kOnCommand,       // after reading the command request
  };

  struct Options {
    // Accept only the user name and password method, with these credentials.
    bool require_auth = false;
    std::string user;
    std::string password;
    // REP of the command reply; non-zero refuses the command and closes.
    uint8_t command_rep = 0;
    CloseAt close_at = CloseAt::kNever;
    // Raw bytes sent instead of the generated method or command reply.
    Bytes method_reply_override;
    Bytes command_reply_override;
    // Send only the first N bytes of the method / command reply, then wait
    // for Resume() before sending the rest (0 = send at once).
    size_t method_reply_split = 0;
    size_t command_reply_split = 0;
    // Send nothing after the command request until Resume().
    bool hold_command_reply = false;
    // Bytes sent right after the command reply, in the same write.
    Bytes after_command_reply;
  };

  struct Datagram {
    sockaddr_in peer{};  // destination (from client) or source (to client)
    Bytes payload;
  };

  explicit Socks5Server(Options options);
  ~Socks5Server();
  Socks5Server(const Socks5Server&) = delete;
  Socks5Server& operator=(const Socks5Server&) = delete;

  // Binds 127.0.0.1 on an ephemeral port and starts accepting.
  bool Start();
  uint16_t port() const { return port_; }

  // Lets a split reply continue.
  void Resume();

  // What the server has seen (copies; thread-safe).
  Bytes greeting() const;
  Bytes auth_request() const;
  Bytes command_request() const;
  int sessions() const;
  // Datagrams the relay unwrapped from the client and forwarded.
  std::vector<Datagram> forwarded() const;
  // Port of the most recent UDP relay (0 when none yet).
  uint16_t relay_port() const;

  // Waits (up to `timeout_ms`) until `pred` holds over the recorded state.
  bool WaitForForwarded(size_t count, int timeout_ms) const;
  bool WaitForSessionsEnded(int count, int timeout_ms) const;

  // Sends raw bytes from the most recent UDP relay socket to `to`.
  bool SendFromRelay(const sockaddr_in& to, const Bytes& bytes);

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool ReadExact(int fd, uint8_t* out, size_t n);
  bool WriteAll(int fd, const uint8_t* data, size_t n);
  bool SendReply(int fd, const Bytes& reply, size_t split);
  // Waits for Resume(); false when the server stops or `fd`'s peer left.
  bool WaitForResume(int fd);
  void RelayTcp(int client_fd, int target_fd);
  void RelayUdp(int client_fd, int udp_fd);
  bool Stopping() const { return stopping_.load(); }

  const Options options_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd; readable once the server stops
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool resumed_ = false;
  Bytes greeting_;
  Bytes auth_request_;
  Bytes command_request_;
  int sessions_ = 0;
  int sessions_ended_ = 0;
  std::vector<Datagram> forwarded_;
  int relay_fd_ = -1;
  uint16_t relay_port_ = 0;
};

// host:port helpers for tests.
sockaddr_in LoopbackAddress(uint16_t port);

}  // namespace fakes
