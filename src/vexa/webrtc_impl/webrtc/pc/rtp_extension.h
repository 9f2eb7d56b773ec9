#pragma once

// The catalogue of RTP header-extension URIs the engine knows (RFC 8285,
// encrypted ones RFC 6904) and operations over negotiated extension lists.

#include <string>
#include <string_view>
#include <vector>

#include "webrtc/api/rtp_parameters.h"

namespace webrtc {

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
