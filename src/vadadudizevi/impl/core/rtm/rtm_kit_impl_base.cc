#include "src/vadadudizevi/impl/core/rtm/rtm_kit_impl_base.h"

#include <utility>

#include "rtc/util/api_names.h"
#include "rtc/util/rtc_session_reports.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vadadudizevi/impl/core/message_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"

// The real-time messaging manager (component 27) is not part of this build:
// calls are reported as usual; a login answers -1, and a message send still
// takes its id (the send is dropped, so no send result follows).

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

}  // namespace

RtmKitImplBase::RtmKitImplBase(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)) {}

RtmKitImplBase::~RtmKitImplBase() { Invalidate(); }

void RtmKitImplBase::Report(int32_t api_id, const std::string& params) {
  ReportRtcSdkApiCall(context_, std::string(), ApiNameOf(api_id), 0, params);
}

int RtmKitImplBase::Login(const char* /*token*/, const char* uid) {
  // The token is not written into the report.
  Report(253, FormatApiParams({{"uid", uid}}));
  return -1;
}

void RtmKitImplBase::Logout() { Report(254, std::string()); }

void RtmKitImplBase::UpdateLoginToken(const char* /*token*/) { Report(255, std::string()); }

void RtmKitImplBase::SetServerParams(const char* /*signature*/, const char* url) {
  Report(256, FormatApiParams({{"url", url}}));
}

void RtmKitImplBase::GetPeerOnlineStatus(const char* peer_user_id) {
  Report(257, FormatApiParams({{"peer_user_id", peer_user_id}}));
}

int64_t RtmKitImplBase::SendUserMessageOutsideRoom(const char* /*uid*/, const char* /*message*/,
                                                   int32_t /*config*/) {
  return NextUserMessageId();
}

int64_t RtmKitImplBase::SendUserBinaryMessageOutsideRoom(const char* /*uid*/, int32_t length,
                                                         const uint8_t* message,
                                                         int32_t /*config*/) {
  if (!ValidBinaryMessage(length, message)) return kInvalidBinaryMessage;
  return NextUserMessageId();
}

// Server messages draw from the user-message counter too: one id names one
// message of the kit, whoever it goes to.
int64_t RtmKitImplBase::SendServerMessage(const char* /*message*/) {
  return NextUserMessageId();
}

int64_t RtmKitImplBase::SendServerBinaryMessage(int32_t length, const uint8_t* message) {
  if (!ValidBinaryMessage(length, message)) return kInvalidBinaryMessage;
  return NextUserMessageId();
}

}  // namespace vedodado
