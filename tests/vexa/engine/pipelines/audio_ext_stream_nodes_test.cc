#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/nodes/media_transport/vx_audio_ext_stream_nodes.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

// Collects what is pushed to it.
class Collector : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    std::lock_guard<std::mutex> lock(mutex);
    rtp.push_back(buffer->audio_stream_meta()->rtp_timestamp);
    return kVXFlowOk;
  }
  std::mutex mutex;
  std::vector<uint32_t> rtp;
};

// Hands out 20 ms audio buffers (48 kHz) on every pull.
class Source : public VXNode {
 public:
  int32_t on_pull_buffer(VXOutputPort*, std::unique_ptr<VXBuffer>* out,
                         VXPullBufferOptions* options) override {
    auto buffer = std::make_unique<VXBuffer>(kVXBufferEncodedAudio);
    buffer->audio_stream_meta()->sample_rate = 48000;
    buffer->audio_stream_meta()->rtp_timestamp = next_rtp;
    next_rtp += 960;
    last_request_rtp = options->values[1];
    *out = std::move(buffer);
    ++pulls;
    return 0;
  }
  uint32_t next_rtp = 1000;
  std::atomic<int32_t> last_request_rtp{0};
  std::atomic<int> pulls{0};
};

class ProxyRecorder : public VXDecodedAudioProxy {
 public:
  void on_audio_frame(std::unique_ptr<VXMediaTransportAudioFrame> frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    times_us.push_back(frame->timestamp_us());
  }
  std::vector<int64_t> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return times_us;
  }
  std::mutex mutex;
  std::vector<int64_t> times_us;
};

std::unique_ptr<VXMediaTransportAudioFrame> FrameAt(int64_t ms) {
  auto frame = std::make_unique<VXMediaTransportAudioFrame>();
  frame->set_sample_rate(48000);
  frame->set_timestamp_us(ms * 1000);
  return frame;
}

TEST(AudioExtStreamInputTest, StampsPushedFramesWithRtpTime) {
  corvane_test::RtcLogCapture log;
  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXMessageManager manager;
  VXPipeline pipeline(&factories, nullptr, "audio_send_pipeline_4", &manager, nullptr);
  VXMediaTransportProxy proxy;
  VXAudioExtStreamInputNodeConfig config;
  config.proxy = &proxy;
  VXNode* input = pipeline.create_node("AESI", "audio_ext_stream_input", &config);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(proxy.sink(), dynamic_cast<VXMediaTransportSinkInternal*>(input));

  EXPECT_EQ(proxy.push_audio_frame(FrameAt(100)), 2) << "not playing";
  input->set_state(kVXStateReady);
  input->set_state(kVXStatePlaying);
  EXPECT_EQ(proxy.push_audio_frame(FrameAt(100)), 2);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "cann't found any output port!"), 1);

  auto collector = std::make_unique<Collector>();
  Collector* sink = collector.get();
  pipeline.add_node(std::move(collector));
  input->link_to({}, sink, {}, kVXLinkPush);
  sink->set_state(kVXStateReady);
  input->set_ports_flag(true);

  EXPECT_EQ(proxy.push_audio_frame(FrameAt(100)), 0);
  EXPECT_EQ(proxy.push_audio_frame(FrameAt(120)), 0);
  EXPECT_EQ(proxy.push_audio_frame(FrameAt(90)), 2) << "before the first frame";
  EXPECT_EQ(log.Count(rtc::LS_WARNING,
                      "push encoded audio stream timestamp less than first frame timestamp"),
            1);
  auto given = FrameAt(500);
  given->set_rtp_timestamp(77);
  EXPECT_EQ(proxy.push_audio_frame(std::move(given)), 0);
  EXPECT_EQ(proxy.push_audio_frame(FrameAt(140)), 0);
  EXPECT_EQ(sink->rtp, (std::vector<uint32_t>{0, 960, 77, 1920}));

  pipeline.remove_node(input);
  EXPECT_EQ(proxy.sink(), nullptr) << "the node unregisters itself";
  EXPECT_EQ(proxy.push_audio_frame(FrameAt(160)), 2);
}

TEST(AudioExtStreamOutputTest, PollsOnTheTenMillisecondSchedule) {
  auto clock = std::make_shared<corvane_test::ManualVXClock>(5000);
  ProxyRecorder proxy;
  VXAudioExtStreamOutputNodeConfig config;
  config.proxy = &proxy;
  config.clock = clock;
  // Sleeping moves the test clock instead of waiting.
  config.sleep_us = [clock](int64_t us) {
    clock->ms += us / 1000;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  };
  VXAudioExtStreamOutputNodeFactory factory;
  std::unique_ptr<VXNode> output = factory.create(&config);
  auto* node = static_cast<VXAudioExtStreamOutputNode*>(output.get());
  Source source;
  source.link_to({}, node, {}, kVXLinkPull);
  source.set_state(kVXStateReady);

  EXPECT_FALSE(node->poller_running());
  ASSERT_EQ(node->set_state(kVXStateReady), 0);
  EXPECT_TRUE(node->poller_running());
  ASSERT_EQ(node->set_state(kVXStatePlaying), 0);
  while (proxy.snapshot().size() < 5) std::this_thread::yield();
  std::vector<int64_t> times = proxy.snapshot();
  // Each frame is 960 ticks at 48 kHz after the previous one: 20 ms.
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(times[i] - times[i - 1], 20000) << i;
  EXPECT_NE(source.last_request_rtp.load(), 0) << "the last pulled time stamp goes back";

  ASSERT_EQ(node->set_state(kVXStateNull), 0);
  EXPECT_FALSE(node->poller_running()) << "kNull joins the poller";
  const int pulls = source.pulls;
  EXPECT_EQ(source.pulls, pulls);
  ASSERT_EQ(node->set_state(kVXStateReady), 0);
  EXPECT_TRUE(node->poller_running()) << "a new poller";
  ASSERT_EQ(node->set_state(kVXStateNull), 0);
}

TEST(AudioExtStreamOutputTest, MissingInputPortIsLogged) {
  corvane_test::RtcLogCapture log;
  auto clock = std::make_shared<corvane_test::ManualVXClock>(5000);
  VXAudioExtStreamOutputNodeConfig config;
  config.clock = clock;
  config.sleep_us = [clock](int64_t us) { clock->ms += us / 1000; };
  VXAudioExtStreamOutputNode node(config);
  node.set_state(kVXStateReady);  // starts a poller; stop it to poll by hand
  node.set_state(kVXStateNull);
  // Drive one poll in kPlaying without the poller thread.
  class Playing : public VXAudioExtStreamOutputNode {
   public:
    using VXAudioExtStreamOutputNode::VXAudioExtStreamOutputNode;
    void play() { set_state_value(kVXStatePlaying); }
  } playing(config);
  playing.play();
  playing.poll();
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "AudioExtStreamOutput's input port is Null"), 1);
  EXPECT_EQ(playing.poll_count(), 1u);
}

}  // namespace
}  // namespace vexa
