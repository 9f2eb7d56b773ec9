#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/media/vx_pipeline_manager.h"
#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/track/vx_tracks.h"
#include "src/vexa/engine/track/vx_video_sink_adaptor.h"
#include "src/vexa/nodes/media_transport/vx_video_encoded_interfaces.h"
#include "tests/vexa/engine/media/track_doubles.h"
#include "tests/vexa/engine/pipelines/network_node_doubles.h"
#include "webrtc/rtc_base/thread.h"
#include "src/vexa/engine/media/vx_media_transport_handler.h"
#include "src/vexa/nodes/network/encryption/vx_net_aes_encryption_interface.h"

namespace vexa {
namespace {

using track_test::FakeMediaEngine;
using track_test::PipelineJournal;
using track_test::RecordingInputStream;
using track_test::RecordingOutputStream;
using track_test::ScriptedPipeline;

// A track as the engine holds it: the proxy, its internal track and the
// configuration they share.
struct BuiltTrack {
  std::shared_ptr<VXTrack> proxy;
  VXTrack* internal = nullptr;
  std::shared_ptr<VXRTCTrackConfig> config;
};

class TracksTest : public ::testing::Test {
 protected:
  TracksTest() {
    worker_ = rtc::Thread::Create();
    worker_->SetName("test_worker", nullptr);
    worker_->Start();
    build_node_factory_map(&factories_);
    corvane_test::RegisterNetworkDoubles(&factories_, &node_journal_);
    MakeManager();
  }
  // The engine's pipeline manager; its network transport pipeline is built
  // over doubles of the network nodes, which this build does not have.
  void MakeManager() {
    tracks_.clear();
    manager_.reset();
    manager_ = std::make_unique<VXPipelineManager>(&engine_.context, nullptr, worker_.get());
    manager_->net_transport_pipeline = std::make_shared<VXNetTransportPipeline>(
        &factories_, &engine_.context, "net_transport_pipeline", manager_.get(), nullptr,
        manager_->net_worker(), nullptr);
  }
  ~TracksTest() override {
    tracks_.clear();
    manager_.reset();
    worker_->Stop();
  }

  VXNetTransportPipeline* net() { return manager_->net_transport_pipeline.get(); }

  // The proxy builder of the kind, wrapping a configuration already filled.
  std::shared_ptr<VXTrack> MakeProxy(const std::shared_ptr<VXRTCTrackConfig>& config,
                                     VXTrack** internal, VXMediaEngineInterface* engine) {
    switch (config->type) {
      case kVXTrackAudioSend: {
        auto p = create_audio_send_track_proxy(
            std::static_pointer_cast<VXAudioSendTrackConfig>(config), worker_.get(), engine);
        *internal = p->internal_track();
        return p;
      }
      case kVXTrackAudioReceive: {
        auto p = create_audio_receive_track_proxy(
            std::static_pointer_cast<VXAudioReceiveTrackConfig>(config), worker_.get(), engine);
        *internal = p->internal_track();
        return p;
      }
      case kVXTrackVideoSend: {
        auto p = create_video_send_track_proxy(
            std::static_pointer_cast<VXVideoSendTrackConfig>(config), worker_.get(), engine);
        *internal = p->internal_track();
        return p;
      }
      case kVXTrackVideoReceive: {
        auto p = create_video_receive_track_proxy(
            std::static_pointer_cast<VXVideoReceiveTrackConfig>(config), worker_.get(), engine);
        *internal = p->internal_track();
        return p;
      }
    }
    return nullptr;
  }

  // Builds the track's pipelines through the pipeline manager and gives it
  // the network transport pipeline, as the engine does.
  void BuildPipelines(VXRTCTrackConfig* config) {
    switch (config->type) {
      case kVXTrackAudioSend: {
        auto* c = static_cast<VXAudioSendTrackConfig*>(config);
        c->audio_send_pipeline = manager_->create_pipeline(c->make_audio_send_pipeline_config());
        c->net_pipeline = manager_->net_transport_pipeline;
        break;
      }
      case kVXTrackAudioReceive: {
        auto* c = static_cast<VXAudioReceiveTrackConfig*>(config);
        c->audio_receive_pipeline =
            manager_->create_pipeline(c->make_audio_receive_pipeline_config());
        c->net_pipeline = manager_->net_transport_pipeline;
        break;
      }
      case kVXTrackVideoSend: {
        auto* c = static_cast<VXVideoSendTrackConfig*>(config);
        c->video_encode_pipeline =
            manager_->create_pipeline(c->make_video_encode_pipeline_config());
        c->video_input_pipeline = manager_->create_pipeline(c->make_video_input_pipeline_config());
        c->net_pipeline = manager_->net_transport_pipeline;
        break;
      }
      case kVXTrackVideoReceive: {
        auto* c = static_cast<VXVideoReceiveTrackConfig*>(config);
        c->decode_pipeline = manager_->create_pipeline(c->make_video_decode_pipeline_config());
        c->output_pipeline = manager_->create_pipeline(c->make_video_output_pipeline_config());
        c->net_pipeline = manager_->net_transport_pipeline;
        break;
      }
    }
  }

  // The engine's creation path: records, pipelines, proxy, link, kReady.
  BuiltTrack Create(VXTrackType type, uint32_t id) {
    const int32_t key = static_cast<int32_t>(id);
    switch (type) {
      case kVXTrackAudioSend:
        engine_.context.add_audio_send_stream(key);
        break;
      case kVXTrackAudioReceive:
        engine_.context.add_audio_recv_stream(key);
        break;
      case kVXTrackVideoSend:
        engine_.context.add_video_send_stream(key, 1, 1);
        break;
      case kVXTrackVideoReceive:
        engine_.context.add_video_recv_stream(key, true);
        break;
    }
    BuiltTrack built;
    built.config = create_track_config(id, type);
    BuildPipelines(built.config.get());
    built.proxy = MakeProxy(built.config, &built.internal, &engine_);
    built.internal->link_pipelines();
    built.internal->set_state(kVXStateReady);
    tracks_.push_back(built.proxy);
    return built;
  }

