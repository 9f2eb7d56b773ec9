#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/base/vx_frame_views.h"
#include "src/vexa/base/vx_message.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/core/network/rtcp_send_recv/vx_remote_ntp_time_estimator.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_video_decode_pipeline.h"
#include "src/vexa/engine/pipelines/vx_video_io_pipelines.h"
#include "src/vexa/engine/track/vx_video_sink_adaptor.h"
#include "src/vexa/nodes/media_transport/vx_video_ext_stream_receive_nodes.h"
#include "src/vexa/nodes/media_transport/vx_video_ext_stream_send_nodes.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

std::unique_ptr<VXBuffer> VideoExtEncodedFrame(int32_t frame_type, uint32_t rtp, int32_t width = 0) {
  auto buffer = std::make_unique<VXBuffer>(kVXBufferEncodedVideo);
  buffer->video_stream_meta()->frame_type = frame_type;
  buffer->video_stream_meta()->rtp_timestamp = rtp;
  buffer->video_stream_meta()->width = width;
  buffer->video_stream_meta()->height = width / 2;
  return buffer;
}

// The application's encoded sink: records the RTP time stamps it is given.
class VideoExtAppSink : public VXVideoEncodedSinkInterface {
 public:
  void on_encoded_frame(std::unique_ptr<VXEncodedVideoView> frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rtp_.push_back(frame->rtp_timestamp());
  }
  std::vector<uint32_t> rtp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtp_;
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> rtp_;
};

// Stands for the jitter buffer: hands out queued frames and remembers whether
// each pull asked for a key frame.
class VideoExtFrameQueue : public VXNode {
 public:
  void add(std::unique_ptr<VXBuffer> buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(std::move(buffer));
  }
  int32_t on_pull_buffer(VXOutputPort*, std::unique_ptr<VXBuffer>* out,
                         VXPullBufferOptions* options) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (frames_.empty()) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return kVXExtStreamNothing;
    }
    asked_key_.push_back(options->keyframe_request);
    *out = std::move(frames_.front());
    frames_.pop_front();
    return 0;
  }
  std::vector<bool> asked_key() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_key_;
  }

 private:
  std::mutex mutex_;
  std::deque<std::unique_ptr<VXBuffer>> frames_;
  std::vector<bool> asked_key_;
};

// Counts the messages of one type that reach the manager.
class VideoExtMessageCounter : public VXMessageHandler {
 public:
  bool handle_message(const VXMessage& message) override {
    last_pipeline_id = message.get_u32(3).value_or(0);
    last_flag = message.get_bool(1012).value_or(false);
    ++count;
    return true;
  }
  std::atomic<int> count{0};
  uint32_t last_pipeline_id = 0;
  bool last_flag = false;
};

