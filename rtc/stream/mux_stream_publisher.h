// MuxStreamPublisher: one published stream of a room (main or screen) on the
// engine's shared peer connection. It has the session multiplexer make an
// offer, sends it in a "publish" request, applies the service's answer,
// withdraws the stream with "unpublish", keeps the service's description of
// the stream current ("updateStreamAttributes", "updatePublishStreamChannel")
// and tells the room's event sink the outcome of each attempt. The
// negotiation itself is StreamNegotiation's.
//
// Thread: created, driven and destroyed on "rtc_worker_queue" by the room.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "rtc/media/room_stream_objects.h"
#include "rtc/stream/stream_negotiation.h"

namespace vedodado {

namespace signaling {
struct StreamDescription;
}

// How a stream's send-frame trace reaches its local tracks: the track of the
// media type (1 audio, 2 video) starts or ends a send-frame session.
class PublisherMediaControl {
 public:
  virtual ~PublisherMediaControl() = default;
  virtual void BeginSendFrameSession(int32_t media_type, uint16_t session_index,
                                     int64_t value) = 0;
  virtual void EndSendFrameSession(int32_t media_type) = 0;
};

class MuxStreamPublisher : public NegotiatedRoomStream<StreamPublisher>,
                           public PublisherMediaControl,
                           public PublisherTrackObserver {
 public:
  MuxStreamPublisher(std::shared_ptr<EngineContext> context,
                     std::shared_ptr<LocalMediaStream> media_stream,
                     std::shared_ptr<StreamIdentity> identity, std::weak_ptr<PCSessionMux> mux,
                     const StreamPublisherParams& params);
  ~MuxStreamPublisher() override;
  // Tells the room's trace that the stream exists (its creator calls it once).
  void NotifyInit() override;

  // AbstractStream (the room's view).
  std::string stream_id() const override { return Text(kRoomStreamServerId); }
  void AddStats(std::map<std::string, std::string>& stats) override;

  // StreamPublisher (the room's view).
  void Start() override { StartPublish(); }
  void Restart() override;
  void Stop(bool send_unpublish) override { StopPublish(send_unpublish); }
  void SetPublishState(uint16_t state) override { SetMediaFlags(state); }
  void SetChannelName(const std::string& name) override;
  void SetIpFamily(int32_t family) override { SetIpType(family); }
  void SetSharedSourceUserId(const std::string& user_id) override { SetSharedClientId(user_id); }
  void SetSharedStreamId(const std::string& stream_id) override {
    SetSharedStreamIdText(stream_id);
  }
  void SetAudioSyncClientId(const std::string& user_id) override;
  int32_t stream_flag() const override { return StreamNegotiation::stream_flag(); }
  std::string media_stream_id() const override { return Text(kRoomStreamMediaStreamId); }
  bool audio_track_unmuted() const override;
  bool video_track_unmuted() const override;
  LocalTrackState audio_track_state() const override;
  LocalTrackState video_track_state() const override;
  PublisherMediaControl* media_control() override { return this; }
  void OnSignalingPublishAck(const signaling::SignalingAckBase& ack,
                             const signaling::SignalingRequestBase& request) override;
  void OnSignalingUnPublishAck(const signaling::SignalingAckBase& ack,
                               const signaling::SignalingRequestBase& request) override;
  void OnSignalingUpdateStreamAttrAck(const signaling::SignalingAckBase& ack,
                                      const signaling::SignalingRequestBase& request) override;
  void OnSignalingUpdatePubStreamChannelAck(
      const signaling::SignalingAckBase& ack,
      const signaling::SignalingRequestBase& request) override;

  // PublisherMediaControl.
  void BeginSendFrameSession(int32_t media_type, uint16_t session_index, int64_t value) override;
  void EndSendFrameSession(int32_t media_type) override;

  // 0 when a negotiation starts, -1 while one is under way.
  int32_t StartPublish();
  // -1 when not negotiating.
  int32_t StopPublish(bool send_unpublish);
  // Low byte audio published, high byte video published.
  void SetMediaFlags(uint16_t flags);
  // A local track's attributes changed.
  void OnTrackAttributesChanged() override;
  void OnPublishMediaReady(int32_t media_type) override;

  uint16_t media_flags() const { return media_flags_; }
  bool attributes_dirty() const { return attributes_dirty_; }
  const std::shared_ptr<LocalMediaStream>& local_media_stream() const {
    return local_media_stream_;
  }

 protected:
  void RestartNegotiation() override;
  void CreateOffer() override;
  void SendStartRequest() override;
  void OnNegotiationFailed() override {}
  void NotifySuccess() override;
  void NotifySetRemoteAnswerSdpFailed() override;
  void NotifyIceFailed() override;
  void NotifyStreamFailed() override;
  void NotifyStreamStateChange(int32_t state) override;
  void OnRequestFailed(int32_t code) override;

 private:
  void SendPublishMessage();
  void SendUnPublishMessage();
  void SendUpdateStreamAttrMessage();
  void SendUpdatePublishStreamChannelMessage();
  void FillAttributes(signaling::StreamDescription& attributes) const;
  void LogLine(const char* label, int32_t level);

  std::shared_ptr<LocalMediaStream> local_media_stream_;
  std::shared_ptr<StreamMediaTrack> video_track_;
  std::shared_ptr<StreamMediaTrack> audio_track_;
  PublisherOwner* stream_owner_ = nullptr;
  bool attributes_dirty_ = false;
  std::string audio_sync_client_id_;
  uint16_t media_flags_ = 0x0101;
};

}  // namespace vedodado