  FakeMediaEngine engine_;
  corvane_test::NodeJournal node_journal_;
  VXNodeFactoryMap factories_;
  std::unique_ptr<rtc::Thread> worker_;
  std::unique_ptr<VXPipelineManager> manager_;
  std::vector<std::shared_ptr<VXTrack>> tracks_;
};

TEST_F(TracksTest, CreatesEveryKindByTypeWithItsNameAndPipelines) {
  struct Case {
    VXTrackType type;
    const char* name;
    bool receive;
    std::vector<VXPipelineType> present;
    std::vector<VXPipelineType> absent;
  };
  const Case cases[] = {
      {kVXTrackAudioSend,
       "AST7",
       false,
       {kVXPipelineAudioSend, kVXPipelineNetTransport},
       {kVXPipelineAudioReceive}},
      {kVXTrackAudioReceive,
       "ART7",
       true,
       {kVXPipelineAudioReceive, kVXPipelineNetTransport},
       {kVXPipelineAudioSend}},
      {kVXTrackVideoSend,
       "VST7",
       false,
       {kVXPipelineVideoInput, kVXPipelineVideoEncode, kVXPipelineNetTransport},
       {kVXPipelineVideoDecode}},
      {kVXTrackVideoReceive,
       "VRT7",
       true,
       {kVXPipelineVideoDecode, kVXPipelineVideoOutput, kVXPipelineNetTransport},
       {kVXPipelineVideoInput, kVXPipelineAudioReceive}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh manager per kind: every kind uses track id 7.
    MakeManager();
    BuiltTrack t = Create(c.type, 7);
    EXPECT_EQ(t.config->type, c.type);
    EXPECT_EQ(t.config->id, 7u);
    EXPECT_EQ(t.proxy->type(), c.type);
    EXPECT_EQ(t.proxy->id(), 7u);
    EXPECT_EQ(t.proxy->name(), c.name);
    EXPECT_EQ(t.proxy->media_engine(), &engine_);
    EXPECT_EQ(t.proxy->get_config(), static_cast<VXTrackConfig*>(t.config.get()));
    EXPECT_TRUE(t.proxy->is_linked());
    for (VXPipelineType p : c.present) EXPECT_NE(t.proxy->get_pipeline(p), nullptr) << p;
    for (VXPipelineType p : c.absent) EXPECT_EQ(t.proxy->get_pipeline(p), nullptr) << p;
    // Linked to the network transport pipeline: a receive stream node for a
    // receive track, congestion-controller ports of the track for a sender.
    EXPECT_EQ(net()->stream_node(7) != nullptr, c.receive);
    size_t send_ports = 0;
    for (VXInputPort* port : net()->congestion_controller()->input_ports()) {
      const VXMessageValue* id = port->find_property(kVXPortPipelineId);
      if (id != nullptr && id->as_u32() == 7u) ++send_ports;
    }
    EXPECT_EQ(send_ports, c.receive ? 0u : 1u);
    EXPECT_EQ(t.proxy->update_local_sdp(nullptr), kVXTrackNotSupported);
  }
}

// Each kind walks its states over the pipelines the manager built; the
// receive stream of the network pipeline is active exactly while playing,
// and release leaves the network pipeline as it found it.
TEST_F(TracksTest, EveryKindWalksItsStatesOverItsPipelines) {
  const VXTrackType kinds[] = {kVXTrackAudioSend, kVXTrackAudioReceive, kVXTrackVideoSend,
                               kVXTrackVideoReceive};
  struct Step {
    VXState state;
    bool net_active;  // receive tracks only
  };
  const Step steps[] = {{kVXStatePlaying, true},
                        {kVXStatePaused, false},
                        {kVXStatePlaying, true},
                        {kVXStateNull, false}};
  for (VXTrackType kind : kinds) {
    SCOPED_TRACE(kind);
    MakeManager();
    BuiltTrack t = Create(kind, 7);
    const bool receive = kind == kVXTrackAudioReceive || kind == kVXTrackVideoReceive;
    ASSERT_TRUE(t.proxy->is_linked());
    std::vector<VXPipeline*> media;
    for (VXPipelineType type :
         {kVXPipelineAudioSend, kVXPipelineAudioReceive, kVXPipelineVideoInput,
          kVXPipelineVideoEncode, kVXPipelineVideoDecode, kVXPipelineVideoOutput}) {
      if (auto p = t.proxy->get_pipeline(type)) media.push_back(p.get());
    }
    ASSERT_FALSE(media.empty());
    for (VXPipeline* p : media) EXPECT_EQ(p->composite_state(), kVXStateReady) << p->name();
    for (const Step& s : steps) {
      SCOPED_TRACE(VXNodeStateName(s.state));
      EXPECT_EQ(t.proxy->set_state(s.state), kVXStateChangeSuccess);
      for (VXPipeline* p : media) EXPECT_EQ(p->composite_state(), s.state) << p->name();
      if (receive) {
        VXNode* node = net()->stream_node(7);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->first_output_port()->active(), s.net_active);
      }
    }
    t.internal->release_pipelines();
    EXPECT_FALSE(t.proxy->is_linked());
    EXPECT_EQ(net()->stream_node(7), nullptr);
    EXPECT_TRUE(net()->congestion_controller()->input_ports().empty());
  }
}

// The audio send pipeline attaches its sink to the track's input stream at
// kReady and detaches it at kNull; the receive pipeline configures and starts
// the track's output stream.
TEST_F(TracksTest, AudioTracksDriveTheirAudioEngineStreams) {
  engine_.context.add_audio_send_stream(31);
  auto send_config =
      std::static_pointer_cast<VXAudioSendTrackConfig>(create_track_config(31, kVXTrackAudioSend));
  auto input = std::make_shared<RecordingInputStream>();
  send_config->input_stream = input;
  BuildPipelines(send_config.get());
  VXTrack* send_internal = nullptr;
  auto send = MakeProxy(send_config, &send_internal, &engine_);
  ASSERT_TRUE(send_internal->link_pipelines());
  EXPECT_EQ(input->mutes, (std::vector<bool>{false})) << "the record's mute at construction";
  EXPECT_EQ(send_internal->set_state(kVXStateReady), kVXStateChangeSuccess);
  EXPECT_EQ(input->lifecycle, (std::vector<std::string>{"sink", "start"}));
  EXPECT_EQ(send_internal->set_state(kVXStateNull), kVXStateChangeSuccess);
  EXPECT_EQ(input->lifecycle, (std::vector<std::string>{"sink", "start", "stop", "sink null"}));

  engine_.context.add_audio_recv_stream(32);
  engine_.context.find_audio_recv_info(32)->volume = 0.5;
  auto recv_config = std::static_pointer_cast<VXAudioReceiveTrackConfig>(
      create_track_config(32, kVXTrackAudioReceive));
  RecordingOutputStream output;
  recv_config->output_stream = &output;
  BuildPipelines(recv_config.get());
  VXTrack* recv_internal = nullptr;
  auto recv = MakeProxy(recv_config, &recv_internal, &engine_);
  EXPECT_EQ(output.gains, (std::vector<int>{50}));
  ASSERT_TRUE(recv_internal->link_pipelines());
  EXPECT_EQ(recv_internal->set_state(kVXStateReady), kVXStateChangeSuccess);
  EXPECT_EQ(recv_internal->set_state(kVXStateNull), kVXStateChangeSuccess);
  EXPECT_EQ(output.lifecycle, (std::vector<std::string>{"sink", "start", "stop"}));
  recv_internal->release_pipelines();
  send_internal->release_pipelines();
  recv_config->output_stream = nullptr;
}

TEST_F(TracksTest, NamesPrintTheIdUnsignedAndTheConfigurationClassFollowsTheType) {
  struct Case {
    uint32_t id;
    VXTrackType type;
    const char* name;
  };
  const Case cases[] = {{4294967295u, kVXTrackVideoSend, "VST4294967295"},
                        {0, kVXTrackAudioSend, "AST0"},
                        {12, kVXTrackVideoReceive, "VRT12"},
                        {7, kVXTrackAudioReceive, "ART7"}};
  for (const Case& c : cases) {
    auto config = create_track_config(c.id, c.type);
    ASSERT_NE(config, nullptr);
    const bool right_class =
        (c.type == kVXTrackAudioSend && dynamic_cast<VXAudioSendTrackConfig*>(config.get())) ||
        (c.type == kVXTrackAudioReceive &&
         dynamic_cast<VXAudioReceiveTrackConfig*>(config.get())) ||
        (c.type == kVXTrackVideoSend && dynamic_cast<VXVideoSendTrackConfig*>(config.get())) ||
        (c.type == kVXTrackVideoReceive && dynamic_cast<VXVideoReceiveTrackConfig*>(config.get()));
    EXPECT_TRUE(right_class) << c.name;
    VXTrack* internal = nullptr;
    auto proxy = MakeProxy(config, &internal, &engine_);
    EXPECT_EQ(proxy->name(), c.name);
    // Modifying the copy leaves the track's name alone.
    std::string copy = proxy->name();
    copy += "x";
    EXPECT_EQ(internal->name(), c.name);
  }
}

TEST(TrackCreationDeathTest, AnyOtherTypeStopsTheProcess) {
  EXPECT_DEATH(create_track_config(1, static_cast<VXTrackType>(4)), "FATAL");
}

// The base a proxy is built on: the kind's default name, id 0, no engine.
class DefaultBaseProbe : public VXVideoSendTrackInterface {
 public:
  void release_pipelines() override {}
  std::shared_ptr<VXPipeline> get_pipeline(VXPipelineType) override { return nullptr; }
  bool link_pipelines() override { return false; }
  VXStateChangeReturn set_state(VXState) override { return kVXStateChangeFailed; }
  int get_parameters(VXVideoSendParameters*) override { return 0; }
  int update_rtp_parameters(const webrtc::RtpParameters&) override { return 0; }
  uint32_t ssrc() override { return 0; }
  int set_mute(bool) override { return 0; }
  void set_publish_event_session_id(uint16_t) override {}
  void set_event_observer(webrtc::SenderEventObserver*) override {}
};

TEST(TrackBaseTest, ADefaultConstructedInterfaceHasTheKindsDefaults) {
  DefaultBaseProbe probe;
  EXPECT_EQ(probe.id(), 0u);
  EXPECT_EQ(probe.name(), "video_send_track");
  EXPECT_EQ(probe.type(), kVXTrackVideoSend);
  EXPECT_EQ(probe.media_engine(), nullptr);
  EXPECT_FALSE(probe.is_linked());
  EXPECT_TRUE(probe.track_flag());
  ASSERT_NE(probe.get_config(), nullptr);
  EXPECT_EQ(probe.get_config()->id, 0u);
  EXPECT_EQ(probe.update_remote_sdp(nullptr), kVXTrackNotSupported);
}

TEST_F(TracksTest, TrackFlagComesFromTheConfigurationButAProxyAnswersTrue) {
  auto config =
      std::static_pointer_cast<VXVideoSendTrackConfig>(create_track_config(3, kVXTrackVideoSend));
  config->track_flag = false;
  auto proxy = create_video_send_track_proxy(config, worker_.get(), &engine_);
  EXPECT_FALSE(proxy->internal_track()->track_flag());
  EXPECT_TRUE(proxy->track_flag());
  config->track_flag = true;
  EXPECT_TRUE(proxy->internal_track()->track_flag());
  EXPECT_EQ(proxy->worker_thread(), worker_.get());
}

TEST_F(TracksTest, PipelineConfigurationsCarryTheTrackIdTypeAndDefaults) {
  VXAudioSendTrackConfig audio_send(21);
  VXAudioReceiveTrackConfig audio_receive(22);
  VXVideoSendTrackConfig video_send(23);
  VXVideoReceiveTrackConfig video_receive(24);
  video_receive.encryption_type = 2;
  video_receive.encryption_key = {1, 2, 3};
  VXMediaTransportHandler hooks;
  video_receive.encryption = make_video_encyption_interface("stream-24", &hooks);
  audio_send.encryption = make_audio_encyption_interface("stream-21", &hooks);

  auto as = audio_send.make_audio_send_pipeline_config();
  auto ar = audio_receive.make_audio_receive_pipeline_config();
  auto vd = video_receive.make_video_decode_pipeline_config();
  auto vo = video_receive.make_video_output_pipeline_config();
  auto ve = video_send.make_video_encode_pipeline_config();
  auto vi = video_send.make_video_input_pipeline_config();
  struct Row {
    VXPipelineConfig* config;
    uint32_t id;
    int32_t type;
  };
  const Row rows[] = {
      {as.get(), 21, kVXPipelineAudioSend},   {ar.get(), 22, kVXPipelineAudioReceive},
      {vd.get(), 24, kVXPipelineVideoDecode}, {vo.get(), 24, kVXPipelineVideoOutput},
      {ve.get(), 23, kVXPipelineVideoEncode}, {vi.get(), 23, kVXPipelineVideoInput}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.config->pipeline_id, r.id);
    EXPECT_EQ(r.config->pipeline_type, r.type);
  }
  EXPECT_EQ(vd->mode, 1) << "decode option 1";
  EXPECT_EQ(vo->output_kind, 1);
  EXPECT_EQ(ve->mode, 1) << "content option 1";
  EXPECT_EQ(ve->layer_count, 1);
  EXPECT_EQ(vi->layer_count, 1);
  EXPECT_EQ(vo->render_target, nullptr);
  EXPECT_EQ(ve->encoder_params, nullptr);
  EXPECT_EQ(vd->cipher_type, 2);
  EXPECT_EQ(vd->key, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(as->cipher_type, 0);
  // The application's stage goes with the track's encryption only.
  EXPECT_EQ(vd->custom_handler, video_receive.encryption);
  EXPECT_EQ(as->custom_handler, nullptr);
}

// A video receive track over scripted decode and output pipelines and the
// real network transport pipeline of the manager.
class ScriptedChainTest : public TracksTest {
 protected:
  static constexpr uint32_t kId = 41;

