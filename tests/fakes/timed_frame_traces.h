// Frame-trace doubles for the failure-report manager's trace handling. Each
// trace has an identity, a running flag and a begin time per part, and one
// time-out; a part ends (and stops running) when it is stopped. Every call
// the manager makes, and the trace's destruction, is written to a TraceLog
// that the test thread can wait on (the manager calls from its worker queue).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rtc/media/room_frame_traces.h"

namespace vedodado::testing {

class TraceLog {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Waits until the line is there; false after the time-out.
  bool WaitForLine(const std::string& line,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const std::string& l : lines_) {
        if (l == line) return true;
      }
      return false;
    });
  }
  bool Has(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& l : lines_) {
      if (l == line) return true;
    }
    return false;
  }
  // Waits until `count` lines are there; false after the time-out.
  bool WaitForCount(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

inline int64_t WallNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One part of a trace: whether it runs and since when.
struct TracePartState {
  bool running = false;
  int64_t begin_ms = 0;
};

// A part that has run well past the time-out, one that began just now.
constexpr int64_t kTraceTimeoutMs = 10000;
inline TracePartState ExpiredPart() { return {true, WallNowMs() - 2 * kTraceTimeoutMs}; }
inline TracePartState FreshPart() { return {true, WallNowMs()}; }
inline TracePartState IdlePart() { return {false, WallNowMs() - 2 * kTraceTimeoutMs}; }

struct TraceIdentity {
  std::string room_id;
  std::string session_id;
  std::string user_id;
  bool screen = false;
};

template <typename Base>
class TimedTraceBase : public Base {
 public:
  TimedTraceBase(TraceLog* log, std::string name, TraceIdentity identity, TracePartState audio,
                 TracePartState video)
      : log_(log),
        name_(std::move(name)),
        identity_(std::move(identity)),
        audio_(audio),
        video_(video) {}
  ~TimedTraceBase() override { Add("gone"); }

  const std::string& room_id() const override { return identity_.room_id; }
  const std::string& session_id() const override { return identity_.session_id; }
  bool screen() const override { return identity_.screen; }
  bool audio_running() const override { return audio_.running; }
  bool video_running() const override { return video_.running; }
  bool AudioTimedOut(int64_t now_ms) const override {
    return now_ms - audio_.begin_ms >= kTraceTimeoutMs;
  }
  bool VideoTimedOut(int64_t now_ms) const override {
    return now_ms - video_.begin_ms >= kTraceTimeoutMs;
  }
  void SetP2P(bool p2p) override { Add(std::string("p2p ") + (p2p ? "1" : "0")); }

 protected:
  void Add(const std::string& what) { log_->Add(name_ + " " + what); }
  // Ends the part(s) as a trace does: 1 audio, 2 video, else both.
  void End(int32_t part) {
    if (part != kFrameTraceVideo) audio_.running = false;
    if (part != kFrameTraceAudio) video_.running = false;
  }
  const TraceIdentity& identity() const { return identity_; }

 private:
  TraceLog* log_;
  std::string name_;
  TraceIdentity identity_;
  TracePartState audio_;
  TracePartState video_;
};

class TimedSendTrace : public TimedTraceBase<SendFrameTrace> {
 public:
  using TimedTraceBase::TimedTraceBase;
  const std::string& user_id() const override { return identity().user_id; }
  void OnTraceTimeout(int32_t part) override {
    Add("timeout " + std::to_string(part));
    End(part);
  }
  void SetAudioCaptureSessionId(const std::string& id) override { Add("audio capture '" + id + "'"); }
  void SetVideoCaptureSessionId(const std::string& id) override { Add("video capture '" + id + "'"); }
  // Room-fed operations: the manager never calls them.
  void SetLogin(bool) override { Add("login"); }
  void AttachSender(PublisherMediaControl*) override { Add("sender"); }
  void SetPublisher(bool) override { Add("publisher"); }
  void SetAudioUnmuted(bool) override { Add("audio unmuted"); }
  void SetAudioEnabled(bool) override { Add("audio enabled"); }
  void SetVideoUnmuted(bool) override { Add("video unmuted"); }
  void SetVideoEnabled(bool) override { Add("video enabled"); }
  void SetAudioDisabled(bool) override { Add("audio disabled"); }
  void SetAudioPushing(bool, int32_t) override { Add("audio pushing"); }
  void SetVideoDisabled(bool) override { Add("video disabled"); }
  void SetVideoPushing(bool, int32_t) override { Add("video pushing"); }
  void SetAutoPublish(bool) override { Add("auto publish"); }
  void SetPublished(bool) override { Add("published"); }
  void SetOnDemandPublish(bool) override { Add("on-demand publish"); }
  void SetVideoOnDemand(bool) override { Add("video on demand"); }
  void SetObserver(std::weak_ptr<RoomEventSink>) override { Add("observer"); }
  void SetTimeout(int32_t) override { Add("set timeout"); }
  void Build() override { Add("build"); }
};

class TimedRecvTrace : public TimedTraceBase<RecvFrameTrace> {
 public:
  using TimedTraceBase::TimedTraceBase;
  const std::string& stream_user_id() const override { return identity().user_id; }
  void StopTrace(int32_t part, RecvFrameStopReason reason) override {
    Add("stop " + std::to_string(part) + " reason" + std::to_string(reason));
    End(part);
  }
  // Room-fed operations: the manager never calls them.
  void SetLogin(bool) override { Add("login"); }
  void SetAccurateVideoStallStats(bool) override { Add("accurate stall"); }
  void SetNetworkType(int32_t) override { Add("network"); }
  void AttachReceiver(StreamSubscriber*) override { Add("receiver"); }
  void DetachReceiver() override { Add("detach"); }
  void SetRemoteAudioUnmuted(bool) override { Add("remote audio unmuted"); }
  void SetAudioEnabled(bool) override { Add("audio enabled"); }
  void SetRemoteVideoUnmuted(bool) override { Add("remote video unmuted"); }
  void SetVideoEnabled(bool) override { Add("video enabled"); }
  void SetExternalAudioSource(bool) override { Add("external audio"); }
  void SetAudioPushing(bool) override { Add("audio pushing"); }
  void SetExternalVideoSource(bool) override { Add("external video"); }
  void SetVideoPushing(bool) override { Add("video pushing"); }
  void SetAutoSubscribe(bool) override { Add("auto subscribe"); }
  void SetStreamId(const std::string&) override { Add("stream id"); }
  void SetAttributes(const RecvTraceAttributes&) override { Add("attributes"); }
  void SetVideoUnmuted(bool) override { Add("video unmuted"); }
  void SetAudioUnmuted(bool) override { Add("audio unmuted"); }
  void SetSubscribed(bool) override { Add("subscribed"); }
  void SetMultiChatMode(bool) override { Add("multi chat"); }
  void SetAudioTrackPushed(bool) override { Add("audio track"); }
  void SetObserver(std::weak_ptr<RoomEventSink>) override { Add("observer"); }
  void SetRemoteRtcSessionId(const std::string&) override { Add("remote session"); }
  void SetRemoteOffset(int32_t) override { Add("offset"); }
  void SetRemoteEventSessionIds(int64_t) override { Add("remote ids"); }
  void SetTimeout(int32_t) override { Add("set timeout"); }
  void Build(int32_t) override { Add("build"); }
  void SetPcSessionId(const std::string&) override { Add("pc session"); }
};

}  // namespace vedodado::testing
