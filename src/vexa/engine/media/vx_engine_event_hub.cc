#include "src/vexa/engine/media/vx_engine_event_hub.h"

#include <optional>
#include <utility>

#include "src/vexa/base/vx_clock.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {

namespace {

// Time of an event whose message may carry key 5 (microseconds).
int64_t HubEventTimeMs(const VXMessage& message) {
  const std::optional<int64_t> micros = message.get_i64(VXEngineEventHub::kKeyTime);
  return (micros ? *micros : SteadyTimeMicros()) / 1000;
}

int64_t HubNowMs() { return SteadyTimeNanos() / 1000000; }

#define HUB_LOCATION RTC_FROM_HERE_WITH_FUNCTION("vexa::VXEngineEventHub::post_event_s")

}  // namespace

VXEngineEventHub::VXEngineEventHub(rtc::Thread* signaling_thread, rtc::Thread* network_thread,
                                   rtc::Thread* worker_thread)
    : signaling_thread_(signaling_thread),
      network_thread_(network_thread),
      worker_thread_(worker_thread) {}

VXEngineEventHub::~VXEngineEventHub() = default;

std::string VXEngineEventHub::DegradeLevelName(uint32_t level) {
  static const char* const kNames[] = {"kInitState",   "kOtherToT1", "kMainToT1",  "kOtherToS1",
                                       "kOtherToS2",   "kOtherToS3", "kOtherToS4", "kOtherToT0",
                                       "kOtherToMute", "kMainToS1",  "kMainToS2",  "kMainToS3",
                                       "kMainToS4",    "kMainToT0",  "kMainToMute"};
  if (level >= sizeof(kNames) / sizeof(kNames[0])) return std::string();
  return kNames[level];
}

void VXEngineEventHub::add_receiver_observer(uint32_t pipeline_id, int32_t media_kind,
                                             webrtc::ReceiverEventObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  receivers_[pipeline_id] = ReceiverEntry{observer, media_kind};
}

void VXEngineEventHub::add_sender_observer(uint32_t pipeline_id, int32_t media_kind,
                                           std::shared_ptr<webrtc::SenderEventObserver> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  senders_[pipeline_id] = SenderEntry{std::move(observer), media_kind};
}

void VXEngineEventHub::remove_receiver_observer(uint32_t pipeline_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  receivers_.erase(pipeline_id);
}

void VXEngineEventHub::remove_sender_observer(uint32_t pipeline_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  senders_.erase(pipeline_id);
}

void VXEngineEventHub::post_event_s(
    uint32_t pipeline_id, uint32_t media_kind,
    std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent> event) {
  invoker_.AsyncInvoke<void>(HUB_LOCATION, signaling_thread_,
                             [this, pipeline_id, media_kind, e = std::move(event)]() mutable {
                               dispatch_receiver_event(pipeline_id, media_kind, std::move(e));
                             });
}

void VXEngineEventHub::post_event_s(uint32_t pipeline_id, uint32_t media_kind,
                                    std::unique_ptr<webrtc::SenderEvent> event) {
  invoker_.AsyncInvoke<void>(HUB_LOCATION, signaling_thread_,
                             [this, pipeline_id, media_kind, e = std::move(event)]() mutable {
                               dispatch_sender_event(pipeline_id, media_kind, std::move(e));
                             });
}

void VXEngineEventHub::post_receiver_kind_s(uint32_t pipeline_id, uint32_t media_kind, int32_t kind,
                                            int64_t time_ms) {
  invoker_.AsyncInvoke<void>(
      HUB_LOCATION, signaling_thread_, [this, pipeline_id, media_kind, kind, time_ms] {
        dispatch_receiver_event(
            pipeline_id, media_kind,
            std::make_unique<webrtc::ReceiverEventObserver::ReceiverEvent>(kind, time_ms));
      });
}

void VXEngineEventHub::post_sender_kind_s(uint32_t pipeline_id, uint32_t media_kind, int32_t kind,
                                          int64_t time_ms) {
  invoker_.AsyncInvoke<void>(
      HUB_LOCATION, signaling_thread_, [this, pipeline_id, media_kind, kind, time_ms] {
        dispatch_sender_event(pipeline_id, media_kind,
                              std::make_unique<webrtc::SenderEvent>(kind, time_ms));
      });
}