  std::shared_ptr<VXVideoReceiveTrackProxy> MakeReceiveTrack() {
    config_ = std::static_pointer_cast<VXVideoReceiveTrackConfig>(
        create_track_config(kId, kVXTrackVideoReceive));
    decode_ =
        std::make_shared<ScriptedPipeline>(config_->make_video_decode_pipeline_config(), &journal_);
    output_ =
        std::make_shared<ScriptedPipeline>(config_->make_video_output_pipeline_config(), &journal_);
    config_->decode_pipeline = decode_;
    config_->output_pipeline = output_;
    config_->net_pipeline = manager_->net_transport_pipeline;
    journal_.net_active = [this] {
      VXNode* node = net()->stream_node(kId);
      return node != nullptr && node->first_output_port() != nullptr &&
             node->first_output_port()->active();
    };
    return create_video_receive_track_proxy(config_, worker_.get(), &engine_);
  }

  bool NetActive() { return journal_.net_active(); }
  std::vector<std::string> TakeLines() {
    std::vector<std::string> lines;
    lines.swap(journal_.lines);
    journal_.threads.clear();
    return lines;
  }

  PipelineJournal journal_;
  std::shared_ptr<VXVideoReceiveTrackConfig> config_;
  std::shared_ptr<ScriptedPipeline> decode_;
  std::shared_ptr<ScriptedPipeline> output_;
};

TEST_F(ScriptedChainTest, ReceiveStateMachineTellsTheNetworkInTheRightOrder) {
  auto track = MakeReceiveTrack();
  ASSERT_TRUE(track->link_pipelines());
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"link scripted_8 -> scripted_9"}));
  ASSERT_NE(net()->stream_node(kId), nullptr);

  struct Step {
    VXState state;
    int32_t decode_answer;
    VXStateChangeReturn result;
    std::vector<std::string> lines;
    bool net_active_after;
  };
  // kPlaying reaches the network after the media pipelines (inactive while
  // they change); every other state reaches it first.
  const Step steps[] = {
      {kVXStateReady,
       0,
       kVXStateChangeSuccess,
       {"state scripted_8 1 net:off", "state scripted_9 1 net:off"},
       false},
      {kVXStatePlaying,
       0,
       kVXStateChangeSuccess,
       {"state scripted_8 2 net:off", "state scripted_9 2 net:off"},
       true},
      {kVXStatePaused,
       0,
       kVXStateChangeSuccess,
       {"state scripted_8 3 net:off", "state scripted_9 3 net:off"},
       false},
      {kVXStatePlaying, 2, kVXStateChangeAsync, {"state scripted_8 2 net:off"}, true},
      {kVXStatePaused, 1, kVXStateChangeFailed, {"state scripted_8 3 net:off"}, false},
      {kVXStateNull,
       0,
       kVXStateChangeSuccess,
       {"state scripted_8 0 net:off", "state scripted_9 0 net:off"},
       false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(VXNodeStateName(s.state));
    decode_->answers[s.state] = s.decode_answer;
    EXPECT_EQ(track->set_state(s.state), s.result);
    EXPECT_EQ(TakeLines(), s.lines);
    EXPECT_EQ(NetActive(), s.net_active_after);
  }
}

