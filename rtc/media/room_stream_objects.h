// The room's view of its streams: the record of a remote stream, the
// subscribe configuration, and the stream objects (one publisher per local
// stream, one subscriber per received remote stream) together with the stream
// layer that makes them. The room only holds and drives these objects; the
// negotiation with the service belongs to the stream layer, which registers
// itself as engine component 32 (RoomStreamLayer). Without it no stream
// object is made.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace vedodado {

class EngineContext;
class MediaStateObserver;
class PublisherMediaControl;
class RoomEventSink;

namespace signaling {
struct SignalingAckBase;
struct SignalingRequestBase;
struct StreamFailedEvent;
struct StreamInfo;
struct RelayMessage;
}  // namespace signaling

// The direction a remote user's audio is heard from: x, y, z and a fourth
// value the spatial audio computes.
struct AudioDirection {
  float x = 0;
  float y = 0;
  float z = 0;
  int32_t w = 0;
};

// What the application and the room want of one remote stream.
struct SubscribeConfiguration {
  bool is_screen = false;
  bool sub_video = true;
  bool sub_audio = true;
  int32_t video_index = 0;
  int32_t priority = 0;
  int32_t svc_layer = 0;
  int32_t frame_rate = 0;
  int32_t sub_width = 0;
  int32_t sub_height = 0;
  int32_t sub_video_index = -1;

  bool operator==(const SubscribeConfiguration&) const = default;
};

struct RemoteVideoDescription {
  int32_t width = 0;
  int32_t height = 0;
  int32_t frame_rate = 0;
  int32_t max_kbps = 0;
};

struct RemoteSubVideoDescription {
  int32_t video_index = -1;
  int32_t sub_index = -1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frame_rate = 0;
  int32_t max_kbps = 0;
};

// One remote stream as the service announced it.
struct RemoteStreamRecord {
  std::string user_id;
  std::string stream_id;
  std::string channel_name = "main";
  int32_t stream_flag = 1;
  bool data = false;
  bool audio = false;
  bool video = false;
  bool screen = false;
  bool audio_stream = false;
  bool video_stream = false;
  bool local_audio = false;
  bool local_video = false;
  bool external_audio = false;
  bool external_video = false;
  int32_t elapse = 0;
  std::string remote_session_id;
  int64_t first_frame_session_id = 0;
  std::string audio_sync_client_id;
  int32_t video_type = 0;
  std::vector<RemoteVideoDescription> video_descriptions;
  std::vector<RemoteSubVideoDescription> sub_video_descriptions;
  bool subscribe_audio = false;
  bool subscribe_video = false;
  bool own_stream = false;

  bool WantsMedia() const { return subscribe_audio || subscribe_video; }
};

// The record of an announced stream: stream flags 2, 4 and 8 stay, any other
// reads as 1.
RemoteStreamRecord RecordFromDescriptor(const signaling::StreamInfo& descriptor);

// Codec kind of a codec name: 1 H.264 and "QuillVC0", 2 "QuillVC1", 0 other.
int32_t CodecKindOf(const std::string& codec_name);

// The shared description of one local publication.
struct LocalStreamDescription {
  std::string stream_id;
  std::string text1;
  std::string text2;
  std::string user_id;
  std::string room_id;
  std::string user_id2;
  std::string session_id;
  int32_t screen = 0;
};

// How a publisher hands itself back to the room after a publish conflict:
// the room stops it without an unpublish request and deletes it. The room
// posts that work to its worker queue; the interface's own bodies do
// nothing.
class PublisherOwner {
 public:
  virtual ~PublisherOwner() = default;
  virtual void DropMainPublisher() {}
  virtual void DropScreenPublisher() {}
};

// How a subscriber tells the room that the service refused its stream
// (code 425), by media stream id. The interface's own body does nothing.
class SubscriberOwner {
 public:
  virtual ~SubscriberOwner() = default;
  virtual void OnSubscribeRefused(const std::string& /*media_stream_id*/) {}
  // The room's remote-media state tracker; null without one.
  virtual MediaStateObserver* remote_media_state_tracker() { return nullptr; }
};

