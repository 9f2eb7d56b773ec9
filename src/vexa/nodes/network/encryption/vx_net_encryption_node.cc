#include "src/vexa/nodes/network/encryption/vx_net_encryption_node.h"

#include <openssl/crypto.h>

#include <cstring>

#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"

namespace vexa {

namespace {

bool IsReceivePipeline(int32_t type) {
  return type == kVXPipelineAudioReceive || type == kVXPipelineVideoDecode;
}

// The frame's bytes as one block: its only byte memory as it is, or its byte
// memories joined; null when a memory holds no plain bytes.
VXMediaBlock FrameBlock(const VXBuffer& frame) {
  std::vector<const VXByteMemory*> parts;
  size_t total = 0;
  for (const VXMemoryRef& memory : frame.memories()) {
    const VXByteMemory* bytes = memory ? memory->byte_memory() : nullptr;
    if (bytes == nullptr) return nullptr;
    parts.push_back(bytes);
    total += bytes->size();
  }
  if (parts.empty()) return nullptr;
  if (parts.size() == 1) {
    return std::static_pointer_cast<VXByteMemory>(frame.memories().front());
  }
  auto joined = std::make_shared<VXByteMemory>(total);
  if (joined->data() == nullptr) return nullptr;
  for (const VXByteMemory* part : parts) joined->append(*part);
  return joined;
}

}  // namespace

VXNetEncryptionNode::VXNetEncryptionNode(int32_t cipher_type, std::vector<uint8_t> key,
                                         std::shared_ptr<VXNetEncyptionInterface> application)
    : cipher_type_(cipher_type),
      key_(std::move(key)),
      application_(std::move(application)),
      clock_(std::make_shared<VXSystemClock>()) {}

VXNetEncryptionNode::~VXNetEncryptionNode() {
  if (!key_.empty()) OPENSSL_cleanse(key_.data(), key_.size());
}

int32_t VXNetEncryptionNode::on_state_change(int32_t from, int32_t to) {
  (void)from;
  if (to != kVXStateReady) return 0;
  pipeline_info_ = nullptr;
  if (pipeline() != nullptr) {
    VXGlobalContext* context = pipeline()->global_context();
    if (context == nullptr) return 1;
    pipeline_info_ = context->find_pipeline_info(static_cast<int32_t>(pipeline()->pipeline_id()));
  }
  encrypt_ = !(pipeline() != nullptr && IsReceivePipeline(pipeline()->pipeline_type()));
  std::shared_ptr<VXNetEncyptionInterface> aes =
      CreateAesEncryption(cipher_type_, key_.data(), key_.size(), encrypt_);
  if (aes && application_) {
    interface_ = std::make_shared<VXNetEncryptionInterfaceLinker>(std::move(aes), application_);
  } else if (aes) {
    interface_ = std::move(aes);
  } else {
    interface_ = application_;
  }
  return 0;
}

std::unique_ptr<VXBuffer> VXNetEncryptionNode::Transform(std::unique_ptr<VXBuffer> buffer) {
  if (!interface_ || !buffer) return buffer;
  const int64_t start_ms = clock_->now() / 1000000;
  std::unique_ptr<VXBuffer> result = TransformWith(std::move(buffer));
  if (result && pipeline_info_ != nullptr) {
    pipeline_info_->encryption_time_spend.fetch_add(clock_->now() / 1000000 - start_ms,
                                                    std::memory_order_relaxed);
  }
  return result;
}

std::unique_ptr<VXBuffer> VXNetEncryptionNode::TransformWith(std::unique_ptr<VXBuffer> buffer) {
  if (buffer->type() == kVXBufferEncodedVideo) {
    VXMediaBlock block = FrameBlock(*buffer);
    if (!block) return nullptr;
    VXMediaBlock result = encrypt_ ? interface_->encrypt(std::move(block))
                                   : interface_->decrypt(std::move(block));
    if (!result) return nullptr;
    if (encrypt_) buffer->video_stream_meta()->encrypted = true;
    buffer->replace_memory(std::move(result));
    return buffer;
  }
  if (buffer->type() == kVXBufferRtp) {
    VXNetRtpPacket packet(std::move(buffer));
    if (packet.dropped() || packet.payload() == nullptr) return nullptr;
    // A view of the payload: the interface reads it and answers a new block.
    auto view = std::make_shared<VXByteMemory>(const_cast<uint8_t*>(packet.payload()),
                                               packet.payload_size(), false, nullptr);
    const VXByteMemory* view_of_payload = view.get();
    VXMediaBlock result =
        encrypt_ ? interface_->encrypt(std::move(view)) : interface_->decrypt(std::move(view));
    if (!result) return nullptr;
    if (result.get() == view_of_payload) {
      // A stage that handed the view back unchanged: the payload it points
      // into is about to be replaced, so keep a copy.
      auto copy = std::make_shared<VXByteMemory>(result->size());
      if (copy->data() == nullptr && result->size() != 0) return nullptr;
      copy->append(result->data(), result->size());
      result = std::move(copy);
    }
    const size_t size = result->size();
    packet.SetPayloadMemory(std::move(result), 0, size);
    return packet.Release();
  }
  return buffer;
}

int32_t VXNetEncryptionNode::on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) {
  (void)port;
  if (state() != kVXStatePlaying) return kDropped;
  std::unique_ptr<VXBuffer> result = Transform(std::move(buffer));
  if (!result) return kDropped;
  VXOutputPort* output = first_output_port();
  if (output == nullptr) return kVXFlowNotLinked;
  return output->push_buffer(std::move(result));
}

int32_t VXNetEncryptionNode::on_pull_buffer(VXOutputPort* port,
                                            std::unique_ptr<VXBuffer>* buffer_out,
                                            VXPullBufferOptions* options) {
  (void)port;
  VXInputPort* input = first_input_port();
  if (input == nullptr || buffer_out == nullptr) return kVXFlowNotLinked;
  const int32_t result = input->pull_buffer(buffer_out, options);
  if (interface_ && *buffer_out) {
    *buffer_out = Transform(std::move(*buffer_out));
    if (!*buffer_out) return kDropped;
  }
  return result;
}

int32_t VXNetEncryptionNode::on_push_buffers(VXInputPort* port, VXBufferBatch* batch) {
  if (batch == nullptr) return 0;
  int32_t first_failure = 0;
  for (auto& buffer : batch->buffers) {
    const int32_t result = on_push_buffer(port, std::move(buffer));
    if (first_failure == 0 && result != 0) first_failure = result;
  }
  batch->buffers.clear();
  return first_failure;
}

std::unique_ptr<VXNode> VXNetEncryptionFactory::create(VXNodeConfig* config) {
  auto* encryption = dynamic_cast<VXNetEncryptionConfig*>(config);
  if (encryption == nullptr) return std::make_unique<VXNetEncryptionNode>(0, std::vector<uint8_t>());
  return std::make_unique<VXNetEncryptionNode>(encryption->cipher_type, encryption->key,
                                               encryption->custom_handler);
}

}  // namespace vexa
