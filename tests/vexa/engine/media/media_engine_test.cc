#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvane/rtc_packet_observer.h"
#include "src/vexa/base/vx_message.h"
#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/engine/config/vx_engine_codec_lists.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/media/vx_packet_observer_registration.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/media/vx_media_transport_proxy.h"
#include "tests/fakes/codec_list_audio_engine.h"
#include "src/vexa/engine/media/rtc_media_engine.h"
#include "src/vexa/engine/media/vx_media_engine.h"
#include "src/vexa/engine/webrtc/pc/rtp_track_lookup.h"
#include "src/vexa/engine/media/vx_media_engine_caller_adaptor.h"
#include "src/vexa/engine/media/vx_performance_controller.h"
#include "src/vexa/engine/media/vx_pipeline_manager.h"
#include "src/vexa/engine/pipelines/vx_probe_pipeline_impl.h"
#include "src/vexa/engine/track/vx_track_proxies.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/fakes/xor_media_transport_handler.h"
#include "src/vexa/engine/track/vx_track_config.h"
#include "src/vexa/nodes/network/encryption/vx_net_aes_encryption_interface.h"
#include "tests/vexa/engine/media/null_media_engine.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

// Keeps the log lines that contain a marker, in the order they were logged.
class OrderedLogLines : public rtc::LogSink {
 public:
  explicit OrderedLogLines(std::string marker) : marker_(std::move(marker)) {
    rtc::LogMessage::AddLogToStream(this, rtc::LS_VERBOSE);
  }
  ~OrderedLogLines() override { rtc::LogMessage::RemoveLogToStream(this); }
  void OnLogMessage(const std::string& message) override {
    const size_t at = message.find(marker_);
    if (at == std::string::npos) return;
    std::string line = message.substr(at + marker_.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  const std::string marker_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Records the messages of the types it subscribed to.
class MessageRecorder : public VXMessageHandler {
 public:
  bool handle_message(const VXMessage& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen.push_back(message);
    return true;
  }
  std::mutex mutex_;
  std::vector<VXMessage> seen;
};

// Plays the peer-connection layer: holds the engine by its interface and
// makes every call on the engine's worker thread.
class PeerConnectionDouble {
 public:
  PeerConnectionDouble(VXMediaEngineInterface* engine, rtc::Thread* worker)
      : engine_(engine), worker_(worker) {}
  template <class R>
  R call(std::function<R(VXMediaEngineInterface*)> f) {
    return worker_->Invoke<R>(RTC_FROM_HERE, [&] { return f(engine_); });
  }

 private:
  VXMediaEngineInterface* const engine_;
  rtc::Thread* const worker_;
};

class MediaEngineTest : public ::testing::Test {
 protected:
  MediaEngineTest() {
    for (auto* t : {&signaling_, &network_, &worker_}) {
      *t = rtc::Thread::Create();
      (*t)->Start();
    }
  }
  ~MediaEngineTest() override {
    destroy();
    for (auto* t : {&worker_, &network_, &signaling_}) (*t)->Stop();
  }

  template <class Engine = VXMediaEngine>
  Engine* make(VXMediaEngineOptions options = {}, void* media_transport_handler = nullptr) {
    auto* engine = new Engine(signaling_.get(), network_.get(), worker_.get(), nullptr,
                              media_transport_handler, nullptr, options);
    engine_.reset(engine);
    pc_ = std::make_unique<PeerConnectionDouble>(engine, worker_.get());
    return engine;
  }
  void start() {
    worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_->init(); });
  }
  // The engine lives on its worker thread and is destroyed there.
  void destroy() {
    if (engine_) worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_.reset(); });
  }
  template <class F>
  auto on_worker(F&& f) {
    return worker_->Invoke<decltype(f())>(RTC_FROM_HERE, std::forward<F>(f));
  }

  std::shared_ptr<VXVideoReceiveTrackInterface> add_video_receive(const std::string& stream) {
    return on_worker([&] {
      VXTrackInfo info;
      info.stream_id = stream;
      info.track_id = stream + "_v";
      VXVideoReceiveSetup setup{std::make_shared<VXVideoRecvParameters>(),
                                std::make_shared<VXVideoStreamSdpParams>()};
      return engine_->create_video_receive_track(&info, setup);
    });
  }
  std::shared_ptr<VXAudioSendTrackInterface> add_audio_send(const std::string& stream) {
    return on_worker([&] {
      VXTrackInfo info;
      info.stream_id = stream;
      info.track_id = stream + "_a";
      VXAudioSendSetup setup{std::make_shared<VXAudioSendParameters>(),
                             std::make_shared<VXAudioStreamSdpParams>()};
      return engine_->create_audio_send_track(&info, setup);
    });
  }

  std::unique_ptr<rtc::Thread> signaling_, network_, worker_;
  std::unique_ptr<VXMediaEngine> engine_;
  std::unique_ptr<PeerConnectionDouble> pc_;
};

TEST_F(MediaEngineTest, ConstructionStartAndDestructionRunInTheirFixedOrder) {
  OrderedLogLines steps("media engine ");
  make();
  start();
  destroy();
  const std::vector<std::string> expected = {
      "construct: global_context",  "construct: surfaces",
      "construct: engine_configure", "construct: report_manager", "construct: perf_manager",
      "construct: perf_collector",  "construct: perf_controller",
      "construct: track_maps",      "construct: event_hub",
      "construct: options",         "construct: audio_engine_absent",
      "construct: context_options", "construct: stats_thread",
      "construct: channel_profile", "start: model_downloader_factory",
      "start: log_sink",            "start: pipeline_manager",
      "start: video_perf_controller", "start: media_transport",
      "start: performance_controller", "start: extra_tasks",
      "destroy: track_maps",        "destroy: model_upgrader_stopped",
      "destroy: log_sink_detached",
      "destroy: media_transport",   "destroy: stats_thread",
      "destroy: pipeline_manager",  "destroy: worker_messages",
      "destroy: members",           "destroy: global_context"};
  EXPECT_EQ(steps.lines(), expected);
}

