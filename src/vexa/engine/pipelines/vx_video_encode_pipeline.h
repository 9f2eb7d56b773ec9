#pragma once

// Turns the frames of one published video track into one RTP stream per
// simulcast layer. Frames from the track's video input pipeline enter a
// pre-analysis node; the pre-processing composite "PVFP" fans them out to the
// layers (vx_video_send_simulcast_layer.h), each ending in an FEC generator
// that the network transport pipeline takes over. Modes: 1 raw frames, every
// layer encoded here; 2 one encoded stream, layer 0 passed through and the
// others decoded and encoded again; 3 one encoded stream per layer, all
// passed through; 4 as 1 with a second pre-analysis node and an extra
// encoder feeding layer 0. A node that is missing is left out with the links
// that touch it. Built, linked and changed on the media engine's worker
// thread; no lock beyond the composite's children mutex.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/engine/pipelines/vx_video_io_pipelines.h"
#include "src/vexa/engine/pipelines/vx_video_send_simulcast_layer.h"

namespace vexa {

class VXVideoEncodePipeline;

// The fan-out composite in front of the layers; its only child at creation
// is the video tee "VSTP<id>", entry and output node at once.
class PreVideoFrameProcess : public VXCompositeNode {
 public:
  PreVideoFrameProcess(const VXNodeFactoryMap* factories, VXGlobalContext* global_context,
                       const std::string& name, VXVideoEncodePipeline* pipeline,
                       const VXVideoEncodePipelineConfig* config);

  VXNode* output_node() const { return output_node_; }
  VXNode* entry_node() const { return entry_node_; }
  // Acts only while no entry node is set.
  void set_entry_node(VXNode* node);
  void set_output_handle(VXEncodedVideoOutputProxy* handle) { output_handle_ = handle; }
  VXEncodedVideoOutputProxy* output_handle() const { return output_handle_; }

 private:
  VXEncodedVideoOutputProxy* output_handle_ = nullptr;
  const VXVideoEncodePipelineConfig* config_;
  VXNode* entry_node_ = nullptr;
  VXNode* output_node_ = nullptr;
};

class VXVideoEncodePipeline : public VXPipeline, public VXVideoEncodeInputs {
 public:
  VXVideoEncodePipeline(const VXNodeFactoryMap* factories, VXGlobalContext* global_context,
                        const std::string& name, VXMessageManager* manager,
                        std::shared_ptr<VXVideoEncodePipelineConfig> config);
  ~VXVideoEncodePipeline() override;

  // The children first, then every layer in order; always 0.
  int32_t set_state(int32_t state) override;
  // Only the network transport pipeline.
  bool link_pipeline(VXPipeline* other) override;
  void unlink_pipeline(VXPipeline* other) override;

  std::vector<VXInputPort*> request_input_ports(uint32_t input_pipeline_id) override;
  void release_input_ports(uint32_t input_pipeline_id) override;
  std::vector<VXOutputPort*> request_layer_output_ports(uint32_t pipeline_id);
  void release_layer_output_ports(uint32_t pipeline_id);

  VXNode* entry_node() const { return entry_node_; }
  VXNode* second_preanalysis_node() const { return second_preanalysis_; }
  PreVideoFrameProcess* preprocess() const { return preprocess_; }
  const std::vector<std::unique_ptr<VXVideoSendSimulcastLayerBase>>& layers() const {
    return layers_;
  }
  int32_t mode() const { return mode_; }
  bool psnr() const { return psnr_; }
  bool encrypted() const { return config_ && config_->cipher_type != 0; }

 private:
  VXNode* create_preanalysis(const std::string& tag);
  PreVideoFrameProcess* create_preprocess();
  static void push_link(VXNode* from, VXNode* to, const VXPortProperties& out = {});
  bool psnr_switch() const;

  VXNode* entry_node_ = nullptr;
  VXNode* second_preanalysis_ = nullptr;
  PreVideoFrameProcess* preprocess_ = nullptr;
  int32_t layer_count_ = 0;
  std::vector<std::unique_ptr<VXVideoSendSimulcastLayerBase>> layers_;
  bool psnr_ = false;
  int32_t mode_ = 1;
  std::shared_ptr<VXVideoEncodePipelineConfig> config_;
};

}  // namespace vexa
