#include "rtc/stream/rtc_stream_manager.h"

#include <mutex>

#include <utility>
#include <vector>

#include "rtc/engine/room_publish_registry.h"
#include "rtc/stream/mux_room_stream_layer.h"
#include "rtc/media/pc_session_mux.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/signaling/signaling_message.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/stream/session_mux_stream_adapter.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {

std::shared_ptr<StreamSessionMux> GetStreamSessionMux(
    const std::shared_ptr<EngineContext>& context) {
  return context ? context->GetComponentAs<StreamSessionMux>(kComponentSessionMux) : nullptr;
}

std::shared_ptr<StreamMediaManager> GetStreamMediaManager(
    const std::shared_ptr<EngineContext>& context) {
  return context ? context->GetComponentAs<StreamMediaManager>(kComponentMediaManager) : nullptr;
}

namespace {

std::mutex& StreamMediaManagerMakerMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

StreamMediaManagerMaker& StreamMediaManagerMakerSlot() {
  static StreamMediaManagerMaker* maker = new StreamMediaManagerMaker();
  return *maker;
}

}  // namespace

void SetStreamMediaManagerMaker(StreamMediaManagerMaker maker) {
  std::lock_guard<std::mutex> lock(StreamMediaManagerMakerMutex());
  StreamMediaManagerMakerSlot() = std::move(maker);
}

void CreateStreamMediaManager(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentMediaManager)) return;
  StreamMediaManagerMaker maker;
  {
    std::lock_guard<std::mutex> lock(StreamMediaManagerMakerMutex());
    maker = StreamMediaManagerMakerSlot();
  }
  if (!maker) return;
  if (std::shared_ptr<StreamMediaManager> manager = maker(context)) {
    context->SetComponent<StreamMediaManager>(kComponentMediaManager, manager);
  }
}

namespace {

using signaling::SignalingAckBase;
using signaling::SignalingRequestBase;

constexpr int32_t kManagerEventStopPushAck = 63;
constexpr int32_t kManagerEventStopPullAck = 67;

std::string StopRequestStreamId(const SignalingRequestBase& request) {
  if (const auto* r = dynamic_cast<const signaling::StopPushStreamRequest*>(&request)) {
    return r->streamId;
  }
  if (const auto* r = dynamic_cast<const signaling::StopPullStreamRequest*>(&request)) {
    return r->streamId;
  }
  return std::string();
}

}  // namespace

RtcStreamManager::RtcStreamManager(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)), listener_name_(ListenerNameOf(this)) {
  AliveGuard::Handle handle = GetHandle();
  SubscribeEvent(
      kBusEventConnectionState,
      [handle](const BusEvent& event) {
        AliveGuard::Ref ref = handle.Lock();
        if (ref) ref.As<RtcStreamManager>()->OnConnectionEvent(event);
      },
      listener_name_, context_);
  SubscribeEvent(
      kBusEventSignalingAck,
      [handle](const BusEvent& event) {
        AliveGuard::Ref ref = handle.Lock();
        if (ref) ref.As<RtcStreamManager>()->OnAckEvent(event);
      },
      listener_name_, context_);
}

RtcStreamManager::~RtcStreamManager() {
  Invalidate();
  UnsubscribeEvent(kBusEventConnectionState, listener_name_, context_);
  UnsubscribeEvent(kBusEventSignalingAck, listener_name_, context_);
}

void RtcStreamManager::PostGuarded(std::function<void(RtcStreamManager*)> body) {
  if (!context_) return;
  std::shared_ptr<TaskQueue> queue = context_->GetWorkerQueue().lock();
  if (!queue) return;
  AliveGuard::Handle handle = GetHandle();
  queue->PostTask(VD_FROM_HERE, [handle, body = std::move(body)]() {
    AliveGuard::Ref ref = handle.Lock();
    if (ref) body(ref.As<RtcStreamManager>());
  });
}

void RtcStreamManager::OnConnectionEvent(const BusEvent& event) {
  std::shared_ptr<int32_t> name = GetArg<int32_t>(event, "sig_name");
  if (!name) return;
  if (*name == 2 || *name == 3) {
    PostGuarded([event](RtcStreamManager* self) {
      std::shared_ptr<std::string> id = GetArg<std::string>(event, "conn_id");
      if (!id || *id == self->connection_id_) return;
      self->connection_id_ = *id;
      self->connection_down_ = 0;
      self->ForwardConnectionToStreams();
    });
  } else if (*name == 4) {
    PostGuarded([](RtcStreamManager* self) {
      self->connection_id_.clear();
      self->connection_down_ = 1;
      self->ForwardConnectionToStreams();
    });
  }
}

