#include "src/vexa/engine/pipelines/vx_video_encode_pipeline.h"

#include <optional>
#include <utility>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

// ---- PreVideoFrameProcess ----

PreVideoFrameProcess::PreVideoFrameProcess(const VXNodeFactoryMap* factories,
                                           VXGlobalContext* global_context,
                                           const std::string& name,
                                           VXVideoEncodePipeline* pipeline,
                                           const VXVideoEncodePipelineConfig* config)
    : VXCompositeNode(factories, global_context, name), config_(config) {
  set_pipeline(pipeline);
  const std::string tee_name =
      VXPipeline::make_node_name("VSTP", pipeline ? pipeline->pipeline_id() : 0);
  std::unique_ptr<VXNode> tee = VXMakeVideoTeeNode(tee_name);
  if (tee) {
    tee->set_name(tee_name);
    tee->set_pipeline(pipeline);
    output_node_ = tee.get();
    add_node(std::move(tee));
    set_entry_node(output_node_);
  }
}

void PreVideoFrameProcess::set_entry_node(VXNode* node) {
  if (entry_node_ == nullptr) entry_node_ = node;
}

// ---- VXVideoEncodePipeline ----

void VXVideoEncodePipeline::push_link(VXNode* from, VXNode* to, const VXPortProperties& out) {
  if (from != nullptr && to != nullptr) from->link_to(out, to, {}, kVXLinkPush);
}

VXNode* VXVideoEncodePipeline::create_preanalysis(const std::string& tag) {
  VXVideoPreAnalysisNodeConfig config;
  config.first_flag = true;
  return create_node(make_node_name(tag, pipeline_id()), "video_preanalysis", &config);
}

PreVideoFrameProcess* VXVideoEncodePipeline::create_preprocess() {
  auto composite = std::make_unique<PreVideoFrameProcess>(node_factories(), global_context(),
                                                          "PVFP", this, config_.get());
  composite->set_output_handle(config_ ? config_->output_handle : nullptr);
  PreVideoFrameProcess* raw = composite.get();
  add_node(std::move(composite));
  return raw;
}

bool VXVideoEncodePipeline::psnr_switch() const {
  if (mode_ == 2 || mode_ == 3) return false;
  VXGlobalContext* context = global_context();
  if (context == nullptr) return false;
  const VXVideoSendInfo* record =
      context->find_video_send_info(static_cast<int32_t>(pipeline_id()));
  const VXVideoSendSettings& video = context->settings().video_send;
  const std::optional<bool>& enable =
      record != nullptr && record->source_kind == 1 ? video.screen_psnr_enable : video.psnr_enable;
  return enable.value_or(false);
}

VXVideoEncodePipeline::VXVideoEncodePipeline(const VXNodeFactoryMap* factories,
                                             VXGlobalContext* global_context,
                                             const std::string& name, VXMessageManager* manager,
                                             std::shared_ptr<VXVideoEncodePipelineConfig> config)
    : VXPipeline(factories, global_context, name, manager, config.get()),
      config_(config ? std::move(config) : std::make_shared<VXVideoEncodePipelineConfig>()) {
  const VXVideoEncodePipelineConfig& c = *config_;
  mode_ = c.mode;
  layer_count_ = c.layer_count;
  if (global_context != nullptr) {
    if (VXVideoSendInfo* record =
            global_context->find_video_send_info(static_cast<int32_t>(pipeline_id()))) {
      record->encode_context = c.encode_context;
    }
  }
  psnr_ = psnr_switch();
  if (psnr_) RTC_LOG(LS_INFO) << "enable psnr calculation";

  if (mode_ == 1 || mode_ == 4) {
    entry_node_ = create_preanalysis("VPrA");
    preprocess_ = create_preprocess();
    push_link(entry_node_, preprocess_->entry_node());
    for (int32_t i = 0; i < layer_count_; ++i) {
      const auto index = static_cast<uint32_t>(i);
      auto layer = std::make_unique<VXVideoSendSimulcastLayerWithEncoder>(factories, index, this,
                                                                          c, psnr_);
      push_link(preprocess_->output_node(), layer->input_node(),
                {{kVXPortLayer, VXMessageValue::from_u32(index)}});
      if (mode_ == 4 && i == 0) {
        second_preanalysis_ = create_preanalysis("VPrA");
        const std::string extra_name = make_sub_node_name("VEncI", pipeline_id(), 0);
        VXVideoEncodeNodeConfig extra(extra_name, static_cast<int32_t>(pipeline_id()), 0, nullptr);
        VXNode* extra_encoder = create_node(extra_name, "video_encode", &extra);
        push_link(second_preanalysis_, extra_encoder);
        push_link(extra_encoder, layer->network_input());
      }
      layers_.push_back(std::move(layer));
    }
  } else if (mode_ == 2) {
    entry_node_ = create_preanalysis("VPrAE");
    VXNode* fan_out = entry_node_;
    if (layer_count_ >= 2) {
      const std::string tee_name = make_node_name("VST", pipeline_id());
      std::unique_ptr<VXNode> tee_node = VXMakeVideoTeeNode(tee_name);
      VXNode* tee = tee_node.get();
      if (tee_node) {
        tee_node->set_name(tee_name);
        add_node(std::move(tee_node));
      }
      push_link(entry_node_, tee);
      VXVideoExtStreamDecodeNodeConfig decode;
      decode.pipeline_id = static_cast<int32_t>(pipeline_id());
      VXNode* decoder =
          create_node(make_node_name("VeSD", pipeline_id()), "video_ext_stream_decode", &decode);
      push_link(tee, decoder);
      preprocess_ = create_preprocess();
      push_link(decoder, preprocess_->entry_node());
      fan_out = tee;
    }
    for (int32_t i = 0; i < layer_count_; ++i) {
      const auto index = static_cast<uint32_t>(i);
      if (i == 0) {
        auto layer =
            std::make_unique<VXVideoSendSimulcastLayerWithoutEncoder>(factories, 0, this, c);
        push_link(fan_out, layer->input_node());
        layers_.push_back(std::move(layer));
      } else {
        auto layer = std::make_unique<VXVideoSendSimulcastLayerWithEncoder>(factories, index,
                                                                            this, c, false);
        push_link(preprocess_ ? preprocess_->output_node() : nullptr, layer->input_node());
        layers_.push_back(std::move(layer));
      }
    }
  } else if (mode_ == 3) {
    for (int32_t i = 0; i < layer_count_; ++i) {
      if (i == 0) entry_node_ = create_preanalysis("VPrAEMS");
      auto layer = std::make_unique<VXVideoSendSimulcastLayerWithoutEncoder>(
          factories, static_cast<uint32_t>(i), this, c);
      if (i == 0) push_link(entry_node_, layer->input_node());
      layers_.push_back(std::move(layer));
    }
  }
  set_pipeline(this);
}