template <class Pred>
bool VideoExtWaitFor(Pred pred) {
  for (int i = 0; i < 2000 && !pred(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

TEST(VideoExtStreamCatalogueTest, BuildsTheFiveNodesByName) {
  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXMessageManager manager;
  VXPipeline pipeline(&factories, nullptr, "video_pipeline_5", &manager, nullptr);
  auto adaptor = std::make_shared<VXVideoEncodedSinkAdaptor>();
  VXVideoExtStreamSinkNodeConfig sink;
  sink.adaptor = adaptor;
  VXVideoExtStreamTeeNodeConfig tee;
  tee.adaptor = adaptor;
  VXVideoExtStreamPushSinkNodeConfig push;
  push.adaptor = adaptor;
  VXVideoExtStreamSourceNodeConfig source;
  VXVideoEncStreamOutputNodeConfig output;
  struct Case {
    const char* factory;
    VXNodeConfig* config;
    bool (*is_kind)(VXNode*);
  };
  const Case cases[] = {
      {"video_ext_stream_sink", &sink,
       [](VXNode* n) { return dynamic_cast<VXVideoExtStreamSinkNode*>(n) != nullptr; }},
      {"video_ext_stream_tee", &tee,
       [](VXNode* n) { return dynamic_cast<VXVideoExtStreamTeeNode*>(n) != nullptr; }},
      {"video_ext_stream_push_sink", &push,
       [](VXNode* n) { return dynamic_cast<VXVideoExtStreamPushSinkNode*>(n) != nullptr; }},
      {"video_ext_stream_source", &source,
       [](VXNode* n) { return dynamic_cast<VXVideoExtStreamSourceNode*>(n) != nullptr; }},
      {"video_enc_stream_output", &output,
       [](VXNode* n) { return dynamic_cast<VXVideoEncStreamOutputNode*>(n) != nullptr; }},
  };
  for (const Case& c : cases) {
    VXNode* node = pipeline.create_node(std::string("N_") + c.factory, c.factory, c.config);
    ASSERT_NE(node, nullptr) << c.factory;
    EXPECT_TRUE(c.is_kind(node)) << c.factory;
  }
}

TEST(VideoExtStreamCatalogueTest, MissingComponentsAreLoggedAndTheNodesIdle) {
  corvane_test::RtcLogCapture log;
  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXMessageManager manager;
  VXPipeline pipeline(&factories, nullptr, "p", &manager, nullptr);
  VXVideoExtStreamNodeConfig empty;
  VXNode* sink = pipeline.create_node("VeSSi", "video_ext_stream_sink", &empty);
  VXNode* tee = pipeline.create_node("VeST", "video_ext_stream_tee", &empty);
  VXNode* push = pipeline.create_node("VeSPS", "video_ext_stream_push_sink", &empty);
  ASSERT_TRUE(sink && tee && push);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "encoded sink apaptor is null!"), 3);

  VXVideoExtStreamSourceNodeConfig no_source;
  EXPECT_NE(pipeline.create_node("VeSSc", "video_ext_stream_source", &no_source), nullptr);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "VXVideoExtStreamSourceNode source is null!"), 1);
  VXVideoEncStreamOutputNodeConfig no_output;
  EXPECT_NE(pipeline.create_node("VESO", "video_enc_stream_output", &no_output), nullptr);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "media transport internal proxy is null!"), 1);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "global_context_ is null!"), 1);

  // Without an application sink the tee refuses and the push sink drops.
  tee->set_state(kVXStateReady);
  tee->set_state(kVXStatePlaying);
  push->set_state(kVXStateReady);
  push->set_state(kVXStatePlaying);
  VXOutputPort* pull_side = tee->request_new_output_port({});
  std::unique_ptr<VXBuffer> out;
  VXPullBufferOptions options;
  EXPECT_EQ(tee->on_pull_buffer(pull_side, &out, &options), kVXFlowNotLinked);
  EXPECT_EQ(push->on_push_buffer(nullptr, VideoExtEncodedFrame(1, 1)), kVXExtStreamNothing);
}

// ---- receive side ----

struct VideoExtReceiveRig {
  VideoExtReceiveRig() {
    build_node_factory_map(&factories);
    // The tests feed the nodes from a frame queue of their own in place of
    // the video jitter buffer.
    factories.erase("video_jitterbuffer");
    context.add_video_recv_stream(7, true);
    adaptor->sink = &app;
  }
  VXNodeFactoryMap factories;
  VXGlobalContext context;
  VXMessageManager manager;
  VideoExtAppSink app;
  std::shared_ptr<VXVideoEncodedSinkAdaptor> adaptor = std::make_shared<VXVideoEncodedSinkAdaptor>();
  std::shared_ptr<corvane_test::ManualVXClock> clock =
      std::make_shared<corvane_test::ManualVXClock>(10000);
  std::shared_ptr<corvane_test::ManualVXClock> wall =
      std::make_shared<corvane_test::ManualVXClock>(0);
};

