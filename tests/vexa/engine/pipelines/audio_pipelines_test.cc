// The audio send and receive pipelines: their graphs by mode and cipher,
// absent nodes, the audio engine stream wiring of their sinks, and encoded
// audio carried from the application's input node through the network
// transport pipeline to the application's output poller.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_audio_receive_pipeline.h"
#include "src/vexa/engine/pipelines/vx_audio_send_pipeline.h"
#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/nodes/media_transport/vx_audio_ext_stream_nodes.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

// Pushes every buffer on to its first output port.
class ApForwardNode : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    VXOutputPort* out = first_output_port();
    return out ? out->push_buffer(std::move(buffer)) : kVXFlowNotLinked;
  }
};

// Keeps what is pushed; hands it out in order on pulls.
class ApQueueNode : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(buffer));
    return kVXFlowOk;
  }
  int32_t on_pull_buffer(VXOutputPort*, std::unique_ptr<VXBuffer>* out,
                         VXPullBufferOptions* options) override {
    std::lock_guard<std::mutex> lock(mutex);
    last_options = *options;
    options->result = 7;
    if (queue.empty()) return 0;
    *out = std::move(queue.front());
    queue.pop_front();
    return 0;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return queue.size();
  }
  std::mutex mutex;
  std::deque<std::unique_ptr<VXBuffer>> queue;
  VXPullBufferOptions last_options;
};

// The transport node of a loopback: media pushed in by the congestion
// controller comes back out on the stream port of `receive_id`.
class ApLoopbackTransportNode : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    for (VXOutputPort* out : output_ports()) {
      const VXMessageValue* id = out->find_property(kVXPortPipelineId);
      if (id != nullptr && id->as_u32() == receive_id) return out->push_buffer(std::move(buffer));
    }
    return kVXFlowNotLinked;
  }
  static uint32_t receive_id;
};
uint32_t ApLoopbackTransportNode::receive_id = 0;

template <class Node>
class ApNodeFactoryOf : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig*) override { return std::make_unique<Node>(); }
};