// Common part of publishers and subscribers.
class AbstractStream {
 public:
  virtual ~AbstractStream() = default;
  virtual std::string stream_id() const = 0;
  // Changes with every publication or subscription attempt.
  virtual std::string event_session_id() const = 0;
  virtual void OnSignalingStreamFailEvent(const signaling::StreamFailedEvent& push) = 0;
  // The stream's ICE connection failed: the stream reports it and runs its
  // follow-up.
  virtual void OnIceFailed() = 0;
  virtual void SetInRoom(int32_t in_room) = 0;
  // Adds the stream's statistics (a JSON text) under its stream id.
  virtual void AddStats(std::map<std::string, std::string>& stats) = 0;
  // The room's join configuration text (its A/B id); empty after leaving.
  virtual void SetJoinConfig(const std::string& config) = 0;
};

// What a new publication sets on the video track of its local media stream.
struct LocalVideoTrackSettings {
  // Clears the track's two-value setting (rooms of profiles 2, 3 and 4).
  bool clear_two_values = false;
  int32_t fallback_option = 0;
  // The on-demand value of a main stream; none for a screen stream.
  std::optional<bool> on_demand;
};

struct StreamPublisherParams {
  std::shared_ptr<LocalStreamDescription> description;
  std::weak_ptr<RoomEventSink> event_sink;
  PublisherOwner* owner = nullptr;
  // The room's media state notifier; lives as long as the room.
  MediaStateObserver* media_state = nullptr;
  bool in_room = false;
  std::string channel_name;
  int32_t stream_flag = 1;
};

// A local track's state as the send-frame trace takes it.
struct LocalTrackState {
  bool enabled = false;
  bool disabled = false;
};

class StreamPublisher : public AbstractStream {
 public:
  // Starts the publication once; later calls only log and report.
  virtual void Start() = 0;
  // Publishes the stream again with a fresh offer (after a join retry).
  virtual void Restart() = 0;
  // true sends the unpublish request first; false ends it locally.
  virtual void Stop(bool send_unpublish) = 0;
  // Low byte audio sent, high byte video sent.
  virtual void SetPublishState(uint16_t state) = 0;
  virtual void SetChannelName(const std::string& name) = 0;
  virtual void SetIpFamily(int32_t family) = 0;
  virtual void SetSharedSourceUserId(const std::string& user_id) = 0;
  virtual void SetSharedStreamId(const std::string& stream_id) = 0;
  virtual void SetAudioSyncClientId(const std::string& user_id) = 0;
  virtual int32_t stream_flag() const = 0;
  // Id of the local media stream made for the publication.
  virtual std::string media_stream_id() const = 0;
  // Whether the local audio and video tracks send (unmuted); a track the
  // publication lacks counts as muted.
  virtual bool audio_track_unmuted() const = 0;
  virtual bool video_track_unmuted() const = 0;
  // A track the publication lacks reads as all false.
  virtual LocalTrackState audio_track_state() const = 0;
  virtual LocalTrackState video_track_state() const = 0;
  // What the send-frame trace of the stream watches.
  virtual PublisherMediaControl* media_control() = 0;
  virtual void OnSignalingPublishAck(const signaling::SignalingAckBase& ack,
                                     const signaling::SignalingRequestBase& request) = 0;
  virtual void OnSignalingUnPublishAck(const signaling::SignalingAckBase& ack,
                                       const signaling::SignalingRequestBase& request) = 0;
  virtual void OnSignalingUpdateStreamAttrAck(const signaling::SignalingAckBase& ack,
                                              const signaling::SignalingRequestBase& request) = 0;
  virtual void OnSignalingUpdatePubStreamChannelAck(
      const signaling::SignalingAckBase& ack, const signaling::SignalingRequestBase& request) = 0;
};

struct StreamSubscriberParams {
  RemoteStreamRecord record;
  std::weak_ptr<RoomEventSink> event_sink;
  SubscriberOwner* owner = nullptr;
  bool in_room = false;
  int32_t stream_flag = 1;
  int32_t subscribe_fallback_option = 0;
  std::string ab_test_vid;
  int32_t user_role = 1;
  // The room's ids, for the subscriber's requests.
  std::string room_id;
  std::string room_session_id;
  std::string local_user_id;
};

