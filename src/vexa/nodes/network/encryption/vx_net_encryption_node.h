#pragma once

// Applies media encryption inside a pipeline: whole encoded video frames and
// RTP payloads are encrypted in send pipelines and decrypted in receive
// pipelines.

#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/nodes/network/encryption/vx_net_aes_encryption_interface.h"

namespace vexa {

struct VXPipelineInfo;

class VXNetEncryptionNode : public VXNode {
 public:
  // The cipher is built on entering kReady, once the pipeline says which way
  // the node works: receive pipelines (audio receive, video decode) decrypt,
  // every other pipeline encrypts.
  // `application`: the application's encryption stage, or none. With an AES
  // cipher both run (AES first when encrypting); type 1 uses it alone.
  VXNetEncryptionNode(int32_t cipher_type, std::vector<uint8_t> key,
                      std::shared_ptr<VXNetEncyptionInterface> application = nullptr);
  ~VXNetEncryptionNode() override;

  int32_t on_state_change(int32_t from, int32_t to) override;
  int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) override;
  int32_t on_pull_buffer(VXOutputPort* port, std::unique_ptr<VXBuffer>* buffer_out,
                         VXPullBufferOptions* options) override;
  int32_t on_push_buffers(VXInputPort* port, VXBufferBatch* batch) override;

  bool encrypts() const { return encrypt_; }
  bool has_interface() const { return interface_ != nullptr; }
  // The clock of the encryption-time statistic (a VXSystemClock by default).
  void set_clock(std::shared_ptr<VXClock> clock) { clock_ = std::move(clock); }

  // Result of a push or pull that dropped its buffer.
  static constexpr int32_t kDropped = 1002;

 private:
  // The transformed buffer, or null when the media is to be dropped.
  std::unique_ptr<VXBuffer> Transform(std::unique_ptr<VXBuffer> buffer);
  std::unique_ptr<VXBuffer> TransformWith(std::unique_ptr<VXBuffer> buffer);

  const int32_t cipher_type_;
  std::vector<uint8_t> key_;
  bool encrypt_ = true;
  std::shared_ptr<VXNetEncyptionInterface> interface_;
  std::shared_ptr<VXNetEncyptionInterface> application_;
  std::shared_ptr<VXClock> clock_;
  VXPipelineInfo* pipeline_info_ = nullptr;
};

class VXNetEncryptionFactory : public VXNodeFactory {
 public:
  // Reads a VXNetEncryptionConfig; no configuration gives a pass-through node.
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
