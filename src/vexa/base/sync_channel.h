// Blocking hand-off with which a caller waits for a task that runs on another
// thread. Releasing a live Token (after the task ran, or when the task was
// dropped unrun) sends one value and wakes the waiter.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vedodado {

class SyncChannel : public std::enable_shared_from_this<SyncChannel> {
 public:
  enum WaitResult : int32_t {
    kReceived = 1,  // a value was taken into the out parameter
    kClosed = 2,    // the channel is closed and holds nothing
    kStopped = 3,   // the stop predicate answered true
  };

  // Handle with transfer on copy: copying leaves the source empty, so exactly
  // one token of a hand-off is live. Releasing a live token notifies.
  class Token {
   public:
    Token() = default;
    explicit Token(std::shared_ptr<SyncChannel> channel) : channel_(std::move(channel)) {}
    Token(const Token& other) : channel_(std::move(other.channel_)) {}
    Token(Token&& other) noexcept : channel_(std::move(other.channel_)) {}
    Token& operator=(const Token& other) {
      if (this != &other) {
        Release();
        channel_ = std::move(other.channel_);
      }
      return *this;
    }
    Token& operator=(Token&& other) noexcept { return *this = static_cast<const Token&>(other); }
    ~Token() { Release(); }
    bool live() const { return static_cast<bool>(channel_); }
    void Release() {
      if (channel_) SyncChannel::Notify(channel_);
    }

   private:
    mutable std::shared_ptr<SyncChannel> channel_;
  };

  static std::shared_ptr<SyncChannel> Create();

  // Appends true and wakes one waiter; discarded on a closed channel.
  void Notify();
  // The same, then releases the holder's reference.
  static void Notify(std::shared_ptr<SyncChannel>& holder);
  // Closes the channel and wakes every waiter; later values are discarded.
  void Close();
  Token MakeToken() { return Token(shared_from_this()); }

  // Waits with no time limit until a value arrives, the channel is closed or
  // the stop predicate (evaluated under the channel's mutex before each wait
  // and after each wake-up; empty counts as false) answers true.
  static int32_t Wait(const std::shared_ptr<SyncChannel>& channel, bool* value,
                      std::function<bool()> stop = {});

  // The same with a deadline (timeout_ns from now; 0 or less: no waiting):
  // kTimedOut when it passes with none of the three.
  static constexpr int32_t kTimedOut = 0;
  static int32_t WaitFor(const std::shared_ptr<SyncChannel>& channel, int64_t timeout_ns,
                         bool* value, std::function<bool()> stop = {});

  SyncChannel() = default;
  SyncChannel(const SyncChannel&) = delete;
  SyncChannel& operator=(const SyncChannel&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<bool> values_;
  bool open_ = false;
};

}  // namespace vedodado
