#include "rtc/media/pc_session_mux.h"

#include <json/json.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rtc/engine/vedodado_config.h"
#include "rtc/media/audio_level_report.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/media/pc_factory_wrapper.h"
#include "rtc/media/remote_audio_properties_report.h"
#include "rtc/media/signaling_link_transports.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/room/room_observers.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_clock.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_session_description.h"
#include "src/vexa/webrtc_impl/webrtc/pc/sdp_reader.h"
#include "src/vexa/webrtc_impl/webrtc/pc/sdp_text_edits.h"
#include "webrtc/api/stats/rtc_stats_collector_callback.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {

// Declared with the signaling manager, whose header clashes with the public
// definitions other units of this library include.
std::shared_ptr<SignalingManager> GetSignalingManager(const std::shared_ptr<EngineContext>& context);
int32_t SignalingManagerRttEstimate(SignalingManager& manager);

namespace {

constexpr const char* kSessionMuxTag = "Ostrel";

int64_t SessionMuxNowNs() { return vexa::SteadyTimeNanos(); }

std::string SessionMuxRoomUserKey(const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context);
  return config ? config->GetRoomUserKey() : std::string();
}

void SessionMuxPost(const std::shared_ptr<EngineContext>& context, const OwnerGuard* owner,
                    std::function<void()> task) {
  if (!context) return;
  WeakTaskPoster(context->GetWorkerQueue(), owner, VD_FROM_HERE).Post(std::move(task));
}

// An offer text as a description object; null when it does not parse.
std::unique_ptr<webrtc::SessionDescriptionInterface> SessionMuxParseOffer(const std::string& text) {
  auto desc = std::make_unique<webrtc::JsepSessionDescription>(webrtc::SdpType::kOffer);
  webrtc::SdpReadError error;
  if (!webrtc::ParseSdpText(text, desc.get(), &error)) return nullptr;
  return desc;
}

std::string SessionMuxText(const webrtc::SessionDescriptionInterface* desc) {
  std::string text;
  if (desc) desc->ToString(&text);
  return text;
}

}  // namespace

// ----- adapters ---------------------------------------------------------

CreateSessionDescriptionObserverMux::CreateSessionDescriptionObserverMux(
    PCSessionMux* mux, std::string stream_id, std::string event_session_id,
    std::string peer_connection_id, std::string conn_id, std::shared_ptr<EngineContext> context)
    : mux_(mux),
      mux_handle_(mux ? mux->GetHandle() : AliveGuard::Handle()),
      stream_id_(std::move(stream_id)),
      event_session_id_(std::move(event_session_id)),
      peer_connection_id_(std::move(peer_connection_id)),
      conn_id_(std::move(conn_id)),
      context_(std::move(context)) {}

CreateSessionDescriptionObserverMux::~CreateSessionDescriptionObserverMux() { Invalidate(); }

void CreateSessionDescriptionObserverMux::OnSuccess(webrtc::SessionDescriptionInterface* desc) {
  Deliver(std::unique_ptr<webrtc::SessionDescriptionInterface>(desc), true, std::string());
}

void CreateSessionDescriptionObserverMux::OnFailure(webrtc::RTCError error) {
  Deliver(nullptr, false, error.message());
}

void CreateSessionDescriptionObserverMux::Deliver(
    std::unique_ptr<webrtc::SessionDescriptionInterface> desc, bool success, std::string error) {
  rtc::scoped_refptr<CreateSessionDescriptionObserverMux> self(this);
  std::shared_ptr<webrtc::SessionDescriptionInterface> held(std::move(desc));
  SessionMuxPost(context_, this, [self, held, success, error]() mutable {
    if (!self->mux_) return;
    AliveGuard::Ref ref = self->mux_handle_.Lock();
    if (!ref) return;
    PCSessionMux* mux = self->mux_;
    if (self->peer_connection_id_ != mux->GetPeerConnectionId()) {
      ReportRtcInvokeStatus(self->context_, SessionMuxRoomUserKey(self->context_),
                            self->peer_connection_id_ + ":" + mux->GetPeerConnectionId(), 0,
                            success ? "PCSessionMux::CreateSessionDescriptionObserverMux::OnSuccess"
                                    : "PCSessionMux::CreateSessionDescriptionObserverMux::OnFailure",
                            std::string(), 0);
      return;
    }
    if (success) {
      std::unique_ptr<webrtc::SessionDescriptionInterface> owned =
          held ? held->CloneInterface() : nullptr;
      held.reset();
      mux->OnCreateSDPSuccess(std::move(owned), self->stream_id_, self->event_session_id_,
                              self->peer_connection_id_, self->conn_id_);
    } else {
      mux->OnCreateSDPFailed(self->stream_id_, error, self->event_session_id_,
                             self->peer_connection_id_, self->conn_id_);
    }
  });
}

SetSessionDescriptionObserverMux::SetSessionDescriptionObserverMux(
    int32_t is_local, PCSessionMux* mux, int64_t created_ticks, std::string stream_id,
    std::shared_ptr<EngineContext> context)
    : is_local_(is_local),
      mux_(mux),
      mux_handle_(mux ? mux->GetHandle() : AliveGuard::Handle()),
      created_ticks_(created_ticks),
      stream_id_(std::move(stream_id)),
      context_(std::move(context)) {}

SetSessionDescriptionObserverMux::~SetSessionDescriptionObserverMux() { Invalidate(); }

void SetSessionDescriptionObserverMux::OnSuccess() { Deliver(true, std::string()); }

void SetSessionDescriptionObserverMux::OnFailure(webrtc::RTCError error) {
  Deliver(false, error.message());
}

void SetSessionDescriptionObserverMux::Deliver(bool success, std::string error) {
  rtc::scoped_refptr<SetSessionDescriptionObserverMux> self(this);
  // The adapter is reused: the values of this request travel with it.
  const std::string stream_id = stream_id_;
  const std::string event_session_id = event_session_id_;
  const std::string peer_connection_id = peer_connection_id_;
  const bool notify = notify_;
  SessionMuxPost(context_, this, [self, success, error, stream_id, event_session_id,
                                  peer_connection_id, notify]() {
    if (!self->mux_) return;
    AliveGuard::Ref ref = self->mux_handle_.Lock();
    if (!ref) return;
    PCSessionMux* mux = self->mux_;
    if (peer_connection_id != mux->GetPeerConnectionId()) {
      if (success) {
        ReportRtcInvokeStatus(self->context_, SessionMuxRoomUserKey(self->context_),
                              peer_connection_id + ":" + mux->GetPeerConnectionId(), 0,
                              "PCSessionMux::SetSessionDescriptionObserverMux::OnSuccess",
                              std::string(), 0);
      }
      return;
    }
    if (success) {
      mux->OnSetSDPSuccess(self->is_local_, self->created_ticks_, stream_id, notify,
                           event_session_id, peer_connection_id);
    } else {
      mux->OnSetSDPFailed(self->is_local_, stream_id, error, peer_connection_id);
    }
  });
}