// The real output node, on a test clock whose sleeps move the clock.
class ApClockedOutputFactory : public VXNodeFactory {
 public:
  explicit ApClockedOutputFactory(std::shared_ptr<corvane_test::ManualVXClock> clock)
      : clock_(std::move(clock)) {}
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override {
    VXAudioExtStreamOutputNodeConfig c = *dynamic_cast<VXAudioExtStreamOutputNodeConfig*>(config);
    auto clock = clock_;
    c.clock = clock;
    c.sleep_us = [clock](int64_t us) {
      clock->ms += us / 1000;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    return std::make_unique<VXAudioExtStreamOutputNode>(c);
  }

 private:
  std::shared_ptr<corvane_test::ManualVXClock> clock_;
};

VXNodeFactoryMap ApFactoriesFor(const std::vector<std::string>& names) {
  VXNodeFactoryMap map;
  for (const std::string& name : names) {
    if (name == "audio_jitterbuffer") {
      register_factory(&map, name, std::make_unique<ApNodeFactoryOf<ApQueueNode>>());
    } else {
      register_factory(&map, name, std::make_unique<ApNodeFactoryOf<ApForwardNode>>());
    }
  }
  return map;
}

// "A>B(mode)" for every link among the pipeline's children, sorted.
std::vector<std::string> ApLinks(VXPipeline& pipeline) {
  std::vector<std::string> links;
  for (VXNode* node : pipeline.children()) {
    for (VXOutputPort* out : node->output_ports()) {
      if (out->peer() && out->peer()->node()) {
        links.push_back(node->name() + ">" + out->peer()->node()->name() +
                        (out->link_mode() == kVXLinkPull ? "(pull)" : "(push)"));
      }
    }
  }
  std::sort(links.begin(), links.end());
  return links;
}

std::vector<std::string> ApSorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> ApNames(VXPipeline& pipeline) {
  std::vector<std::string> names;
  for (VXNode* node : pipeline.children()) names.push_back(node->name());
  return names;
}

const std::vector<std::string> kApAudioNodes = {
    "packet_packetizer", "net_fec_generator",      "net_encryption",         "packet_recovery",
    "audio_jitterbuffer", "audio_ext_stream_input", "audio_ext_stream_output"};

// An input stream that records what the pipeline asks of it.
class ApRecordingInputStream : public qae::QuillAudioInputStream {
 public:
  int set_mute(bool mute) override {
    calls.push_back(std::string("mute ") + (mute ? "1" : "0"));
    return 0;
  }
  int set_value(int32_t key, bool value) override {
    calls.push_back(std::to_string(key) + "=" + (value ? "true" : "false"));
    return 0;
  }
  int set_value(int32_t key, int32_t value) override {
    calls.push_back(std::to_string(key) + "=" + std::to_string(value));
    return 0;
  }
  int update_stream_format(const qae::QuillAudioStreamFormat& f) override {
    calls.push_back("format " + std::to_string(f.codec_type) + "/" + std::to_string(f.sample_rate) +
                    "/" + std::to_string(f.channel_num) + "/" + std::to_string(f.bitrate_bps));
    return 0;
  }
  int set_input_stream_sink(qae::QuillAudioInputSink* s) override {
    sink = s;
    calls.push_back(s ? "sink" : "sink null");
    return 0;
  }
  int start_stream() override {
    calls.push_back("start");
    return 0;
  }
  int stop_stream() override {
    calls.push_back("stop");
    return 0;
  }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
  qae::QuillAudioInputSink* sink = nullptr;
};

class ApRecordingOutputStream : public qae::QuillAudioOutputStream {
 public:
  int set_gain(int gain) override {
    calls.push_back("gain " + std::to_string(gain));
    return 0;
  }
  int set_gain_with_fade(int, int) override { return 0; }
  int set_spatial_render_info(qae::QuillAudioSpatialRenderInfo) override { return 0; }
  int set_stream_format(const qae::QuillAudioStreamFormat& f) override {
    calls.push_back("format " + std::to_string(f.codec_type) + "/" + std::to_string(f.sample_rate) +
                    "/" + std::to_string(f.channel_num) + "/" + std::to_string(f.aac_aot));
    return 0;
  }
  int set_output_stream_sink(qae::QuillAudioOutputSink* s) override {
    calls.push_back(s ? "sink" : "sink null");
    return 0;
  }
  int set_frame_observer(qae::QuillAudioOutputFrameObserver* o) override {
    calls.push_back(o ? "observer" : "observer null");
    return 0;
  }
  int set_value(int32_t key, bool value) override {
    calls.push_back(std::to_string(key) + "=" + (value ? "true" : "false"));
    return 0;
  }
  int start_stream() override {
    calls.push_back("start");
    return 0;
  }
  int stop_stream() override {
    calls.push_back("stop");
    return 0;
  }
  int32_t get_stream_id() const override { return 31; }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
};

class ApRecordingAudioEngine : public qae::IQuillAudioEngine {
 public:
  int destroy_output_stream(qae::QuillAudioOutputStream* stream) override {
    destroyed.push_back(stream);
    return 0;
  }
  std::vector<qae::QuillAudioOutputStream*> destroyed;
};

class ApDecodedRecorder : public VXDecodedAudioProxy {
 public:
  void on_audio_frame(std::unique_ptr<VXMediaTransportAudioFrame> frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    const uint8_t* data = frame->data();
    payloads.emplace_back(data, data + frame->size());
    times_us.push_back(frame->timestamp_us());
  }
  void on_output_stream(const std::string& id) override {
    std::lock_guard<std::mutex> lock(mutex);
    stream_ids.push_back(id);
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return payloads.size();
  }
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<int64_t> times_us;
  std::vector<std::string> stream_ids;
};

// ---- audio send ----

TEST(AudioSendPipelineTest, GraphByInputModeAndCipher) {
  struct Case {
    int32_t input_mode;
    int32_t cipher;
    std::vector<std::string> links;
    bool sink;
  };
  const Case cases[] = {
      {0, 0, {"NPP>NFG(push)"}, true},
      {1, 3, {"NPP>NEnc(push)", "NEnc>NFG(push)"}, true},
      {2, 0, {"AESI>NPP(push)", "NPP>NFG(push)"}, false},
      {2, 3, {"AESI>NPP(push)", "NPP>NEnc(push)", "NEnc>NFG(push)"}, false},
  };
  VXNodeFactoryMap factories = ApFactoriesFor(kApAudioNodes);
  VXMessageManager manager;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.input_mode) + "/" + std::to_string(c.cipher));
    auto config = std::make_shared<VXAudioSendPipelineConfig>();
    config->pipeline_id = 4;
    config->input_mode = c.input_mode;
    config->cipher_type = c.cipher;
    VXAudioSendPipeline pipeline(&factories, nullptr, "audio_send_pipeline_4", &manager, config);
    EXPECT_EQ(pipeline.pipeline_type(), kVXPipelineAudioSend);
    EXPECT_EQ(ApLinks(pipeline), ApSorted(c.links));
    ASSERT_EQ(pipeline.input_sink() != nullptr, c.sink);
    if (c.sink) {
      // The sink's own port feeds a packetizer port carrying the pipeline id.
      VXInputPort* in = pipeline.input_sink()->output_port()->peer();
      ASSERT_NE(in, nullptr);
      EXPECT_EQ(in->node(), pipeline.packetizer());
      EXPECT_EQ(in->find_property(kVXPortPipelineId)->as_u32(), 4u);
      EXPECT_EQ(in->link_mode(), kVXLinkPush);
    }
    for (VXNode* node : pipeline.children()) EXPECT_EQ(node->pipeline(), &pipeline);
  }
}

