#include "src/vexa/nodes/network/fec/vx_net_fec_generator_node.h"

#include <algorithm>
#include <utility>

#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/fec/vx_fec_scheme.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {
bool FecGenAudioTransportSeq(const VXGlobalContext* context) {
  return context != nullptr && context->settings().network.fec_audio_transport_seq;
}
}  // namespace

VXNetFecGeneratorNode::VXNetFecGeneratorNode(uint64_t layer)
    : generator_(std::make_unique<VXNetRsFecGenerator>()), layer_(layer) {}

VXNetFecGeneratorNode::~VXNetFecGeneratorNode() = default;

bool VXNetFecGeneratorNode::has_generator() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generator_ != nullptr;
}

bool VXNetFecGeneratorNode::generator_disabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generator_disabled_ != 0;
}

bool VXNetFecGeneratorNode::handle_message(const VXMessage& message) {
  if (message.type() != kMsgEngineConfig || name() != "NFG") return false;
  if (VXMessageQueue* queue = message_queue()) queue->push(message.clone());
  return true;
}

void VXNetFecGeneratorNode::on_queued_message(std::unique_ptr<VXMessage> message) {
  std::lock_guard<std::mutex> lock(mutex_);
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  if (context != nullptr && context->config_present.load()) ApplyConfigLocked(*context);
  message.reset();
}

// A maximum FEC multiple of 0 (the unset default) keeps the generator's own
// factor instead of forbidding every repair packet. Media kinds 0 and 3 carry
// no FEC: their generator goes.
void VXNetFecGeneratorNode::ApplyConfigLocked(const VXGlobalContext& context) {
  const VXNetworkSettings& net = context.settings().network;
  key_repair_count_ = static_cast<uint64_t>(std::max<int32_t>(net.default_key_fec_num, 0));
  uint64_t group_size = VXNetRsFecGenerator::kDefaultGroupSize;
  if (media_type_ == 1) {
    if (generator_ && net.audio_fec_max_times > 0)
      generator_->SetMaxFecFactor(net.audio_fec_max_times * 255);
    group_size = static_cast<uint64_t>(std::max<int32_t>(net.audio_matrix_max_num, 0));
    default_repair_count_ = static_cast<uint64_t>(std::max<int32_t>(net.audio_fec_default_num, 0));
    audio_early_flush_ = net.fec_audio_early_flush;
  } else if (media_type_ == 2) {
    if (generator_ && net.video_fec_max_times > 0)
      generator_->SetMaxFecFactor(net.video_fec_max_times * 255);
    group_size = static_cast<uint64_t>(std::max<int32_t>(net.video_matrix_max_num, 0));
    default_repair_count_ = static_cast<uint64_t>(std::max<int32_t>(net.default_video_fec_num, 0));
  } else if (media_type_ == 0 || media_type_ == 3) {
    generator_.reset();
  }
  video_key_priority_ = net.fec_video_key_priority;
  if (generator_) generator_->SetGroupSize(group_size);
}

uint32_t VXNetFecGeneratorNode::repair_ssrc() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return repair_ssrc_;
}

