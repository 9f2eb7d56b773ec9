#pragma once

// Doubles for the peer-connection tests: a media engine that records every
// track it is asked to make or remove (with the thread that asked) and keeps
// recording engine tracks by id, an observer of the peer connection, and a
// clock of delayed messages that the test moves by hand.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/engine/track/vx_track_config.h"
#include "tests/vexa/engine/pc/rtp_doubles.h"
#include "webrtc/api/jsep.h"
#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/thread.h"

namespace pc_test {

// An engine audio receive track that also records volume rescales.
class RescaleRecordingAudioReceiveTrack : public vexa::sender_test::RecordingAudioReceiveTrack {
 public:
  using RecordingAudioReceiveTrack::RecordingAudioReceiveTrack;
  int rescale_stream_volume(double gain, int fade) override {
    rescales.emplace_back(gain, fade);
    return 0;
  }
  std::vector<std::pair<double, int>> rescales;
};

// One engine operation and the thread it ran on.
struct EngineCall {
  std::string what;
  rtc::Thread* thread = nullptr;
};

class RecordingPcEngine : public vexa::sender_test::TrackTableEngine {
 public:
  RecordingPcEngine() {
    audio_codecs_.emplace_back(111, "opus", 48000, size_t{2});
    video_codecs_.emplace_back(96, "H264");
    video_codecs_.emplace_back(97, "VP8");
  }
  const std::vector<cricket::AudioCodec>& audio_codecs() override { return audio_codecs_; }
  const std::vector<cricket::VideoCodec>& video_codecs() override { return video_codecs_; }

  std::shared_ptr<vexa::VXAudioSendTrackInterface> create_audio_send_track(
      vexa::VXTrackInfo* info, const vexa::VXAudioSendSetup&) override {
    return Make<vexa::sender_test::RecordingAudioSendTrack>(info, "create audio send");
  }
  std::shared_ptr<vexa::VXAudioReceiveTrackInterface> create_audio_receive_track(
      vexa::VXTrackInfo* info, const vexa::VXAudioReceiveSetup&) override {
    return Make<RescaleRecordingAudioReceiveTrack>(info, "create audio receive");
  }
  std::shared_ptr<vexa::VXVideoSendTrackInterface> create_video_send_track(
      vexa::VXTrackInfo* info, const vexa::VXVideoSendSetup& setup) override {
    std::lock_guard<std::mutex> lock(mutex_);
    video_send_encodings_ = setup.params ? setup.params->rtp_parameters.encodings.size() : 0;
    return MakeLocked<vexa::sender_test::RecordingVideoSendTrack>(info, "create video send");
  }
  std::shared_ptr<vexa::VXVideoReceiveTrackInterface> create_video_receive_track(
      vexa::VXTrackInfo* info, const vexa::VXVideoReceiveSetup& setup) override {
    std::lock_guard<std::mutex> lock(mutex_);
    last_subscribe_mode_ = setup.params ? setup.params->decode_option : -1;
    return MakeLocked<vexa::sender_test::RecordingVideoReceiveTrack>(info, "create video receive");
  }
  void remove_track(uint32_t id, int32_t kind) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({"remove " + std::to_string(id) + " kind " + std::to_string(kind),
                      rtc::Thread::Current()});
    tracks_.erase(id);
  }
  std::shared_ptr<vexa::VXAudioReceiveTrackInterface> audio_receive_track(uint32_t id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tracks_.find(id);
    if (it == tracks_.end()) return nullptr;
    return std::dynamic_pointer_cast<vexa::VXAudioReceiveTrackInterface>(it->second);
  }
  vexa::VXTrackInfo* find_track_info_for_stream(const std::string& stream_id,
                                                int32_t kind) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& info : infos_) {
      if (info.stream_id == stream_id && info.kind == kind && tracks_.count(info.id)) return &info;
    }
    return nullptr;
  }
  void move_into_pending_track(uint32_t id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({"park " + std::to_string(id), rtc::Thread::Current()});
  }
  void remove_from_pending_track(uint32_t id, bool force) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({"activate " + std::to_string(id) + (force ? " forced" : ""),
                      rtc::Thread::Current()});
  }
  int get_audio_volume_info(const std::vector<vexa::VXTrackInfo>& send,
                            const std::vector<vexa::VXTrackInfo>& receive,
                            vexa::VXAudioVolumeInfo* out) override {
    for (const auto& i : send) out->local.push_back({i.stream_id, i.sender_id, 7});
    for (const auto& i : receive) out->remote.push_back({i.stream_id, i.sender_id, 9});
    out->local_summary = 7;
    out->remote_summary = 9;
    return 0;
  }
  // Observer tasks run at once, or wait in `held_tasks` while `hold_tasks`
  // is set (both touched on the signaling thread only).
  void post_observer_task(std::function<void()> task) override {
    if (hold_tasks) {
      held_tasks.push_back(std::move(task));
    } else if (task) {
      task();
    }
  }
  bool hold_tasks = false;
  std::vector<std::function<void()>> held_tasks;
  // The receive track made for that engine id (null when none).
  std::shared_ptr<RescaleRecordingAudioReceiveTrack> audio_receive(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tracks_.find(id);
    if (it == tracks_.end()) return nullptr;
    return std::dynamic_pointer_cast<RescaleRecordingAudioReceiveTrack>(it->second);
  }
  vexa::VXTrack* find_track_internal(uint32_t id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tracks_.find(id);
    return it == tracks_.end() ? nullptr : it->second.get();
  }

  std::vector<EngineCall> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // The operations' texts only.
  std::vector<std::string> call_texts() const {
    std::vector<std::string> out;
    for (const auto& c : calls()) out.push_back(c.what);
    return out;
  }
  size_t live_tracks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tracks_.size();
  }
  int last_subscribe_mode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_subscribe_mode_;
  }
  size_t video_send_encodings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return video_send_encodings_;
  }
  bool refuse = false;

 private:
  template <class Track>
  std::shared_ptr<Track> Make(vexa::VXTrackInfo* info, const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    return MakeLocked<Track>(info, what);
  }
  template <class Track>
  std::shared_ptr<Track> MakeLocked(vexa::VXTrackInfo* info, const std::string& what) {
    if (refuse) return nullptr;
    info->id = next_id_++;
    calls_.push_back({what + " " + std::to_string(info->id) + " " + info->stream_id + "/" +
                          info->sender_id,
                      rtc::Thread::Current()});
    auto track = std::make_shared<Track>(info->id);
    tracks_[info->id] = track;
    infos_.push_back(*info);
    return track;
  }

  mutable std::mutex mutex_;
  std::vector<cricket::AudioCodec> audio_codecs_;
  std::vector<cricket::VideoCodec> video_codecs_;
  std::vector<EngineCall> calls_;
  std::map<uint32_t, std::shared_ptr<vexa::VXTrack>> tracks_;
  std::vector<vexa::VXTrackInfo> infos_;
  uint32_t next_id_ = 1;
  int last_subscribe_mode_ = -1;
  size_t video_send_encodings_ = 0;
};