// ----- PCSessionMux -----------------------------------------------------

PCSessionMux::PCSessionMux(std::shared_ptr<EngineContext> context)
    : engine_context_(std::move(context)) {}

PCSessionMux::~PCSessionMux() {
  Invalidate();
  DetachAdapters();
}

void PCSessionMux::PostToWorker(std::function<void()> task) {
  SessionMuxPost(engine_context_, this, std::move(task));
}

void PCSessionMux::DetachAdapters() {
  for (auto& entry : create_observers_) entry.second->Detach();
  for (auto* map : {&set_local_observers_, &reapply_local_observers_, &set_remote_observers_}) {
    for (auto& entry : *map) entry.second->Detach();
  }
}

void PCSessionMux::Start() {
  std::shared_ptr<RoomConfigManager> manager = GetRoomConfigManager(engine_context_);
  room_observer_ = manager ? static_cast<SessionMuxObserver*>(manager.get()) : nullptr;
  signaling_manager_ = GetSignalingManager(engine_context_);
  started_ = true;
  ResetPeerConnection();
}

void PCSessionMux::Stop() {
  // No bus listener of type 0x1000E is registered in this build.
  room_observer_ = nullptr;
  media_stream_.clear();
  pending_first_packets_.clear();
  RefreshTrackRoutes();
  if (pc_mux_) {
    pc_mux_->Close();
    pc_mux_ = nullptr;
  }
  DetachAdapters();
  peer_connection_id_.clear();
  RefreshTrackRoutes();
  started_ = false;
}

void PCSessionMux::ResetPeerConnection() {
  if (pc_mux_) {
    pc_mux_->Close();
    pc_mux_ = nullptr;
  }
  peer_connection_id_ = GenerateRandomId();
  last_seq_id_ = -1;
  local_sdp_.clear();
  offer_status_ = 0;
  media_stream_.clear();
  pending_first_packets_.clear();
  RefreshTrackRoutes();
  CreatePeerConnection();
  StartJoinOffer();
  if (audio_volume_interval_ > 0 && pc_mux_) {
    vexa::ReportAudioVolumeParameters parameters;
    parameters.interval_ms = audio_volume_interval_;
    pc_mux_->SetReportAudioVolumeParameters(parameters);
  }
}

void PCSessionMux::CreatePeerConnection() {
  std::shared_ptr<PeerConnectionFactoryWrapper> wrapper =
      GetPeerConnectionFactoryWrapper(engine_context_);
  webrtc::PeerConnectionFactoryInterface* factory = wrapper ? wrapper->GetFactory() : nullptr;
  if (!factory) return;
  // The transport kind of the signaling manager has no definition in this
  // build. The peer connection verifies DTLS and refuses a description
  // without a fingerprint, so the descriptions keep their fingerprint and
  // setup lines (kind 1); ICE lines are dropped as for every kind.
  transport_kind_ = 1;
  factory->SetOptions(factory->GetOptions());
  webrtc::PeerConnectionInterface::RTCConfiguration configuration;
  configuration.bundle_policy = webrtc::PeerConnectionInterface::kBundlePolicyMaxBundle;
  configuration.conn_id = conn_id_;
  webrtc::PeerConnectionDependencies dependencies(this);
  // Media sections ride the signaling channel's connected ICE/DTLS link.
  dependencies.pre_ice_transport_factory = MakeSignalingLinkTransportFactory(engine_context_);
  const int32_t thread_ids[] = {kComponentPcSignalThread, kComponentNetworkThread,
                                kComponentPcWorkerThread};
  for (int i = 0; i < 3; ++i) {
    held_threads_[i] = engine_context_->GetComponentAs<rtc::Thread>(thread_ids[i]);
  }
  pc_mux_ = factory->CreatePeerConnection(configuration, std::move(dependencies));
}

void PCSessionMux::StartJoinOffer() {
  create_start_time_ns_ = SessionMuxNowNs();
  CreateOfferInternal(std::string(), 1);
}

void PCSessionMux::CreateOfferInternal(const std::string& stream_id, int32_t layers) {
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "CreateOfferInternal, stream_id:" << stream_id;
  if (!pc_mux_) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "CreateOfferInternal, pc_mux_ == nullptr";
    return;
  }
  webrtc::PeerConnectionInterface::RTCOfferAnswerOptions options;
  options.offer_to_receive_audio = 1;
  options.offer_to_receive_video =
      engine_context_ && engine_context_->HasComponent(kComponentMediaControlConfig) ? 1 : -1;
  options.voice_activity_detection = true;
  options.ice_restart = false;
  options.use_rtp_mux = true;
  options.num_simulcast_layers = layers;
  std::string event_session_id;
  auto entry = media_stream_.find(stream_id);
  if (!stream_id.empty() && entry != media_stream_.end()) {
    event_session_id = entry->second.event_session_id;
  }
  rtc::scoped_refptr<CreateSessionDescriptionObserverMux> adapter(
      new rtc::RefCountedObject<CreateSessionDescriptionObserverMux>(
          this, stream_id, event_session_id, peer_connection_id_, conn_id_, engine_context_));
  create_observers_[GenerateRandomId()] = adapter;
  offer_status_ = 1;
  pc_mux_->CreateOffer(adapter.get(), options);
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "CreateOfferInternal End, stream_id" << stream_id;
}

void PCSessionMux::RunPending(const PendingStreamOperation& op) {
  if (op.op == "sub") {
    Subscribe(op.stream_id, op.sdp_observer, op.audio_receive_observer, op.video_receive_observer,
              op.event_session_id);
  } else if (op.op == "pub") {
    Publish(op.stream_id, op.media_stream, op.sdp_observer, op.audio_send_observer,
            op.video_send_observer, op.event_session_id, op.audio_send_encodings);
  }
}

void PCSessionMux::RunPendingSubscribes() {
  std::vector<PendingStreamOperation> subs;
  for (auto it = pending_operations_.begin(); it != pending_operations_.end();) {
    if (it->second.op == "sub") {
      subs.push_back(it->second);
      it = pending_operations_.erase(it);
    } else {
      ++it;
    }
  }
  for (const PendingStreamOperation& op : subs) RunPending(op);
}

void PCSessionMux::RunPendingPublishes() {
  while (offer_status_ != 1 && offer_status_ != 2 && offer_status_ != 3) {
    auto it = pending_operations_.begin();
    while (it != pending_operations_.end() && it->second.op != "pub") ++it;
    if (it == pending_operations_.end()) return;
    PendingStreamOperation op = it->second;
    pending_operations_.erase(it);
    RunPending(op);
  }
}

