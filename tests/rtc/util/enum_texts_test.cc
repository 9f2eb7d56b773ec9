#include "rtc/util/enum_texts.h"

#include <string>

#include <gtest/gtest.h>

#include "rtc/util/rtc_room_utils.h"

namespace vedodado {
namespace {

struct Case {
  const char* (*render)(int32_t);
  int32_t value;
  const char* text;
};

// Table forms take the value as unsigned; named forms fall to their last
// text, misspellings included.
TEST(EnumTextsTest, NamesOfEnumeratedValues) {
  const Case cases[] = {
      {ChannelProfileToString, 13, "CHANNEL_PROFIEL_VR_CHAT"},
      {ChannelProfileToString, 16, "CHANNEL_PROFIEL_MEETING"},
      {ChannelProfileToString, 19, "CHANNEL_PROFILE_COMMUNICATION"},
      {ChannelProfileToString, -1, "CHANNEL_PROFILE_CHAT"},
      {ProfileTypeName, -1, "CHANNEL_PROFILE_CHAT"},
      {AudioRecordingErrorToString, 7, "ok"},
      {AudioRecordingErrorToString, 8, "failure"},
      {AudioRecordingErrorToString, -1, "busy"},
      {UserRoleToString, 4, "unknow"},
      {UserRoleToString, 7, "silentAudience"},
      {UserRoleToString, -1, "silentAudience"},
      {AudioScenarioToString, 5, "HighQualityCommunication"},
      {FirstFramePlayStateToString, -1, "playing"},
      {FirstFrameSendStateToString, 4, "sent"},
      {RemoteAudioStateToString, -1, "stopped"},
      {RemoteVideoStateToString, 8, "frozen"},
      {MediaDeviceStateToString, 0, "unknow_state"},
      {MediaDeviceStateToString, 14, "BecomeSystemDefault"},
      {MediaDeviceStateToString, 12, "unknow_state"},
      {MediaDeviceTypeToString, -1, "UnknownAudioDevice"},
      {MediaDeviceTypeToString, -2, "unknow_type"},
      {MediaDeviceWarningToString, 16, "CaptureDetectHowling"},
      {MediaDeviceWarningToString, 5, "unknown_warning"},
      {MediaDeviceErrorToString, 8, "DeviceNotFindGroupId"},
      {MediaDeviceErrorToString, 9, "unknow_error"},
      {AudioRouteToString, 0, "unknonw audio route"},
      {AudioRouteToString, 4, "Bluetooth"},
      {AudioPlaybackDeviceToString, 0, "unknonw audio playback device"},
      {VideoCodecTypeToString, 0, "Auto"},
      {VideoCodecTypeToString, 7, "Auto"},
      {VideoCodecTypeToString, 2, "QuillVC1"},
      {VideoDecoderConfigToString, 0, "Raw"},
      {VideoDecoderConfigToString, 2, "Both"},
      {PauseResumeMediaTypeToString, 2, "audio and video"},
      {PauseResumeMediaTypeToString, 3, "unknown media type"},
      {PauseMediaTypeToString, 0, "audio only"},
      {FallbackReasonToString, 7, "publish_recover_by_performance"},
      {FallbackReasonToString, 8, "unknown reason"},
      {MuteStateToString, 1, "mute_state_on"},
      {CameraIdToString, 2, "unknow camera"},
      {MediaTypeToString, 2, "VideoAndAudio"},
      {P2PStateSourceToString, 2, "unknow_P2PState"},
      {MediaUpdateConfigToString, 0, "mediaUpdateConfigAfterJoinSuccess"},
      {AudioMixingDualMonoModeToString, 3, "Mix"},
      {AudioMixingTypeToString, 3, "unknow audio mixing type"},
      {VideoSourceTypeToString, 3, "external encoded video source with manual simulcast"},
      {LocalVideoStreamStateToString, -1, "unknow_state"},
      {LocalVideoStreamErrorToString, 7, "DeviceDisconnected"},
      {StreamIndexToString, 1, "Screen"},
      {AudioSourceTypeToString, 1, "Internal"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.render(c.value), c.text) << "value " << c.value;
  }
}

TEST(EnumTextsTest, PriorityIsWrittenAsItsNumber) {
  EXPECT_EQ(RemoteUserPriorityToString(100), "100");
  EXPECT_EQ(RemoteUserPriorityToString(0), "0");
  EXPECT_EQ(RemoteUserPriorityToString(50), "unknonw priority");
  EXPECT_EQ(EmptyText(), "");
}

TEST(EnumTextsTest, AccessGateAllowsAndLeavesOutputsEmpty) {
  std::string host, port;
  EXPECT_TRUE(AccessAddressGate::Instance().Allow("kcp://192.0.2.1:7000", &host, &port));
  EXPECT_TRUE(host.empty());
  EXPECT_TRUE(port.empty());
}

}  // namespace
}  // namespace vedodado
