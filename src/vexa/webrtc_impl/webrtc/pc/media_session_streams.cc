// Stream records, SDES crypto records, protocol names and the BUNDLE
// adjustments shared by offers and answers.

#include <openssl/rand.h>

#include <absl/strings/match.h>

#include <algorithm>

#include "rtc/util/base64.h"
#include "src/vexa/webrtc_impl/webrtc/pc/media_session.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"

namespace cricket {

void MediaSectionOptions::AddAudioSectionSender(const std::string& track_id,
                                                const std::vector<std::string>& stream_ids) {
  SectionSenderOptions sender;
  sender.track_id = track_id;
  sender.stream_ids = stream_ids;
  senders.push_back(sender);
}

void MediaSectionOptions::AddVideoSectionSender(const std::string& track_id,
                                                const std::vector<std::string>& stream_ids,
                                                const std::vector<RidDescription>& rids,
                                                const SimulcastLayerList& layers,
                                                int layer_count) {
  SectionSenderOptions sender;
  sender.track_id = track_id;
  sender.stream_ids = stream_ids;
  sender.rids = rids;
  sender.layer_list = layers;
  sender.layer_count = layer_count;
  senders.push_back(sender);
}

void MediaSectionOptions::AddDataSectionSender(const std::string& track_id,
                                               const std::string& stream_id) {
  SectionSenderOptions sender;
  sender.track_id = track_id;
  sender.stream_ids = {stream_id};
  senders.push_back(sender);
}

bool NegotiationOptions::HasSectionOfType(MediaType type) const {
  return std::any_of(sections.begin(), sections.end(),
                     [type](const MediaSectionOptions& s) { return s.media_type == type; });
}

std::optional<int> UsedIdPool::Reserve(int id) {
  if (id < lowest_ || id > highest_) return id;
  if (used_.count(id) != 0) {
    int candidate = next_;
    while (candidate >= lowest_ && used_.count(candidate) != 0) --candidate;
    next_ = candidate;
    if (candidate < lowest_) {
      RTC_LOG(LS_ERROR) << "No free id left between " << lowest_ << " and " << highest_ << ".";
      return std::nullopt;
    }
    RTC_LOG(LS_WARNING) << "Duplicate id found. Reassigning from " << id << " to " << candidate;
    id = candidate;
  }
  used_.insert(id);
  return id;
}

uint32_t SeededRandomIds::Draw() {
  while (true) {
    uint32_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value)) != 1) continue;
    if (value == 0 || used_.count(value) != 0) continue;
    used_.insert(value);
    return value;
  }
}

namespace {

bool HasCodecNamed(const MediaContentDescription& description, const char* name) {
  auto has = [name](const auto& codecs) {
    return std::any_of(codecs.begin(), codecs.end(),
                       [name](const auto& c) { return absl::EqualsIgnoreCase(c.name, name); });
  };
  switch (description.type()) {
    case MEDIA_TYPE_AUDIO: return has(static_cast<const AudioContentDescription&>(description).codecs());
    case MEDIA_TYPE_VIDEO: return has(static_cast<const VideoContentDescription&>(description).codecs());
    case MEDIA_TYPE_DATA: return has(static_cast<const DataContentDescription&>(description).codecs());
    default: return false;
  }
}

StreamParams NewSsrcStream(const SectionSenderOptions& sender, const std::string& cname,
                           const StreamParamsVec& current, bool rtx, bool flexfec) {
  StreamParams stream;
  stream.id = sender.track_id;
  std::vector<uint32_t> known;
  for (const StreamParams& s : current) known.insert(known.end(), s.ssrcs.begin(), s.ssrcs.end());
  SeededRandomIds ids(known);
  std::vector<uint32_t> primaries;
  for (int i = 0; i < sender.layer_count; ++i) primaries.push_back(ids.Draw());
  stream.ssrcs = primaries;
  if (primaries.size() > 1) stream.ssrc_groups.emplace_back(kSimSsrcGroupSemantics, primaries);
  if (rtx) {
    for (uint32_t primary : primaries) {
      const uint32_t rtx_ssrc = ids.Draw();
      stream.add_ssrc(rtx_ssrc);
      stream.ssrc_groups.emplace_back(kFidSsrcGroupSemantics,
                                      std::vector<uint32_t>{primary, rtx_ssrc});
    }
  }
  if (flexfec) {
    if (primaries.size() == 1) {
      const uint32_t fec_ssrc = ids.Draw();
      stream.add_ssrc(fec_ssrc);
      stream.ssrc_groups.emplace_back(kFecFrSsrcGroupSemantics,
                                      std::vector<uint32_t>{primaries[0], fec_ssrc});
    } else if (primaries.size() > 1) {
      RTC_LOG(LS_WARNING) << "Our FlexFEC implementation only supports protecting a single media "
                             "streams. This session has multiple media streams however, so no "
                             "FlexFEC SSRC will be generated.";
    }
  }
  stream.cname = cname;
  stream.stream_ids = sender.stream_ids;
  stream.content_type = sender.content_type;
  return stream;
}

StreamParams NewRidStream(const SectionSenderOptions& sender, const std::string& cname) {
  StreamParams stream;
  stream.id = sender.track_id;
  stream.cname = cname;
  stream.stream_ids = sender.stream_ids;
  if (sender.rids.size() >= 2) stream.rids = sender.rids;
  return stream;
}

struct SdesSuite {
  const char* name;
  int key_bytes;
  int salt_bytes;
};

bool IsRtpSection(const SessionDescription& description, const std::string& mid) {
  const ContentInfo* content = description.GetContentByName(mid);
  return content != nullptr && content->media_description() != nullptr &&
         IsRtpLikeProtocol(content->media_description()->protocol());
}

}  // namespace

