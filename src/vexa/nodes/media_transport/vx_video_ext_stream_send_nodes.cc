#include "src/vexa/nodes/media_transport/vx_video_ext_stream_send_nodes.h"

#include <utility>
#include <vector>

#include "src/vexa/base/vx_message.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/nodes/media_transport/vx_video_ext_stream_receive_nodes.h"
#include "src/vexa/nodes/video/codec_common/vx_video_parse_picture_type.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

constexpr int32_t kSourceSessionKey = 10;
constexpr int32_t kSourceRoleKey = 3200;
constexpr int32_t kSourceLayerKey = 3201;
constexpr int32_t kSourceBitrateKey = 3202;
constexpr int32_t kSourcePipelineIdKey = 3;

}  // namespace

// ---- source ----

VXVideoExtStreamSourceNode::VXVideoExtStreamSourceNode(
    const VXVideoExtStreamSourceNodeConfig& config)
    : stream_id_(static_cast<uint32_t>(config.pipeline_id)),
      clock_(config.clock ? config.clock : std::make_shared<VXSystemClock>()),
      source_(config.source) {}

VXVideoExtStreamSourceNode::~VXVideoExtStreamSourceNode() {
  to_null();
  // A source told to start was told to stop above; one never started may
  // still hold this node as its sink.
  if (source_) source_->set_sink(nullptr);
  source_.reset();
}

VXMessageFilter VXVideoExtStreamSourceNode::filter_of(int32_t type) const {
  VXMessageFilter filter(type);
  filter.add_condition(kSourcePipelineIdKey, VXMessageValue::from_u32(stream_id_));
  return filter;
}

void VXVideoExtStreamSourceNode::subscribe_type(int32_t type) {
  const int32_t ret = subscribe(filter_of(type));
  if (ret != 0) {
    RTC_LOG(LS_WARNING) << "handler(" << handler_name()
                        << ") message_filter subscribe error, msg_type:" << type
                        << ", ret:" << ret;
  }
}

void VXVideoExtStreamSourceNode::to_null() {
  unsubscribe(filter_of(kVXMsgEncodedKeyFrameRequest));
  unsubscribe(filter_of(kVXMsgEncodedBitrateUpdate));
  if (source_ && started_) {
    started_ = false;
    RTC_LOG(LS_WARNING) << "will notify user stop push, this is" << stream_id_;
    source_->on_stop_push();
    source_->set_sink(nullptr);
    RTC_LOG(LS_INFO) << "stop notify end, this" << stream_id_;
  }
  unsubscribe(filter_of(kVXMsgPublishEventSession));
  application_time_ = false;
}

int32_t VXVideoExtStreamSourceNode::on_state_change(int32_t from, int32_t to) {
  if (from == kVXStateNull && to == kVXStateReady) {
    VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
    if (context != nullptr) {
      send_record_ = context->find_video_send_info(static_cast<int32_t>(stream_id_));
      encode_stats_ = context->find_video_encode_info(static_cast<int32_t>(stream_id_));
    }
    if (source_) source_->set_sink(this);
    subscribe_type(kVXMsgPublishEventSession);
  } else if ((from == kVXStateReady || from == kVXStatePaused) && to == kVXStatePlaying &&
             !started_) {
    subscribe_type(kVXMsgEncodedKeyFrameRequest);
    subscribe_type(kVXMsgEncodedBitrateUpdate);
    started_ = true;
    {
      std::lock_guard<std::mutex> lock(aligners_mutex_);
      aligners_.resize(output_ports().size());
    }
    if (source_) {
      RTC_LOG(LS_WARNING) << "will notify user can start push, this is" << stream_id_;
      source_->on_start_push();
      RTC_LOG(LS_INFO) << "start notify end, this" << stream_id_;
    }
  } else if (to == kVXStateNull) {
    to_null();
  }
  return 0;
}