TEST_F(MediaEngineTest, SecondStartKeepsWhatTheFirstMadeAndAddsOneTaskChain) {
  VXMediaEngine* engine = make();
  start();
  VXPipelineManager* manager = engine->pipeline_manager();
  VXPerformanceController* controller = engine->performance_controller();
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(controller, nullptr);
  start();
  EXPECT_EQ(engine->pipeline_manager(), manager);
  EXPECT_EQ(engine->performance_controller(), controller);
  EXPECT_EQ(engine->extra_task_starts(), 2);
  EXPECT_FALSE(engine->has_log_sink());
}

// The performance task the engine starts reads this process's load and
// writes the context's system figures, which the RTCP senders report.
TEST_F(MediaEngineTest, PerformanceTaskWritesTheSystemFigures) {
  VXMediaEngine* engine = make();
  VXGlobalContext* context = engine->global_context();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->process_memory_mb.load(), 0.0);
  start();
  for (int i = 0; i < 500 && context->process_memory_mb.load() == 0.0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(context->process_memory_mb.load(), 1.0) << "a running process holds memory";
  for (double fraction : {context->process_cpu_usage.load(), context->system_cpu_usage.load()}) {
    EXPECT_GE(fraction, 0.0);
    EXPECT_LE(fraction, 1.0);
  }
}

TEST_F(MediaEngineTest, TrackIdsSkipTheProbeStreamIds) {
  VXMediaEngine* engine = make();
  uint32_t id = 0;
  for (int i = 0; i < 43980; ++i) id = engine->allocate_track_id();
  EXPECT_EQ(id, 43980u);
  EXPECT_EQ(engine->allocate_track_id(), 43983u);
  EXPECT_EQ(engine->allocate_track_id(), 43984u);
}

TEST_F(MediaEngineTest, ChannelProfileSevenAddsThreeH264DecoderCodecs) {
  struct Case {
    int32_t profile;
    bool extra;
  };
  for (const Case& c : {Case{7, true}, Case{1, false}, Case{0, false}}) {
    VXMediaEngineOptions options;
    options.channel_profile = c.profile;
    VXMediaEngine* engine = make(options);
    start();
    const auto& lists = engine->global_context()->codec_lists;
    ASSERT_TRUE(lists) << c.profile;
    EXPECT_EQ(lists->extra_decoders, c.extra) << c.profile;
    int h264 = 0;
    for (const auto& codec : engine->video_codecs()) h264 += codec.name == "H264";
    EXPECT_EQ(h264 > 0, c.extra) << c.profile;
    destroy();
  }
}

