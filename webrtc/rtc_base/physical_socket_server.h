#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "webrtc/rtc_base/socket_server.h"

namespace rtc {

class PhysicalSocket;

// Socket server of real non-blocking POSIX sockets multiplexed with epoll.
// Sockets it creates raise their signals on the thread that runs Wait()
// (the owning rtc::Thread) and must be used and destroyed on that thread.
class PhysicalSocketServer : public SocketServer {
 public:
  PhysicalSocketServer();
  ~PhysicalSocketServer() override;
  PhysicalSocketServer(const PhysicalSocketServer&) = delete;
  PhysicalSocketServer& operator=(const PhysicalSocketServer&) = delete;

  AsyncSocket* CreateAsyncSocket(int family, int type) override;
  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;

 private:
  friend class PhysicalSocket;
  uint64_t Add(PhysicalSocket* socket);
  void Remove(uint64_t key);
  // Sets the epoll interest of `fd` (0: not watched).
  void Update(uint64_t key, int fd, uint32_t events, bool* watched);
  void DrainWakeUp();

  int epoll_fd_ = -1;
  int wakeup_fd_ = -1;
  std::mutex mutex_;
  std::unordered_map<uint64_t, PhysicalSocket*> sockets_;
  uint64_t next_key_ = 1;  // 0 marks the wake-up descriptor
};

}  // namespace rtc
