#include "src/vexa/nodes/media_transport/vx_media_transport.h"

namespace vexa {

VXMediaTransportAudioFrame::VXMediaTransportAudioFrame()
    : buffer_(std::make_unique<VXBuffer>(kVXBufferEncodedAudio)) {}

VXMediaTransportAudioFrame::VXMediaTransportAudioFrame(std::unique_ptr<VXBuffer> buffer)
    : buffer_(std::move(buffer)) {}

std::unique_ptr<VXMediaTransportAudioFrame> VXMediaTransportAudioFrame::Wrap(
    const uint8_t* data, size_t size, int32_t channels, int32_t sample_rate, int64_t timestamp_us,
    uint8_t flag) {
  auto frame = std::make_unique<VXMediaTransportAudioFrame>();
  frame->set_timestamp_us(timestamp_us);
  frame->set_sample_rate(sample_rate);
  frame->set_channels(channels);
  frame->set_flag(flag);
  frame->buffer_->add_memory(std::make_shared<VXByteMemory>(const_cast<uint8_t*>(data), size,
                                                            false, nullptr));
  return frame;
}

const uint8_t* VXMediaTransportAudioFrame::data() const {
  if (!buffer_) return nullptr;
  VXMemory* memory = buffer_->memory_at(0);
  const VXByteMemory* bytes = memory ? memory->byte_memory() : nullptr;
  return bytes ? bytes->data() : nullptr;
}

size_t VXMediaTransportAudioFrame::size() const {
  if (!buffer_) return 0;
  VXMemory* memory = buffer_->memory_at(0);
  const VXByteMemory* bytes = memory ? memory->byte_memory() : nullptr;
  return bytes ? bytes->size() : 0;
}

void VXMediaTransportAudioFrame::set_timestamp_us(int64_t us) {
  if (buffer_) buffer_->set_timestamp_us(us);
}

int64_t VXMediaTransportAudioFrame::timestamp_us() const {
  return buffer_ ? buffer_->timestamp() / 1000 : 0;
}

void VXMediaTransportAudioFrame::set_channels(int32_t channels) {
  if (auto* meta = buffer_ ? buffer_->audio_stream_meta() : nullptr) meta->channels = channels;
}

void VXMediaTransportAudioFrame::set_sample_rate(int32_t rate) {
  if (auto* meta = buffer_ ? buffer_->audio_stream_meta() : nullptr) meta->sample_rate = rate;
}

void VXMediaTransportAudioFrame::set_flag(uint8_t flag) {
  if (auto* meta = buffer_ ? buffer_->audio_stream_meta() : nullptr) meta->flags[0] = flag;
}

void VXMediaTransportAudioFrame::set_rtp_timestamp(uint32_t rtp) {
  if (auto* meta = buffer_ ? buffer_->audio_stream_meta() : nullptr) meta->rtp_timestamp = rtp;
}

int32_t VXMediaTransportSinkInternal::push_video_frame(std::unique_ptr<VXMediaTransportVideoFrame>) {
  return kVXTransportNotSupported;
}

int32_t VXMediaTransportSinkInternal::push_audio_frame(std::unique_ptr<VXMediaTransportAudioFrame>) {
  return kVXTransportNotSupported;
}

void VXMediaTransportProxy::register_sink(VXMediaTransportSinkInternal* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = sink;
}

void VXMediaTransportProxy::unregister_sink() {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = nullptr;
}

VXMediaTransportSinkInternal* VXMediaTransportProxy::sink() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sink_;
}

int32_t VXMediaTransportProxy::push_audio_frame(std::unique_ptr<VXMediaTransportAudioFrame> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sink_ == nullptr) return kVXTransportDropped;
  return sink_->push_audio_frame(std::move(frame));
}

int32_t VXMediaTransportProxy::push_video_frame(std::unique_ptr<VXMediaTransportVideoFrame> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sink_ == nullptr) return kVXTransportDropped;
  return sink_->push_video_frame(std::move(frame));
}

}  // namespace vexa