int32_t VXNetFecGeneratorNode::on_state_change(int32_t from, int32_t to) {
  if (from == kVXStateNull && to == kVXStateReady) {
    create_message_queue(1, 1);
    return 0;
  }
  if (to != kVXStatePlaying) return 0;
  if (from == kVXStateReady) {
    const int32_t result = subscribe(VXMessageFilter(kMsgEngineConfig));
    if (result != 0) {
      RTC_LOG(LS_ERROR) << "handler(" << name() << ") message_filter subscribe error, msg_type:"
                        << kMsgEngineConfig << ", ret:" << result;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  track_ = context ? context->find_track_info(static_cast<int32_t>(pipeline()->pipeline_id()))
                   : nullptr;
  if (track_ == nullptr) return 0;
  repair_ssrc_ = layer_ < track_->fec_ssrcs.size() ? track_->fec_ssrcs[layer_] : 0;
  media_type_ = track_->media_type;
  const VXFecScheme scheme = FecSchemeFromSectionFecType(track_->fec_type);
  const bool types_known = track_->red_payload_type != 0xFF && track_->fec_payload_type != 0xFF;
  if (scheme == kVXFecSchemeReedSolomon && types_known) {
    const bool transport_seq = media_type_ == 2 || FecGenAudioTransportSeq(context);
    generator_ = std::make_unique<VXNetRsFecGenerator>(RsForwardErrorCorrection::Create(),
                                                       track_->rtp_extensions, repair_ssrc_,
                                                       transport_seq);
    generator_disabled_ = 0;
  } else {
    generator_.reset();
    generator_disabled_ = 1;
  }
  if (generator_) {
    generator_->SetRedPayloadType(track_->red_payload_type);
    generator_->SetFecPayloadType(track_->fec_payload_type);
  }
  if (context != nullptr) ApplyConfigLocked(*context);
  const int32_t id = static_cast<int32_t>(pipeline()->pipeline_id());
  send_fec_ = nullptr;
  if (media_type_ == 1) {
    if (VXAudioSendInfo* audio = context->find_audio_send_info(id)) send_fec_ = &audio->fec;
  } else if (media_type_ == 2) {
    if (VXVideoSendInfo* video = context->find_video_send_info(id)) send_fec_ = &video->fec;
  }
  return 0;
}

FecParameters VXNetFecGeneratorNode::BatchParameters(bool key) const {
  VXSendFecParams::Values v;
  if (send_fec_ != nullptr && (media_type_ == 1 || media_type_ == 2)) {
    std::lock_guard<std::mutex> lock(send_fec_->mutex);
    v = (media_type_ == 2 && key) ? send_fec_->key_frame : send_fec_->normal;
  }
  FecParameters p{v.fec_rate,         v.secondary_level, v.third_value,
                  v.frames_per_group, v.min_fec_packets, v.fec_cap};
  const uint64_t most = std::max(default_repair_count_, key_repair_count_);
  const uint32_t e = static_cast<uint32_t>(std::min<uint64_t>(key ? most : default_repair_count_, 255));
  uint32_t counts = 0;
  for (int byte = 0; byte < 3; ++byte)
    counts |= std::max((p.min_fec_packets >> (8 * byte)) & 0xFF, e) << (8 * byte);
  p.min_fec_packets = counts;
  if (key) p.fec_rate = std::max<int64_t>(p.fec_rate, static_cast<int64_t>(25 * most));
  return p;
}

int32_t VXNetFecGeneratorNode::on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) {
  VXBufferBatch batch;
  batch.buffers.push_back(std::move(buffer));
  return on_push_buffers(port, &batch);
}

int32_t VXNetFecGeneratorNode::on_push_buffers(VXInputPort* port, VXBufferBatch* batch) {
  (void)port;
  std::lock_guard<std::mutex> lock(mutex_);
  if (state() != kVXStatePlaying) return kNotPlaying;
  if (batch == nullptr || batch->buffers.empty()) return 0;
  VXOutputPort* output = first_output_port();
  if (!generator_) return output ? output->push_buffers(batch) : kNoOutput;

  const VXRtpMeta* first = batch->buffers.front() ? batch->buffers.front()->rtp_meta() : nullptr;
  const bool key = first != nullptr &&
                   (video_key_priority_ ? first->priority_mark >= 2 : first->is_key != 0);
  const FecParameters params = BatchParameters(key);
  generator_->SetFecParameters(params);
  if (track_ != nullptr) track_->fec_overhead.store(static_cast<int32_t>(generator_->FecOverhead()));

  bool flush = false;
  for (auto& buffer : batch->buffers) {
    generator_->AddMediaPacket(buffer);
    if (buffer) {
      const VXRtpMeta* meta = buffer->rtp_meta();
      flush = audio_early_flush_ && meta != nullptr && meta->media_type == 1 &&
              meta->payload_size <= 3;
    }
  }
  batch->buffers.erase(std::remove(batch->buffers.begin(), batch->buffers.end(), nullptr),
                       batch->buffers.end());
  if (output != nullptr && !batch->buffers.empty()) output->push_buffers(batch);

  generator_->GenerateFecPackets(flush);
  VXBufferBatch repair;
  repair.buffers = generator_->TakeFecPackets();
  const uint32_t pipeline_id = pipeline() ? pipeline()->pipeline_id() : 0;
  for (auto& r : repair.buffers) {
    r->rtp_meta()->pipeline_id = pipeline_id;
    r->rtp_meta()->media_type = media_type_;
  }
  if (repair.buffers.empty()) return 0;
  if (output == nullptr) return kNoOutput;
  return output->push_buffers(&repair);
}

std::unique_ptr<VXNode> VXNetFecGeneratorNodeFactory::create(VXNodeConfig* config) {
  auto* fec = dynamic_cast<VXNetFecGeneratorConfig*>(config);
  return std::make_unique<VXNetFecGeneratorNode>(
      fec ? static_cast<uint64_t>(std::max(fec->layer, 0)) : 0);
}

}  // namespace vexa
