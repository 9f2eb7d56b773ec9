// Encoded audio frames through the audio send pipeline built from the node
// factory catalogue: the input sink, the packetizer and the FEC generator,
// into a counting node where the network transport pipeline would be.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_audio_send_pipeline.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"

namespace vexa {
namespace {

class AudioSendBenchCounter : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer>) override {
    ++count;
    return kVXFlowOk;
  }
  int32_t on_push_buffers(VXInputPort*, VXBufferBatch* batch) override {
    count += static_cast<int64_t>(batch ? batch->size() : 0);
    return kVXFlowOk;
  }
  int64_t count = 0;
};

void BM_AudioSendChain(benchmark::State& state) {
  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXMessageManager manager;
  VXGlobalContext context;
  context.add_audio_send_stream(4);
  auto config = std::make_shared<VXAudioSendPipelineConfig>();
  config->pipeline_id = 4;
  VXAudioSendPipeline pipeline(&factories, &context, "audio_send_pipeline_4", &manager, config);
  AudioSendBenchCounter counter;
  counter.set_state(kVXStateReady);
  if (pipeline.fec_generator() != nullptr) {
    VXNode::connect_ports(pipeline.request_fec_output_port(4), counter.request_new_input_port({}));
  }
  pipeline.set_state(kVXStateReady);
  pipeline.set_state(kVXStatePlaying);
  std::vector<uint8_t> payload(120, 0x5a);
  qae::QuillAudioEncodedFrame frame;
  frame.data = payload.data();
  frame.size = static_cast<int32_t>(payload.size());
  frame.format.codec_type = qae::kQuillCodecOpus;
  frame.format.sample_rate = 48000;
  frame.format.channel_num = 1;
  frame.format.bitrate_bps = 32000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pipeline.input_sink()->on_encoded_frame(nullptr, frame));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["out"] = static_cast<double>(counter.count);
  pipeline.set_state(kVXStateNull);
}
BENCHMARK(BM_AudioSendChain);

}  // namespace
}  // namespace vexa

BENCHMARK_MAIN();
