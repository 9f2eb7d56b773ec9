// What the stream objects outside rooms (push stream, public-stream players)
// use of their neighbours: the stream identity record, the SDP observer
// through which the session multiplexer reports, the session multiplexer's
// stream operations (engine component 30), the local and remote media
// streams with their tracks, and the media manager's stream operations
// (engine component 19). Each is read from the engine context by the type
// registered under its id; an empty answer is the component-gone path.
// Everything here is called on the worker queue "rtc_worker_queue".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Json {
class Value;
}

namespace vexa {
class VXMediaTransportHandler;
}

namespace vedodado {

class EngineContext;

namespace signaling {
struct StreamDescription;
struct SubscribeConfig;
}  // namespace signaling

struct StreamInfoRecord;
struct RemoteStreamRecord;

// The shared identity of a stream: eight texts and an integer. Text 0 is the
// stream id, text 2 the event session id (replaced at every start), text 5
// the room id; the integer is 1 for a screen stream.
struct StreamIdentity {
  std::array<std::string, 8> texts;
  int32_t screen = 0;

  const std::string& stream_id() const { return texts[0]; }
  const std::string& event_session_id() const { return texts[2]; }
};

// How the session multiplexer reports the progress of the SDP exchange of a
// stream outside rooms (the stream objects here hold the offer's event
// session id themselves).
class StreamOfferObserver {
 public:
  virtual ~StreamOfferObserver() = default;
  // The local offer, made for that event session id.
  virtual void OnLocalSdp(const std::string& sdp, const std::string& event_session_id) = 0;
  virtual void OnCreateSessionDescription(int32_t failed) = 0;
  virtual void OnSetSessionDescription(bool local, int32_t failed) = 0;
};

// How a local track tells the publication it belongs to about itself.
class PublisherTrackObserver {
 public:
  virtual ~PublisherTrackObserver() = default;
  // The track's part of the stream attributes changed.
  virtual void OnTrackAttributesChanged() = 0;
  // The track's media (1 audio, 2 video) is being sent.
  virtual void OnPublishMediaReady(int32_t media_type) = 0;
};

// How a receive track tells the subscription it belongs to about itself.
class SubscriberTrackObserver {
 public:
  virtual ~SubscriberTrackObserver() = default;
  // The track changed its wanted media or layer on its own.
  virtual void OnTrackSubscribeConfigChanged() = 0;
  // The track's media is received (kind 1 audio).
  virtual void OnSubscribeMediaReady(int32_t kind) = 0;
};

// One track of a stream's media. Local tracks answer the push-request and
// enable-flag operations, remote tracks the subscribe ones; the defaults do
// nothing.
class StreamMediaTrack {
 public:
  virtual ~StreamMediaTrack() = default;
  // Starts watching for the first sent (local) or received (remote) frame,
  // tagged with the start counter.
  virtual void StartFirstFrameWatch(uint16_t /*counter*/) {}
  virtual void StopFirstFrameWatch() {}
  // Local: fills its part of a push request's "attributes".
  virtual void FillPushAttributes(signaling::StreamDescription& /*attributes*/) const {}
  // Local audio: both enable flags; local video: a first value (0 when
  // enabled) and a second (non-zero when capturing).
  virtual int32_t EnableValue(int32_t /*index*/) const { return 0; }
  // Remote: the application's choice of media and layer.
  virtual void SetSubscribePreference(bool /*audio*/, bool /*video*/, int32_t /*layer*/) {}
  // Remote: fills the pull configuration from its current settings.
  virtual void FillPullConfig(signaling::SubscribeConfig& /*config*/) const {}
  // Remote: fills its part of a stream description.
  virtual void FillDescription(StreamInfoRecord& /*record*/) const {}
  // Remote: the media-control value (kept; a non-zero one reaches the
  // engine track) and its reset.
  virtual void SetMediaControlValue(uint16_t /*value*/) {}
  virtual void ResetMediaControlValue() {}
  // Remote video: adds the time since the last time stamp to a running
  // total / takes a new time stamp.
  virtual void AddTimeSinceStamp() {}
  virtual void TakeTimeStamp() {}
  // Remote video: 0, 1 or 2.
  virtual void SetReceiveMode(int32_t /*mode*/) {}
  // The room stream the track reports to, called on the worker queue; null
  // unregisters (the stream does so before it goes).
  virtual void SetPublisherObserver(PublisherTrackObserver* /*observer*/) {}
  virtual void SetSubscriberObserver(SubscriberTrackObserver* /*observer*/) {}
  // Remote: the millisecond clock at the subscription's last request.
  virtual void SetSubscribeTime(int64_t /*time_ms*/) {}
  // Remote video: applies the layer it selected again, and hands its
  // subscribe parameters to the media engine.
  virtual void ReapplySelectedVideoLayer() {}
  virtual void UpdateSubscribeVideoParams2Vexa() {}
  // Remote video: the room's record of the stream, at the subscription's
  // construction and at every attribute update.
  virtual void SetRemoteStreamInfo(const RemoteStreamRecord& /*info*/) {}
  // Remote: adds its own figures to the stream's statistics entry.
  virtual void FillStreamStats(Json::Value& /*entry*/) const {}
};

class LocalMediaStream {
 public:
  virtual ~LocalMediaStream() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual std::shared_ptr<StreamMediaTrack> audio_track() const = 0;
  virtual std::shared_ptr<StreamMediaTrack> video_track() const = 0;
  // The service's id of the published stream, after each publish answer.
  virtual void SetStreamId(const std::string& /*stream_id*/) {}
};

class RemoteMediaStream {
 public:
  virtual ~RemoteMediaStream() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual std::shared_ptr<StreamMediaTrack> audio_track() const = 0;
  virtual std::shared_ptr<StreamMediaTrack> video_track() const = 0;
  // The video decoder its video track chose; 0 for none.
  virtual int32_t VideoDecoderSelection() const { return 0; }
  // The stream's id, given before each start of a subscription.
  virtual void SetStreamId(const std::string& /*stream_id*/) {}
};

// The media manager's stream operations (component 19).
class StreamMediaManager {
 public:
  virtual ~StreamMediaManager() = default;
  // Null when no stream can be made.
  virtual std::shared_ptr<LocalMediaStream> CreateLocalMediaStream(
      const std::shared_ptr<StreamIdentity>& identity) = 0;
  virtual std::shared_ptr<RemoteMediaStream> CreateRemoteMediaStream(
      const std::shared_ptr<StreamIdentity>& identity) = 0;
  virtual void DestroyLocalMediaStream(const std::string& stream_id) = 0;
  virtual void DestroyRemoteMediaStream(const std::string& stream_id) = 0;
  // The handler the media engine hands outbound media to; null for none.
  virtual vexa::VXMediaTransportHandler* media_transport_handler() { return nullptr; }
};

// The session multiplexer's stream operations (component 30): the shared
// peer connection on which every stream negotiates. Tracks are passed as the
// media stream's tracks (null where the stream has none).
class StreamSessionMux {
 public:
  virtual ~StreamSessionMux() = default;
  // Adds the stream's tracks and makes an offer, reported through the
  // observer (OnCreateSessionDescription, then OnLocalSdp).
  virtual void Publish(const std::shared_ptr<StreamIdentity>& identity,
                       StreamOfferObserver* observer, StreamMediaTrack* audio,
                       StreamMediaTrack* video,
                       const std::string& event_session_id, bool flag) = 0;
  virtual void Unpublish(const std::shared_ptr<StreamIdentity>& identity) = 0;
  virtual void GetExistingRtpReceiver(const std::shared_ptr<StreamIdentity>& identity,
                                      StreamMediaTrack* audio, StreamMediaTrack* video) = 0;
  virtual void Subscribe(const std::shared_ptr<StreamIdentity>& identity,
                         StreamOfferObserver* observer, StreamMediaTrack* audio,
                         StreamMediaTrack* video, const std::string& event_session_id) = 0;
  virtual void Unsubscribe(const std::shared_ptr<StreamIdentity>& identity) = 0;
  // Applies the answer; reported through OnSetSessionDescription.
  virtual void SetRemoteSdp(const std::string& sdp, const std::shared_ptr<StreamIdentity>& identity,
                            int32_t sequence_id, const std::string& peer_connection_id,
                            bool incremental, bool dummy, int32_t track_type) = 0;
};

// Component 30 and component 19 as the stream layer reads them; empty when
// absent.
std::shared_ptr<StreamSessionMux> GetStreamSessionMux(
    const std::shared_ptr<EngineContext>& context);
std::shared_ptr<StreamMediaManager> GetStreamMediaManager(
    const std::shared_ptr<EngineContext>& context);

// The media manager (component 19) is not part of this build: an engine gets
// one only from a maker installed process-wide (tests install doubles), made
// when the engine creates its components.
using StreamMediaManagerMaker =
    std::function<std::shared_ptr<StreamMediaManager>(const std::shared_ptr<EngineContext>&)>;
void SetStreamMediaManagerMaker(StreamMediaManagerMaker maker);
// Makes component 19 from the installed maker; nothing without one.
void CreateStreamMediaManager(const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