// Every operation of the table reached through the peer-connection double,
// answered as an engine without audio engine, video codecs, report manager,
// video perf controller or media transport answers.
TEST_F(MediaEngineTest, EveryOperationAnswersItsAbsentComponentResult) {
  make();
  start();
  PeerConnectionDouble& pc = *pc_;
  using I = VXMediaEngineInterface;
  struct Row {
    const char* op;
    std::function<std::string(I*)> run;
    std::string expected;
  };
  auto yes = [](bool b) { return std::string(b ? "true" : "false"); };
  auto n = [](int64_t v) { return std::to_string(v); };
  const std::vector<Row> rows = {
      {"global_context", [&](I* e) { return yes(e->global_context() != nullptr); }, "true"},
      {"report_manager", [&](I* e) { return yes(e->report_manager() != nullptr); }, "true"},
      {"get_video_perf_decision",
       [&](I* e) {
         const VXVideoPerfDecision d = e->get_video_perf_decision({});
         return yes(d.degrade) + yes(d.upgrade) + n(d.level) + d.reason + n(d.mode) +
                n(d.value) + n(d.step);
       },
       "falsefalse0201"},
      {"check_video_perf", [&](I* e) { return yes(e->check_video_perf(1, {})); }, "false"},
      {"handle_message without key 11",
       [&](I* e) {
         VXMessage m(8);
         m.set_u32(3, 1);
         return yes(e->handle_message(&m));
       },
       "false"},
      {"handle_message without key 3",
       [&](I* e) {
         VXMessage m(8);
         m.set_u16(11, 1);
         return yes(e->handle_message(&m));
       },
       "false"},
      {"handle_message unknown track",
       [&](I* e) {
         VXMessage m(8);
         m.set_u32(3, 99).set_u16(11, 1);
         return yes(e->handle_message(&m));
       },
       "false"},
      {"audio_codecs", [&](I* e) { return n(e->audio_codecs().size()); }, "3"},
      {"audio_rtp_header_extensions",
       [&](I* e) { return n(e->audio_rtp_header_extensions().size()); }, "8"},
      {"video_rtp_header_extensions",
       [&](I* e) { return n(e->video_rtp_header_extensions().size()); }, "18"},
      {"set_local_video_process_options unknown stream",
       [&](I* e) { return n(e->set_local_video_process_options({true, "nobody", 1, 2})); }, "0"},
      {"set_bandwidth_control_params",
       [&](I* e) {
         const int r = e->set_bandwidth_control_params(300, 100, 50);
         VXGlobalContext* g = e->global_context();
         return n(r) + "," + n(g->bwc_low_threshold_kbps) + "," +
                n(g->bwc_ex_low_threshold_kbps) + "," + n(g->bwc_addition_threshold_kbps) +
                yes(g->bandwidth_control_set);
       },
       "0,300,100,50true"},
      {"set_local_network_quality",
       [&](I* e) {
         const int r = e->set_local_network_quality(4, 2);
         VXGlobalContext* g = e->global_context();
         return n(r) + "," + n(g->local_quality) + "," +
                n(g->pipeline_stats().quality_figure) + yes(g->local_quality_locked);
       },
       "0,4,2true"},
      {"set_channel_profile_client_role",
       [&](I* e) {
         e->set_channel_profile_client_role(5, 2);
         return n(e->global_context()->channel_profile) + n(e->global_context()->client_role);
       },
       "52"},
      {"set_enable_screen_cast_p2p",
       [&](I* e) {
         e->set_enable_screen_cast_p2p(true);
         return yes(e->global_context()->enable_screen_cast_p2p);
       },
       "true"},
      {"set_is_p2p_connected",
       [&](I* e) {
         e->set_is_p2p_connected(true);
         return yes(e->global_context()->is_p2p_connected);
       },
       "true"},
      {"start_manual_perf_adjust", [&](I* e) { return yes(e->start_manual_perf_adjust(nullptr)); },
       "false"},
      // The perf controller answers: no manual adjustment was started.
      {"set_manual_perf_next_adjust_unit",
       [&](I* e) { return n(e->set_manual_perf_next_adjust_unit(1, 1, 50)); }, "2"},
      // The engine's own media transport: a stream without tracks takes no frame.
      {"vx_media_transport",
       [&](I* e) {
         return e->vx_media_transport() == nullptr
                    ? std::string("none")
                    : n(e->vx_media_transport()->push_frame(
                          "none", std::make_unique<VXMediaTransportAudioFrame>()));
       },
       "2"},
      {"performance_controller",
       [&](I* e) { return yes(e->performance_controller() != nullptr); }, "true"},
      {"set_encryption_options", [&](I* e) { return n(e->set_encryption_options({{1, 2}, 1, false})); },
       "0"},
      {"start_local_video_enccallback_options type 2",
       [&](I* e) { return n(e->start_local_video_enccallback_options({2, 0})); }, "1"},
      {"stop_local_video_enccallback_options type 2",
       [&](I* e) { return n(e->stop_local_video_enccallback_options({2, 0})); }, "1"},
      {"start_local_video_enccallback_options type 1",
       [&](I* e) { return n(e->start_local_video_enccallback_options({1, 0})); }, "0"},
      {"create_video_send_track without codecs",
       [&](I* e) {
         VXTrackInfo info;
         VXVideoSendSetup setup{std::make_shared<VXVideoSendParameters>(),
                                std::make_shared<VXVideoStreamSdpParams>()};
         return yes(e->create_video_send_track(&info, setup) == nullptr);
       },
       "true"},
      {"look-ups of an unknown id",
       [&](I* e) {
         return yes(e->audio_send_track(77) == nullptr && e->audio_receive_track(77) == nullptr &&
                    e->video_send_track(77) == nullptr && e->video_receive_track(77) == nullptr &&
                    e->audio_send_track_internal(77) == nullptr &&
                    e->audio_receive_track_internal(77) == nullptr &&
                    e->video_send_track_internal(77) == nullptr &&
                    e->video_receive_track_internal(77) == nullptr &&
                    e->find_track_internal(77) == nullptr && e->find_track_info(77) == nullptr &&
                    e->find_track_info_of_kind(77, 0) == nullptr &&
                    e->find_track_info_for_sender("s", "u", 0) == nullptr &&
                    e->find_track_info_for_stream("s", 0) == nullptr &&
                    e->track_transport_binding("s", 0) == nullptr && e->track_infos(9).empty());
       },
       "true"},
      {"reserved operations",
       [&](I* e) {
         e->reserved_e();
         return n(e->reserved_a()) + n(e->reserved_b()) + n(e->reserved_c()) + n(e->reserved_d());
       },
       "3333"},
      {"update_rtp_transport of an unknown track",
       [&](I* e) {
         return n(e->update_rtp_transport(77, 0, reinterpret_cast<VXRtpTransportInterface*>(8)));
       },
       "0"},
      {"set_context_pair",
       [&](I* e) {
         e->set_context_pair(4, 9);
         VXGlobalContext* g = e->global_context();
         return n(g->context_pair_first) + n(g->context_pair_second) + yes(g->context_pair_set);
       },
       "49true"},
      {"get_audio_volume_info sizes its output",
       [&](I* e) {
         VXAudioVolumeInfo out;
         const int r = e->get_audio_volume_info({VXTrackInfo{}, VXTrackInfo{}}, {VXTrackInfo{}},
                                                &out);
         return n(r) + n(out.local.size()) + n(out.remote.size());
       },
       "021"},
      {"apply_engine_configure of an empty document", [&](I* e) { return n(e->apply_engine_configure("{}")); },
       "0"},
      {"apply_engine_configure of no JSON",
       [&](I* e) { return n(e->apply_engine_configure("not json")); }, "-1"},
      {"apply_audio_configure_update", [&](I* e) { return n(e->apply_audio_configure_update("{}")); },
       "0"},
      {"engine_configure", [&](I* e) { return yes(e->engine_configure() != nullptr); }, "true"},
      {"create_probe_pipeline",
       [&](I* e) { return yes(e->create_probe_pipeline(VXProbeConfig{}) != nullptr); }, "true"},
      {"bind_avsync video 0", [&](I* e) { return yes(e->bind_avsync(3, 0)); }, "false"},
      {"post_observer_task runs at once",
       [&](I* e) {
         int runs = 0;
         e->post_observer_task([&runs] { ++runs; });
         return n(runs);
       },
       "1"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pc.call<std::string>(row.run), row.expected) << row.op;
  }
}

