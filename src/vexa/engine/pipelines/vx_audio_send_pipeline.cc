#include "src/vexa/engine/pipelines/vx_audio_send_pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

constexpr int32_t kAudioSendPropEncode = VXFourCC("aenc");
constexpr int32_t kAudioSendPropCapture = VXFourCC("aCAP");

std::unique_ptr<VXByteMemory> AudioSendAllocate(size_t size) {
  return std::make_unique<VXByteMemory>(size);
}

// The rate limit of the out-of-memory line: by the count before this failure.
bool AudioSendOomLogged(uint32_t before) {
  if (before < 16) return true;
  if (before <= 32) return before % 16 == 0;
  return before % 32 == 0;
}

}  // namespace

// ---- VXBAInputSink ----

VXBAInputSink::VXBAInputSink(VXAudioSendPipeline* pipeline, VXAudioSendInfo* record,
                             VXGlobalContext* global_context, VXTrackStreamInfo* track_record)
    : pipeline_(pipeline),
      record_(record),
      output_port_(nullptr, true, {}),
      global_context_(global_context),
      track_record_(track_record),
      allocate_(&AudioSendAllocate) {
  output_port_.set_link_mode(kVXLinkPull);
}

VXBAInputSink::~VXBAInputSink() = default;

int32_t VXBAInputSink::MapCodec(int32_t codec_type) {
  return codec_type >= qae::kQuillCodecPcm16 && codec_type <= qae::kQuillCodecG7221
             ? codec_type
             : qae::kQuillCodecUnknown;
}

qae::QuillAudioStreamFormat VXBAInputSink::DesiredFormat(const VXAudioSendInfo& record) {
  const VXAudioSendInfo::EncParams& p = record.audio_enc_params;
  qae::QuillAudioStreamFormat format;
  format.sample_rate = p.enc_sample_rate;
  format.channel_num = p.enc_channel_num;
  format.bitrate_bps = p.bitrate;
  format.alloc_bitrate_bps = p.bitrate;
  format.frame_size_ms = 20;
  format.aac_trans_type =
      record.aac_trans_type >= 0 && record.aac_trans_type <= 4 ? record.aac_trans_type : 5;
  format.aac_aot = record.aac_aot;
  format.codec_type = p.enc_codec_type >= qae::kQuillCodecPcm16 &&
                              p.enc_codec_type <= qae::kQuillCodecG7221
                          ? p.enc_codec_type
                          : 0;
  format.enable_dtx = p.dtx;
  return format;
}