TEST_F(ScriptedChainTest, SendTrackAppliesSendSideParametersBeforePlaying) {
  auto config =
      std::static_pointer_cast<VXVideoSendTrackConfig>(create_track_config(kId, kVXTrackVideoSend));
  auto input =
      std::make_shared<ScriptedPipeline>(config->make_video_input_pipeline_config(), &journal_);
  auto encode =
      std::make_shared<ScriptedPipeline>(config->make_video_encode_pipeline_config(), &journal_);
  config->video_input_pipeline = input;
  config->video_encode_pipeline = encode;
  config->net_pipeline = manager_->net_transport_pipeline;
  net()->set_priority_source([this] {
    journal_.add("send side params");
    return -100;
  });
  auto track = create_video_send_track_proxy(config, worker_.get(), &engine_);
  ASSERT_TRUE(track->link_pipelines());
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"link scripted_6 -> scripted_7",
                                                   "link scripted_7 -> net_transport_pipeline"}));
  EXPECT_EQ(track->set_state(kVXStatePlaying), kVXStateChangeSuccess);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"send side params", "state scripted_6 2",
                                                   "state scripted_7 2"}));
  EXPECT_EQ(track->set_state(kVXStatePaused), kVXStateChangeSuccess);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"state scripted_6 3", "state scripted_7 3"}));
  track.reset();
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"state scripted_6 0", "state scripted_7 0",
                                                   "unlink scripted_6 -> scripted_7",
                                                   "unlink scripted_7 -> net_transport_pipeline"}));
  EXPECT_EQ(config->video_input_pipeline, nullptr);
  EXPECT_EQ(config->video_encode_pipeline, nullptr);
  EXPECT_EQ(config->net_pipeline, nullptr);
}

TEST_F(ScriptedChainTest, FailedLinksAreUndoneAndTheTrackStaysUnlinked) {
  auto track = MakeReceiveTrack();
  output_->link_ok = true;
  decode_->link_ok = false;  // decode -> output fails after net -> decode
  EXPECT_FALSE(track->link_pipelines());
  EXPECT_FALSE(track->is_linked());
  EXPECT_EQ(net()->stream_node(kId), nullptr) << "the network link is undone";
  decode_->link_ok = true;
  EXPECT_TRUE(track->link_pipelines());
  TakeLines();
  // Linking again touches nothing.
  EXPECT_TRUE(track->link_pipelines());
  EXPECT_TRUE(TakeLines().empty());
}

TEST_F(ScriptedChainTest, AChainWithAMissingPipelineIsRefusedUntouched) {
  auto track = MakeReceiveTrack();
  config_->output_pipeline.reset();
  EXPECT_FALSE(track->link_pipelines());
  EXPECT_FALSE(track->is_linked());
  EXPECT_TRUE(TakeLines().empty());
  EXPECT_EQ(net()->stream_node(kId), nullptr);
  // Release does nothing without the whole chain.
  track->release_pipelines();
  EXPECT_TRUE(TakeLines().empty());
  EXPECT_NE(config_->decode_pipeline, nullptr);
}

TEST_F(ScriptedChainTest, DestroyingALinkedPlayingTrackReleasesItOnTheWorkerThread) {
  auto track = MakeReceiveTrack();
  ASSERT_TRUE(track->link_pipelines());
  ASSERT_EQ(track->set_state(kVXStatePlaying), kVXStateChangeSuccess);
  TakeLines();
  track.reset();  // from the test thread
  EXPECT_EQ(journal_.lines,
            (std::vector<std::string>{"state scripted_8 0 net:off", "state scripted_9 0 net:off",
                                      "unlink scripted_8 -> scripted_9"}));
  for (rtc::Thread* t : journal_.threads) EXPECT_EQ(t, worker_.get());
  EXPECT_EQ(net()->stream_node(kId), nullptr);
  EXPECT_EQ(config_->decode_pipeline, nullptr);
  EXPECT_EQ(config_->output_pipeline, nullptr);
  EXPECT_EQ(config_->net_pipeline, nullptr);
  // A released track's state change finds no network pipeline.
}