TEST(VideoExtStreamSinkTest, PullsFramesOnItsThreadAndKeepsDecodeStatistics) {
  VideoExtReceiveRig rig;
  VXPipeline pipeline(&rig.factories, &rig.context, "video_decode_pipeline_7", &rig.manager,
                      nullptr);
  VXVideoExtStreamSinkNodeConfig config;
  config.pipeline_id = 7;
  config.adaptor = rig.adaptor;
  config.clock = rig.clock;
  config.wall_clock = rig.wall;
  auto* sink = static_cast<VXVideoExtStreamSinkNode*>(
      pipeline.create_node("VeSSi", "video_ext_stream_sink", &config));
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(rig.adaptor->observer, sink) << "the node observes the application's sink";
  auto queue = std::make_unique<VideoExtFrameQueue>();
  VideoExtFrameQueue* jitter = queue.get();
  pipeline.add_node(std::move(queue));
  jitter->link_to({}, sink, {}, kVXLinkPull);
  VideoExtMessageCounter requests;
  ASSERT_EQ(rig.manager.subscribe(&requests, VXMessageFilter(1002)), 0);

  ASSERT_EQ(pipeline.set_state(kVXStateReady), 0);
  EXPECT_TRUE(sink->thread_running());
  VXVideoDecodeInfo* stats = rig.context.find_video_decode_info(7);
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->decoder_name(), "direct_fake_decoder");
  ASSERT_EQ(pipeline.set_state(kVXStatePlaying), 0);

  // Key-frame requests from the application: 150 ms apart give one message,
  // 250 ms after the first a second one.
  EXPECT_TRUE(rig.app.request_key_frame());
  rig.clock->ms += 150;
  EXPECT_TRUE(rig.app.request_key_frame());
  EXPECT_EQ(requests.count.load(), 1);
  rig.clock->ms += 100;
  EXPECT_TRUE(rig.app.request_key_frame());
  EXPECT_EQ(requests.count.load(), 2);
  EXPECT_EQ(requests.last_pipeline_id, 7u);
  EXPECT_TRUE(requests.last_flag);
  EXPECT_EQ(stats->key_frame_requests.load(), 2u);
  EXPECT_TRUE(sink->key_frame_pending());

  jitter->add(VideoExtEncodedFrame(0, 100));
  ASSERT_TRUE(VideoExtWaitFor([&] { return rig.app.rtp().size() == 1; }));
  jitter->add(VideoExtEncodedFrame(1, 200, 640));
  jitter->add(VideoExtEncodedFrame(0, 300));
  ASSERT_TRUE(VideoExtWaitFor([&] { return rig.app.rtp().size() == 3; }));
  EXPECT_EQ(rig.app.rtp(), (std::vector<uint32_t>{100, 200, 300}));
  EXPECT_EQ(jitter->asked_key(), (std::vector<bool>{true, true, false}))
      << "the key frame clears the pending request";
  EXPECT_FALSE(sink->key_frame_pending());
  EXPECT_EQ(stats->input_frame_count.load(), 3u);
  EXPECT_EQ(stats->key_frame_count.load(), 1u);
  EXPECT_EQ(stats->width.load(), 640);
  EXPECT_EQ(stats->height.load(), 320);

  ASSERT_EQ(pipeline.set_state(kVXStateNull), 0);
  EXPECT_FALSE(sink->thread_running()) << "kNull joins the thread";
  EXPECT_FALSE(rig.app.request_key_frame()) << "kNull clears the observer slot";
  ASSERT_EQ(pipeline.set_state(kVXStateReady), 0);
  EXPECT_TRUE(sink->thread_running()) << "a new thread";
  ASSERT_EQ(pipeline.set_state(kVXStateNull), 0);
  rig.manager.unsubscribe_all(&requests);
}

