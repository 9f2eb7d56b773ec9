// A double of the stream layer (engine component 32) for the room tests: it
// makes recording publishers and subscribers and writes every call the room
// makes on them as one line to a shared journal. Switches make the media
// manager or the session multiplexer absent. Worker queue only, like the
// room; the journal is read after the worker has been flushed.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtc/media/room_stream_objects.h"
#include "rtc/signaling/signaling_message.h"
#include "rtc/signaling/signaling_pushes.h"

namespace vedodado::testing {

class StreamJournal {
 public:
  void Add(std::string line) { lines_.push_back(std::move(line)); }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

 private:
  std::vector<std::string> lines_;
};

inline std::string ConfigText(const SubscribeConfiguration& c) {
  return std::string("a") + (c.sub_audio ? "1" : "0") + "v" + (c.sub_video ? "1" : "0") + "i" +
         std::to_string(c.video_index);
}

class FakePublisher : public StreamPublisher {
 public:
  FakePublisher(std::shared_ptr<StreamJournal> journal, std::string media_stream_id,
                StreamPublisherParams params)
      : journal_(std::move(journal)),
        media_stream_id_(std::move(media_stream_id)),
        params_(std::move(params)) {}
  ~FakePublisher() override { Log("deleted"); }

  std::string stream_id() const override { return params_.description->stream_id; }
  std::string event_session_id() const override { return event_session_id_; }
  void OnSignalingStreamFailEvent(const signaling::StreamFailedEvent& push) override {
    Log("fail " + push.type);
  }
  void OnIceFailed() override { Log("ice failed"); }
  void SetInRoom(int32_t) override {}
  void AddStats(std::map<std::string, std::string>& stats) override {
    stats[stream_id()] = "{\"local\":1}";
  }
  void Start() override { Log("start"); }
  void Restart() override { Log("restart"); }
  void Stop(bool send) override { Log(std::string("stop ") + (send ? "1" : "0")); }
  void SetPublishState(uint16_t state) override {
    state_ = state;
    Log("state " + std::to_string(state >> 8) + std::to_string(state & 0xFF));
  }
  void SetChannelName(const std::string& name) override { Log("channel " + name); }
  void SetIpFamily(int32_t family) override { ip_family_ = family; }
  void SetSharedSourceUserId(const std::string&) override {}
  void SetSharedStreamId(const std::string& id) override { shared_stream_id_ = id; }
  void SetAudioSyncClientId(const std::string& id) override { audio_sync_client_id_ = id; }
  void SetJoinConfig(const std::string& config) override { join_config_ = config; }
  int32_t stream_flag() const override { return params_.stream_flag; }
  std::string media_stream_id() const override { return media_stream_id_; }
  bool audio_track_unmuted() const override { return audio_unmuted_; }
  bool video_track_unmuted() const override { return video_unmuted_; }
  LocalTrackState audio_track_state() const override { return audio_state_; }
  LocalTrackState video_track_state() const override { return video_state_; }
  PublisherMediaControl* media_control() override {
    return reinterpret_cast<PublisherMediaControl*>(this);
  }
  void OnSignalingPublishAck(const signaling::SignalingAckBase& ack,
                             const signaling::SignalingRequestBase&) override {
    Log("publish ack " + std::to_string(ack.code));
  }
  void OnSignalingUnPublishAck(const signaling::SignalingAckBase& ack,
                               const signaling::SignalingRequestBase&) override {
    Log("unpublish ack " + std::to_string(ack.code));
  }
  void OnSignalingUpdateStreamAttrAck(const signaling::SignalingAckBase& ack,
                                      const signaling::SignalingRequestBase&) override {
    Log("attr ack " + std::to_string(ack.code));
  }
  void OnSignalingUpdatePubStreamChannelAck(const signaling::SignalingAckBase& ack,
                                            const signaling::SignalingRequestBase&) override {
    Log("channel ack " + std::to_string(ack.code));
  }

  const StreamPublisherParams& params() const { return params_; }
  std::string event_session_id_ = "pub-session";
  bool audio_unmuted_ = true;
  bool video_unmuted_ = true;
  LocalTrackState audio_state_{true, false};
  LocalTrackState video_state_{true, false};
  uint16_t state_ = 0;
  int32_t ip_family_ = -1;
  std::string shared_stream_id_;
  std::string audio_sync_client_id_;
  std::string join_config_ = "unset";

