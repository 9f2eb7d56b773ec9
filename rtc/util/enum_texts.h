// Fixed text forms of the enumerated values that log lines and callback
// texts name. Table forms take the value as unsigned 32-bit and reduce it to
// an index (remainder by the table size, or its two low bits for tables of
// four), so every value names an entry; the others fall to a last text.
// The texts are static; callers copy them where they keep them.
#pragma once

#include <cstdint>
#include <string>

namespace vedodado {

const char* AudioScenarioToString(int32_t value);
const char* AudioSourceTypeToString(int32_t value);
const char* FirstFramePlayStateToString(int32_t value);
const char* FirstFrameSendStateToString(int32_t value);
const char* AudioRecordingErrorToString(int32_t value);
const char* AudioRecordingStateToString(int32_t value);
const char* LocalVideoStreamErrorToString(int32_t value);
const char* LocalVideoStreamStateToString(int32_t value);
const char* MediaDeviceErrorToString(int32_t value);
const char* MediaDeviceStateToString(int32_t value);
const char* MediaDeviceTypeToString(int32_t value);
const char* MediaDeviceWarningToString(int32_t value);
const char* PauseResumeMediaTypeToString(int32_t value);
const char* RemoteAudioStateToString(int32_t value);
const char* RemoteVideoStateToString(int32_t value);
const char* ChannelProfileToString(int32_t value);
const char* MediaUpdateConfigToString(int32_t value);
const char* P2PStateSourceToString(int32_t value);
const char* MediaTypeToString(int32_t value);
const char* StreamIndexToString(int32_t value);
const char* UserRoleToString(int32_t value);
const char* VideoCodecTypeToString(int32_t value);
const char* VideoDecoderConfigToString(int32_t value);
const char* AudioMixingDualMonoModeToString(int32_t value);
const char* AudioMixingTypeToString(int32_t value);
const char* AudioPlaybackDeviceToString(int32_t value);
const char* AudioRouteToString(int32_t value);
const char* CameraIdToString(int32_t value);
const char* FallbackReasonToString(int32_t value);
const char* MuteStateToString(int32_t value);
std::string RemoteUserPriorityToString(int32_t value);
const char* VideoSourceTypeToString(int32_t value);
// The text of records without a text form.
std::string EmptyText();

// The KCP access address gate: every "kcp://host:port" is allowed and both
// outputs stay empty.
class AccessAddressGate {
 public:
  static AccessAddressGate& Instance();
  bool Allow(const std::string& address, std::string* out_host, std::string* out_port) const;
};

}  // namespace vedodado