TEST_F(MediaEngineTest, SettingsKeepTheirLimits) {
  make();
  start();
  struct JbCase {
    uint32_t in;
    uint32_t stored;
  };
  for (const JbCase& c : {JbCase{0, 0}, JbCase{1, 1}, JbCase{99999, 99999}, JbCase{100000, 0}}) {
    on_worker([&] { engine_->set_client_min_jb_delay(c.in); });
    EXPECT_EQ(engine_->global_context()->client_min_jb_delay_ms.load(), c.stored) << c.in;
  }
  int surface_a = 0;
  int surface_b = 0;
  on_worker([&] {
    engine_->set_external_surface("", &surface_a);
    engine_->set_external_surface("s1", &surface_a);
    engine_->set_external_surface("s1", nullptr);
    engine_->set_external_surface("s2", &surface_b);
  });
  EXPECT_EQ(engine_->surfaces().size(), 2u);
  EXPECT_EQ(engine_->surfaces().at("s1"), &surface_a);
  EXPECT_EQ(on_worker([&] { return engine_->set_media_transport_options({2, 2}); }), 0);
  ASSERT_TRUE(add_video_receive("v1"));
  EXPECT_EQ(on_worker([&] { return engine_->set_media_transport_options({1, 1}); }), 2);
  EXPECT_EQ(engine_->media_transport_options().audio_input_type, 2);
}

// Every kind of track the engine creates gets its pipelines from the
// pipeline manager and is linked to the network transport pipeline: a
// receive stream node for a receiver, congestion-controller ports for a
// sender.
TEST_F(MediaEngineTest, TracksOfEveryKindAreLinkedToTheNetworkPipeline) {
  make();
  start();
  std::vector<std::shared_ptr<VXTrack>> tracks;
  tracks.push_back(add_audio_send("a_out"));
  tracks.push_back(add_video_receive("v_in"));
  tracks.push_back(on_worker([&]() -> std::shared_ptr<VXTrack> {
    VXTrackInfo info;
    info.stream_id = "a_in";
    info.track_id = "a_in_a";
    return engine_->create_audio_receive_track(
        &info, {std::make_shared<VXAudioRecvParameters>(), nullptr});
  }));
  tracks.push_back(on_worker([&]() -> std::shared_ptr<VXTrack> {
    auto params = std::make_shared<VXVideoSendParameters>();
    params->rtp_parameters.encodings.resize(2);
    auto description = std::make_shared<VXVideoStreamSdpParams>();
    description->codecs.push_back(cricket::VideoCodec(96, "H264"));
    VXTrackInfo info;
    info.stream_id = "v_out";
    info.track_id = "v_out_v";
    return engine_->create_video_send_track(&info, {params, description});
  }));
  VXNetTransportPipeline* net = engine_->pipeline_manager()->net_transport_pipeline.get();
  ASSERT_NE(net, nullptr);
  struct Expect {
    VXPipelineType media;
    bool receive;
    size_t send_ports;
  };
  const Expect expects[] = {{kVXPipelineAudioSend, false, 1},
                            {kVXPipelineVideoDecode, true, 0},
                            {kVXPipelineAudioReceive, true, 0},
                            {kVXPipelineVideoEncode, false, 2}};
  for (size_t i = 0; i < tracks.size(); ++i) {
    ASSERT_TRUE(tracks[i]) << i;
    const uint32_t id = on_worker([&] { return tracks[i]->id(); });
    SCOPED_TRACE(id);
    EXPECT_TRUE(on_worker([&] { return tracks[i]->is_linked(); }));
    EXPECT_NE(on_worker([&] { return tracks[i]->get_pipeline(expects[i].media); }), nullptr);
    EXPECT_EQ(on_worker([&] { return net->stream_node(id) != nullptr; }), expects[i].receive);
    const size_t ports = on_worker([&] {
      size_t n = 0;
      if (VXNode* cc = net->congestion_controller()) {
        for (VXInputPort* port : cc->input_ports()) {
          const VXMessageValue* owner = port->find_property(kVXPortPipelineId);
          if (owner != nullptr && owner->as_u32() == id) ++n;
        }
      }
      return n;
    });
    EXPECT_EQ(ports, expects[i].send_ports);
  }
  on_worker([&] { tracks.clear(); });
}

// Records the packets the process-wide packet observer is handed and marks
// the first byte of each.
class MarkingPacketObserver : public vedodado::IPacketObserver {
 public:
  void onAudioEncrypt(uint8_t** data, size_t* length) override { Mark("audio", *data, *length); }
  void onAudioDecrypt(uint8_t** data, size_t* length) override { Mark("audio in", *data, *length); }
  void onVideoEncrypt(uint8_t** data, size_t* length) override { Mark("video", *data, *length); }
  void onVideoDecrypt(uint8_t** data, size_t* length) override { Mark("video in", *data, *length); }
  std::vector<std::string> calls;

 private:
  void Mark(const char* what, uint8_t* data, size_t length) {
    calls.push_back(what);
    if (length != 0) data[0] = 0xee;
  }
};

