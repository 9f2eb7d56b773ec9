#include "src/vexa/engine/pipelines/vx_video_io_pipelines.h"

#include <utility>

namespace vexa {
namespace {

VXPortProperties PipelineIdProperty(uint32_t id) {
  return {{kVXPortPipelineId, VXMessageValue::from_u32(id)}};
}

}  // namespace

VXVideoInputPipeline::VXVideoInputPipeline(const VXNodeFactoryMap* factories,
                                           VXGlobalContext* global_context,
                                           const std::string& name, VXMessageManager* manager,
                                           std::shared_ptr<VXVideoInputPipelineConfig> config)
    : VXPipeline(factories, global_context, name, manager, config.get()),
      config_(std::move(config)) {
  if (config_) {
    source_kind_ = config_->source_kind;
    layer_count_ = config_->layer_count;
  }
  const uint32_t id = pipeline_id();
  if (source_kind_ == kVXSourceRaw || source_kind_ == kVXSourceRawAndEncodedLayers) {
    VXVideoInputNodeConfig input;
    if (config_) {
      input.track_value = config_->track_value;
      input.capture_source =
          config_->capture_source ? config_->capture_source : config_->fallback_capture_source;
    }
    input_node_ = create_node(make_node_name("VInp", id), "video_input", &input);
  }
  VXVideoExtStreamSourceNodeConfig source;
  source.pipeline_id = static_cast<int32_t>(id);
  if (config_) source.source = config_->encoded_source;
  const char* tag = nullptr;
  switch (source_kind_) {
    case kVXSourceRawAndEncodedLayers: tag = "VeSScSS"; break;
    case kVXSourceEncoded: tag = "VeSSc"; break;
    case kVXSourceEncodedLayers: tag = "VeSScMS"; break;
    default: break;
  }
  if (tag != nullptr) {
    encoded_source_node_ = create_node(make_node_name(tag, id), "video_ext_stream_source", &source);
  }
  set_pipeline(this);
}

std::vector<VXOutputPort*> VXVideoInputPipeline::request_output_ports(uint32_t encode_id) {
  std::vector<VXOutputPort*> ports;
  const VXPortProperties properties = PipelineIdProperty(encode_id);
  auto from_source = [&](int32_t count) {
    for (int32_t i = 0; encoded_source_node_ != nullptr && i < count; ++i) {
      ports.push_back(encoded_source_node_->request_new_output_port(properties));
    }
  };
  switch (source_kind_) {
    case kVXSourceRawAndEncodedLayers:
      if (input_node_) ports.push_back(input_node_->request_new_output_port(properties));
      from_source(layer_count_);
      break;
    case kVXSourceRaw:
      if (input_node_) ports.push_back(input_node_->request_new_output_port(properties));
      break;
    case kVXSourceEncoded:
      from_source(1);
      break;
    default:
      from_source(layer_count_);
      break;
  }
  return ports;
}

bool VXVideoInputPipeline::link_pipeline(VXPipeline* other) {
  if (other == nullptr || other->pipeline_type() != kVXPipelineVideoEncode) return false;
  auto* encode = dynamic_cast<VXVideoEncodeInputs*>(other);
  std::vector<VXOutputPort*> outputs = request_output_ports(other->pipeline_id());
  if (encode == nullptr) return true;
  std::vector<VXInputPort*> inputs = encode->request_input_ports(pipeline_id());
  for (size_t i = 0; i < outputs.size() && i < inputs.size(); ++i) {
    VXNode::connect_ports(outputs[i], inputs[i]);
  }
  return true;
}

void VXVideoInputPipeline::unlink_pipeline(VXPipeline* other) {
  if (other == nullptr || other->pipeline_type() != kVXPipelineVideoEncode) return;
  const uint32_t id = other->pipeline_id();
  switch (source_kind_) {
    case kVXSourceRawAndEncodedLayers:
      if (input_node_) input_node_->release_output_port_by_pipeline_id(id);
      if (encoded_source_node_) encoded_source_node_->release_output_ports_of_pipeline(id);
      break;
    case kVXSourceRaw:
      if (input_node_) input_node_->release_output_port_by_pipeline_id(id);
      break;
    default:
      // One port per layer carries the encode pipeline's id.
      if (encoded_source_node_) encoded_source_node_->release_output_ports_of_pipeline(id);
      break;
  }
  if (auto* encode = dynamic_cast<VXVideoEncodeInputs*>(other)) {
    encode->release_input_ports(pipeline_id());
  }
}

VXVideoOutputPipeline::VXVideoOutputPipeline(const VXNodeFactoryMap* factories,
                                             VXGlobalContext* global_context,
                                             const std::string& name, VXMessageManager* manager,
                                             std::shared_ptr<VXVideoOutputPipelineConfig> config)
    : VXPipeline(factories, global_context, name, manager, config.get()),
      config_(std::move(config)) {
  if (config_) output_kind_ = config_->output_kind;
  if (output_kind_ == 1 || output_kind_ == 3) {
    VXVideoRenderNodeConfig render;
    render.pipeline_id = static_cast<int32_t>(pipeline_id());
    render.render_target = config_ ? config_->render_target.get() : nullptr;
    render_node_ = create_node("VRen", "video_render", &render);
  }
  set_pipeline(this);
}

std::vector<VXInputPort*> VXVideoOutputPipeline::request_input_ports(uint32_t requesting_id) {
  if (render_node_ == nullptr) return {};
  return {render_node_->request_new_input_port(PipelineIdProperty(requesting_id))};
}

}  // namespace vexa
