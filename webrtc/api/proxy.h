#pragma once

// Thread-marshalling proxies.
//
// A proxy implements an interface by running each operation of the object it
// wraps synchronously on the thread that owns that object:
// - called on the owning thread, the operation runs at once (re-entrantly,
//   also from inside another proxied call); nothing is posted;
// - called elsewhere, the call object (on the caller's stack) is sent to the
//   owning thread's queue and the caller blocks until it has run. A blocked
//   caller that is itself an rtc::Thread keeps serving synchronous calls made
//   to it, so proxies whose calls nest across two threads do not deadlock;
// - arguments declared by value are moved into the operation; pointer and
//   reference arguments refer to the caller's objects, valid for the call;
// - the result is moved back to the caller unchanged;
// - the proxy's destructor releases the wrapped object on the owning
//   (signaling) thread and then frees the proxy on the releasing thread.
// A call to a thread that has quit or that nobody runs would be dropped or
// would hang: debug builds stop with a message naming the call.
//
// Declaring a proxy:
//   BEGIN_PROXY_MAP(RtpSender, RtpSenderInternal)   // class RtpSenderProxyWithInternal<T>
//     PROXY_PRIMARY_THREAD_DESTRUCTOR()
//     PROXY_METHOD1(bool, SetTrack, MediaStreamTrackInterface*)
//     PROXY_CONSTMETHOD0(uint32_t, ssrc)
//   END_PROXY_MAP()
// BEGIN_PROXY_MAP_WITH_WORKER adds a worker thread for PROXY_WORKER_* rows.

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "webrtc/api/scoped_refptr.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/thread.h"

#if !defined(NDEBUG)
#define RTC_PROXY_CHECKS_ON 1
#else
#define RTC_PROXY_CHECKS_ON 0
#endif

namespace webrtc {
namespace proxy_internal {

// Why a blocking call to `thread` could never complete, or null when it can:
// the thread has quit (the call would be dropped) or was never started nor
// wrapped (nobody would ever serve it).
const char* BlockingCallProblem(const rtc::Thread* thread);

// Stops the process with a message naming the call (debug builds).
[[noreturn]] void FailBlockingCall(const rtc::Location& from, const char* problem);

// Joins two string literals at compile time.
template <size_t N, size_t M>
constexpr std::array<char, N + M - 1> JoinName(const char (&a)[N],
                                              const char (&b)[M]) {
  std::array<char, N + M - 1> out{};
  for (size_t i = 0; i + 1 < N; ++i) out[i] = a[i];
  for (size_t i = 0; i < M; ++i) out[N - 1 + i] = b[i];
  return out;
}

// Holds an operation's result (or nothing for void).
template <typename R>
class ResultSlot {
 public:
  template <typename F>
  void Run(F&& f) { value_ = f(); }
  R Move() { return std::move(value_); }

 private:
  R value_{};
};

template <>
class ResultSlot<void> {
 public:
  template <typename F>
  void Run(F&& f) { f(); }
  void Move() {}
};

}  // namespace proxy_internal

// Runs `handler` synchronously on `thread`: inline when called there,
// otherwise through the thread's queue with the caller blocked until done.
class SynchronousMethodCall {
 public:
  explicit SynchronousMethodCall(rtc::MessageHandler* handler) : handler_(handler) {}
  void Invoke(const rtc::Location& posted_from, rtc::Thread* thread) {
    if (thread->IsCurrent()) {
      handler_->OnMessage(nullptr);
      return;
    }
#if RTC_PROXY_CHECKS_ON
    if (const char* problem = proxy_internal::BlockingCallProblem(thread)) {
      proxy_internal::FailBlockingCall(posted_from, problem);
    }
#endif
    thread->Send(posted_from, handler_);
  }