// Records what the peer connection tells its application; keeps the local
// candidates for the test to hand to the other side.
class PcObserver : public webrtc::PeerConnectionObserver {
 public:
  void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState s) override {
    events.push_back("signaling " + std::to_string(static_cast<int>(s)));
  }
  void OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override {
    events.push_back("add stream " + stream->id());
  }
  void OnRemoveStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override {
    events.push_back("remove stream " + stream->id());
  }
  void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override {
    events.push_back("track " + transceiver->mid().value_or("-"));
  }
  void OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) override {
    events.push_back("remove track " + receiver->id());
  }
  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
  void OnRenegotiationNeeded() override { ++renegotiations; }
  void OnIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState s) override {
    events.push_back("ice " + std::to_string(static_cast<int>(s)));
  }
  void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
  void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override {
    candidates.push_back({candidate->sdp_mid(), candidate->sdp_mline_index(),
                          candidate->candidate()});
  }
  void OnInterestingUsage(int pattern) override { usage_reports.push_back(pattern); }
  void OnAudioVolumeReport(const std::string& report) override { volume_reports.push_back(report); }

  struct Candidate {
    std::string mid;
    int index = 0;
    cricket::Candidate candidate;
  };
  std::vector<std::string> events;
  std::vector<Candidate> candidates;
  std::vector<int> usage_reports;
  std::vector<std::string> volume_reports;
  int renegotiations = 0;
};

// Delayed messages held against a clock the test moves: when the clock
// passes a message's time it is posted, without delay, to its thread.
class ManualDelayedPoster {
 public:
  explicit ManualDelayedPoster(rtc::Thread* target) : target_(target) {}
  ~ManualDelayedPoster() {
    for (auto& [when, entry] : pending_) delete entry.data;
  }
  void Post(int delay_ms, rtc::MessageHandler* handler, uint32_t id, rtc::MessageData* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.emplace(now_ms_ + delay_ms, Entry{handler, id, data});
  }
  void Advance(int64_t ms) {
    std::vector<Entry> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now_ms_ += ms;
      while (!pending_.empty() && pending_.begin()->first <= now_ms_) {
        due.push_back(pending_.begin()->second);
        pending_.erase(pending_.begin());
      }
    }
    for (const Entry& e : due) target_->Post(RTC_FROM_HERE, e.handler, e.id, e.data);
  }
  size_t pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
  }

 private:
  struct Entry {
    rtc::MessageHandler* handler = nullptr;
    uint32_t id = 0;
    rtc::MessageData* data = nullptr;
  };
  rtc::Thread* const target_;
  mutable std::mutex mutex_;
  int64_t now_ms_ = 0;
  std::multimap<int64_t, Entry> pending_;
};

}  // namespace pc_test