TEST_F(TracksTest, ParksAndReactivatesAVideoReceiveTrack) {
  BuiltTrack t = Create(kVXTrackVideoReceive, 9);
  auto* config = static_cast<VXVideoReceiveTrackConfig*>(t.config.get());
  ASSERT_TRUE(t.proxy->is_linked());
  ASSERT_EQ(t.proxy->set_state(kVXStatePlaying), kVXStateChangeSuccess);
  EXPECT_EQ(manager_->decode_pipeline_count(), 1);

  // Park: pipelines released, the decode records go.
  t.internal->release_pipelines();
  engine_.context.park_video_recv_stream(9);
  EXPECT_FALSE(t.proxy->is_linked());
  EXPECT_EQ(config->decode_pipeline, nullptr);
  EXPECT_EQ(config->output_pipeline, nullptr);
  EXPECT_EQ(config->net_pipeline, nullptr);
  EXPECT_EQ(net()->stream_node(9), nullptr);
  EXPECT_EQ(manager_->decode_pipeline_count(), 0);
  EXPECT_EQ(engine_.context.find_video_decode_info(9), nullptr);
  EXPECT_NE(engine_.context.find_video_recv_info(9), nullptr) << "the receive record stays";
  EXPECT_EQ(t.proxy->set_state(kVXStateReady), kVXStateChangeFailed);

  // Re-activate: records and pipelines rebuilt from the same configuration.
  engine_.context.activate_video_recv_stream(9);
  BuildPipelines(config);
  EXPECT_TRUE(t.internal->link_pipelines());
  EXPECT_EQ(t.internal->set_state(kVXStateReady), kVXStateChangeSuccess);
  EXPECT_TRUE(t.proxy->is_linked());
  EXPECT_NE(net()->stream_node(9), nullptr);
  EXPECT_NE(engine_.context.find_video_decode_info(9), nullptr);
  EXPECT_EQ(manager_->decode_pipeline_count(), 1);
  EXPECT_EQ(t.proxy->name(), "VRT9");
}

TEST_F(TracksTest, AudioReceiveVolumeAndMuteReachTheStreamAndTheRecord) {
  struct Op {
    enum Kind { kVolume, kMute } kind;
    double value;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::vector<int> gains;
    double record_volume;
    bool record_silent;
  };
  const Case cases[] = {
      {"half", {{Op::kVolume, 0.5}}, {50}, 0.5, false},
      {"zero", {{Op::kVolume, 0.0}}, {0}, 0.0, true},
      {"mute restores last volume",
       {{Op::kVolume, 0.8}, {Op::kMute, 1}, {Op::kMute, 0}},
       {80, 0, 80},
       0.8,
       false},
      {"second mute changes nothing", {{Op::kMute, 1}, {Op::kMute, 1}}, {0}, 0.0, true},
      {"below one millionth is silent", {{Op::kVolume, 1e-7}}, {0}, 1e-7, true},
  };
  uint32_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltTrack t = Create(kVXTrackAudioReceive, ++id);
    RecordingOutputStream stream;
    static_cast<VXAudioReceiveTrackConfig*>(t.config.get())->output_stream = &stream;
    auto* track = static_cast<VXAudioReceiveTrackInterface*>(t.proxy.get());
    for (const Op& op : c.ops) {
      if (op.kind == Op::kVolume) {
        EXPECT_TRUE(track->set_output_volume(op.value));
      } else {
        EXPECT_EQ(track->set_mute(op.value != 0), kVXTrackDone);
      }
    }
    EXPECT_EQ(stream.gains, c.gains);
    VXAudioRecvInfo* record = engine_.context.find_audio_recv_info(static_cast<int32_t>(id));
    ASSERT_NE(record, nullptr);
    EXPECT_DOUBLE_EQ(record->volume.load(), c.record_volume);
    EXPECT_EQ(record->silent.load(), c.record_silent);
    static_cast<VXAudioReceiveTrackConfig*>(t.config.get())->output_stream = nullptr;
  }
}

TEST_F(TracksTest, AudioReceiveDirectionFadeAndMissingStream) {
  BuiltTrack t = Create(kVXTrackAudioReceive, 5);
  auto* track = static_cast<VXAudioReceiveTrackInterface*>(t.proxy.get());
  auto* config = static_cast<VXAudioReceiveTrackConfig*>(t.config.get());
  qae::QuillAudioSpatialRenderInfo info;
  info.values[2] = 0.25f;
  // Without an output stream: direction fails, volume is still recorded.
  EXPECT_FALSE(track->set_output_direction(info));
  EXPECT_TRUE(track->set_output_volume(0.3));
  EXPECT_DOUBLE_EQ(engine_.context.find_audio_recv_info(5)->volume.load(), 0.3);
  EXPECT_EQ(track->rescale_stream_volume(0.9, 200), kVXTrackDone);

  RecordingOutputStream stream;
  config->output_stream = &stream;
  EXPECT_TRUE(track->set_output_direction(info));
  ASSERT_EQ(stream.directions.size(), 1u);
  EXPECT_EQ(stream.directions[0].values[2], 0.25f);
  EXPECT_EQ(track->rescale_stream_volume(0.9, 200), kVXTrackDone);
  EXPECT_EQ(track->rescale_stream_volume(2.7, 50), kVXTrackDone);
  EXPECT_EQ(stream.fades, (std::vector<std::pair<int, int>>{{0, 200}, {2, 50}}));
  config->output_stream = nullptr;
}

TEST_F(TracksTest, SendMuteAndReceiveDirectionReachTheirRecords) {
  BuiltTrack audio = Create(kVXTrackAudioSend, 11);
  BuiltTrack video = Create(kVXTrackVideoSend, 12);
  BuiltTrack vrecv = Create(kVXTrackVideoReceive, 13);
  auto* audio_track = static_cast<VXAudioSendTrackInterface*>(audio.proxy.get());
  auto* video_track = static_cast<VXVideoSendTrackInterface*>(video.proxy.get());
  auto* recv_track = static_cast<VXVideoReceiveTrackInterface*>(vrecv.proxy.get());

  auto input = std::make_shared<RecordingInputStream>();
  static_cast<VXAudioSendTrackConfig*>(audio.config.get())->input_stream = input;
  EXPECT_EQ(audio_track->set_mute(true), kVXTrackDone);
  EXPECT_TRUE(engine_.context.find_audio_send_info(11)->muted.load());
  EXPECT_EQ(audio_track->set_mute(false), kVXTrackDone);
  EXPECT_FALSE(engine_.context.find_audio_send_info(11)->muted.load());
  EXPECT_EQ(input->mutes, (std::vector<bool>{true, false}));

  EXPECT_EQ(video_track->set_mute(true), kVXTrackDone);
  EXPECT_TRUE(engine_.context.find_video_send_info(12)->muted.load());
  EXPECT_EQ(video_track->set_mute(false), kVXTrackDone);
  EXPECT_FALSE(engine_.context.find_video_send_info(12)->muted.load());

  EXPECT_EQ(recv_track->set_stream_direction(3), kVXTrackDone);
  EXPECT_EQ(engine_.context.find_track_info(13)->stream_direction.load(), 3);
  EXPECT_EQ(recv_track->set_mute(true), kVXTrackNotSupported);

  // Without records: 1 and nothing stored. As the engine does, the
  // pipelines go first: their nodes read the records until they are gone.
  for (const BuiltTrack* built : {&audio, &video, &vrecv}) built->internal->release_pipelines();
  engine_.context.remove_stream(kVXTrackAudioSend, 11);
  engine_.context.remove_stream(kVXTrackVideoSend, 12);
  engine_.context.remove_stream(kVXTrackVideoReceive, 13);
  EXPECT_EQ(audio_track->set_mute(true), kVXTrackNoEngine);
  EXPECT_EQ(video_track->set_mute(true), kVXTrackNoEngine);
  EXPECT_EQ(recv_track->set_stream_direction(1), kVXTrackNoEngine);
  EXPECT_EQ(input->mutes.size(), 2u);
}