// With media encryption on, each new track gets the application's hook stage
// of its stream when it asked for hooks, else the stage of the process-wide
// packet observer (registerPacketObserver); without encryption, none.
TEST_F(MediaEngineTest, TracksGetTheApplicationsEncryptionHooksOfTheirStream) {
  enum Stage { kNoStage, kStreamHooks, kPacketObserver };
  struct Case {
    const char* name;
    int32_t encrypt_type;
    bool custom_handler;
    Stage stage;
  };
  const Case cases[] = {{"AES with hooks", 2, true, kStreamHooks},
                        {"hooks alone", 1, true, kStreamHooks},
                        {"AES without hooks", 2, false, kPacketObserver},
                        {"no encryption", 0, true, kNoStage}};
  MarkingPacketObserver observer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corvane_test::XorMediaTransportHandler handler;
    handler.stream_bytes["a_out"] = 0x11;
    handler.stream_bytes["v_in"] = 0x22;
    make({}, &handler);
    start();
    ASSERT_EQ(on_worker([&] {
                return engine_->set_encryption_options(
                    {std::vector<uint8_t>(16, 7), c.encrypt_type, c.custom_handler});
              }),
              0);
    std::vector<std::shared_ptr<VXTrack>> tracks;
    tracks.push_back(add_audio_send("a_out"));
    tracks.push_back(add_video_receive("v_in"));
    const uint8_t xor_bytes[] = {0x11, 0x22};
    for (size_t i = 0; i < tracks.size(); ++i) {
      ASSERT_TRUE(tracks[i]);
      std::shared_ptr<VXNetEncyptionInterface> hooks = on_worker([&] {
        return static_cast<VXRTCTrackConfig*>(tracks[i]->get_config())->encryption;
      });
      ASSERT_EQ(hooks != nullptr, c.stage != kNoStage) << i;
      if (!hooks) continue;
      const uint8_t plain[4] = {1, 2, 3, 4};
      auto block = std::make_shared<VXByteMemory>(4);
      block->append(plain, 4);
      if (c.stage == kStreamHooks) {
        VXMediaBlock sealed = hooks->encrypt(block);
        ASSERT_NE(sealed, nullptr);
        ASSERT_EQ(sealed->size(), 4u);
        EXPECT_EQ(sealed->data()[3], 4 ^ xor_bytes[i]);
        continue;
      }
      // No observer registered: the block passes as it is.
      EXPECT_EQ(hooks->encrypt(block), block);
      register_application_packet_observer(&observer);
      VXMediaBlock seen = hooks->encrypt(block);
      register_application_packet_observer(nullptr);
      ASSERT_NE(seen, nullptr);
      ASSERT_EQ(seen->size(), 4u);
      EXPECT_EQ(seen->data()[0], 0xee);
      EXPECT_EQ(observer.calls.back(), i == 0 ? "audio" : "video");
    }
    const size_t stream_hook_calls = c.stage == kStreamHooks ? 1u : 0u;
    EXPECT_EQ(handler.audio_sizes.size(), stream_hook_calls);
    EXPECT_EQ(handler.video_sizes.size(), stream_hook_calls);
    on_worker([&] { tracks.clear(); });
    destroy();
  }
}

TEST_F(MediaEngineTest, VideoReceiveTrackParksAndComesBack) {
  make();
  start();
  auto track = add_video_receive("remote");
  ASSERT_TRUE(track);
  const uint32_t id = on_worker([&] { return track->id(); });
  VXGlobalContext* context = engine_->global_context();
  EXPECT_TRUE(engine_->pipelines_started());
  EXPECT_TRUE(on_worker([&] { return track->is_linked(); }));
  EXPECT_NE(context->find_video_decode_info(static_cast<int32_t>(id)), nullptr);
  // The RTP receivers find the track through the engine's lookup.
  VXTrackLookupInterface* lookup = TrackLookupOf(engine_.get());
  ASSERT_NE(lookup, nullptr);
  EXPECT_NE(on_worker([&] { return lookup->find_video_receive_track(id); }), nullptr);
  EXPECT_EQ(on_worker([&] { return lookup->find_video_send_track(id); }), nullptr);

  on_worker([&] { engine_->move_into_pending_track(id); });
  ASSERT_EQ(engine_->pending_tracks().count(id), 1u);
  const int64_t parked_at = engine_->pending_tracks().at(id);
  EXPECT_FALSE(on_worker([&] { return track->is_linked(); }));
  EXPECT_EQ(on_worker([&] { return track->get_pipeline(kVXPipelineVideoDecode); }), nullptr);
  EXPECT_EQ(context->find_video_decode_info(static_cast<int32_t>(id)), nullptr);
  EXPECT_EQ(context->find_pipeline_info(static_cast<int32_t>(id)), nullptr);
  // Parking again keeps the first parking time.
  on_worker([&] { engine_->move_into_pending_track(id); });
  EXPECT_EQ(engine_->pending_tracks().at(id), parked_at);

  // Too early without force: the track stays parked.
  on_worker([&] { engine_->remove_from_pending_track(id, false); });
  EXPECT_EQ(engine_->pending_tracks().count(id), 1u);
  EXPECT_FALSE(on_worker([&] { return track->is_linked(); }));

  on_worker([&] { engine_->remove_from_pending_track(id, true); });
  EXPECT_EQ(engine_->pending_tracks().count(id), 0u);
  EXPECT_TRUE(on_worker([&] { return track->is_linked(); }));
  EXPECT_NE(on_worker([&] { return track->get_pipeline(kVXPipelineVideoDecode); }), nullptr);
  EXPECT_NE(context->find_video_decode_info(static_cast<int32_t>(id)), nullptr);
  EXPECT_NE(context->find_pipeline_info(static_cast<int32_t>(id)), nullptr);
  // The info and the proxy stayed through both moves.
  EXPECT_EQ(on_worker([&] { return engine_->video_receive_track(id); }), track);
  ASSERT_NE(on_worker([&] { return engine_->find_track_info(id); }), nullptr);

  // The caller names reach the same operations.
  VXMediaEngineCallerAdaptor caller(engine_.get());
  on_worker([&] { caller.park_video_receive_track(id); });
  EXPECT_EQ(engine_->pending_tracks().count(id), 1u);
  on_worker([&] { caller.activate_video_receive_track(id, true); });
  EXPECT_EQ(engine_->pending_tracks().count(id), 0u);
  EXPECT_TRUE(on_worker([&] { return track->is_linked(); }));
}

