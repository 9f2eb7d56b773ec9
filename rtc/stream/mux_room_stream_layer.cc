#include "rtc/stream/mux_room_stream_layer.h"

#include <utility>

#include "rtc/stream/mux_stream_publisher.h"
#include "rtc/stream/mux_stream_subscriber.h"
#include "rtc/media/pc_session_mux.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"

namespace vedodado {

MuxRoomStreamLayer::MuxRoomStreamLayer(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)) {}

MuxRoomStreamLayer::~MuxRoomStreamLayer() = default;

std::shared_ptr<StreamMediaManager> MuxRoomStreamLayer::MediaManager() const {
  return context_ ? context_->GetComponentAs<StreamMediaManager>(kComponentMediaManager)
                  : nullptr;
}

bool MuxRoomStreamLayer::HasSessionMux() const { return GetPCSessionMux(context_) != nullptr; }

std::string MuxRoomStreamLayer::CreateLocalMediaStream(
    const LocalStreamDescription& description) {
  std::shared_ptr<StreamMediaManager> media = MediaManager();
  if (!media || description.stream_id.empty()) return std::string();
  auto identity = std::make_shared<StreamIdentity>();
  identity->texts[kRoomStreamMediaStreamId] = description.stream_id;
  identity->texts[kRoomStreamUserId] = description.user_id;
  identity->texts[kRoomStreamRoomId] = description.room_id;
  identity->texts[kRoomStreamLocalUserId] = description.user_id2;
  identity->texts[kRoomStreamRoomSessionId] = description.session_id;
  identity->screen = description.screen;
  std::shared_ptr<LocalMediaStream> stream = media->CreateLocalMediaStream(identity);
  if (!stream) return std::string();
  local_streams_[description.stream_id] = LocalEntry{identity, std::move(stream), std::nullopt};
  return description.stream_id;
}

void MuxRoomStreamLayer::RemoveLocalMediaStream(const std::string& media_stream_id) {
  if (local_streams_.erase(media_stream_id) == 0) return;
  if (std::shared_ptr<StreamMediaManager> media = MediaManager()) {
    media->DestroyLocalMediaStream(media_stream_id);
  }
}

void MuxRoomStreamLayer::ConfigureLocalVideoTrack(const std::string& media_stream_id,
                                                  const LocalVideoTrackSettings& settings) {
  auto it = local_streams_.find(media_stream_id);
  if (it == local_streams_.end() || !it->second.media_stream ||
      !it->second.media_stream->video_track()) {
    return;
  }
  it->second.video_settings = settings;
}

std::optional<LocalVideoTrackSettings> MuxRoomStreamLayer::VideoTrackSettings(
    const std::string& id) const {
  auto it = local_streams_.find(id);
  return it == local_streams_.end() ? std::nullopt : it->second.video_settings;
}

std::unique_ptr<StreamPublisher> MuxRoomStreamLayer::CreatePublisher(
    const std::string& media_stream_id, const StreamPublisherParams& params) {
  auto it = local_streams_.find(media_stream_id);
  if (it == local_streams_.end()) return nullptr;
  auto publisher = std::make_unique<MuxStreamPublisher>(
      context_, it->second.media_stream, it->second.identity, GetPCSessionMux(context_), params);
  // The room's trace learns of the stream as soon as it exists.
  publisher->NotifyInit();
  return publisher;
}

std::unique_ptr<StreamSubscriber> MuxRoomStreamLayer::CreateSubscriber(
    const StreamSubscriberParams& params) {
  std::shared_ptr<StreamMediaManager> media = MediaManager();
  if (!media || params.record.stream_id.empty()) return nullptr;
  auto identity = std::make_shared<StreamIdentity>();
  identity->texts[kRoomStreamMediaStreamId] = params.record.stream_id;
  identity->texts[kRoomStreamServerId] = params.record.stream_id;
  identity->texts[kRoomStreamUserId] = params.record.user_id;
  identity->texts[kRoomStreamRoomId] = params.room_id;
  identity->texts[kRoomStreamLocalUserId] = params.local_user_id;
  identity->texts[kRoomStreamRoomSessionId] = params.room_session_id;
  identity->screen = params.record.screen ? 1 : 0;
  std::shared_ptr<RemoteMediaStream> stream = media->CreateRemoteMediaStream(identity);
  if (!stream) return nullptr;
  auto subscriber = std::make_unique<MuxStreamSubscriber>(
      context_, std::move(stream), identity, GetPCSessionMux(context_), params);
  subscriber->NotifyInit();
  return subscriber;
}

void MuxRoomStreamLayer::RemoveRemoteMediaStream(const std::string& stream_id) {
  if (std::shared_ptr<StreamMediaManager> media = MediaManager()) {
    media->DestroyRemoteMediaStream(stream_id);
  }
}

}  // namespace vedodado
