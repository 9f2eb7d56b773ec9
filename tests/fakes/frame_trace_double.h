// A double of the room statistics (engine component 14) for the room tests:
// it keeps the send and receive-frame traces of one room and writes every
// call the room makes on them as one line. Worker queue only, like the room.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rtc/media/room_frame_traces.h"
#include "rtc/media/room_stream_objects.h"

namespace vedodado::testing {

// What both trace doubles share: the identity a trace is found by, parts
// that never run (the room starts none), and one line per call.
template <typename Trace>
class RecordingTrace : public Trace {
 public:
  RecordingTrace(std::vector<std::string>* lines, std::string name, std::string room_id,
                 std::string session_id, std::string user_id, bool screen)
      : lines_(lines),
        name_(std::move(name)),
        room_id_(std::move(room_id)),
        session_id_(std::move(session_id)),
        user_id_(std::move(user_id)),
        screen_(screen) {}
  const std::string& room_id() const override { return room_id_; }
  const std::string& session_id() const override { return session_id_; }
  bool screen() const override { return screen_; }
  bool audio_running() const override { return false; }
  bool video_running() const override { return false; }
  bool AudioTimedOut(int64_t) const override { return false; }
  bool VideoTimedOut(int64_t) const override { return false; }

 protected:
  const std::string& traced_user() const { return user_id_; }
  void Flag(const char* what, bool v) { Add(std::string(what) + (v ? " 1" : " 0")); }
  void Add(const std::string& what) { lines_->push_back(name_ + " " + what); }

 private:
  std::vector<std::string>* lines_;
  std::string name_;
  std::string room_id_;
  std::string session_id_;
  std::string user_id_;
  bool screen_;
};

class RecordingRecvTrace : public RecordingTrace<RecvFrameTrace> {
 public:
  RecordingRecvTrace(std::vector<std::string>* lines, std::string name, std::string room_id = "",
                     std::string session_id = "", std::string user_id = "", bool screen = false)
      : RecordingTrace(lines, std::move(name), std::move(room_id), std::move(session_id),
                       std::move(user_id), screen) {}
  const std::string& stream_user_id() const override { return traced_user(); }
  void StopTrace(int32_t part, RecvFrameStopReason reason) override {
    Add("stop " + std::to_string(part) + " reason" + std::to_string(reason));
  }
  void SetP2P(bool p2p) override { Add(std::string("p2p ") + (p2p ? "1" : "0")); }
  void SetLogin(bool v) override { Flag("login", v); }
  void SetAccurateVideoStallStats(bool v) override { Flag("accurate stall", v); }
  void SetNetworkType(int32_t v) override { Add("network " + std::to_string(v)); }
  void AttachReceiver(StreamSubscriber* r) override {
    Add(r ? "receiver " + r->stream_id() : std::string("no receiver"));
  }
  void DetachReceiver() override { Add("detach"); }
  void SetRemoteAudioUnmuted(bool v) override { Flag("remote audio unmuted", v); }
  void SetAudioEnabled(bool v) override { Flag("audio enabled", v); }
  void SetRemoteVideoUnmuted(bool v) override { Flag("remote video unmuted", v); }
  void SetVideoEnabled(bool v) override { Flag("video enabled", v); }
  void SetExternalAudioSource(bool v) override { Flag("external audio", v); }
  void SetAudioPushing(bool v) override { Flag("audio pushing", v); }
  void SetExternalVideoSource(bool v) override { Flag("external video", v); }
  void SetVideoPushing(bool v) override { Flag("video pushing", v); }
  void SetAutoSubscribe(bool v) override { Flag("auto subscribe", v); }
  void SetStreamId(const std::string& id) override { Add("stream id '" + id + "'"); }
  void SetAttributes(const RecvTraceAttributes& a) override {
    auto bit = [](bool b) { return b ? "1" : "0"; };
    Add("attributes at" + std::to_string(a.start_ms) + " ff" +
        std::to_string(a.first_frame_session_id) + " a" + bit(a.audio_stream) +
        bit(a.local_audio) + " v" + bit(a.video_stream) + bit(a.local_video) + " ext" +
        bit(a.external_audio) + bit(a.external_audio_capturing) + bit(a.external_video) +
        bit(a.external_video_capturing));
  }
  void SetVideoUnmuted(bool v) override { Flag("video unmuted", v); }
  void SetAudioUnmuted(bool v) override { Flag("audio unmuted", v); }
  void SetSubscribed(bool v) override { Flag("subscribed", v); }
  void SetMultiChatMode(bool v) override { Flag("multi chat", v); }
  void SetAudioTrackPushed(bool v) override { Flag("audio track", v); }
  void SetObserver(std::weak_ptr<RoomEventSink> o) override {
    Add(o.expired() ? "observer none" : "observer");
  }
  void SetRemoteRtcSessionId(const std::string& id) override { Add("remote session '" + id + "'"); }
  void SetRemoteOffset(int32_t ms) override { Add("offset " + std::to_string(ms)); }
  void SetRemoteEventSessionIds(int64_t ids) override { Add("remote ids " + std::to_string(ids)); }
  void SetTimeout(int32_t ms) override { Add("timeout " + std::to_string(ms)); }
  void Build(int32_t reason) override { Add("build " + std::to_string(reason)); }
  void SetPcSessionId(const std::string& id) override { Add("pc session '" + id + "'"); }
};

class RecordingSendTrace : public RecordingTrace<SendFrameTrace> {
 public:
  RecordingSendTrace(std::vector<std::string>* lines, std::string name, std::string room_id = "",
                     std::string session_id = "", std::string user_id = "", bool screen = false)
      : RecordingTrace(lines, std::move(name), std::move(room_id), std::move(session_id),
                       std::move(user_id), screen) {}
  const std::string& user_id() const override { return traced_user(); }
  void OnTraceTimeout(int32_t part) override { Add("trace timeout " + std::to_string(part)); }
  void SetP2P(bool v) override { Flag("p2p", v); }
  void SetAudioCaptureSessionId(const std::string& id) override { Add("audio capture " + id); }
  void SetVideoCaptureSessionId(const std::string& id) override { Add("video capture " + id); }
  void SetLogin(bool v) override { Flag("login", v); }
  void AttachSender(PublisherMediaControl* s) override {
    sender = s;
    Add(s ? "sender" : "sender none");
  }
  void SetPublisher(bool v) override { Flag("publisher", v); }
  void SetAudioUnmuted(bool v) override { Flag("audio unmuted", v); }
  void SetAudioEnabled(bool v) override { Flag("audio enabled", v); }
  void SetVideoUnmuted(bool v) override { Flag("video unmuted", v); }
  void SetVideoEnabled(bool v) override { Flag("video enabled", v); }
  void SetAudioDisabled(bool v) override { Flag("audio disabled", v); }
  void SetAudioPushing(bool v, int32_t code) override {
    Add(std::string("audio pushing ") + (v ? "1 " : "0 ") + std::to_string(code));
  }
  void SetVideoDisabled(bool v) override { Flag("video disabled", v); }
  void SetVideoPushing(bool v, int32_t code) override {
    Add(std::string("video pushing ") + (v ? "1 " : "0 ") + std::to_string(code));
  }
  void SetAutoPublish(bool v) override { Flag("auto publish", v); }
  void SetPublished(bool v) override { Flag("published", v); }
  void SetOnDemandPublish(bool v) override { Flag("on-demand publish", v); }
  void SetVideoOnDemand(bool v) override { Flag("video on demand", v); }
  void SetObserver(std::weak_ptr<RoomEventSink> o) override {
    observer = o;
    Add(o.expired() ? "observer none" : "observer");
  }
  void SetTimeout(int32_t ms) override { Add("timeout " + std::to_string(ms)); }
  void Build() override { Add("build"); }