TEST(AudioSendPipelineTest, AbsentNodesAreSkippedAndLogged) {
  struct Case {
    std::vector<std::string> factories;
    int32_t cipher;
    std::vector<std::string> nodes;
    std::vector<std::string> links;
    const char* missing;
  };
  const Case cases[] = {
      // No packetizer: nothing links to the FEC generator.
      {{"net_fec_generator"}, 0, {"NFG"}, {}, "packet_packetizer"},
      {{"packet_packetizer"}, 0, {"NPP"}, {}, "net_fec_generator"},
      // No encryption node for an encrypted stream: the packetizer is not
      // bridged to the FEC generator, so nothing leaves in the clear.
      {{"packet_packetizer", "net_fec_generator"}, 5, {"NPP", "NFG"}, {}, "net_encryption"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    corvane_test::RtcLogCapture log;
    VXNodeFactoryMap factories = ApFactoriesFor(c.factories);
    VXMessageManager manager;
    auto config = std::make_shared<VXAudioSendPipelineConfig>();
    config->pipeline_id = 4;
    config->cipher_type = c.cipher;
    VXAudioSendPipeline pipeline(&factories, nullptr, "s", &manager, config);
    EXPECT_EQ(ApNames(pipeline), c.nodes);
    EXPECT_EQ(ApLinks(pipeline), ApSorted(c.links));
    EXPECT_EQ(log.Count(rtc::LS_ERROR, std::string("cannot find node factory for name: ") +
                                           c.missing),
              1);
  }
}

TEST(AudioSendPipelineTest, InputStreamOptionsStartAndStop) {
  struct Case {
    bool mline_flag;
    bool mline_mode;
    bool external;
    int32_t loss_rate;
    std::vector<std::string> options;  // after the common ones
    std::vector<std::string> start;
    std::vector<std::string> stop;
  };
  const std::vector<std::string> screen = {"10003=false", "10004=true", "10001=false",
                                           "10017=true"};
  const Case cases[] = {
      {false, false, false, -1,
       {"10003=true", "10004=true", "10001=true", "10017=false"}, {"sink", "start"},
       {"stop", "sink null"}},
      {false, true, false, 12,
       {"10009=12", "10003=true", "10004=false", "10001=true", "10017=false"},
       {"sink", "start"}, {"stop", "sink null"}},
      // Screen audio without the m-line mode: the sink is set, the stream is
      // not started, and stopping still stops it (not external).
      {true, false, false, -1, screen, {"sink"}, {"stop", "sink null"}},
      {true, true, true, -1, screen, {"sink", "start"}, {"stop", "sink null"}},
      // An input stream the track handed over is neither started nor stopped.
      {false, false, true, -1,
       {"10003=true", "10004=true", "10001=true", "10017=false"}, {"sink"}, {"sink null"}},
  };
  corvane_test::RtcLogCapture log;
  VXNodeFactoryMap factories = ApFactoriesFor(kApAudioNodes);
  VXMessageManager manager;
  VXGlobalContext context;
  context.add_audio_send_stream(4);
  VXAudioSendInfo* record = context.find_audio_send_info(4);
  ASSERT_NE(record, nullptr);
  record->audio_enc_params.dtx = true;
  record->option_value = 9;
  record->muted = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mline_flag) + std::to_string(c.mline_mode) +
                 std::to_string(c.external));
    record->loss_rate = c.loss_rate;
    auto stream = std::make_shared<ApRecordingInputStream>();
    auto config = std::make_shared<VXAudioSendPipelineConfig>();
    config->pipeline_id = 4;
    config->input_stream = stream;
    config->mline_flag = c.mline_flag;
    config->mline_mode = c.mline_mode;
    config->external_input_stream = c.external;
    VXAudioSendPipeline pipeline(&factories, &context, "s", &manager, config);
    std::vector<std::string> want = {"10007=true", "10008=false", "10014=false", "10015=9"};
    want.insert(want.end(), c.options.begin(), c.options.end());
    want.push_back("mute 1");
    want.push_back("format 10001/48000/1/32000");
    EXPECT_EQ(stream->take(), want);
    pipeline.start();
    EXPECT_EQ(stream->take(), c.start);
    EXPECT_EQ(stream->sink, pipeline.input_sink());
    pipeline.stop();
    EXPECT_EQ(stream->take(), c.stop);
  }
  EXPECT_EQ(log.Count(rtc::LS_INFO, "create audio send, mline: 1, is screen: 0, use dtx: 1, "
                                    "use fec: 0, set loss rate: 12, is external input:0"),
            1);

  // Input mode 2 and a pipeline without stream touch no stream.
  auto stream = std::make_shared<ApRecordingInputStream>();
  auto external = std::make_shared<VXAudioSendPipelineConfig>();
  external->pipeline_id = 4;
  external->input_mode = 2;
  external->input_stream = stream;
  VXAudioSendPipeline pushed(&factories, &context, "s", &manager, external);
  pushed.start();
  pushed.stop();
  EXPECT_TRUE(stream->calls.empty());
}

