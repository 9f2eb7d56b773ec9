#pragma once

// The send chain's RS-FEC stage, right after the packetizer: forwards every
// media RTP packet RED-wrapped and, when a group closes, the group's repair
// packets on the repair SSRC of its layer.

#include <cstdint>
#include <memory>
#include <mutex>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/nodes/network/fec/vx_net_rs_fec_generator.h"

namespace vexa {

class VXGlobalContext;

struct VXSendFecParams;
struct VXTrackStreamInfo;

class VXNetFecGeneratorNode : public VXNode {
 public:
  static constexpr int32_t kNotPlaying = 1001;
  static constexpr int32_t kNoOutput = 1002;

  explicit VXNetFecGeneratorNode(uint64_t layer);
  ~VXNetFecGeneratorNode() override;

  static constexpr int32_t kMsgEngineConfig = 4000;

  int32_t on_state_change(int32_t from, int32_t to) override;
  // Configuration updates reach only the node named exactly "NFG".
  bool handle_message(const VXMessage& message) override;
  void on_queued_message(std::unique_ptr<VXMessage> message) override;
  int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) override;
  int32_t on_push_buffers(VXInputPort* port, VXBufferBatch* batch) override;

  bool has_generator() const;
  bool generator_disabled() const;
  uint32_t repair_ssrc() const;

 private:
  FecParameters BatchParameters(bool key) const;
  // Reads the FEC settings of the engine configuration; caller holds mutex_.
  void ApplyConfigLocked(const VXGlobalContext& context);

  mutable std::mutex mutex_;
  std::unique_ptr<VXNetFecGenerator> generator_;
  const uint64_t layer_;
  uint32_t repair_ssrc_ = 0;
  uint64_t default_repair_count_ = 0;
  uint64_t key_repair_count_ = 0;
  int32_t generator_disabled_ = 1;
  int32_t media_type_ = 0;
  VXSendFecParams* send_fec_ = nullptr;
  VXTrackStreamInfo* track_ = nullptr;
  bool audio_early_flush_ = false;   // from the engine configuration
  bool video_key_priority_ = false;  // from the engine configuration
};

class VXNetFecGeneratorNodeFactory : public VXNodeFactory {
 public:
  // Reads a VXNetFecGeneratorConfig for the layer (0 without one).
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