 private:
  void Log(const std::string& what) {
    journal_->Add(std::string(params_.description->screen ? "screen " : "main ") + what);
  }
  std::shared_ptr<StreamJournal> journal_;
  std::string media_stream_id_;
  StreamPublisherParams params_;
};

class FakeSubscriber : public StreamSubscriber {
 public:
  FakeSubscriber(std::shared_ptr<StreamJournal> journal, StreamSubscriberParams params,
                 bool audio_track)
      : journal_(std::move(journal)), params_(std::move(params)), audio_track_(audio_track) {}
  ~FakeSubscriber() override { Log("deleted"); }

  std::string stream_id() const override { return params_.record.stream_id; }
  std::string event_session_id() const override { return "sub-session-" + stream_id(); }
  void OnSignalingStreamFailEvent(const signaling::StreamFailedEvent& push) override {
    Log("fail " + push.type);
  }
  void OnIceFailed() override { Log("ice failed"); }
  void SetInRoom(int32_t) override {}
  void AddStats(std::map<std::string, std::string>& stats) override {
    stats[stream_id()] = "{\"remote\":1}";
  }
  std::string user_id() const override { return params_.record.user_id; }
  bool is_screen() const override { return params_.record.screen; }
  int32_t stream_flag() const override { return params_.record.stream_flag; }
  int32_t media_bits() const override { return media_bits_; }
  RemoteStreamRecord& record() override { return params_.record; }
  std::string audio_session_id() const override { return ""; }
  int32_t Subscribe(const SubscribeConfiguration& c, int32_t media) override {
    media_bits_ = media;
    Log("subscribe " + std::to_string(media) + " " + ConfigText(c));
    return 0;
  }
  void UpdateSubscribeConfig(const SubscribeConfiguration& c) override {
    Log("update " + ConfigText(c));
  }
  void AddVideoTrack(const SubscribeConfiguration& c, const std::string& offer) override {
    media_bits_ |= 2;
    Log("add video " + ConfigText(c) + " " + offer);
  }
  void RemoveVideoTrack() override {
    media_bits_ &= ~2;
    Log("remove video");
  }
  void OnSignalingPushStream(int32_t media, const SubscribeConfiguration& c,
                             const signaling::RelayMessage& message,
                             const std::string& event_session_id) override {
    media_bits_ = media;
    Log("push " + std::to_string(media) + " " + ConfigText(c) + " " + message.sdp + " " +
        event_session_id);
  }
  void OnSignalingAddSubTrack(int32_t media, const signaling::RelayMessage&,
                              const std::string&) override {
    media_bits_ |= media;
    Log("add track " + std::to_string(media));
  }
  void OnSignalingRemoveSubTrack(int32_t media, const signaling::RelayMessage&) override {
    media_bits_ &= ~media;
    Log("remove track " + std::to_string(media));
  }
  void OnSignalingSubscribeAck(const signaling::SignalingAckBase& ack,
                               const signaling::SignalingRequestBase&) override {
    Log("subscribe ack " + std::to_string(ack.code));
  }
  void OnSignalingUpdateSubAck(const signaling::SignalingAckBase& ack,
                               const signaling::SignalingRequestBase&) override {
    Log("update ack " + std::to_string(ack.code));
  }
  void OnSignalingUnSubscribeAck(const signaling::SignalingAckBase& ack,
                                 const signaling::SignalingRequestBase&) override {
    Log("unsubscribe ack " + std::to_string(ack.code));
  }
  void UpdateStreamArribute(const RemoteStreamRecord& record) override {
    params_.record.audio_sync_client_id = record.audio_sync_client_id;
    Log("attributes");
  }
  void SetChannelName(const std::string& name) override { Log("channel " + name); }
  bool has_audio_track() const override { return audio_track_; }
  void EnableAudioTrack(bool enable) override {
    Log(std::string("audio track ") + (enable ? "1" : "0"));
  }
  void SetAudioPlaybackVolume(int32_t percent) override {
    Log("volume " + std::to_string(percent));
  }
  void SetAudioDirection(const AudioDirection& d) override {
    Log("direction " + std::to_string(static_cast<int>(d.x)) + "," +
        std::to_string(static_cast<int>(d.y)) + "," + std::to_string(static_cast<int>(d.z)) +
        "," + std::to_string(d.w));
  }
  bool has_video_track() const override { return (media_bits_ & 2) != 0; }
  void SetSpeaking(bool speaking, int32_t level) override {
    Log(std::string("speaking ") + (speaking ? "1 " : "0 ") + std::to_string(level));
  }
  void SyncWith(const std::string& id) override { Log("sync " + id); }
  void SetAudioSyncPair(const std::string& user_id, const std::string& stream_id) override {
    Log("sync pair " + (user_id.empty() && stream_id.empty() ? "-" : user_id + "/" + stream_id));
  }
  void Stop(bool send) override { Log(std::string("stop ") + (send ? "1" : "0")); }
  void OnStatsValue(int32_t value) override { Log("value " + std::to_string(value)); }
  // Settings the room makes on a new subscriber: kept, not journalled.
  void SetJoinConfig(const std::string& config) override { join_config_ = config; }
  void SetFallbackOption(int32_t option) override { fallback_option_ = option; }
  void SetVideoReceiveMode(int32_t mode) override { receive_modes_.push_back(mode); }

