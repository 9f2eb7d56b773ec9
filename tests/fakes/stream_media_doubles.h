// Doubles of the stream layer's neighbours: a session multiplexer that makes
// an offer at once and records the answers it is given, and a media manager
// that makes local and remote media streams with recording tracks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "rtc/media/room_stream_objects.h"
#include "rtc/signaling/signaling_records.h"
#include "rtc/stream/stream_media_interfaces.h"

namespace vedodado::testing {

class RecordingStreamTrack : public StreamMediaTrack {
 public:
  explicit RecordingStreamTrack(bool video) : video_(video) {}
  void StartFirstFrameWatch(uint16_t counter) override {
    std::lock_guard<std::mutex> lock(mutex_);
    watch_counters_.push_back(counter);
    watching_ = true;
  }
  void StopFirstFrameWatch() override {
    std::lock_guard<std::mutex> lock(mutex_);
    watching_ = false;
  }
  void FillPushAttributes(signaling::StreamDescription& attributes) const override {
    if (video_) attributes.videostream = true;
    else attributes.audiostream = true;
  }
  void SetSubscribePreference(bool audio, bool video, int32_t layer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    want_audio_ = audio;
    want_video_ = video;
    layer_ = layer;
  }
  void FillPullConfig(signaling::SubscribeConfig& config) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (video_) {
      config.video = want_video_;
      config.spatialLayer = layer_;
      config.framerate = frame_rate_;
    } else {
      config.audio = want_audio_;
    }
  }
  // Local: the two enable values the publication reads.
  int32_t EnableValue(int32_t index) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return index == 0 || index == 1 ? enable_values_[index] : 0;
  }
  void set_enable_values(int32_t first, int32_t second) {
    std::lock_guard<std::mutex> lock(mutex_);
    enable_values_[0] = first;
    enable_values_[1] = second;
  }
  void set_frame_rate(int32_t rate) {
    std::lock_guard<std::mutex> lock(mutex_);
    frame_rate_ = rate;
  }
  bool watching() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return watching_;
  }
  std::vector<uint16_t> watch_counters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return watch_counters_;
  }
  // Media control and receive mode, as "value 7", "reset", "add", "stamp",
  // "mode 2".
  void SetMediaControlValue(uint16_t value) override {
    Record("value " + std::to_string(value));
  }
  void ResetMediaControlValue() override { Record("reset"); }
  void AddTimeSinceStamp() override { Record("add"); }
  void TakeTimeStamp() override { Record("stamp"); }
  void SetReceiveMode(int32_t mode) override { Record("mode " + std::to_string(mode)); }
  // The stream registered with the track; read on the worker queue.
  void SetPublisherObserver(PublisherTrackObserver* observer) override {
    publisher_observer = observer;
  }
  void SetSubscriberObserver(SubscriberTrackObserver* observer) override {
    subscriber_observer = observer;
  }
  // "subscribe time", "reapply layer" and "params to engine".
  void SetSubscribeTime(int64_t time_ms) override {
    Record(time_ms > 0 ? "subscribe time" : "subscribe time 0");
  }
  void ReapplySelectedVideoLayer() override { Record("reapply layer"); }
  void UpdateSubscribeVideoParams2Vexa() override { Record("params to engine"); }
  // Keeps each record of the stream it is given.
  void SetRemoteStreamInfo(const RemoteStreamRecord& info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    stream_infos_.push_back(info);
  }
  std::vector<RemoteStreamRecord> stream_infos() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_infos_;
  }
  // Marks the entry with "audio_track" or "video_track".
  void FillStreamStats(Json::Value& entry) const override {
    entry[video_ ? "video_track" : "audio_track"] = true;
  }
  PublisherTrackObserver* publisher_observer = nullptr;
  SubscriberTrackObserver* subscriber_observer = nullptr;
  std::vector<std::string> control_calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return control_calls_;
  }

 private:
  const bool video_;
  mutable std::mutex mutex_;
  std::vector<uint16_t> watch_counters_;
  bool watching_ = false;
  bool want_audio_ = false;
  bool want_video_ = false;
  int32_t layer_ = 0;
  int32_t frame_rate_ = 0;
  int32_t enable_values_[2] = {0, 0};
  std::vector<std::string> control_calls_;
  std::vector<RemoteStreamRecord> stream_infos_;
  void Record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    control_calls_.push_back(std::move(call));
  }
};

