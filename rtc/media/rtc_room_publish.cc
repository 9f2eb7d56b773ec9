// RTCRoom: publishing the local streams, the publish options, the
// server-requested unpublishing and the room's entry in the room stream
// registry.
#include <utility>

#include "rtc/engine/room_event_sink.h"
#include "rtc/media/room_frame_traces.h"
#include "rtc/media/room_media_state_notifier.h"
#include "rtc/media/rtc_room.h"
#include "rtc/util/rtc_room_utils.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kRtcRoomPublishTag[] = "Room";
#define ROOM_LOG(level) VD_LOG_TAG(level, kRtcRoomPublishTag)

uint16_t WithBytes(uint16_t state, int32_t media, uint8_t value) {
  if (media & 1) state = static_cast<uint16_t>((state & 0xFF00) | value);
  if (media & 2) state = static_cast<uint16_t>((state & 0x00FF) | (value << 8));
  return state;
}

}  // namespace

bool RTCRoom::InStatesJoinSentOrJoined() const {
  const int32_t state = room_state_.load();
  return state == kRoomStateJoinSent || state == kRoomStateJoined;
}

#define PUBLISH_LOG(text)                                                              \
  ROOM_LOG(kLogInfo) << text << " room_id:" << room_id_ << ", user_id:" << user_id_ \
                     << ", session_id:" << session_id_

void RTCRoom::Publish() {
  PUBLISH_LOG("Publish:");
  if (user_role_ != 1) {
    RaiseWarning(-2009);
    return;
  }
  main_publish_requested_ = true;
  WithSendTrace(false, [](SendFrameTrace& trace) { trace.SetPublished(true); });
  if (InStatesJoinSentOrJoined()) StartMainPublisher();
}

void RTCRoom::PublishStream(int32_t media) {
  PUBLISH_LOG("PublishStream:");
  if (user_role_ != 1) {
    RaiseWarning(-2009);
    if (std::shared_ptr<RoomPublishRegistry> registry = publish_registry_.lock()) {
      // Takes down a muted main publication another room holds.
      registry->ClaimPublisher(room_id_, GetToken());
      registry->ReleasePublisher(room_id_);
    }
    return;
  }
  if (!main_publish_requested_) SetStreamPublishState(media ^ 3, 0, 1);
  SetStreamPublishState(media, 0, 0);
  if (!main_publisher_) Publish();
}

void RTCRoom::PublishScreenStream(int32_t media) {
  PUBLISH_LOG("PublishScreen:") << " type:" << media;
  if (user_role_ != 1) {
    RaiseWarning(-2009);
    return;
  }
  uint16_t& state = publish_state_[1];
  if (!screen_publish_requested_) {
    if (!(media & 1)) state = WithBytes(state, 1, 0);
    if (!(media & 2)) state = WithBytes(state, 2, 0);
    if (screen_publisher_) screen_publisher_->SetPublishState(state);
  }
  state = WithBytes(state, media & 3, 1);
  if (screen_publisher_) {
    screen_publisher_->SetPublishState(state);
  } else {
    PublishScreen();
  }
}

void RTCRoom::PublishScreen() {
  PUBLISH_LOG("PublishScreen:");
  if (user_role_ != 1) return;
  screen_publish_requested_ = true;
  screen_publish_wanted_ = true;
  WithSendTrace(true, [](SendFrameTrace& trace) { trace.SetPublished(true); });
  if (InStatesJoinSentOrJoined()) StartScreenPublisher();
}

void RTCRoom::Unpublish() {
  PUBLISH_LOG("Unpublish:");
  main_publish_requested_ = false;
  WithSendTrace(false, [](SendFrameTrace& trace) { trace.SetPublished(false); });
  StopMainPublisher(true);
}