TEST(VideoExtStreamSinkTest, EndToEndDelayOnlyForPastNtpTimes) {
  VideoExtReceiveRig rig;
  VXPipeline pipeline(&rig.factories, &rig.context, "d", &rig.manager, nullptr);
  VXVideoExtStreamSinkNodeConfig config;
  config.pipeline_id = 7;
  config.adaptor = rig.adaptor;
  config.clock = rig.clock;
  config.wall_clock = rig.wall;
  auto* sink = static_cast<VXVideoExtStreamSinkNode*>(
      pipeline.create_node("VeSSi", "video_ext_stream_sink", &config));
  auto queue = std::make_unique<VideoExtFrameQueue>();
  VideoExtFrameQueue* jitter = queue.get();
  pipeline.add_node(std::move(queue));
  jitter->link_to({}, sink, {}, kVXLinkPull);
  // Two sender reports one second apart at 90 kHz.
  VXTrackStreamInfo* track = rig.context.find_track_info(7);
  ASSERT_TRUE(track && track->remote_ntp_estimator);
  VXRemoteNtpTimeEstimator* ntp = track->remote_ntp_estimator.get();
  const int64_t now_ms = SteadyTimeMillis();
  ASSERT_TRUE(ntp->update_rtcp(0, 3900000000u, 0, 90000, now_ms));
  ASSERT_TRUE(ntp->update_rtcp(0, 3900000001u, 0, 180000, now_ms + 1000));
  const int64_t estimate = ntp->estimate(270000);
  ASSERT_GT(estimate, 0);
  VXPipelineInfo* stream = rig.context.find_pipeline_info(7);
  ASSERT_NE(stream, nullptr);

  pipeline.set_state(kVXStateReady);
  pipeline.set_state(kVXStatePlaying);
  rig.wall->ms = estimate - 5000;  // the frame's NTP time lies ahead
  jitter->add(VideoExtEncodedFrame(1, 270000));
  ASSERT_TRUE(VideoExtWaitFor([&] { return rig.app.rtp().size() == 1; }));
  rig.wall->ms = estimate + 400;
  jitter->add(VideoExtEncodedFrame(0, 270000));
  ASSERT_TRUE(VideoExtWaitFor([&] { return rig.app.rtp().size() == 2; }));
  pipeline.set_state(kVXStateNull);
  std::lock_guard<std::mutex> lock(stream->e2e_mutex);
  EXPECT_NEAR(stream->e2e_delay.sum_within(1000000), 400, 5) << "one sample, from the past frame";
  EXPECT_NEAR(stream->e2e_delay.max_within(1000000), 400, 5);
}

TEST(VideoExtStreamTeeTest, CopiesEachPulledFrameToThePushSink) {
  VideoExtReceiveRig rig;
  auto config = std::make_shared<VXVideoDecodePipelineConfig>();
  config->pipeline_id = 7;
  config->mode = 3;
  config->encoded_sink = rig.adaptor;
  VXVideoDecodePipeline pipeline(&rig.factories, &rig.context, "video_decode_pipeline_7",
                                 &rig.manager, config);
  VXNode* tee = nullptr;
  VXNode* push = nullptr;
  for (VXNode* node : pipeline.children()) {
    if (node->name() == "VeST") tee = node;
    if (node->name() == "VeSPS") push = node;
  }
  ASSERT_TRUE(tee && push) << "built from the catalogue for mode 3";
  EXPECT_EQ(rig.adaptor->observer, dynamic_cast<VXVideoEncodedSinkObserver*>(push));
  auto queue = std::make_unique<VideoExtFrameQueue>();
  VideoExtFrameQueue* jitter = queue.get();
  pipeline.add_node(std::move(queue));
  jitter->link_to({}, tee, {}, kVXLinkPull);
  ASSERT_EQ(pipeline.set_state(kVXStateReady), 0);
  ASSERT_EQ(pipeline.set_state(kVXStatePlaying), 0);

  corvane_test::RtcLogCapture log;
  VXPullBufferOptions options;
  std::unique_ptr<VXBuffer> out;
  EXPECT_EQ(tee->on_pull_buffer(nullptr, &out, &options), kVXFlowNotLinked)
      << "the decoder is not linked: one output only";
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "ext stream tee node need 2 output:  ext stream push sink "
                                     "node  and deocde node !"),
            1);
  EXPECT_TRUE(rig.app.rtp().empty());

  VXOutputPort* decoder_side = tee->request_new_output_port({});
  EXPECT_EQ(tee->on_pull_buffer(decoder_side, &out, &options), kVXExtStreamNothing);
  jitter->add(VideoExtEncodedFrame(1, 900));
  ASSERT_EQ(tee->on_pull_buffer(decoder_side, &out, &options), 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->video_stream_meta()->rtp_timestamp, 900u) << "the decoder keeps the frame";
  EXPECT_EQ(rig.app.rtp(), (std::vector<uint32_t>{900})) << "the application gets the copy";

  pipeline.set_state(kVXStateNull);
  EXPECT_FALSE(rig.app.request_key_frame()) << "kNull clears the observer slot";
}