// One media stream of either direction: counts its starts and stops.
template <typename Base>
class RecordingMediaStream : public Base {
 public:
  void Start() override { ++starts; }
  void Stop() override { ++stops; }
  std::shared_ptr<StreamMediaTrack> audio_track() const override { return audio; }
  std::shared_ptr<StreamMediaTrack> video_track() const override { return video; }
  std::shared_ptr<RecordingStreamTrack> audio = std::make_shared<RecordingStreamTrack>(false);
  std::shared_ptr<RecordingStreamTrack> video = std::make_shared<RecordingStreamTrack>(true);
  int starts = 0;
  int stops = 0;
};
// Keeps the service's ids it is given.
class RecordingLocalStream : public RecordingMediaStream<LocalMediaStream> {
 public:
  void SetStreamId(const std::string& id) override { server_ids.push_back(id); }
  std::vector<std::string> server_ids;
};
// Answers a set decoder choice.
class RecordingRemoteStream : public RecordingMediaStream<RemoteMediaStream> {
 public:
  int32_t VideoDecoderSelection() const override { return decoder_selection; }
  void SetStreamId(const std::string& id) override { stream_ids.push_back(id); }
  int32_t decoder_selection = 0;
  std::vector<std::string> stream_ids;
};

class FakeStreamMediaManager : public StreamMediaManager {
 public:
  std::shared_ptr<LocalMediaStream> CreateLocalMediaStream(
      const std::shared_ptr<StreamIdentity>& identity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuse) return nullptr;
    auto stream = std::make_shared<RecordingLocalStream>();
    local[identity->stream_id()] = stream;
    return stream;
  }
  std::shared_ptr<RemoteMediaStream> CreateRemoteMediaStream(
      const std::shared_ptr<StreamIdentity>& identity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuse) return nullptr;
    auto stream = std::make_shared<RecordingRemoteStream>();
    remote[identity->stream_id()] = stream;
    return stream;
  }
  void DestroyLocalMediaStream(const std::string& stream_id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    destroyed.push_back("local " + stream_id);
  }
  void DestroyRemoteMediaStream(const std::string& stream_id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    destroyed.push_back("remote " + stream_id);
  }

  bool refuse = false;
  std::map<std::string, std::shared_ptr<RecordingLocalStream>> local;
  std::map<std::string, std::shared_ptr<RecordingRemoteStream>> remote;
  std::vector<std::string> destroyed;

 private:
  std::mutex mutex_;
};

// Makes its offer inside Publish and Subscribe, as the multiplexer reports
// on the worker queue: "v=0 offer <n>" for the n-th offer.
class FakeStreamSessionMux : public StreamSessionMux {
 public:
  struct Applied {
    std::string sdp;
    std::string stream_id;
    int32_t sequence_id;
    std::string peer_connection_id;
    bool incremental;
  };
  void Publish(const std::shared_ptr<StreamIdentity>& identity, StreamOfferObserver* observer,
               StreamMediaTrack* audio, StreamMediaTrack* video,
               const std::string& event_session_id, bool) override {
    calls.push_back("publish " + identity->stream_id() + (audio ? " a" : "") + (video ? " v" : ""));
    Offer(observer, event_session_id);
  }
  void Unpublish(const std::shared_ptr<StreamIdentity>& identity) override {
    calls.push_back("unpublish " + identity->stream_id());
  }
  void GetExistingRtpReceiver(const std::shared_ptr<StreamIdentity>& identity, StreamMediaTrack*,
                              StreamMediaTrack*) override {
    calls.push_back("receivers " + identity->stream_id());
  }
  void Subscribe(const std::shared_ptr<StreamIdentity>& identity, StreamOfferObserver* observer,
                 StreamMediaTrack*, StreamMediaTrack*,
                 const std::string& event_session_id) override {
    calls.push_back("subscribe " + identity->stream_id());
    Offer(observer, event_session_id);
  }
  void Unsubscribe(const std::shared_ptr<StreamIdentity>& identity) override {
    calls.push_back("unsubscribe " + identity->stream_id());
  }
  void SetRemoteSdp(const std::string& sdp, const std::shared_ptr<StreamIdentity>& identity,
                    int32_t sequence_id, const std::string& peer_connection_id, bool incremental,
                    bool, int32_t) override {
    applied.push_back({sdp, identity->stream_id(), sequence_id, peer_connection_id, incremental});
  }

  bool fail_offer = false;
  std::vector<std::string> calls;
  std::vector<Applied> applied;

 private:
  void Offer(StreamOfferObserver* observer, const std::string& event_session_id) {
    observer->OnCreateSessionDescription(fail_offer ? 1 : 0);
    if (fail_offer) return;
    observer->OnLocalSdp("v=0 offer " + std::to_string(++offers_), event_session_id);
  }
  int offers_ = 0;
};

}  // namespace vedodado::testing