  PublisherMediaControl* sender = nullptr;
  std::weak_ptr<RoomEventSink> observer;
};

class FrameTraceDouble : public RoomFrameTraces {
 public:
  RecvFrameTrace* FindRecvFrameTrace(const std::string& room_id, const std::string& session_id,
                                     const std::string& user_id, bool screen) override {
    auto it = traces_.find(Key(room_id, session_id, user_id, screen));
    return it == traces_.end() ? nullptr : it->second.get();
  }
  RecvFrameTrace* CreateRecvFrameTrace(const std::string& room_id, const std::string& session_id,
                                       const std::string& user_id, bool screen) override {
    const std::string name = user_id + (screen ? " screen" : " main");
    lines.push_back("create " + name);
    auto& slot = traces_[Key(room_id, session_id, user_id, screen)];
    slot = std::make_unique<RecordingRecvTrace>(&lines, name, room_id, session_id, user_id, screen);
    return slot.get();
  }
  void ReportStreamEvent(const StreamTraceEvent& e) override {
    lines.push_back("event " + std::to_string(e.kind) + " " + e.stream_id + " " + e.user_id + " " +
                    e.event_session_id + " " + e.room_id + " '" + e.reason + "'");
  }
  SendFrameTrace* FindSendFrameTrace(const std::string& room_id, const std::string& session_id,
                                     const std::string& user_id, bool screen) override {
    return FindSendTrace(room_id, session_id, user_id, screen);
  }
  SendFrameTrace* CreateSendFrameTrace(const std::string& room_id, const std::string& session_id,
                                       const std::string& user_id, bool screen) override {
    const std::string name = user_id + (screen ? " screen send" : " main send");
    lines.push_back("create " + name);
    auto& slot = send_traces_[Key(room_id, session_id, user_id, screen)];
    slot = std::make_unique<RecordingSendTrace>(&lines, name, room_id, session_id, user_id, screen);
    return slot.get();
  }
  RecordingSendTrace* FindSendTrace(const std::string& room_id, const std::string& session_id,
                                    const std::string& user_id, bool screen) {
    auto it = send_traces_.find(Key(room_id, session_id, user_id, screen));
    return it == send_traces_.end() ? nullptr : it->second.get();
  }
  size_t send_trace_count() const { return send_traces_.size(); }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }
  std::vector<std::string> lines;

 private:
  static std::string Key(const std::string& room_id, const std::string& session_id,
                         const std::string& user_id, bool screen) {
    return room_id + "/" + session_id + "/" + user_id + (screen ? "/1" : "/0");
  }
  std::map<std::string, std::unique_ptr<RecordingRecvTrace>> traces_;
  std::map<std::string, std::unique_ptr<RecordingSendTrace>> send_traces_;
};

// Component 14 with the traces of one room and local user.
class RoomStatsRegistryDouble : public RoomStatsRegistry {
 public:
  RoomStatsRegistryDouble(std::string room_id, std::string user_id)
      : room_id_(std::move(room_id)), user_id_(std::move(user_id)) {}
  std::shared_ptr<RoomFrameTraces> FindRoomFrameTraces(const std::string& room_id,
                                                       const std::string& user_id) override {
    if (room_id != room_id_ || user_id != user_id_) return nullptr;
    return traces;
  }
  std::shared_ptr<FrameTraceDouble> traces = std::make_shared<FrameTraceDouble>();

 private:
  std::string room_id_;
  std::string user_id_;
};

}  // namespace vedodado::testing