// ---- send side ----

class VideoExtAppSource : public VXVideoEncodedSourceInterface {
 public:
  void on_start_push() override { calls.push_back("start"); }
  void on_stop_push() override { calls.push_back("stop"); }
  void on_bitrate_update(int32_t layer, const VXVideoEncodedBitrate& bitrate) override {
    calls.push_back("bitrate " + std::to_string(layer) + " " + std::to_string(bitrate.bitrate));
  }
  void on_key_frame_request(int32_t layer) override {
    calls.push_back("key " + std::to_string(layer));
  }
  void set_sink(VXVideoEncodedSourceSink* s) override { sink = s; }
  VXVideoEncodedSourceSink* sink = nullptr;
  std::vector<std::string> calls;
};

class VideoExtLayerCollector : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    buffers.push_back(std::move(buffer));
    return kVXFlowOk;
  }
  std::vector<std::unique_ptr<VXBuffer>> buffers;
};

std::unique_ptr<VXEncodedVideoView> VideoExtAppFrame(int32_t frame_type, int64_t capture_us) {
  auto frame = std::make_unique<VXEncodedVideoView>();
  frame->set_frame_type(frame_type);
  frame->set_timestamp_us(static_cast<uint64_t>(capture_us));
  return frame;
}

TEST(VideoExtStreamSourceTest, PushesApplicationFramesPerLayer) {
  corvane_test::RtcLogCapture log;
  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXGlobalContext context;
  context.add_video_send_stream(6, 2, 2);
  VXMessageManager manager;
  auto source = std::make_shared<VideoExtAppSource>();
  auto config = std::make_shared<VXVideoInputPipelineConfig>();
  config->pipeline_id = 6;
  config->source_kind = kVXSourceEncodedLayers;
  config->layer_count = 2;
  config->encoded_source = source;
  VXVideoInputPipeline input(&factories, &context, "video_input_pipeline_6", &manager, config);
  VXNode* node = input.encoded_source_node();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->name(), "VeSScMS6");
  std::vector<VXOutputPort*> outs = input.request_output_ports(6);
  ASSERT_EQ(outs.size(), 2u);
  VideoExtLayerCollector layers[2];
  for (int i = 0; i < 2; ++i) {
    VXNode::connect_ports(outs[i], layers[i].request_new_input_port({}));
    layers[i].set_state(kVXStateReady);
  }

  ASSERT_EQ(input.set_state(kVXStateReady), 0);
  ASSERT_EQ(source->sink, dynamic_cast<VXVideoEncodedSourceSink*>(node));
  EXPECT_EQ(source->sink->push_encoded_frame(VideoExtAppFrame(1, 5000), 0), kVXExtStreamFrameRefused);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "got encoded image at wrong state: kReady"), 1);
  VXMessage session(kVXMsgPublishEventSession);
  session.set_u32(3, 6).set_u16(10, 42);
  EXPECT_EQ(manager.dispatch(session), 0);
  ASSERT_EQ(input.set_state(kVXStatePlaying), 0);
  EXPECT_EQ(source->calls, (std::vector<std::string>{"start"}));

  struct Push {
    int32_t frame_type;
    int64_t capture_us;
    int32_t layer;
    int32_t result;
  };
  const Push pushes[] = {
      {1, 5000, 0, 0},                            // key frame with its capture time
      {0, 6000, 1, kVXExtStreamFrameRefused},     // no frame type, no bytes to parse
      {3, 7000, 1, 0},                            // a delta frame of layer 1
      {3, 8000, 2, kVXExtStreamFrameRefused},     // no third output port
      {3, 0, 0, 0},                               // no capture time: stamped now
  };
  for (const Push& p : pushes) {
    EXPECT_EQ(source->sink->push_encoded_frame(VideoExtAppFrame(p.frame_type, p.capture_us), p.layer),
              p.result)
        << p.frame_type << "/" << p.layer;
  }
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "parse picture type failed"), 1);
  auto* src = static_cast<VXVideoExtStreamSourceNode*>(node);
  EXPECT_TRUE(src->application_time());
  ASSERT_EQ(layers[0].buffers.size(), 2u);
  ASSERT_EQ(layers[1].buffers.size(), 1u);
  EXPECT_EQ(layers[0].buffers[0]->timestamp(), 5000 * 1000);
  EXPECT_EQ(layers[0].buffers[0]->meta_id(), 42);
  int64_t entered = 0;
  EXPECT_TRUE(layers[0].buffers[0]->get_property(kVXPropertyEncodedInputA, &entered));
  EXPECT_GT(entered, 0);
  EXPECT_TRUE(layers[0].buffers[0]->get_property(kVXPropertyEncodedInputB, &entered));
  EXPECT_EQ(layers[1].buffers[0]->timestamp(), 7000 * 1000);
  EXPECT_GT(layers[0].buffers[1]->timestamp(), 0) << "stamped with the steady clock";
  VXVideoEncodeInfo* stats = context.find_video_encode_info(6);
  EXPECT_EQ(stats->layer_input_frames[0]->total(), 2u);
  EXPECT_EQ(stats->layer_input_frames[1]->total(), 2u);

  // Requests of the engine go back to the application.
  struct Request {
    int32_t type;
    bool with_role;
    bool with_layer;
    bool with_bitrate;
    bool handled;
    const char* call;
  };
  const Request requests[] = {
      {kVXMsgEncodedKeyFrameRequest, true, true, false, true, "key 1"},
      {kVXMsgEncodedKeyFrameRequest, true, false, false, true, "key 0"},
      {kVXMsgEncodedBitrateUpdate, true, true, true, true, "bitrate 1 800000"},
      {kVXMsgEncodedBitrateUpdate, true, true, false, true, "bitrate 1 0"},
      {kVXMsgEncodedBitrateUpdate, false, true, true, false, nullptr},
      {kVXMsgEncodedKeyFrameRequest, false, true, false, false, nullptr},
  };
  for (const Request& r : requests) {
    source->calls.clear();
    VXMessage message(r.type);
    message.set_u32(3, 6);
    if (r.with_role) message.set_int(3200, 2);
    if (r.with_layer) message.set_u32(3201, 1);
    if (r.with_bitrate) message.set_int(3202, 800000);
    EXPECT_EQ(src->handle_message(message), r.handled);
    EXPECT_EQ(source->calls, r.call ? std::vector<std::string>{r.call} : std::vector<std::string>{});
  }
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "no role_value in the message!"), 2);
  VXMessage other_stream(kVXMsgEncodedKeyFrameRequest);
  other_stream.set_u32(3, 99).set_int(3200, 2);
  source->calls.clear();
  manager.dispatch(other_stream);
  EXPECT_TRUE(source->calls.empty()) << "filtered on the stream id";

  ASSERT_EQ(input.set_state(kVXStateNull), 0);
  EXPECT_EQ(source->calls, (std::vector<std::string>{"stop"}));
  EXPECT_EQ(source->sink, nullptr);
  EXPECT_FALSE(src->application_time()) << "cleared at kNull";
}

