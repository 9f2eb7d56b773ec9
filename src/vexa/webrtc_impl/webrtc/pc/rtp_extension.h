#pragma once

// Negotiated RTP header extensions (RFC 8285, encrypted ones RFC 6904) and
// the catalogue of extension URIs the engine knows.

#include <string>
#include <string_view>
#include <vector>

namespace webrtc {

struct RtpExtension {
  RtpExtension() = default;
  RtpExtension(std::string uri, int id, bool encrypt = false)
      : uri(std::move(uri)), id(id), encrypt(encrypt) {}

  // "{uri: <uri>, id: <id>[, encrypt]}"
  std::string ToText() const;

  bool operator==(const RtpExtension&) const = default;

  // The RFC 6904 marker written before the URI of an encrypted extension.
  static const char kEncryptHeaderExtensionsUri[];

  static const char kAudioLevelUri[];
  static const char kTimestampOffsetUri[];
  static const char kAbsSendTimeUri[];
  static const char kVideoRotationUri[];
  static const char kTransportSequenceNumberUri[];
  static const char kPlayoutDelayUri[];
  static const char kVideoContentTypeUri[];
  static const char kFrameMarkingUri[];
  static const char kVideoTimingUri[];
  static const char kMidUri[];
  static const char kDecodingTimestampUri[];
  static const char kCompositionTimeUri[];
  static const char kGenericFrameDescriptorUri[];
  static const char kColorSpaceUri[];
  static const char kRidUri[];
  static const char kRepairedRidUri[];
  static const char kFrameDescriptorUri[];
  static const char kStreamStartInfoUri[];
  static const char kStreamEventSessionIdUri[];
  static const char kReferenceFrameTimestampUri[];
  static const char kFrameTypeUri[];
  static const char kFrameSeqRangeUri[];
  static const char kVelaUri[];
  static const char kStreamSyncInfoUri[];

  std::string uri;
  int id = 0;
  bool encrypt = false;
};

// Membership in the engine's audio, video and encryptable lists; exact,
// case-sensitive comparison of the whole text.
bool IsAudioExtensionUri(std::string_view uri);
bool IsVideoExtensionUri(std::string_view uri);
bool IsEncryptableExtensionUri(std::string_view uri);

// First element with this URI, encrypted or not; null when none.
const RtpExtension* FindExtensionByUri(const std::vector<RtpExtension>& extensions,
                                       std::string_view uri);

// Keeps every encrypted entry and an unencrypted one only when it is the last
// entry of its URI and no earlier entry of that URI was kept.
std::vector<RtpExtension> DropRedundantPlainExtensions(
    const std::vector<RtpExtension>& extensions);

// The engine's default header-extension lists with their ids (some above the
// one-byte range); none encrypted.
std::vector<RtpExtension> EngineAudioHeaderExtensions();
std::vector<RtpExtension> EngineVideoHeaderExtensions();

}  // namespace webrtc
