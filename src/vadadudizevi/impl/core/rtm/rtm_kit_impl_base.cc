#include "src/vadadudizevi/impl/core/rtm/rtm_kit_impl_base.h"

#include <memory>
#include <utility>
#include <vector>

#include "rtc/util/api_names.h"
#include "rtc/util/rtc_session_reports.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vadadudizevi/impl/core/message_ids.h"
#include "rtc/signaling/rtm/rtm_manager.h"
#include "src/vexa/base/quill_basic_engine_context.h"

namespace vedodado {
namespace {

// A binary send is copied before it is handed on: a negative length, a
// length over the messaging limit or missing bytes are refused up front with
// -1 (message ids start at 1), and no id is taken.
constexpr int32_t kMaxBinaryMessageBytes = 65536;
constexpr int64_t kInvalidBinaryMessage = -1;

bool ValidBinaryMessage(int32_t length, const uint8_t* message) {
  if (length < 0 || length > kMaxBinaryMessageBytes) return false;
  return length == 0 || message != nullptr;
}

std::string RtmKitText(const char* text) { return text ? std::string(text) : std::string(); }

std::shared_ptr<const std::vector<uint8_t>> RtmKitBytes(int32_t length, const uint8_t* message) {
  if (length <= 0 || message == nullptr) return std::make_shared<const std::vector<uint8_t>>();
  return std::make_shared<const std::vector<uint8_t>>(message, message + length);
}

}  // namespace

RtmKitImplBase::RtmKitImplBase(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)) {}

RtmKitImplBase::~RtmKitImplBase() { Invalidate(); }

void RtmKitImplBase::Report(int32_t api_id, const std::string& params) {
  ReportRtcSdkApiCall(context_, std::string(), ApiNameOf(api_id), 0, params);
}

// Every operation runs the manager on the worker queue while the kit lives;
// without the manager (component 27) a login answers -1 and sends are
// dropped after taking their id.
void RtmKitImplBase::PostToManager(std::function<void(RtmManager&)> work) {
  std::shared_ptr<EngineContext> context = context_;
  WeakTaskPoster(context_ ? context_->GetWorkerQueue() : std::weak_ptr<TaskQueue>(), this,
                 VD_FROM_HERE)
      .Post([context, work = std::move(work)] {
        if (std::shared_ptr<RtmManager> manager = GetRtmManager(context)) work(*manager);
      });
}

int RtmKitImplBase::Login(const char* token, const char* uid) {
  // The token is not written into the report.
  Report(253, FormatApiParams({{"uid", uid}}));
  const std::string token_text = RtmKitText(token);
  const std::string user = RtmKitText(uid);
  std::shared_ptr<EngineContext> context = context_;
  return RunOnQueueAndWaitInt(
      context_ ? context_->GetWorkerQueue() : std::weak_ptr<TaskQueue>(), VD_FROM_HERE,
      [context, token_text, user]() -> int {
        std::shared_ptr<RtmManager> manager = GetRtmManager(context);
        return manager ? manager->Login(token_text, user) : -1;
      });
}

void RtmKitImplBase::Logout() {
  Report(254, std::string());
  PostToManager([](RtmManager& manager) { manager.Logout(); });
}

void RtmKitImplBase::UpdateLoginToken(const char* token) {
  Report(255, std::string());
  const std::string text = RtmKitText(token);
  PostToManager([text](RtmManager& manager) { manager.UpdateLoginToken(text); });
}

void RtmKitImplBase::SetServerParams(const char* signature, const char* url) {
  // The signature is not written into the report.
  Report(256, FormatApiParams({{"url", url}}));
  const std::string signature_text = RtmKitText(signature);
  const std::string url_text = RtmKitText(url);
  PostToManager([signature_text, url_text](RtmManager& manager) {
    manager.SetServerParams(signature_text, url_text);
  });
}

void RtmKitImplBase::GetPeerOnlineStatus(const char* peer_user_id) {
  Report(257, FormatApiParams({{"peer_user_id", peer_user_id}}));
  const std::string peer = RtmKitText(peer_user_id);
  PostToManager([peer](RtmManager& manager) { manager.GetPeerOnlineStatus(peer); });
}

int64_t RtmKitImplBase::SendUserMessageOutsideRoom(const char* uid, const char* message,
                                                   int32_t config) {
  const int64_t id = NextUserMessageId();
  const std::string peer = RtmKitText(uid);
  const std::string text = RtmKitText(message);
  PostToManager([peer, text, id, config](RtmManager& manager) {
    manager.SendUserMessageOutsideRoom(peer, text, id, config, 0);
  });
  return id;
}

int64_t RtmKitImplBase::SendUserBinaryMessageOutsideRoom(const char* uid, int32_t length,
                                                         const uint8_t* message,
                                                         int32_t config) {
  if (!ValidBinaryMessage(length, message)) return kInvalidBinaryMessage;
  const int64_t id = NextUserMessageId();
  const std::string peer = RtmKitText(uid);
  auto bytes = RtmKitBytes(length, message);
  PostToManager([peer, bytes, length, id, config](RtmManager& manager) {
    manager.SendUserBinaryMessageOutsideRoom(peer, static_cast<uint32_t>(length), bytes, id,
                                             config, 0);
  });
  return id;
}

// Server messages draw from the user-message counter too: one id names one
// message of the kit, whoever it goes to.
int64_t RtmKitImplBase::SendServerMessage(const char* message) {
  const int64_t id = NextUserMessageId();
  const std::string text = RtmKitText(message);
  PostToManager([text, id](RtmManager& manager) { manager.SendServerMessage(text, id); });
  return id;
}

int64_t RtmKitImplBase::SendServerBinaryMessage(int32_t length, const uint8_t* message) {
  if (!ValidBinaryMessage(length, message)) return kInvalidBinaryMessage;
  const int64_t id = NextUserMessageId();
  auto bytes = RtmKitBytes(length, message);
  PostToManager([bytes, length, id](RtmManager& manager) {
    manager.SendServerBinaryMessage(static_cast<uint32_t>(length), bytes, id);
  });
  return id;
}

}  // namespace vedodado