void RTCRoom::UnpublishScreenStream(int32_t media) {
  PUBLISH_LOG("UnpublishScreen:") << " type:" << media;
  uint16_t& state = publish_state_[1];
  state = WithBytes(state, media & 3, 0);
  if (screen_publisher_) {
    screen_publisher_->SetPublishState(state);
    if (state == 0) UnpublishScreen();
  }
}

void RTCRoom::UnpublishScreen() {
  PUBLISH_LOG("UnpublishScreen:");
  screen_publish_wanted_ = false;
  WithSendTrace(true, [](SendFrameTrace& trace) { trace.SetPublished(false); });
  screen_publish_requested_ = false;
  StopScreenPublisher(true);
}

void RTCRoom::UnpublishStream(int32_t media) {
  PUBLISH_LOG("UnpublishStream:");
  SetStreamPublishState(media, 0, 1);
}

void RTCRoom::EnableAutoPublish(bool enable) {
  PUBLISH_LOG("EnableAutoPublish :") << ", autoPublish:" << (enable ? 1 : 0);
  auto_publish_ = enable;
  WithSendTrace(false, [enable](SendFrameTrace& trace) { trace.SetAutoPublish(enable); });
}

void RTCRoom::SetStreamPublishState(int32_t media, uint8_t index, int32_t mute) {
  const uint8_t value = mute != 1 ? 1 : 0;
  uint16_t& state = publish_state_[index & 1];
  state = WithBytes(state, media, value);
  if (index & 1) {
    if (screen_publisher_) screen_publisher_->SetPublishState(state);
    return;
  }
  if (main_publisher_) main_publisher_->SetPublishState(state);
  WithSendTrace(false, [media, state](SendFrameTrace& trace) {
    if (media & 1) trace.SetAudioUnmuted((state & 0xFF) != 0);
    if (media & 2) trace.SetVideoUnmuted((state >> 8) != 0);
  });
}

void RTCRoom::SetMainPublishState(uint16_t state) {
  publish_state_[0] = state;
  if (main_publisher_) main_publisher_->SetPublishState(state);
}

void RTCRoom::SetScreenPublishState(uint16_t state) {
  publish_state_[1] = state;
  if (screen_publisher_) screen_publisher_->SetPublishState(state);
}

void RTCRoom::StartMainPublisher() {
  std::shared_ptr<RoomPublishRegistry> registry = publish_registry_.lock();
  if (main_publisher_ || !registry) {
    if (main_publisher_) main_publisher_->Start();
    return;
  }
  if (registry->ClaimPublisher(room_id_, GetToken()) != 0) {
    RaiseWarning(-2014);
    return;
  }
  main_stream_id_ = GenerateRandomId();
  auto description = std::make_shared<LocalStreamDescription>();
  description->stream_id = main_stream_id_;
  description->user_id = user_id_;
  description->room_id = room_id_;
  description->user_id2 = user_id_;
  description->session_id = session_id_;
  description->screen = 0;
  // Without the stream layer, its media stream or the session multiplexer
  // no publisher is made, and the slot goes back at once: the request stays
  // and the next join or Publish tries again.
  std::shared_ptr<RoomStreamLayer> layer = GetRoomStreamLayer(context_);
  const std::string media_stream_id =
      layer ? layer->CreateLocalMediaStream(*description) : std::string();
  if (media_stream_id.empty() || !layer->HasSessionMux()) {
    if (layer && !media_stream_id.empty()) layer->RemoveLocalMediaStream(media_stream_id);
    registry->ReleasePublisher(room_id_);
    return;
  }
  layer->ConfigureLocalVideoTrack(media_stream_id, LocalVideoSettings(/*main=*/true));
  StreamPublisherParams params;
  params.description = description;
  params.event_sink = event_sink_;
  params.owner = this;
  params.media_state = media_state_notifier_.get();
  params.in_room = InStatesJoinSentOrJoined();
  params.channel_name = publish_channel_name_;
  params.stream_flag = publish_stream_flag_;
  main_publisher_ = layer->CreatePublisher(media_stream_id, params);
  if (!main_publisher_) {
    layer->RemoveLocalMediaStream(media_stream_id);
    registry->ReleasePublisher(room_id_);
    return;
  }
  UpdateMainSendTrace(main_publisher_->media_control(), on_demand_enabled_, on_demand_default_,
                      room_state_.load() == kRoomStateJoined);
  main_publisher_->SetIpFamily(ip_family_);
  main_publisher_->SetJoinConfig(ab_test_vid_);
  main_publisher_->SetSharedSourceUserId(shared_source_user_id_);
  main_publisher_->SetSharedStreamId(shared_stream_id_);
  main_publisher_->SetPublishState(publish_state_[0]);
  AfterMainPublish();
  main_publisher_->Start();
}