  std::string join_config_ = "unset";
  int32_t fallback_option_ = -100;
  std::vector<int32_t> receive_modes_;

 private:
  void Log(const std::string& what) { journal_->Add("sub " + stream_id() + " " + what); }
  std::shared_ptr<StreamJournal> journal_;
  StreamSubscriberParams params_;
  bool audio_track_;
  int32_t media_bits_ = 0;
};

class StreamLayerDouble : public RoomStreamLayer {
 public:
  explicit StreamLayerDouble(std::shared_ptr<StreamJournal> journal)
      : journal_(std::move(journal)) {}

  bool HasSessionMux() const override { return session_mux_; }
  std::optional<int32_t> SessionRttMs() const override { return rtt_ms_; }
  std::string CreateLocalMediaStream(const LocalStreamDescription& d) override {
    if (!media_manager_) return std::string();
    return "media-" + d.stream_id;
  }
  void RemoveLocalMediaStream(const std::string& id) override {
    journal_->Add("release local " + std::string(id.empty() ? "" : "media"));
  }
  void ConfigureLocalVideoTrack(const std::string& id,
                                const LocalVideoTrackSettings& settings) override {
    video_settings_.push_back(id.substr(0, 6) + (settings.clear_two_values ? " clear" : "") +
                              " fallback " + std::to_string(settings.fallback_option) +
                              (!settings.on_demand ? "" : *settings.on_demand ? " on-demand 1"
                                                                               : " on-demand 0"));
  }
  std::unique_ptr<StreamPublisher> CreatePublisher(const std::string& media_stream_id,
                                                   const StreamPublisherParams& params) override {
    auto publisher = std::make_unique<FakePublisher>(journal_, media_stream_id, params);
    publisher->audio_state_ = audio_state_;
    publisher->video_state_ = video_state_;
    (params.description->screen ? screen_ : main_) = publisher.get();
    return publisher;
  }
  std::unique_ptr<StreamSubscriber> CreateSubscriber(
      const StreamSubscriberParams& params) override {
    if (!media_manager_) return nullptr;
    journal_->Add("create sub " + params.record.stream_id);
    return std::make_unique<FakeSubscriber>(journal_, params, audio_tracks_);
  }
  void RemoveRemoteMediaStream(const std::string& id) override {
    journal_->Add("release remote " + id);
  }

  bool media_manager_ = true;
  bool session_mux_ = true;
  bool audio_tracks_ = false;
  std::optional<int32_t> rtt_ms_;
  // Track states of the publishers made from now on.
  LocalTrackState audio_state_{true, false};
  LocalTrackState video_state_{true, false};
  FakePublisher* main_ = nullptr;
  FakePublisher* screen_ = nullptr;
  // One line per ConfigureLocalVideoTrack ("media-" and the settings).
  std::vector<std::string> video_settings_;

 private:
  std::shared_ptr<StreamJournal> journal_;
};

}  // namespace vedodado::testing