void PCSessionMux::OnCreateSDPSuccess(std::unique_ptr<webrtc::SessionDescriptionInterface> desc,
                                      const std::string& stream_id,
                                      const std::string& event_session_id,
                                      const std::string& peer_connection_id,
                                      const std::string& conn_id) {
  offer_status_ = 2;
  if (!stream_id.empty() && media_stream_.count(stream_id) == 0) {
    if (pending_operations_.empty()) {
      offer_status_ = 0;
      return;
    }
    PendingStreamOperation op = pending_operations_.begin()->second;
    pending_operations_.erase(pending_operations_.begin());
    if (op.op == "pub") offer_status_ = 0;
    RunPending(op);
    return;
  }
  local_sdp_ = vexa::StripTransportLines(SessionMuxText(desc.get()), transport_kind_);
  if (!stream_id.empty()) {
    auto entry = media_stream_.find(stream_id);
    if (entry != media_stream_.end() && entry->second.sdp_observer) {
      entry->second.sdp_observer->OnCreateSessionDescription(stream_id, 0, "success",
                                                             peer_connection_id, event_session_id,
                                                             conn_id_);
    }
    RunPendingSubscribes();
    SetLocalSdpForStream(stream_id, event_session_id, false);
    return;
  }
  // The join offer.
  const std::string key = SessionMuxRoomUserKey(engine_context_);
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "rtc_create_offer, roomid: " << key
                                       << " message is: " << local_sdp_;
  offer_status_ = 0;
  if (room_observer_) room_observer_->OnSdpOfferCreateInAdvance(0, local_sdp_, conn_id);
  RunPendingSubscribes();
  RunPendingPublishes();
}

void PCSessionMux::OnCreateSDPFailed(const std::string& stream_id, const std::string& error,
                                     const std::string& event_session_id,
                                     const std::string& peer_connection_id,
                                     const std::string& conn_id) {
  offer_status_ = 0;
  local_sdp_.clear();
  auto entry = media_stream_.find(stream_id);
  if (entry != media_stream_.end() && entry->second.sdp_observer) {
    entry->second.sdp_observer->OnCreateSessionDescription(stream_id, 1, error, peer_connection_id,
                                                           event_session_id, conn_id_);
  }
  if (!stream_id.empty()) return;
  const std::string key = SessionMuxRoomUserKey(engine_context_);
  VD_LOG_TAG(kLogError, kSessionMuxTag) << "rtc_create_offer, roomid: " << key
                                        << " message is: " << error;
  ReportRtcInvokeStatus(engine_context_, key, error, 9999, "rtc_create_offer", std::string(),
                        static_cast<int32_t>((SessionMuxNowNs() - create_start_time_ns_) / 1000000));
  // The room treats every status but -1 as a ready offer: a failed join
  // offer reaches it as -1, so no join request goes out with an empty
  // description.
  if (room_observer_) room_observer_->OnSdpOfferCreateInAdvance(-1, local_sdp_, conn_id);
}

void PCSessionMux::SetLocalSdpForStream(const std::string& stream_id,
                                        const std::string& event_session_id, bool reapply) {
  if (local_sdp_.empty() || !pc_mux_) return;
  auto& adapters = reapply ? reapply_local_observers_ : set_local_observers_;
  rtc::scoped_refptr<SetSessionDescriptionObserverMux>& adapter = adapters[stream_id];
  if (!adapter) {
    adapter = rtc::scoped_refptr<SetSessionDescriptionObserverMux>(
        new rtc::RefCountedObject<SetSessionDescriptionObserverMux>(1, this, SessionMuxNowNs(),
                                                                     stream_id, engine_context_));
  }
  adapter->set_event_session_id(event_session_id);
  adapter->set_peer_connection_id(peer_connection_id_);
  adapter->set_notify(!reapply);
  adapter->set_tag(screen_publish_stream_id_);
  offer_status_ = 3;
  std::unique_ptr<webrtc::SessionDescriptionInterface> desc = SessionMuxParseOffer(local_sdp_);
  pc_mux_->SetLocalDescription(adapter.get(), desc.release());
}

void PCSessionMux::OnSetSDPSuccess(int32_t is_local, int64_t /*created_ticks*/,
                                   const std::string& stream_id, bool notify,
                                   const std::string& event_session_id,
                                   const std::string& peer_connection_id) {
  const bool current = peer_connection_id == peer_connection_id_;
  auto entry = media_stream_.find(stream_id);
  if (notify && current && entry != media_stream_.end() && entry->second.sdp_observer) {
    entry->second.sdp_observer->OnSetSessionDescription(is_local == 1, stream_id, 0, "success",
                                                        peer_connection_id,
                                                        entry->second.event_session_id, conn_id_);
  }
  if (is_local != 1) return;
  if (pc_mux_ && pc_mux_->local_description()) {
    local_sdp_ = SessionMuxText(pc_mux_->local_description());
  }
  entry = media_stream_.find(stream_id);
  if (entry != media_stream_.end() && entry->second.sdp_observer && current &&
      !entry->second.local_sdp_delivered && entry->second.event_session_id == event_session_id) {
    entry->second.local_sdp_delivered = true;
    entry->second.sdp_observer->OnLocalSdp(stream_id, local_sdp_, 0, "success", peer_connection_id,
                                           event_session_id, conn_id_);
  }
  offer_status_ = 4;
  RunPendingPublishes();
}

void PCSessionMux::OnSetSDPFailed(int32_t is_local, const std::string& stream_id,
                                  const std::string& error, const std::string& peer_connection_id) {
  if (is_local == 1) {
    offer_status_ = 0;
    local_sdp_.clear();
  }
  auto entry = media_stream_.find(stream_id);
  if (entry != media_stream_.end() && entry->second.sdp_observer &&
      peer_connection_id == peer_connection_id_) {
    entry->second.sdp_observer->OnSetSessionDescription(is_local == 1, stream_id, 1, error,
                                                        peer_connection_id,
                                                        entry->second.event_session_id, conn_id_);
  }
}

