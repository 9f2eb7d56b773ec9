// Sends STUN requests, retransmits them and matches their responses.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {
class Thread;
}

namespace cricket {

class StunRequest;

// Owns the requests in flight. Runs on one thread; the requests' timers are
// messages of that thread.
class StunRequestManager {
 public:
  explicit StunRequestManager(rtc::Thread* thread);
  ~StunRequestManager();

  // Takes `request` and sends it after `delay_ms`.
  void Send(StunRequest* request, int delay_ms = 0);
  // Drops every request in flight without callbacks.
  void Clear();
  bool empty() const { return requests_.empty(); }
  bool HasRequest(uint16_t type) const;

  // Hands a response to its request. False when no request has its id.
  bool CheckResponse(StunMessage* msg);
  // The same for raw bytes (parsed here).
  bool CheckResponse(const char* data, size_t size);

  // (data, size, request) for every transmission.
  sigslot::signal3<const void*, size_t, StunRequest*> SignalSendPacket;

 private:
  friend class StunRequest;
  void Remove(StunRequest* request);

  rtc::Thread* thread_;
  std::map<std::string, StunRequest*> requests_;
};

// One request. Override the callbacks; the manager deletes the request after
// a response, an error response or a timeout.
class StunRequest : public rtc::MessageHandler {
 public:
  StunRequest();
  explicit StunRequest(std::unique_ptr<StunMessage> request);
  ~StunRequest() override;

  const std::string& id() const { return msg_->transaction_id(); }
  uint16_t type() const { return msg_->type(); }
  const StunMessage* msg() const { return msg_.get(); }
  StunMessage* mutable_msg() { return msg_.get(); }
  // Milliseconds since the first transmission.
  int Elapsed() const;

  // Fills the message before the first transmission.
  virtual void Prepare(StunMessage* /*request*/) {}
  virtual void OnResponse(StunMessage* /*response*/) {}
  virtual void OnErrorResponse(StunMessage* /*response*/) {}
  virtual void OnTimeout() {}
  // After each transmission.
  virtual void OnSent();
  // Delay before the next transmission (or, after the last, the timeout).
  virtual int resend_delay();

  // Transmissions so far.
  int count() const { return count_; }
  // Stop retransmitting; the request times out after the current delay.
  void set_timed_out_after_this() { timeout_after_this_ = true; }

  void OnMessage(rtc::Message* msg) override;

  // At most this many transmissions by default.
  static constexpr int kMaxSends = 21;

 private:
  friend class StunRequestManager;
  void Construct(StunRequestManager* manager);

  StunRequestManager* manager_ = nullptr;
  std::unique_ptr<StunMessage> msg_;
  int64_t tstamp_ = 0;
  int count_ = 0;
  bool timeout_ = false;
  bool timeout_after_this_ = false;
};

}  // namespace cricket