int VXBAInputSink::on_encoded_frame(qae::QuillAudioInputStream* stream,
                                    const qae::QuillAudioEncodedFrame& frame) {
  if (record_ == nullptr) return -1;
  const VXAudioSendInfo::EncParams& p = record_->audio_enc_params;
  const int32_t codec = MapCodec(frame.format.codec_type);
  if (codec != p.enc_codec_type || frame.format.channel_num != p.enc_channel_num ||
      frame.format.sample_rate != p.enc_sample_rate) {
    const qae::QuillAudioStreamFormat desired = DesiredFormat(*record_);
    if (mismatch_count_++ % 500 <= 2) {
      RTC_LOG(LS_WARNING) << "on_push_audio_buffer. Codec_type: " << codec
                          << ", subpipeline_ctx_->audio_enc_params.enc_codec_type: "
                          << p.enc_codec_type
                          << ", buf.format.channel_num: " << frame.format.channel_num
                          << ", subpipeline_ctx_->audio_enc_params.enc_channel_num: "
                          << p.enc_channel_num
                          << ", buf.format.sample_rate: " << frame.format.sample_rate
                          << ", subpipeline_ctx_->audio_enc_params.enc_sample_rate: "
                          << p.enc_sample_rate
                          << ", After get_desired_format. enc_channel_num = "
                          << desired.channel_num << " codec_type = " << desired.codec_type
                          << " sample_rate = " << desired.sample_rate
                          << " alloc_bitrate_bps = " << desired.alloc_bitrate_bps
                          << " bitrate_bps = " << desired.bitrate_bps
                          << " aac_aot = " << desired.aac_aot
                          << " aac_trans_type = " << desired.aac_trans_type;
    }
    if (stream != nullptr) stream->update_stream_format(desired);
    RTC_LOG(LS_WARNING) << "frame forat dismatch, just return";
    return -1;
  }
  if (p.bitrate != 0 && p.bitrate != frame.format.bitrate_bps && stream != nullptr) {
    stream->update_stream_format(DesiredFormat(*record_));
  }
  if (p.dtx != frame.format.enable_dtx) {
    RTC_LOG(LS_INFO) << (p.dtx ? "dtx state update, change to enable dtx"
                               : "dtx state update, change to disable dtx");
    if (stream != nullptr) stream->update_stream_format(DesiredFormat(*record_));
  }
  const size_t size = frame.size > 0 ? static_cast<size_t>(frame.size) : 0;
  std::unique_ptr<VXByteMemory> memory = allocate_(size);
  if (!memory || (size > 0 && memory->data() == nullptr)) {
    const uint32_t before = out_of_memory_count_++;
    if (AudioSendOomLogged(before)) RTC_LOG(LS_ERROR) << "audio send pipeline out of memory";
    return -1;
  }
  if (size > 0 && frame.data != nullptr) memory->append(frame.data, size);
  auto buffer = std::make_unique<VXBuffer>(kVXBufferEncodedAudio);
  VXAudioStreamMeta* meta = buffer->audio_stream_meta();
  meta->codec_id = codec;
  meta->sample_rate = frame.format.sample_rate;
  meta->channels = frame.format.channel_num;
  meta->small_value = static_cast<int16_t>(frame.meta_word);
  meta->value = frame.meta_value;
  meta->flags[0] = frame.meta_flag_a ? 1 : 0;
  meta->flags[1] = frame.meta_flag_b ? 1 : 0;
  meta->frame_kind = frame.frame_kind >= 0 && frame.frame_kind <= 4 ? frame.frame_kind : 5;
  const int32_t pairs = std::clamp(frame.range_count, 0, 4);
  meta->pair_count = pairs;
  for (int32_t i = 0; i < pairs; ++i) {
    meta->pairs[static_cast<size_t>(2 * i)] = frame.ranges[i][0];
    meta->pairs[static_cast<size_t>(2 * i + 1)] = frame.ranges[i][1];
  }
  meta->mode = frame.meta_mode;
  meta->value64 = frame.extra_value;
  if (frame.sync_info != nullptr) meta->stream_sync = frame.sync_info;
  buffer->attach_memory(std::move(memory));
  buffer->set_meta_id(frame.meta_id);
  buffer->set_property(kAudioSendPropEncode, frame.encode_time_ns);
  buffer->set_property(kAudioSendPropCapture, frame.capture_time_ns);
  output_port_.push_buffer(std::move(buffer));
  if (record_->codec_changed.exchange(false)) {
    RTC_LOG(LS_INFO) << "audio codec need to fallback by message from config server";
    // The next frames of the old codec mismatch the record and ask the
    // stream for the new format.
    if (global_context_ != nullptr && global_context_->audio_codec_selector &&
        track_record_ != nullptr &&
        !global_context_->audio_codec_selector(*record_, *track_record_)) {
      RTC_LOG(LS_WARNING) << "No vallid audio codec selected";
    }
  }
  (void)pipeline_;
  return 0;
}

// ---- VXAudioSendPipeline ----

VXNode* VXAudioSendPipeline::chain(VXNode* from, VXNode* to) {
  if (to == nullptr) return from;
  if (from != nullptr) from->link_to({}, to, {}, kVXLinkPush);
  return to;
}

VXAudioSendPipeline::VXAudioSendPipeline(const VXNodeFactoryMap* factories,
                                         VXGlobalContext* global_context,
                                         const std::string& name, VXMessageManager* manager,
                                         std::shared_ptr<VXAudioSendPipelineConfig> config)
    : VXPipeline(factories, global_context, name, manager, config.get()),
      config_(std::move(config)) {
  const VXAudioSendPipelineConfig defaults;
  const VXAudioSendPipelineConfig& c = config_ ? *config_ : defaults;
  input_mode_ = c.input_mode;
  input_stream_ = c.input_stream;
  external_input_stream_ = c.external_input_stream;
  mline_flag_ = c.mline_flag;
  mline_mode_ = c.mline_mode;
  const auto id = static_cast<int32_t>(pipeline_id());
  if (global_context != nullptr) {
    record_ = global_context->find_audio_send_info(id);
    track_record_ = global_context->find_track_info(id);
  }

  VXNetPacketPacketizerNodeConfig packetizer_config;
  packetizer_config.layer = 0;
  packetizer_ = create_node("NPP", "packet_packetizer", &packetizer_config);

  if (input_mode_ == 2) {
    VXAudioExtStreamInputNodeConfig input_config;
    input_config.proxy = c.external_input;
    external_input_ = create_node("AESI", "audio_ext_stream_input", &input_config);
    if (external_input_ != nullptr) external_input_->set_pipeline(this);
    chain(external_input_, packetizer_);
  } else {
    sink_ = std::make_unique<VXBAInputSink>(this, record_, global_context, track_record_);
    if (VXInputPort* in = request_packetizer_input_port(pipeline_id())) {
      VXNode::connect_ports(sink_->output_port(), in);
    }
    if (input_stream_) configure_input_stream();
  }

  VXNode* last = packetizer_;
  if (c.cipher_type != 0) {
    VXNetEncryptionConfig encryption;
    encryption.key = c.key;
    encryption.cipher_type = c.cipher_type;
    encryption.custom_handler = c.custom_handler;
    // Without the encryption node nothing is linked past the packetizer:
    // packets of an encrypted stream never leave in the clear.
    VXNode* encryption_node = create_node("NEnc", "net_encryption", &encryption);
    if (encryption_node != nullptr) chain(last, encryption_node);
    last = encryption_node;
  }
  fec_generator_ = create_node("NFG", "net_fec_generator", nullptr);
  chain(last, fec_generator_);
  set_pipeline(this);
}