int PCSessionMux::Publish(const std::string& stream_id,
                          rtc::scoped_refptr<webrtc::MediaStreamInterface> media_stream,
                          StreamSdpObserver* sdp_observer,
                          AudioSendStreamObserver* audio_send_observer,
                          VideoSendStreamObserver* video_send_observer,
                          const std::string& event_session_id, bool audio_send_encodings) {
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Publish, stream_id:" << stream_id
                                       << ", offer_status:" << offer_status_;
  if (!pc_mux_) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Publish, pc_mux_ == nullptr, stream_id:" << stream_id;
    return -1;
  }
  if (media_stream_.count(stream_id) != 0) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Publish, already in media_stream, stream_id:"
                                         << stream_id;
    return -1;
  }
  if (offer_status_ == 1 || offer_status_ == 2 || offer_status_ == 3) {
    PendingStreamOperation op;
    op.op = "pub";
    op.stream_id = stream_id;
    op.media_stream = media_stream;
    op.sdp_observer = sdp_observer;
    op.audio_send_observer = audio_send_observer;
    op.video_send_observer = video_send_observer;
    op.event_session_id = event_session_id;
    op.audio_send_encodings = audio_send_encodings;
    pending_operations_[stream_id] = std::move(op);
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Publish End, stream_id:" << stream_id;
    return 0;
  }
  MediaStreamEntry entry;
  entry.media_stream = media_stream;
  entry.sdp_observer = sdp_observer;
  entry.audio_send_observer = audio_send_observer;
  entry.video_send_observer = video_send_observer;
  entry.event_session_id = event_session_id;
  entry.is_publish = 1;
  media_stream_[stream_id] = entry;
  int32_t layers = 1;
  const std::vector<std::string> stream_ids{stream_id};
  if (media_stream) {
    media_stream->SetFirstPacketObserver(this);
    webrtc::AudioTrackVector audio = media_stream->GetAudioTracks();
    // The encodings form of AddTrack is not part of this build's peer
    // connection: audio encodings are asked for but the track goes in with
    // its stream ids.
    if (!audio.empty()) {
      if (audio_send_encodings && audio_send_observer) {
        std::vector<webrtc::RtpEncodingParameters> encodings;
        audio_send_observer->GetSendEncodings(stream_id, &encodings);
      }
      (void)pc_mux_->AddTrack(audio.front(), stream_ids);
    }
  }
  if (video_send_observer) {
    std::vector<webrtc::RtpEncodingParameters> encodings;
    video_send_observer->GetSendEncodings(stream_id, &encodings);
    if (media_stream) {
      webrtc::VideoTrackVector video = media_stream->GetVideoTracks();
      if (!video.empty()) (void)pc_mux_->AddTrack(video.front(), stream_ids);
    }
    layers = encodings.empty() ? 1 : static_cast<int32_t>(encodings.size());
  }
  RefreshTrackRoutes();
  CreateOfferInternal(stream_id, layers);
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Publish End, stream_id:" << stream_id;
  return 0;
}

int PCSessionMux::Publish(const std::string& stream_id, StreamSdpObserver* sdp_observer,
                          AudioSendStreamObserver* audio_send_observer,
                          VideoSendStreamObserver* video_send_observer,
                          const std::string& event_session_id, bool audio_send_encodings) {
  auto it = local_media_streams_.find(stream_id);
  if (it == local_media_streams_.end()) return -1;
  return Publish(stream_id, it->second, sdp_observer, audio_send_observer, video_send_observer,
                 event_session_id, audio_send_encodings);
}

int PCSessionMux::Subscribe(const std::string& stream_id, StreamSdpObserver* sdp_observer,
                            AudioReceiveStreamObserver* audio_receive_observer,
                            VideoReceiveStreamObserver* video_receive_observer,
                            const std::string& event_session_id) {
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Subscribe, stream_id:" << stream_id
                                       << ", offer_sdp:" << (local_sdp_.empty() ? 1 : 0)
                                       << ", offer_status:" << offer_status_;
  if (!pc_mux_) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Subscribe, pc_mux_ == nullptr, stream_id:"
                                         << stream_id;
    return -1;
  }
  if (media_stream_.count(stream_id) != 0) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Subscribe, already in media_stream, stream_id:"
                                         << stream_id;
    return -1;
  }
  MediaStreamEntry entry;
  entry.sdp_observer = sdp_observer;
  entry.audio_receive_observer = audio_receive_observer;
  entry.video_receive_observer = video_receive_observer;
  entry.event_session_id = event_session_id;
  entry.is_publish = 0;
  if (!local_sdp_.empty()) {
    if (offer_status_ == 0 && !pc_mux_->local_description()) {
      SetLocalSdpForStream(std::string(), std::string(), true);
    }
    entry.local_sdp_delivered = true;
    media_stream_[stream_id] = entry;
    if (sdp_observer) {
      const std::string pc_id = peer_connection_id_;
      sdp_observer->OnCreateSessionDescription(stream_id, 0, "success", pc_id, event_session_id,
                                               conn_id_);
      sdp_observer->OnSetSessionDescription(true, stream_id, 0, "success", pc_id,
                                            event_session_id, conn_id_);
      sdp_observer->OnLocalSdp(stream_id, local_sdp_, 0, "success", pc_id, event_session_id,
                               conn_id_);
    }
  } else if (offer_status_ == 1) {
    PendingStreamOperation op;
    op.op = "sub";
    op.stream_id = stream_id;
    op.sdp_observer = sdp_observer;
    op.audio_receive_observer = audio_receive_observer;
    op.video_receive_observer = video_receive_observer;
    op.event_session_id = event_session_id;
    pending_operations_[stream_id] = std::move(op);
  } else {
    media_stream_[stream_id] = entry;
    CreateOfferInternal(stream_id, 1);
  }
  RefreshTrackRoutes();
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Subscribe End, stream_id" << stream_id;
  return 0;
}

int PCSessionMux::Unpublish(const std::string& stream_id) {
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Unpublish, stream_id:" << stream_id;
  pending_operations_.erase(stream_id);
  if (!pc_mux_) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Unpublish, pc_mux_ == nullptr, stream_id:"
                                         << stream_id;
    return -1;
  }
  auto entry = media_stream_.find(stream_id);
  if (entry == media_stream_.end()) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Unpublish, not in media_stream, stream_id:"
                                         << stream_id;
    return -1;
  }
  if (entry->second.media_stream) pc_mux_->RemoveStream(entry->second.media_stream.get());
  media_stream_.erase(entry);
  RefreshTrackRoutes();
  local_sdp_ = vexa::StripTransportLines(vexa::RemoveStreamSsrcLines(local_sdp_, stream_id, "both"),
                                         transport_kind_);
  offer_status_ = 0;
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Unpublish End, stream_id:" << stream_id;
  return 0;
}

int PCSessionMux::Unsubscribe(const std::string& stream_id) {
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Unsubscribe, stream_id:" << stream_id;
  pending_operations_.erase(stream_id);
  if (!pc_mux_) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Unsubscribe, pc_mux_ == nullptr, stream_id:"
                                         << stream_id;
    return -1;
  }
  auto entry = media_stream_.find(stream_id);
  if (entry == media_stream_.end()) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Unsubscribe, not in media_stream, stream_id:"
                                         << stream_id;
    return -1;
  }
  SetRemoteSdpInternal(RemoveMediaStreamFromRemoteSDP(stream_id, "both"), stream_id, "Unsubscribe",
                       false);
  media_stream_.erase(stream_id);
  pending_first_packets_.erase(stream_id);
  {
    std::lock_guard<std::mutex> lock(track_cache_mutex_);
    audio_receive_track_cache_.erase(stream_id);
    video_receive_track_cache_.erase(stream_id);
  }
  RefreshTrackRoutes();
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "Unsubscribe End, stream_id:" << stream_id;
  return 0;
}