bool AssignSectionStreams(const std::vector<SectionSenderOptions>& senders,
                          const std::string& cname, StreamParamsVec* current_streams,
                          MediaContentDescription* description) {
  const std::string& protocol = description->protocol();
  if (IsPlainSctpProtocol(protocol) || IsDtlsSctpProtocol(protocol)) return true;
  const bool rtx = HasCodecNamed(*description, kRtxCodecName);
  const bool flexfec = HasCodecNamed(*description, kFlexfecCodecName);
  for (const SectionSenderOptions& sender : senders) {
    auto existing = std::find_if(current_streams->begin(), current_streams->end(),
                                 [&](const StreamParams& s) {
                                   return s.groupid.empty() && s.id == sender.track_id;
                                 });
    if (existing != current_streams->end()) {
      existing->stream_ids = sender.stream_ids;
      description->AddStream(*existing);
      continue;
    }
    StreamParams stream = sender.rids.empty()
                              ? NewSsrcStream(sender, cname, *current_streams, rtx, flexfec)
                              : NewRidStream(sender, cname);
    description->AddStream(stream);
    current_streams->push_back(stream);
  }
  return true;
}

void AddSimulcastDescription(const MediaSectionOptions& section,
                             MediaContentDescription* description) {
  const StreamParamsVec& streams = description->streams();
  if (std::none_of(streams.begin(), streams.end(),
                   [](const StreamParams& s) { return s.has_rids(); })) {
    return;
  }
  if (streams.empty() || streams[0].rids.size() < 2 || section.senders.empty()) return;
  StreamParams receive;
  receive.rids = section.wanted_rids;
  description->set_receive_stream(receive);
  SimulcastDescription simulcast;
  simulcast.send_layers = section.senders[0].layer_list;
  simulcast.receive_layers = section.wanted_layers;
  description->set_simulcast_description(simulcast);
}

std::vector<std::string> AudioSdesSuites(const webrtc::CryptoOptions& crypto) {
  std::vector<std::string> suites;
  if (crypto.srtp.enable_gcm_crypto_suites) {
    suites.push_back(rtc::kCsAeadAes256Gcm);
    suites.push_back(rtc::kCsAeadAes128Gcm);
  }
  if (crypto.srtp.enable_aes128_sha1_32_crypto_cipher) suites.push_back(rtc::kCsAesCm128HmacSha1_32);
  suites.push_back(rtc::kCsAesCm128HmacSha1_80);
  return suites;
}

std::vector<std::string> VideoSdesSuites(const webrtc::CryptoOptions& crypto) {
  std::vector<std::string> suites;
  if (crypto.srtp.enable_gcm_crypto_suites) {
    suites.push_back(rtc::kCsAeadAes256Gcm);
    suites.push_back(rtc::kCsAeadAes128Gcm);
  }
  suites.push_back(rtc::kCsAesCm128HmacSha1_80);
  return suites;
}

std::vector<std::string> DataSdesSuites(const webrtc::CryptoOptions& crypto) {
  return VideoSdesSuites(crypto);
}