void RTCRoom::StartScreenPublisher() {
  std::shared_ptr<RoomPublishRegistry> registry = publish_registry_.lock();
  if (screen_publisher_ || !registry) {
    if (screen_publisher_) screen_publisher_->Start();
    return;
  }
  if (registry->ClaimScreenPublisher(room_id_) != 0) return;
  screen_stream_id_ = GenerateRandomId();
  auto description = std::make_shared<LocalStreamDescription>();
  description->stream_id = screen_stream_id_;
  description->user_id = user_id_;
  description->room_id = room_id_;
  description->user_id2 = user_id_;
  description->session_id = session_id_;
  description->screen = 1;
  std::shared_ptr<RoomStreamLayer> layer = GetRoomStreamLayer(context_);
  const std::string media_stream_id =
      layer ? layer->CreateLocalMediaStream(*description) : std::string();
  if (media_stream_id.empty()) {
    registry->ReleaseScreenPublisher(room_id_);
    return;
  }
  layer->ConfigureLocalVideoTrack(media_stream_id, LocalVideoSettings(/*main=*/false));
  StreamPublisherParams params;
  params.description = description;
  params.event_sink = event_sink_;
  params.owner = this;
  params.media_state = media_state_notifier_.get();
  params.in_room = InStatesJoinSentOrJoined();
  params.channel_name = publish_screen_channel_name_;
  params.stream_flag = 1;
  screen_publisher_ = layer->CreatePublisher(media_stream_id, params);
  if (!screen_publisher_) {
    layer->RemoveLocalMediaStream(media_stream_id);
    registry->ReleaseScreenPublisher(room_id_);
    return;
  }
  UpdateScreenSendTrace(screen_publisher_->media_control(), on_demand_enabled_,
                        on_demand_default_, room_state_.load() == kRoomStateJoined);
  screen_publisher_->SetJoinConfig(ab_test_vid_);
  screen_publisher_->SetSharedSourceUserId(shared_source_user_id_);
  screen_publisher_->SetSharedStreamId(shared_stream_id_);
  screen_publisher_->SetPublishState(publish_state_[1]);
  screen_publisher_->Start();
}

void RTCRoom::StopMainPublisher(bool send_unpublish) {
  if (!main_publisher_) return;
  WithSendTrace(false, [](SendFrameTrace& trace) { trace.AttachSender(nullptr); });
  ReportAVSyncStop();
  main_publisher_->Stop(send_unpublish);
  const std::string media_stream_id = main_publisher_->media_stream_id();
  if (std::shared_ptr<RoomStreamLayer> layer = GetRoomStreamLayer(context_)) {
    layer->RemoveLocalMediaStream(media_stream_id);
  }
  main_publisher_.reset();
  if (std::shared_ptr<RoomPublishRegistry> registry = publish_registry_.lock()) {
    registry->ReleasePublisher(room_id_);
    registry->NotifyLocalPublisherDestroy();
  }
}