// ----- remote descriptions -----

int PCSessionMux::SetRemoteSdp(const std::string& sdp, const std::string& stream_id,
                               int32_t seq_id, const std::string& /*unused*/, bool is_incranswer,
                               bool is_dummy, int32_t track_type) {
  VD_LOG_TAG(kLogInfo, kSessionMuxTag)
      << "SetRemoteSdp, stream_id:" << stream_id << ", isIncranswer:" << (is_incranswer ? 1 : 0)
      << ", track_type:" << track_type << ", last_seq_id:" << last_seq_id_ << ", seqid:" << seq_id
      << ", is_dummy:" << (is_dummy ? 1 : 0);
  if (!is_incranswer) {
    if (last_seq_id_ < seq_id) {
      if (!is_dummy) last_seq_id_ = seq_id;
    } else if (!is_dummy) {
      return -1;
    }
    const std::string text =
        sdp.empty() ? RemoveMediaStreamFromRemoteSDP(stream_id, vexa::SdpMediaTypeName(track_type))
                    : sdp;
    SetRemoteSdpInternal(text, stream_id, "setRemoteSdp", !sdp.empty());
    return 0;
  }
  auto entry = media_stream_.find(stream_id);
  if (entry == media_stream_.end()) return -1;
  if (entry->second.last_seq_id >= seq_id && !sdp.empty()) return -1;
  if (seq_id > entry->second.last_seq_id) entry->second.last_seq_id = seq_id;
  const std::string merged = MergeIncrementalAnswer(stream_id, sdp, track_type);
  ReportRtcInvokeStatus(engine_context_, SessionMuxRoomUserKey(engine_context_), merged, 0,
                        "PCSessionMux::SetRemoteSdpInternal", std::string(), 0);
  SetRemoteSdpInternal(merged, stream_id, "setRemoteSdp", true);
  return 0;
}

std::string PCSessionMux::MergeIncrementalAnswer(const std::string& stream_id,
                                                 const std::string& text, int32_t track_type) {
  // The streams' lines live in their entries; the edit works on a copy.
  vexa::IncrementalAnswerStore store;
  store.remote_sdp_base = remote_sdp_base_;
  for (const auto& [id, entry] : media_stream_) {
    store.streams[id] = {entry.audio_ssrc_lines, entry.video_ssrc_lines, entry.is_publish != 0};
  }
  const std::string merged = vexa::MergeIncrementalAnswer(&store, stream_id, text, track_type);
  remote_sdp_base_ = store.remote_sdp_base;
  for (auto& [id, entry] : media_stream_) {
    auto it = store.streams.find(id);
    if (it == store.streams.end()) continue;
    entry.audio_ssrc_lines = it->second.audio_ssrc_lines;
    entry.video_ssrc_lines = it->second.video_ssrc_lines;
  }
  return merged;
}

std::string PCSessionMux::RemoveMediaStreamFromRemoteSDP(const std::string& stream_id,
                                                         const std::string& type_name) {
  const webrtc::SessionDescriptionInterface* remote =
      pc_mux_ ? pc_mux_->remote_description() : nullptr;
  if (!remote) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "get null remote_description!";
    return std::string();
  }
  return vexa::RemoveStreamSsrcLines(SessionMuxText(remote), stream_id, type_name);
}

void PCSessionMux::SetRemoteSdpInternal(const std::string& sdp, const std::string& stream_id,
                                        const std::string& operation, bool notify) {
  if (sdp.empty()) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "SetRemoteSdpInternal, remote_sdp empty, stream_id:"
                                         << stream_id;
    return;
  }
  if (!pc_mux_) return;
  if (pc_mux_->signaling_state() == webrtc::PeerConnectionInterface::kStable) {
    SetLocalSdpForStream(stream_id, std::string(), true);
  }
  if (pc_mux_->signaling_state() == webrtc::PeerConnectionInterface::kHaveLocalOffer) {
    const std::string edited = vexa::StripTransportLines(sdp, transport_kind_);
    rtc::scoped_refptr<SetSessionDescriptionObserverMux>& adapter =
        set_remote_observers_[stream_id];
    if (!adapter) {
      adapter = rtc::scoped_refptr<SetSessionDescriptionObserverMux>(
          new rtc::RefCountedObject<SetSessionDescriptionObserverMux>(0, this, SessionMuxNowNs(),
                                                                       stream_id, engine_context_));
    }
    adapter->set_notify(notify);
    adapter->set_tag(screen_subscribe_stream_id_);
    if (notify) {
      adapter->set_event_session_id(std::string());
      adapter->set_peer_connection_id(peer_connection_id_);
    }
    ReportRtcInvokeStatus(engine_context_, SessionMuxRoomUserKey(engine_context_), edited, 0,
                          "SetRemoteSdpInternal", stream_id, 0);
    auto desc = std::make_unique<webrtc::JsepSessionDescription>(webrtc::SdpType::kAnswer);
    webrtc::SdpReadError error;
    webrtc::SessionDescriptionInterface* parsed =
        webrtc::ParseSdpText(edited, desc.get(), &error) ? desc.release() : nullptr;
    pc_mux_->SetRemoteDescription(adapter.get(), parsed, std::string());
  } else {
    auto entry = media_stream_.find(stream_id);
    if (entry != media_stream_.end() && entry->second.sdp_observer) {
      entry->second.sdp_observer->OnSetSessionDescription(
          false, stream_id, 1, "not has local offer " + operation, peer_connection_id_,
          entry->second.event_session_id, conn_id_);
    }
  }
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "SetRemoteSdpInternal End, stream_id" << stream_id;
}

void PCSessionMux::SetConnId(const std::string& conn_id) {
  conn_id_ = conn_id;
  if (pc_mux_) pc_mux_->SetConnId(conn_id);
}

void PCSessionMux::RecreateIfStarted() {
  if (started_) ResetPeerConnection();
}

void PCSessionMux::DestroyAllTransports() {
  last_seq_id_ = -1;
  if (pc_mux_) pc_mux_->DestroyAllTransports();
}

void PCSessionMux::SetReportAudioVolumeParameters(
    const vexa::ReportAudioVolumeParameters& parameters) {
  if (pc_mux_) pc_mux_->SetReportAudioVolumeParameters(parameters);
  audio_volume_interval_ = parameters.interval_ms;
}