void VXEngineEventHub::dispatch_receiver_event(
    uint32_t pipeline_id, uint32_t media_kind,
    std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent> event) {
  std::lock_guard<std::mutex> lock(mutex_);
  dispatch_receiver_locked(pipeline_id, media_kind, std::move(event));
}

void VXEngineEventHub::dispatch_sender_event(uint32_t pipeline_id, uint32_t media_kind,
                                             std::unique_ptr<webrtc::SenderEvent> event) {
  std::lock_guard<std::mutex> lock(mutex_);
  dispatch_sender_locked(pipeline_id, media_kind, std::move(event));
}

void VXEngineEventHub::dispatch_receiver_locked(
    uint32_t pipeline_id, uint32_t media_kind,
    std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent> event) {
  auto it = receivers_.find(pipeline_id);
  if (it == receivers_.end() || it->second.observer == nullptr || !event) return;
  event->time_ms = SteadyToSystemMillis(event->time_ms);
  it->second.observer->on_event(media_kind, std::move(event));
}

void VXEngineEventHub::dispatch_sender_locked(uint32_t pipeline_id, uint32_t media_kind,
                                              std::unique_ptr<webrtc::SenderEvent> event) {
  auto it = senders_.find(pipeline_id);
  if (it == senders_.end() || !it->second.observer || !event) return;
  event->time_ms = SteadyToSystemMillis(event->time_ms);
  it->second.observer->on_event(media_kind, std::move(event));
}

bool VXEngineEventHub::on_message(std::unique_ptr<VXMessage> message) {
  if (!message) return false;
  const uint32_t pipeline_id = message->get_u32(kKeyPipelineId).value_or(0);
  const uint32_t media_kind = message->get_u32(kKeyMediaKind).value_or(0);
  std::lock_guard<std::mutex> lock(mutex_);
  return handle_locked(*message, pipeline_id, media_kind);
}