TEST_F(MediaEngineTest, RemoveTrackDropsItsRecordsAndPendingEntry) {
  make();
  start();
  auto track = add_video_receive("gone");
  ASSERT_TRUE(track);
  const uint32_t id = on_worker([&] { return track->id(); });
  on_worker([&] { engine_->move_into_pending_track(id); });
  on_worker([&] { engine_->remove_track(id, kVXTrackVideoReceive); });
  EXPECT_EQ(on_worker([&] { return engine_->video_receive_track(id); }), nullptr);
  EXPECT_EQ(on_worker([&] { return engine_->find_track_info(id); }), nullptr);
  EXPECT_EQ(engine_->global_context()->find_video_recv_info(static_cast<int32_t>(id)), nullptr);
  EXPECT_EQ(engine_->pending_tracks().count(id), 0u);
  // A second removal finds nothing but still clears.
  corvane_test::RtcLogCapture log;
  on_worker([&] { engine_->remove_track(id, kVXTrackVideoReceive); });
  EXPECT_TRUE(log.Contains("the track to be removed is not found id: "));
}

TEST_F(MediaEngineTest, ReceiveTrackTakesTheSendTrackSsrcAsLocal) {
  make();
  start();
  on_worker([&] {
    VXTrackInfo send;
    send.stream_id = "mine";
    send.track_id = "t";
    send.ssrc = 1111;
    engine_->create_audio_send_track(&send, {std::make_shared<VXAudioSendParameters>(), nullptr});
    VXTrackInfo receive;
    receive.stream_id = "theirs";
    receive.track_id = "t";
    receive.ssrc = 2222;
    engine_->create_audio_receive_track(&receive,
                                        {std::make_shared<VXAudioRecvParameters>(), nullptr});
    const VXTrackStreamInfo* record =
        engine_->global_context()->find_track_info(static_cast<int32_t>(receive.id));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ssrc, 2222u);
    EXPECT_EQ(record->local_ssrc, 1111u);
    EXPECT_EQ(record->stream_id, "theirs");
  });
}

TEST_F(MediaEngineTest, VideoSendTrackGetsOneEntryPerEncoding) {
  make();
  start();
  on_worker([&] {
    auto params = std::make_shared<VXVideoSendParameters>();
    params->rtp_parameters.encodings.resize(2);
    auto description = std::make_shared<VXVideoStreamSdpParams>();
    description->codecs.push_back(cricket::VideoCodec(96, "H264"));
    VXTrackInfo info;
    info.stream_id = "cam";
    auto track = engine_->create_video_send_track(&info, {params, description});
    ASSERT_TRUE(track);
    const VXVideoSendInfo* record =
        engine_->global_context()->find_video_send_info(static_cast<int32_t>(info.id));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->layer_count, 2);
    EXPECT_EQ(record->encoding_params.size(), 2u);
    // A later enabling of the encoded-frame callback reaches the live stream.
    EXPECT_EQ(engine_->start_local_video_enccallback_options({1, 0}), 0);
    EXPECT_TRUE(record->enc_callback_enabled.load());
    EXPECT_EQ(engine_->stop_local_video_enccallback_options({1, 0}), 0);
    EXPECT_FALSE(record->enc_callback_enabled.load());
    EXPECT_TRUE(record->enc_callback_active.load());
  });
}

TEST_F(MediaEngineTest, AvsyncBindingsUnbindBeforeRebinding) {
  VXMediaEngine* engine = make();
  start();
  MessageRecorder recorder;
  ASSERT_EQ(engine->pipeline_manager()->subscribe(&recorder, VXMessageFilter(1028)), 0);
  on_worker([&] {
    EXPECT_TRUE(engine->bind_avsync(3, 7));
    EXPECT_TRUE(engine->bind_avsync(4, 7));
    EXPECT_TRUE(engine->bind_avsync(0, 7));
    EXPECT_TRUE(engine->bind_avsync(0, 8));  // not bound: nothing to send
  });
  engine->pipeline_manager()->unsubscribe_all(&recorder);
  std::vector<std::string> seen;
  for (const VXMessage& m : recorder.seen) {
    seen.push_back(std::to_string(*m.get_u32(3)) + "," + std::to_string(*m.get_u32(3005)) + "," +
                   (*m.get_bool(3011) ? "bind" : "unbind"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"3,7,bind", "3,0,unbind", "4,7,bind", "4,7,unbind"}));
  EXPECT_TRUE(engine->avsync_bindings().empty());
}

TEST_F(MediaEngineTest, TopologyPassStopsEachMapAfterTwentyTracks) {
  make();
  start();
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(add_audio_send("a" + std::to_string(i)));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(add_video_receive("v" + std::to_string(i)));
  corvane_test::RtcLogCapture log;
  engine_->print_topology_task();  // not the worker thread: logs nothing
  EXPECT_EQ(log.Count(rtc::LS_INFO, "Topology:"), 0);
  on_worker([&] { engine_->print_topology_task(); });
  EXPECT_EQ(log.Count(rtc::LS_INFO, "Topology:trk:AST"), 21);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "Topology:trk:VRT"), 1);
}

