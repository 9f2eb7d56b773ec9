#include "src/vexa/engine/pipelines/vx_video_decode_pipeline.h"

#include <utility>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_net_node_services.h"
#include "src/vexa/engine/pipelines/vx_video_io_pipelines.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

int32_t VXVideoDecodePipeline::CodecKind(const std::string& codec_name) {
  if (codec_name == "H264") return 3;
  if (codec_name == "QuillVC1" || codec_name == "H265") return 4;
  return 0;
}

VXNode* VXVideoDecodePipeline::chain(VXNode* from, VXNode* to, int32_t link_mode) {
  if (to == nullptr) return from;
  if (from != nullptr) from->link_to({}, to, {}, link_mode);
  return to;
}

VXVideoDecodePipeline::VXVideoDecodePipeline(const VXNodeFactoryMap* factories,
                                             VXGlobalContext* global_context,
                                             const std::string& name, VXMessageManager* manager,
                                             std::shared_ptr<VXVideoDecodePipelineConfig> config)
    : VXPipeline(factories, global_context, name, manager, config.get()),
      config_(std::move(config)) {
  if (config_) mode_ = config_->mode;
  const VXVideoDecodePipelineConfig defaults;
  const VXVideoDecodePipelineConfig& c = config_ ? *config_ : defaults;

  VXPacketRecoveryNodeConfig recovery;
  packet_recovery_ = create_node("PkRc", "packet_recovery", &recovery);

  VXNetVideoJitterBufferConfig jitter;
  jitter.stream_value = c.jitter_value;
  jitter.encrypted = c.cipher_type != 0;
  jitter.stream_flags = c.jitter_flags;
  jitter.pipeline_id = pipeline_id();
  VXNode* jitter_buffer = create_node("NVJb", "video_jitterbuffer", &jitter);
  if (packet_recovery_ && jitter_buffer) {
    packet_recovery_->link_to({}, jitter_buffer, {}, kVXLinkPush);
  }
  // The stream's payload types come from its video-receive record of the
  // global context; without a global context none is registered.
  VXVideoRecvInfo* recv =
      global_context ? global_context->find_video_recv_info(static_cast<int32_t>(pipeline_id()))
                     : nullptr;
  if (recv) {
    recv->decode_context = c.decode_context;
    if (auto* payloads = dynamic_cast<VXNetVideoJitterBufferService*>(jitter_buffer)) {
      for (const VXVideoRecvInfo::Codec& codec : recv->codecs) {
        payloads->register_payload_type(codec.payload_type, CodecKind(codec.name),
                                        codec.parameters);
      }
    }
  }

  VXVideoExtStreamNodeConfig ext;
  ext.pipeline_id = static_cast<int32_t>(pipeline_id());
  ext.adaptor = c.encoded_sink;
  if (mode_ == 2) {
    VXVideoExtStreamSinkNodeConfig sink;
    static_cast<VXVideoExtStreamNodeConfig&>(sink) = ext;
    chain(jitter_buffer, create_node("VeSSi", "video_ext_stream_sink", &sink), kVXLinkPull);
  } else {
    VXNode* current = jitter_buffer;
    if (c.cipher_type != 0) {
      VXNetEncryptionConfig decrypt;
      decrypt.key = c.key;
      decrypt.cipher_type = c.cipher_type;
      decrypt.custom_handler = c.custom_handler;
      current = chain(current, create_node("NEncD", "net_encryption", &decrypt), kVXLinkPull);
    }
    if (mode_ == 3) {
      VXVideoExtStreamTeeNodeConfig tee_config;
      static_cast<VXVideoExtStreamNodeConfig&>(tee_config) = ext;
      VXNode* tee = create_node("VeST", "video_ext_stream_tee", &tee_config);
      current = chain(current, tee, kVXLinkPull);
      VXVideoExtStreamPushSinkNodeConfig push_config;
      static_cast<VXVideoExtStreamNodeConfig&>(push_config) = ext;
      VXNode* push_sink = create_node("VeSPS", "video_ext_stream_push_sink", &push_config);
      if (tee && push_sink) tee->link_to({}, push_sink, {}, kVXLinkPush);
    }
    VXVideoDecodeNodeConfig decode;
    decode.pipeline_id = static_cast<int32_t>(pipeline_id());
    decode_node_ = create_node("VDec", "video_decode", &decode);
    if (decode_node_ && current) current->link_to({}, decode_node_, {}, kVXLinkPull);
    final_node_ = decode_node_;
  }
  set_pipeline(this);
}

VXVideoDecodePipeline::~VXVideoDecodePipeline() { decode_node_ = final_node_ = nullptr; }

VXInputPort* VXVideoDecodePipeline::request_transport_input_port(uint32_t id) {
  if (packet_recovery_ == nullptr) return nullptr;
  VXInputPort* port =
      packet_recovery_->request_new_input_port({{kVXPortPipelineId, VXMessageValue::from_u32(id)}});
  port->set_link_mode(kVXLinkPush);
  return port;
}

std::vector<VXOutputPort*> VXVideoDecodePipeline::request_decoder_output_ports(uint32_t id) {
  if (final_node_ == nullptr) return {};
  return {final_node_->request_new_output_port({{kVXPortPipelineId, VXMessageValue::from_u32(id)}})};
}

void VXVideoDecodePipeline::set_decoder_surface(void* surface) {
  if (auto* decoder = dynamic_cast<VXVideoDecodeSurfaceService*>(decode_node_)) {
    decoder->set_decoder_surface(surface);
  }
}

void VXVideoDecodePipeline::release_input_port_by_pipeline_id(uint32_t id) {
  if (packet_recovery_) packet_recovery_->release_input_port_by_pipeline_id(id);
}

bool VXVideoDecodePipeline::link_pipeline(VXPipeline* other) {
  auto* output = dynamic_cast<VXVideoOutputPipeline*>(other);
  if (other == nullptr || other->pipeline_type() != kVXPipelineVideoOutput || output == nullptr) {
    return false;
  }
  std::vector<VXOutputPort*> outs = request_decoder_output_ports(other->pipeline_id());
  std::vector<VXInputPort*> ins = output->request_input_ports(pipeline_id());
  if (outs.size() != ins.size()) {
    RTC_LOG(LS_WARNING) << "port size not match, pipeline id: " << pipeline_id()
                        << ", output_port size: " << outs.size()
                        << ", input_port size: " << ins.size();
    return false;
  }
  if ((mode_ == 1 || mode_ == 3) && !outs.empty()) VXNode::connect_ports(outs[0], ins[0]);
  return true;
}

void VXVideoDecodePipeline::unlink_pipeline(VXPipeline* other) {
  set_state(kVXStateNull);
  auto* output = dynamic_cast<VXVideoOutputPipeline*>(other);
  if (other == nullptr || other->pipeline_type() != kVXPipelineVideoOutput || output == nullptr) {
    return;
  }
  if (final_node_) final_node_->release_output_port_by_pipeline_id(other->pipeline_id());
  if (VXNode* render = output->render_node()) render->release_input_port_by_pipeline_id(pipeline_id());
}

}  // namespace vexa