bool VXVideoExtStreamSourceNode::handle_message(const VXMessage& message) {
  switch (message.type()) {
    case kVXMsgPublishEventSession: {
      const std::optional<uint16_t> id = message.get_u16(kSourceSessionKey);
      if (!id) {
        RTC_LOG(LS_ERROR) << "no publish_event_session_id in the message!";
        return false;
      }
      session_id_ = *id;
      return true;
    }
    case kVXMsgEncodedKeyFrameRequest:
    case kVXMsgEncodedBitrateUpdate: {
      const std::optional<int32_t> role = message.get_int(kSourceRoleKey);
      if (!role) {
        RTC_LOG(LS_ERROR) << "no role_value in the message!";
        return false;
      }
      const auto layer = static_cast<int32_t>(message.get_u32(kSourceLayerKey).value_or(0));
      if (message.type() == kVXMsgEncodedKeyFrameRequest) {
        RTC_LOG(LS_INFO) << "key frame request from:" << *role << ",index:" << layer;
        if (source_) source_->on_key_frame_request(layer);
        RTC_LOG(LS_INFO) << "key frame request end:" << *role << ",index:" << layer;
      } else {
        const int32_t bitrate = message.get_int(kSourceBitrateKey).value_or(0);
        RTC_LOG(LS_INFO) << "bitrate update request from:" << *role << ",br:" << bitrate
                         << ",index:" << layer;
        if (source_) source_->on_bitrate_update(layer, VXVideoEncodedBitrate{0, bitrate});
        RTC_LOG(LS_INFO) << "bitrate update request end";
      }
      return true;
    }
    default:
      return false;
  }
}

int32_t VXVideoExtStreamSourceNode::push_encoded_frame(std::unique_ptr<VXEncodedVideoView> frame,
                                                       int32_t layer) {
  const int32_t current = state();
  if (current != kVXStatePlaying) {
    RTC_LOG(LS_WARNING) << "got encoded image at wrong state: " << VXNodeStateName(current);
    return kVXExtStreamFrameRefused;
  }
  if (!frame) return kVXExtStreamFrameRefused;
  // A positive capture time means the application keeps the time line.
  if (frame->timestamp_us() > 0 && !application_time_) application_time_ = true;
  const std::vector<VXOutputPort*> outs = output_ports();
  if (layer < 0 || static_cast<size_t>(layer) >= outs.size()) return kVXExtStreamFrameRefused;
  if (encode_stats_ && static_cast<size_t>(layer) < encode_stats_->layer_input_frames.size()) {
    encode_stats_->layer_input_frames[static_cast<size_t>(layer)]->update(1);
  }
  std::unique_ptr<VXBuffer> buffer = frame->release_buffer();
  VXVideoStreamMeta* meta = buffer ? buffer->video_stream_meta() : nullptr;
  if (meta == nullptr) return kVXExtStreamFrameRefused;
  if (meta->frame_type == 0) {
    const VXMemory* memory = buffer->memory_count() > 0 ? buffer->memory_at(0) : nullptr;
    const VXByteMemory* bytes = memory != nullptr ? memory->byte_memory() : nullptr;
    meta->frame_type = bytes != nullptr
                           ? parse_picture_type(meta->codec, bytes->data(), bytes->size())
                           : kVXPictureTypeInvalid;
    if (meta->frame_type == kVXPictureTypeInvalid) {
      RTC_LOG(LS_ERROR) << "parse picture type failed";
      return kVXExtStreamFrameRefused;
    }
  }
  const int64_t now_us = clock_->now() / 1000;
  int64_t t = buffer->timestamp() / 1000;
  if (t == 0) t = now_us;
  if (!application_time_.load()) {
    std::lock_guard<std::mutex> lock(aligners_mutex_);
    if (static_cast<size_t>(layer) < aligners_.size()) {
      t = aligners_[static_cast<size_t>(layer)].translate(t, now_us);
    }
  }
  buffer->set_timestamp(t * 1000);
  buffer->set_meta_id(session_id_.load());
  buffer->set_property(kVXPropertyEncodedInputA, now_us * 1000);
  buffer->set_property(kVXPropertyEncodedInputB, now_us * 1000);
  outs[static_cast<size_t>(layer)]->push_buffer(std::move(buffer));
  return 0;
}

