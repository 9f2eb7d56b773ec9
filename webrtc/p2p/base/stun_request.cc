#include "webrtc/p2p/base/stun_request.h"

#include <algorithm>

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {
enum { MSG_STUN_SEND = 1 };
}  // namespace

StunRequestManager::StunRequestManager(rtc::Thread* thread) : thread_(thread) {}

StunRequestManager::~StunRequestManager() { Clear(); }

void StunRequestManager::Send(StunRequest* request, int delay_ms) {
  request->Construct(this);
  requests_[request->id()] = request;
  if (delay_ms > 0)
    thread_->PostDelayed(RTC_FROM_HERE, delay_ms, request, MSG_STUN_SEND);
  else
    thread_->Post(RTC_FROM_HERE, request, MSG_STUN_SEND);
}

void StunRequestManager::Clear() {
  std::map<std::string, StunRequest*> requests;
  requests.swap(requests_);
  for (auto& kv : requests) {
    kv.second->manager_ = nullptr;
    delete kv.second;
  }
}

bool StunRequestManager::HasRequest(uint16_t type) const {
  for (const auto& kv : requests_) {
    if (kv.second->type() == type) return true;
  }
  return false;
}

void StunRequestManager::Remove(StunRequest* request) {
  auto it = requests_.find(request->id());
  if (it != requests_.end() && it->second == request) requests_.erase(it);
}

bool StunRequestManager::CheckResponse(StunMessage* msg) {
  auto it = requests_.find(msg->transaction_id());
  if (it == requests_.end()) return false;
  StunRequest* request = it->second;
  requests_.erase(it);
  request->manager_ = nullptr;
  if (msg->IsSuccessResponse() && (msg->type() & 0xFEEF) == (request->type() & 0xFEEF)) {
    request->OnResponse(msg);
  } else if (msg->IsErrorResponse()) {
    request->OnErrorResponse(msg);
  } else {
    RTC_LOG(LS_WARNING) << "Received STUN response of unexpected type " << msg->type();
  }
  delete request;
  return true;
}

bool StunRequestManager::CheckResponse(const char* data, size_t size) {
  StunMessage msg;
  if (!msg.Read(reinterpret_cast<const uint8_t*>(data), size)) return false;
  return CheckResponse(&msg);
}

StunRequest::StunRequest() : msg_(std::make_unique<StunMessage>()) {}

StunRequest::StunRequest(std::unique_ptr<StunMessage> request) : msg_(std::move(request)) {}

StunRequest::~StunRequest() {
  if (manager_) manager_->Remove(this);
}

void StunRequest::Construct(StunRequestManager* manager) {
  if (!manager_) {
    manager_ = manager;
    Prepare(msg_.get());
  }
}

int StunRequest::Elapsed() const {
  return static_cast<int>(rtc::TimeMillis() - tstamp_);
}

void StunRequest::OnSent() {
  ++count_;
  if (count_ >= kMaxSends) timeout_ = true;
}

int StunRequest::resend_delay() {
  // 250 ms after each of the first 13 transmissions, 500 ms after the 14th,
  // then doubling up to 8000 ms.
  if (count_ <= 13) return 250;
  int delay = 500;
  for (int i = 14; i < count_ && delay < 8000; ++i) delay *= 2;
  return std::min(delay, 8000);
}

void StunRequest::OnMessage(rtc::Message* msg) {
  if (msg->message_id != MSG_STUN_SEND || !manager_) return;
  if (timeout_) {
    StunRequestManager* manager = manager_;
    manager->Remove(this);
    manager_ = nullptr;
    OnTimeout();
    delete this;
    return;
  }
  if (count_ == 0) tstamp_ = rtc::TimeMillis();
  std::string bytes = msg_->Write();
  StunRequestManager* manager = manager_;
  manager->SignalSendPacket(bytes.data(), bytes.size(), this);
  OnSent();
  if (timeout_after_this_) timeout_ = true;
  manager->thread_->PostDelayed(RTC_FROM_HERE, resend_delay(), this, MSG_STUN_SEND);
}

}  // namespace cricket