class VideoExtOutputRecorder : public VXEncodedVideoOutputProxy {
 public:
  void on_encoded_video_frame(std::unique_ptr<VXEncodedVideoView> frame) override {
    frame_types.push_back(frame->frame_type());
  }
  std::vector<int32_t> frame_types;
};

std::unique_ptr<VXEncodedVideoView> VideoExtBitstreamFrame(uint8_t codec,
                                                           const std::vector<uint8_t>& bytes) {
  auto frame = std::make_unique<VXEncodedVideoView>();
  frame->set_codec(codec);
  auto memory = std::make_shared<VXByteMemory>(bytes.size());
  memory->append(bytes.data(), bytes.size());
  frame->set_memory(std::move(memory));
  return frame;
}

// Frames without a frame type get it from their bitstream; frames without
// capture times are stamped on the node's clock through the layer's aligner,
// at least 1 ms apart.
TEST(VideoExtStreamSourceTest, ParsesPictureTypesAndAlignsUnstampedFrames) {
  corvane_test::RtcLogCapture log;
  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXGlobalContext context;
  context.add_video_send_stream(6, 2, 2);
  VXMessageManager manager;
  VXPipeline pipeline(&factories, &context, "video_input_pipeline_6", &manager, nullptr);
  auto clock = std::make_shared<corvane_test::ManualVXClock>(1000);
  auto source = std::make_shared<VideoExtAppSource>();
  VXVideoExtStreamSourceNodeConfig config;
  config.pipeline_id = 6;
  config.source = source;
  config.clock = clock;
  VXNode* node = pipeline.create_node("VeSSc", "video_ext_stream_source", &config);
  ASSERT_NE(node, nullptr);
  VideoExtLayerCollector layers[2];
  for (VideoExtLayerCollector& layer : layers) {
    ASSERT_TRUE(node->link_to({}, &layer, {}, kVXLinkPush));
    layer.set_state(kVXStateReady);
  }
  node->set_state(kVXStateReady);
  node->set_state(kVXStatePlaying);
  node->set_ports_flag(true);
  ASSERT_NE(source->sink, nullptr);

  const std::vector<uint8_t> h264_key = {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2, 0, 0, 1, 0x65, 3};
  const std::vector<uint8_t> h264_delta = {0, 0, 0, 1, 0x41, 0x9A};
  const std::vector<uint8_t> vc1_key = {0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x42, 1,
                                        0, 0, 0, 1, 0x44, 1, 0, 0, 1, 0x26, 1};
  const std::vector<uint8_t> sps_only = {0, 0, 0, 1, 0x67, 1};
  struct Push {
    const char* name;
    uint8_t codec;
    const std::vector<uint8_t>* bytes;
    int32_t layer;
    int64_t clock_ms;
    int32_t result;
    int32_t frame_type;   // as delivered
    int64_t stamp_us;     // buffer time stamp / 1000 as delivered
  };
  const Push pushes[] = {
      {"h264 key frame", 0, &h264_key, 0, 1000, 0, 1, 1000000},
      {"h264 delta at the same instant: no room", 0, &h264_delta, 0, 1000, 0, 2, 1000000},
      {"quillvc1 key frame on layer 1", 1, &vc1_key, 1, 1000, 0, 1, 1000000},
      {"parameter sets alone", 0, &sps_only, 0, 1005, kVXExtStreamFrameRefused, 0, 0},
      {"later delta", 0, &h264_delta, 0, 1010, 0, 2, 1010000},
  };
  size_t delivered[2] = {0, 0};
  for (const Push& p : pushes) {
    SCOPED_TRACE(p.name);
    clock->ms = p.clock_ms;
    EXPECT_EQ(source->sink->push_encoded_frame(VideoExtBitstreamFrame(p.codec, *p.bytes), p.layer),
              p.result);
    if (p.result != 0) continue;
    std::vector<std::unique_ptr<VXBuffer>>& got = layers[p.layer].buffers;
    ASSERT_EQ(got.size(), ++delivered[p.layer]);
    EXPECT_EQ(got.back()->video_stream_meta()->frame_type, p.frame_type);
    EXPECT_EQ(got.back()->timestamp() / 1000, p.stamp_us);
  }
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "parse picture type failed"), 1);
  // The second frame of layer 0 at the same instant had no room after the
  // first: it keeps the system time, with the warning.
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "too short translated timestamp interval: "), 1);
  EXPECT_FALSE(static_cast<VXVideoExtStreamSourceNode*>(node)->application_time());
  node->set_state(kVXStateNull);
}

