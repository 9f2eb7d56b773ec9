#include "src/vexa/engine/webrtc/pc/rtp_transmission_manager.h"

#include <algorithm>

#include <utility>

#include "src/vexa/engine/webrtc/pc/rtp_random_id.h"
#include "src/vexa/engine/webrtc/pc/rtp_receiver.h"
#include "src/vexa/engine/webrtc/pc/rtp_sender.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_encoding_aliases.h"
#include "webrtc/rtc_base/logging.h"

namespace webrtc {
namespace {

const char* TransmissionMediaTypeText(cricket::MediaType type) {
  switch (type) {
    case cricket::MEDIA_TYPE_AUDIO: return "audio";
    case cricket::MEDIA_TYPE_VIDEO: return "video";
    default: return "data";
  }
}

cricket::MediaType TransmissionInfoMediaType(const vexa::VXTrackInfo& info) {
  return info.kind > 1 ? cricket::MEDIA_TYPE_VIDEO : cricket::MEDIA_TYPE_AUDIO;
}

// One encoding per layer, members by name; `extra` carries option_c,
// `plan_b` flag_c.
std::vector<RtpEncodingParameters> TransmissionEncodingsFromLayers(
    const std::vector<quill::TrackInitLayer>& layers, bool plan_b, bool extra) {
  std::vector<RtpEncodingParameters> encodings;
  for (const quill::TrackInitLayer& layer : layers) {
    RtpEncodingParameters e;
    e.max_bitrate_bps = layer.max_bitrate;
    encoding_alias::option_a(e) = layer.option_a;
    encoding_alias::layer_slot(e, 0) = layer.layer_slot_0;
    encoding_alias::layer_slot(e, 1) = layer.layer_slot_1;
    encoding_alias::layer_slot(e, 2) = layer.layer_slot_2;
    encoding_alias::layer_slot(e, 3) = layer.layer_slot_3;
    encoding_alias::layer_slot(e, 4) = layer.layer_slot_4;
    encoding_alias::layer_slot(e, 5) = layer.layer_slot_5;
    encoding_alias::layer_slot(e, 6) = layer.layer_slot_6;
    encoding_alias::layer_slot(e, 7) = layer.layer_slot_7;
    e.active = layer.active;
    encoding_alias::flag_a(e) = layer.flag_a;
    encoding_alias::flag_b(e) = layer.flag_b;
    encoding_alias::extra_text(e) = layer.extra_text;
    encoding_alias::option_b(e) = layer.option_b;
    encoding_alias::encoding_mode(e) = layer.encoding_mode;
    if (extra) encoding_alias::option_c(e) = layer.option_c;
    if (plan_b) encoding_alias::flag_c(e) = layer.flag_c;
    encodings.push_back(std::move(e));
  }
  return encodings;
}

RTCError TransmissionFail(RTCErrorType type, std::string message) {
  return LogAndReturnError(RTCError(type, std::move(message)));
}

}  // namespace

RtpTransmissionManager::RtpTransmissionManager(bool is_unified_plan,
                                               rtc::Thread* signaling_thread,
                                               rtc::Thread* worker_thread,
                                               UsagePattern* usage_pattern,
                                               PeerConnectionObserver* observer,
                                               vexa::VXMediaEngineInterface* media_engine,
                                               std::function<void()> on_negotiation_needed)
    : is_unified_plan_(is_unified_plan),
      signaling_thread_(signaling_thread),
      worker_thread_(worker_thread),
      usage_pattern_(usage_pattern),
      observer_(observer),
      media_engine_(media_engine),
      on_negotiation_needed_(std::move(on_negotiation_needed)) {}

RtpTransmissionManager::~RtpTransmissionManager() = default;

void RtpTransmissionManager::Close() { observer_ = nullptr; }

void RtpTransmissionManager::NotifyRenegotiationNeeded() {
  if (observer_ != nullptr) observer_->OnRenegotiationNeeded();
}

void RtpTransmissionManager::OnNegotiationNeeded() {
  if (on_negotiation_needed_) on_negotiation_needed_();
}

void RtpTransmissionManager::NoteUsage(cricket::MediaType media_type) {
  if (usage_pattern_ == nullptr) return;
  usage_pattern_->RecordUsageEvent(media_type == cricket::MEDIA_TYPE_AUDIO
                                       ? UsageEvent::AUDIO_ADDED
                                       : UsageEvent::VIDEO_ADDED);
}

// ---- building blocks ----

rtc::scoped_refptr<RtpTransmissionManager::SenderProxy> RtpTransmissionManager::CreateSender(
    cricket::MediaType media_type, const std::string& id,
    rtc::scoped_refptr<MediaStreamTrackInterface> track,
    const std::vector<std::string>& stream_ids,
    const std::vector<RtpEncodingParameters>& encodings) {
  rtc::scoped_refptr<RtpSenderInternal> inner;
  if (media_type == cricket::MEDIA_TYPE_AUDIO) {
    inner = AudioRtpSender::Create(worker_thread_, id, media_engine_);
  } else {
    inner = VideoRtpSender::Create(worker_thread_, id, media_engine_);
  }
  rtc::scoped_refptr<SenderProxy> sender = SenderProxy::Create(signaling_thread_, inner);
  NoteUsage(media_type);
  sender->SetTrack(track.get());
  sender->internal()->set_stream_ids(stream_ids);
  sender->internal()->set_init_send_encodings(encodings);
  return sender;
}

rtc::scoped_refptr<RtpTransmissionManager::ReceiverProxy> RtpTransmissionManager::CreateReceiver(
    cricket::MediaType media_type, const std::string& receiver_id) {
  rtc::scoped_refptr<RtpReceiverInternal> inner;
  if (media_type == cricket::MEDIA_TYPE_AUDIO) {
    inner = AudioRtpReceiver::Create(worker_thread_, receiver_id, std::vector<std::string>(),
                                     media_engine_);
  } else {
    inner = VideoRtpReceiver::Create(worker_thread_, receiver_id, std::vector<std::string>(),
                                     media_engine_);
  }
  rtc::scoped_refptr<ReceiverProxy> receiver = ReceiverProxy::Create(signaling_thread_, inner);
  NoteUsage(media_type);
  return receiver;
}

rtc::scoped_refptr<RtpTransmissionManager::TransceiverProxy>
RtpTransmissionManager::CreateAndAddTransceiver(rtc::scoped_refptr<SenderProxy> sender,
                                                rtc::scoped_refptr<ReceiverProxy> receiver) {
  rtc::scoped_refptr<RtpTransceiver> inner(new RtpTransceiver(sender, receiver));
  rtc::scoped_refptr<TransceiverProxy> transceiver =
      TransceiverProxy::Create(signaling_thread_, inner);
  RTC_LOG(LS_INFO) << "CreateAndAddTransceiver, size: " << transceivers_.size();
  AppendTransceiver(transceiver);
  return transceiver;
}

void RtpTransmissionManager::AppendTransceiver(rtc::scoped_refptr<TransceiverProxy> transceiver) {
  transceivers_.push_back(transceiver);
  transceiver->internal()->DirectionChangedSignal.connect(
      this, &RtpTransmissionManager::OnNegotiationNeeded);
}

void RtpTransmissionManager::RemoveTransceiver(RtpTransceiver* transceiver) {
  auto it = std::find_if(transceivers_.begin(), transceivers_.end(), [transceiver](const auto& t) {
    return t->internal() == transceiver;
  });
  if (it == transceivers_.end()) return;
  transceiver->DirectionChangedSignal.disconnect(this);
  if (!transceiver->stopped()) transceiver->Stop();
  transceivers_.erase(it);
}

// ---- adding tracks ----

RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>> RtpTransmissionManager::AddTrack(
    rtc::scoped_refptr<MediaStreamTrackInterface> track,
    const quill::TrackInitParameters& init_parameters, const std::vector<std::string>& stream_ids,
    const std::optional<uint32_t>& ssrc) {
  // The engine's audio m-line override is not part of this build's global
  // context; audio_mline_mode is not applied.
  return is_unified_plan_ ? AddTrackUnifiedPlan(track, init_parameters, stream_ids)
                          : AddTrackPlanB(track, init_parameters, stream_ids, ssrc);
}

RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>> RtpTransmissionManager::AddTrackPlanB(
    rtc::scoped_refptr<MediaStreamTrackInterface> track,
    const quill::TrackInitParameters& init_parameters, const std::vector<std::string>& stream_ids,
    const std::optional<uint32_t>& ssrc) {
  if (stream_ids.size() > 1) {
    return TransmissionFail(RTCErrorType::UNSUPPORTED_OPERATION,
                            "AddTrack with more than one stream is not supported with Plan B "
                            "semantics.");
  }
  std::vector<std::string> adjusted = stream_ids;
  if (adjusted.empty()) adjusted.push_back(CreateRandomUuid());
  const cricket::MediaType media_type = track->kind() == MediaStreamTrackInterface::kAudioKind
                                            ? cricket::MEDIA_TYPE_AUDIO
                                            : cricket::MEDIA_TYPE_VIDEO;
  std::vector<RtpEncodingParameters> list_a;
  std::vector<RtpEncodingParameters> list_b;
  if (media_type == cricket::MEDIA_TYPE_VIDEO) {
    list_a = TransmissionEncodingsFromLayers(init_parameters.layers, true, false);
    list_b = TransmissionEncodingsFromLayers(init_parameters.extra_layers, true, true);
  }
  rtc::scoped_refptr<SenderProxy> sender =
      CreateSender(media_type, track->id(), track, adjusted, list_a);
  rtc::scoped_refptr<TransceiverProxy> transceiver =
      media_type == cricket::MEDIA_TYPE_AUDIO ? GetAudioTransceiver() : GetVideoTransceiver();
  if (transceiver) transceiver->internal()->AddSender(sender);
  if (ssrc) sender->internal()->SetTrackId(*ssrc);
  if (media_type == cricket::MEDIA_TYPE_VIDEO && !init_parameters.extra_layers.empty()) {
    sender->internal()->set_extra_send_encodings(list_b);
  }
  return rtc::scoped_refptr<RtpSenderInterface>(sender);
}

RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>> RtpTransmissionManager::AddTrackUnifiedPlan(
    rtc::scoped_refptr<MediaStreamTrackInterface> track,
    const quill::TrackInitParameters& init_parameters,
    const std::vector<std::string>& stream_ids) {
  const cricket::MediaType media_type = track->kind() == MediaStreamTrackInterface::kAudioKind
                                            ? cricket::MEDIA_TYPE_AUDIO
                                            : cricket::MEDIA_TYPE_VIDEO;
  std::vector<RtpEncodingParameters> list_a;
  if (media_type == cricket::MEDIA_TYPE_VIDEO) {
    list_a = TransmissionEncodingsFromLayers(init_parameters.layers, false, false);
  }
  rtc::scoped_refptr<TransceiverProxy> transceiver = FindFirstTransceiverForAddedTrack(track);
  if (transceiver) {
    RTC_LOG(LS_INFO) << "Reusing an existing " << TransmissionMediaTypeText(media_type)
                     << " transceiver for AddTrack";
    RtpTransceiver* inner = transceiver->internal();
    if (inner->direction() == RtpTransceiverDirection::kRecvOnly) {
      inner->SetDirection(RtpTransceiverDirection::kSendRecv);
    } else if (inner->direction() == RtpTransceiverDirection::kInactive) {
      inner->SetDirection(RtpTransceiverDirection::kSendOnly);
    }
    transceiver->sender()->SetTrack(track.get());
    inner->sender_internal()->set_stream_ids(stream_ids);
  } else {
    RTC_LOG(LS_INFO) << "Adding " << TransmissionMediaTypeText(media_type)
                     << " transceiver in response to a call to AddTrack";
    std::string sender_id = track->id();
    if (FindSenderById(sender_id)) sender_id = CreateRandomUuid();
    rtc::scoped_refptr<SenderProxy> sender =
        CreateSender(media_type, sender_id, track, stream_ids, list_a);
    rtc::scoped_refptr<ReceiverProxy> receiver = CreateReceiver(media_type, CreateRandomUuid());
    transceiver = CreateAndAddTransceiver(sender, receiver);
    transceiver->internal()->set_created_by_addtrack(true);
    transceiver->internal()->SetDirection(RtpTransceiverDirection::kSendRecv);
  }
  return transceiver->sender();
}

RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> RtpTransmissionManager::AddTransceiver(
    cricket::MediaType media_type, rtc::scoped_refptr<MediaStreamTrackInterface> track,
    const RtpTransceiverInit& init, bool update_negotiation_needed) {
  if (init.send_encodings.size() > 1) {
    return TransmissionFail(RTCErrorType::UNSUPPORTED_PARAMETER,
                            "Attempted to create an encoder with more than 1 encoding parameter.");
  }
  RtpParameters parameters;
  parameters.encodings = init.send_encodings;
  for (const RtpEncodingParameters& e : init.send_encodings) {
    if (e.ssrc) {
      return TransmissionFail(RTCErrorType::UNSUPPORTED_PARAMETER,
                              "Attempted to set an unimplemented parameter of RtpParameters.");
    }
  }
  if (UnimplementedRtpParameterHasValue(parameters)) {
    return TransmissionFail(RTCErrorType::UNSUPPORTED_PARAMETER,
                            "Attempted to set an unimplemented parameter of RtpParameters.");
  }
  RTC_LOG(LS_INFO) << "Adding " << TransmissionMediaTypeText(media_type)
                   << " transceiver in response to a call to AddTransceiver";
  std::string sender_id =
      track && !FindSenderById(track->id()) ? track->id() : CreateRandomUuid();
  rtc::scoped_refptr<SenderProxy> sender =
      CreateSender(media_type, sender_id, track, init.stream_ids, init.send_encodings);
  rtc::scoped_refptr<ReceiverProxy> receiver = CreateReceiver(media_type, CreateRandomUuid());
  rtc::scoped_refptr<TransceiverProxy> transceiver = CreateAndAddTransceiver(sender, receiver);
  transceiver->internal()->SetDirection(init.direction);
  if (update_negotiation_needed) NotifyRenegotiationNeeded();
  return rtc::scoped_refptr<RtpTransceiverInterface>(transceiver);
}

rtc::scoped_refptr<RtpSenderInterface> RtpTransmissionManager::CreateSender(
    const std::string& kind, const std::string& stream_id) {
  std::vector<std::string> stream_ids;
  if (!stream_id.empty()) {
    stream_ids.push_back(stream_id);
  } else {
    stream_ids.push_back(CreateRandomUuid());
    RTC_LOG(LS_INFO) << "No stream_id specified for sender. Generated stream ID: "
                     << stream_ids[0];
  }
  rtc::scoped_refptr<SenderProxy> sender;
  if (kind == MediaStreamTrackInterface::kAudioKind) {
    sender = SenderProxy::Create(signaling_thread_,
                                 AudioRtpSender::Create(worker_thread_, CreateRandomUuid(),
                                                        media_engine_));
    if (auto t = GetAudioTransceiver()) t->internal()->AddSender(sender);
  } else if (kind == MediaStreamTrackInterface::kVideoKind) {
    sender = SenderProxy::Create(signaling_thread_,
                                 VideoRtpSender::Create(worker_thread_, CreateRandomUuid(),
                                                        media_engine_));
    if (auto t = GetVideoTransceiver()) t->internal()->AddSender(sender);
  } else {
    RTC_LOG(LS_ERROR) << "CreateSender called with invalid kind: " << kind;
    return nullptr;
  }
  sender->internal()->set_stream_ids(stream_ids);
  return sender;
}

RTCError RtpTransmissionManager::RemoveTrack(rtc::scoped_refptr<RtpSenderInterface> sender) {
  if (is_unified_plan_) {
    rtc::scoped_refptr<TransceiverProxy> transceiver = FindTransceiverBySender(sender);
    if (!transceiver || !sender->track()) return RTCError::OK();
    sender->SetTrack(nullptr);
    RtpTransceiver* inner = transceiver->internal();
    if (inner->direction() == RtpTransceiverDirection::kSendRecv) {
      inner->SetDirection(RtpTransceiverDirection::kRecvOnly);
    } else if (inner->direction() == RtpTransceiverDirection::kSendOnly) {
      inner->SetDirection(RtpTransceiverDirection::kInactive);
    }
    NotifyRenegotiationNeeded();
    return RTCError::OK();
  }
  rtc::scoped_refptr<TransceiverProxy> transceiver =
      sender->media_type() == cricket::MEDIA_TYPE_AUDIO ? GetAudioTransceiver()
                                                        : GetVideoTransceiver();
  if (!transceiver || !transceiver->internal()->DropSender(sender.get())) {
    return TransmissionFail(RTCErrorType::INVALID_PARAMETER,
                            "Couldn't find sender " + sender->id() + " to remove.");
  }
  NotifyRenegotiationNeeded();
  return RTCError::OK();
}

// ---- Plan B streams ----

void RtpTransmissionManager::AddAudioTrack(AudioTrackInterface* track,
                                           MediaStreamInterface* stream,
                                           const std::optional<uint32_t>& ssrc) {
  if (rtc::scoped_refptr<SenderProxy> sender = FindSenderForTrack(track)) {
    sender->internal()->set_stream_ids({stream->id()});
    return;
  }
  rtc::scoped_refptr<SenderProxy> sender =
      CreateSender(cricket::MEDIA_TYPE_AUDIO, track->id(),
                   rtc::scoped_refptr<MediaStreamTrackInterface>(track), {stream->id()}, {});
  if (auto t = GetAudioTransceiver()) t->internal()->AddSender(sender);
  if (ssrc) sender->internal()->SetTrackId(*ssrc);
}

void RtpTransmissionManager::AddVideoTrack(VideoTrackInterface* track,
                                           MediaStreamInterface* stream,
                                           const std::optional<uint32_t>& ssrc) {
  if (rtc::scoped_refptr<SenderProxy> sender = FindSenderForTrack(track)) {
    sender->internal()->set_stream_ids({stream->id()});
    return;
  }
  rtc::scoped_refptr<SenderProxy> sender =
      CreateSender(cricket::MEDIA_TYPE_VIDEO, track->id(),
                   rtc::scoped_refptr<MediaStreamTrackInterface>(track), {stream->id()}, {});
  if (auto t = GetVideoTransceiver()) t->internal()->AddSender(sender);
  if (ssrc) sender->internal()->SetTrackId(*ssrc);
}

void RtpTransmissionManager::RemoveAudioTrack(AudioTrackInterface* track,
                                              MediaStreamInterface* /*stream*/) {
  rtc::scoped_refptr<SenderProxy> sender = FindSenderForTrack(track);
  if (!sender) {
    RTC_LOG(LS_WARNING) << "RtpSender for track with id " << track->id() << " doesn't exist";
    return;
  }
  if (auto t = GetAudioTransceiver()) t->internal()->DropSender(sender.get());
}

void RtpTransmissionManager::RemoveVideoTrack(VideoTrackInterface* track,
                                              MediaStreamInterface* /*stream*/) {
  rtc::scoped_refptr<SenderProxy> sender = FindSenderForTrack(track);
  if (!sender) {
    RTC_LOG(LS_WARNING) << "RtpSender for track with id " << track->id() << " doesn't exist";
    return;
  }
  if (auto t = GetVideoTransceiver()) t->internal()->DropSender(sender.get());
}

void RtpTransmissionManager::CreateRemoteReceiver(MediaStreamInterface* stream,
                                                  const vexa::VXTrackInfo& info) {
  const cricket::MediaType media_type = TransmissionInfoMediaType(info);
  RTC_LOG(LS_INFO) << "Creating " << TransmissionMediaTypeText(media_type)
                   << " receiver for track_id=" << info.sender_id
                   << " and stream_id=" << info.stream_id;
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams = {
      rtc::scoped_refptr<MediaStreamInterface>(stream)};
  rtc::scoped_refptr<RtpReceiverInternal> inner;
  if (media_type == cricket::MEDIA_TYPE_AUDIO) {
    inner = AudioRtpReceiver::Create(worker_thread_, info.sender_id, streams, media_engine_);
  } else {
    inner = VideoRtpReceiver::Create(worker_thread_, info.sender_id, streams, media_engine_);
  }
  inner->SetTrackId(info.id);  // the engine's receive track, as for local senders
  rtc::scoped_refptr<ReceiverProxy> receiver = ReceiverProxy::Create(signaling_thread_, inner);
  rtc::scoped_refptr<TransceiverProxy> transceiver =
      media_type == cricket::MEDIA_TYPE_AUDIO ? GetAudioTransceiver() : GetVideoTransceiver();
  if (transceiver) transceiver->internal()->AddReceiver(receiver);
  if (observer_ != nullptr) observer_->OnAddTrack(receiver, streams);
  NoteUsage(media_type);
}

void RtpTransmissionManager::RemoveRemoteReceiver(MediaStreamInterface* stream,
                                                  const vexa::VXTrackInfo& info) {
  const cricket::MediaType media_type = TransmissionInfoMediaType(info);
  RTC_LOG(LS_INFO) << "Removing " << TransmissionMediaTypeText(media_type)
                   << " receiver for track_id=" << info.sender_id
                   << " and stream_id=" << info.stream_id;
  rtc::scoped_refptr<ReceiverProxy> receiver = FindReceiverById(info.sender_id);
  if (!receiver) {
    RTC_LOG(LS_WARNING) << "RtpReceiver for track with id " << info.sender_id
                        << " doesn't exist";
  } else {
    receiver->internal()->SetTrackId(0);
    rtc::scoped_refptr<TransceiverProxy> t = receiver->media_type() == cricket::MEDIA_TYPE_AUDIO
                                                 ? GetAudioTransceiver()
                                                 : GetVideoTransceiver();
    if (t) t->internal()->DropReceiver(receiver.get());
  }
  if (stream != nullptr) {
    if (media_type == cricket::MEDIA_TYPE_AUDIO) {
      if (auto track = stream->FindAudioTrack(info.sender_id)) stream->RemoveTrack(track.get());
    } else {
      if (auto track = stream->FindVideoTrack(info.sender_id)) stream->RemoveTrack(track.get());
    }
  }
  if (receiver && observer_ != nullptr) observer_->OnRemoveTrack(receiver);
}

void RtpTransmissionManager::OnLocalSenderAdded(const vexa::VXTrackInfo& info) {
  rtc::scoped_refptr<SenderProxy> sender = FindSenderById(info.sender_id);
  if (!sender) {
    RTC_LOG(LS_WARNING) << "An unknown RtpSender with id " << info.sender_id
                        << " has been configured in the local description";
    return;
  }
  if (sender->media_type() != TransmissionInfoMediaType(info)) {
    RTC_LOG(LS_WARNING) << "An RtpSender has been configured in the local description with an "
                           "unexpected media type";
    return;
  }
  sender->internal()->set_stream_ids({info.stream_id});
  // The engine numbers its tracks itself: the record's engine track id, not
  // the sender's SSRC, names the send track.
  sender->internal()->SetTrackId(info.id);
}

void RtpTransmissionManager::OnLocalSenderRemoved(const vexa::VXTrackInfo& info) {
  rtc::scoped_refptr<SenderProxy> sender = FindSenderById(info.sender_id);
  if (!sender) return;
  if (sender->media_type() != TransmissionInfoMediaType(info)) {
    RTC_LOG(LS_WARNING) << "An RtpSender has been configured in the local description with an "
                           "unexpected media type";
    return;
  }
  sender->internal()->SetTrackId(0);
}

// ---- lookups ----

std::vector<rtc::scoped_refptr<RtpTransmissionManager::SenderProxy>>
RtpTransmissionManager::GetSendersInternal() const {
  std::vector<rtc::scoped_refptr<SenderProxy>> all;
  for (const auto& t : transceivers_) {
    for (const auto& s : t->internal()->senders()) all.push_back(s);
  }
  return all;
}

std::vector<rtc::scoped_refptr<RtpTransmissionManager::ReceiverProxy>>
RtpTransmissionManager::GetReceiversInternal() const {
  std::vector<rtc::scoped_refptr<ReceiverProxy>> all;
  for (const auto& t : transceivers_) {
    for (const auto& r : t->internal()->receivers()) {
      if (r) all.push_back(r);
    }
  }
  return all;
}

std::vector<RtpTransceiver*> RtpTransmissionManager::GetTransceiversInternal() const {
  std::vector<RtpTransceiver*> all;
  for (const auto& t : transceivers_) all.push_back(t->internal());
  return all;
}

rtc::scoped_refptr<RtpTransmissionManager::SenderProxy> RtpTransmissionManager::FindSenderForTrack(
    MediaStreamTrackInterface* track) const {
  for (const auto& s : GetSendersInternal()) {
    if (s->track().get() == track) return s;
  }
  return nullptr;
}

rtc::scoped_refptr<RtpTransmissionManager::SenderProxy> RtpTransmissionManager::FindSenderById(
    const std::string& id) const {
  for (const auto& s : GetSendersInternal()) {
    if (s->internal()->id() == id) return s;
  }
  return nullptr;
}

rtc::scoped_refptr<RtpTransmissionManager::ReceiverProxy>
RtpTransmissionManager::FindReceiverById(const std::string& id) const {
  for (const auto& r : GetReceiversInternal()) {
    if (r->id() == id) return r;
  }
  return nullptr;
}

rtc::scoped_refptr<RtpTransmissionManager::TransceiverProxy>
RtpTransmissionManager::FindTransceiverBySender(
    rtc::scoped_refptr<RtpSenderInterface> sender) const {
  for (const auto& t : transceivers_) {
    if (t->sender() == sender) return t;
  }
  return nullptr;
}

rtc::scoped_refptr<RtpTransmissionManager::TransceiverProxy>
RtpTransmissionManager::FindTransceiverByMid(const std::string& mid) const {
  for (const auto& t : transceivers_) {
    if (t->mid() && *t->mid() == mid) return t;
  }
  return nullptr;
}

rtc::scoped_refptr<RtpTransmissionManager::TransceiverProxy>
RtpTransmissionManager::FindTransceiverByMLineIndex(size_t index) const {
  for (const auto& t : transceivers_) {
    const std::optional<size_t> own = t->internal()->mline_index();
    if (own && *own == index) return t;
  }
  return nullptr;
}

rtc::scoped_refptr<RtpTransmissionManager::TransceiverProxy>
RtpTransmissionManager::FindFirstTransceiverForAddedTrack(
    rtc::scoped_refptr<MediaStreamTrackInterface> track) const {
  for (const auto& t : transceivers_) {
    rtc::scoped_refptr<RtpSenderInterface> sender = t->sender();
    if (sender && !sender->track() &&
        TransmissionMediaTypeText(t->media_type()) == track->kind() &&
        !t->internal()->has_ever_been_used_to_send() && !t->stopped()) {
      return t;
    }
  }
  return nullptr;
}

rtc::scoped_refptr<RtpTransmissionManager::TransceiverProxy>
RtpTransmissionManager::GetAudioTransceiver() const {
  for (const auto& t : transceivers_) {
    if (t->media_type() == cricket::MEDIA_TYPE_AUDIO) return t;
  }
  return nullptr;
}

rtc::scoped_refptr<RtpTransmissionManager::TransceiverProxy>
RtpTransmissionManager::GetVideoTransceiver() const {
  for (const auto& t : transceivers_) {
    if (t->media_type() == cricket::MEDIA_TYPE_VIDEO) return t;
  }
  return nullptr;
}

bool RtpTransmissionManager::HasRtpSender(cricket::MediaType type) const {
  rtc::scoped_refptr<TransceiverProxy> t;
  if (type == cricket::MEDIA_TYPE_AUDIO) {
    t = GetAudioTransceiver();
  } else if (type == cricket::MEDIA_TYPE_VIDEO) {
    t = GetVideoTransceiver();
  }
  return t && !t->internal()->senders().empty();
}

}  // namespace webrtc
