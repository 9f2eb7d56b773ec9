#include "webrtc/rtc_base/async_resolver.h"

#include <netdb.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "webrtc/rtc_base/thread.h"

namespace rtc {

// Shared between the resolver and its helper thread; `owner` is cleared when
// the resolver is destroyed so a late result is dropped.
struct AsyncResolver::State {
  std::mutex mutex;
  AsyncResolver* owner = nullptr;
  Thread* thread = nullptr;
};

AsyncResolver::AsyncResolver() : state_(std::make_shared<State>()) {}

AsyncResolver::~AsyncResolver() = default;

void AsyncResolver::Start(const SocketAddress& addr) {
  addr_ = addr;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->owner = this;
    state_->thread = Thread::Current();
  }
  std::shared_ptr<State> state = state_;
  std::string host = addr.hostname();
  std::thread([state, host] {
    std::vector<IPAddress> found;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* res = nullptr;
    int error = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (error == 0) {
      for (addrinfo* it = res; it; it = it->ai_next) {
        if (it->ai_family == AF_INET)
          found.push_back(IPAddress(reinterpret_cast<sockaddr_in*>(it->ai_addr)->sin_addr));
        else if (it->ai_family == AF_INET6)
          found.push_back(IPAddress(reinterpret_cast<sockaddr_in6*>(it->ai_addr)->sin6_addr));
      }
      freeaddrinfo(res);
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->owner || !state->thread) return;
    state->thread->PostTask([state, found, error] {
      AsyncResolver* owner;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        owner = state->owner;
      }
      if (owner) owner->OnResolved(found, error);
    });
  }).detach();
}

void AsyncResolver::OnResolved(std::vector<IPAddress> addresses, int error) {
  addresses_ = std::move(addresses);
  error_ = error;
  SignalDone(this);
}

bool AsyncResolver::GetResolvedAddress(int family, SocketAddress* addr) const {
  if (error_ != 0) return false;
  for (const IPAddress& ip : addresses_) {
    if (ip.family() == family) {
      *addr = SocketAddress(ip, addr_.port());
      return true;
    }
  }
  return false;
}

void AsyncResolver::Destroy(bool) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->owner = nullptr;
  }
  delete this;
}

}  // namespace rtc
