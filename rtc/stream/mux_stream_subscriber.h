// MuxStreamSubscriber: one remote stream of a room that the local user
// receives on the engine's shared peer connection. It has the session
// multiplexer make a subscribe offer, sends it in a "subscribe" request with
// the wanted media and quality, applies the service's answer, follows the
// service's stream and track pushes, keeps the receive tracks and the
// service in step about the subscribe configuration ("updateSubscribe") and
// ends with "unsubscribe". The negotiation itself is StreamNegotiation's.
//
// Thread: created, driven and destroyed on "rtc_worker_queue" by the room.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "rtc/engine/stats_report_sources.h"
#include "rtc/media/room_stream_objects.h"
#include "rtc/stream/stream_negotiation.h"
#include "rtc/signaling/signaling_records.h"

namespace vedodado {

class MuxStreamSubscriber : public NegotiatedRoomStream<StreamSubscriber>,
                            public SubscriberTrackObserver {
 public:
  MuxStreamSubscriber(std::shared_ptr<EngineContext> context,
                      std::shared_ptr<RemoteMediaStream> media_stream,
                      std::shared_ptr<StreamIdentity> identity, std::weak_ptr<PCSessionMux> mux,
                      const StreamSubscriberParams& params);
  ~MuxStreamSubscriber() override;
  // Tells the room's trace that the stream exists (its creator calls it once).
  void NotifyInit() override;

  // AbstractStream (the room's view).
  std::string stream_id() const override { return Text(kRoomStreamMediaStreamId); }
  void AddStats(std::map<std::string, std::string>& stats) override;

  // StreamSubscriber (the room's view).
  std::string user_id() const override { return record_.user_id; }
  bool is_screen() const override { return StreamNegotiation::is_screen(); }
  int32_t stream_flag() const override { return StreamNegotiation::stream_flag(); }
  int32_t media_bits() const override { return static_cast<int32_t>(media_mask_); }
  RemoteStreamRecord& record() override { return record_; }
  std::string audio_session_id() const override { return Text(kRoomStreamAudioSessionId); }
  int32_t Subscribe(const SubscribeConfiguration& config, int32_t media_type) override;
  void UpdateSubscribeConfig(const SubscribeConfiguration& config) override;
  void AddVideoTrack(const SubscribeConfiguration& config, const std::string& offer) override {
    SubscribeVideoWithOffer(config, offer);
  }
  void RemoveVideoTrack() override { RemoveVideoSubscription(); }
  void OnSignalingPushStream(int32_t media_type, const SubscribeConfiguration& config,
                             const signaling::RelayMessage& message,
                             const std::string& event_session_id) override;
  void OnSignalingAddSubTrack(int32_t media_type, const signaling::RelayMessage& message,
                              const std::string& event_session_id) override;
  void OnSignalingRemoveSubTrack(int32_t media_type,
                                 const signaling::RelayMessage& message) override;
  void OnSignalingSubscribeAck(const signaling::SignalingAckBase& ack,
                               const signaling::SignalingRequestBase& request) override;
  void OnSignalingUpdateSubAck(const signaling::SignalingAckBase& ack,
                               const signaling::SignalingRequestBase& request) override;
  void OnSignalingUnSubscribeAck(const signaling::SignalingAckBase& ack,
                                 const signaling::SignalingRequestBase& request) override;
  void UpdateStreamArribute(const RemoteStreamRecord& record) override;
  void SetChannelName(const std::string& name) override { channel_name_ = name; }
  bool has_audio_track() const override { return audio_track_ != nullptr; }
  void EnableAudioTrack(bool enable) override;
  void SetAudioPlaybackVolume(int32_t percent) override { playback_volume_ = percent; }
  void SetAudioDirection(const AudioDirection& direction) override { audio_direction_ = direction; }
  bool has_video_track() const override { return video_track_ != nullptr; }
  void SetSpeaking(bool speaking, int32_t level) override;
  void SyncWith(const std::string& stream_id) override { sync_stream_id_ = stream_id; }
  void SetAudioSyncPair(const std::string& audio_user_id,
                        const std::string& audio_stream_id) override;
  void Stop(bool send_unsubscribe) override { StopSubscribe(send_unsubscribe); }
  void OnStatsValue(int32_t value) override { stats_value_ = value; }

  int32_t SubscribeVideoWithOffer(const SubscribeConfiguration& config, const std::string& offer);
  void RemoveVideoSubscription();
  void SyncSubscribeConfig(int32_t media_type, const SubscribeConfiguration& config);
  // A receive track changed its subscribed layer on its own.
  void OnTrackSubscribeConfigChanged() override;
  void OnSubscribeMediaReady(int32_t kind) override;
  // -1 when not negotiating.
  int32_t StopSubscribe(bool send_unsubscribe);
  void SetFallbackOption(int32_t option) override { fallback_option_ = option; }
  // Item 19 of the engine configuration.
  void SetReportVideoSubscribeStatus(bool report) { report_video_subscribe_status_ = report; }
  bool report_video_subscribe_status() const { return report_video_subscribe_status_; }
  // 1 and 2 reach the video track as they are, anything else as 0.
  void SetVideoReceiveMode(int32_t mode) override;
  // The media control of the receive tracks: kind 1 audio, 2 video, other
  // kinds nothing. The value setter takes the low 16 bits.
  void SetMediaControlValue(int32_t kind, int32_t value);
  void ResetMediaControlValue(int32_t kind);
  // Video only.
  void AddTimeSinceStamp(int32_t kind);
  void TakeTimeStamp(int32_t kind);

  uint32_t media_mask() const { return media_mask_; }
  const signaling::SubscribeConfig& sent_config() const { return sent_config_; }
  const std::shared_ptr<RemoteMediaStream>& media_stream() const { return media_stream_; }
  int32_t playback_volume() const { return playback_volume_; }

 protected:
  void RestartNegotiation() override;
  void CreateOffer() override;
  void SendStartRequest() override;
  void PrepareSession(const std::string& text) override;
  void OnNegotiationFailed() override;
  void ApplyRemoteSDP(const signaling::RelayMessage& answer, int32_t track_type,
                      bool is_dummy) override;
  void NotifySuccess() override;
  void NotifySetRemoteAnswerSdpFailed() override;
  void NotifyIceFailed() override;
  void NotifyStreamFailed() override;
  void NotifyStreamStateChange(int32_t state) override;
  void OnRequestFailed(int32_t code) override;

 private:
  // Reads item 19 of each engine configuration message.
  class SubscriberConfigObserver : public EngineConfigObserver {
   public:
    explicit SubscriberConfigObserver(MuxStreamSubscriber* owner) : owner_(owner) {}
    void OnEngineConfig(const VXMessage& config) override;

   private:
    MuxStreamSubscriber* owner_;
  };
  StreamMediaTrack* TrackOfKind(int32_t kind) const;
  // A trace record carrying a copy of the stream's record.
  StreamTraceRecord RecvTraceRecord() const;
  // The configuration as the receive tracks fill it.
  signaling::SubscribeConfig ReadTrackConfig() const;
  void GiveTracksConfig(const SubscribeConfiguration& config, int32_t media_type);
  void SendSubscribeMessage(bool video, bool audio);
  void SendUnSubscribeMessage(bool unsub_video, bool unsub_audio);
  void SendUpdateSubscribeMessage();
  // The identity after the label; acknowledgements add their raw text.
  void LogLine(const char* label, const std::string* raw_msg = nullptr);

  std::shared_ptr<RemoteMediaStream> media_stream_;
  std::shared_ptr<StreamMediaTrack> video_track_;
  std::shared_ptr<StreamMediaTrack> audio_track_;
  SubscriberOwner* stream_owner_ = nullptr;
  RemoteStreamRecord record_;
  signaling::SubscribeConfig sent_config_;
  int32_t fallback_option_ = 0;
  uint32_t media_mask_ = 0;
  std::atomic<bool> report_video_subscribe_status_{false};
  SubscriberConfigObserver config_observer_{this};
  std::shared_ptr<EngineConfigDispatcher> config_dispatcher_;
  int64_t subscribe_time_ms_ = 0;
  bool audio_enabled_ = true;
  int32_t playback_volume_ = 100;
  AudioDirection audio_direction_;
  bool speaking_ = false;
  int32_t speaking_level_ = -127;
  std::string sync_stream_id_;
  std::string audio_sync_user_id_;
  std::string audio_sync_stream_id_;
  int32_t stats_value_ = 0;
};

}  // namespace vedodado