// Collects the buffers the sink pushes.
class ApBufferCollector : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    buffers.push_back(std::move(buffer));
    return kVXFlowOk;
  }
  std::vector<std::unique_ptr<VXBuffer>> buffers;
};

std::unique_ptr<VXByteMemory> ApFailingAllocation(size_t) {
  return std::make_unique<VXByteMemory>(nullptr, 0, false, nullptr);
}

TEST(AudioSendPipelineTest, SinkWrapsMatchingFramesAndDropsTheRest) {
  corvane_test::RtcLogCapture log;
  VXNodeFactoryMap factories;
  VXMessageManager manager;
  VXGlobalContext context;
  context.add_audio_send_stream(4);
  VXAudioSendInfo* record = context.find_audio_send_info(4);
  auto config = std::make_shared<VXAudioSendPipelineConfig>();
  config->pipeline_id = 4;
  VXAudioSendPipeline pipeline(&factories, &context, "s", &manager, config);
  VXBAInputSink* sink = pipeline.input_sink();
  ASSERT_NE(sink, nullptr);
  ApBufferCollector collector;
  collector.set_state(kVXStateReady);
  VXNode::connect_ports(sink->output_port(), collector.request_new_input_port({}));

  ApRecordingInputStream stream;
  const uint8_t payload[] = {1, 2, 3, 4, 5};
  qae::QuillAudioEncodedFrame frame;
  frame.data = payload;
  frame.size = sizeof(payload);
  frame.format.codec_type = qae::kQuillCodecOpus;
  frame.format.sample_rate = 48000;
  frame.format.channel_num = 1;
  frame.format.bitrate_bps = 32000;
  frame.meta_id = 0x1234;
  frame.range_count = 2;
  frame.ranges[1][1] = 77;
  frame.frame_kind = 9;
  frame.encode_time_ns = 111;
  frame.capture_time_ns = 222;
  EXPECT_EQ(sink->on_encoded_frame(&stream, frame), 0);
  ASSERT_EQ(collector.buffers.size(), 1u);
  const VXBuffer& buffer = *collector.buffers[0];
  EXPECT_EQ(buffer.type(), static_cast<uint32_t>(kVXBufferEncodedAudio));
  const VXByteMemory* bytes = buffer.memory_at(0)->byte_memory();
  EXPECT_EQ(std::vector<uint8_t>(bytes->data(), bytes->data() + bytes->size()),
            std::vector<uint8_t>(payload, payload + sizeof(payload)));
  EXPECT_EQ(buffer.audio_stream_meta()->codec_id, qae::kQuillCodecOpus);
  EXPECT_EQ(buffer.audio_stream_meta()->frame_kind, 5) << "kinds above 4 become 5";
  EXPECT_EQ(buffer.audio_stream_meta()->pair_count, 2);
  EXPECT_EQ(buffer.audio_stream_meta()->pairs[3], 77);
  EXPECT_EQ(buffer.meta_id(), 0x1234);
  int64_t value = 0;
  EXPECT_TRUE(buffer.get_property(VXFourCC("aenc"), &value));
  EXPECT_EQ(value, 111);
  EXPECT_TRUE(buffer.get_property(VXFourCC("aCAP"), &value));
  EXPECT_EQ(value, 222);
  EXPECT_TRUE(stream.calls.empty()) << "matching bitrate and DTX: no format update";

  // A bitrate the record does not want, then a DTX change, ask for the format.
  frame.format.bitrate_bps = 24000;
  EXPECT_EQ(sink->on_encoded_frame(&stream, frame), 0);
  frame.format.bitrate_bps = 32000;
  frame.format.enable_dtx = true;
  EXPECT_EQ(sink->on_encoded_frame(&stream, frame), 0);
  EXPECT_EQ(stream.take(), (std::vector<std::string>{"format 10001/48000/1/32000",
                                                     "format 10001/48000/1/32000"}));
  EXPECT_EQ(log.Count(rtc::LS_INFO, "dtx state update, change to disable dtx"), 1);

  // A codec fallback request is taken once.
  record->codec_changed = true;
  frame.format.enable_dtx = false;
  EXPECT_EQ(sink->on_encoded_frame(&stream, frame), 0);
  EXPECT_FALSE(record->codec_changed.load());
  EXPECT_EQ(log.Count(rtc::LS_INFO, "audio codec need to fallback by message from config server"),
            1);

  // 600 frames of another codec (outside the known range: 10006).
  frame.format.codec_type = 1;
  for (int i = 0; i < 600; ++i) EXPECT_EQ(sink->on_encoded_frame(&stream, frame), -1);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "on_push_audio_buffer. Codec_type: 10006"), 6);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "frame forat dismatch, just return"), 600);
  EXPECT_EQ(stream.take().size(), 600u) << "every mismatch asks for the desired format";

  // 40 allocation failures log at failures 1..16, 17 and 33.
  frame.format.codec_type = qae::kQuillCodecOpus;
  sink->set_allocator(&ApFailingAllocation);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(sink->on_encoded_frame(&stream, frame), -1);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "audio send pipeline out of memory"), 18);
  EXPECT_EQ(sink->out_of_memory_count(), 40u);
  EXPECT_EQ(collector.buffers.size(), 4u);
}

