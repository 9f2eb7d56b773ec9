#pragma once

// The per-layer tail of a video encode pipeline. A layer is a plain object:
// it creates its nodes through the pipeline's factory map, owns them, and
// attaches them to the encode pipeline with set_pipeline. The base holds the
// network part (encryption "NEnc", packetizer "NPP<id>_<layer>", FEC
// generator "NFG<id>_<layer>"); a layer with encoder adds the encoder, the
// output tee toward the application's encoded-stream output and, with PSNR
// on, the metric nodes; a layer without encoder adds a pass-through encode
// node. A node whose factory (or class) is missing is left out with the
// links that touch it; one line names it. Built and changed on the media
// engine's worker thread; its graph never changes.

#include <cstdint>
#include <memory>

#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"

namespace vexa {

class VXVideoEncodePipeline;

class VXVideoSendSimulcastLayerBase {
 public:
  VXVideoSendSimulcastLayerBase(const VXNodeFactoryMap* factories, uint32_t layer,
                                VXVideoEncodePipeline* pipeline,
                                const VXVideoEncodePipelineConfig& config);
  virtual ~VXVideoSendSimulcastLayerBase();

  // Every node of the layer, skipping those that do not exist; always 0.
  virtual int32_t set_state(int32_t state);
  virtual VXNode* input_node() const;
  virtual VXNode* output_node() const { return fec_generator_.get(); }

  uint32_t layer() const { return layer_; }
  int32_t mode() const { return mode_; }
  VXNode* packetizer() const { return packetizer_.get(); }
  VXNode* fec_generator() const { return fec_generator_.get(); }
  VXNode* encryption() const { return encryption_.get(); }
  // The first network node: encryption, else packetizer.
  VXNode* network_input() const;

 protected:
  // A node of `factory` named `name`, or null (logged) when the factory is
  // missing; given the pipeline when `attach` is set.
  std::unique_ptr<VXNode> make_node(const std::string& factory, const std::string& name,
                                    VXNodeConfig* config, bool attach);
  // A push link when both ends exist.
  static void link(VXNode* from, VXNode* to, const VXPortProperties& out = {},
                   const VXPortProperties& in = {});
  std::string sub_name(const std::string& tag) const;

  const VXNodeFactoryMap* factories_;
  VXVideoEncodePipeline* pipeline_;
  uint32_t layer_;
  int32_t mode_ = 1;
  std::unique_ptr<VXNode> packetizer_;
  std::unique_ptr<VXNode> fec_generator_;
  std::unique_ptr<VXNode> encryption_;
};

class VXVideoSendSimulcastLayerWithEncoder : public VXVideoSendSimulcastLayerBase {
 public:
  VXVideoSendSimulcastLayerWithEncoder(const VXNodeFactoryMap* factories, uint32_t layer,
                                       VXVideoEncodePipeline* pipeline,
                                       const VXVideoEncodePipelineConfig& config, bool psnr);
  ~VXVideoSendSimulcastLayerWithEncoder() override;

  int32_t set_state(int32_t state) override;
  VXNode* input_node() const override;

  VXNode* encode_node() const { return encode_.get(); }
  VXNode* metric_node() const { return metric_.get(); }
  VXNode* stream_output_node() const { return stream_output_.get(); }
  VXNode* output_tee() const { return output_tee_.get(); }
  VXNode* metric_tee() const { return metric_tee_.get(); }

 private:
  bool psnr_;
  std::unique_ptr<VXNode> encode_;
  std::unique_ptr<VXNode> metric_;
  std::unique_ptr<VXNode> metric_tee_;
  std::unique_ptr<VXNode> output_tee_;
  std::unique_ptr<VXNode> stream_output_;
};

class VXVideoSendSimulcastLayerWithoutEncoder : public VXVideoSendSimulcastLayerBase {
 public:
  VXVideoSendSimulcastLayerWithoutEncoder(const VXNodeFactoryMap* factories, uint32_t layer,
                                          VXVideoEncodePipeline* pipeline,
                                          const VXVideoEncodePipelineConfig& config);
  ~VXVideoSendSimulcastLayerWithoutEncoder() override;

  int32_t set_state(int32_t state) override;
  VXNode* input_node() const override;
  VXNode* encode_node() const { return encode_.get(); }

 private:
  std::unique_ptr<VXNode> encode_;
};

// The video tee and the metric tee are video nodes this build does not have:
// the pipelines that build them directly get null and log one line.
std::unique_ptr<VXNode> VXMakeVideoTeeNode(const std::string& name);
std::unique_ptr<VXNode> VXMakeVideoMetricTeeNode(uint32_t pipeline_id, uint32_t layer);

}  // namespace vexa