 private:
  rtc::MessageHandler* handler_;
};

// One call of member function `M` of `C` with the arguments `Args...` as the
// operation declares them. By-value arguments are held as rvalue references
// to the proxy's own parameters and moved into the operation when it runs.
template <typename C, typename M, typename R, typename... Args>
class MethodCall : public rtc::MessageHandler {
 public:
  MethodCall(C* c, M m, Args&&... args)
      : c_(c), m_(m), args_(std::forward<Args>(args)...) {}

  R Marshal(const rtc::Location& posted_from, rtc::Thread* t) {
    SynchronousMethodCall(this).Invoke(posted_from, t);
    return result_.Move();
  }

 private:
  void OnMessage(rtc::Message*) override {
    result_.Run([this] { return Call(std::index_sequence_for<Args...>()); });
  }
  template <size_t... I>
  R Call(std::index_sequence<I...>) {
    return (c_->*m_)(std::forward<Args>(std::get<I>(args_))...);
  }

  C* c_;
  M m_;
  std::tuple<Args&&...> args_;
  proxy_internal::ResultSlot<R> result_;
};

template <typename C, typename R>
using MethodCall0 = MethodCall<C, R (C::*)(), R>;
template <typename C, typename R, typename T1>
using MethodCall1 = MethodCall<C, R (C::*)(T1), R, T1>;
template <typename C, typename R, typename T1, typename T2>
using MethodCall2 = MethodCall<C, R (C::*)(T1, T2), R, T1, T2>;
template <typename C, typename R, typename T1, typename T2, typename T3>
using MethodCall3 = MethodCall<C, R (C::*)(T1, T2, T3), R, T1, T2, T3>;
template <typename C, typename R, typename T1, typename T2, typename T3, typename T4>
using MethodCall4 = MethodCall<C, R (C::*)(T1, T2, T3, T4), R, T1, T2, T3, T4>;
template <typename C, typename R>
using ConstMethodCall0 = MethodCall<const C, R (C::*)() const, R>;
template <typename C, typename R, typename T1>
using ConstMethodCall1 = MethodCall<const C, R (C::*)(T1) const, R, T1>;
template <typename C, typename R, typename T1, typename T2>
using ConstMethodCall2 = MethodCall<const C, R (C::*)(T1, T2) const, R, T1, T2>;

// Runs a functor synchronously on a thread (the proxies' destructor step).
template <typename F>
class FunctorCall : public rtc::MessageHandler {
 public:
  explicit FunctorCall(F&& f) : f_(std::forward<F>(f)) {}
  void Marshal(const rtc::Location& posted_from, rtc::Thread* t) {
    SynchronousMethodCall(this).Invoke(posted_from, t);
  }

 private:
  void OnMessage(rtc::Message*) override { f_(); }
  std::decay_t<F> f_;
};

}  // namespace webrtc

#define RTC_PROXY_STRINGIZE2(x) #x
#define RTC_PROXY_STRINGIZE(x) RTC_PROXY_STRINGIZE2(x)
#define RTC_PROXY_LOCATION(name_array)                                   \
  ::rtc::Location((name_array).data(),                                   \
                  __FILE__ ":" RTC_PROXY_STRINGIZE(__LINE__), __FILE__,  \
                  __LINE__)