TEST(AudioSendPipelineTest, LinksOnlyToTheNetworkTransportPipeline) {
  VXNodeFactoryMap factories = ApFactoriesFor(kApAudioNodes);
  register_factory(&factories, "sender_side_congestion_controller",
                   std::make_unique<ApNodeFactoryOf<ApForwardNode>>());
  VXMessageManager manager;
  VXNetTransportPipeline net(&factories, nullptr, "net", &manager, nullptr, nullptr, nullptr);
  auto config = std::make_shared<VXAudioSendPipelineConfig>();
  config->pipeline_id = 4;
  config->ranking_flag = true;
  VXAudioSendPipeline pipeline(&factories, nullptr, "s", &manager, config);
  auto other_config = std::make_shared<VXAudioSendPipelineConfig>();
  other_config->pipeline_id = 5;
  VXAudioSendPipeline other(&factories, nullptr, "o", &manager, other_config);

  EXPECT_FALSE(pipeline.link_pipeline(&other));
  EXPECT_FALSE(pipeline.link_pipeline(nullptr));
  EXPECT_TRUE(pipeline.fec_generator()->output_ports().empty()) << "a refused link touches nothing";

  ASSERT_TRUE(pipeline.link_pipeline(&net));
  ASSERT_EQ(pipeline.fec_generator()->output_ports().size(), 1u);
  VXOutputPort* out = pipeline.fec_generator()->first_output_port();
  ASSERT_NE(out->peer(), nullptr);
  EXPECT_EQ(out->peer()->node(), net.congestion_controller());
  EXPECT_EQ(out->peer()->find_property(kVXPortSendRanking)->as_bool(), true);
  EXPECT_EQ(out->link_mode(), kVXLinkPush);

  pipeline.unlink_pipeline(&net);
  EXPECT_TRUE(pipeline.fec_generator()->output_ports().empty());
  EXPECT_TRUE(net.congestion_controller()->input_ports().empty());
}

