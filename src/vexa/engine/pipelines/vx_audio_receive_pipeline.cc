#include "src/vexa/engine/pipelines/vx_audio_receive_pipeline.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/nodes/media_transport/vx_media_transport.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

constexpr int32_t kAudioRecvPropEncode = VXFourCC("aenc");
constexpr int32_t kAudioRecvKeyPipelineId = 3;
constexpr int32_t kAudioRecvKeyOption = 13;
constexpr int32_t kAudioRecvStreamOption = 30003;

qae::QuillAudioStreamFormat AudioRecvOutputFormat() {
  qae::QuillAudioStreamFormat format;
  format.sample_rate = 48000;
  format.channel_num = 1;
  format.bitrate_bps = 0;
  format.alloc_bitrate_bps = 0;
  format.frame_size_ms = 20;
  format.aac_trans_type = 5;
  format.aac_aot = -1;
  format.codec_type = qae::kQuillCodecOpus;
  format.enable_dtx = false;
  return format;
}

}  // namespace

// ---- VXBAOutputSink ----

VXBAOutputSink::VXBAOutputSink(VXAudioReceivePipeline* pipeline, VXAudioRecvInfo* record,
                               VXDecodedAudioProxy* observer, std::shared_ptr<VXClock> clock)
    : pipeline_(pipeline),
      record_(record),
      observer_(observer),
      input_port_(nullptr, true, {}),
      clock_(clock ? std::move(clock) : std::make_shared<VXSystemClock>()) {
  input_port_.set_link_mode(kVXLinkPull);
}

VXBAOutputSink::~VXBAOutputSink() = default;

int VXBAOutputSink::pull_packet(qae::QuillAudioPacket* packet,
                                qae::QuillAudioPullRequest* request) {
  if (packet == nullptr || request == nullptr) return kVXFlowNotLinked;
  VXPullBufferOptions options;
  options.flag_a = request->flag_a;
  options.flag_b = request->flag_b;
  std::copy(std::begin(request->values), std::end(request->values), std::begin(options.values));
  options.sample_rate = 48000;
  options.channels = 2;
  request->result = 0;
  request->frame_kind = 0;
  std::unique_ptr<VXBuffer> buffer;
  const int32_t result = input_port_.pull_buffer(&buffer, &options);
  request->result = options.result;
  if (!buffer) {
    packet->frame.size = 0;
    return result;
  }
  qae::QuillAudioEncodedFrame& out = packet->frame;
  out.size = 0;
  if (VXMemory* memory = buffer->memory_at(0)) {
    if (const VXByteMemory* bytes = memory->byte_memory()) {
      // A payload larger than the packet's data area is dropped: the packet
      // stays empty rather than overrunning the area or arriving cut short.
      const size_t room = packet->capacity > 0 ? static_cast<size_t>(packet->capacity) : 0;
      if (bytes->size() <= room && packet->data != nullptr) {
        if (bytes->size() > 0) std::memcpy(packet->data, bytes->data(), bytes->size());
        out.data = packet->data;
        out.size = static_cast<int32_t>(bytes->size());
      } else {
        RTC_LOG(LS_WARNING) << "audio packet of " << bytes->size()
                            << " bytes does not fit the pull area of " << room << " bytes";
      }
    }
  }
  if (const VXAudioStreamMeta* meta = buffer->audio_stream_meta()) {
    out.format.channel_num = meta->channels;
    out.format.sample_rate = meta->sample_rate;
    const int32_t kind = meta->frame_kind >= 0 && meta->frame_kind <= 4 ? meta->frame_kind : 5;
    out.frame_kind = kind;
    request->frame_kind = kind;
    out.range_count = std::clamp(meta->pair_count, 0, 4);
    for (int32_t i = 0; i < out.range_count; ++i) {
      out.ranges[i][0] = meta->pairs[static_cast<size_t>(2 * i)];
      out.ranges[i][1] = meta->pairs[static_cast<size_t>(2 * i + 1)];
    }
    out.format.codec_type = meta->codec_id >= qae::kQuillCodecPcm16 &&
                                    meta->codec_id <= qae::kQuillCodecG7221
                                ? meta->codec_id
                                : 0;
    out.meta_word = static_cast<uint16_t>(meta->small_value);
    out.meta_value = meta->value;
    out.meta_flag_a = meta->flags[0] != 0;
    out.meta_flag_b = meta->flags[1] != 0;
    out.meta_mode = meta->mode >= -1 && meta->mode <= 3 ? meta->mode : 4;
    out.extra_value = meta->value64;
  }
  out.meta_id = buffer->meta_id();
  out.meta_sub_id = buffer->meta_sub_id();
  int64_t encode_time = 0;
  if (buffer->get_property(kAudioRecvPropEncode, &encode_time)) out.encode_time_ns = encode_time;
  return result;
}