VXVideoEncodePipeline::~VXVideoEncodePipeline() {
  layers_.clear();
  entry_node_ = second_preanalysis_ = nullptr;
  preprocess_ = nullptr;
}

int32_t VXVideoEncodePipeline::set_state(int32_t state) {
  VXCompositeNode::set_state(state);
  for (auto& layer : layers_) layer->set_state(state);
  return 0;
}

std::vector<VXInputPort*> VXVideoEncodePipeline::request_input_ports(uint32_t id) {
  std::vector<VXInputPort*> ports;
  const VXPortProperties properties{{kVXPortPipelineId, VXMessageValue::from_u32(id)}};
  auto request = [&](VXNode* node) {
    if (node != nullptr) ports.push_back(node->request_new_input_port(properties));
  };
  request(entry_node_);
  if (mode_ == 3) {
    for (size_t i = 1; i < layers_.size(); ++i) request(layers_[i]->input_node());
  }
  if (mode_ == 4) request(second_preanalysis_);
  return ports;
}

void VXVideoEncodePipeline::release_input_ports(uint32_t id) {
  if (entry_node_ != nullptr) entry_node_->release_input_port_by_pipeline_id(id);
  if (mode_ == 3) {
    for (size_t i = 1; i < layers_.size(); ++i) {
      if (VXNode* input = layers_[i]->input_node()) input->release_input_port_by_pipeline_id(id);
    }
  }
  if (mode_ == 4 && second_preanalysis_ != nullptr) {
    second_preanalysis_->release_input_port_by_pipeline_id(id);
  }
}

std::vector<VXOutputPort*> VXVideoEncodePipeline::request_layer_output_ports(uint32_t id) {
  std::vector<VXOutputPort*> ports;
  for (auto& layer : layers_) {
    VXNode* output = layer->output_node();
    if (output == nullptr) continue;
    VXOutputPort* port = output->request_new_output_port(
        {{kVXPortPipelineId, VXMessageValue::from_u32(id)},
         {kVXPortLayer, VXMessageValue::from_u32(layer->layer())}});
    if (port != nullptr) port->set_link_mode(kVXLinkPush);
    ports.push_back(port);
  }
  return ports;
}

void VXVideoEncodePipeline::release_layer_output_ports(uint32_t id) {
  for (auto& layer : layers_) {
    if (VXNode* output = layer->output_node()) output->release_output_port_by_pipeline_id(id);
  }
}

bool VXVideoEncodePipeline::link_pipeline(VXPipeline* other) {
  auto* net = dynamic_cast<VXNetTransportPipeline*>(other);
  if (other == nullptr || other->pipeline_type() != kVXPipelineNetTransport || net == nullptr) {
    return false;
  }
  std::vector<VXOutputPort*> outs = request_layer_output_ports(pipeline_id());
  std::vector<VXInputPort*> ins = net->request_video_send_ports(*config_);
  if (outs.size() != ins.size()) {
    RTC_LOG(LS_WARNING) << "port size not match, pipeline id: " << pipeline_id()
                        << ", output_port size: " << outs.size()
                        << ", input_port size: " << ins.size();
    return false;
  }
  for (size_t i = 0; i < outs.size(); ++i) VXNode::connect_ports(outs[i], ins[i]);
  return true;
}

void VXVideoEncodePipeline::unlink_pipeline(VXPipeline* other) {
  set_state(kVXStateNull);
  release_layer_output_ports(pipeline_id());
  auto* net = dynamic_cast<VXNetTransportPipeline*>(other);
  if (other == nullptr || other->pipeline_type() != kVXPipelineNetTransport || net == nullptr) {
    return;
  }
  net->unlink_send_pipeline(pipeline_id(), true);
}

}  // namespace vexa
