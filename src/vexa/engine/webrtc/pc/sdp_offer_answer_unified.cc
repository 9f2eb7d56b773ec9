// The offer/answer handler under Unified Plan: a transceiver per media
// section, MIDs handed out and recycled, the options of offers and answers
// built from the transceivers, the directions and engine tracks that follow
// an applied description, negotiation needed, and rollback of a pending
// offer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/engine/webrtc/pc/rtp_random_id.h"
#include "src/vexa/engine/webrtc/pc/rtp_transceiver.h"
#include "src/vexa/engine/webrtc/pc/sdp_offer_answer.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/trace_event.h"

namespace webrtc {

namespace {

using UnifiedSigState = PeerConnectionInterface::SignalingState;

const char* UnifiedMediaTypeText(cricket::MediaType type) {
  switch (type) {
    case cricket::MEDIA_TYPE_AUDIO:
      return "audio";
    case cricket::MEDIA_TYPE_VIDEO:
      return "video";
    default:
      return "data";
  }
}

bool UnifiedIsRtpMedia(cricket::MediaType type) {
  return type == cricket::MEDIA_TYPE_AUDIO || type == cricket::MEDIA_TYPE_VIDEO;
}

cricket::MediaType UnifiedSectionType(const cricket::ContentInfo& section) {
  return section.media_description() ? section.media_description()->type()
                                     : cricket::MEDIA_TYPE_DATA;
}

const cricket::ContentInfo* UnifiedSectionAt(const SessionDescriptionInterface* desc,
                                             size_t index) {
  if (!desc || !desc->description() || index >= desc->description()->contents().size()) {
    return nullptr;
  }
  return &desc->description()->contents()[index];
}

const cricket::ContentInfo* UnifiedSectionOfMid(const SessionDescriptionInterface* desc,
                                                const std::optional<std::string>& mid) {
  if (!desc || !desc->description() || !mid) return nullptr;
  return desc->description()->GetContentByName(*mid);
}

std::string UnifiedJoined(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

std::vector<std::string> UnifiedSorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

// The record of an engine track for a unified-plan section (kinds 0..3);
// `media_kind` carries the MID.
vexa::VXTrackInfo UnifiedTrackInfo(int32_t kind, const cricket::StreamParams* stream,
                                   const std::string& mid, const std::string& screen_stream_id) {
  vexa::VXTrackInfo info;
  info.kind = kind;
  if (stream) {
    info.stream_id = stream->first_stream_id();
    info.sender_id = stream->id;
    info.ssrc = stream->has_ssrcs() ? stream->first_ssrc() : 0;
  }
  info.is_screen = !info.stream_id.empty() && info.stream_id == screen_stream_id;
  info.media_kind = mid;
  return info;
}

bool UnifiedRecordHasMid(const std::vector<vexa::VXTrackInfo>& list, const std::string& mid) {
  return std::any_of(list.begin(), list.end(),
                     [&mid](const vexa::VXTrackInfo& i) { return i.media_kind == mid; });
}

}  // namespace

std::string SdpOfferAnswerHandler::GenerateMid() {
  for (;;) {
    std::string candidate = std::to_string(next_mid_++);
    if (seen_mids_.insert(candidate).second) return candidate;
  }
}

RtpTransceiver* SdpOfferAnswerHandler::FindTransceiverByMid(const std::string& mid) const {
  for (const auto& t : pc_->Transceivers()) {
    if (t->mid() && *t->mid() == mid) return t.get();
  }
  return nullptr;
}

// ---- negotiation needed ----

bool SdpOfferAnswerHandler::NegotiationIsNeeded() const {
  if (!local_ice_credentials_to_replace_.empty()) return true;
  const SessionDescriptionInterface* local = current_local_description_.get();
  const SessionDescriptionInterface* remote = current_remote_description_.get();
  if (!local) return true;
  if (pc_->HasSctpDataChannels() && !cricket::GetFirstDataContent(local->description())) {
    return true;
  }
  for (const auto& t : pc_->Transceivers()) {
    const cricket::ContentInfo* local_section = UnifiedSectionOfMid(local, t->mid());
    const cricket::ContentInfo* remote_section = UnifiedSectionOfMid(remote, t->mid());
    if (t->stopped()) {
      if (local_section && !local_section->rejected &&
          (!remote_section || !remote_section->rejected)) {
        return true;
      }
      continue;
    }
    if (!local_section) return true;
    const cricket::MediaContentDescription* local_media = local_section->media_description();
    if (!local_media) continue;
    if (RtpTransceiverDirectionHasSend(t->direction())) {
      if (local_media->streams().empty()) return true;
      const RtpSenderInternal* sender = t->sender_internal();
      const std::vector<std::string> wanted =
          UnifiedSorted(sender ? sender->stream_ids() : std::vector<std::string>());
      for (const auto& stream : local_media->streams()) {
        if (UnifiedSorted(stream.stream_ids) != wanted) return true;
      }
    }
    if (local->GetType() == SdpType::kOffer) {
      if (!remote || !remote_section || !remote_section->media_description()) return true;
      const RtpTransceiverDirection reversed =
          RtpTransceiverDirectionReversed(remote_section->media_description()->direction());
      if (t->direction() != local_media->direction() && t->direction() != reversed) return true;
    } else if (local->GetType() == SdpType::kAnswer) {
      const SessionDescriptionInterface* offer = remote_description();
      if (!offer) return true;
      const cricket::ContentInfo* offered = UnifiedSectionOfMid(offer, t->mid());
      const RtpTransceiverDirection offered_reversed =
          offered && offered->media_description()
              ? RtpTransceiverDirectionReversed(offered->media_description()->direction())
              : RtpTransceiverDirection::kInactive;
      if (local_media->direction() !=
          RtpTransceiverDirectionIntersection(t->direction(), offered_reversed)) {
        return true;
      }
    }
  }
  return false;
}

// ---- offers and answers ----

RTCError SdpOfferAnswerHandler::HandleLegacyOfferOptions(
    const PeerConnectionInterface::RTCOfferAnswerOptions& options) {
  const std::pair<cricket::MediaType, int> wishes[] = {
      {cricket::MEDIA_TYPE_AUDIO, options.offer_to_receive_audio},
      {cricket::MEDIA_TYPE_VIDEO, options.offer_to_receive_video}};
  for (const auto& [type, value] : wishes) {
    const char* kind = UnifiedMediaTypeText(type);
    if (value == 0) {
      for (const auto& t : pc_->Transceivers()) {
        if (t->media_type() != type || t->stopped() ||
            !RtpTransceiverDirectionHasRecv(t->direction())) {
          continue;
        }
        const RtpTransceiverDirection old_direction = t->direction();
        const RtpTransceiverDirection new_direction =
            RtpTransceiverDirectionFromSendRecv(RtpTransceiverDirectionHasSend(old_direction),
                                                false);
        RTC_LOG(LS_INFO) << "Changing " << kind << " transceiver (MID="
                         << t->mid().value_or("<not set>") << ") from "
                         << RtpTransceiverDirectionName(old_direction) << " to "
                         << RtpTransceiverDirectionName(new_direction)
                         << " since CreateOffer specified offer_to_receive=0";
        t->SetDirection(new_direction);
      }
    } else if (value == 1) {
      const auto transceivers = pc_->Transceivers();
      const bool receiving = std::any_of(
          transceivers.begin(), transceivers.end(), [type = type](const auto& t) {
            return t->media_type() == type && !t->stopped() &&
                   RtpTransceiverDirectionHasRecv(t->direction());
          });
      if (!receiving) {
        RTC_LOG(LS_INFO) << "Adding one recvonly " << kind
                         << " transceiver since CreateOffer specified offer_to_receive=1";
        pc_->AddRecvOnlyTransceiver(type);
      }
    } else if (value > 1) {
      return LogAndReturnError(RTCError(RTCErrorType::UNSUPPORTED_PARAMETER,
                                        std::string("offer_to_receive_") + kind +
                                            " > 1 is not supported."));
    }
  }
  return RTCError::OK();
}

cricket::MediaSectionOptions SdpOfferAnswerHandler::TransceiverSectionOptions(
    RtpTransceiver* transceiver, const std::string& mid, bool answer) {
  cricket::MediaSectionOptions options(transceiver->media_type(), mid, transceiver->direction(),
                                       transceiver->stopped());
  RtpSenderInternal* sender = transceiver->sender_internal();
  if (!sender || transceiver->stopped()) return options;
  if (!RtpTransceiverDirectionHasSend(transceiver->direction()) &&
      !transceiver->has_ever_been_used_to_send()) {
    return options;
  }
  cricket::SectionSenderOptions sender_options;
  sender_options.track_id = sender->id();
  sender_options.stream_ids = sender->stream_ids();
  const size_t encodings = sender->init_send_encodings().size();
  sender_options.layer_count = encodings ? static_cast<int>(encodings) : 1;
  if (answer && transceiver->media_type() == cricket::MEDIA_TYPE_VIDEO &&
      pc_->IsChannelProfileSeven()) {
    bool screencast = false;
    if (auto track = sender->track();
        track && track->kind() == MediaStreamTrackInterface::kVideoKind) {
      auto* video = static_cast<VideoTrackInterface*>(track.get());
      screencast = video->GetSource() && video->GetSource()->is_screencast();
    }
    sender_options.content_type = screencast ? 2 : 1;
    RTC_LOG(LS_INFO) << " content_type = " << sender_options.content_type;
  }
  options.senders.push_back(std::move(sender_options));
  return options;
}

void SdpOfferAnswerHandler::GetOptionsForUnifiedPlanOffer(
    cricket::NegotiationOptions* session_options) {
  const SessionDescriptionInterface* local = local_description();
  const SessionDescriptionInterface* remote = remote_description();
  const size_t local_count = local ? local->description()->contents().size() : 0;
  const size_t remote_count = remote ? remote->description()->contents().size() : 0;
  std::deque<size_t> recyclable;
  const std::optional<std::string> data_mid = pc_->DataSectionMid();
  for (size_t i = 0; i < std::max(local_count, remote_count); ++i) {
    const cricket::ContentInfo* section =
        i < local_count ? UnifiedSectionAt(local, i) : UnifiedSectionAt(remote, i);
    const cricket::ContentInfo* current_local = UnifiedSectionAt(current_local_description_.get(), i);
    const cricket::ContentInfo* current_remote =
        UnifiedSectionAt(current_remote_description_.get(), i);
    const bool had_been_rejected =
        (current_local && current_local->rejected) || (current_remote && current_remote->rejected);
    const cricket::MediaType type = UnifiedSectionType(*section);
    if (UnifiedIsRtpMedia(type)) {
      RtpTransceiver* t = FindTransceiverByMid(section->name);
      if (t && !(had_been_rejected && t->stopped())) {
        session_options->sections.push_back(TransceiverSectionOptions(t, section->name, false));
        t->set_mline_index(i);
      } else {
        // A rejected section without a live transceiver can carry a new one.
        if (had_been_rejected) recyclable.push_back(i);
        session_options->sections.emplace_back(type, section->name,
                                               RtpTransceiverDirection::kInactive, true);
      }
    } else {
      const bool active = !had_been_rejected && data_mid && *data_mid == section->name;
      session_options->sections.emplace_back(
          cricket::MEDIA_TYPE_DATA, section->name,
          active ? RtpTransceiverDirection::kSendRecv : RtpTransceiverDirection::kInactive,
          !active);
      if (active) pc_->AddDataChannelOptions(&session_options->sections.back());
    }
  }
  for (const auto& t : pc_->Transceivers()) {
    if (t->mid() || t->stopped()) continue;
    const std::string mid = GenerateMid();
    if (!recyclable.empty()) {
      const size_t index = recyclable.front();
      recyclable.pop_front();
      session_options->sections[index] = TransceiverSectionOptions(t.get(), mid, false);
      t->set_mline_index(index);
    } else {
      session_options->sections.push_back(TransceiverSectionOptions(t.get(), mid, false));
      t->set_mline_index(session_options->sections.size() - 1);
    }
  }
  if (!data_mid && pc_->HasDataChannels()) {
    session_options->sections.emplace_back(cricket::MEDIA_TYPE_DATA, GenerateMid(),
                                           RtpTransceiverDirection::kSendRecv, false);
    pc_->AddDataChannelOptions(&session_options->sections.back());
  }
}

void SdpOfferAnswerHandler::GetOptionsForUnifiedPlanAnswer(
    cricket::NegotiationOptions* session_options) {
  const SessionDescriptionInterface* remote = remote_description();
  if (!remote) return;
  const std::optional<std::string> data_mid = pc_->DataSectionMid();
  for (const auto& section : remote->description()->contents()) {
    const cricket::MediaType type = UnifiedSectionType(section);
    if (UnifiedIsRtpMedia(type)) {
      if (RtpTransceiver* t = FindTransceiverByMid(section.name)) {
        session_options->sections.push_back(TransceiverSectionOptions(t, section.name, true));
      } else {
        session_options->sections.emplace_back(type, section.name,
                                               RtpTransceiverDirection::kInactive, true);
      }
    } else {
      const bool active = pc_->DataChannelType() != cricket::DataChannelKind::kNone &&
                          !section.rejected && data_mid && *data_mid == section.name;
      session_options->sections.emplace_back(
          cricket::MEDIA_TYPE_DATA, section.name,
          active ? RtpTransceiverDirection::kSendRecv : RtpTransceiverDirection::kInactive,
          !active);
      if (active) pc_->AddDataChannelOptions(&session_options->sections.back());
    }
  }
}

// ---- pairing sections with transceivers ----

RTCError SdpOfferAnswerHandler::UpdateTransceiversAndDataChannels(
    Source source, const SessionDescriptionInterface& new_session,
    const SessionDescriptionInterface* old_local, const SessionDescriptionInterface* old_remote,
    const BundleGroupsByMid& groups) {
  TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::UpdateTransceiversAndDataChannels");
  const SdpType type = new_session.GetType();
  if (type == SdpType::kOffer && pc_->BundlePolicyOf() == 1 && groups.empty()) {
    return RTCError(RTCErrorType::INVALID_PARAMETER,
                    "max-bundle configured but session description has no BUNDLE group");
  }
  const auto& contents = new_session.description()->contents();
  for (size_t i = 0; i < contents.size(); ++i) {
    const cricket::ContentInfo& section = contents[i];
    seen_mids_.insert(section.name);
    const cricket::MediaType media_type = UnifiedSectionType(section);
    if (UnifiedIsRtpMedia(media_type)) {
      RTCErrorOr<RtpTransceiver*> paired =
          AssociateTransceiver(source, type, i, section, UnifiedSectionAt(old_local, i),
                               UnifiedSectionAt(old_remote, i));
      if (!paired.ok()) {
        if (section.rejected) continue;
        return paired.MoveError();
      }
      TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::UpdateTransceiverChannel");
    } else if (media_type == cricket::MEDIA_TYPE_DATA) {
      const std::optional<std::string> data_mid = pc_->DataSectionMid();
      if (data_mid && section.name != *data_mid) {
        RTC_LOG(LS_INFO) << "Ignoring data media section with MID=" << section.name;
        continue;
      }
      const cricket::MediaContentDescription* media = section.media_description();
      const bool sends = media && RtpTransceiverDirectionHasSend(media->direction());
      RTCError error = pc_->UpdateDataSection(static_cast<int>(source), section,
                                              sends ? &media->streams() : nullptr);
      if (!error.ok()) return error;
    } else {
      return RTCError(RTCErrorType::INTERNAL_ERROR, "Unknown section type.");
    }
  }
  return RTCError::OK();
}

RTCErrorOr<RtpTransceiver*> SdpOfferAnswerHandler::AssociateTransceiver(
    Source source, SdpType type, size_t index, const cricket::ContentInfo& section,
    const cricket::ContentInfo* old_local, const cricket::ContentInfo* old_remote) {
  TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::AssociateTransceiver");
  const bool old_local_rejected = old_local && old_local->rejected;
  if (type == SdpType::kOffer && !section.rejected &&
      (old_local_rejected || (old_remote && old_remote->rejected))) {
    const std::string& old_mid = old_local_rejected ? old_local->name : old_remote->name;
    if (RtpTransceiver* old = FindTransceiverByMid(old_mid)) {
      RTC_LOG(LS_INFO) << "Dissociating transceiver for MID=" << old_mid
                       << " since the media section is being recycled";
      old->set_mid(std::nullopt);
      old->set_mline_index(std::nullopt);
    }
  }
  const cricket::MediaContentDescription* media = section.media_description();
  const cricket::MediaType media_type = media->type();
  RtpTransceiver* transceiver = FindTransceiverByMid(section.name);
  if (source == Source::kLocal) {
    if (!transceiver) {
      for (const auto& t : pc_->Transceivers()) {
        if (t->mline_index() && *t->mline_index() == index) {
          transceiver = t.get();
          break;
        }
      }
    }
    if (!transceiver) {
      return RTCError(RTCErrorType::INVALID_PARAMETER,
                      "Transceiver not found based on m-line index");
    }
  } else {
    if (!transceiver && RtpTransceiverDirectionHasRecv(media->direction()) &&
        !media->HasSimulcast()) {
      for (const auto& t : pc_->Transceivers()) {
        if (t->media_type() == media_type && t->created_by_addtrack() && !t->mid() &&
            !t->stopped()) {
          transceiver = t.get();
          break;
        }
      }
    }
    if (!transceiver) {
      RTC_LOG(LS_INFO) << "Adding " << UnifiedMediaTypeText(media_type)
                       << " transceiver for MID=" << section.name << " at i=" << index
                       << " in response to the remote description.";
      std::vector<RtpEncodingParameters> encodings;
      for (const auto& layer : media->simulcast_description().receive_layers.GetAllLayers()) {
        RtpEncodingParameters encoding;
        encoding.rid = layer.rid;
        encoding.active = !layer.is_paused;
        encodings.push_back(encoding);
      }
      const std::string receiver_id =
          media->streams().empty() ? CreateRandomUuid() : media->streams()[0].id;
      rtc::scoped_refptr<RtpTransceiver> created =
          pc_->CreateRemoteTransceiver(media_type, receiver_id, encodings);
      if (!created) {
        return RTCError(RTCErrorType::INTERNAL_ERROR, "Failed to create a transceiver.");
      }
      transceiver = created.get();
      if (pc_->ChannelProfile() == 7 && media_type == cricket::MEDIA_TYPE_VIDEO &&
          media->content_role() == 2) {
        RTC_LOG(LS_INFO) << "find slides";
        if (RtpReceiverInternal* receiver = transceiver->receiver_internal()) {
          if (auto track = receiver->track()) {
            static_cast<VideoTrackInterface*>(track.get())
                ->set_content_hint(VideoTrackInterface::ContentHint::kText);
          }
        }
      }
    }
  }
  if (transceiver->media_type() != media_type) {
    return RTCError(RTCErrorType::INVALID_PARAMETER,
                    "Transceiver type does not match media description type.");
  }
  transceiver->set_mid(section.name);
  transceiver->set_mline_index(index);
  return transceiver;
}

// ---- applying descriptions ----

void SdpOfferAnswerHandler::ProcessRemovalOfRemoteTrack(
    RtpTransceiver* transceiver, std::vector<rtc::scoped_refptr<RtpTransceiver>>* removals,
    std::vector<rtc::scoped_refptr<MediaStreamInterface>>* removed_streams) {
  RTC_LOG(LS_INFO) << "Processing the removal of a track for MID="
                   << transceiver->mid().value_or("");
  RtpReceiverInternal* receiver = transceiver->receiver_internal();
  if (!receiver) return;
  const std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams = receiver->streams();
  receiver->set_stream_ids({});
  removals->push_back(rtc::scoped_refptr<RtpTransceiver>(transceiver));
  for (const auto& stream : streams) {
    MediaStreamInterface* known = remote_streams_->find(stream->id());
    if (!known || !known->GetAudioTracks().empty() || !known->GetVideoTracks().empty()) continue;
    rtc::scoped_refptr<MediaStreamInterface> keep(known);
    remote_streams_->RemoveStream(known);
    removed_streams->push_back(keep);
  }
}

void SdpOfferAnswerHandler::NotifyRemovedReceivers(
    const std::vector<rtc::scoped_refptr<RtpTransceiver>>& removals,
    const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& removed_streams) {
  PeerConnectionObserver* observer = pc_->ObserverOf();
  if (!observer) return;
  for (const auto& t : removals) observer->OnRemoveTrack(t->receiver());
  for (const auto& stream : removed_streams) observer->OnRemoveStream(stream);
}

void SdpOfferAnswerHandler::ApplyUnifiedLocalTransceivers(SdpType type) {
  std::vector<rtc::scoped_refptr<RtpTransceiver>> removals;
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> removed_streams;
  for (const auto& t : pc_->Transceivers()) {
    if (!t->mid()) continue;
    rtc::scoped_refptr<DtlsTransportInterface> dtls = pc_->DtlsTransportOfMid(*t->mid());
    if (RtpSenderInternal* sender = t->sender_internal()) sender->set_dtls_transport(dtls);
    if (RtpReceiverInternal* receiver = t->receiver_internal()) receiver->set_dtls_transport(dtls);
    const cricket::ContentInfo* section = UnifiedSectionOfMid(local_description(), t->mid());
    if (!section || !section->media_description()) continue;
    if (type != SdpType::kPrAnswer && type != SdpType::kAnswer) continue;
    const RtpTransceiverDirection direction = section->media_description()->direction();
    if (!RtpTransceiverDirectionHasRecv(direction) && t->fired_direction() &&
        RtpTransceiverDirectionHasRecv(*t->fired_direction())) {
      ProcessRemovalOfRemoteTrack(t.get(), &removals, &removed_streams);
    }
    t->SetCurrentDirection(direction);
    t->SetFiredDirection(direction);
  }
  NotifyRemovedReceivers(removals, removed_streams);
}

void SdpOfferAnswerHandler::ApplyUnifiedLocalTracks() {
  struct Wanted {
    rtc::scoped_refptr<RtpTransceiver> transceiver;
    const cricket::ContentInfo* section;
    vexa::VXTrackInfo info;
    bool has_stream;
  };
  std::vector<Wanted> wanted;
  for (const auto& t : pc_->Transceivers()) {
    const cricket::ContentInfo* section = UnifiedSectionOfMid(local_description(), t->mid());
    if (!section || !section->media_description()) continue;
    const cricket::StreamParamsVec& streams = section->media_description()->streams();
    const cricket::StreamParams* first = streams.empty() ? nullptr : &streams[0];
    const int32_t kind = t->media_type() == cricket::MEDIA_TYPE_VIDEO ? 2 : 0;
    wanted.push_back(
        {t, section, UnifiedTrackInfo(kind, first, *t->mid(), local_screen_stream_id_), !!first});
    if (!section->rejected && first) {
      if (RtpSenderInternal* sender = t->sender_internal()) {
        sender->set_stream_ids(first->stream_ids);
      }
    }
  }
  std::vector<vexa::VXTrackInfo> added;
  std::vector<vexa::VXTrackInfo> removed;
  pc_->worker_thread()->Invoke<void>(
      rtc::Location("webrtc::SdpOfferAnswerHandler::ApplyLocalDescription", __FILE__), [&] {
        std::set<uint32_t> removed_ids;
        auto remove = [&](const vexa::VXTrackInfo& info) {
          if (!removed_ids.insert(info.id).second) return;
          pc_->RemoveVXTrack(info);
          removed.push_back(info);
        };
        for (const auto* list : {&local_audio_tracks_, &local_video_tracks_}) {
          for (const auto& info : *list) {
            const bool still_wanted =
                std::any_of(wanted.begin(), wanted.end(), [&info](const Wanted& w) {
                  return w.has_stream && w.info.media_kind == info.media_kind;
                });
            if (!still_wanted) remove(info);
          }
        }
        for (auto& w : wanted) {
          const auto& list = w.info.kind == 2 ? local_video_tracks_ : local_audio_tracks_;
          const bool exists = UnifiedRecordHasMid(list, w.info.media_kind);
          if (exists) {
            if (w.section->rejected) {
              for (const auto& info : list) {
                if (info.media_kind == w.info.media_kind) remove(info);
              }
            }
            continue;
          }
          if (w.section->rejected || w.section->media_description()->streams().size() != 1) {
            continue;
          }
          vexa::VXTrackInfo info = w.info;
          if (pc_->AddVXTrack_w(w.section, w.section->media_description()->streams()[0], &info)) {
            added.push_back(info);
          }
        }
      });
  for (const auto& info : removed) {
    RemoveTrackInfo(info);
    if (RtpTransceiver* t = FindTransceiverByMid(info.media_kind)) {
      if (RtpSenderInternal* sender = t->sender_internal()) sender->SetTrackId(0);
    }
  }
  for (const auto& info : added) {
    AddTrackInfo(info);
    if (RtpTransceiver* t = FindTransceiverByMid(info.media_kind)) {
      if (RtpSenderInternal* sender = t->sender_internal()) sender->SetTrackId(info.id);
    }
  }
}

void SdpOfferAnswerHandler::ApplyUnifiedRemoteTransceivers(SdpType type) {
  struct Added {
    rtc::scoped_refptr<RtpTransceiver> transceiver;
    vexa::VXTrackInfo info;
  };
  std::vector<Added> to_add;
  std::vector<vexa::VXTrackInfo> to_remove;
  std::vector<rtc::scoped_refptr<RtpTransceiver>> removals;
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> removed_streams;
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> added_streams;
  const SessionDescriptionInterface* remote = remote_description();
  for (const auto& t : pc_->Transceivers()) {
    const cricket::ContentInfo* section = UnifiedSectionOfMid(remote, t->mid());
    if (!section || !section->media_description()) continue;
    const cricket::MediaContentDescription* media = section->media_description();
    const std::string mid = *t->mid();
    // The remote side's direction seen from here.
    const RtpTransceiverDirection local_direction =
        RtpTransceiverDirectionReversed(media->direction());
    const std::optional<RtpTransceiverDirection> fired = t->fired_direction();
    const bool was_receiving = fired && RtpTransceiverDirectionHasRecv(*fired);
    RtpReceiverInternal* receiver = t->receiver_internal();
    const cricket::StreamParams* first =
        media->streams().empty() ? nullptr : &media->streams()[0];
    if (RtpTransceiverDirectionHasRecv(local_direction) && receiver) {
      const std::vector<std::string> stream_ids =
          first ? first->stream_ids : std::vector<std::string>();
      RTC_LOG(LS_INFO) << "Processing the MSIDs for MID=" << mid << " (streams=["
                       << UnifiedJoined(stream_ids) << "]).";
      std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams;
      for (const std::string& id : stream_ids) {
        rtc::scoped_refptr<MediaStreamInterface> stream(remote_streams_->find(id));
        if (!stream) {
          stream = pc_->CreateRemoteStream(id);
          if (!stream) continue;
          remote_streams_->AddStream(stream);
          added_streams.push_back(stream);
        }
        streams.push_back(stream);
      }
      receiver->SetStreams(streams);
      if (!was_receiving) {
        RTC_LOG(LS_INFO) << "Processing the addition of a remote track for MID=" << mid << ".";
        const int32_t kind = t->media_type() == cricket::MEDIA_TYPE_VIDEO ? 3 : 1;
        to_add.push_back({t, UnifiedTrackInfo(kind, first, mid, remote_screen_stream_id_)});
      }
      if (t->media_type() == cricket::MEDIA_TYPE_VIDEO && remote_screen_stream_id_.empty()) {
        auto track = receiver->track();
        if (track && static_cast<VideoTrackInterface*>(track.get())->content_hint() ==
                         VideoTrackInterface::ContentHint::kText &&
            !stream_ids.empty() && !stream_ids[0].empty()) {
          remote_screen_stream_id_ = stream_ids[0];
          RTC_LOG(LS_INFO) << "use sdp info to set remote_screen_stream_id = "
                           << remote_screen_stream_id_;
        }
      }
    } else if (was_receiving) {
      vexa::VXTrackInfo gone;
      gone.kind = t->media_type() == cricket::MEDIA_TYPE_VIDEO ? 3 : 1;
      gone.media_kind = mid;
      if (receiver) {
        const std::vector<std::string> ids = receiver->stream_ids();
        gone.stream_id = ids.empty() ? std::string() : ids[0];
        gone.sender_id = receiver->id();
      }
      to_remove.push_back(gone);
      ProcessRemovalOfRemoteTrack(t.get(), &removals, &removed_streams);
    }
    t->SetFiredDirection(local_direction);
    if (type == SdpType::kPrAnswer || type == SdpType::kAnswer) {
      t->SetCurrentDirection(local_direction);
      rtc::scoped_refptr<DtlsTransportInterface> dtls = pc_->DtlsTransportOfMid(mid);
      if (RtpSenderInternal* sender = t->sender_internal()) sender->set_dtls_transport(dtls);
      if (receiver) receiver->set_dtls_transport(dtls);
    }
    if (section->rejected && !t->stopped()) {
      RTC_LOG(LS_INFO) << "Stopping transceiver for MID=" << mid
                       << " since the media section was rejected.";
      t->Stop();
    }
  }
  std::vector<vexa::VXTrackInfo> created(to_add.size());
  std::vector<bool> made(to_add.size(), false);
  std::vector<vexa::VXTrackInfo> dropped;
  pc_->worker_thread()->Invoke<void>(
      rtc::Location("webrtc::SdpOfferAnswerHandler::ApplyRemoteDescription", __FILE__), [&] {
        for (size_t i = 0; i < to_add.size(); ++i) {
          const cricket::ContentInfo* section =
              remote->description()->GetContentByName(to_add[i].info.media_kind);
          if (!section) {
            RTC_LOG(LS_ERROR) << "get content failed, id=" << to_add[i].info.media_kind;
            continue;
          }
          const cricket::StreamParamsVec& streams = section->media_description()->streams();
          vexa::VXTrackInfo info = to_add[i].info;
          if (pc_->AddVXTrack_w(section, streams.empty() ? cricket::StreamParams() : streams[0],
                                &info)) {
            created[i] = info;
            made[i] = true;
          }
        }
        for (const auto& gone : to_remove) {
          const auto& list = gone.kind == 3 ? remote_video_tracks_ : remote_audio_tracks_;
          auto it = std::find_if(list.begin(), list.end(), [&gone](const vexa::VXTrackInfo& i) {
            return i.stream_id == gone.stream_id && i.media_kind == gone.media_kind;
          });
          if (it == list.end()) {
            RTC_LOG(LS_ERROR) << "find remove track info failed, sender id=" << gone.sender_id
                              << ",stream id=" << gone.stream_id;
            continue;
          }
          dropped.push_back(*it);
          pc_->RemoveVXTrack(*it);
        }
      });
  for (const auto& info : dropped) RemoveTrackInfo(info);
  PeerConnectionObserver* observer = pc_->ObserverOf();
  for (size_t i = 0; i < to_add.size(); ++i) {
    RtpTransceiver* t = to_add[i].transceiver.get();
    if (made[i]) {
      AddTrackInfo(created[i]);
      if (RtpReceiverInternal* receiver = t->receiver_internal()) {
        receiver->SetTrackId(created[i].id);
      }
    }
    if (observer) {
      observer->OnTrack(rtc::scoped_refptr<RtpTransceiverInterface>(t));
      if (RtpReceiverInternal* receiver = t->receiver_internal()) {
        observer->OnAddTrack(t->receiver(), receiver->streams());
      }
    }
  }
  if (observer) {
    for (const auto& stream : added_streams) observer->OnAddStream(stream);
  }
  for (const auto& t : removals) {
    if (RtpReceiverInternal* receiver = t->receiver_internal()) receiver->SetTrackId(0);
  }
  NotifyRemovedReceivers(removals, removed_streams);
}

// ---- rollback ----

void SdpOfferAnswerHandler::TakeRollbackPoint() {
  RollbackPoint point;
  for (const auto& t : pc_->Transceivers()) {
    point.pairings.push_back({t, t->mid(), t->mline_index(), t->fired_direction()});
  }
  for (const auto* list : {&local_audio_tracks_, &local_video_tracks_, &remote_audio_tracks_,
                           &remote_video_tracks_}) {
    for (const auto& info : *list) point.track_ids.insert(info.id);
  }
  rollback_point_ = std::move(point);
}

void SdpOfferAnswerHandler::DropTracksSince(const RollbackPoint& point, bool local) {
  std::vector<vexa::VXTrackInfo> gone;
  const std::vector<vexa::VXTrackInfo>* lists[2] = {
      local ? &local_audio_tracks_ : &remote_audio_tracks_,
      local ? &local_video_tracks_ : &remote_video_tracks_};
  pc_->worker_thread()->Invoke<void>(
      rtc::Location("webrtc::SdpOfferAnswerHandler::Rollback", __FILE__), [&] {
        for (const auto* list : lists) {
          for (const auto& info : *list) {
            if (point.track_ids.count(info.id)) continue;
            pc_->RemoveVXTrack(info);
            gone.push_back(info);
          }
        }
      });
  const bool unified = pc_->UsesUnifiedPlan();
  for (const auto& info : gone) {
    RemoveTrackInfo(info);
    if (unified) {
      // The transceiver's endpoint lets go of the engine track.
      for (const auto& t : pc_->Transceivers()) {
        if (local && t->sender_internal() && t->sender_internal()->track_id() == info.id) {
          t->sender_internal()->SetTrackId(0);
        }
        if (!local && t->receiver_internal() && t->receiver_internal()->track_id() == info.id) {
          t->receiver_internal()->SetTrackId(0);
        }
      }
    } else if (local) {
      pc_->OnLocalSenderRemoved(info);
    } else {
      pc_->OnRemoteSenderRemoved(info, remote_streams_->find(info.stream_id));
    }
  }
}

RTCError SdpOfferAnswerHandler::Rollback(Source source) {
  TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::Rollback");
  const UnifiedSigState expected = source == Source::kLocal ? UnifiedSigState::kHaveLocalOffer
                                                            : UnifiedSigState::kHaveRemoteOffer;
  if (signaling_state_ != expected || !rollback_point_) {
    return RTCError(RTCErrorType::INVALID_STATE,
                    std::string("Called in wrong state: ") + SignalingStateName(signaling_state_));
  }
  RollbackPoint point = std::move(*rollback_point_);
  rollback_point_.reset();
  const bool local = source == Source::kLocal;
  std::vector<rtc::scoped_refptr<RtpTransceiver>> removals;
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> removed_streams;
  if (pc_->UsesUnifiedPlan()) {
    for (const auto& t : pc_->Transceivers()) {
      auto it = std::find_if(point.pairings.begin(), point.pairings.end(),
                             [&t](const RollbackPoint::Pairing& p) {
                               return p.transceiver.get() == t.get();
                             });
      const bool receiving =
          t->fired_direction() && RtpTransceiverDirectionHasRecv(*t->fired_direction());
      if (it == point.pairings.end()) {
        // Made for the rolled-back remote offer: it goes.
        if (receiving) ProcessRemovalOfRemoteTrack(t.get(), &removals, &removed_streams);
        continue;
      }
      if (!local && receiving &&
          !(it->fired_direction && RtpTransceiverDirectionHasRecv(*it->fired_direction))) {
        ProcessRemovalOfRemoteTrack(t.get(), &removals, &removed_streams);
      }
      t->set_mid(it->mid);
      t->set_mline_index(it->mline_index);
      if (it->fired_direction) t->SetFiredDirection(*it->fired_direction);
    }
  }
  DropTracksSince(point, local);
  if (pc_->UsesUnifiedPlan()) {
    for (const auto& t : pc_->Transceivers()) {
      const bool kept = std::any_of(
          point.pairings.begin(), point.pairings.end(),
          [&t](const RollbackPoint::Pairing& p) { return p.transceiver.get() == t.get(); });
      if (!kept) pc_->RemoveTransceiver(t.get());
    }
  }
  if (local) {
    pending_local_description_.reset();
  } else {
    pending_remote_description_.reset();
    pending_ice_restarts_.clear();
  }
  // Remote streams left without tracks go.
  for (size_t i = 0; i < remote_streams_->count();) {
    MediaStreamInterface* stream = remote_streams_->at(i);
    if (stream->GetAudioTracks().empty() && stream->GetVideoTracks().empty()) {
      rtc::scoped_refptr<MediaStreamInterface> keep(stream);
      remote_streams_->RemoveStream(stream);
      removed_streams.push_back(keep);
    } else {
      ++i;
    }
  }
  ChangeSignalingState(UnifiedSigState::kStable);
  NotifyRemovedReceivers(removals, removed_streams);
  if (pc_->UsesUnifiedPlan()) UpdateNegotiationNeeded();
  return RTCError::OK();
}

}  // namespace webrtc
