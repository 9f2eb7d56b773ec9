// Asynchronous host-name resolution; the result is signalled on the thread
// that started it.
#pragma once

#include <memory>
#include <vector>

#include "webrtc/rtc_base/ip_address.h"
#include "webrtc/rtc_base/socket_address.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {

class Thread;

class AsyncResolverInterface {
 public:
  virtual ~AsyncResolverInterface() = default;
  // Starts resolving `addr`'s host name.
  virtual void Start(const SocketAddress& addr) = 0;
  // The resolved address of `family` with the port of the request.
  virtual bool GetResolvedAddress(int family, SocketAddress* addr) const = 0;
  // 0 on success, else the resolver's error.
  virtual int GetError() const = 0;
  // Ends the resolver; with `wait` false no signal is raised any more. The
  // object deletes itself.
  virtual void Destroy(bool wait) = 0;

  sigslot::signal1<AsyncResolverInterface*> SignalDone;
};

// getaddrinfo on a helper thread.
class AsyncResolver : public AsyncResolverInterface {
 public:
  AsyncResolver();
  void Start(const SocketAddress& addr) override;
  bool GetResolvedAddress(int family, SocketAddress* addr) const override;
  int GetError() const override { return error_; }
  void Destroy(bool wait) override;
  const std::vector<IPAddress>& addresses() const { return addresses_; }

 private:
  ~AsyncResolver() override;
  struct State;
  void OnResolved(std::vector<IPAddress> addresses, int error);

  SocketAddress addr_;
  std::vector<IPAddress> addresses_;
  int error_ = -1;
  std::shared_ptr<State> state_;
};

class AsyncResolverFactory {
 public:
  virtual ~AsyncResolverFactory() = default;
  // The caller ends it with Destroy().
  virtual AsyncResolverInterface* Create() = 0;
};

class BasicAsyncResolverFactory : public AsyncResolverFactory {
 public:
  AsyncResolverInterface* Create() override { return new AsyncResolver(); }
};

}  // namespace rtc
