// An ICMP network for tests: sockets made by its factory record what they
// send and answer echo requests as a policy says (at once, after a delay, or
// never), handing the replies back with an IPv4 header as the platform layer
// does. Opening can be refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/icmp_socket.h"

namespace fakes {

class FakeIcmpNetwork : public std::enable_shared_from_this<FakeIcmpNetwork> {
 public:
  using Clock = std::chrono::steady_clock;
  struct Sent {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
  };
  // Delay in ms for the n-th request sent (0-based) on the network, or -1 to
  // drop it.
  using Policy = std::function<int(size_t n, const Sent& sent)>;

  void SetPolicy(Policy policy) {
    std::lock_guard<std::mutex> lock(mu_);
    policy_ = std::move(policy);
  }
  void RefuseOpen(int error) {
    std::lock_guard<std::mutex> lock(mu_);
    refuse_error_ = error;
  }
  // Queues a raw datagram (IPv4 header included) for every open socket.
  void Inject(std::vector<uint8_t> datagram) {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back({Clock::now(), std::move(datagram)});
    cv_.notify_all();
  }

  // Waits until `count` requests have been sent.
  bool WaitForSent(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return sent_.size() >= count; });
  }
  std::vector<Sent> sent() {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }
  int opens() {
    std::lock_guard<std::mutex> lock(mu_);
    return opens_;
  }
  int open_sockets() {
    std::lock_guard<std::mutex> lock(mu_);
    return open_;
  }
  // TTL last set on any socket (0: none).
  int last_ttl() {
    std::lock_guard<std::mutex> lock(mu_);
    return last_ttl_;
  }

  platform::IcmpSocketFactory Factory() {
    std::weak_ptr<FakeIcmpNetwork> weak = shared_from_this();
    return [weak]() -> std::unique_ptr<platform::IcmpSocket> {
      std::shared_ptr<FakeIcmpNetwork> net = weak.lock();
      if (!net) return nullptr;
      return std::make_unique<Socket>(net);
    };
  }

  // The reply a peer gives to an echo request: IPv4 header, type 0.
  static std::vector<uint8_t> ReplyTo(const std::vector<uint8_t>& request, uint32_t from) {
    std::vector<uint8_t> out(20 + request.size(), 0);
    out[0] = 0x45;
    out[9] = 1;
    std::memcpy(out.data() + 12, &from, 4);
    std::memcpy(out.data() + 20, request.data(), request.size());
    out[20] = 0;
    return out;
  }

 private:
  struct Queued {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
  };

  class Socket : public platform::IcmpSocket {
   public:
    explicit Socket(std::shared_ptr<FakeIcmpNetwork> net) : net_(std::move(net)) {}
    ~Socket() override { Close(); }
    bool Open(uint16_t) override {
      std::lock_guard<std::mutex> lock(net_->mu_);
      if (net_->refuse_error_ != 0) {
        error_ = net_->refuse_error_;
        return false;
      }
      ++net_->opens_;
      ++net_->open_;
      open_ = true;
      return true;
    }
    int error() const override { return error_; }
    bool SetTtl(int ttl) override {
      std::lock_guard<std::mutex> lock(net_->mu_);
      net_->last_ttl_ = ttl;
      return open_;
    }
    bool SendTo(const uint8_t* data, size_t size, uint32_t address) override {
      Sent sent{address, std::vector<uint8_t>(data, data + size)};
      size_t n = 0;
      Policy policy;
      {
        std::lock_guard<std::mutex> lock(net_->mu_);
        n = net_->sent_.size();
        net_->sent_.push_back(sent);
        policy = net_->policy_;
        net_->cv_.notify_all();
      }
      // The policy may inject datagrams itself.
      const int delay = policy ? policy(n, sent) : 0;
      if (delay >= 0) {
        std::lock_guard<std::mutex> lock(net_->mu_);
        net_->queue_.push_back(
            {Clock::now() + std::chrono::milliseconds(delay), ReplyTo(sent.bytes, address)});
        net_->cv_.notify_all();
      }
      return true;
    }
    int Receive(uint8_t* buffer, size_t capacity, int timeout_ms) override {
      std::unique_lock<std::mutex> lock(net_->mu_);
      const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
      for (;;) {
        const auto now = Clock::now();
        auto due = net_->queue_.end();
        for (auto it = net_->queue_.begin(); it != net_->queue_.end(); ++it) {
          if (it->due <= now) {
            due = it;
            break;
          }
        }
        if (due != net_->queue_.end()) {
          const size_t n = std::min(capacity, due->bytes.size());
          std::memcpy(buffer, due->bytes.data(), n);
          net_->queue_.erase(due);
          return static_cast<int>(n);
        }
        if (now >= deadline) return 0;
        auto wake = deadline;
        for (const Queued& q : net_->queue_) wake = std::min(wake, q.due);
        net_->cv_.wait_until(lock, wake);
      }
    }
    void Close() override {
      std::lock_guard<std::mutex> lock(net_->mu_);
      if (open_) --net_->open_;
      open_ = false;
    }

   private:
    std::shared_ptr<FakeIcmpNetwork> net_;
    bool open_ = false;
    int error_ = 0;
  };

  std::mutex mu_;
  std::condition_variable cv_;
  Policy policy_;
  int refuse_error_ = 0;
  std::deque<Queued> queue_;
  std::vector<Sent> sent_;
  int opens_ = 0;
  int open_ = 0;
  int last_ttl_ = 0;
};

}  // namespace fakes