TEST_F(TracksTest, JitterDelaySessionIdsAndAvSyncGoThroughTheEngine) {
  BuiltTrack arecv = Create(kVXTrackAudioReceive, 21);
  BuiltTrack vrecv = Create(kVXTrackVideoReceive, 22);
  BuiltTrack vsend = Create(kVXTrackVideoSend, 23);
  auto* audio = static_cast<VXAudioReceiveTrackInterface*>(arecv.proxy.get());
  auto* video = static_cast<VXVideoReceiveTrackInterface*>(vrecv.proxy.get());
  auto* sender = static_cast<VXVideoSendTrackInterface*>(vsend.proxy.get());

  audio->set_jitter_buffer_minimum_delay(120);
  EXPECT_EQ(engine_.context.jitter_buffer_minimum_delay.load(), 120);
  video->set_jitter_buffer_minimum_delay(80);
  EXPECT_EQ(engine_.context.jitter_buffer_minimum_delay.load(), 80) << "one engine-wide value";

  audio->set_subscribe_event_session_id(5);
  video->set_subscribe_event_session_id(6);
  sender->set_publish_event_session_id(7);
  struct Expect {
    int32_t type;
    uint32_t id;
    int32_t session_key;
    uint16_t session;
  };
  const Expect expected[] = {{7, 21, 11, 5}, {8, 22, 11, 6}, {6, 23, 10, 7}};
  ASSERT_EQ(engine_.messages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(engine_.messages[i].type(), expected[i].type);
    EXPECT_EQ(engine_.messages[i].get_u32(3), expected[i].id);
    EXPECT_EQ(engine_.messages[i].get_u16(expected[i].session_key), expected[i].session);
    EXPECT_EQ(engine_.message_threads[i], worker_.get());
  }

  VXTrackInfo audio_info;
  audio_info.id = 21;
  audio_info.stream_id = "alice";
  audio_info.kind = kVXTrackAudioReceive;
  engine_.infos.push_back(audio_info);
  EXPECT_EQ(video->set_avsync_stream_id("alice"), kVXTrackDone);
  EXPECT_EQ(video->set_avsync_stream_id("bob"), kVXTrackFailed);
  EXPECT_EQ(video->set_avsync_stream_id(""), kVXTrackDone);
  EXPECT_EQ(engine_.avsync, (std::vector<std::pair<uint32_t, uint32_t>>{{21, 22}, {0, 22}}));
}

TEST_F(TracksTest, SsrcComesFromTheEngineTrackInformation) {
  BuiltTrack audio = Create(kVXTrackAudioSend, 31);
  BuiltTrack video = Create(kVXTrackVideoSend, 32);
  auto* a = static_cast<VXAudioSendTrackInterface*>(audio.proxy.get());
  auto* v = static_cast<VXVideoSendTrackInterface*>(video.proxy.get());
  EXPECT_EQ(a->ssrc(), 0u) << "before the engine knows the track";
  VXTrackInfo info;
  info.id = 31;
  info.ssrc = 0xABCD;
  info.kind = kVXTrackAudioSend;
  engine_.infos.push_back(info);
  info.id = 32;
  info.ssrc = 0x1234;
  info.kind = kVXTrackAudioSend;  // wrong kind for the video track
  engine_.infos.push_back(info);
  EXPECT_EQ(a->ssrc(), 0xABCDu);
  EXPECT_EQ(v->ssrc(), 0u);
  engine_.infos.back().kind = kVXTrackVideoSend;
  EXPECT_EQ(v->ssrc(), 0x1234u);
}

TEST_F(TracksTest, RemoteDescriptionRestartsOnlyOnARealChange) {
  BuiltTrack t = Create(kVXTrackAudioReceive, 51);
  auto* track = t.proxy.get();
  VXAudioStreamSdpParams sdp;
  sdp.stream_id = "s";
  sdp.payload_type = 111;
  sdp.codecs = {cricket::AudioCodec(111, "opus", 48000, 0, 2),
                cricket::AudioCodec(0, "PCMU", 8000, 0, 1)};
  sdp.header_extensions = {webrtc::RtpExtension("urn:a", 1), webrtc::RtpExtension("urn:b", 2)};

  EXPECT_EQ(track->update_remote_sdp(nullptr), kVXTrackDone);
  EXPECT_TRUE(engine_.calls.empty());
  EXPECT_EQ(track->update_remote_sdp(&sdp), kVXTrackDone);
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"update_audio_recv_sdp 51"}));

  VXAudioStreamSdpParams reordered = sdp;
  std::swap(reordered.codecs[0], reordered.codecs[1]);
  EXPECT_EQ(track->update_remote_sdp(&reordered), kVXTrackDone);
  EXPECT_EQ(engine_.calls.size(), 1u) << "codec order does not matter";

  VXAudioStreamSdpParams swapped_ext = sdp;
  std::swap(swapped_ext.header_extensions[0], swapped_ext.header_extensions[1]);
  engine_.adaptor_result = 0;
  EXPECT_EQ(track->update_remote_sdp(&swapped_ext), kVXTrackDone);
  EXPECT_EQ(engine_.calls.size(), 2u) << "header-extension order matters";
  ASSERT_NE(t.config->remote_sdp, nullptr);
  EXPECT_TRUE(VXStreamSdpParamsEqual(*t.config->remote_sdp, swapped_ext));

  VXVideoStreamSdpParams wrong_kind;
  EXPECT_EQ(track->update_remote_sdp(&wrong_kind), kVXTrackFailed);
}

