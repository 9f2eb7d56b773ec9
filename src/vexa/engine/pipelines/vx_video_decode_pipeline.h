#pragma once

// Carries one subscribed video stream from the network transport pipeline
// to the track's video output pipeline: packet recovery "PkRc", the video
// jitter buffer "NVJb", decryption "NEncD" when the stream is encrypted, the
// application's encoded-frame nodes ("VeSSi", or "VeST" and "VeSPS"), and the
// decoder "VDec". Modes: 1 decode only, 2 encoded frames to the application
// only, 3 both. A node whose factory is missing is left out with the links
// that would touch it. Built, linked and unlinked on the worker thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"

namespace vexa {

class VXVideoDecodePipeline : public VXPipeline {
 public:
  VXVideoDecodePipeline(const VXNodeFactoryMap* factories, VXGlobalContext* global_context,
                        const std::string& name, VXMessageManager* manager,
                        std::shared_ptr<VXVideoDecodePipelineConfig> config);
  ~VXVideoDecodePipeline() override;

  VXInputPort* request_transport_input_port(uint32_t pipeline_id) override;
  std::vector<VXOutputPort*> request_decoder_output_ports(uint32_t pipeline_id);
  void set_decoder_surface(void* surface);
  void release_input_port_by_pipeline_id(uint32_t id) override;
  // Only a video output pipeline.
  bool link_pipeline(VXPipeline* other) override;
  void unlink_pipeline(VXPipeline* other) override;

  int32_t mode() const { return mode_; }
  VXNode* packet_recovery() const { return packet_recovery_; }
  VXNode* decode_node() const { return decode_node_; }

  // 3 "H264", 4 "QuillVC1" and "H265", 0 otherwise.
  static int32_t CodecKind(const std::string& codec_name);

 private:
  // Links `from` to `to` when both exist; answers `to`, or `from` when `to`
  // is missing.
  VXNode* chain(VXNode* from, VXNode* to, int32_t link_mode);

  int32_t mode_ = 1;
  VXNode* packet_recovery_ = nullptr;
  VXNode* decode_node_ = nullptr;
  VXNode* final_node_ = nullptr;
  std::shared_ptr<VXVideoDecodePipelineConfig> config_;
};

}  // namespace vexa
