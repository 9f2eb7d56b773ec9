#include "src/vexa/nodes/media_transport/vx_video_ext_stream_receive_nodes.h"

#include <utility>

#include "src/vexa/base/vx_message.h"
#include "src/vexa/base/vx_thread.h"
#include "src/vexa/core/vx_video_frame.h"
#include "src/vexa/core/network/rtcp_send_recv/vx_remote_ntp_time_estimator.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/track/vx_video_sink_adaptor.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

constexpr int32_t kKeyFrameRequestMessage = 1002;
constexpr int32_t kKeyFrameRequestKey = 1012;
constexpr int32_t kPipelineIdKey = 3;

bool VideoExtIsKeyFrame(const VXBuffer& buffer) {
  const VXVideoStreamMeta* meta = buffer.video_stream_meta();
  return meta != nullptr && meta->frame_type == 1;
}

// Registers `observer` with the adaptor and, when it has one, the
// application's sink.
void VideoExtRegisterObserver(VXVideoEncodedSinkAdaptor* adaptor,
                              VXVideoEncodedSinkObserver* observer) {
  if (adaptor == nullptr) {
    RTC_LOG(LS_ERROR) << "encoded sink apaptor is null!";
    return;
  }
  adaptor->observer = observer;
  if (adaptor->sink) adaptor->sink->set_observer(observer);
}

void VideoExtDeliver(VXVideoEncodedSinkInterface* sink, std::unique_ptr<VXBuffer> buffer) {
  sink->on_encoded_frame(std::make_unique<VXEncodedVideoView>(std::move(buffer)));
}

}  // namespace

// ---- delivery base ----

VXVideoEncodedDeliveryNode::VXVideoEncodedDeliveryNode(const VXVideoExtStreamNodeConfig& config)
    : stream_id_(static_cast<uint32_t>(config.pipeline_id)),
      adaptor_(config.adaptor),
      clock_(config.clock ? config.clock : std::make_shared<VXSystemClock>()) {
  VideoExtRegisterObserver(adaptor_.get(), this);
}

VXVideoEncodedDeliveryNode::~VXVideoEncodedDeliveryNode() {
  clear_observer();
  if (adaptor_ && adaptor_->observer == this) adaptor_->observer = nullptr;
  adaptor_.reset();
}

VXVideoEncodedSinkInterface* VXVideoEncodedDeliveryNode::app_sink() const {
  return adaptor_ ? adaptor_->sink : nullptr;
}

void VXVideoEncodedDeliveryNode::clear_observer() {
  if (VXVideoEncodedSinkInterface* sink = app_sink()) sink->set_observer(nullptr);
}

void VXVideoEncodedDeliveryNode::request_key_frame() {
  if (state() != kVXStatePlaying) return;
  const int64_t now = steady_ms();
  if (now - last_request_ms_.load() < kVXKeyFrameRequestSpacingMs) return;
  VXMessage message(kKeyFrameRequestMessage);
  message.set_u32(kPipelineIdKey, stream_id_).set_bool(kKeyFrameRequestKey, true);
  send_message(message);
  on_key_frame_requested();
  last_request_ms_ = now;
  key_frame_pending_ = true;
}

// ---- sink ----

VXVideoExtStreamSinkNode::VXVideoExtStreamSinkNode(const VXVideoExtStreamNodeConfig& config)
    : VXVideoEncodedDeliveryNode(config),
      wall_clock_(config.wall_clock ? config.wall_clock : std::make_shared<VXNtpClock>()) {}

VXVideoExtStreamSinkNode::~VXVideoExtStreamSinkNode() {
  if (state() != kVXStateNull) set_state(kVXStateNull);
  stop_thread();
}

void VXVideoExtStreamSinkNode::on_key_frame_requested() {
  if (decode_stats_) ++decode_stats_->key_frame_requests;
}

void VXVideoExtStreamSinkNode::stop_thread() {
  stop_ = true;
  thread_.reset();  // joins
}

int32_t VXVideoExtStreamSinkNode::on_state_change(int32_t from, int32_t to) {
  if (from == kVXStateNull && to == kVXStateReady) {
    VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
    if (context != nullptr) {
      const auto id = static_cast<int32_t>(stream_id_);
      VXTrackStreamInfo* track = context->find_track_info(id);
      ntp_estimator_ = track ? track->remote_ntp_estimator : nullptr;
      stream_stats_ = context->find_pipeline_info(id);
      decode_stats_ = context->find_video_decode_info(id);
    }
    if (decode_stats_) decode_stats_->set_decoder_name("direct_fake_decoder");
    stop_thread();
    stop_ = false;
    thread_ = std::make_unique<VXThread>(
        [this] {
          while (!stop_.load()) {
            if (!run_once()) VXThread::sleep_us(10000);
          }
        },
        "fake_video_decode_thread", VXThread::kPriorityUnchanged);
  } else if (to == kVXStateNull) {
    stop_thread();
    clear_observer();
  }
  return 0;
}