class RecordingTrackObserver : public VXTrackObserver {
 public:
  void OnPrepareVideoSendTrack(const std::string& s, VXVideoSendParameters*) override {
    calls.push_back("prepare video send " + s);
  }
  void OnVideoSendTrackReady(const std::string& s,
                             std::shared_ptr<VXVideoSendTrackInterface> t) override {
    calls.push_back("ready video send " + s + (t ? " track" : " null"));
  }
  void OnVideoSendTrackRemove(const std::string& s, const VXTrackInfo&) override {
    calls.push_back("remove video send " + s);
  }
  void OnObserverTask(std::function<void()> task) override {
    calls.push_back("task");
    task();
  }
  void OnPrepareVideoReceiveTrack(const std::string& s, VXVideoRecvParameters*) override {
    calls.push_back("prepare video receive " + s);
  }
  void OnVideoReceiveTrackReady(const std::string& s,
                                std::shared_ptr<VXVideoReceiveTrackInterface> t) override {
    calls.push_back("ready video receive " + s + (t ? " track" : " null"));
  }
  void OnVideoReceiveTrackRemove(const std::string& s, const VXTrackInfo&) override {
    calls.push_back("remove video receive " + s);
  }
  void OnPrepareAudioSendTrack(const std::string& s, VXAudioSendParameters*) override {
    calls.push_back("prepare audio send " + s);
  }
  void OnAudioSendTrackReady(const std::string& s,
                             std::shared_ptr<VXAudioSendTrackInterface> t) override {
    calls.push_back("ready audio send " + s + (t ? " track" : " null"));
  }
  void OnAudioSendTrackRemove(const std::string& s, const VXTrackInfo&) override {
    calls.push_back("remove audio send " + s);
  }
  void OnPrepareAudioReceiveTrack(const std::string& s, VXAudioRecvParameters*) override {
    calls.push_back("prepare audio receive " + s);
  }
  void OnAudioReceiveTrackReady(const std::string& s,
                                std::shared_ptr<VXAudioReceiveTrackInterface> t) override {
    calls.push_back("ready audio receive " + s + (t ? " track" : " null"));
  }
  void OnAudioReceiveTrackRemove(const std::string& s, const VXTrackInfo&) override {
    calls.push_back("remove audio receive " + s);
  }
  std::vector<std::string> calls;
};

TEST_F(MediaEngineTest, RealTimeFlavourTellsItsObserverAroundEveryTrack) {
  RTCMediaEngine* engine = make<RTCMediaEngine>();
  start();
  // Without an observer the flag stays as the caller set it and a task is dropped.
  auto unobserved = std::make_shared<VXVideoRecvParameters>();
  int runs = 0;
  on_worker([&] {
    VXTrackInfo info;
    info.stream_id = "quiet";
    engine->create_video_receive_track(&info, {unobserved, nullptr});
    engine->post_observer_task([&runs] { ++runs; });
  });
  EXPECT_FALSE(unobserved->track_flag);
  EXPECT_EQ(runs, 0);

  RecordingTrackObserver observer;
  engine->register_track_observer(&observer);
  auto observed = std::make_shared<VXVideoRecvParameters>();
  on_worker([&] {
    VXTrackInfo receive;
    receive.stream_id = "r";
    auto track = engine->create_video_receive_track(&receive, {observed, nullptr});
    VXTrackInfo send;
    send.stream_id = "s";
    engine->create_video_send_track(&send, {std::make_shared<VXVideoSendParameters>(),
                                           std::make_shared<VXVideoStreamSdpParams>()});
    engine->remove_track(receive.id, kVXTrackVideoReceive);
    engine->remove_track(send.id, kVXTrackVideoSend);  // refused: no info, no call
    engine->post_observer_task([&runs] { ++runs; });
  });
  engine->register_track_observer(nullptr);
  EXPECT_TRUE(observed->track_flag);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(observer.calls,
            (std::vector<std::string>{"prepare video receive r", "ready video receive r track",
                                      "prepare video send s", "ready video send s null",
                                      "remove video receive r", "task"}));
}

// Records which operation each caller name reached.
class OperationRecorder : public track_test::NullMediaEngine {
 public:
  VXGlobalContext* global_context() override { return nullptr; }
  bool handle_message(VXMessage*) override { return false; }
  VXTrackInfo* find_track_info_of_kind(uint32_t, int32_t) override { return nullptr; }
  bool bind_avsync(uint32_t, uint32_t) override { return false; }
  int update_subscribe_params(uint32_t, const webrtc::SubscribeParams*) override { return 0; }
  int get_audio_recv_parameters(uint32_t, VXAudioRecvParameters*) override { return 0; }
  int get_audio_send_parameters(uint32_t, VXAudioSendParameters*) override { return 0; }
  int get_video_recv_parameters(uint32_t, VXVideoRecvParameters*) override { return 0; }
  int get_video_send_parameters(uint32_t, VXVideoSendParameters*) override { return 0; }
  int update_audio_recv_sdp(uint32_t, const VXStreamSdpParams*) override { return 0; }
  int update_audio_send_sdp(uint32_t, const VXStreamSdpParams*) override { return 0; }
  int update_video_recv_sdp(uint32_t, const VXStreamSdpParams*) override { return 0; }
  int update_video_send_sdp(uint32_t, const VXStreamSdpParams*) override { return 0; }
  int set_audio_send_parameters(uint32_t, VXAudioSendParameters*) override { return 0; }
  int update_video_send_parameters(uint32_t, VXVideoSendParameters*) override { return 0; }

  void set_channel_profile_client_role(int32_t, int32_t) override {
    last = "set_channel_profile_client_role";
  }
  VXTrack* find_track_internal(uint32_t) override {
    last = "find_track_internal";
    return nullptr;
  }
  std::shared_ptr<VXAudioReceiveTrackInterface> audio_receive_track(uint32_t) override {
    last = "audio_receive_track";
    return nullptr;
  }
  VXTrackInfo* find_track_info_for_stream(const std::string&, int32_t) override {
    last = "find_track_info_for_stream";
    return nullptr;
  }
  void move_into_pending_track(uint32_t) override { last = "move_into_pending_track"; }
  void remove_from_pending_track(uint32_t, bool) override { last = "remove_from_pending_track"; }
  int apply_engine_configure(const std::string&) override {
    last = "apply_engine_configure";
    return 0;
  }
  int apply_audio_configure_update(const std::string&) override {
    last = "apply_audio_configure_update";
    return 0;
  }
  EngineConfigure* engine_configure() override {
    last = "engine_configure";
    return nullptr;
  }
  void post_observer_task(std::function<void()>) override { last = "post_observer_task"; }
  std::vector<webrtc::RtpExtension> audio_rtp_header_extensions() override {
    last = "audio_rtp_header_extensions";
    return {};
  }
  void set_is_p2p_connected(bool) override { last = "set_is_p2p_connected"; }
  int get_audio_volume_info(const std::vector<VXTrackInfo>&, const std::vector<VXTrackInfo>&,
                            VXAudioVolumeInfo*) override {
    last = "get_audio_volume_info";
    return 0;
  }
  std::string last;
};