TEST(VideoEncStreamOutputTest, DeliversLayerZeroFromAKeyFrameWhileSwitchedOn) {
  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXGlobalContext context;
  context.add_video_send_stream(4, 2, 2);
  VXMessageManager manager;
  VXPipeline pipeline(&factories, &context, "video_encode_pipeline_4", &manager, nullptr);
  VideoExtOutputRecorder proxy;
  VXNode* outputs[2];
  for (int32_t layer = 0; layer < 2; ++layer) {
    VXVideoEncStreamOutputNodeConfig config;
    config.pipeline_id = 4;
    config.global_context = &context;
    config.layer = layer;
    config.output_proxy = &proxy;
    outputs[layer] = pipeline.create_node(VXPipeline::make_node_name("VESO", 4) + "_" +
                                              std::to_string(layer),
                                          "video_enc_stream_output", &config);
    ASSERT_NE(outputs[layer], nullptr);
  }
  VXInputPort* in0 = outputs[0]->request_new_input_port({});
  VXInputPort* in1 = outputs[1]->request_new_input_port({});
  EXPECT_EQ(outputs[0]->on_push_buffer(in0, VideoExtEncodedFrame(1, 1)), kVXFlowNotLinked) << "not playing";
  EXPECT_EQ(outputs[0]->on_push_buffer(nullptr, VideoExtEncodedFrame(1, 1)), kVXExtStreamNoInput);
  pipeline.set_state(kVXStateReady);
  pipeline.set_state(kVXStatePlaying);

  VXVideoSendInfo* send = context.find_video_send_info(4);
  send->enc_callback_enabled = true;
  // Delta, key, delta, then the switch goes off, then a delta with it back on.
  const int32_t frame_types[] = {3, 1, 3};
  for (int32_t t : frame_types) {
    EXPECT_EQ(outputs[0]->on_push_buffer(in0, VideoExtEncodedFrame(t, 1)), 0);
    EXPECT_EQ(outputs[1]->on_push_buffer(in1, VideoExtEncodedFrame(1, 1)), 0);
  }
  send->enc_callback_enabled = false;
  EXPECT_EQ(outputs[0]->on_push_buffer(in0, VideoExtEncodedFrame(3, 1)), 0);
  send->enc_callback_enabled = true;
  EXPECT_EQ(outputs[0]->on_push_buffer(in0, VideoExtEncodedFrame(3, 1)), 0);
  EXPECT_EQ(proxy.frame_types, (std::vector<int32_t>{1, 3}))
      << "layer 0 from its key frame; off waits for the next key frame; layer 1 never";
  VXVideoEncodeInfo* stats = context.find_video_encode_info(4);
  EXPECT_EQ(stats->layer_encoder_frames[0].load(), 5);
  EXPECT_EQ(stats->layer_converted_frames[0].load(), 4);
  EXPECT_EQ(stats->layer_delivered_frames[0].load(), 2);
  EXPECT_EQ(stats->layer_handled_frames[0].load(), 4);
  EXPECT_EQ(stats->layer_encoder_frames[1].load(), 3);
  EXPECT_EQ(stats->layer_delivered_frames[1].load(), 0);
  pipeline.set_state(kVXStateNull);
}

}  // namespace
}  // namespace vexa