bool VXVideoExtStreamSinkNode::run_once() {
  VXVideoEncodedSinkInterface* sink = app_sink();
  VXInputPort* in = first_input_port();
  if (state() != kVXStatePlaying || sink == nullptr || in == nullptr) return false;
  VXPullBufferOptions options;
  options.sample_rate = 48000;
  options.channels = 2;
  options.keyframe_request = key_frame_pending_.load();
  std::unique_ptr<VXBuffer> buffer;
  if (in->pull_buffer(&buffer, &options) != 0 || !buffer) return true;
  const VXVideoStreamMeta* meta = buffer->video_stream_meta();
  const bool key = VideoExtIsKeyFrame(*buffer);
  if (key) key_frame_pending_ = false;
  if (decode_stats_) {
    decode_stats_->frames_to_decoder->update(1);
    decode_stats_->decoded_frames->update(1);
    ++decode_stats_->input_frame_count;
    ++decode_stats_->output_frame_count;
    if (key) {
      ++decode_stats_->key_frame_count;
      decode_stats_->width = meta->width;
      decode_stats_->height = meta->height;
    }
  }
  if (stream_stats_ && ntp_estimator_ && meta) {
    const int64_t now = wall_clock_->now() / 1000000;
    const int64_t estimated = ntp_estimator_->estimate(meta->rtp_timestamp);
    if (estimated > 0 && now - estimated > 0) {
      std::lock_guard<std::mutex> lock(stream_stats_->e2e_mutex);
      stream_stats_->e2e_delay.add(static_cast<int32_t>(now - estimated));
    }
  }
  VideoExtDeliver(sink, std::move(buffer));
  return true;
}

// ---- tee ----

VXVideoExtStreamTeeNode::VXVideoExtStreamTeeNode(const VXVideoExtStreamNodeConfig& config)
    : adaptor_(config.adaptor) {
  if (!adaptor_) RTC_LOG(LS_ERROR) << "encoded sink apaptor is null!";
}

VXVideoExtStreamTeeNode::~VXVideoExtStreamTeeNode() = default;

int32_t VXVideoExtStreamTeeNode::on_pull_buffer(VXOutputPort*, std::unique_ptr<VXBuffer>* out,
                                                VXPullBufferOptions* options) {
  if (state() != kVXStatePlaying) return kVXFlowNotLinked;
  if (!adaptor_ || adaptor_->sink == nullptr) {
    VXThread::sleep_us(5000);
    return kVXFlowNotLinked;
  }
  std::vector<VXOutputPort*> outs = output_ports();
  if (outs.size() < 2) {
    RTC_LOG(LS_ERROR)
        << "ext stream tee node need 2 output:  ext stream push sink node  and deocde node !";
    return kVXFlowNotLinked;
  }
  VXInputPort* in = first_input_port();
  if (in == nullptr || out == nullptr) return kVXExtStreamNothing;
  const int32_t result = in->pull_buffer(out, options);
  if (!*out) return kVXExtStreamNothing;
  const VXBuffer& pulled = **out;
  if (pulled.type() == kVXBufferRawVideo) {
    if (const auto* frame = dynamic_cast<const VXVideoFrame*>(&pulled)) {
      outs[0]->push_buffer(std::make_unique<VXVideoFrame>(*frame));
    }
  } else if (pulled.type() == kVXBufferEncodedVideo) {
    VXEncodedVideoView source(std::move(*out));
    std::unique_ptr<VXEncodedVideoView> copy;
    VXEncodedVideoView::clone(source, &copy);
    *out = source.release_buffer();
    if (copy) outs[0]->push_buffer(copy->release_buffer());
  }
  return result;
}

// ---- push sink ----

VXVideoExtStreamPushSinkNode::VXVideoExtStreamPushSinkNode(const VXVideoExtStreamNodeConfig& config)
    : VXVideoEncodedDeliveryNode(config) {}

VXVideoExtStreamPushSinkNode::~VXVideoExtStreamPushSinkNode() = default;

int32_t VXVideoExtStreamPushSinkNode::on_state_change(int32_t, int32_t to) {
  if (to == kVXStateNull) clear_observer();
  return 0;
}

int32_t VXVideoExtStreamPushSinkNode::on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) {
  if (state() != kVXStatePlaying) return kVXFlowNotLinked;
  VXVideoEncodedSinkInterface* sink = app_sink();
  if (sink == nullptr || !buffer) return kVXExtStreamNothing;
  if (VideoExtIsKeyFrame(*buffer)) key_frame_pending_ = false;
  VideoExtDeliver(sink, std::move(buffer));
  return 0;
}

// ---- factories ----

namespace {

const VXVideoExtStreamNodeConfig& VideoExtConfigOf(VXNodeConfig* config,
                                                   const VXVideoExtStreamNodeConfig& defaults) {
  auto* c = dynamic_cast<VXVideoExtStreamNodeConfig*>(config);
  return c ? *c : defaults;
}

}  // namespace

std::unique_ptr<VXNode> VXVideoExtStreamSinkNodeFactory::create(VXNodeConfig* config) {
  const VXVideoExtStreamNodeConfig defaults;
  return std::make_unique<VXVideoExtStreamSinkNode>(VideoExtConfigOf(config, defaults));
}

std::unique_ptr<VXNode> VXVideoExtStreamTeeNodeFactory::create(VXNodeConfig* config) {
  const VXVideoExtStreamNodeConfig defaults;
  return std::make_unique<VXVideoExtStreamTeeNode>(VideoExtConfigOf(config, defaults));
}

std::unique_ptr<VXNode> VXVideoExtStreamPushSinkNodeFactory::create(VXNodeConfig* config) {
  const VXVideoExtStreamNodeConfig defaults;
  return std::make_unique<VXVideoExtStreamPushSinkNode>(VideoExtConfigOf(config, defaults));
}

}  // namespace vexa