// An object made after the event was dispatched but before this task ran
// got the older pair and did not hear the event itself: it takes the change
// here. Objects that heard it already see no change.
void RtcStreamManager::ForwardConnectionToStreams() {
  std::vector<std::shared_ptr<RtcBaseStream>> streams;
  for (auto& [id, publisher] : publishers_) streams.push_back(publisher);
  for (auto& [id, subscriber] : subscribers_) streams.push_back(subscriber);
  // The objects' answers may reach back into the manager: the pair is read
  // once, before any of them runs.
  const std::string connection_id = connection_id_;
  const bool connected = connection_down_ == 0;
  for (const std::shared_ptr<RtcBaseStream>& stream : streams) {
    if (connected) {
      stream->OnConnected(connection_id);
    } else if (stream->connection_down() == 0) {
      stream->OnDisconnected();
    }
  }
}

void RtcStreamManager::OnAckEvent(const BusEvent& event) {
  auto ack = GetArg<std::shared_ptr<SignalingAckBase>>(event, "ack_name");
  if (!ack || !*ack) return;
  const int type = (*ack)->GetType();
  if (type != signaling::kAckStopPushStream && type != signaling::kAckStopPullStream) return;
  PostGuarded([event, type](RtcStreamManager* self) {
    auto ack = GetArg<std::shared_ptr<SignalingAckBase>>(event, "ack_name");
    auto request = GetArg<std::shared_ptr<SignalingRequestBase>>(event, "request_obj");
    if (!ack || !*ack || !request || !*request) return;
    const bool pull = type == signaling::kAckStopPullStream;
    SignalingReport report;
    report.code = (*ack)->code == 200 ? 0 : (*ack)->code;
    report.message = (*request)->ToMaskedText();
    report.signaling_type = pull ? kManagerEventStopPullAck : kManagerEventStopPushAck;
    report.texts[1] = (*request)->eventSessionId;
    report.texts[2] = StopRequestStreamId(**request);
    report.numbers[0] = pull ? 1 : 0;
    ReportRtcSignaling(self->context_, report);
  });
}

void RtcStreamManager::Startup() {
  if (std::shared_ptr<RoomConfigManager> rooms = GetRoomConfigManager(context_)) {
    exclusive_holder_ = rooms->GetPublishRegistry();
  }
  session_mux_ = GetStreamSessionMux(context_);
  // Component 30 is the engine's session multiplexer: the streams reach it
  // through an adapter this manager keeps.
  if (!session_mux_.lock()) {
    if (std::shared_ptr<PCSessionMux> mux = GetPCSessionMux(context_)) {
      session_mux_adapter_ = std::make_shared<SessionMuxStreamAdapter>(mux);
      session_mux_ = session_mux_adapter_;
    }
  }
  if (!room_stream_maker_) room_stream_maker_ = std::make_shared<MuxRoomStreamLayer>(context_);
}

RtcPublisher* RtcStreamManager::CreatePublisher(const std::string& stream_id) {
  auto identity = std::make_shared<StreamIdentity>();
  identity->texts[0] = stream_id;
  identity->texts[1] = stream_id;
  identity->texts[7] = GenerateRandomId();
  std::shared_ptr<StreamMediaManager> media = GetStreamMediaManager(context_);
  if (!media) return nullptr;
  std::shared_ptr<LocalMediaStream> media_stream = media->CreateLocalMediaStream(identity);
  if (!media_stream) return nullptr;
  auto publisher = std::make_shared<RtcPublisher>(context_, identity, session_mux_);
  publisher->SetMediaStream(std::move(media_stream));
  publisher->SetStreamObserver(this);
  RtcPublisher* raw = publisher.get();
  publishers_[stream_id] = std::move(publisher);
  return raw;
}

RtcSubscriber* RtcStreamManager::CreateSubscriber(const std::string& stream_id) {
  auto identity = std::make_shared<StreamIdentity>();
  identity->texts[0] = stream_id;
  identity->texts[1] = stream_id;
  std::shared_ptr<StreamMediaManager> media = GetStreamMediaManager(context_);
  if (!media) return nullptr;
  std::shared_ptr<RemoteMediaStream> media_stream = media->CreateRemoteMediaStream(identity);
  if (!media_stream) return nullptr;
  auto subscriber = std::make_shared<RtcSubscriber>(context_, identity, session_mux_);
  subscriber->SetMediaStream(std::move(media_stream));
  RtcSubscriber* raw = subscriber.get();
  subscribers_[stream_id] = std::move(subscriber);
  return raw;
}

