#include "src/vexa/engine/pipelines/vx_video_send_simulcast_layer.h"

#include <utility>

#include "src/vexa/engine/pipelines/vx_video_encode_pipeline.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

std::unique_ptr<VXNode> VXMakeVideoTeeNode(const std::string& name) {
  RTC_LOG(LS_WARNING) << "video tee node absent in this build: " << name;
  return nullptr;
}

std::unique_ptr<VXNode> VXMakeVideoMetricTeeNode(uint32_t pipeline_id, uint32_t layer) {
  RTC_LOG(LS_WARNING) << "video metric tee node absent in this build: " << pipeline_id << "_"
                      << layer;
  return nullptr;
}

// ---- base ----

VXVideoSendSimulcastLayerBase::VXVideoSendSimulcastLayerBase(
    const VXNodeFactoryMap* factories, uint32_t layer, VXVideoEncodePipeline* pipeline,
    const VXVideoEncodePipelineConfig& config)
    : factories_(factories), pipeline_(pipeline), layer_(layer), mode_(config.mode) {
  if (config.cipher_type != 0) {
    VXNetEncryptionConfig encryption;
    encryption.key = config.key;
    encryption.cipher_type = config.cipher_type;
    encryption.custom_handler = config.custom_handler;
    encryption_ = make_node("net_encryption", "NEnc", &encryption, false);
  }
  VXNetPacketPacketizerNodeConfig packetizer;
  packetizer.layer = static_cast<int32_t>(layer_);
  packetizer_ = make_node("packet_packetizer", sub_name("NPP"), &packetizer, true);
  VXNetFecGeneratorConfig fec;
  fec.layer = static_cast<int32_t>(layer_);
  fec_generator_ = make_node("net_fec_generator", sub_name("NFG"), &fec, true);
  link(encryption_.get(), packetizer_.get());
  link(packetizer_.get(), fec_generator_.get());
}

VXVideoSendSimulcastLayerBase::~VXVideoSendSimulcastLayerBase() {
  encryption_.reset();
  packetizer_.reset();
  fec_generator_.reset();
}

std::string VXVideoSendSimulcastLayerBase::sub_name(const std::string& tag) const {
  return VXPipeline::make_sub_node_name(tag, pipeline_ ? pipeline_->pipeline_id() : 0, layer_);
}

std::unique_ptr<VXNode> VXVideoSendSimulcastLayerBase::make_node(const std::string& factory_name,
                                                                 const std::string& name,
                                                                 VXNodeConfig* config,
                                                                 bool attach) {
  VXNodeFactory* factory = find_factory(factories_, factory_name);
  if (factory == nullptr) {
    RTC_LOG(LS_ERROR) << "cannot find node factory for name: " << factory_name;
    return nullptr;
  }
  std::unique_ptr<VXNode> node = factory->create(config);
  if (!node) return nullptr;
  node->set_factory(factory);
  if (!name.empty()) node->set_name(name);
  if (attach) node->set_pipeline(pipeline_);
  return node;
}

void VXVideoSendSimulcastLayerBase::link(VXNode* from, VXNode* to, const VXPortProperties& out,
                                         const VXPortProperties& in) {
  if (from != nullptr && to != nullptr) from->link_to(out, to, in, kVXLinkPush);
}

VXNode* VXVideoSendSimulcastLayerBase::network_input() const {
  // An encrypted layer whose encryption node is missing offers no input:
  // frames never reach the packetizer unencrypted.
  if (encryption_ != nullptr || (pipeline_ != nullptr && pipeline_->encrypted())) {
    return encryption_.get();
  }
  return packetizer_.get();
}

int32_t VXVideoSendSimulcastLayerBase::set_state(int32_t state) {
  for (VXNode* node : {encryption_.get(), packetizer_.get(), fec_generator_.get()}) {
    if (node != nullptr) node->set_state(state);
  }
  return 0;
}

VXNode* VXVideoSendSimulcastLayerBase::input_node() const { return network_input(); }

// ---- with encoder ----

