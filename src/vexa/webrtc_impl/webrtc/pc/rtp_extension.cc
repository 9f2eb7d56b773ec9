#include "src/vexa/webrtc_impl/webrtc/pc/rtp_extension.h"

#include <algorithm>
#include <array>

namespace webrtc {

#define WEB_EXPERIMENT "http://www.webrtc.org/experiments/rtp-hdrext/"

const char RtpExtension::kEncryptHeaderExtensionsUri[] = "urn:ietf:params:rtp-hdrext:encrypt";
const char RtpExtension::kAudioLevelUri[] = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
const char RtpExtension::kTimestampOffsetUri[] = "urn:ietf:params:rtp-hdrext:toffset";
const char RtpExtension::kAbsSendTimeUri[] = WEB_EXPERIMENT "abs-send-time";
const char RtpExtension::kVideoRotationUri[] = "urn:3gpp:video-orientation";
const char RtpExtension::kTransportSequenceNumberUri[] =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
const char RtpExtension::kPlayoutDelayUri[] = WEB_EXPERIMENT "playout-delay";
const char RtpExtension::kVideoContentTypeUri[] = WEB_EXPERIMENT "video-content-type";
const char RtpExtension::kFrameMarkingUri[] =
    "http://tools.ietf.org/html/draft-ietf-avtext-framemarking-07";
const char RtpExtension::kVideoTimingUri[] = WEB_EXPERIMENT "video-timing";
const char RtpExtension::kMidUri[] = "urn:ietf:params:rtp-hdrext:sdes:mid";
const char RtpExtension::kDecodingTimestampUri[] = WEB_EXPERIMENT "decoding-timestamp";
const char RtpExtension::kCompositionTimeUri[] =
    "uri:webrtc:rtc:rtp-hdrext:video:CompositionTime";
const char RtpExtension::kGenericFrameDescriptorUri[] =
    WEB_EXPERIMENT "generic-frame-descriptor-00";
const char RtpExtension::kColorSpaceUri[] = WEB_EXPERIMENT "color-space";
const char RtpExtension::kRidUri[] = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";
const char RtpExtension::kRepairedRidUri[] =
    "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id";
const char RtpExtension::kFrameDescriptorUri[] = "urn:vexa:frame-descriptor-01";
const char RtpExtension::kStreamStartInfoUri[] = "urn:vexa:stream-start-info";
const char RtpExtension::kStreamEventSessionIdUri[] = "urn:vexa:stream-event-session-id";
const char RtpExtension::kReferenceFrameTimestampUri[] =
    "uri:webrtc:rtc:rtp-hdrext:video:reference-frame-timestamp";
const char RtpExtension::kFrameTypeUri[] = "uri:webrtc:rtc:rtp-hdrext:video:frame-type";
const char RtpExtension::kFrameSeqRangeUri[] =
    "uri:webrtc:rtc:rtp-hdrext:video:frame-seq-range";
const char RtpExtension::kVelaUri[] = "urn:vexa:vela";
const char RtpExtension::kStreamSyncInfoUri[] = "urn:vexa:stream-sync-info";

#undef WEB_EXPERIMENT

namespace {

using E = RtpExtension;

const std::array<const char*, 10> kAudioUris = {
    E::kAudioLevelUri,        E::kTransportSequenceNumberUri, E::kMidUri,
    E::kRidUri,               E::kRepairedRidUri,             E::kStreamStartInfoUri,
    E::kDecodingTimestampUri, E::kVelaUri,                    E::kStreamSyncInfoUri,
    E::kStreamEventSessionIdUri};

const std::array<const char*, 21> kVideoUris = {
    E::kTimestampOffsetUri,         E::kAbsSendTimeUri,
    E::kVideoRotationUri,           E::kTransportSequenceNumberUri,
    E::kPlayoutDelayUri,            E::kVideoContentTypeUri,
    E::kFrameMarkingUri,            E::kVideoTimingUri,
    E::kMidUri,                     E::kDecodingTimestampUri,
    E::kCompositionTimeUri,         E::kGenericFrameDescriptorUri,
    E::kColorSpaceUri,              E::kRidUri,
    E::kRepairedRidUri,             E::kFrameDescriptorUri,
    E::kStreamStartInfoUri,         E::kStreamEventSessionIdUri,
    E::kReferenceFrameTimestampUri, E::kFrameTypeUri,
    E::kFrameSeqRangeUri};

const std::array<const char*, 19> kEncryptableUris = {
    E::kAudioLevelUri,        E::kTimestampOffsetUri,
    E::kAbsSendTimeUri,       E::kVideoRotationUri,
    E::kTransportSequenceNumberUri, E::kPlayoutDelayUri,
    E::kVideoContentTypeUri,  E::kFrameMarkingUri,
    E::kMidUri,               E::kDecodingTimestampUri,
    E::kCompositionTimeUri,   E::kRidUri,
    E::kRepairedRidUri,       E::kFrameDescriptorUri,
    E::kStreamStartInfoUri,   E::kStreamEventSessionIdUri,
    E::kReferenceFrameTimestampUri, E::kFrameTypeUri,
    E::kFrameSeqRangeUri};

template <size_t N>
bool InList(const std::array<const char*, N>& list, std::string_view uri) {
  return std::any_of(list.begin(), list.end(),
                     [uri](const char* entry) { return uri == entry; });
}

}  // namespace

std::string RtpExtension::ToText() const {
  std::string text = "{uri: " + uri + ", id: " + std::to_string(id);
  if (encrypt) text += ", encrypt";
  text += "}";
  return text;
}

bool IsAudioExtensionUri(std::string_view uri) { return InList(kAudioUris, uri); }
bool IsVideoExtensionUri(std::string_view uri) { return InList(kVideoUris, uri); }
bool IsEncryptableExtensionUri(std::string_view uri) {
  return InList(kEncryptableUris, uri);
}

const RtpExtension* FindExtensionByUri(const std::vector<RtpExtension>& extensions,
                                       std::string_view uri) {
  for (const RtpExtension& extension : extensions) {
    if (extension.uri == uri) return &extension;
  }
  return nullptr;
}

std::vector<RtpExtension> DropRedundantPlainExtensions(
    const std::vector<RtpExtension>& extensions) {
  std::vector<RtpExtension> out;
  for (size_t i = 0; i < extensions.size(); ++i) {
    const RtpExtension& extension = extensions[i];
    if (extension.encrypt) {
      out.push_back(extension);
      continue;
    }
    const bool later = std::any_of(
        extensions.begin() + static_cast<std::ptrdiff_t>(i) + 1, extensions.end(),
        [&](const RtpExtension& other) { return other.uri == extension.uri; });
    if (later || FindExtensionByUri(out, extension.uri) != nullptr) continue;
    out.push_back(extension);
  }
  return out;
}

std::vector<RtpExtension> EngineAudioHeaderExtensions() {
  return {{E::kAudioLevelUri, 1},          {E::kRidUri, 13},
          {E::kStreamStartInfoUri, 20},    {E::kVelaUri, 28},
          {E::kDecodingTimestampUri, 18},  {E::kStreamSyncInfoUri, 40},
          {E::kTransportSequenceNumberUri, 5}, {E::kStreamEventSessionIdUri, 58}};
}

std::vector<RtpExtension> EngineVideoHeaderExtensions() {
  return {{E::kTimestampOffsetUri, 2},         {E::kAbsSendTimeUri, 3},
          {E::kVideoRotationUri, 4},           {E::kFrameMarkingUri, 10},
          {E::kTransportSequenceNumberUri, 5}, {E::kPlayoutDelayUri, 6},
          {E::kVideoContentTypeUri, 7},        {E::kVideoTimingUri, 8},
          {E::kDecodingTimestampUri, 18},      {E::kCompositionTimeUri, 19},
          {E::kColorSpaceUri, 12},             {E::kRidUri, 13},
          {E::kStreamStartInfoUri, 20},        {E::kReferenceFrameTimestampUri, 23},
          {E::kFrameSeqRangeUri, 21},          {E::kFrameTypeUri, 22},
          {E::kFrameDescriptorUri, 59},        {E::kStreamEventSessionIdUri, 58}};
}

}  // namespace webrtc
