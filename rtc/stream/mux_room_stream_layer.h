// MuxRoomStreamLayer: the maker of the rooms' stream objects behind the
// stream layer (component 32). Publishers and subscribers negotiate on the
// session multiplexer (component 30); their local and remote media streams
// come from the media manager's stream operations (component 19). Without
// the media manager no media stream is made, so the room publishes and
// subscribes nothing; without the multiplexer no offer is made.
//
// Thread: "rtc_worker_queue", like the rooms that call it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "rtc/media/room_stream_objects.h"
#include "rtc/stream/stream_media_interfaces.h"

namespace vedodado {

class MuxRoomStreamLayer : public RoomStreamLayer {
 public:
  explicit MuxRoomStreamLayer(std::shared_ptr<EngineContext> context);
  ~MuxRoomStreamLayer() override;

  bool HasSessionMux() const override;
  std::optional<int32_t> SessionRttMs() const override { return std::nullopt; }
  std::string CreateLocalMediaStream(const LocalStreamDescription& description) override;
  void RemoveLocalMediaStream(const std::string& media_stream_id) override;
  void ConfigureLocalVideoTrack(const std::string& media_stream_id,
                                const LocalVideoTrackSettings& settings) override;
  std::unique_ptr<StreamPublisher> CreatePublisher(const std::string& media_stream_id,
                                                   const StreamPublisherParams& params) override;
  std::unique_ptr<StreamSubscriber> CreateSubscriber(
      const StreamSubscriberParams& params) override;
  void RemoveRemoteMediaStream(const std::string& stream_id) override;

  // The settings the room gave a local stream's video track last.
  std::optional<LocalVideoTrackSettings> VideoTrackSettings(const std::string& id) const;

 private:
  struct LocalEntry {
    std::shared_ptr<StreamIdentity> identity;
    std::shared_ptr<LocalMediaStream> media_stream;
    std::optional<LocalVideoTrackSettings> video_settings;
  };
  std::shared_ptr<StreamMediaManager> MediaManager() const;

  std::shared_ptr<EngineContext> context_;
  std::map<std::string, LocalEntry> local_streams_;
};

}  // namespace vedodado
