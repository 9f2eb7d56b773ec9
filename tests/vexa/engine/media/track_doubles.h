#pragma once

// Doubles for the track tests: a media engine that records what its tracks
// ask of it, pipelines whose links and state answers are scripted, audio
// streams that record gains, and event observers that record deliveries.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/audio/qae/quill_audio_stream.h"
#include "src/vexa/base/vx_message.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "tests/vexa/engine/media/null_media_engine.h"
#include "src/vexa/engine/track/vx_track_config.h"
#include "webrtc/api/rtp_event_observer.h"
#include "src/vexa/engine/vx_report_manager.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa::track_test {

class FakeMediaEngine : public NullMediaEngine {
 public:
  VXGlobalContext* global_context() override { return &context; }
  VXReportManager* report_manager() override { return &reports; }
  bool handle_message(VXMessage* message) override {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(*message);
    message_threads.push_back(rtc::Thread::Current());
    return true;
  }
  VXTrackInfo* find_track_info_of_kind(uint32_t id, int32_t kind) override {
    for (auto& info : infos) {
      if (info.id == id && info.kind == kind) return &info;
    }
    return nullptr;
  }
  VXTrackInfo* find_track_info_for_stream(const std::string& stream_id, int32_t kind) override {
    for (auto& info : infos) {
      if (info.stream_id == stream_id && info.kind == kind) return &info;
    }
    return nullptr;
  }
  bool bind_avsync(uint32_t audio, uint32_t video) override {
    avsync.emplace_back(audio, video);
    return true;
  }
  int update_subscribe_params(uint32_t id, const webrtc::SubscribeParams*) override {
    calls.push_back("update_subscribe_params " + std::to_string(id));
    return 0;
  }
  int get_audio_recv_parameters(uint32_t id, VXAudioRecvParameters*) override {
    return record("get_audio_recv_parameters", id);
  }
  int get_audio_send_parameters(uint32_t id, VXAudioSendParameters*) override {
    return record("get_audio_send_parameters", id);
  }
  int get_video_recv_parameters(uint32_t id, VXVideoRecvParameters*) override {
    return record("get_video_recv_parameters", id);
  }
  int get_video_send_parameters(uint32_t id, VXVideoSendParameters* params) override {
    params->rtp_parameters.mid = "filled";
    return record("get_video_send_parameters", id);
  }
  int update_audio_recv_sdp(uint32_t id, const VXStreamSdpParams*) override {
    return record("update_audio_recv_sdp", id);
  }
  int update_audio_send_sdp(uint32_t id, const VXStreamSdpParams*) override {
    return record("update_audio_send_sdp", id);
  }
  int update_video_recv_sdp(uint32_t id, const VXStreamSdpParams*) override {
    return record("update_video_recv_sdp", id);
  }
  int update_video_send_sdp(uint32_t id, const VXStreamSdpParams*) override {
    return record("update_video_send_sdp", id);
  }
  int set_audio_send_parameters(uint32_t id, VXAudioSendParameters* params) override {
    last_rtp = params->rtp_parameters;
    return record("set_audio_send_parameters", id);
  }
  int update_video_send_parameters(uint32_t id, VXVideoSendParameters* params) override {
    last_rtp = params->rtp_parameters;
    return record("update_video_send_parameters", id);
  }

  int record(const std::string& what, uint32_t id) {
    calls.push_back(what + " " + std::to_string(id));
    return adaptor_result;
  }

  VXGlobalContext context;
  VXReportManager reports{&context};
  std::vector<VXTrackInfo> infos;
  std::mutex mutex;
  std::vector<VXMessage> messages;
  std::vector<rtc::Thread*> message_threads;
  std::vector<std::pair<uint32_t, uint32_t>> avsync;
  std::vector<std::string> calls;
  webrtc::RtpParameters last_rtp;
  int adaptor_result = 0;
};

class RecordingOutputStream : public qae::QuillAudioOutputStream {
 public:
  int set_gain(int gain) override {
    gains.push_back(gain);
    return 0;
  }
  int set_gain_with_fade(int gain, int fade) override {
    fades.emplace_back(gain, fade);
    return 0;
  }
  int set_spatial_render_info(qae::QuillAudioSpatialRenderInfo info) override {
    directions.push_back(info);
    return 0;
  }
  int set_output_stream_sink(qae::QuillAudioOutputSink* sink) override {
    if (sink != nullptr) lifecycle.push_back("sink");
    return 0;
  }
  int start_stream() override {
    lifecycle.push_back("start");
    return 0;
  }
  int stop_stream() override {
    lifecycle.push_back("stop");
    return 0;
  }
  std::vector<int> gains;
  std::vector<std::pair<int, int>> fades;
  std::vector<qae::QuillAudioSpatialRenderInfo> directions;
  std::vector<std::string> lifecycle;
};