VXVideoSendSimulcastLayerWithEncoder::VXVideoSendSimulcastLayerWithEncoder(
    const VXNodeFactoryMap* factories, uint32_t layer, VXVideoEncodePipeline* pipeline,
    const VXVideoEncodePipelineConfig& config, bool psnr)
    : VXVideoSendSimulcastLayerBase(factories, layer, pipeline, config), psnr_(psnr) {
  const uint32_t id = pipeline ? pipeline->pipeline_id() : 0;
  VXVideoEncodeNodeConfig encode(sub_name("VEnc"), static_cast<int32_t>(id),
                                 static_cast<int32_t>(layer), config.encoder_params);
  encode.passed_through = config.passed_through;
  encode.encrypted = config.cipher_type != 0;
  if (layer == 0 && config.mode != 2 && config.mode != 3) {
    encode.layer0_extra_input = config.layer0_extra_input;
  }
  encode_ = make_node("video_encode", encode.name, &encode, true);

  VXVideoEncStreamOutputNodeConfig output;
  output.name = sub_name("VESO");
  output.pipeline_id = static_cast<int32_t>(id);
  output.global_context = pipeline ? pipeline->global_context() : nullptr;
  output.layer = static_cast<int32_t>(layer);
  output.output_proxy = config.output_handle;
  stream_output_ = make_node("video_enc_stream_output", output.name, &output, true);

  if (psnr_) {
    VXVideoMetricNodeConfig metric;
    metric.name = sub_name("VMT");
    metric.pipeline_id = static_cast<int32_t>(id);
    metric.layer = static_cast<int32_t>(layer);
    // The metric node keeps the name its factory gives it.
    metric_ = make_node("video_metric", std::string(), &metric, true);
    metric_tee_ = VXMakeVideoMetricTeeNode(id, layer);
    if (metric_tee_) metric_tee_->set_pipeline(pipeline);
  }
  output_tee_ = VXMakeVideoTeeNode("VSTO");
  if (output_tee_) {
    output_tee_->set_name("VSTO");
    output_tee_->set_pipeline(pipeline);
  }
  if (psnr_) {
    link(metric_tee_.get(), encode_.get(),
         {{kVXPortMetricTeeRole, VXMessageValue::from_int(2)}});
    link(metric_tee_.get(), metric_.get(), {{kVXPortMetricTeeRole, VXMessageValue::from_int(3)}},
         {{kVXPortMetricRole, VXMessageValue::from_int(4)}});
    link(output_tee_.get(), metric_.get(), {}, {{kVXPortMetricRole, VXMessageValue::from_int(2)}});
  }
  link(encode_.get(), output_tee_.get());
  link(output_tee_.get(), stream_output_.get());
  link(output_tee_.get(), network_input());
}

VXVideoSendSimulcastLayerWithEncoder::~VXVideoSendSimulcastLayerWithEncoder() {
  encode_.reset();
  metric_.reset();
  metric_tee_.reset();
  output_tee_.reset();
  stream_output_.reset();
}

int32_t VXVideoSendSimulcastLayerWithEncoder::set_state(int32_t state) {
  for (VXNode* node : {encode_.get(), metric_.get(), metric_tee_.get(), output_tee_.get(),
                       stream_output_.get()}) {
    if (node != nullptr) node->set_state(state);
  }
  return VXVideoSendSimulcastLayerBase::set_state(state);
}

VXNode* VXVideoSendSimulcastLayerWithEncoder::input_node() const {
  return psnr_ ? metric_tee_.get() : encode_.get();
}

// ---- without encoder ----

VXVideoSendSimulcastLayerWithoutEncoder::VXVideoSendSimulcastLayerWithoutEncoder(
    const VXNodeFactoryMap* factories, uint32_t layer, VXVideoEncodePipeline* pipeline,
    const VXVideoEncodePipelineConfig& config)
    : VXVideoSendSimulcastLayerBase(factories, layer, pipeline, config) {
  const uint32_t id = pipeline ? pipeline->pipeline_id() : 0;
  VXVideoEncodeNodeConfig encode(sub_name("VEncE"), static_cast<int32_t>(id),
                                 static_cast<int32_t>(layer), config.encoder_params);
  encode.pass_through = true;
  encode.encrypted = config.cipher_type != 0;
  encode_ = make_node("video_encode", std::string(), &encode, true);
  link(encode_.get(), network_input());
}

VXVideoSendSimulcastLayerWithoutEncoder::~VXVideoSendSimulcastLayerWithoutEncoder() {
  encode_.reset();
}

int32_t VXVideoSendSimulcastLayerWithoutEncoder::set_state(int32_t state) {
  if (encode_ != nullptr) encode_->set_state(state);
  return VXVideoSendSimulcastLayerBase::set_state(state);
}

VXNode* VXVideoSendSimulcastLayerWithoutEncoder::input_node() const {
  if (encode_ != nullptr) return encode_.get();
  return network_input();
}

}  // namespace vexa
