#include "src/vexa/nodes/media_transport/vx_audio_ext_stream_nodes.h"

#include <utility>

#include "src/vexa/base/vx_thread.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

// ---- input ----

VXAudioExtStreamInputNode::VXAudioExtStreamInputNode(VXMediaTransportProxy* proxy)
    : proxy_(proxy) {
  if (proxy_) proxy_->register_sink(this);
}

VXAudioExtStreamInputNode::~VXAudioExtStreamInputNode() {
  if (proxy_) proxy_->unregister_sink();
}

int32_t VXAudioExtStreamInputNode::push_audio_frame(
    std::unique_ptr<VXMediaTransportAudioFrame> frame) {
  if (state() != kVXStatePlaying || !frame) return kVXTransportDropped;
  VXOutputPort* out = first_output_port();
  if (out == nullptr) {
    RTC_LOG(LS_WARNING) << "cann't found any output port!";
    return kVXTransportDropped;
  }
  std::unique_ptr<VXBuffer> buffer = frame->take_buffer();
  VXAudioStreamMeta* meta = buffer ? buffer->audio_stream_meta() : nullptr;
  if (meta == nullptr) return kVXTransportDropped;
  if (meta->rtp_timestamp == 0) {
    const int64_t ms = buffer->timestamp() / 1000000;
    if (first_ms_ < 0) {
      first_ms_ = ms;
    } else {
      const int64_t delta = ms - first_ms_;
      if (delta < 0) {
        RTC_LOG(LS_WARNING) << "push encoded audio stream timestamp less than first frame timestamp";
        return kVXTransportDropped;
      }
      meta->rtp_timestamp = static_cast<uint32_t>(delta * (meta->sample_rate / 1000));
    }
  }
  out->push_buffer(std::move(buffer));
  return kVXTransportDone;
}

std::unique_ptr<VXNode> VXAudioExtStreamInputNodeFactory::create(VXNodeConfig* config) {
  auto* c = dynamic_cast<VXAudioExtStreamInputNodeConfig*>(config);
  VXMediaTransportProxy* proxy = c ? c->proxy : nullptr;
  if (proxy == nullptr) RTC_LOG(LS_WARNING) << "media transport internal proxy is null!";
  return std::make_unique<VXAudioExtStreamInputNode>(proxy);
}

// ---- output ----

VXAudioExtStreamOutputNode::VXAudioExtStreamOutputNode(
    const VXAudioExtStreamOutputNodeConfig& config)
    : proxy_(config.proxy),
      clock_(config.clock ? config.clock : std::make_shared<VXSystemClock>()),
      sleep_us_(config.sleep_us) {}

VXAudioExtStreamOutputNode::~VXAudioExtStreamOutputNode() { stop_poller(); }

void VXAudioExtStreamOutputNode::sleep(int64_t us) const {
  if (sleep_us_) {
    sleep_us_(us);
  } else {
    VXThread::sleep_us(static_cast<int32_t>(us));
  }
}

void VXAudioExtStreamOutputNode::stop_poller() {
  if (!poller_) return;
  running_ = false;
  poller_.reset();  // joins
  start_us_ = 0;
  count_ = 0;
  last_rtp_ = 0;
  has_last_ = false;
  RTC_LOG(LS_INFO) << "vx_audio_out_poller_thread thread stopped!!";
}

int32_t VXAudioExtStreamOutputNode::on_state_change(int32_t from, int32_t to) {
  if (from == kVXStateNull && to == kVXStateReady && !poller_) {
    start_us_ = 0;
    count_ = 0;
    last_rtp_ = 0;
    has_last_ = false;
    running_ = true;
    poller_ = std::make_unique<VXThread>(
        [this] {
          while (poll()) {
          }
        },
        "vx_audio_out_poller", VXThread::kPriorityUnchanged);
    poller_->set_priority(15);
    RTC_LOG(LS_INFO) << "vx_audio_out_poller_thread thread started!!";
  } else if (to == kVXStateNull) {
    stop_poller();
  }
  return 0;
}

bool VXAudioExtStreamOutputNode::poll() {
  if (state() != kVXStatePlaying) {
    start_us_ = 0;
    count_ = 0;
    has_last_ = false;
    sleep(10000);
    return running_;
  }
  if (start_us_ == 0) start_us_ = now_us();
  VXInputPort* in = first_input_port();
  if (in == nullptr) {
    RTC_LOG(LS_ERROR) << "AudioExtStreamOutput's input port is Null";
  } else {
    VXPullBufferOptions options;
    options.values[0] = 0;
    options.values[1] = static_cast<int32_t>(last_rtp_);
    options.values[2] = 0;
    options.values[3] = 960;
    options.values[4] = 0;
    std::unique_ptr<VXBuffer> buffer;
    const int32_t result = in->pull_buffer(&buffer, &options);
    const VXAudioStreamMeta* meta = buffer ? buffer->audio_stream_meta() : nullptr;
    if (meta != nullptr) {
      if (!has_last_) {
        last_us_ = now_us();
      } else if (meta->sample_rate > 0) {
        const uint32_t ticks = meta->rtp_timestamp - last_rtp_;
        last_us_ += static_cast<int64_t>(static_cast<uint32_t>(ticks * 1000u) /
                                         static_cast<uint32_t>(meta->sample_rate)) *
                    1000;
      }
      has_last_ = true;
      last_rtp_ = meta->rtp_timestamp;
      if (result == 0 && proxy_ != nullptr) {
        auto frame = std::make_unique<VXMediaTransportAudioFrame>(std::move(buffer));
        frame->set_timestamp_us(last_us_);
        proxy_->on_audio_frame(std::move(frame));
      }
    }
  }
  const uint64_t count = ++count_;
  const int64_t target = start_us_ + static_cast<int64_t>(count) * 10000;
  const int64_t now = now_us();
  sleep(target > now ? target - now : 2000);
  return running_;
}

std::unique_ptr<VXNode> VXAudioExtStreamOutputNodeFactory::create(VXNodeConfig* config) {
  auto* c = dynamic_cast<VXAudioExtStreamOutputNodeConfig*>(config);
  VXAudioExtStreamOutputNodeConfig defaults;
  if (c == nullptr) c = &defaults;
  if (c->proxy == nullptr) RTC_LOG(LS_ERROR) << "media transport internal proxy is null!";
  return std::make_unique<VXAudioExtStreamOutputNode>(*c);
}

}  // namespace vexa