namespace {

std::vector<AudioLevelEntry> SessionMuxLevelEntries(const Json::Value& list) {
  std::vector<AudioLevelEntry> entries;
  if (!list.isArray()) return entries;
  for (const Json::Value& item : list) {
    if (!item.isObject()) continue;
    AudioLevelEntry entry;
    if (item["stream_id"].isString()) entry.stream_id = item["stream_id"].asString();
    if (item["level"].isInt()) entry.level = item["level"].asInt();
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

void PCSessionMux::OnAudioVolumeReport(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) {
    return;
  }
  auto report = std::make_shared<AudioLevelReport>();
  report->local_entries = SessionMuxLevelEntries(root["local"]);
  report->remote_entries = SessionMuxLevelEntries(root["remote"]);
  if (root["local_level"].isInt()) report->local_total_level = root["local_level"].asInt();
  if (root["remote_level"].isInt()) report->remote_total_level = root["remote_level"].asInt();
  PostToWorker([this, report]() {
    if (room_observer_) room_observer_->OnAudioLevelReport(*report);
    // The same volumes become the application's remote audio properties.
    RemoteAudioVolumeReport properties;
    for (const AudioLevelEntry& entry : report->remote_entries) {
      RemoteAudioVolumeRecord record;
      record.key = entry.stream_id;
      record.volume = entry.level;
      properties.streams.push_back(std::move(record));
    }
    properties.total_volume = report->remote_total_level;
    ReportRemoteAudioProperties(engine_context_, properties);
  });
}

bool PCSessionMux::RegisterLocalMediaStream(
    const std::string& stream_id, rtc::scoped_refptr<webrtc::AudioTrackInterface> audio_track,
    rtc::scoped_refptr<webrtc::VideoTrackInterface> video_track) {
  if (local_media_streams_.count(stream_id) != 0) return false;
  std::shared_ptr<PeerConnectionFactoryWrapper> wrapper =
      GetPeerConnectionFactoryWrapper(engine_context_);
  webrtc::PeerConnectionFactoryInterface* factory = wrapper ? wrapper->GetFactory() : nullptr;
  if (!factory) return false;
  rtc::scoped_refptr<webrtc::MediaStreamInterface> stream =
      factory->CreateLocalMediaStream(stream_id);
  if (!stream) return false;
  if (video_track) stream->AddTrack(video_track.get());
  if (audio_track) stream->AddTrack(audio_track.get());
  local_media_streams_[stream_id] = stream;
  return true;
}

void PCSessionMux::UnregisterLocalMediaStream(const std::string& stream_id) {
  local_media_streams_.erase(stream_id);
}

namespace {

// Made for one statistics request; hands the report and the peer
// connection id of the request to the caller's callback.
class SessionMuxStatsCallbackAdapter : public webrtc::RTCStatsCollectorCallback {
 public:
  SessionMuxStatsCallbackAdapter(StatsReportSource::Callback callback, std::string pc_id)
      : callback_(std::move(callback)), peer_connection_id_(std::move(pc_id)) {}
  void OnStatsReady(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& report) override {
    if (!callback_) return;
    rtc::scoped_refptr<const webrtc::RTCStatsReport> keep = report;
    StatsReportRef shared(keep.get(), [keep](const webrtc::RTCStatsReport*) {});
    callback_(shared, peer_connection_id_);
  }

 private:
  StatsReportSource::Callback callback_;
  std::string peer_connection_id_;
};

}  // namespace

int PCSessionMux::GetStats(Callback callback) {
  if (!pc_mux_) return -1;
  rtc::scoped_refptr<SessionMuxStatsCallbackAdapter> adapter(
      new rtc::RefCountedObject<SessionMuxStatsCallbackAdapter>(std::move(callback),
                                                                peer_connection_id_));
  pc_mux_->GetStats(adapter.get());
  return 0;
}

// ----- peer-connection events -----

namespace {

const char* SessionMuxIceStateName(int32_t state) {
  static const char* const kNames[] = {"NEW",    "CHECKING",     "CONNECTED", "COMPLETED",
                                       "FAILED", "DISCONNECTED", "CLOSED"};
  return state >= 0 && state <= 6 ? kNames[state] : "CLOSED";
}

}  // namespace

void PCSessionMux::OnIceConnectionChange(
    webrtc::PeerConnectionInterface::IceConnectionState new_state) {
  const int32_t state = static_cast<int32_t>(new_state);
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "OnIceConnectionChange " << SessionMuxIceStateName(state);
  // The ICE-state event of the event reporter is not part of this build.
  const std::string pc_id = SharedPeerConnectionId();
  PostToWorker([this, pc_id, state]() {
    if (pc_id != peer_connection_id_) return;
    if (state == 4) local_sdp_.clear();
    if (room_observer_) room_observer_->OnIceConnectionChange(state, 0);
  });
}

void PCSessionMux::OnIceMediaTimeout(int32_t kind, int32_t value) {
  VD_LOG_TAG(kLogInfo, kSessionMuxTag)
      << "OnIceMediaTimeout "
      << (kind == 0 ? "ICETIMEOUT_MEDIACONNTECTED" : "ICETIMEOUT_MEDIATIMEOUT") << " " << value;
}

void PCSessionMux::OnIceGatheringChange(
    webrtc::PeerConnectionInterface::IceGatheringState new_state) {
  const int32_t state = static_cast<int32_t>(new_state);
  PostToWorker([this, state]() {
    if (!pc_mux_) return;
    ice_gathering_state_ = state;
    if (state == 2 && pc_mux_->local_description()) {
      local_sdp_ = SessionMuxText(pc_mux_->local_description());
    }
  });
}

void PCSessionMux::OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) {
  if (stream) stream->SetFirstPacketObserver(this);
}

void PCSessionMux::OnFirstPacketArrived(const std::string& stream_id,
                                        const std::string& media_type, int64_t value) {
  PostToWorker([this, stream_id, media_type, value]() {
    if (media_type != "audio" && media_type != "video") return;
    const bool audio = media_type == "audio";
    auto it = media_stream_.find(stream_id);
    if (it != media_stream_.end()) {
      MediaStreamEntry& entry = it->second;
      StreamFirstPacketObserver* send =
          audio ? static_cast<StreamFirstPacketObserver*>(entry.audio_send_observer)
                : static_cast<StreamFirstPacketObserver*>(entry.video_send_observer);
      StreamFirstPacketObserver* receive =
          audio ? static_cast<StreamFirstPacketObserver*>(entry.audio_receive_observer)
                : static_cast<StreamFirstPacketObserver*>(entry.video_receive_observer);
      const std::string esid = entry.event_session_id;
      if (send) send->OnFirstPacket(stream_id, value, peer_connection_id_, esid, conn_id_);
      if (receive) receive->OnFirstPacket(stream_id, value, peer_connection_id_, esid, conn_id_);
      return;
    }
    ReportRtcInvokeStatus(engine_context_, SessionMuxRoomUserKey(engine_context_), media_type, 0,
                          "PCSessionMux::OnFirstPacketArrived", stream_id, 0);
    auto record = std::make_shared<FirstPacketRecord>(
        FirstPacketRecord{media_type, stream_id, peer_connection_id_, value});
    PendingFirstPackets& pending = pending_first_packets_[stream_id];
    (audio ? pending.audio : pending.video) = std::move(record);
  });
}

void PCSessionMux::ReplayMeidaStreamCallback(const std::string& stream_id) {
  auto pending = pending_first_packets_.find(stream_id);
  auto it = media_stream_.find(stream_id);
  if (pending == pending_first_packets_.end() || it == media_stream_.end()) return;
  ReportRtcInvokeStatus(engine_context_, SessionMuxRoomUserKey(engine_context_), std::string(), 0,
                        "PCSessionMux::ReplayMeidaStreamCallback", stream_id, 0);
  MediaStreamEntry& entry = it->second;
  const PendingFirstPackets held = pending->second;
  if (held.audio) {
    if (entry.audio_send_observer) {
      entry.audio_send_observer->OnFirstPacket(held.audio->stream_id, held.audio->value,
                                               peer_connection_id_, entry.event_session_id,
                                               conn_id_);
    }
    if (entry.audio_receive_observer) {
      entry.audio_receive_observer->OnFirstPacket(held.audio->stream_id, held.audio->value,
                                                  peer_connection_id_, entry.event_session_id,
                                                  conn_id_);
    }
  }
  if (held.video) {
    if (entry.video_send_observer) {
      entry.video_send_observer->OnFirstPacket(held.video->stream_id, held.video->value,
                                               peer_connection_id_, entry.event_session_id,
                                               conn_id_);
    }
    if (entry.video_receive_observer) {
      entry.video_receive_observer->OnFirstPacket(held.video->stream_id, held.video->value,
                                                  peer_connection_id_, entry.event_session_id,
                                                  conn_id_);
    }
  }
  pending_first_packets_.erase(stream_id);
}

// ----- track side -----

void PCSessionMux::RefreshTrackRoutes() {
  std::map<std::string, TrackRoute> routes;
  for (const auto& [id, entry] : media_stream_) {
    routes[id] = {entry.audio_receive_observer, entry.video_receive_observer,
                  entry.audio_send_observer, entry.video_send_observer};
  }
  std::lock_guard<std::mutex> lock(track_cache_mutex_);
  track_routes_.swap(routes);
  shared_peer_connection_id_ = peer_connection_id_;
}

std::string PCSessionMux::SharedPeerConnectionId() {
  std::lock_guard<std::mutex> lock(track_cache_mutex_);
  return shared_peer_connection_id_;
}

bool PCSessionMux::FindTrackRoute(const std::string& stream_id, TrackRoute* route) {
  std::lock_guard<std::mutex> lock(track_cache_mutex_);
  auto it = track_routes_.find(stream_id);
  if (it == track_routes_.end()) return false;
  *route = it->second;
  return true;
}

#define SESSION_MUX_PREPARE(NAME, FIELD, PARAMS)                                                  \
  void PCSessionMux::NAME(const std::string& stream_id, PARAMS* params) {                        \
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << #NAME ", stream_id" << stream_id;                   \
    TrackRoute route;                                                                            \
    if (!FindTrackRoute(stream_id, &route)) return;                                              \
    if (route.FIELD) {                                                                           \
      route.FIELD->NAME(stream_id, params);                                                      \
      return;                                                                                    \
    }                                                                                            \
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << #NAME " stream_observer_ not found, stream_id"      \
                                         << stream_id;                                           \
  }
SESSION_MUX_PREPARE(OnPrepareVideoSendTrack, video_send, vexa::VXVideoSendParameters)
SESSION_MUX_PREPARE(OnPrepareVideoReceiveTrack, video_receive, vexa::VXVideoRecvParameters)
SESSION_MUX_PREPARE(OnPrepareAudioSendTrack, audio_send, vexa::VXAudioSendParameters)
SESSION_MUX_PREPARE(OnPrepareAudioReceiveTrack, audio_receive, vexa::VXAudioRecvParameters)
#undef SESSION_MUX_PREPARE

#define SESSION_MUX_SEND_READY(NAME, FIELD, TRACK)                                                \
  void PCSessionMux::NAME(const std::string& stream_id, std::shared_ptr<TRACK> track) {          \
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << #NAME ", stream_id" << stream_id;                   \
    TrackRoute route;                                                                            \
    if (!FindTrackRoute(stream_id, &route)) return;                                              \
    if (route.FIELD) {                                                                           \
      route.FIELD->NAME(stream_id, std::move(track));                                            \
      return;                                                                                    \
    }                                                                                            \
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << #NAME " stream_observer_ not found, stream_id"      \
                                         << stream_id;                                           \
  }
SESSION_MUX_SEND_READY(OnVideoSendTrackReady, video_send, vexa::VXVideoSendTrackInterface)
SESSION_MUX_SEND_READY(OnAudioSendTrackReady, audio_send, vexa::VXAudioSendTrackInterface)
#undef SESSION_MUX_SEND_READY

#define SESSION_MUX_RECEIVE_READY(NAME, FIELD, TRACK, CACHE, CACHE_NAME)                          \
  void PCSessionMux::NAME(const std::string& stream_id, std::shared_ptr<TRACK> track) {          \
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << #NAME ", stream_id" << stream_id;                   \
    TrackRoute route;                                                                            \
    if (FindTrackRoute(stream_id, &route)) {                                                     \
      if (route.FIELD) {                                                                         \
        route.FIELD->NAME(stream_id, std::move(track));                                          \
      } else {                                                                                   \
        VD_LOG_TAG(kLogInfo, kSessionMuxTag) << #NAME " stream_observer_ not found, stream_id"  \
                                             << stream_id;                                       \
      }                                                                                          \
      return;                                                                                    \
    }                                                                                            \
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << CACHE_NAME " add, stream_id" << stream_id;          \
    std::lock_guard<std::mutex> lock(track_cache_mutex_);                                        \
    CACHE[stream_id] = std::move(track);                                                         \
  }
SESSION_MUX_RECEIVE_READY(OnVideoReceiveTrackReady, video_receive,
                          vexa::VXVideoReceiveTrackInterface, video_receive_track_cache_,
                          "video_receive_track_cache_")
SESSION_MUX_RECEIVE_READY(OnAudioReceiveTrackReady, audio_receive,
                          vexa::VXAudioReceiveTrackInterface, audio_receive_track_cache_,
                          "audio_receive_track_cache_")
#undef SESSION_MUX_RECEIVE_READY

#define SESSION_MUX_REMOVE(NAME, FIELD)                                                           \
  void PCSessionMux::NAME(const std::string& stream_id, const vexa::VXTrackInfo& /*info*/) {     \
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << #NAME ", stream_id" << stream_id;                   \
    TrackRoute route;                                                                            \
    if (FindTrackRoute(stream_id, &route) && route.FIELD) {                                      \
      VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "media stream " #NAME ", stream_id" << stream_id; \
      route.FIELD->NAME(stream_id);                                                              \
    }                                                                                            \
  }
SESSION_MUX_REMOVE(OnVideoSendTrackRemove, video_send)
SESSION_MUX_REMOVE(OnAudioSendTrackRemove, audio_send)
#undef SESSION_MUX_REMOVE

void PCSessionMux::OnVideoReceiveTrackRemove(const std::string& stream_id,
                                             const vexa::VXTrackInfo& /*info*/) {
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "OnVideoReceiveTrackRemove, stream_id" << stream_id;
  TrackRoute route;
  if (FindTrackRoute(stream_id, &route) && route.video_receive) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "media stream OnVideoReceiveTrackRemove, stream_id"
                                         << stream_id;
    route.video_receive->OnVideoReceiveTrackRemove(stream_id);
  }
  std::lock_guard<std::mutex> lock(track_cache_mutex_);
  video_receive_track_cache_.erase(stream_id);
}

