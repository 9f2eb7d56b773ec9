#pragma once

// Carries one published audio stream to the network transport pipeline. The
// audio engine's input stream hands encoded 10 ms frames to the pipeline's
// input sink (or, in input mode 2, the application pushes encoded frames
// into "AESI"); they go through the packetizer "NPP", encryption "NEnc" when
// the stream is encrypted, and the FEC generator "NFG", whose output the
// network transport pipeline takes over. A node whose factory is missing is
// left out: the link around it is skipped and one line names it.
//
// Construction, start, stop, link and unlink run on the media engine's
// worker thread; the sink's on_encoded_frame runs on the audio engine's
// encoder thread and keeps no lock of its own.

#include <cstdint>
#include <memory>
#include <string>

#include "src/vexa/audio/qae/quill_audio_stream.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"

namespace vexa {

class VXAudioSendPipeline;
struct VXAudioSendInfo;
struct VXTrackStreamInfo;

// Wraps the input stream's encoded frames into media buffers and pushes them
// through its own output port into the packetizer.
class VXBAInputSink : public qae::QuillAudioInputSink, public VXMessageHandler {
 public:
  VXBAInputSink(VXAudioSendPipeline* pipeline, VXAudioSendInfo* record,
                VXGlobalContext* global_context, VXTrackStreamInfo* track_record);
  ~VXBAInputSink() override;

  // 0 pushed, -1 dropped.
  int on_encoded_frame(qae::QuillAudioInputStream* stream,
                       const qae::QuillAudioEncodedFrame& frame) override;
  bool handle_message(const VXMessage&) override { return false; }

  VXOutputPort* output_port() { return &output_port_; }
  uint32_t mismatch_count() const { return mismatch_count_; }
  uint32_t out_of_memory_count() const { return out_of_memory_count_; }

  // The format the record asks of the input stream.
  static qae::QuillAudioStreamFormat DesiredFormat(const VXAudioSendInfo& record);
  // 10000..10005 kept, anything else 10006.
  static int32_t MapCodec(int32_t codec_type);
  // Tests replace the allocation to see the out-of-memory path.
  void set_allocator(std::unique_ptr<VXByteMemory> (*allocate)(size_t)) { allocate_ = allocate; }

 private:
  VXAudioSendPipeline* pipeline_;
  VXAudioSendInfo* record_;
  VXOutputPort output_port_;
  VXGlobalContext* global_context_;
  VXTrackStreamInfo* track_record_;
  uint32_t mismatch_count_ = 0;
  uint32_t out_of_memory_count_ = 0;
  std::unique_ptr<VXByteMemory> (*allocate_)(size_t);
};

class VXAudioSendPipeline : public VXPipeline {
 public:
  VXAudioSendPipeline(const VXNodeFactoryMap* factories, VXGlobalContext* global_context,
                      const std::string& name, VXMessageManager* manager,
                      std::shared_ptr<VXAudioSendPipelineConfig> config);
  ~VXAudioSendPipeline() override;

  // Attach the sink to the input stream and start it / stop it and detach.
  void start();
  void stop();

  // Only the network transport pipeline.
  bool link_pipeline(VXPipeline* other) override;
  void unlink_pipeline(VXPipeline* other) override;
  void release_output_port_by_pipeline_id(uint32_t id) override;

  VXInputPort* request_packetizer_input_port(uint32_t pipeline_id);
  VXOutputPort* request_fec_output_port(uint32_t pipeline_id);

  VXNode* packetizer() const { return packetizer_; }
  VXNode* fec_generator() const { return fec_generator_; }
  VXNode* external_input_node() const { return external_input_; }
  VXBAInputSink* input_sink() const { return sink_.get(); }
  int32_t input_mode() const { return input_mode_; }

 private:
  // Links `from` to `to` (push) when both exist; answers the new last node.
  VXNode* chain(VXNode* from, VXNode* to);
  // The stream options, mute and format of a new input stream.
  void configure_input_stream();

  VXNode* packetizer_ = nullptr;
  VXNode* fec_generator_ = nullptr;
  VXNode* external_input_ = nullptr;
  std::unique_ptr<VXBAInputSink> sink_;
  std::shared_ptr<qae::QuillAudioInputStream> input_stream_;
  bool external_input_stream_ = false;
  VXAudioSendInfo* record_ = nullptr;
  VXTrackStreamInfo* track_record_ = nullptr;
  int32_t input_mode_ = 0;
  bool mline_flag_ = false;
  bool mline_mode_ = false;
  std::shared_ptr<VXAudioSendPipelineConfig> config_;
};

}  // namespace vexa