class RecordingInputStream : public qae::QuillAudioInputStream {
 public:
  int set_mute(bool mute) override {
    mutes.push_back(mute);
    return 0;
  }
  int set_input_stream_sink(qae::QuillAudioInputSink* sink) override {
    lifecycle.push_back(sink != nullptr ? "sink" : "sink null");
    return 0;
  }
  int start_stream() override {
    lifecycle.push_back("start");
    return 0;
  }
  int stop_stream() override {
    lifecycle.push_back("stop");
    return 0;
  }
  int32_t get_stream_id() const override { return stream_id; }
  std::vector<bool> mutes;
  int32_t stream_id = -1;
  std::vector<std::string> lifecycle;
};

// What scripted pipelines and the network pipeline saw, in order.
struct PipelineJournal {
  std::vector<std::string> lines;
  std::vector<rtc::Thread*> threads;
  // Read when a scripted pipeline changes state: is the network pipeline's
  // stream of the track active at that moment?
  std::function<bool()> net_active;
  void add(const std::string& line) {
    lines.push_back(line);
    threads.push_back(rtc::Thread::Current());
  }
};

// A media pipeline that records links and state changes and answers what it
// is told. A decode or audio receive pipeline offers the network pipeline an
// input port on its one node.
class ScriptedPipeline : public VXPipeline {
 public:
  ScriptedPipeline(std::shared_ptr<VXPipelineConfig> config, PipelineJournal* journal,
                   VXMessageManager* manager = nullptr)
      : VXPipeline(nullptr, nullptr, "scripted_" + std::to_string(config->pipeline_type), manager,
                   config.get()),
        config_(std::move(config)),
        journal_(journal) {
    auto node = std::make_unique<VXNode>();
    node_ = node.get();
    add_node(std::move(node));
  }
  bool link_pipeline(VXPipeline* other) override {
    journal_->add("link " + name() + " -> " + other->name());
    return link_ok;
  }
  void unlink_pipeline(VXPipeline* other) override {
    journal_->add("unlink " + name() + " -> " + other->name());
  }
  VXInputPort* request_transport_input_port(uint32_t id) override {
    VXInputPort* port =
        node_->request_new_input_port({{kVXPortPipelineId, VXMessageValue::from_u32(id)}});
    port->set_link_mode(kVXLinkPush);
    return port;
  }
  void release_input_port_by_pipeline_id(uint32_t id) override {
    node_->release_input_port_by_pipeline_id(id);
  }
  int32_t set_state(int32_t state) override {
    std::string line = "state " + name() + " " + std::to_string(state);
    if (journal_->net_active) line += journal_->net_active() ? " net:on" : " net:off";
    journal_->add(line);
    auto it = answers.find(state);
    return it == answers.end() ? 0 : it->second;
  }

  bool link_ok = true;
  std::map<int32_t, int32_t> answers;

 private:
  std::shared_ptr<VXPipelineConfig> config_;
  PipelineJournal* journal_;
  VXNode* node_ = nullptr;
};

// Records receiver or sender events with their thread; waits for a count.
template <class Event, class Base>
class RecordingObserver : public Base {
 public:
  void on_event(uint32_t media_kind, std::unique_ptr<Event> event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    kinds.push_back(media_kind);
    threads.push_back(rtc::Thread::Current());
    events.push_back(std::move(event));
    changed_.notify_all();
  }
  bool wait_for(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return events.size() >= n; });
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events.size();
  }
  std::vector<uint32_t> kinds;
  std::vector<rtc::Thread*> threads;
  std::vector<std::unique_ptr<Event>> events;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

using RecordingReceiverObserver =
    RecordingObserver<webrtc::ReceiverEventObserver::ReceiverEvent, webrtc::ReceiverEventObserver>;
using RecordingSenderObserver = RecordingObserver<webrtc::SenderEvent, webrtc::SenderEventObserver>;

}  // namespace vexa::track_test