class StreamSubscriber : public AbstractStream {
 public:
  virtual std::string user_id() const = 0;
  virtual bool is_screen() const = 0;
  virtual int32_t stream_flag() const = 0;
  // 1 audio, 2 video.
  virtual int32_t media_bits() const = 0;
  // The copy of the record the subscriber was made for.
  virtual RemoteStreamRecord& record() = 0;
  virtual std::string audio_session_id() const = 0;
  // -1 when a subscription is under way (the configuration is updated).
  virtual int32_t Subscribe(const SubscribeConfiguration& config, int32_t media_type) = 0;
  virtual void UpdateSubscribeConfig(const SubscribeConfiguration& config) = 0;
  virtual void AddVideoTrack(const SubscribeConfiguration& config, const std::string& offer) = 0;
  virtual void RemoveVideoTrack() = 0;
  virtual void OnSignalingPushStream(int32_t media_type, const SubscribeConfiguration& config,
                                     const signaling::RelayMessage& message,
                                     const std::string& event_session_id) = 0;
  virtual void OnSignalingAddSubTrack(int32_t media_type, const signaling::RelayMessage& message,
                                      const std::string& event_session_id) = 0;
  virtual void OnSignalingRemoveSubTrack(int32_t media_type,
                                         const signaling::RelayMessage& message) = 0;
  virtual void OnSignalingSubscribeAck(const signaling::SignalingAckBase& ack,
                                       const signaling::SignalingRequestBase& request) = 0;
  virtual void OnSignalingUpdateSubAck(const signaling::SignalingAckBase& ack,
                                       const signaling::SignalingRequestBase& request) = 0;
  virtual void OnSignalingUnSubscribeAck(const signaling::SignalingAckBase& ack,
                                         const signaling::SignalingRequestBase& request) = 0;
  virtual void UpdateStreamArribute(const RemoteStreamRecord& record) = 0;
  virtual void SetChannelName(const std::string& name) = 0;
  virtual bool has_audio_track() const = 0;
  virtual void EnableAudioTrack(bool enable) = 0;
  virtual void SetAudioPlaybackVolume(int32_t percent) = 0;
  // Hands the direction to the stream's audio track.
  virtual void SetAudioDirection(const AudioDirection& direction) = 0;
  virtual bool has_video_track() const = 0;
  // Whether the stream's user speaks, with the level in dB (-127 to 0).
  virtual void SetSpeaking(bool speaking, int32_t level) = 0;
  // Synchronise the stream with the stream of that id.
  virtual void SyncWith(const std::string& stream_id) = 0;
  // Plays the stream in sync with the audio of that user's stream; two
  // empty texts unlink it.
  virtual void SetAudioSyncPair(const std::string& audio_user_id,
                                const std::string& audio_stream_id) = 0;
  virtual void Stop(bool send_unsubscribe) = 0;
  // A value the statistics collection hands on through the room.
  virtual void OnStatsValue(int32_t value) = 0;
  // The room's subscribe fallback option, sent in place of the tracks' own.
  virtual void SetFallbackOption(int32_t option) = 0;
  // The local user's role: 1 and 2 reach the video track as they are, any
  // other value as 0; nothing without a video track.
  virtual void SetVideoReceiveMode(int32_t mode) = 0;
};

// The stream layer as the room reaches it (engine component 32). Each step
// answers empty when the part of the engine it needs is gone: the local and
// remote media streams come from the media manager, publishers need the
// session multiplexer.
class RoomStreamLayer {
 public:
  virtual ~RoomStreamLayer() = default;
  virtual bool HasSessionMux() const = 0;
  // Round-trip time in ms of the session multiplexer's connection; empty
  // when the multiplexer or its connection is gone.
  virtual std::optional<int32_t> SessionRttMs() const = 0;
  // Makes the local media stream of a publication; its id, or empty.
  virtual std::string CreateLocalMediaStream(const LocalStreamDescription& description) = 0;
  virtual void RemoveLocalMediaStream(const std::string& media_stream_id) = 0;
  // Applies the settings to the video track of that local media stream; a
  // stream without video is left alone.
  virtual void ConfigureLocalVideoTrack(const std::string& media_stream_id,
                                        const LocalVideoTrackSettings& settings) = 0;
  virtual std::unique_ptr<StreamPublisher> CreatePublisher(const std::string& media_stream_id,
                                                           const StreamPublisherParams& params) = 0;
  // Null when no remote media stream can be made for the stream.
  virtual std::unique_ptr<StreamSubscriber> CreateSubscriber(
      const StreamSubscriberParams& params) = 0;
  virtual void RemoveRemoteMediaStream(const std::string& stream_id) = 0;
};

std::shared_ptr<RoomStreamLayer> GetRoomStreamLayer(const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