TEST(StreamSdpParamsTest, EqualityTable) {
  VXVideoStreamSdpParams base;
  base.stream_id = "v";
  base.payload_type = 96;
  base.stream_params.ssrcs = {1, 2};
  base.codecs = {cricket::VideoCodec(96, "H264"), cricket::VideoCodec(97, "rtx"),
                 cricket::VideoCodec(96, "H264")};
  base.header_extensions = {webrtc::RtpExtension("urn:x", 3, false)};
  struct Case {
    const char* name;
    std::function<void(VXVideoStreamSdpParams*)> change;
    bool equal;
  };
  const Case cases[] = {
      {"same", [](VXVideoStreamSdpParams*) {}, true},
      {"codec order", [](VXVideoStreamSdpParams* p) { std::swap(p->codecs[0], p->codecs[1]); },
       true},
      {"codec count differs", [](VXVideoStreamSdpParams* p) { p->codecs.pop_back(); }, false},
      {"duplicate swapped for another",
       [](VXVideoStreamSdpParams* p) { p->codecs[2] = cricket::VideoCodec(97, "rtx"); }, false},
      {"encrypt flag", [](VXVideoStreamSdpParams* p) { p->header_extensions[0].encrypt = true; },
       false},
      {"ssrcs",
       [](VXVideoStreamSdpParams* p) {
         p->stream_params.ssrcs = {2, 1};
       },
       false},
      {"payload type", [](VXVideoStreamSdpParams* p) { p->payload_type = -1; }, false},
      {"flag", [](VXVideoStreamSdpParams* p) { p->flag = true; }, false},
      {"stream id", [](VXVideoStreamSdpParams* p) { p->stream_id = "w"; }, false},
  };
  for (const Case& c : cases) {
    VXVideoStreamSdpParams other = base;
    c.change(&other);
    EXPECT_EQ(VXStreamSdpParamsEqual(base, other), c.equal) << c.name;
    EXPECT_EQ(VXStreamSdpParamsEqual(other, base), c.equal) << c.name;
  }
  VXAudioStreamSdpParams audio;
  VXVideoStreamSdpParams video;
  EXPECT_FALSE(VXStreamSdpParamsEqual(audio, video));
}

TEST_F(TracksTest, RtpParametersReachTheEngineOnTopOfTheCurrentOnes) {
  BuiltTrack video = Create(kVXTrackVideoSend, 61);
  BuiltTrack audio = Create(kVXTrackAudioSend, 62);
  webrtc::RtpParameters rtp;
  rtp.encodings.resize(2);
  rtp.encodings[1].max_bitrate_bps = 300000;
  auto* v = static_cast<VXVideoSendTrackInterface*>(video.proxy.get());
  EXPECT_EQ(v->update_rtp_parameters(rtp), kVXTrackDone);
  EXPECT_EQ(engine_.last_rtp.encodings.size(), 2u);
  EXPECT_EQ(engine_.last_rtp.encodings[1].max_bitrate_bps, 300000);
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"get_video_send_parameters 61",
                                                     "update_video_send_parameters 61"}));
  engine_.calls.clear();
  engine_.adaptor_result = kVXTrackFailed;
  auto* a = static_cast<VXAudioSendTrackInterface*>(audio.proxy.get());
  EXPECT_EQ(a->update_rtp_parameters(rtp), kVXTrackFailed);
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"get_audio_send_parameters 62",
                                                     "set_audio_send_parameters 62"}));
}

TEST_F(TracksTest, ReceiveParametersCarryTheObserverAndTheEncodedSinkAdaptor) {
  BuiltTrack vrecv = Create(kVXTrackVideoReceive, 71);
  BuiltTrack arecv = Create(kVXTrackAudioReceive, 72);
  auto* vconfig = static_cast<VXVideoReceiveTrackConfig*>(vrecv.config.get());
  vconfig->encoded_sink_adaptor = std::make_shared<VXVideoEncodedSinkAdaptor>();
  VXVideoRecvParameters vparams;
  auto* video = static_cast<VXVideoReceiveTrackInterface*>(vrecv.proxy.get());
  EXPECT_EQ(video->get_parameters(&vparams), kVXTrackDone);
  EXPECT_EQ(vparams.observer, &vconfig->own_observer);
  EXPECT_EQ(vparams.encoded_sink_adaptor, vconfig->encoded_sink_adaptor);
  VXAudioRecvParameters aparams;
  auto* audio = static_cast<VXAudioReceiveTrackInterface*>(arecv.proxy.get());
  EXPECT_EQ(audio->get_parameters(&aparams), kVXTrackDone);
  EXPECT_EQ(aparams.observer,
            &static_cast<VXAudioReceiveTrackConfig*>(arecv.config.get())->own_observer);
  EXPECT_EQ(video->set_parameters(&vparams), kVXTrackNotSupported);
  EXPECT_EQ(video->update_parameters(webrtc::RtpParameters()), kVXTrackNotSupported);

  // Encoded sink: 1 without an adaptor, an empty sink clears it.
  int earlier_sink = 0;  // stands for a sink set before; never dereferenced
  vconfig->encoded_sink_adaptor->sink = reinterpret_cast<VXVideoEncodedSinkInterface*>(&earlier_sink);
  EXPECT_EQ(video->set_video_encoded_sink(nullptr), kVXTrackDone);
  EXPECT_EQ(vconfig->encoded_sink_adaptor->sink, nullptr);
  // A sink given after the delivering node exists gets that node as observer.
  struct Observer : VXVideoEncodedSinkObserver {
    void request_key_frame() override { ++requests; }
    int requests = 0;
  } observer;
  struct Sink : VXVideoEncodedSinkInterface {
    void on_encoded_frame(std::unique_ptr<VXEncodedVideoView>) override {}
  };
  auto sink = std::make_shared<Sink>();
  EXPECT_FALSE(sink->request_key_frame());
  vconfig->encoded_sink_adaptor->observer = &observer;
  EXPECT_EQ(video->set_video_encoded_sink(sink), kVXTrackDone);
  EXPECT_EQ(vconfig->encoded_sink_adaptor->sink, sink.get());
  EXPECT_TRUE(sink->request_key_frame());
  EXPECT_EQ(observer.requests, 1);
  sink->set_observer(nullptr);
  vconfig->encoded_sink_adaptor.reset();
  EXPECT_EQ(video->set_video_encoded_sink(nullptr), kVXTrackNoEngine);
}

class NullSink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  void OnFrame(const webrtc::VideoFrame&) override {}
};

TEST_F(TracksTest, SinkAndRendererReplaceEachOther) {
  BuiltTrack vrecv = Create(kVXTrackVideoReceive, 81);
  auto* config = static_cast<VXVideoReceiveTrackConfig*>(vrecv.config.get());
  auto* video = static_cast<VXVideoReceiveTrackInterface*>(vrecv.proxy.get());
  NullSink sink;
  // No adaptor: nothing to do, still 0.
  EXPECT_EQ(video->set_video_sink(&sink), kVXTrackDone);
  EXPECT_FALSE(video->has_video_render());
  config->sink_adaptor = std::make_shared<VXVideoSinkAdaptor>();
  engine_.context.sink_option.store(true);
  EXPECT_EQ(video->set_video_sink(&sink), kVXTrackDone);
  EXPECT_EQ(config->sink_adaptor->sink(), &sink);
  EXPECT_TRUE(config->sink_adaptor->option());
  EXPECT_EQ(video->set_video_render(nullptr), kVXTrackDone);
  EXPECT_EQ(config->sink_adaptor->sink(), nullptr) << "a renderer replaces the raw sink";
  EXPECT_FALSE(video->has_video_render());
}

