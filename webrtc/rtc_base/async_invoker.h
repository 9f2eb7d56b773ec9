#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/thread.h"

namespace rtc {

// Fire-and-forget calls on other threads that never outlive their invoker:
// destroying the invoker (or Clear()) removes the calls not yet started,
// and the destructor waits for calls running on other threads to return.
// A call may destroy its own invoker.
class AsyncInvoker : public MessageHandler {
 public:
  AsyncInvoker();
  ~AsyncInvoker() override;

  // Runs `functor` on `thread` as a posted message (its result is dropped).
  template <class ReturnT, class FunctorT>
  void AsyncInvoke(const Location& posted_from, Thread* thread,
                   FunctorT&& functor, uint32_t id = 0) {
    DoInvoke(posted_from, thread, MakeClosure(std::forward<FunctorT>(functor)),
             id, 0);
  }
  // Same, `delay_ms` milliseconds from now.
  template <class ReturnT, class FunctorT>
  void AsyncInvokeDelayed(const Location& posted_from, Thread* thread,
                          FunctorT&& functor, uint32_t delay_ms,
                          uint32_t id = 0) {
    DoInvoke(posted_from, thread, MakeClosure(std::forward<FunctorT>(functor)),
             id, static_cast<int>(delay_ms));
  }

  // Removes every call of this invoker that has not started, on all threads.
  void Clear();

 private:
  struct State;
  class Closure : public MessageData {
   public:
    explicit Closure(std::shared_ptr<State> state);
    ~Closure() override;
    virtual void Execute() = 0;
    const std::shared_ptr<State>& state() const { return state_; }

   private:
    std::shared_ptr<State> state_;
  };
  template <class FunctorT>
  class FunctorClosure : public Closure {
   public:
    FunctorClosure(std::shared_ptr<State> state, FunctorT&& functor)
        : Closure(std::move(state)), functor_(std::forward<FunctorT>(functor)) {}
    void Execute() override { functor_(); }

   private:
    std::decay_t<FunctorT> functor_;
  };

  template <class FunctorT>
  std::unique_ptr<Closure> MakeClosure(FunctorT&& functor) {
    return std::make_unique<FunctorClosure<FunctorT>>(
        state_, std::forward<FunctorT>(functor));
  }
  void DoInvoke(const Location& posted_from, Thread* thread,
                std::unique_ptr<Closure> closure, uint32_t id, int delay_ms);
  void OnMessage(Message* msg) override;

  std::shared_ptr<State> state_;
};

}  // namespace rtc
