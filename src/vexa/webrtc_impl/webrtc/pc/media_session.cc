#include "src/vexa/webrtc_impl/webrtc/pc/media_session.h"

#include <absl/strings/match.h>

#include <algorithm>
#include <map>
#include <type_traits>

#include "src/vexa/base/webrtc/media/base/quillvc1_profile_level_id.h"
#include "webrtc/api/video_codecs/h264_profile_level_id.h"
#include "webrtc/rtc_base/logging.h"

namespace cricket {

using webrtc::RtpExtension;
using webrtc::RtpTransceiverDirection;

// ------------------------------------------------------ codec negotiation

template <class C>
std::optional<C> FindCodecMatch(const std::vector<C>& own, const std::vector<C>& other,
                                const C& codec) {
  const bool is_rtx = absl::EqualsIgnoreCase(codec.name, kRtxCodecName);
  for (const C& candidate : other) {
    if (!codec.Matches(candidate)) continue;
    if (is_rtx) {
      int own_apt = 0;
      int other_apt = 0;
      if (!codec.GetParam(kCodecParamAssociatedPayloadType, &own_apt) ||
          !candidate.GetParam(kCodecParamAssociatedPayloadType, &other_apt)) {
        RTC_LOG(LS_WARNING) << "RTX missing associated payload type.";
        continue;
      }
      const C* own_assoc = nullptr;
      const C* other_assoc = nullptr;
      for (const C& c : own) {
        if (c.id == own_apt) {
          own_assoc = &c;
          break;
        }
      }
      for (const C& c : other) {
        if (c.id == other_apt) {
          other_assoc = &c;
          break;
        }
      }
      if (own_assoc == nullptr || other_assoc == nullptr || !own_assoc->Matches(*other_assoc)) {
        continue;
      }
    }
    return candidate;
  }
  return std::nullopt;
}

template <class C>
const C* FindRtxAssociatedCodec(const std::vector<C>& list, const C& rtx) {
  std::string apt_text;
  if (!rtx.GetParam(kCodecParamAssociatedPayloadType, &apt_text)) {
    RTC_LOG(LS_WARNING) << "RTX codec " << rtx.name << " is missing an associated payload type.";
    return nullptr;
  }
  int apt = 0;
  if (!rtx.GetParam(kCodecParamAssociatedPayloadType, &apt)) {
    RTC_LOG(LS_WARNING) << "Couldn't convert payload type " << apt_text << " of RTX codec "
                        << rtx.name << " to an integer.";
    return nullptr;
  }
  for (const C& c : list) {
    if (c.id == apt) return &c;
  }
  RTC_LOG(LS_WARNING) << "Couldn't find associated codec with payload type " << apt_text
                      << " for RTX codec " << rtx.name << ".";
  return nullptr;
}

void NegotiateFmtpLimit(const std::string& name, const CodecParameterMap& local,
                        const CodecParameterMap& offered, CodecParameterMap* answer) {
  const auto l = local.find(name);
  const auto o = offered.find(name);
  if (l == local.end() && o == offered.end()) return;
  auto read = [](const CodecParameterMap& params, CodecParameterMap::const_iterator it) {
    if (it == params.end()) return 0;
    Codec probe;
    probe.params[it->first] = it->second;
    int value = 0;
    return probe.GetParam(it->first, &value) ? value : 0;
  };
  const int local_value = read(local, l);
  const int offered_value = read(offered, o);
  int result = 0;
  if (local_value == 0) {
    result = offered_value;
  } else if (offered_value == 0) {
    result = local_value;
  } else if (webrtc::H264IsLevelAsymmetryAllowed(local) &&
             webrtc::H264IsLevelAsymmetryAllowed(offered)) {
    result = local_value;
  } else {
    result = static_cast<unsigned>(local_value) < static_cast<unsigned>(offered_value)
                 ? local_value
                 : offered_value;
  }
  (*answer)[name] = std::to_string(result);
}

namespace {

template <class C>
std::vector<C> NegotiateCodecs(const std::vector<C>& local, const std::vector<C>& offered,
                               bool h264_limits) {
  std::vector<C> negotiated;
  for (const C& ours : local) {
    const std::optional<C> theirs = FindCodecMatch(local, offered, ours);
    if (!theirs) continue;
    C codec = ours;
    codec.IntersectFeedbackParams(*theirs);
    if (absl::EqualsIgnoreCase(ours.name, kRtxCodecName)) {
      std::string apt;
      if (theirs->GetParam(kCodecParamAssociatedPayloadType, &apt)) {
        codec.SetParam(kCodecParamAssociatedPayloadType, apt);
      }
    }
    if constexpr (std::is_same_v<C, VideoCodec>) {
      if (absl::EqualsIgnoreCase(ours.name, kH264CodecName)) {
        webrtc::H264GenerateProfileLevelIdForAnswer(ours.params, theirs->params, &codec.params);
        if (h264_limits) {
          for (const char* limit : {"max-mbps", "max-fps", "max-fs"}) {
            NegotiateFmtpLimit(limit, ours.params, theirs->params, &codec.params);
          }
        }
      }
      if (absl::EqualsIgnoreCase(ours.name, kQuillVC1CodecName)) {
        webrtc::SetQuillVC1AnswerProfileLevel(ours.params, theirs->params, &codec.params);
      }
    }
    codec.id = theirs->id;
    codec.name = theirs->name;
    negotiated.push_back(codec);
  }
  std::map<int, int> rank;
  for (size_t i = 0; i < offered.size(); ++i) {
    rank.emplace(offered[i].id, static_cast<int>(offered.size() + 1 - i));
  }
  auto rank_of = [&](const C& c) {
    auto it = rank.find(c.id);
    return it == rank.end() ? 0 : it->second;
  };
  std::stable_sort(negotiated.begin(), negotiated.end(),
                   [&](const C& a, const C& b) { return rank_of(a) > rank_of(b); });
  return negotiated;
}

template <class C>
bool HasMatch(const std::vector<C>& own, const std::vector<C>& other, const C& codec) {
  return FindCodecMatch(own, other, codec).has_value();
}

template <class C>
bool MergeCodecList(const std::vector<C>& reference, std::vector<C>* target, UsedIdPool* pool) {
  for (const C& codec : reference) {
    if (absl::EqualsIgnoreCase(codec.name, kRtxCodecName) || HasMatch(reference, *target, codec)) {
      continue;
    }
    C copy = codec;
    const std::optional<int> id = pool->Reserve(copy.id);
    if (!id) return false;
    copy.id = *id;
    target->push_back(copy);
  }
  for (const C& codec : reference) {
    if (!absl::EqualsIgnoreCase(codec.name, kRtxCodecName) || HasMatch(reference, *target, codec)) {
      continue;
    }
    const C* associated = FindRtxAssociatedCodec(reference, codec);
    if (associated == nullptr) continue;
    const std::optional<C> matching = FindCodecMatch(reference, *target, *associated);
    if (!matching) {
      RTC_LOG(LS_WARNING) << "Couldn't find matching " << associated->name << " codec.";
      continue;
    }
    C copy = codec;
    copy.SetParam(kCodecParamAssociatedPayloadType, matching->id);
    const std::optional<int> id = pool->Reserve(copy.id);
    if (!id) return false;
    copy.id = *id;
    target->push_back(copy);
  }
  return true;
}

bool MergeHeaderExtensions(const std::vector<RtpExtension>& reference,
                           std::vector<RtpExtension>* offer_list,
                           std::vector<RtpExtension>* all_regular,
                           std::vector<RtpExtension>* all_encrypted, UsedIdPool* pool) {
  for (const RtpExtension& extension : reference) {
    auto same = [&](const RtpExtension& e) {
      return e.uri == extension.uri && e.encrypt == extension.encrypt;
    };
    if (std::any_of(offer_list->begin(), offer_list->end(), same)) continue;
    std::vector<RtpExtension>* shared = extension.encrypt ? all_encrypted : all_regular;
    auto found = std::find_if(shared->begin(), shared->end(), same);
    if (found != shared->end()) {
      offer_list->push_back(*found);
      continue;
    }
    RtpExtension copy = extension;
    const std::optional<int> id = pool->Reserve(copy.id);
    if (!id) return false;
    copy.id = *id;
    shared->push_back(copy);
    offer_list->push_back(copy);
  }
  return true;
}

bool AddEncryptedHeaderExtensions(std::vector<RtpExtension>* list,
                                  std::vector<RtpExtension>* all_encrypted, UsedIdPool* pool) {
  std::vector<RtpExtension> collected;
  for (const RtpExtension& extension : *list) {
    if (extension.encrypt || !webrtc::IsEncryptableExtensionUri(extension.uri)) continue;
    const bool twin = std::any_of(list->begin(), list->end(), [&](const RtpExtension& e) {
      return e.encrypt && e.uri == extension.uri;
    });
    if (twin) continue;
    auto found = std::find_if(all_encrypted->begin(), all_encrypted->end(),
                              [&](const RtpExtension& e) { return e.uri == extension.uri; });
    if (found != all_encrypted->end()) {
      collected.push_back(*found);
      continue;
    }
    RtpExtension copy(extension.uri, extension.id, true);
    const std::optional<int> id = pool->Reserve(copy.id);
    if (!id) return false;
    copy.id = *id;
    all_encrypted->push_back(copy);
    collected.push_back(copy);
  }
  list->insert(list->end(), collected.begin(), collected.end());
  return true;
}

std::vector<RtpExtension> WithUnifiedPlanExtensions(std::vector<RtpExtension> list, bool unified) {
  if (unified) {
    list.emplace_back(RtpExtension::kMidUri, 9);
    list.emplace_back(RtpExtension::kRidUri, 13);
    list.emplace_back(RtpExtension::kRepairedRidUri, 14);
  }
  return list;
}

template <class C>
void StripCodecsNamed(std::vector<C>* codecs, const char* name) {
  codecs->erase(std::remove_if(codecs->begin(), codecs->end(),
                               [name](const C& c) { return absl::EqualsIgnoreCase(c.name, name); }),
                codecs->end());
}

struct SessionCodecs {
  std::vector<AudioCodec> audio;
  std::vector<VideoCodec> video;
  std::vector<DataCodec> data;
};

// Contents of `current` that carry on into the new description.
std::vector<const ContentInfo*> ActiveContents(const SessionDescription* current,
                                               const NegotiationOptions& options) {
  std::vector<const ContentInfo*> active;
  if (current == nullptr) return active;
  for (size_t i = 0; i < current->contents().size(); ++i) {
    const ContentInfo& content = current->contents()[i];
    if (content.rejected || i >= options.sections.size() || options.sections[i].stopped ||
        content.name != options.sections[i].mid) {
      continue;
    }
    active.push_back(&content);
  }
  return active;
}

bool MergeContentCodecs(const ContentInfo& content, SessionCodecs* codecs, UsedIdPool* pool) {
  const MediaContentDescription* media = content.media_description();
  if (media == nullptr) return true;
  switch (media->type()) {
    case MEDIA_TYPE_AUDIO:
      return MergeCodecList(static_cast<const AudioContentDescription*>(media)->codecs(),
                            &codecs->audio, pool);
    case MEDIA_TYPE_VIDEO:
      return MergeCodecList(static_cast<const VideoContentDescription*>(media)->codecs(),
                            &codecs->video, pool);
    case MEDIA_TYPE_DATA:
      return MergeCodecList(static_cast<const DataContentDescription*>(media)->codecs(),
                            &codecs->data, pool);
    default:
      return true;
  }
}

void FilterSessionCodecs(const NegotiationOptions& options, SessionCodecs* codecs) {
  if (!options.comfort_noise) StripCodecsNamed(&codecs->audio, kComfortNoiseCodecName);
  StripCodecsNamed(&codecs->data, options.data_channel_kind == DataChannelKind::kSctp
                                      ? kGoogleRtpDataCodecName
                                      : kGoogleSctpDataCodecName);
}

// Chosen codecs of a section: those the current content keeps, then the
// supported ones the session list carries.
template <class C>
std::vector<C> ChooseSectionCodecs(const ContentInfo* current_content, const std::string& mid,
                                   const std::vector<C>& supported,
                                   const std::vector<C>& session_list, bool take_session_copy) {
  std::vector<C> chosen;
  if (current_content != nullptr && !current_content->rejected && current_content->name == mid &&
      current_content->media_description() != nullptr) {
    const auto* current =
        static_cast<const MediaContentDescriptionImpl<C>*>(current_content->media_description());
    for (const C& codec : current->codecs()) {
      if (HasMatch(current->codecs(), session_list, codec)) chosen.push_back(codec);
    }
  }
  for (const C& codec : supported) {
    const std::optional<C> match = FindCodecMatch(supported, session_list, codec);
    if (!match || HasMatch(supported, chosen, codec)) continue;
    chosen.push_back(take_session_copy ? *match : codec);
  }
  return chosen;
}

TransportOptions ToTransportOptions(const SectionTransportOptions& options) {
  TransportOptions out;
  out.ice_restart = options.new_ice_credentials;
  out.prefer_passive_role = options.passive_dtls_role;
  out.enable_ice_renomination = options.ice_renomination;
  return out;
}

bool TransportHasFingerprint(const TransportDescription* t) {
  return t != nullptr && t->identity_fingerprint != nullptr;
}

bool SectionUsesDtls(const SessionDescription* current, const ContentInfo* current_content) {
  if (current == nullptr || current_content == nullptr) return false;
  const auto& contents = current->contents();
  for (size_t i = 0; i < contents.size(); ++i) {
    if (&contents[i] != current_content) continue;
    return i < current->transport_infos().size() &&
           TransportHasFingerprint(&current->transport_infos()[i].description);
  }
  return false;
}

template <class C>
bool ContentOffer(const std::vector<C>& codecs, const MediaSectionOptions& section,
                  const NegotiationOptions& options, SdesPolicy policy,
                  const std::vector<CryptoParams>* current_cryptos,
                  const std::vector<std::string>& suites,
                  const std::vector<RtpExtension>& extensions, StreamParamsVec* current_streams,
                  MediaContentDescriptionImpl<C>* description) {
  description->AddCodecs(codecs);
  description->set_rtcp_mux(options.rtcp_mux);
  if (description->type() == MEDIA_TYPE_VIDEO) description->set_rtcp_reduced_size(true);
  description->set_rtp_header_extensions(extensions);
  AssignSectionStreams(section.senders, options.cname, current_streams, description);
  AddSimulcastDescription(section, description);
  if (policy != SEC_DISABLED) {
    if (current_cryptos != nullptr) {
      for (const CryptoParams& c : *current_cryptos) description->AddCrypto(c);
    }
    if (description->cryptos().empty() && !CreateSdesCryptos(suites, description)) return false;
  }
  return !(policy == SEC_REQUIRED && description->cryptos().empty());
}

template <class C>
bool AnswerSectionContent(const MediaContentDescriptionImpl<C>& offered,
                          const MediaSectionOptions& section, const NegotiationOptions& options,
                          const std::vector<C>& local_codecs, SdesPolicy policy,
                          const std::vector<CryptoParams>* current_cryptos,
                          const std::vector<RtpExtension>& local_extensions, bool prefer_encrypted,
                          StreamParamsVec* current_streams, bool bundle_enabled, bool h264_limits,
                          MediaContentDescriptionImpl<C>* answer) {
  answer->AddCodecs(NegotiateCodecs(local_codecs, offered.codecs(), h264_limits));
  answer->set_protocol(offered.protocol());
  answer->set_extmap_allow_mixed_enum(offered.extmap_allow_mixed_enum());
  answer->set_rtp_header_extensions(
      NegotiateHeaderExtensions(local_extensions, offered.rtp_header_extensions(),
                                prefer_encrypted));
  answer->set_rtcp_mux(options.rtcp_mux && offered.rtcp_mux());
  if (answer->type() == MEDIA_TYPE_VIDEO) answer->set_rtcp_reduced_size(offered.rtcp_reduced_size());
  if (policy != SEC_DISABLED) {
    std::optional<CryptoParams> selected = SelectSdesCrypto(offered, bundle_enabled, options.crypto);
    if (selected) {
      if (current_cryptos != nullptr) {
        for (const CryptoParams& c : *current_cryptos) {
          if (c.tag == selected->tag && c.cipher_suite == selected->cipher_suite) selected = c;
        }
      }
      answer->AddCrypto(*selected);
    }
  }
  if (policy == SEC_REQUIRED && answer->cryptos().empty()) return false;
  AssignSectionStreams(section.senders, options.cname, current_streams, answer);
  AddSimulcastDescription(section, answer);
  answer->set_direction(NegotiateDirection(offered.direction(), section.direction));
  return true;
}

}  // namespace

std::vector<AudioCodec> NegotiateCodecList(const std::vector<AudioCodec>& local,
                                           const std::vector<AudioCodec>& offered,
                                           bool h264_limits) {
  return NegotiateCodecs(local, offered, h264_limits);
}
std::vector<VideoCodec> NegotiateCodecList(const std::vector<VideoCodec>& local,
                                           const std::vector<VideoCodec>& offered,
                                           bool h264_limits) {
  return NegotiateCodecs(local, offered, h264_limits);
}
std::vector<DataCodec> NegotiateCodecList(const std::vector<DataCodec>& local,
                                          const std::vector<DataCodec>& offered,
                                          bool h264_limits) {
  return NegotiateCodecs(local, offered, h264_limits);
}

template std::optional<AudioCodec> FindCodecMatch(const std::vector<AudioCodec>&,
                                                  const std::vector<AudioCodec>&,
                                                  const AudioCodec&);
template std::optional<VideoCodec> FindCodecMatch(const std::vector<VideoCodec>&,
                                                  const std::vector<VideoCodec>&,
                                                  const VideoCodec&);
template const AudioCodec* FindRtxAssociatedCodec(const std::vector<AudioCodec>&,
                                                  const AudioCodec&);
template const VideoCodec* FindRtxAssociatedCodec(const std::vector<VideoCodec>&,
                                                  const VideoCodec&);

std::vector<RtpExtension> NegotiateHeaderExtensions(const std::vector<RtpExtension>& local,
                                                    const std::vector<RtpExtension>& offered,
                                                    bool prefer_encrypted) {
  std::vector<RtpExtension> negotiated;
  for (const RtpExtension& ours : local) {
    const RtpExtension* chosen = nullptr;
    const RtpExtension* last_plain = nullptr;
    for (const RtpExtension& theirs : offered) {
      if (theirs.uri != ours.uri) continue;
      if (!prefer_encrypted) {
        chosen = &theirs;
        break;
      }
      if (theirs.encrypt) {
        chosen = &theirs;
        break;
      }
      last_plain = &theirs;
    }
    if (chosen == nullptr) chosen = last_plain;
    if (chosen != nullptr) negotiated.push_back(*chosen);
  }
  return negotiated;
}

RtpTransceiverDirection NegotiateDirection(RtpTransceiverDirection offered,
                                           RtpTransceiverDirection wanted) {
  const bool send = webrtc::DirectionReceives(offered) && webrtc::DirectionSends(wanted);
  const bool recv = webrtc::DirectionSends(offered) && webrtc::DirectionReceives(wanted);
  return webrtc::DirectionFromSendRecv(send, recv);
}

// ---------------------------------------------------------------- builder

// What one offer or answer builds up while its sections are made.
struct SessionDescriptionBuilder::BuildContext {
  explicit BuildContext(const std::vector<IceParameters>& pool) : credentials(pool) {}