RtcPublisher* RtcStreamManager::FindPublisher(const std::string& stream_id) {
  auto it = publishers_.find(stream_id);
  return it == publishers_.end() ? nullptr : it->second.get();
}

RtcSubscriber* RtcStreamManager::FindSubscriber(const std::string& stream_id) {
  auto it = subscribers_.find(stream_id);
  return it == subscribers_.end() ? nullptr : it->second.get();
}

void RtcStreamManager::DestroyPublisher(const std::string& stream_id) {
  publishers_.erase(stream_id);
  if (std::shared_ptr<StreamMediaManager> media = GetStreamMediaManager(context_)) {
    media->DestroyLocalMediaStream(stream_id);
  }
}

void RtcStreamManager::DestroySubscriber(const std::string& stream_id) {
  subscribers_.erase(stream_id);
  if (std::shared_ptr<StreamMediaManager> media = GetStreamMediaManager(context_)) {
    media->DestroyRemoteMediaStream(stream_id);
  }
}

bool RtcStreamManager::ClaimPushStream(const std::string& stream_id) {
  std::shared_ptr<RoomPublishRegistry> holder = exclusive_holder_.lock();
  return holder && holder->ClaimExclusive(stream_id);
}

bool RtcStreamManager::ReleasePushStream(const std::string& stream_id) {
  std::shared_ptr<RoomPublishRegistry> holder = exclusive_holder_.lock();
  return holder && holder->ReleaseExclusive(stream_id);
}

void RtcStreamManager::StopAllStreams() {
  std::shared_ptr<StreamMediaManager> media = GetStreamMediaManager(context_);
  // Taken out first: a stop may come back into the manager.
  std::map<std::string, std::shared_ptr<RtcPublisher>> publishers;
  publishers.swap(publishers_);
  for (auto& [id, publisher] : publishers) {
    publisher->DropStartParams();
    if (media) media->DestroyLocalMediaStream(id);
  }
  publishers.clear();
  std::map<std::string, std::shared_ptr<RtcSubscriber>> subscribers;
  subscribers.swap(subscribers_);
  for (auto& [id, subscriber] : subscribers) {
    subscriber->DropStartParams();
    if (media) media->DestroyRemoteMediaStream(id);
  }
  subscribers.clear();
}

void RtcStreamManager::DescribeStreams(StreamInfoMap& streams) {
  for (auto& [id, publisher] : publishers_) publisher->DescribeStream(streams);
  for (auto& [id, subscriber] : subscribers_) subscriber->DescribeStream(streams);
}

void RtcStreamManager::PostRoomJoinEvent() {
  BusEvent(kBusEventRoomJoin, VD_FROM_HERE).Post(context_);
}

void RtcStreamManager::StartPushStream(const std::string& stream_id, const std::string& token) {
  VD_LOG(kLogInfo) << "RtcStreamManager: StartPushStream, stream_id: " << stream_id
                   << ", current: " << current_push_stream_id_;
  if (stream_id.empty() || publishers_.count(stream_id) != 0 || !current_push_stream_id_.empty()) {
    return;
  }
  if (!ClaimPushStream(stream_id)) {
    VD_LOG(kLogWarning) << "RtcStreamManager: push stream refused by the exclusive stream holder, "
                           "stream_id: "
                        << stream_id;
    return;
  }
  PostRoomJoinEvent();
  current_push_stream_id_ = stream_id;
  RtcPublisher* publisher = CreatePublisher(stream_id);
  if (!publisher) {
    // Nothing pushes: the push id and the claim go, or no push and no room's
    // main publication could start again.
    current_push_stream_id_.clear();
    ReleasePushStream(stream_id);
    return;
  }
  publisher->SetConnection(connection_id_, connection_down_);
  publisher->StartPush({stream_id, token});
}

void RtcStreamManager::StopPushStream() {
  const std::string id = current_push_stream_id_;
  VD_LOG(kLogInfo) << "RtcStreamManager: StopPushStream, stream_id: " << id;
  if (id.empty() || publishers_.count(id) == 0) return;
  current_push_stream_id_.clear();
  if (RtcPublisher* publisher = FindPublisher(id)) {
    publisher->DropStartParams();
    DestroyPublisher(id);
  }
  ReleasePushStream(id);
}

void RtcStreamManager::OnPushStreamStop() {
  PostGuarded([](RtcStreamManager* self) { self->StopPushStream(); });
}