void PCSessionMux::OnAudioReceiveTrackRemove(const std::string& stream_id,
                                             const vexa::VXTrackInfo& /*info*/) {
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "OnAudioReceiveTrackRemove, stream_id" << stream_id;
  TrackRoute route;
  if (FindTrackRoute(stream_id, &route) && route.audio_receive) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "media stream OnAudioReceiveTrackRemove, stream_id"
                                         << stream_id;
    route.audio_receive->OnAudioReceiveTrackRemove(stream_id);
  }
  std::lock_guard<std::mutex> lock(track_cache_mutex_);
  audio_receive_track_cache_.erase(stream_id);
}

void PCSessionMux::PostToWorkerQueue(std::function<void()> task) {
  const std::string pc_id = SharedPeerConnectionId();
  PostToWorker([this, pc_id, task = std::move(task)]() {
    if (!pc_mux_ || pc_id != peer_connection_id_ || !task) return;
    task();
  });
}

void PCSessionMux::GetExistingRtpReceiver(const std::string& stream_id,
                                          AudioReceiveStreamObserver* audio,
                                          VideoReceiveStreamObserver* video) {
  if (!pc_mux_) return;
  const std::string key = SessionMuxRoomUserKey(engine_context_);
  if (video) {
    std::lock_guard<std::mutex> lock(track_cache_mutex_);
    auto it = video_receive_track_cache_.find(stream_id);
    if (it != video_receive_track_cache_.end()) {
      video->OnVideoReceiveTrackReady(stream_id, it->second);
      video_receive_track_cache_.erase(it);
      ReportRtcInvokeStatus(engine_context_, key, "video", 0,
                            "PCSessionMux::GetExistingRtpReceiver::OnVideoReceiveTrackReady",
                            stream_id, 0);
    }
  }
  if (audio) {
    std::lock_guard<std::mutex> lock(track_cache_mutex_);
    auto it = audio_receive_track_cache_.find(stream_id);
    if (it != audio_receive_track_cache_.end()) {
      audio->OnAudioReceiveTrackReady(stream_id, it->second);
      audio_receive_track_cache_.erase(it);
      ReportRtcInvokeStatus(engine_context_, key, "audio", 0,
                            "PCSessionMux::GetExistingRtpReceiver::OnAudioReceiveTrackReady",
                            stream_id, 0);
    }
  }
}