// The qualified operation name as a function-local constant.
#define RTC_PROXY_NAME(method)                 \
  static constexpr auto kProxyCallName =       \
      ::webrtc::proxy_internal::JoinName(kProxyClassPrefix, #method)

#define RTC_PROXY_COMMON(name, internal_name)                                    \
  template <class INTERNAL_CLASS>                                                \
  class name##ProxyWithInternal;                                                 \
  using name##Proxy = name##ProxyWithInternal<name##Interface>;                  \
  template <class INTERNAL_CLASS>                                                \
  class name##ProxyWithInternal : public name##Interface {                       \
   protected:                                                                    \
    using C = INTERNAL_CLASS;                                                    \
    static constexpr char kProxyClassPrefix[] =                                  \
        "webrtc::" #name "ProxyWithInternal<class webrtc::" #internal_name ">::"; \
    ~name##ProxyWithInternal() override {                                        \
      static constexpr auto kProxyCallName = ::webrtc::proxy_internal::JoinName( \
          kProxyClassPrefix, "~" #name "ProxyWithInternal");                     \
      auto release = [this] { c_ = nullptr; };                                   \
      ::webrtc::FunctorCall<decltype(release)&> call(release);                   \
      call.Marshal(RTC_PROXY_LOCATION(kProxyCallName), primary_thread_);         \
    }                                                                            \
                                                                                 \
   private:                                                                      \
    rtc::Thread* const primary_thread_;                                          \
    rtc::Thread* const secondary_thread_;                                        \
    rtc::scoped_refptr<INTERNAL_CLASS> c_;                                       \
                                                                                 \
   public:                                                                       \
    /* The wrapped object, without marshalling. */                               \
    INTERNAL_CLASS* internal() const { return c_.get(); }                        \
    rtc::Thread* proxy_primary_thread() const { return primary_thread_; }

// A proxy whose every operation runs on one (signaling) thread.
#define BEGIN_PROXY_MAP(name, internal_name)                                     \
  RTC_PROXY_COMMON(name, internal_name)                                          \
   protected:                                                                    \
    name##ProxyWithInternal(rtc::Thread* primary_thread,                         \
                            rtc::scoped_refptr<INTERNAL_CLASS> c)                \
        : primary_thread_(primary_thread),                                       \
          secondary_thread_(nullptr),                                            \
          c_(std::move(c)) {}                                                    \
                                                                                 \
   public:                                                                       \
    static rtc::scoped_refptr<name##ProxyWithInternal> Create(                   \
        rtc::Thread* primary_thread, rtc::scoped_refptr<INTERNAL_CLASS> c) {     \
      return rtc::scoped_refptr<name##ProxyWithInternal>(                        \
          new rtc::RefCountedObject<name##ProxyWithInternal>(primary_thread,     \
                                                             std::move(c)));     \
    }

// A proxy with a second (worker) thread for the PROXY_SECONDARY_* rows.
#define BEGIN_PROXY_MAP_WITH_WORKER(name, internal_name)                         \
  RTC_PROXY_COMMON(name, internal_name)                                          \
   protected:                                                                    \
    name##ProxyWithInternal(rtc::Thread* primary_thread,                         \
                            rtc::Thread* secondary_thread,                       \
                            rtc::scoped_refptr<INTERNAL_CLASS> c)                \
        : primary_thread_(primary_thread),                                       \
          secondary_thread_(secondary_thread),                                   \
          c_(std::move(c)) {}                                                    \
                                                                                 \
   public:                                                                       \
    static rtc::scoped_refptr<name##ProxyWithInternal> Create(                   \
        rtc::Thread* primary_thread, rtc::Thread* secondary_thread,              \
        rtc::scoped_refptr<INTERNAL_CLASS> c) {                                  \
      return rtc::scoped_refptr<name##ProxyWithInternal>(                        \
          new rtc::RefCountedObject<name##ProxyWithInternal>(                    \
              primary_thread, secondary_thread, std::move(c)));                  \
    }                                                                            \
    rtc::Thread* proxy_secondary_thread() const { return secondary_thread_; }

#define END_PROXY_MAP() \
  };

// Rows. PROXY_* run on the primary thread, PROXY_SECONDARY_* on the second.
#define RTC_PROXY_M0(thread, r, method)                                   \
  r method() override {                                                   \
    RTC_PROXY_NAME(method);                                               \
    ::webrtc::MethodCall0<C, r> call(c_.get(), &C::method);               \
    return call.Marshal(RTC_PROXY_LOCATION(kProxyCallName), thread);      \
  }