void RtcStreamManager::StartPlayPublicStream(const std::string& stream_id,
                                             const std::string& token, const PullChoice& choice) {
  if (stream_id.empty() || subscribers_.count(stream_id) != 0) return;
  PostRoomJoinEvent();
  RtcSubscriber* subscriber = CreateSubscriber(stream_id);
  if (!subscriber) return;
  subscriber->SetConnection(connection_id_, connection_down_);
  subscriber->UpdatePullConfig(choice);
  subscriber->StartPull({stream_id, token});
}

void RtcStreamManager::StopPlayPublicStream(const std::string& stream_id) {
  RtcSubscriber* subscriber = FindSubscriber(stream_id);
  if (!subscriber) return;
  subscriber->DropStartParams();
  DestroySubscriber(stream_id);
}

// ----- the rooms' stream layer ---------------------------------------------

void RtcStreamManager::SetRoomStreamMaker(std::shared_ptr<RoomStreamLayer> maker) {
  room_stream_maker_ = std::move(maker);
}

std::shared_ptr<RoomStreamLayer> RtcStreamManager::RoomStreamMaker() const {
  return room_stream_maker_;
}

bool RtcStreamManager::HasSessionMux() const {
  if (std::shared_ptr<RoomStreamLayer> maker = RoomStreamMaker()) return maker->HasSessionMux();
  return false;
}

std::optional<int32_t> RtcStreamManager::SessionRttMs() const {
  if (std::shared_ptr<RoomStreamLayer> maker = RoomStreamMaker()) return maker->SessionRttMs();
  return std::nullopt;
}

std::string RtcStreamManager::CreateLocalMediaStream(const LocalStreamDescription& description) {
  if (std::shared_ptr<RoomStreamLayer> maker = RoomStreamMaker()) {
    return maker->CreateLocalMediaStream(description);
  }
  return std::string();
}

void RtcStreamManager::RemoveLocalMediaStream(const std::string& media_stream_id) {
  if (std::shared_ptr<RoomStreamLayer> maker = RoomStreamMaker()) {
    maker->RemoveLocalMediaStream(media_stream_id);
  }
}

void RtcStreamManager::ConfigureLocalVideoTrack(const std::string& media_stream_id,
                                                const LocalVideoTrackSettings& settings) {
  if (std::shared_ptr<RoomStreamLayer> maker = RoomStreamMaker()) {
    maker->ConfigureLocalVideoTrack(media_stream_id, settings);
  }
}

std::unique_ptr<StreamPublisher> RtcStreamManager::CreatePublisher(
    const std::string& media_stream_id, const StreamPublisherParams& params) {
  if (std::shared_ptr<RoomStreamLayer> maker = RoomStreamMaker()) {
    return maker->CreatePublisher(media_stream_id, params);
  }
  return nullptr;
}

std::unique_ptr<StreamSubscriber> RtcStreamManager::CreateSubscriber(
    const StreamSubscriberParams& params) {
  if (std::shared_ptr<RoomStreamLayer> maker = RoomStreamMaker()) {
    return maker->CreateSubscriber(params);
  }
  return nullptr;
}

void RtcStreamManager::RemoveRemoteMediaStream(const std::string& stream_id) {
  if (std::shared_ptr<RoomStreamLayer> maker = RoomStreamMaker()) {
    maker->RemoveRemoteMediaStream(stream_id);
  }
}

// ----- component hooks -----------------------------------------------------

void CreateRtcStreamManager(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentStreamManager)) return;
  context->SetComponent<RoomStreamLayer>(kComponentStreamManager,
                                         std::make_shared<RtcStreamManager>(context));
}

void StartRtcStreamManager(const std::shared_ptr<EngineContext>& context) {
  if (std::shared_ptr<RtcStreamManager> manager = GetRtcStreamManager(context)) manager->Startup();
}

void StopRtcStreamManager(const std::shared_ptr<EngineContext>& context) {
  if (std::shared_ptr<RtcStreamManager> manager = GetRtcStreamManager(context)) manager->Shutdown();
}

void DestroyRtcStreamManager(const std::shared_ptr<EngineContext>& context) {
  if (context && context->HasComponent(kComponentStreamManager)) {
    context->RemoveComponent(kComponentStreamManager);
  }
}

std::shared_ptr<RtcStreamManager> GetRtcStreamManager(
    const std::shared_ptr<EngineContext>& context) {
  if (!context) return nullptr;
  return std::dynamic_pointer_cast<RtcStreamManager>(
      context->GetComponentAs<RoomStreamLayer>(kComponentStreamManager));
}

}  // namespace vedodado