VXAudioSendPipeline::~VXAudioSendPipeline() {
  sink_.reset();
  input_stream_.reset();
  packetizer_ = fec_generator_ = external_input_ = nullptr;
}

void VXAudioSendPipeline::configure_input_stream() {
  qae::QuillAudioInputStream* stream = input_stream_.get();
  const VXAudioSendInfo fallback;
  const VXAudioSendInfo& r = record_ ? *record_ : fallback;
  const VXAudioSendInfo::EncParams& p = r.audio_enc_params;
  stream->set_value(10007, p.dtx);
  stream->set_value(10008, p.inband_fec);
  stream->set_value(10014, r.option_flag);
  stream->set_value(10015, r.option_value);
  if (r.loss_rate >= 0) stream->set_value(10009, r.loss_rate);
  if (mline_flag_) {
    stream->set_value(10003, false);
    stream->set_value(10004, true);
    stream->set_value(10001, false);
    stream->set_value(10017, true);
  } else {
    stream->set_value(10003, true);
    stream->set_value(10004, !mline_mode_);
    stream->set_value(10001, true);
    stream->set_value(10017, false);
  }
  stream->set_mute(r.muted.load());
  stream->update_stream_format(VXBAInputSink::DesiredFormat(r));
  RTC_LOG(LS_INFO) << "create audio send, mline: " << mline_mode_ << ", is screen: " << mline_flag_
                   << ", use dtx: " << p.dtx << ", use fec: " << p.inband_fec
                   << ", set loss rate: " << r.loss_rate
                   << ", is external input:" << external_input_stream_;
}

void VXAudioSendPipeline::start() {
  if (input_mode_ == 2 || !input_stream_) return;
  input_stream_->set_input_stream_sink(sink_.get());
  if ((!external_input_stream_ && !mline_flag_) || (mline_flag_ && mline_mode_)) {
    input_stream_->start_stream();
  }
}

void VXAudioSendPipeline::stop() {
  if (input_mode_ == 2 || !input_stream_) return;
  if (!external_input_stream_ || (mline_flag_ && mline_mode_)) input_stream_->stop_stream();
  input_stream_->set_input_stream_sink(nullptr);
}

VXInputPort* VXAudioSendPipeline::request_packetizer_input_port(uint32_t id) {
  if (packetizer_ == nullptr) return nullptr;
  VXInputPort* port =
      packetizer_->request_new_input_port({{kVXPortPipelineId, VXMessageValue::from_u32(id)}});
  if (port != nullptr) port->set_link_mode(kVXLinkPush);
  return port;
}

VXOutputPort* VXAudioSendPipeline::request_fec_output_port(uint32_t id) {
  if (fec_generator_ == nullptr) return nullptr;
  VXOutputPort* port =
      fec_generator_->request_new_output_port({{kVXPortPipelineId, VXMessageValue::from_u32(id)}});
  if (port != nullptr) port->set_link_mode(kVXLinkPush);
  return port;
}

void VXAudioSendPipeline::release_output_port_by_pipeline_id(uint32_t id) {
  if (fec_generator_ != nullptr) fec_generator_->release_output_port_by_pipeline_id(id);
}

bool VXAudioSendPipeline::link_pipeline(VXPipeline* other) {
  auto* net = dynamic_cast<VXNetTransportPipeline*>(other);
  if (other == nullptr || other->pipeline_type() != kVXPipelineNetTransport || net == nullptr) {
    return false;
  }
  VXOutputPort* out = request_fec_output_port(pipeline_id());
  const VXAudioSendPipelineConfig defaults;
  VXInputPort* in = net->request_audio_send_port(config_ ? *config_ : defaults);
  if (out != nullptr && in != nullptr) VXNode::connect_ports(out, in);
  return true;
}

void VXAudioSendPipeline::unlink_pipeline(VXPipeline* other) {
  set_state(kVXStateNull);
  auto* net = dynamic_cast<VXNetTransportPipeline*>(other);
  if (other == nullptr || other->pipeline_type() != kVXPipelineNetTransport || net == nullptr) {
    return;
  }
  release_output_port_by_pipeline_id(pipeline_id());
  net->unlink_send_pipeline(pipeline_id());
}

}  // namespace vexa
