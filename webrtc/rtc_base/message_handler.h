#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <utility>

#include "webrtc/rtc_base/location.h"

namespace rtc {

class Message;

// Payload of a message. The receiving handler owns it (and deletes it in
// OnMessage); messages removed unrun by Thread::Clear or by stopping the
// thread have their payload deleted by the thread.
class MessageData {
 public:
  MessageData() = default;
  MessageData(const MessageData&) = delete;
  MessageData& operator=(const MessageData&) = delete;
  virtual ~MessageData() = default;
};

template <class T>
class TypedMessageData : public MessageData {
 public:
  explicit TypedMessageData(const T& data) : data_(data) {}
  explicit TypedMessageData(T&& data) : data_(std::move(data)) {}
  const T& data() const { return data_; }
  T& data() { return data_; }

 private:
  T data_;
};

// Receiver of messages. A handler that has had messages posted removes its
// still-pending messages from every thread when it is destroyed; a handler
// that may be running on another thread at that moment must be cleared and
// synchronised by its owner first.
class MessageHandler {
 public:
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;
  virtual ~MessageHandler();
  virtual void OnMessage(Message* msg) = 0;

 protected:
  MessageHandler() = default;

 private:
  friend class Thread;
  std::atomic<bool> has_pending_{false};
};

// Any message id (Thread::Clear).
constexpr uint32_t MQID_ANY = static_cast<uint32_t>(-1);

class Message {
 public:
  Message() = default;

  bool Match(const MessageHandler* handler, uint32_t id) const {
    return (handler == nullptr || handler == phandler) &&
           (id == MQID_ANY || id == message_id);
  }

  Location posted_from;
  MessageHandler* phandler = nullptr;
  uint32_t message_id = 0;
  MessageData* pdata = nullptr;
  // Post time in milliseconds for time-sensitive messages, else 0.
  int64_t ts_sensitive = 0;
};

using MessageList = std::list<Message>;

// Runs a functor as a message and keeps its result (Thread::Invoke).
template <class ReturnT, class FunctorT>
class FunctorMessageHandler : public MessageHandler {
 public:
  explicit FunctorMessageHandler(FunctorT&& functor)
      : functor_(std::forward<FunctorT>(functor)) {}
  void OnMessage(Message* /*msg*/) override { result_ = functor_(); }
  const ReturnT& result() const { return result_; }
  ReturnT MoveResult() { return std::move(result_); }

 private:
  FunctorT functor_;
  ReturnT result_{};
};

template <class FunctorT>
class FunctorMessageHandler<void, FunctorT> : public MessageHandler {
 public:
  explicit FunctorMessageHandler(FunctorT&& functor)
      : functor_(std::forward<FunctorT>(functor)) {}
  void OnMessage(Message* /*msg*/) override { functor_(); }
  void result() const {}
  void MoveResult() {}

 private:
  FunctorT functor_;
};

}  // namespace rtc