bool VXEngineEventHub::handle_locked(const VXMessage& m, uint32_t pipeline_id,
                                     uint32_t media_kind) {
  const uint32_t p = pipeline_id;
  const uint32_t mk = media_kind;

  // A send-side session event: key 10 required, time from key 5.
  auto sender_session = [&](int32_t kind) {
    const std::optional<uint16_t> session = m.get_u16(kKeyEventSessionId);
    if (!session) return false;
    auto event = std::make_unique<webrtc::SenderSessionEvent>(kind, HubEventTimeMs(m));
    event->event_session_id = *session;
    post_event_s(p, mk, std::unique_ptr<webrtc::SenderEvent>(std::move(event)));
    return true;
  };
  // A first-frame receive event: keys 10 and 11 required, time from key 5.
  auto first_frame = [&](int32_t kind, const char* log_text) {
    const std::optional<uint16_t> session = m.get_u16(kKeyEventSessionId);
    const std::optional<uint16_t> subscribe = m.get_u16(kKeySubscribeEventSessionId);
    if (!session || !subscribe) return false;
    auto event = std::make_unique<webrtc::FirstFrameDecodedEvent>(kind, HubEventTimeMs(m));
    event->event_session_id = *session;
    event->subscribe_event_session_id = *subscribe;
    if (log_text != nullptr) {
      RTC_LOG(LS_INFO) << log_text << p << ", media_type:" << mk;
    }
    post_event_s(p, mk,
                 std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent>(std::move(event)));
    return true;
  };
  auto decoder_status = [&](int32_t kind, const char* log_text) {
    auto event = std::make_unique<webrtc::VideoDecoderStatusEvent>(kind, HubEventTimeMs(m));
    RTC_LOG(LS_INFO) << log_text << p << ", media_type:" << mk;
    post_event_s(p, mk,
                 std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent>(std::move(event)));
    return true;
  };

  switch (m.type()) {
    case 12: {
      const std::optional<const char*> text = m.get_text(kKeySyncInfo);
      if (!text || *text == nullptr) return false;
      auto event =
          std::make_unique<webrtc::StreamSyncInfoEvent>(webrtc::kStreamSyncInfo, HubNowMs());
      const VXMessageValue& value = m.fields().at(kKeySyncInfo);
      event->data.assign(*text, static_cast<size_t>(value.size()));
      dispatch_receiver_locked(p, mk, std::move(event));
      return true;
    }
    case 1006:
      post_sender_kind_s(p, mk, webrtc::kFirstRtpFeedback, HubNowMs());
      return true;
    case 1008:
      return sender_session(webrtc::kFirstPacketSent);
    case 1009:
      return first_frame(webrtc::kFirstPacketReceived, nullptr);
    case 1011: {
      const auto flag_from = m.get_int(1005);
      const auto from = m.get_int(1008);
      const auto to = m.get_int(1009);
      const auto reason = m.get_int(1010);
      const auto flag_to = m.get_int(1011);
      if (!flag_from || !from || !to || !reason || !flag_to || p == 0) return false;
      auto event = std::make_unique<webrtc::StreamSwitchEvent>(webrtc::kStreamSwitch, HubNowMs());
      event->reason = static_cast<uint8_t>(*reason);
      event->from_index = static_cast<uint8_t>(*from);
      event->to_index = static_cast<uint8_t>(*to);
      event->from_flag = static_cast<uint8_t>(*flag_from) != 0;
      event->to_flag = static_cast<uint8_t>(*flag_to) != 0;
      post_event_s(p, mk,
                   std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent>(std::move(event)));
      return true;
    }
    case 1014: {
      const auto mask = m.get_u32(1013);
      if (!mask) return false;
      auto event = std::make_unique<webrtc::SenderSessionEvent>(webrtc::kActiveLayers, HubNowMs());
      event->event_session_id = static_cast<uint16_t>(*mask & 0xFFFF);
      post_event_s(p, mk, std::unique_ptr<webrtc::SenderEvent>(std::move(event)));
      return true;
    }
    case 1015:
      return sender_session(webrtc::kFirstFrameSent);
    case 2000:
      return sender_session(webrtc::kFirstFrameEncoded);
    case 2001:
      post_sender_kind_s(p, mk, webrtc::kEncodeFailed, HubNowMs());
      return true;
    case 2002:
      return first_frame(webrtc::kFirstFrameDecoded, nullptr);
    case 2003:
      return sender_session(webrtc::kFirstFrameCaptured);
    case 3000:
      return sender_session(webrtc::kFirstFrameEncoded);
    case 3001:
      return sender_session(webrtc::kFirstFrameCaptured);
    case 3002:
      post_sender_kind_s(p, mk, webrtc::kEncodeFailed, HubNowMs());
      return true;
    case 3003:
      return first_frame(webrtc::kFirstFrameWillDecode, nullptr);
    case 3004:
      return first_frame(webrtc::kFirstFrameDecoded,
                         "report event: first frame decoded.pipeline_id:");
    case 3005:
      return first_frame(webrtc::kFirstKeyFrameReceived, nullptr);
    case 3006: {
      const auto width = m.get_int(3000);
      const auto height = m.get_int(3001);
      const auto fps = m.get_int(3002);
      const auto direction = m.get_int(3003);
      const auto mode_setting = m.get_int(3009);
      const auto wanted = m.get_int(3012);
      if (!width || !height || !fps || !direction || !mode_setting || !wanted) return false;
      const std::optional<bool> automatic = m.get_bool(3010);
      auto event =
          std::make_unique<webrtc::PerformanceGearEvent>(webrtc::kPerformanceGear, HubNowMs());
      event->direction = *direction;
      event->width = *width;
      event->height = *height;
      event->fps = *fps;
      event->mode = (automatic && *automatic) ? 2 : (*mode_setting != 0 ? 1 : 0);
      event->wanted_type = *wanted;
      post_event_s(p, mk, std::unique_ptr<webrtc::SenderEvent>(std::move(event)));
      return true;
    }
    case 3007: {
      const auto width = m.get_u32(3000);
      const auto height = m.get_u32(3001);
      const auto rotation = m.get_u32(3008);
      if (!width || !height || !rotation) return false;
      if (*rotation != 0 && *rotation != 90 && *rotation != 180 && *rotation != 270) {
        RTC_LOG(LS_WARNING) << "reported rotation is illegal value. current rotation:" << *rotation;
      }
      auto event = std::make_unique<webrtc::DecodedFrameSizeChangedEvent>(
          webrtc::kDecodedFrameSizeChanged, HubEventTimeMs(m));
      event->width = *width;
      event->height = *height;
      event->rotation = *rotation;
      RTC_LOG(LS_WARNING) << "report event: frame size changed. width:" << *width
                          << ", height:" << *height << ", rotation:" << *rotation
                          << "pipeline_id:" << p << ", media_type:" << mk;
      post_event_s(p, mk,
                   std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent>(std::move(event)));
      return true;
    }
    case 3008: {
      const auto session = m.get_u16(kKeyEventSessionId);
      const auto subscribe = m.get_u16(kKeySubscribeEventSessionId);
      const auto width = m.get_u32(3000);
      const auto height = m.get_u32(3001);
      const auto rotation = m.get_u32(3008);
      if (!session || !subscribe || !width || !height || !rotation) return false;
      auto event = std::make_unique<webrtc::FirstExternalSurfaceFrameDecodedEvent>(
          webrtc::kFirstExternalSurfaceFrameDecoded, HubEventTimeMs(m));
      event->event_session_id = *session;
      event->subscribe_event_session_id = *subscribe;
      event->width = *width;
      event->height = *height;
      event->rotation = *rotation;
      RTC_LOG(LS_INFO) << "report event: first external surface frame decoded, width:" << *width
                       << ",height:" << *height << ", rotation:" << *rotation << "pipeline_id:" << p
                       << ", media_type:" << mk;
      post_event_s(p, mk,
                   std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent>(std::move(event)));
      return true;
    }
    case 3009: {
      const auto max_width = m.get_u32(3000);
      const auto max_height = m.get_u32(3001);
      const auto mask = m.get_u32(3004);
      const auto reason = m.get_u32(3006);
      if (!max_width || !max_height || !mask || !reason) return false;
      auto event =
          std::make_unique<webrtc::StreamFallbackEvent>(webrtc::kStreamFallback, HubNowMs());
      event->reason = static_cast<uint8_t>(*reason & 0xFF);
      event->stream_mask = *mask;
      event->max_width = *max_width;
      event->max_height = *max_height;
      post_event_s(p, mk, std::unique_ptr<webrtc::SenderEvent>(std::move(event)));
      return true;
    }
    case 3010:
      return decoder_status(webrtc::kDecoderUsingSoftware,
                            "report event: decoder using software.pipeline_id:");
    case 3011:
      return decoder_status(webrtc::kMediaCodecException,
                            "report event: mediaCodec exception.pipeline_id:");
    case 3012:
      return decoder_status(webrtc::kDecoderUsingInternalSurface,
                            "report event: decoder using internal surface.subpipeline_id:");
    case 3202: {
      const auto sid = m.get_u32(3203);
      const auto tid = m.get_u32(3204);
      const auto muted = m.get_bool(3205);
      const auto stream_type = m.get_u32(3206);
      const auto level = m.get_u32(3207);
      if (!sid || !tid || !muted || !stream_type || !level) return false;
      auto event =
          std::make_unique<webrtc::VideoSubscribeEvent>(webrtc::kVideoSubscribe, HubNowMs());
      event->perf_sub_sid = *sid;
      event->perf_sub_tid = *tid;
      event->perf_muted = *muted;
      event->stream_type = *stream_type & 0xFF;
      event->degrade_level = DegradeLevelName(*level);
      post_event_s(p, mk,
                   std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent>(std::move(event)));
      return true;
    }
    default:
      return false;
  }
}

#undef HUB_LOCATION

}  // namespace vexa