// ---- audio receive ----

TEST(AudioReceivePipelineTest, GraphByOutputModeAndCipher) {
  struct Case {
    int32_t output_mode;
    int32_t cipher;
    std::vector<std::string> links;
  };
  const Case cases[] = {
      {0, 0, {"PkRc>NAJb(push)"}},
      {0, 2, {"PkRc>NEncD(push)", "NEncD>NAJb(push)"}},
      {2, 0, {"PkRc>NAJb(push)", "NAJb>AESO(pull)"}},
      {2, 2, {"PkRc>NEncD(push)", "NEncD>NAJb(push)", "NAJb>AESO(pull)"}},
  };
  VXNodeFactoryMap factories = ApFactoriesFor(kApAudioNodes);
  VXMessageManager manager;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.output_mode) + "/" + std::to_string(c.cipher));
    auto config = std::make_shared<VXAudioReceivePipelineConfig>();
    config->pipeline_id = 5;
    config->output_mode = c.output_mode;
    config->cipher_type = c.cipher;
    VXAudioReceivePipeline pipeline(&factories, nullptr, "audio_recv_pipeline_5", &manager, config);
    EXPECT_EQ(ApLinks(pipeline), ApSorted(c.links));
    EXPECT_EQ(pipeline.output_sink() == nullptr, c.output_mode == 2);
    if (pipeline.output_sink() != nullptr) {
      VXOutputPort* out = pipeline.output_sink()->input_port()->peer();
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out->node(), pipeline.jitter_buffer());
      EXPECT_EQ(out->link_mode(), kVXLinkPull);
      EXPECT_EQ(out->find_property(kVXPortPipelineId)->as_u32(), 5u);
    }
    VXInputPort* in = pipeline.request_transport_input_port(5);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->node(), pipeline.packet_recovery());
    pipeline.release_input_port_by_pipeline_id(5);
    EXPECT_EQ(pipeline.packet_recovery()->input_ports().size(), 0u);
  }
  // Encrypted without a decryption node: the jitter buffer is fed by nothing.
  corvane_test::RtcLogCapture log;
  VXNodeFactoryMap partial = ApFactoriesFor({"packet_recovery", "audio_jitterbuffer"});
  auto config = std::make_shared<VXAudioReceivePipelineConfig>();
  config->pipeline_id = 5;
  config->cipher_type = 2;
  VXAudioReceivePipeline pipeline(&partial, nullptr, "r", &manager, config);
  EXPECT_TRUE(ApLinks(pipeline).empty());
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "cannot find node factory for name: net_encryption"), 1);
}