int VXBAOutputSink::on_decoded_frame(qae::QuillAudioOutputStream* stream,
                                     const qae::QuillAudioDecodedFrame& frame) {
  if (observer_ == nullptr) return 0;
  if (!has_time_stamp_) {
    time_stamp_us_ = clock_->now() / 1000;
    has_time_stamp_ = true;
  } else if (frame.sample_rate > 0 && frame.channel_num > 0) {
    const int64_t ms = static_cast<int64_t>(frame.size) / 2 * 1000 / frame.sample_rate /
                       frame.channel_num;
    time_stamp_us_ += ms * 1000;
  }
  extra_ = 0;
  observer_->on_audio_frame(VXMediaTransportAudioFrame::Wrap(
      reinterpret_cast<const uint8_t*>(frame.data), frame.size > 0 ? frame.size : 0,
      frame.channel_num, frame.sample_rate, time_stamp_us_, frame.flags));
  observer_->on_output_stream(
      std::to_string(stream != nullptr ? stream->get_stream_id() : -1));
  (void)pipeline_;
  (void)record_;
  return 0;
}

// ---- VXAudioReceivePipeline ----

VXAudioReceivePipeline::VXAudioReceivePipeline(const VXNodeFactoryMap* factories,
                                               VXGlobalContext* global_context,
                                               const std::string& name,
                                               VXMessageManager* manager,
                                               std::shared_ptr<VXAudioReceivePipelineConfig> config,
                                               std::shared_ptr<VXClock> clock)
    : VXPipeline(factories, global_context, name, manager, config.get()),
      config_(std::move(config)) {
  const VXAudioReceivePipelineConfig defaults;
  const VXAudioReceivePipelineConfig& c = config_ ? *config_ : defaults;
  output_mode_ = c.output_mode;
  output_stream_ = c.output_stream;
  audio_engine_ = c.audio_engine;
  kept_alive_ = c.kept_alive;
  if (global_context != nullptr) {
    record_ = global_context->find_audio_recv_info(static_cast<int32_t>(pipeline_id()));
  }

  VXPacketRecoveryNodeConfig recovery;
  packet_recovery_ = create_node("PkRc", "packet_recovery", &recovery);

  VXNetAudioJitterBufferConfig jitter;
  jitter.pipeline_id = pipeline_id();
  jitter.mline_flag = c.mline_flag;
  jitter_buffer_ = create_node("NAJb", "audio_jitterbuffer", &jitter);

  VXNode* front = packet_recovery_;
  if (c.cipher_type != 0) {
    VXNetEncryptionConfig decrypt;
    decrypt.key = c.key;
    decrypt.cipher_type = c.cipher_type;
    decrypt.custom_handler = c.custom_handler;
    VXNode* decryption = create_node("NEncD", "net_encryption", &decrypt);
    if (front != nullptr && decryption != nullptr) {
      front->link_to({}, decryption, {}, kVXLinkPush);
    }
    // Without a decryption node encrypted packets reach no jitter buffer.
    front = decryption;
  }
  if (front != nullptr && jitter_buffer_ != nullptr) {
    front->link_to({}, jitter_buffer_, {}, kVXLinkPush);
  }

  if (output_mode_ == 2) {
    VXAudioExtStreamOutputNodeConfig output;
    output.pipeline_id = static_cast<int32_t>(pipeline_id());
    output.proxy = c.decoded_audio;
    external_output_ = create_node("AESO", "audio_ext_stream_output", &output);
    if (jitter_buffer_ != nullptr && external_output_ != nullptr) {
      jitter_buffer_->link_to({}, external_output_, {}, kVXLinkPull);
    }
  } else {
    sink_ = std::make_unique<VXBAOutputSink>(this, record_, c.decoded_audio, std::move(clock));
    if (VXOutputPort* out = request_jitter_buffer_output_port(pipeline_id())) {
      VXNode::connect_ports(out, sink_->input_port());
    }
  }

  // In external-output mode the application takes the audio: no call
  // reaches an output stream.
  if (output_stream_ != nullptr && output_mode_ != 2) {
    output_stream_->set_stream_format(AudioRecvOutputFormat());
    const double volume = record_ != nullptr ? record_->volume.load() : 1.0;
    output_stream_->set_gain(static_cast<int>(volume * 100.0));
    output_stream_->set_output_stream_sink(sink_.get());
    output_stream_->set_frame_observer(sink_.get());
  }
  set_pipeline(this);
}