TEST(MediaEngineCallerAdaptorTest, EachCallerNameReachesItsOperation) {
  OperationRecorder engine;
  VXMediaEngineCallerAdaptor caller(&engine);
  struct Row {
    const char* name;
    std::function<void()> call;
    const char* operation;
  };
  const std::vector<Row> rows = {
      {"set_channel_profile", [&] { caller.set_channel_profile(1, 2); },
       "set_channel_profile_client_role"},
      {"find_track", [&] { caller.find_track(1); }, "find_track_internal"},
      {"get_audio_receive_track", [&] { caller.get_audio_receive_track(1); },
       "audio_receive_track"},
      {"find_track_info", [&] { caller.find_track_info("s", 3); }, "find_track_info_for_stream"},
      {"park_video_receive_track", [&] { caller.park_video_receive_track(1); },
       "move_into_pending_track"},
      {"activate_video_receive_track", [&] { caller.activate_video_receive_track(1, true); },
       "remove_from_pending_track"},
      {"apply_join_room_config", [&] { caller.apply_join_room_config("{}"); },
       "apply_engine_configure"},
      {"update_audio_config", [&] { caller.update_audio_config("{}"); },
       "apply_audio_configure_update"},
      {"configuration", [&] { caller.configuration(); }, "engine_configure"},
      {"run_task", [&] { caller.run_task([] {}); }, "post_observer_task"},
      {"audio_header_extensions", [&] { caller.audio_header_extensions(); },
       "audio_rtp_header_extensions"},
      {"set_p2p_connected", [&] { caller.set_p2p_connected(true); }, "set_is_p2p_connected"},
      {"get_audio_volumes", [&] { caller.get_audio_volumes({}, {}, nullptr); },
       "get_audio_volume_info"},
  };
  for (const Row& row : rows) {
    engine.last.clear();
    row.call();
    EXPECT_EQ(engine.last, row.operation) << row.name;
  }
}

TEST(MediaEngineAudioCodecsTest, TheAudioEnginesCodecListBecomesTheEnginesAudioCodecs) {
  struct Case {
    const char* name;
    std::vector<vedodado::testing::CodecListAudioEngine::Entry> entries;
    size_t expected;
  };
  const std::vector<Case> cases = {
      {"opus", {vedodado::testing::CodecListAudioEngine::Opus()}, 1},
      {"none", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vedodado::testing::CodecListAudioEngine audio(c.entries);
    rtc::Thread* none = nullptr;
    VXMediaEngine engine(none, none, none, nullptr, nullptr, &audio, {});
    engine.init();
    ASSERT_NE(engine.global_context()->codec_lists, nullptr);
    std::vector<std::string> names;
    for (const cricket::AudioCodec& codec : engine.global_context()->codec_lists->audio) {
      names.push_back(codec.name);
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "opus"), static_cast<long>(c.expected));
  }
}

TEST(MediaEngineHeaderExtensionsTest, ListsAreTheEngineOffer) {
  rtc::Thread* none = nullptr;
  VXMediaEngine engine(none, none, none, nullptr, nullptr, nullptr, {});
  auto text = [](const std::vector<webrtc::RtpExtension>& list) {
    std::string out;
    for (const auto& e : list) {
      out += std::to_string(e.id) + " " + e.uri + (e.encrypt ? " encrypted" : "") + "\n";
    }
    return out;
  };
  EXPECT_EQ(text(engine.audio_rtp_header_extensions()),
            "1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\n"
            "13 urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id\n"
            "20 urn:vexa:stream-start-info\n"
            "28 urn:vexa:vela\n"
            "18 http://www.webrtc.org/experiments/rtp-hdrext/decoding-timestamp\n"
            "40 urn:vexa:stream-sync-info\n"
            "5 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\n"
            "58 urn:vexa:stream-event-session-id\n");
  EXPECT_EQ(text(engine.video_rtp_header_extensions()),
            "2 urn:ietf:params:rtp-hdrext:toffset\n"
            "3 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\n"
            "4 urn:3gpp:video-orientation\n"
            "10 http://tools.ietf.org/html/draft-ietf-avtext-framemarking-07\n"
            "5 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\n"
            "6 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay\n"
            "7 http://www.webrtc.org/experiments/rtp-hdrext/video-content-type\n"
            "8 http://www.webrtc.org/experiments/rtp-hdrext/video-timing\n"
            "18 http://www.webrtc.org/experiments/rtp-hdrext/decoding-timestamp\n"
            "19 uri:webrtc:rtc:rtp-hdrext:video:CompositionTime\n"
            "12 http://www.webrtc.org/experiments/rtp-hdrext/color-space\n"
            "13 urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id\n"
            "20 urn:vexa:stream-start-info\n"
            "23 uri:webrtc:rtc:rtp-hdrext:video:reference-frame-timestamp\n"
            "21 uri:webrtc:rtc:rtp-hdrext:video:frame-seq-range\n"
            "22 uri:webrtc:rtc:rtp-hdrext:video:frame-type\n"
            "59 urn:vexa:frame-descriptor-01\n"
            "58 urn:vexa:stream-event-session-id\n");
}

}  // namespace
}  // namespace vexa