TEST(AudioReceivePipelineTest, OutputStreamSinkPullsAndDecodedFrames) {
  VXNodeFactoryMap factories = ApFactoriesFor(kApAudioNodes);
  VXMessageManager manager;
  VXGlobalContext context;
  context.add_audio_recv_stream(5);
  context.find_audio_recv_info(5)->volume = 0.5;
  ApRecordingOutputStream stream;
  ApRecordingAudioEngine engine;
  ApDecodedRecorder decoded;
  auto clock = std::make_shared<corvane_test::ManualVXClock>(2000);
  auto config = std::make_shared<VXAudioReceivePipelineConfig>();
  config->pipeline_id = 5;
  config->output_stream = &stream;
  config->audio_engine = &engine;
  config->decoded_audio = &decoded;
  {
    VXAudioReceivePipeline pipeline(&factories, &context, "r", &manager, config, clock);
    EXPECT_EQ(stream.take(), (std::vector<std::string>{"format 10001/48000/1/-1", "gain 50",
                                                       "sink", "observer"}));
    pipeline.set_state(kVXStateReady);
    pipeline.start();
    EXPECT_EQ(stream.take(), (std::vector<std::string>{"start"}));

    // Option messages for this pipeline reach the stream; others do not.
    VXMessage option(VXAudioReceivePipeline::kMsgOutputOption);
    option.set_u32(3, 5).set_bool(13, true);
    manager.dispatch(option);
    VXMessage other(VXAudioReceivePipeline::kMsgOutputOption);
    other.set_u32(3, 6).set_bool(13, false);
    manager.dispatch(other);
    EXPECT_EQ(stream.take(), (std::vector<std::string>{"30003=true"}));

    // A pull copies the jitter buffer's packet into the stream's record.
    auto* queue = dynamic_cast<ApQueueNode*>(pipeline.jitter_buffer());
    ASSERT_NE(queue, nullptr);
    auto buffer = std::make_unique<VXBuffer>(kVXBufferEncodedAudio);
    const uint8_t bytes[] = {9, 8, 7};
    auto memory = std::make_unique<VXByteMemory>(16);
    memory->append(bytes, sizeof(bytes));
    buffer->attach_memory(std::move(memory));
    buffer->audio_stream_meta()->codec_id = 4711;
    buffer->audio_stream_meta()->sample_rate = 48000;
    buffer->audio_stream_meta()->channels = 2;
    buffer->audio_stream_meta()->frame_kind = 3;
    buffer->set_meta_id(44);
    buffer->set_property(VXFourCC("aenc"), 99);
    queue->queue.push_back(std::move(buffer));
    uint8_t area[8] = {};
    qae::QuillAudioPacket packet;
    packet.data = area;
    packet.capacity = sizeof(area);
    qae::QuillAudioPullRequest request;
    request.values[1] = 960;
    request.flag_b = true;
    EXPECT_EQ(pipeline.output_sink()->pull_packet(&packet, &request), 0);
    EXPECT_EQ(packet.frame.size, 3);
    EXPECT_EQ(std::vector<uint8_t>(area, area + 3), std::vector<uint8_t>(bytes, bytes + 3));
    EXPECT_EQ(packet.frame.format.codec_type, 0) << "unknown codecs become 0";
    EXPECT_EQ(packet.frame.format.channel_num, 2);
    EXPECT_EQ(packet.frame.frame_kind, 3);
    EXPECT_EQ(request.frame_kind, 3);
    EXPECT_EQ(packet.frame.meta_id, 44);
    EXPECT_EQ(packet.frame.encode_time_ns, 99);
    EXPECT_EQ(request.result, 7) << "the jitter buffer's result goes back";
    EXPECT_EQ(queue->last_options.values[1], 960);
    EXPECT_TRUE(queue->last_options.flag_b);
    EXPECT_EQ(queue->last_options.sample_rate, 48000);
    EXPECT_EQ(pipeline.output_sink()->pull_packet(&packet, &request), 0);
    EXPECT_EQ(packet.frame.size, 0) << "an empty pull gives an empty packet";

    // A payload larger than the packet's area is dropped, not cut or overrun.
    auto large = std::make_unique<VXBuffer>(kVXBufferEncodedAudio);
    auto large_memory = std::make_unique<VXByteMemory>(16);
    const std::vector<uint8_t> nine(9, 0xee);
    large_memory->append(nine.data(), nine.size());
    large->attach_memory(std::move(large_memory));
    queue->queue.push_back(std::move(large));
    area[0] = 0;
    EXPECT_EQ(pipeline.output_sink()->pull_packet(&packet, &request), 0);
    EXPECT_EQ(packet.frame.size, 0);
    EXPECT_EQ(area[0], 0) << "nothing written";
    EXPECT_TRUE(queue->queue.empty());

    // Decoded frames: the first from the clock, then by their length.
    std::vector<int16_t> pcm(480);
    qae::QuillAudioDecodedFrame frame{pcm.data(), 960, 48000, 1, 0};
    pipeline.output_sink()->on_decoded_frame(&stream, frame);
    clock->ms += 500;
    pipeline.output_sink()->on_decoded_frame(&stream, frame);
    pipeline.stop();
    pipeline.start();
    pipeline.output_sink()->on_decoded_frame(&stream, frame);
    EXPECT_EQ(decoded.times_us, (std::vector<int64_t>{2000000, 2010000, 2500000}));
    EXPECT_EQ(decoded.stream_ids, (std::vector<std::string>{"31", "31", "31"}));
    EXPECT_EQ(stream.take(), (std::vector<std::string>{"stop", "start"}));
    pipeline.stop();
    pipeline.set_state(kVXStateNull);
  }
  EXPECT_EQ(engine.destroyed, (std::vector<qae::QuillAudioOutputStream*>{&stream}));
}

TEST(AudioReceivePipelineTest, ExternalOutputModeTouchesNoStream) {
  VXNodeFactoryMap factories = ApFactoriesFor(kApAudioNodes);
  VXMessageManager manager;
  ApRecordingOutputStream stream;
  auto config = std::make_shared<VXAudioReceivePipelineConfig>();
  config->pipeline_id = 5;
  config->output_mode = 2;
  config->output_stream = &stream;
  VXAudioReceivePipeline pipeline(&factories, nullptr, "r", &manager, config);
  pipeline.start();
  pipeline.stop();
  EXPECT_TRUE(stream.calls.empty());
  EXPECT_NE(pipeline.external_output_node(), nullptr);
}

