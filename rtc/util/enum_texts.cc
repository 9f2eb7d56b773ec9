#include "rtc/util/enum_texts.h"

#include <utility>
#include <vector>

namespace vedodado {

namespace {

// Entry of a table by the unsigned value's remainder.
template <size_t N>
const char* ByRemainder(const char* const (&table)[N], int32_t value) {
  return table[static_cast<uint32_t>(value) % N];
}

// Entry of a four-entry table by the two low bits.
const char* ByLowBits(const char* const (&table)[4], int32_t value) {
  return table[static_cast<uint32_t>(value) & 3u];
}

struct Named {
  int32_t value;
  const char* text;
};

template <size_t N>
const char* Lookup(const Named (&cases)[N], int32_t value, const char* otherwise) {
  for (const Named& c : cases) {
    if (c.value == value) return c.text;
  }
  return otherwise;
}

}  // namespace

const char* AudioScenarioToString(int32_t value) {
  static const char* const kTable[4] = {"Music", "HighQualityCommunication", "Communication",
                                        "Media"};
  return ByLowBits(kTable, value);
}

const char* AudioSourceTypeToString(int32_t value) {
  static const Named kCases[] = {{0, "External"}, {1, "Internal"}};
  return Lookup(kCases, value, "unknown audio source type");
}

const char* FirstFramePlayStateToString(int32_t value) {
  static const char* const kTable[3] = {"playing", "played", "end"};
  return ByRemainder(kTable, value);
}

const char* FirstFrameSendStateToString(int32_t value) {
  static const char* const kTable[3] = {"sending", "sent", "end"};
  return ByRemainder(kTable, value);
}

const char* AudioRecordingErrorToString(int32_t value) {
  static const char* const kTable[7] = {"ok",           "failure",        "no permission",
                                        "busy",         "record failure", "encode failure",
                                        "no device"};
  return ByRemainder(kTable, value);
}

const char* AudioRecordingStateToString(int32_t value) {
  static const char* const kTable[4] = {"stopped", "recording", "encoding", "failed"};
  return ByLowBits(kTable, value);
}

const char* LocalVideoStreamErrorToString(int32_t value) {
  static const Named kCases[] = {{0, "OK"},
                                 {1, "Failure"},
                                 {2, "DeviceNoPermission"},
                                 {3, "DeviceBusy"},
                                 {4, "DeviceNotFound"},
                                 {5, "CaptureFailure"},
                                 {6, "EncodeFailure"},
                                 {7, "DeviceDisconnected"}};
  return Lookup(kCases, value, "unknow_error");
}

const char* LocalVideoStreamStateToString(int32_t value) {
  static const Named kCases[] = {{0, "Stopped"}, {1, "Recording"}, {2, "Encoding"}, {3, "Failed"}};
  return Lookup(kCases, value, "unknow_state");
}

const char* MediaDeviceErrorToString(int32_t value) {
  static const Named kCases[] = {{0, "OK"},
                                 {1, "DeviceNoPermission"},
                                 {2, "DeviceBusy"},
                                 {3, "DeviceFailure"},
                                 {4, "DeviceNotFound"},
                                 {5, "DeviceDisconnected"},
                                 {6, "DeviceNoCallback"},
                                 {7, "UNSupportFormat"},
                                 {8, "DeviceNotFindGroupId"}};
  return Lookup(kCases, value, "unknow_error");
}

const char* MediaDeviceStateToString(int32_t value) {
  static const Named kCases[] = {{1, "Started"},  {2, "Stopped"},  {3, "RuntimeError"},
                                 {4, "Paused"},   {5, "Resumed"},  {10, "Added"},
                                 {11, "Removed"}, {14, "BecomeSystemDefault"},
                                 {15, "ResignSystemDefault"}};
  return Lookup(kCases, value, "unknow_state");
}

const char* MediaDeviceTypeToString(int32_t value) {
  static const Named kCases[] = {{-1, "UnknownAudioDevice"},      {0, "AudioRenderDevice"},
                                 {1, "AudioCaptureDevice"},       {2, "VideoRenderDevice"},
                                 {3, "VideoCaptureDevice"},       {4, "ScreenVideoCaptureDevice"},
                                 {5, "ScreenAudioCaptureDevice"}};
  return Lookup(kCases, value, "unknow_type");
}

const char* MediaDeviceWarningToString(int32_t value) {
  static const Named kCases[] = {{0, "OK"},
                                 {1, "OperationDenied"},
                                 {2, "CaptureSilence"},
                                 {3, "AndroidSysSilence"},
                                 {4, "AndroidSysSilenceDisappear"},
                                 {10, "DetectClipping"},
                                 {11, "DetectLeakEcho"},
                                 {12, "DetectLowSNR"},
                                 {13, "DetectInsertSilence"},
                                 {14, "CaptureDetectSilence"},
                                 {15, "CaptureDetectSilenceDisappear"},
                                 {16, "CaptureDetectHowling"},
                                 {20, "SetAudioRouteInvalidScenario"},
                                 {21, "SetAudioRouteNotExists"},
                                 {22, "SetAudioRouteFailedByPriority"},
                                 {23, "SetAudioRouteNotVoipMode"},
                                 {24, "SetAudioRouteDeviceNotStart"}};
  return Lookup(kCases, value, "unknown_warning");
}

const char* PauseResumeMediaTypeToString(int32_t value) {
  static const Named kCases[] = {{0, "audio only"}, {1, "video only"}, {2, "audio and video"}};
  return Lookup(kCases, value, "unknown media type");
}

const char* RemoteAudioStateToString(int32_t value) {
  static const char* const kTable[5] = {"stopped", "starting", "decoding", "frozen", "failed"};
  return ByRemainder(kTable, value);
}

const char* RemoteVideoStateToString(int32_t value) {
  static const char* const kTable[5] = {"stopped", "starting", "decoding", "frozen", "failed"};
  return ByRemainder(kTable, value);
}

const char* ChannelProfileToString(int32_t value) {
  static const char* const kTable[19] = {
      "CHANNEL_PROFILE_COMMUNICATION",       "CHANNEL_PROFILE_LIVE_BROADCASTING",
      "CHANNEL_PROFILE_GAME",                "CHANNEL_PROFILE_CLOUD_GAME",
      "CHANNEL_PROFILE_LOW_LATENCY",         "CHANNEL_PROFILE_CHAT",
      "CHANNEL_PROFILE_CHAT_ROOM",           "CHANNEL_PROFILE_LW_TOGETHER",
      "CHANNEL_PROFILE_GAME_HD",             "CHANNEL_PROFILE_CO_HOST",
      "CHANNEL_PROFILE_INTERACTIVE_PODCAST", "CHANNEL_PROFILE_KTV",
      "CHANNEL_PROFILE_CHORUS",              "CHANNEL_PROFIEL_VR_CHAT",
      "CHANNEL_PROFILE_GAME_STREAMING",      "CHANNEL_PROFILE_LAN_LIVE_STREAMING",
      "CHANNEL_PROFIEL_MEETING",             "CHANNEL_PROFILE_MEETING_ROOM",
      "CHANNEL_PROFILE_CLASSROOM"};
  return ByRemainder(kTable, value);
}

const char* MediaUpdateConfigToString(int32_t value) {
  static const Named kCases[] = {{0, "mediaUpdateConfigAfterJoinSuccess"}};
  return Lookup(kCases, value, "unknow_mediaUpdateConfig");
}

const char* P2PStateSourceToString(int32_t value) {
  static const Named kCases[] = {{0, "onSignalUpdateP2PState"}, {1, "onTransportUpdateP2PState"}};
  return Lookup(kCases, value, "unknow_P2PState");
}

const char* MediaTypeToString(int32_t value) {
  static const Named kCases[] = {{0, "VideoOnly"}, {1, "AudioOnly"}, {2, "VideoAndAudio"}};
  return Lookup(kCases, value, "unknow_MediaType");
}

const char* StreamIndexToString(int32_t value) {
  static const Named kCases[] = {{0, "Main"}, {1, "Screen"}};
  return Lookup(kCases, value, "");
}

const char* UserRoleToString(int32_t value) {
  static const char* const kTable[4] = {"unknow", "broadcaster", "audience", "silentAudience"};
  return ByLowBits(kTable, value);
}

const char* VideoCodecTypeToString(int32_t value) {
  static const Named kCases[] = {{1, "H264"}, {2, "QuillVC1"}};
  return Lookup(kCases, value, "Auto");
}

const char* VideoDecoderConfigToString(int32_t value) {
  static const Named kCases[] = {{1, "Encode"}, {2, "Both"}};
  return Lookup(kCases, value, "Raw");
}

const char* AudioMixingDualMonoModeToString(int32_t value) {
  static const Named kCases[] = {{0, "Auto"}, {1, "LeftChannel"}, {2, "RightChannel"}, {3, "Mix"}};
  return Lookup(kCases, value, "unknow audio mixing mode");
}

const char* AudioMixingTypeToString(int32_t value) {
  static const Named kCases[] = {{0, "Playout"}, {1, "Publish"}, {2, "PlayoutAndPublish"}};
  return Lookup(kCases, value, "unknow audio mixing type");
}

const char* AudioPlaybackDeviceToString(int32_t value) {
  static const Named kCases[] = {
      {1, "Headset"}, {2, "Earpiece"}, {3, "Speakerphone"}, {4, "Bluetooth"}, {5, "USB"}};
  return Lookup(kCases, value, "unknonw audio playback device");
}

const char* AudioRouteToString(int32_t value) {
  static const Named kCases[] = {
      {1, "Headset"}, {2, "Earpiece"}, {3, "Speakerphone"}, {4, "Bluetooth"}, {5, "USB"}};
  return Lookup(kCases, value, "unknonw audio route");
}

const char* CameraIdToString(int32_t value) {
  static const Named kCases[] = {{0, "Front"}, {1, "Back"}};
  return Lookup(kCases, value, "unknow camera");
}

const char* FallbackReasonToString(int32_t value) {
  static const Named kCases[] = {{0, "subscribe_fallback_by_bandwidth"},
                                 {1, "subscribe_fallback_by_performance"},
                                 {2, "subscribe_recover_by_bandwidth"},
                                 {3, "subscribe_recover_by_performance"},
                                 {4, "publish_fallback_by_bandwidth"},
                                 {5, "publish_fallback_by_performance"},
                                 {6, "publish_recover_by_bandwidth"},
                                 {7, "publish_recover_by_performance"}};
  return Lookup(kCases, value, "unknown reason");
}

const char* MuteStateToString(int32_t value) {
  static const Named kCases[] = {{0, "mute_state_off"}, {1, "mute_state_on"}};
  return Lookup(kCases, value, "unknonw mute state");
}

std::string RemoteUserPriorityToString(int32_t value) {
  if (value == 0 || value == 100 || value == 200) return std::to_string(value);
  return "unknonw priority";
}

const char* VideoSourceTypeToString(int32_t value) {
  static const Named kCases[] = {{0, "external video source"},
                                 {1, "internal video source"},
                                 {2, "external encoded video source with auto simulcast"},
                                 {3, "external encoded video source with manual simulcast"}};
  return Lookup(kCases, value, "unknow video source");
}

std::string EmptyText() { return std::string(); }

AccessAddressGate& AccessAddressGate::Instance() {
  static AccessAddressGate* gate = new AccessAddressGate();
  return *gate;
}

bool AccessAddressGate::Allow(const std::string&, std::string*, std::string*) const {
  return true;
}

}  // namespace vedodado