std::optional<CryptoParams> CreateSdesCrypto(int tag, const std::string& suite) {
  int key_length = 0;
  int salt_length = 0;
  if (!rtc::GetSrtpKeyAndSaltLengths(rtc::SrtpCryptoSuiteFromName(suite), &key_length,
                                     &salt_length)) {
    return std::nullopt;
  }
  std::string master(static_cast<size_t>(key_length + salt_length), '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(master.data()),
                 static_cast<int>(master.size())) != 1) {
    return std::nullopt;
  }
  CryptoParams crypto;
  crypto.tag = tag;
  crypto.cipher_suite = suite;
  crypto.key_params = "inline:" + vedodado::Base64Encode(master);
  return crypto;
}

bool CreateSdesCryptos(const std::vector<std::string>& suites,
                       MediaContentDescription* description) {
  std::vector<CryptoParams> made;
  for (size_t i = 0; i < suites.size(); ++i) {
    std::optional<CryptoParams> crypto = CreateSdesCrypto(static_cast<int>(i), suites[i]);
    if (!crypto) return false;
    made.push_back(*crypto);
  }
  for (const CryptoParams& crypto : made) description->AddCrypto(crypto);
  return true;
}

std::optional<CryptoParams> SelectSdesCrypto(const MediaContentDescription& offered, bool bundle,
                                             const webrtc::CryptoOptions& crypto) {
  for (const CryptoParams& offer : offered.cryptos()) {
    const std::string& suite = offer.cipher_suite;
    const bool acceptable =
        ((suite == rtc::kCsAeadAes256Gcm || suite == rtc::kCsAeadAes128Gcm) &&
         crypto.srtp.enable_gcm_crypto_suites) ||
        suite == rtc::kCsAesCm128HmacSha1_80 ||
        (suite == rtc::kCsAesCm128HmacSha1_32 && offered.type() == MEDIA_TYPE_AUDIO && !bundle &&
         crypto.srtp.enable_aes128_sha1_32_crypto_cipher);
    if (acceptable) return CreateSdesCrypto(offer.tag, suite);
  }
  return std::nullopt;
}

void SetTransportProtocol(bool secure_transport, MediaContentDescription* description) {
  if (!description->cryptos().empty()) {
    description->set_protocol(kMediaProtocolSavpf);
  } else {
    description->set_protocol(secure_transport ? kMediaProtocolDtlsSavpf : kMediaProtocolAvpf);
  }
}

bool UpdateTransportInfoForBundle(const ContentGroup& group, SessionDescription* description) {
  if (description == nullptr || group.FirstContentName() == nullptr) return false;
  const TransportInfo* first = description->GetTransportInfoByName(*group.FirstContentName());
  if (first == nullptr) return false;
  const TransportDescription selected = first->description;
  for (TransportInfo& info : description->transport_infos()) {
    if (info.content_name == *group.FirstContentName() || !group.HasContentName(info.content_name)) {
      continue;
    }
    info.description.ice_ufrag = selected.ice_ufrag;
    info.description.ice_pwd = selected.ice_pwd;
    info.description.connection_role = selected.connection_role;
  }
  return true;
}

bool UpdateCryptoParamsForBundle(const ContentGroup& group, SessionDescription* description) {
  if (description == nullptr || group.content_names().empty()) return false;
  bool needed = false;
  bool started = false;
  std::vector<CryptoParams> common;
  for (const std::string& mid : group.content_names()) {
    if (!IsRtpSection(*description, mid)) continue;
    const TransportInfo* info = description->GetTransportInfoByName(mid);
    if (info == nullptr || !info->description.identity_fingerprint) needed = true;
    const MediaContentDescription* media = description->GetContentDescriptionByName(mid);
    if (!started) {
      started = true;
      common = media->cryptos();
      if (common.empty()) return true;
      continue;
    }
    std::vector<CryptoParams> kept;
    for (const CryptoParams& c : common) {
      const bool carried = std::any_of(media->cryptos().begin(), media->cryptos().end(),
                                       [&](const CryptoParams& o) {
                                         return o.cipher_suite == c.cipher_suite;
                                       });
      if (carried) kept.push_back(c);
    }
    common.swap(kept);
  }
  if (common.empty() && needed) return false;
  for (const std::string& mid : group.content_names()) {
    if (!IsRtpSection(*description, mid)) continue;
    description->GetContentByName(mid)->media_description()->set_cryptos(common);
  }
  return true;
}

}  // namespace cricket