#define RTC_PROXY_CM0(thread, r, method)                                  \
  r method() const override {                                             \
    RTC_PROXY_NAME(method);                                               \
    ::webrtc::ConstMethodCall0<C, r> call(c_.get(), &C::method);          \
    return call.Marshal(RTC_PROXY_LOCATION(kProxyCallName), thread);      \
  }
#define RTC_PROXY_M1(thread, r, method, t1)                               \
  r method(t1 a1) override {                                              \
    RTC_PROXY_NAME(method);                                               \
    ::webrtc::MethodCall1<C, r, t1> call(c_.get(), &C::method,            \
                                         std::move(a1));                  \
    return call.Marshal(RTC_PROXY_LOCATION(kProxyCallName), thread);      \
  }
#define RTC_PROXY_CM1(thread, r, method, t1)                              \
  r method(t1 a1) const override {                                        \
    RTC_PROXY_NAME(method);                                               \
    ::webrtc::ConstMethodCall1<C, r, t1> call(c_.get(), &C::method,       \
                                              std::move(a1));             \
    return call.Marshal(RTC_PROXY_LOCATION(kProxyCallName), thread);      \
  }
#define RTC_PROXY_M2(thread, r, method, t1, t2)                           \
  r method(t1 a1, t2 a2) override {                                       \
    RTC_PROXY_NAME(method);                                               \
    ::webrtc::MethodCall2<C, r, t1, t2> call(c_.get(), &C::method,        \
                                             std::move(a1), std::move(a2)); \
    return call.Marshal(RTC_PROXY_LOCATION(kProxyCallName), thread);      \
  }
#define RTC_PROXY_M3(thread, r, method, t1, t2, t3)                       \
  r method(t1 a1, t2 a2, t3 a3) override {                                \
    RTC_PROXY_NAME(method);                                               \
    ::webrtc::MethodCall3<C, r, t1, t2, t3> call(                         \
        c_.get(), &C::method, std::move(a1), std::move(a2), std::move(a3)); \
    return call.Marshal(RTC_PROXY_LOCATION(kProxyCallName), thread);      \
  }
#define RTC_PROXY_M4(thread, r, method, t1, t2, t3, t4)                   \
  r method(t1 a1, t2 a2, t3 a3, t4 a4) override {                         \
    RTC_PROXY_NAME(method);                                               \
    ::webrtc::MethodCall4<C, r, t1, t2, t3, t4> call(                     \
        c_.get(), &C::method, std::move(a1), std::move(a2), std::move(a3), \
        std::move(a4));                                                   \
    return call.Marshal(RTC_PROXY_LOCATION(kProxyCallName), thread);      \
  }

#define PROXY_METHOD0(r, method) RTC_PROXY_M0(primary_thread_, r, method)
#define PROXY_CONSTMETHOD0(r, method) RTC_PROXY_CM0(primary_thread_, r, method)
#define PROXY_METHOD1(r, method, t1) RTC_PROXY_M1(primary_thread_, r, method, t1)
#define PROXY_CONSTMETHOD1(r, method, t1) RTC_PROXY_CM1(primary_thread_, r, method, t1)
#define PROXY_METHOD2(r, method, t1, t2) RTC_PROXY_M2(primary_thread_, r, method, t1, t2)
#define PROXY_METHOD3(r, method, t1, t2, t3) RTC_PROXY_M3(primary_thread_, r, method, t1, t2, t3)
#define PROXY_METHOD4(r, method, t1, t2, t3, t4) RTC_PROXY_M4(primary_thread_, r, method, t1, t2, t3, t4)
#define PROXY_SECONDARY_METHOD1(r, method, t1) RTC_PROXY_M1(secondary_thread_, r, method, t1)
#define PROXY_SECONDARY_METHOD2(r, method, t1, t2) RTC_PROXY_M2(secondary_thread_, r, method, t1, t2)

// A row not marshalled: the wrapped object answers on the caller's thread.
#define PROXY_DIRECT_CONSTMETHOD0(r, method) \
  r method() const override { return c_->method(); }