  // Takes the streams and codecs of the current description's contents that
  // carry on; those codecs keep their payload types. The active contents, or
  // none when the payload-type pool runs out.
  std::optional<std::vector<const ContentInfo*>> StartFrom(const SessionDescription* current,
                                                           const NegotiationOptions& options) {
    std::vector<const ContentInfo*> active = ActiveContents(current, options);
    for (const ContentInfo* content : active) {
      const auto& streams = content->media_description()->streams();
      current_streams.insert(current_streams.end(), streams.begin(), streams.end());
    }
    for (const ContentInfo* content : active) {
      if (!MergeContentCodecs(*content, &codecs, &payload_types)) return std::nullopt;
    }
    return active;
  }

  IceCredentialsIterator credentials;
  StreamParamsVec current_streams;
  SessionCodecs codecs;
  UsedIdPool payload_types{96, 127};
  std::vector<RtpExtension> audio_extensions;
  std::vector<RtpExtension> video_extensions;
};

void SessionDescriptionBuilder::SetAudioCodecLists(const std::vector<AudioCodec>& send,
                                                   const std::vector<AudioCodec>& receive) {
  audio_send_codecs_ = send;
  audio_recv_codecs_ = receive;
  all_audio_codecs_ = send;
  for (const AudioCodec& codec : receive) {
    if (!HasMatch(receive, send, codec)) all_audio_codecs_.push_back(codec);
  }
  audio_sendrecv_codecs_ = NegotiateCodecs(receive, send, h264_limits_);
}

const std::vector<AudioCodec>& SessionDescriptionBuilder::AudioCodecsForOffer(
    RtpTransceiverDirection d) const {
  switch (d) {
    case RtpTransceiverDirection::kSendOnly: return audio_send_codecs_;
    case RtpTransceiverDirection::kRecvOnly: return audio_recv_codecs_;
    default: return audio_sendrecv_codecs_;
  }
}

const std::vector<AudioCodec>& SessionDescriptionBuilder::AudioCodecsForAnswer(
    RtpTransceiverDirection offered, RtpTransceiverDirection answer) const {
  switch (answer) {
    case RtpTransceiverDirection::kSendOnly: return audio_send_codecs_;
    case RtpTransceiverDirection::kRecvOnly: return audio_recv_codecs_;
    default: break;
  }
  if (offered == RtpTransceiverDirection::kSendOnly) return audio_recv_codecs_;
  if (offered == RtpTransceiverDirection::kRecvOnly) return audio_send_codecs_;
  return audio_sendrecv_codecs_;
}

bool SessionDescriptionBuilder::AddTransportOffer(const std::string& mid,
                                                  const SectionTransportOptions& options,
                                                  const SessionDescription* current,
                                                  SessionDescription* offer,
                                                  IceCredentialsIterator* credentials) const {
  std::unique_ptr<TransportDescription> description;
  if (transport_factory_ != nullptr) {
    const TransportInfo* current_info = current ? current->GetTransportInfoByName(mid) : nullptr;
    description = transport_factory_->CreateOffer(
        ToTransportOptions(options), current_info ? &current_info->description : nullptr, credentials);
  }
  if (!description) {
    RTC_LOG(LS_ERROR) << "Failed to AddTransportOffer, content name=" << mid;
    return false;
  }
  offer->AddTransportInfo(TransportInfo(mid, *description));
  return true;
}

std::unique_ptr<TransportDescription> SessionDescriptionBuilder::TransportAnswerFor(
    const std::string& mid, const SessionDescription* offer,
    const SectionTransportOptions& options, const SessionDescription* current,
    bool require_transport_attributes, IceCredentialsIterator* credentials) const {
  if (transport_factory_ == nullptr) return nullptr;
  const TransportInfo* offer_info = offer->GetTransportInfoByName(mid);
  const TransportInfo* current_info = current ? current->GetTransportInfoByName(mid) : nullptr;
  return transport_factory_->CreateAnswer(offer_info ? &offer_info->description : nullptr,
                                          ToTransportOptions(options), require_transport_attributes,
                                          current_info ? &current_info->description : nullptr,
                                          credentials);
}

bool SessionDescriptionBuilder::OfferSection(const MediaSectionOptions& section,
                                             const NegotiationOptions& options,
                                             const ContentInfo* current_content,
                                             const SessionDescription* current,
                                             BuildContext* context,
                                             SessionDescription* offer) const {
  const bool secure = transport_factory_ != nullptr && transport_factory_->secure() != SEC_DISABLED;
  SdesPolicy policy = SectionUsesDtls(current, current_content) ? SEC_DISABLED : sdes_policy_;
  const std::vector<CryptoParams>* current_cryptos =
      current_content && current_content->media_description()
          ? &current_content->media_description()->cryptos()
          : nullptr;
  if (section.media_type == MEDIA_TYPE_AUDIO || section.media_type == MEDIA_TYPE_VIDEO) {
    std::unique_ptr<MediaContentDescription> media;
    bool ok = false;
    if (section.media_type == MEDIA_TYPE_AUDIO) {
      auto audio = std::make_unique<AudioContentDescription>();
      const auto chosen = ChooseSectionCodecs(current_content, section.mid,
                                              AudioCodecsForOffer(section.direction),
                                              context->codecs.audio, true);
      ok = ContentOffer(chosen, section, options, policy, current_cryptos,
                        AudioSdesSuites(options.crypto), context->audio_extensions,
                        &context->current_streams, audio.get());
      media = std::move(audio);
    } else {
      auto video = std::make_unique<VideoContentDescription>();
      const auto chosen = ChooseSectionCodecs(current_content, section.mid, video_codecs_,
                                              context->codecs.video, true);
      ok = ContentOffer(chosen, section, options, policy, current_cryptos,
                        VideoSdesSuites(options.crypto), context->video_extensions,
                        &context->current_streams, video.get());
      video->set_bandwidth(kAutoBandwidth);
      media = std::move(video);
    }
    if (!ok) return false;
    SetTransportProtocol(secure, media.get());
    media->set_direction(section.direction);
    offer->AddContent(section.mid, MediaProtocolType::kRtp, section.stopped, std::move(media));
    return AddTransportOffer(section.mid, section.transport, current, offer,
                             &context->credentials);
  }
  if (section.media_type != MEDIA_TYPE_DATA) {
    RTC_LOG(LS_ERROR) << "Unsupported media type of section " << section.mid;
    return false;
  }
  bool sctp = options.data_channel_kind == DataChannelKind::kSctp;
  if (options.data_channel_kind == DataChannelKind::kNone && current_content != nullptr &&
      current_content->media_description() != nullptr &&
      current_content->media_description()->protocol() == kMediaProtocolSctp) {
    sctp = true;
  }
  auto data = std::make_unique<DataContentDescription>();
  std::vector<std::string> suites;
  if (sctp) {
    data->set_protocol(secure ? kMediaProtocolDtlsSctp : kMediaProtocolSctp);
    policy = SEC_DISABLED;
  } else {
    suites = DataSdesSuites(options.crypto);
  }
  data->set_use_sctpmap(true);
  if (!ContentOffer(context->codecs.data, section, options, policy, current_cryptos, suites, {},
                    &context->current_streams, data.get())) {
    return false;
  }
  if (sctp) {
    offer->AddContent(section.mid, MediaProtocolType::kSctp, false, std::move(data));
  } else {
    data->set_bandwidth(30720);
    SetTransportProtocol(secure, data.get());
    data->set_direction(section.direction);
    offer->AddContent(section.mid, MediaProtocolType::kRtp, section.stopped, std::move(data));
  }
  return AddTransportOffer(section.mid, section.transport, current, offer, &context->credentials);
}

std::unique_ptr<SessionDescription> SessionDescriptionBuilder::CreateOffer(
    const NegotiationOptions& options, const SessionDescription* current) const {
  BuildContext context(options.ice_credential_pool);
  const auto started = context.StartFrom(current, options);
  if (!started) return nullptr;
  const std::vector<const ContentInfo*>& active = *started;
  UsedIdPool& payload_types = context.payload_types;
  if (!MergeCodecList(all_audio_codecs_, &context.codecs.audio, &payload_types) ||
      !MergeCodecList(video_codecs_, &context.codecs.video, &payload_types) ||
      !MergeCodecList(data_codecs_, &context.codecs.data, &payload_types)) {
    return nullptr;
  }
  FilterSessionCodecs(options, &context.codecs);

  UsedIdPool extension_ids(1, 14);
  std::vector<RtpExtension> all_regular;
  std::vector<RtpExtension> all_encrypted;
  for (const ContentInfo* content : active) {
    const MediaContentDescription* media = content->media_description();
    std::vector<RtpExtension>* target = media->type() == MEDIA_TYPE_AUDIO   ? &context.audio_extensions
                                        : media->type() == MEDIA_TYPE_VIDEO ? &context.video_extensions
                                                                            : nullptr;
    if (target != nullptr &&
        !MergeHeaderExtensions(media->rtp_header_extensions(), target, &all_regular,
                               &all_encrypted, &extension_ids)) {
      return nullptr;
    }
  }
  if (!MergeHeaderExtensions(WithUnifiedPlanExtensions(audio_extensions_, unified_plan_),
                             &context.audio_extensions, &all_regular, &all_encrypted,
                             &extension_ids) ||
      !MergeHeaderExtensions(WithUnifiedPlanExtensions(video_extensions_, unified_plan_),
                             &context.video_extensions, &all_regular, &all_encrypted,
                             &extension_ids)) {
    return nullptr;
  }
  if (encrypted_header_extensions_ && active.empty()) {
    if (!AddEncryptedHeaderExtensions(&context.audio_extensions, &all_encrypted, &extension_ids) ||
        !AddEncryptedHeaderExtensions(&context.video_extensions, &all_encrypted, &extension_ids)) {
      return nullptr;
    }
  }

  auto offer = std::make_unique<SessionDescription>();
  for (size_t i = 0; i < options.sections.size(); ++i) {
    const ContentInfo* current_content =
        current != nullptr && i < current->contents().size() ? &current->contents()[i] : nullptr;
    if (!OfferSection(options.sections[i], options, current_content, current, &context,
                      offer.get())) {
      return nullptr;
    }
  }
  if (options.bundle) {
    ContentGroup bundle(GROUP_TYPE_BUNDLE);
    for (const ContentInfo& content : offer->contents()) {
      if (!content.rejected) bundle.AddContentName(content.name);
    }
    if (!bundle.content_names().empty()) {
      offer->AddGroup(bundle);
      if (!UpdateTransportInfoForBundle(bundle, offer.get())) {
        RTC_LOG(LS_ERROR) << "CreateOffer failed to UpdateTransportInfoForBundle.";
        return nullptr;
      }
      if (!UpdateCryptoParamsForBundle(bundle, offer.get())) {
        RTC_LOG(LS_ERROR) << "CreateOffer failed to UpdateCryptoParamsForBundle.";
        return nullptr;
      }
    }
  }
  offer->set_msid_signaling(unified_plan_
                                ? kMsidSignalingMediaSection | kMsidSignalingSsrcAttribute
                                : kMsidSignalingSsrcAttribute);
  offer->set_extmap_allow_mixed(options.mixed_extmap);
  return offer;
}

bool SessionDescriptionBuilder::AnswerSection(
    const MediaSectionOptions& section, const NegotiationOptions& options,
    const ContentInfo& offer_content, const SessionDescription* offer,
    const ContentInfo* current_content, const SessionDescription* current,
    const TransportInfo* bundle_transport, BuildContext* context,
    SessionDescription* answer) const {
  const MediaContentDescription* offered = offer_content.media_description();
  if (offered == nullptr || offered->type() != section.media_type) return false;
  std::unique_ptr<TransportDescription> transport =
      TransportAnswerFor(section.mid, offer, section.transport, current,
                         bundle_transport != nullptr, &context->credentials);
  if (!transport) return false;
  const bool bundle_enabled = offer->HasGroup(GROUP_TYPE_BUNDLE) && options.bundle;
  const SdesPolicy policy = TransportHasFingerprint(transport.get()) ? SEC_DISABLED : sdes_policy_;
  const std::vector<CryptoParams>* current_cryptos =
      current_content && current_content->media_description()
          ? &current_content->media_description()->cryptos()
          : nullptr;
  const bool secure = bundle_transport != nullptr
                          ? TransportHasFingerprint(&bundle_transport->description)
                          : TransportHasFingerprint(transport.get());
  std::unique_ptr<MediaContentDescription> media;
  bool ok = false;
  if (section.media_type == MEDIA_TYPE_AUDIO) {
    const RtpTransceiverDirection direction =
        NegotiateDirection(offered->direction(), section.direction);
    const auto chosen = ChooseSectionCodecs(current_content, section.mid,
                                            AudioCodecsForAnswer(offered->direction(), direction),
                                            context->codecs.audio, false);
    auto audio = std::make_unique<AudioContentDescription>();
    ok = AnswerSectionContent(*static_cast<const AudioContentDescription*>(offered), section,
                              options, chosen, policy, current_cryptos,
                              WithUnifiedPlanExtensions(audio_extensions_, unified_plan_),
                              encrypted_header_extensions_, &context->current_streams,
                              bundle_enabled, h264_limits_, audio.get());
    media = std::move(audio);
  } else if (section.media_type == MEDIA_TYPE_VIDEO) {
    const auto chosen = ChooseSectionCodecs(current_content, section.mid, video_codecs_,
                                            context->codecs.video, false);
    auto video = std::make_unique<VideoContentDescription>();
    ok = AnswerSectionContent(*static_cast<const VideoContentDescription*>(offered), section,
                              options, chosen, policy, current_cryptos,
                              WithUnifiedPlanExtensions(video_extensions_, unified_plan_),
                              encrypted_header_extensions_, &context->current_streams,
                              bundle_enabled, h264_limits_, video.get());
    media = std::move(video);
  } else {
    auto data = std::make_unique<DataContentDescription>();
    const auto& offered_data = *static_cast<const DataContentDescription*>(offered);
    ok = AnswerSectionContent(offered_data, section, options, context->codecs.data, policy,
                              current_cryptos, {}, encrypted_header_extensions_,
                              &context->current_streams, bundle_enabled, h264_limits_, data.get());
    data->set_use_sctpmap(offered_data.use_sctpmap());
    media = std::move(data);
  }
  if (!ok) return false;

  const std::string& protocol = media->protocol();
  bool acceptable = true;
  if (!protocol.empty()) {
    if (section.media_type == MEDIA_TYPE_DATA) {
      acceptable = secure ? (IsDtlsSctpProtocol(protocol) || IsDtlsRtpProtocol(protocol) ||
                             IsPlainRtpProtocol(protocol))
                          : (IsPlainSctpProtocol(protocol) || IsPlainRtpProtocol(protocol));
    } else {
      acceptable = secure ? (IsDtlsRtpProtocol(protocol) || IsPlainRtpProtocol(protocol))
                          : IsPlainRtpProtocol(protocol);
    }
  }
  bool rejected = section.stopped || offer_content.rejected || !acceptable;
  if (section.media_type == MEDIA_TYPE_DATA &&
      options.data_channel_kind == DataChannelKind::kNone) {
    rejected = true;
  }
  answer->AddTransportInfo(TransportInfo(section.mid, *transport));
  if (section.media_type == MEDIA_TYPE_AUDIO) {
    if (rejected) {
      RTC_LOG(LS_INFO) << "Audio m= section '" << section.mid << "' being rejected in answer.";
    }
  } else if (section.media_type == MEDIA_TYPE_VIDEO) {
    if (rejected) {
      RTC_LOG(LS_INFO) << "Video m= section '" << section.mid << "' being rejected in answer.";
    } else {
      media->set_bandwidth(kAutoBandwidth);
    }
  } else if (rejected) {
    RTC_LOG(LS_INFO) << "Data is not supported in the answer.";
  } else {
    media->set_bandwidth(30720);
  }
  answer->AddContent(section.mid, offer_content.type, rejected, std::move(media));
  return true;
}

std::unique_ptr<SessionDescription> SessionDescriptionBuilder::CreateAnswer(
    const SessionDescription* offer, const NegotiationOptions& options,
    const SessionDescription* current) const {
  if (offer == nullptr) return nullptr;
  BuildContext context(options.ice_credential_pool);
  if (!context.StartFrom(current, options)) return nullptr;
  UsedIdPool& payload_types = context.payload_types;
  SessionCodecs taken;
  for (const ContentInfo& content : offer->contents()) {
    const MediaContentDescription* media = content.media_description();
    if (media == nullptr) continue;
    auto take = [](const auto& offered, auto* taken_list, const auto& engine_list) {
      for (const auto& codec : offered) {
        if (!HasMatch(offered, *taken_list, codec) && HasMatch(offered, engine_list, codec)) {
          taken_list->push_back(codec);
        }
      }
    };
    if (media->type() == MEDIA_TYPE_AUDIO) {
      take(static_cast<const AudioContentDescription*>(media)->codecs(), &taken.audio,
           all_audio_codecs_);
    } else if (media->type() == MEDIA_TYPE_VIDEO) {
      take(static_cast<const VideoContentDescription*>(media)->codecs(), &taken.video,
           video_codecs_);
    } else if (media->type() == MEDIA_TYPE_DATA) {
      take(static_cast<const DataContentDescription*>(media)->codecs(), &taken.data,
           data_codecs_);
    }
  }
  if (!MergeCodecList(taken.audio, &context.codecs.audio, &payload_types) ||
      !MergeCodecList(taken.video, &context.codecs.video, &payload_types) ||
      !MergeCodecList(taken.data, &context.codecs.data, &payload_types)) {
    return nullptr;
  }
  FilterSessionCodecs(options, &context.codecs);

  auto answer = std::make_unique<SessionDescription>();
  const ContentGroup* offer_bundle = offer->GetGroupByName(GROUP_TYPE_BUNDLE);
  ContentGroup answer_bundle(GROUP_TYPE_BUNDLE);
  answer->set_extmap_allow_mixed(offer->extmap_allow_mixed());
  std::optional<TransportInfo> bundle_transport;
  for (size_t i = 0; i < options.sections.size(); ++i) {
    if (i >= offer->contents().size()) return nullptr;
    const ContentInfo* current_content =
        current != nullptr && i < current->contents().size() ? &current->contents()[i] : nullptr;
    const MediaSectionOptions& section = options.sections[i];
    if (!AnswerSection(section, options, offer->contents()[i], offer, current_content, current,
                       bundle_transport ? &*bundle_transport : nullptr, &context, answer.get())) {
      return nullptr;
    }
    const ContentInfo& added = answer->contents().back();
    if (!added.rejected && options.bundle && offer_bundle != nullptr &&
        offer_bundle->HasContentName(added.name)) {
      answer_bundle.AddContentName(added.name);
      bundle_transport = *answer->GetTransportInfoByName(added.name);
    }
  }
  if (offer_bundle != nullptr) {
    answer->AddGroup(answer_bundle);
    if (!answer_bundle.content_names().empty()) {
      if (!UpdateTransportInfoForBundle(answer_bundle, answer.get())) {
        RTC_LOG(LS_ERROR) << "CreateAnswer failed to UpdateTransportInfoForBundle.";
        return nullptr;
      }
      if (!UpdateCryptoParamsForBundle(answer_bundle, answer.get())) {
        RTC_LOG(LS_ERROR) << "CreateAnswer failed to UpdateCryptoParamsForBundle.";
        return nullptr;
      }
    }
  }
  if (unified_plan_) {
    const int offered = offer->msid_signaling();
    answer->set_msid_signaling(offered == kMsidSignalingNotUsed
                                   ? kMsidSignalingMediaSection | kMsidSignalingSsrcAttribute
                               : offered == (kMsidSignalingMediaSection | kMsidSignalingSsrcAttribute)
                                   ? kMsidSignalingMediaSection
                                   : offered);
  } else {
    answer->set_msid_signaling(kMsidSignalingSsrcAttribute);
  }
  return answer;
}

}  // namespace cricket