// ---- end to end ----

TEST(AudioPipelinesThroughTheNetworkTest, ExternalInputReachesTheExternalOutput) {
  auto clock = std::make_shared<corvane_test::ManualVXClock>(10000);
  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  // Network nodes that pass media straight on; the transport loops it back.
  for (const char* name : {"packet_packetizer", "net_fec_generator", "packet_recovery",
                           "sender_side_congestion_controller", "remote_congestion_controller",
                           "rtcp_send", "rtcp_recv", "reliable_message"}) {
    register_factory(&factories, name, std::make_unique<ApNodeFactoryOf<ApForwardNode>>());
  }
  register_factory(&factories, "audio_jitterbuffer", std::make_unique<ApNodeFactoryOf<ApQueueNode>>());
  register_factory(&factories, "transport",
                   std::make_unique<ApNodeFactoryOf<ApLoopbackTransportNode>>());
  register_factory(&factories, "audio_ext_stream_output",
                   std::make_unique<ApClockedOutputFactory>(clock));
  ApLoopbackTransportNode::receive_id = 21;

  VXMessageManager manager;
  VXNetTransportPipeline net(&factories, nullptr, "net_transport_pipeline", &manager, nullptr,
                             nullptr, nullptr);
  VXMediaTransportProxy input;
  auto send_config = std::make_shared<VXAudioSendPipelineConfig>();
  send_config->pipeline_id = 20;
  send_config->input_mode = 2;
  send_config->external_input = &input;
  VXAudioSendPipeline send(&factories, nullptr, "audio_send_pipeline_20", &manager, send_config);
  ApDecodedRecorder output;
  auto recv_config = std::make_shared<VXAudioReceivePipelineConfig>();
  recv_config->pipeline_id = 21;
  recv_config->output_mode = 2;
  recv_config->decoded_audio = &output;
  VXAudioReceivePipeline recv(&factories, nullptr, "audio_recv_pipeline_21", &manager, recv_config);

  net.set_state(kVXStateReady);
  net.set_state(kVXStatePlaying);
  ASSERT_TRUE(send.link_pipeline(&net));
  ASSERT_TRUE(net.link_pipeline(&recv));
  for (int32_t state : {kVXStateReady, kVXStatePlaying}) {
    send.set_state(state);
    recv.set_state(state);
  }
  EXPECT_EQ(net.set_receive_port_state(21, kVXStatePlaying), 0);

  std::vector<std::vector<uint8_t>> sent;
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> payload(40 + i, static_cast<uint8_t>(i + 1));
    auto frame = std::make_unique<VXMediaTransportAudioFrame>();
    auto memory = std::make_unique<VXByteMemory>(payload.size());
    memory->append(payload.data(), payload.size());
    frame->buffer()->attach_memory(std::move(memory));
    frame->set_sample_rate(48000);
    frame->set_channels(1);
    frame->set_timestamp_us((1000 + 20 * i) * 1000);
    ASSERT_EQ(input.push_audio_frame(std::move(frame)), 0) << i;
    sent.push_back(payload);
  }
  auto* queue = dynamic_cast<ApQueueNode*>(recv.jitter_buffer());
  ASSERT_NE(queue, nullptr);
  for (int spin = 0; spin < 20000 && output.count() < sent.size(); ++spin) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  recv.set_state(kVXStateNull);  // joins the poller
  ASSERT_EQ(output.count(), sent.size());
  EXPECT_EQ(output.payloads, sent);
  // RTP time stamps 0, 960, ... at 48 kHz: one frame every 20 ms.
  for (size_t i = 1; i < output.times_us.size(); ++i) {
    EXPECT_EQ(output.times_us[i] - output.times_us[i - 1], 20000) << i;
  }
  EXPECT_EQ(queue->last_options.values[3], 960) << "the poller's pull asks for 960 samples";

  net.unlink_pipeline(&recv);
  send.unlink_pipeline(&net);
  EXPECT_EQ(net.stream_node(21), nullptr);
  EXPECT_TRUE(net.congestion_controller()->input_ports().empty());
  net.set_state(kVXStateNull);
}

}  // namespace
}  // namespace vexa
