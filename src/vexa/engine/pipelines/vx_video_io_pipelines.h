#pragma once

// The two thin pipelines at the ends of a track's video paths: the input
// pipeline holds the source nodes of a send track and feeds the video encode
// pipeline; the output pipeline holds the render node of a receive track and
// is fed by the video decode pipeline. Built, linked and unlinked on the
// media engine's worker thread.

#include <memory>
#include <vector>

#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"

namespace vexa {

// The input side of a video encode pipeline, as the input pipeline links it.
class VXVideoEncodeInputs {
 public:
  virtual ~VXVideoEncodeInputs() = default;
  virtual std::vector<VXInputPort*> request_input_ports(uint32_t input_pipeline_id) = 0;
  virtual void release_input_ports(uint32_t input_pipeline_id) = 0;
};

class VXVideoInputPipeline : public VXPipeline {
 public:
  VXVideoInputPipeline(const VXNodeFactoryMap* factories, VXGlobalContext* global_context,
                       const std::string& name, VXMessageManager* manager,
                       std::shared_ptr<VXVideoInputPipelineConfig> config);

  // Only a video encode pipeline.
  bool link_pipeline(VXPipeline* other) override;
  void unlink_pipeline(VXPipeline* other) override;

  // The output ports toward the encode pipeline `encode_id`.
  std::vector<VXOutputPort*> request_output_ports(uint32_t encode_id);

  VXNode* input_node() const { return input_node_; }
  VXNode* encoded_source_node() const { return encoded_source_node_; }

 private:
  std::shared_ptr<VXVideoInputPipelineConfig> config_;
  int32_t source_kind_ = kVXSourceRaw;
  VXNode* encoded_source_node_ = nullptr;
  VXNode* input_node_ = nullptr;
  int32_t layer_count_ = 0;
};

class VXVideoOutputPipeline : public VXPipeline {
 public:
  VXVideoOutputPipeline(const VXNodeFactoryMap* factories, VXGlobalContext* global_context,
                        const std::string& name, VXMessageManager* manager,
                        std::shared_ptr<VXVideoOutputPipelineConfig> config);

  bool link_pipeline(VXPipeline*) override { return true; }
  void unlink_pipeline(VXPipeline*) override {}

  // One new input port on the render node for `requesting_id`; empty
  // without a render node.
  std::vector<VXInputPort*> request_input_ports(uint32_t requesting_id);
  VXNode* render_node() const { return render_node_; }

 private:
  std::shared_ptr<VXVideoOutputPipelineConfig> config_;
  int32_t output_kind_ = 1;
  VXNode* render_node_ = nullptr;
};

}  // namespace vexa