// ---- enc-stream output ----

VXVideoEncStreamOutputNode::VXVideoEncStreamOutputNode(
    const VXVideoEncStreamOutputNodeConfig& config)
    : proxy_(config.output_proxy),
      pipeline_id_(static_cast<uint32_t>(config.pipeline_id)),
      global_context_(config.global_context),
      layer_(config.layer) {
  if (proxy_ == nullptr) RTC_LOG(LS_ERROR) << "media transport internal proxy is null!";
  if (global_context_ == nullptr) {
    RTC_LOG(LS_ERROR) << "global_context_ is null!";
    return;
  }
  stats_ = global_context_->find_video_encode_info(static_cast<int32_t>(pipeline_id_));
  if (stats_ == nullptr) {
    RTC_LOG(LS_ERROR) << "sub_pipeline_statis is null, pipeline_id: " << pipeline_id_;
  }
}

VXVideoEncStreamOutputNode::~VXVideoEncStreamOutputNode() = default;

int32_t VXVideoEncStreamOutputNode::on_push_buffer(VXInputPort* port,
                                                   std::unique_ptr<VXBuffer> buffer) {
  if (port == nullptr || !buffer) {
    RTC_LOG(LS_ERROR) << "input_port is null!";
    return kVXExtStreamNoInput;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (state() != kVXStatePlaying) {
    RTC_LOG(LS_ERROR) << "state is error!";
    return kVXFlowNotLinked;
  }
  if (stats_ == nullptr || global_context_ == nullptr) {
    RTC_LOG(LS_ERROR) << "statis is null!";
    return kVXFlowNotLinked;
  }
  const auto layer = static_cast<size_t>(layer_);
  const bool counted = layer_ >= 0 && layer < stats_->layer_encoder_frames.size();
  if (counted) ++stats_->layer_encoder_frames[layer];
  const VXVideoSendInfo* record =
      global_context_->find_video_send_info(static_cast<int32_t>(pipeline_id_));
  if (record == nullptr || !record->enc_callback_enabled.load()) {
    key_frame_seen_ = false;
    return 0;
  }
  auto frame = std::make_unique<VXEncodedVideoView>(std::move(buffer));
  if (counted) ++stats_->layer_converted_frames[layer];
  if (layer_ == 0 && proxy_ != nullptr) {
    if (frame->frame_type() == 1) key_frame_seen_ = true;
    if (key_frame_seen_) {
      proxy_->on_encoded_video_frame(std::move(frame));
      if (counted) ++stats_->layer_delivered_frames[layer];
    }
  }
  if (counted) ++stats_->layer_handled_frames[layer];
  return 0;
}

// ---- factories ----

std::unique_ptr<VXNode> VXVideoExtStreamSourceNodeFactory::create(VXNodeConfig* config) {
  auto* c = dynamic_cast<VXVideoExtStreamSourceNodeConfig*>(config);
  VXVideoExtStreamSourceNodeConfig defaults;
  if (c == nullptr) c = &defaults;
  if (!c->source) RTC_LOG(LS_ERROR) << "VXVideoExtStreamSourceNode source is null!";
  return std::make_unique<VXVideoExtStreamSourceNode>(*c);
}

std::unique_ptr<VXNode> VXVideoEncStreamOutputNodeFactory::create(VXNodeConfig* config) {
  auto* c = dynamic_cast<VXVideoEncStreamOutputNodeConfig*>(config);
  VXVideoEncStreamOutputNodeConfig defaults;
  if (c == nullptr) c = &defaults;
  return std::make_unique<VXVideoEncStreamOutputNode>(*c);
}

}  // namespace vexa