VXAudioReceivePipeline::~VXAudioReceivePipeline() {
  // The jitter buffer's port goes with the children; unhook the sink first.
  packet_recovery_ = jitter_buffer_ = external_output_ = nullptr;
  if (audio_engine_ != nullptr && output_stream_ != nullptr) {
    audio_engine_->destroy_output_stream(output_stream_);
  }
  output_stream_ = nullptr;
  sink_.reset();
  kept_alive_.reset();
}

VXMessageFilter VXAudioReceivePipeline::option_filter() const {
  VXMessageFilter filter(kMsgOutputOption);
  filter.add_condition(kAudioRecvKeyPipelineId, VXMessageValue::from_u32(pipeline_id()));
  return filter;
}

void VXAudioReceivePipeline::start() {
  subscribe(option_filter());
  if (output_mode_ == 2) return;
  if (sink_) sink_->reset_time_stamp();
  if (output_stream_ != nullptr) output_stream_->start_stream();
}

void VXAudioReceivePipeline::stop() {
  unsubscribe(option_filter());
  if (output_mode_ == 2) return;
  if (output_stream_ != nullptr) output_stream_->stop_stream();
}

VXInputPort* VXAudioReceivePipeline::request_transport_input_port(uint32_t id) {
  if (packet_recovery_ == nullptr) return nullptr;
  VXInputPort* port =
      packet_recovery_->request_new_input_port({{kVXPortPipelineId, VXMessageValue::from_u32(id)}});
  if (port != nullptr) port->set_link_mode(kVXLinkPush);
  return port;
}

VXOutputPort* VXAudioReceivePipeline::request_jitter_buffer_output_port(uint32_t id) {
  if (jitter_buffer_ == nullptr) return nullptr;
  VXOutputPort* port =
      jitter_buffer_->request_new_output_port({{kVXPortPipelineId, VXMessageValue::from_u32(id)}});
  if (port != nullptr) port->set_link_mode(kVXLinkPull);
  return port;
}

bool VXAudioReceivePipeline::handle_message(const VXMessage& message) {
  if (message.type() != kMsgOutputOption) return false;
  const std::optional<bool> value = message.get_bool(kAudioRecvKeyOption);
  // A message without the option changes nothing.
  if (value.has_value() && output_stream_ != nullptr) {
    output_stream_->set_value(kAudioRecvStreamOption, *value);
  }
  return true;
}

void VXAudioReceivePipeline::release_input_port_by_pipeline_id(uint32_t id) {
  if (packet_recovery_ != nullptr) packet_recovery_->release_input_port_by_pipeline_id(id);
}

}  // namespace vexa