int PCSessionMux::AddSubscribeStream(const std::string& stream_id,
                                     StreamSdpObserver* sdp_observer,
                                     AudioReceiveStreamObserver* audio,
                                     VideoReceiveStreamObserver* video,
                                     const std::string& event_session_id) {
  if (!pc_mux_ || media_stream_.count(stream_id) != 0) return -1;
  MediaStreamEntry entry;
  entry.sdp_observer = sdp_observer;
  entry.audio_receive_observer = audio;
  entry.video_receive_observer = video;
  entry.event_session_id = event_session_id;
  entry.is_publish = 0;
  media_stream_[stream_id] = entry;
  RefreshTrackRoutes();
  ReplayMeidaStreamCallback(stream_id);
  return 0;
}

int PCSessionMux::GetSignalingHalfValue() const {
  std::shared_ptr<SignalingManager> manager = signaling_manager_.lock();
  if (!manager) return 0;
  return SignalingManagerRttEstimate(*manager) / 2;
}

void PCSessionMux::SetStreamVideoDecoderConfig(const std::string& stream_id, int32_t selection) {
  if (!pc_mux_) {
    VD_LOG_TAG(kLogInfo, kSessionMuxTag)
        << "SetStreamVideoDecoderConfig, pc_mux_ == nullptr, stream_id:" << stream_id;
    return;
  }
  const int32_t type = selection == 1 || selection == 2 ? selection : 0;
  VD_LOG_TAG(kLogInfo, kSessionMuxTag) << "SetStreamVideoDecoderConfig, stream_id:" << stream_id
                                       << " type:" << type;
  pc_mux_->SetStreamSubscribeType(
      stream_id, static_cast<webrtc::PeerConnectionInterface::SubscribeTypeConfig>(type));
}

void PCSessionMux::NotifyRequestRejected() {
  if (room_observer_) room_observer_->OnIceConnectionChange(7, 1);
}

void PCSessionMux::OnVideoSubscribeStatusUpdated(const std::string& stream_id, bool subscribed) {
  if (pc_mux_) pc_mux_->OnVideoSubscribeStatusUpdated(stream_id, subscribed);
}

// ----- component steps -----

void CreatePCSessionMux(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentSessionMux)) return;
  auto mux = std::make_shared<PCSessionMux>(context);
  context->SetComponent<StatsReportSource>(kComponentSessionMux,
                                           std::static_pointer_cast<StatsReportSource>(mux));
}

void StartPCSessionMux(const std::shared_ptr<EngineContext>& context) {
  if (std::shared_ptr<PCSessionMux> mux = GetPCSessionMux(context)) {
    mux->Start();
    if (auto wrapper = GetPeerConnectionFactoryWrapper(context)) {
      wrapper->RegisterVXTrackObserver(mux.get());
    }
  }
}

void StopPCSessionMux(const std::shared_ptr<EngineContext>& context) {
  if (std::shared_ptr<PCSessionMux> mux = GetPCSessionMux(context)) {
    if (auto wrapper = GetPeerConnectionFactoryWrapper(context)) {
      wrapper->RegisterVXTrackObserver(nullptr);
    }
    mux->Stop();
  }
}

void DestroyPCSessionMux(const std::shared_ptr<EngineContext>& context) {
  if (GetPCSessionMux(context)) context->RemoveComponent(kComponentSessionMux);
}

std::shared_ptr<PCSessionMux> GetPCSessionMux(const std::shared_ptr<EngineContext>& context) {
  if (!context) return nullptr;
  return std::dynamic_pointer_cast<PCSessionMux>(
      context->GetComponentAs<StatsReportSource>(kComponentSessionMux));
}

}  // namespace vedodado