TEST(TracksWithoutEngineTest, EveryGuardedOperationAnswersOne) {
  auto make = [](VXTrackType type) { return create_track_config(1, type); };
  auto ar = create_audio_receive_track_proxy(
      std::static_pointer_cast<VXAudioReceiveTrackConfig>(make(kVXTrackAudioReceive)), nullptr,
      nullptr);
  auto as = create_audio_send_track_proxy(
      std::static_pointer_cast<VXAudioSendTrackConfig>(make(kVXTrackAudioSend)), nullptr, nullptr);
  auto vr = create_video_receive_track_proxy(
      std::static_pointer_cast<VXVideoReceiveTrackConfig>(make(kVXTrackVideoReceive)), nullptr,
      nullptr);
  auto vs = create_video_send_track_proxy(
      std::static_pointer_cast<VXVideoSendTrackConfig>(make(kVXTrackVideoSend)), nullptr, nullptr);
  VXAudioStreamSdpParams sdp;
  const int results[] = {ar->set_mute(true),
                         ar->rescale_stream_volume(1, 1),
                         ar->get_parameters(nullptr),
                         ar->update_remote_sdp(&sdp),
                         as->set_mute(true),
                         as->set_parameters(nullptr),
                         as->update_rtp_parameters({}),
                         vr->set_mute(true),
                         vr->set_stream_direction(1),
                         vr->set_avsync_stream_id("x"),
                         vr->set_video_sink(nullptr),
                         vr->set_video_encoded_sink(nullptr),
                         vr->set_video_decoder_controller(nullptr),
                         vs->set_mute(true),
                         vs->get_parameters(nullptr)};
  for (int r : results) EXPECT_EQ(r, kVXTrackNoEngine);
  EXPECT_TRUE(ar->set_output_volume(0.5));
  EXPECT_TRUE(ar->set_output_direction({}));
  EXPECT_FALSE(vr->has_video_render());
  EXPECT_EQ(as->ssrc(), 0u);
  EXPECT_EQ(vs->ssrc(), 0u);
  EXPECT_EQ(ar->media_engine(), nullptr);
  EXPECT_EQ(ar->update_local_sdp(&sdp), kVXTrackNotSupported);
  // Without pipelines a state change has no network pipeline to tell.
  EXPECT_EQ(vs->set_state(kVXStateReady), kVXStateChangeFailed);
}

TEST_F(TracksTest, ProxiesRunEveryCallOnTheWorkerThread) {
  BuiltTrack vsend = Create(kVXTrackVideoSend, 91);
  auto* sender = static_cast<VXVideoSendTrackInterface*>(vsend.proxy.get());
  // From two other threads at once: both complete, both on the worker.
  std::thread a([&] {
    for (int i = 0; i < 20; ++i) sender->set_publish_event_session_id(1);
  });
  std::thread b([&] {
    for (int i = 0; i < 20; ++i) sender->set_publish_event_session_id(2);
  });
  a.join();
  b.join();
  // From the worker itself: inline, no deadlock.
  worker_->Invoke<void>(RTC_FROM_HERE, [&] { sender->set_publish_event_session_id(3); });
  ASSERT_EQ(engine_.messages.size(), 41u);
  for (rtc::Thread* t : engine_.message_threads) EXPECT_EQ(t, worker_.get());
  EXPECT_EQ(engine_.messages.back().get_u16(10), 3);
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

TEST_F(ScriptedChainTest, AChangedRemoteDescriptionPausesAndReplaysTheTrack) {
  auto track = MakeReceiveTrack();
  ASSERT_TRUE(track->link_pipelines());
  TakeLines();
  VXVideoStreamSdpParams sdp;
  sdp.codecs = {cricket::VideoCodec(96, "H264")};
  EXPECT_EQ(track->update_remote_sdp(&sdp), kVXTrackDone);
  EXPECT_EQ(TakeLines(),
            (std::vector<std::string>{"state scripted_8 3 net:off", "state scripted_9 3 net:off",
                                      "state scripted_8 2 net:off", "state scripted_9 2 net:off"}));
  EXPECT_TRUE(NetActive()) << "ends playing";
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"update_video_recv_sdp 41"}));
  EXPECT_EQ(track->update_remote_sdp(&sdp), kVXTrackDone);
  EXPECT_TRUE(TakeLines().empty()) << "an equal record changes nothing";
  EXPECT_EQ(engine_.calls.size(), 1u);
}

TEST_F(TracksTest, EventObserversAreInstalledOnTheTracksObserverProxies) {
  BuiltTrack arecv = Create(kVXTrackAudioReceive, 201);
  BuiltTrack vrecv = Create(kVXTrackVideoReceive, 202);
  BuiltTrack vsend = Create(kVXTrackVideoSend, 203);
  auto* aconfig = static_cast<VXAudioReceiveTrackConfig*>(arecv.config.get());
  track_test::RecordingReceiverObserver app;
  track_test::RecordingSenderObserver app_sender;

  // The audio receiver's own observer proxy sits behind the track's: the
  // application's observer goes behind that one.
  VXRecvTrackObserverProxy receiver_proxy(1);
  aconfig->observer->set_observer(&receiver_proxy);
  static_cast<VXAudioReceiveTrackInterface*>(arecv.proxy.get())->set_event_observer(&app);
  EXPECT_EQ(receiver_proxy.get_observer(), &app);
  EXPECT_EQ(aconfig->observer->get_observer(), &receiver_proxy);

  static_cast<VXVideoReceiveTrackInterface*>(vrecv.proxy.get())->set_event_observer(&app);
  EXPECT_EQ(static_cast<VXVideoReceiveTrackConfig*>(vrecv.config.get())->own_observer.get_observer(),
            &app);

  // A send track without an observer proxy cannot take one.
  auto* sender = static_cast<VXVideoSendTrackInterface*>(vsend.proxy.get());
  sender->set_event_observer(&app_sender);
  VXSendTrackObserverProxy send_proxy(2);
  static_cast<VXVideoSendTrackConfig*>(vsend.config.get())->observer = &send_proxy;
  sender->set_event_observer(&app_sender);
  EXPECT_EQ(send_proxy.get_observer(), &app_sender);
  sender->set_event_observer(nullptr);
  EXPECT_EQ(send_proxy.get_observer(), nullptr);
  static_cast<VXVideoSendTrackConfig*>(vsend.config.get())->observer = nullptr;
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

TEST_F(ScriptedChainTest, ReleasingTheLastReferenceOnTheWorkerDeletesInline) {
  auto track = MakeReceiveTrack();
  ASSERT_TRUE(track->link_pipelines());
  TakeLines();
  worker_->Invoke<void>(RTC_FROM_HERE, [&track] { track.reset(); });
  EXPECT_EQ(track, nullptr);
  ASSERT_EQ(journal_.lines.size(), 3u) << "kNull on both pipelines, then the unlink";
  for (rtc::Thread* t : journal_.threads) EXPECT_EQ(t, worker_.get());
  EXPECT_EQ(config_->net_pipeline, nullptr);
}

}  // namespace
}  // namespace vexa