void RTCRoom::StopScreenPublisher(bool send_unpublish) {
  if (!screen_publisher_) return;
  WithSendTrace(true, [](SendFrameTrace& trace) { trace.AttachSender(nullptr); });
  screen_publisher_->Stop(send_unpublish);
  const std::string media_stream_id = screen_publisher_->media_stream_id();
  if (std::shared_ptr<RoomStreamLayer> layer = GetRoomStreamLayer(context_)) {
    layer->RemoveLocalMediaStream(media_stream_id);
  }
  screen_publisher_.reset();
  if (std::shared_ptr<RoomPublishRegistry> registry = publish_registry_.lock()) {
    registry->ReleaseScreenPublisher(room_id_);
  }
}

void RTCRoom::ReportAVSyncStop() {
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  if (!av_sync_audio_user_id_.empty() && av_sync_state_ != 2) {
    sink->OnAVSyncStateChange(2);
    av_sync_state_ = 2;
  }
  if (!av_sync_peer_user_id_.empty() && av_sync_state_ != 1) {
    sink->OnAVSyncStateChange(1);
    av_sync_state_ = 1;
  }
}

void RTCRoom::DropMainPublisher() {
  std::weak_ptr<TaskQueue> queue = context_ ? context_->GetWorkerQueue() : std::weak_ptr<TaskQueue>();
  WeakTaskPoster(queue, this, VD_FROM_HERE).Post([this] { StopMainPublisher(false); });
}

void RTCRoom::DropScreenPublisher() {
  std::weak_ptr<TaskQueue> queue = context_ ? context_->GetWorkerQueue() : std::weak_ptr<TaskQueue>();
  WeakTaskPoster(queue, this, VD_FROM_HERE).Post([this] { StopScreenPublisher(false); });
}

LocalVideoTrackSettings RTCRoom::LocalVideoSettings(bool main) const {
  LocalVideoTrackSettings settings;
  settings.clear_two_values = room_profile_ >= 2 && room_profile_ <= 4;
  settings.fallback_option = publish_fallback_option_;
  if (main) settings.on_demand = on_demand_enabled_;
  return settings;
}

void RTCRoom::StartPendingPublications() {
  if (main_publish_requested_) StartMainPublisher();
  if (screen_publish_requested_ && screen_publish_wanted_) StartScreenPublisher();
}

void RTCRoom::StopPublishersForReconnection() {
  StopMainPublisher(false);
  StopScreenPublisher(false);
}

void RTCRoom::ReleasePublishSlots() {
  std::shared_ptr<RoomPublishRegistry> registry = publish_registry_.lock();
  if (!registry) return;
  registry->ReleasePublisher(room_id_);
  registry->ReleaseScreenPublisher(room_id_);
}

bool RTCRoom::IsMainPublishActive() const { return publish_state_[0] != 0; }

// ----- publish options -----

void RTCRoom::SetPublishChannelName(const std::string& name) {
  ROOM_LOG(kLogInfo) << "SetPublishChannelName. room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_ << ", channel_name:" << name;
  publish_channel_name_ = name;
  if (main_publisher_) main_publisher_->SetChannelName(publish_channel_name_);
}

void RTCRoom::SetPublishScreenChannelName(const std::string& name) {
  ROOM_LOG(kLogInfo) << "SetPublishScreenChannelName. room_id:" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", channel_name:" << name;
  publish_screen_channel_name_ = name;
  if (screen_publisher_) screen_publisher_->SetChannelName(publish_screen_channel_name_);
}

void RTCRoom::SetPublishStreamFlag(int32_t flag) {
  const bool in_room = InRoomForJoin();
  ROOM_LOG(kLogInfo) << "SetPublishStreamFlag. room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_ << ", stream_flag:" << flag
                     << ", is_in_room_:" << (in_room ? 1 : 0);
  if (in_room) return;
  publish_stream_flag_ = flag;
}

void RTCRoom::SetSharedSourceUserId(const std::string& user_id) {
  ROOM_LOG(kLogInfo) << "SetSharedSourceUserId. room_id_" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_ << ", ssuid:" << user_id;
  shared_source_user_id_ = user_id;
  if (main_publisher_) main_publisher_->SetSharedSourceUserId(user_id);
  if (screen_publisher_) screen_publisher_->SetSharedSourceUserId(user_id);
}

