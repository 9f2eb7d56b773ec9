#pragma once

// Carries one subscribed audio stream from the network transport pipeline to
// the audio engine: packet recovery "PkRc", decryption "NEncD" when the
// stream is encrypted, and the audio jitter buffer "NAJb", from which the
// audio engine's output stream pulls through the output sink (or, in output
// mode 2, the application's poller node "AESO"). A node whose factory is
// missing is left out with the links that touch it; one line names it.
//
// Construction, start and stop run on the media engine's worker thread;
// pulls and decoded-frame reports come from the audio engine's threads and
// rely on the jitter buffer's own lock. Messages of type 10 arrive
// synchronously on their sender's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "src/vexa/audio/qae/quill_audio_stream.h"
#include "src/vexa/base/vx_clock.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"

namespace vexa {

class VXAudioReceivePipeline;
struct VXAudioRecvInfo;

// Answers the output stream's pulls from the jitter buffer and hands decoded
// frames to the stream's decoded-audio observer.
class VXBAOutputSink : public qae::QuillAudioOutputSink,
                       public qae::QuillAudioOutputFrameObserver {
 public:
  VXBAOutputSink(VXAudioReceivePipeline* pipeline, VXAudioRecvInfo* record,
                 VXDecodedAudioProxy* observer, std::shared_ptr<VXClock> clock);
  ~VXBAOutputSink() override;

  int pull_packet(qae::QuillAudioPacket* packet, qae::QuillAudioPullRequest* request) override;
  int on_decoded_frame(qae::QuillAudioOutputStream* stream,
                       const qae::QuillAudioDecodedFrame& frame) override;

  VXInputPort* input_port() { return &input_port_; }
  void reset_time_stamp() { has_time_stamp_ = false; }

 private:
  VXAudioReceivePipeline* pipeline_;
  VXAudioRecvInfo* record_;
  VXDecodedAudioProxy* observer_;
  VXInputPort input_port_;
  bool has_time_stamp_ = false;
  int64_t time_stamp_us_ = 0;
  int64_t extra_ = 0;
  std::shared_ptr<VXClock> clock_;
};

class VXAudioReceivePipeline : public VXPipeline {
 public:
  static constexpr int32_t kMsgOutputOption = 10;

  // `clock` times the first decoded frame; the steady clock when empty.
  VXAudioReceivePipeline(const VXNodeFactoryMap* factories, VXGlobalContext* global_context,
                         const std::string& name, VXMessageManager* manager,
                         std::shared_ptr<VXAudioReceivePipelineConfig> config,
                         std::shared_ptr<VXClock> clock = nullptr);
  ~VXAudioReceivePipeline() override;

  // Subscribe to type-10 messages and start the output stream / the reverse.
  void start();
  void stop();

  VXInputPort* request_transport_input_port(uint32_t pipeline_id) override;
  VXOutputPort* request_jitter_buffer_output_port(uint32_t pipeline_id);
  bool handle_message(const VXMessage& message) override;
  void release_input_port_by_pipeline_id(uint32_t id) override;
  // The network transport pipeline drives both sides of the link.
  bool link_pipeline(VXPipeline*) override { return true; }
  void unlink_pipeline(VXPipeline*) override {}

  VXNode* packet_recovery() const { return packet_recovery_; }
  VXNode* jitter_buffer() const { return jitter_buffer_; }
  VXNode* external_output_node() const { return external_output_; }
  VXBAOutputSink* output_sink() const { return sink_.get(); }
  int32_t output_mode() const { return output_mode_; }

 private:
  VXMessageFilter option_filter() const;

  VXNode* packet_recovery_ = nullptr;
  VXNode* jitter_buffer_ = nullptr;
  VXNode* external_output_ = nullptr;
  std::unique_ptr<VXBAOutputSink> sink_;
  qae::QuillAudioOutputStream* output_stream_ = nullptr;
  qae::IQuillAudioEngine* audio_engine_ = nullptr;
  int32_t output_mode_ = 0;
  VXAudioRecvInfo* record_ = nullptr;
  std::shared_ptr<void> kept_alive_;
  std::shared_ptr<VXAudioReceivePipelineConfig> config_;
};

}  // namespace vexa
