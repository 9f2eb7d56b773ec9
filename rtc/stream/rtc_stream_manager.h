// RtcStreamManager: engine component 32, the owner of the stream objects
// that live outside rooms: the push-stream publishers and the public-stream
// subscribers, one per stream id. It creates each with the media stream the
// media manager makes for it, hands it the signaling-connection state seen
// last, removes objects and media streams again, reports the acknowledgements
// of the stop requests (which arrive after their senders are gone) and stops
// everything when the engine stops. The application's push-stream and
// public-stream calls reach it through the engine kit.
//
// Component 32 is also the rooms' stream layer (RoomStreamLayer): the room
// parts are delegated to the room-stream maker that the session layer sets
// (SetRoomStreamMaker); without one every room step answers empty.
//
// Thread: all state is read and written on the worker queue
// "rtc_worker_queue"; the bus listeners only copy the event and post.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "rtc/engine/engine_lifecycle.h"
#include "rtc/engine/quill_rtc_component_manager.h"
#include "rtc/media/room_stream_objects.h"
#include "rtc/stream/rtc_publisher.h"
#include "rtc/stream/rtc_subscriber.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class IEngineInternalStreamEventHandler;
class RoomPublishRegistry;

class RtcStreamManager : public IEngineLifecycle,
                         public PushStreamObserver,
                         public OwnerGuard,
                         public RoomStreamLayer,
                         public RoomStreamSource {
 public:
  explicit RtcStreamManager(std::shared_ptr<EngineContext> context);
  ~RtcStreamManager() override;
  RtcStreamManager(const RtcStreamManager&) = delete;
  RtcStreamManager& operator=(const RtcStreamManager&) = delete;

  // IEngineLifecycle.
  void Startup() override;
  void Shutdown() override { StopAllStreams(); }

  virtual RtcPublisher* CreatePublisher(const std::string& stream_id);
  virtual RtcSubscriber* CreateSubscriber(const std::string& stream_id);
  virtual RtcPublisher* FindPublisher(const std::string& stream_id);
  virtual RtcSubscriber* FindSubscriber(const std::string& stream_id);
  virtual void DestroyPublisher(const std::string& stream_id);
  virtual void DestroySubscriber(const std::string& stream_id);
  virtual bool ClaimPushStream(const std::string& stream_id);
  virtual bool ReleasePushStream(const std::string& stream_id);
  virtual void StopAllStreams();

  void DescribeStreams(StreamInfoMap& streams);
  void SetInternalStreamEventHandler(IEngineInternalStreamEventHandler* handler) {
    internal_stream_event_handler_ = handler;
  }

  // The application's calls (worker queue).
  void StartPushStream(const std::string& stream_id, const std::string& token);
  void StopPushStream();
  void StartPlayPublicStream(const std::string& stream_id, const std::string& token,
                             const PullChoice& choice);
  void StopPlayPublicStream(const std::string& stream_id);

  // PushStreamObserver: runs StopPushStream in a task of its own.
  void OnPushStreamStop() override;

  // The maker of the rooms' stream objects (set by the session layer).
  void SetRoomStreamMaker(std::shared_ptr<RoomStreamLayer> maker);

  // RoomStreamLayer.
  bool HasSessionMux() const override;
  std::optional<int32_t> SessionRttMs() const override;
  std::string CreateLocalMediaStream(const LocalStreamDescription& description) override;
  void RemoveLocalMediaStream(const std::string& media_stream_id) override;
  void ConfigureLocalVideoTrack(const std::string& media_stream_id,
                                const LocalVideoTrackSettings& settings) override;
  std::unique_ptr<StreamPublisher> CreatePublisher(const std::string& media_stream_id,
                                                   const StreamPublisherParams& params) override;
  std::unique_ptr<StreamSubscriber> CreateSubscriber(
      const StreamSubscriberParams& params) override;
  void RemoveRemoteMediaStream(const std::string& stream_id) override;

  // RoomStreamSource (component 20's view): the stream objects carry no
  // statistics of their own; descriptions come from DescribeStreams.
  void CollectStats(RoomStreamStatsMap& /*stats*/) override {}
  std::shared_ptr<const StreamInfoRecord> FindStream(const std::string& /*stream_id*/,
                                                     int32_t /*option*/) override {
    return nullptr;
  }
  void CollectStreams(StreamInfoMap& streams) override { DescribeStreams(streams); }

  const std::string& connection_id() const { return connection_id_; }
  int32_t connection_down() const { return connection_down_; }
  const std::string& current_push_stream_id() const { return current_push_stream_id_; }
  size_t publisher_count() const { return publishers_.size(); }
  size_t subscriber_count() const { return subscribers_.size(); }

 private:
  void OnConnectionEvent(const BusEvent& event);
  void OnAckEvent(const BusEvent& event);
  void ForwardConnectionToStreams();
  void PostGuarded(std::function<void(RtcStreamManager*)> body);
  void PostRoomJoinEvent();
  std::shared_ptr<RoomStreamLayer> RoomStreamMaker() const;

  std::string connection_id_;
  int32_t connection_down_ = 1;
  std::map<std::string, std::shared_ptr<RtcPublisher>> publishers_;
  std::map<std::string, std::shared_ptr<RtcSubscriber>> subscribers_;
  std::weak_ptr<StreamSessionMux> session_mux_;
  std::weak_ptr<RoomPublishRegistry> exclusive_holder_;
  IEngineInternalStreamEventHandler* internal_stream_event_handler_ = nullptr;
  std::string current_push_stream_id_;
  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<RoomStreamLayer> room_stream_maker_;
  std::string listener_name_;
  // The session multiplexer's stream operations, when component 30 is the
  // multiplexer itself.
  std::shared_ptr<StreamSessionMux> session_mux_adapter_;
};

// Component hooks (worker queue).
void CreateRtcStreamManager(const std::shared_ptr<EngineContext>& context);
void StartRtcStreamManager(const std::shared_ptr<EngineContext>& context);
void StopRtcStreamManager(const std::shared_ptr<EngineContext>& context);
void DestroyRtcStreamManager(const std::shared_ptr<EngineContext>& context);
std::shared_ptr<RtcStreamManager> GetRtcStreamManager(
    const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