void RTCRoom::SetSharedStreamId(const std::string& user_id, uint8_t flag) {
  const bool screen = flag != 0;
  ROOM_LOG(kLogInfo) << "SetSharedStreamId. room_id_" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_ << ", shared stream info {uid: " << user_id
                     << ", is_screen: " << (screen ? 1 : 0) << "}";
  shared_stream_flag_ = flag;
  shared_stream_id_ = FindStreamIdOfUser(user_id, screen);
  if (main_publisher_) main_publisher_->SetSharedStreamId(shared_stream_id_);
  if (screen_publisher_) screen_publisher_->SetSharedStreamId(shared_stream_id_);
}

// ----- server-requested unpublishing -----

void RTCRoom::HandleOnUnpublish() {
  if (!main_publisher_) return;
  if (main_publisher_->audio_track_unmuted() || main_publisher_->video_track_unmuted()) {
    ROOM_LOG(kLogInfo) << "not deal HandleOnUnpublish. room_id_:" << room_id_;
    return;
  }
  Unpublish();
}

// ----- room stream registry -----

void RTCRoom::CollectStats(RoomStreamStatsMap& stats) {
  for (StreamPublisher* publisher : {main_publisher_.get(), screen_publisher_.get()}) {
    if (publisher && !publisher->stream_id().empty()) publisher->AddStats(stats);
  }
  for (auto& [id, subscriber] : subscribers_) subscriber->AddStats(stats);
}

std::shared_ptr<const StreamInfoRecord> RTCRoom::FindStream(const std::string& stream_id,
                                                            int32_t /*option*/) {
  if (stream_id.empty()) return nullptr;
  auto record = std::make_shared<StreamInfoRecord>();
  record->room_id = room_id_;
  record->session_id = session_id_;
  record->stream_id = stream_id;
  if (main_publisher_ && main_publisher_->stream_id() == stream_id) {
    record->user_id = user_id_;
    record->is_local = true;
    record->publication_id = main_stream_id_;
    return record;
  }
  if (screen_publisher_ && screen_publisher_->stream_id() == stream_id) {
    record->user_id = user_id_;
    record->is_local = true;
    record->is_screen = true;
    record->publication_id = screen_stream_id_;
    return record;
  }
  auto it = subscribers_.find(stream_id);
  if (it == subscribers_.end()) return nullptr;
  record->user_id = it->second->user_id();
  record->is_screen = it->second->is_screen();
  // The user whose audio the stream's attributes say it follows.
  record->sync_audio_user_id = it->second->record().audio_sync_client_id;
  return record;
}

void RTCRoom::CollectStreams(StreamInfoMap& streams) {
  std::vector<std::string> ids;
  for (StreamPublisher* publisher : {main_publisher_.get(), screen_publisher_.get()}) {
    if (publisher && !publisher->stream_id().empty()) ids.push_back(publisher->stream_id());
  }
  for (const auto& [id, subscriber] : subscribers_) ids.push_back(id);
  // An entry already in the map stays as it is.
  for (const std::string& id : ids) {
    if (streams.count(id) != 0) continue;
    if (std::shared_ptr<const StreamInfoRecord> record = FindStream(id, 0)) {
      streams.emplace(id, *record);
    }
  }
}

int32_t RTCRoom::GetHalfRtt() const {
  std::shared_ptr<RoomStreamLayer> layer = GetRoomStreamLayer(context_);
  if (!layer) return 0;
  const std::optional<int32_t> rtt = layer->SessionRttMs();
  if (!rtt || *rtt < 0) return 0;
  return *rtt / 2;
}

int32_t RTCRoom::GetSupportStreamFlags() const {
  return subscribe_config_storage_.document_sharing() ? 2 : 0;
}

}  // namespace vedodado

#undef ROOM_LOG
