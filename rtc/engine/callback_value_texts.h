// Text renderings of the values carried by callback events: the text part of
// each event argument and the values in the room event log lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/rtc_defines.h"
#include "rtc/util/enum_texts.h"

namespace vedodado {

class OwnedRemoteStreamKey;
class OwnedRemoteStreamStatistics;
class OwnedSimulcastFallbackInfo;
class OwnedUserMetadata;
struct AudioFormat;
struct ForwardStreamEventRecord;
struct ForwardStreamTarget;
struct ForwardStreamTargets;
struct NetworkQualityRecord;
struct VideoCaptureConfig;
struct ForwardStreamStateRecord;
struct JoinedUserRecord;
struct SpeakerVolumeRecord;
struct StreamRecord;

// The enumerated values' names live in rtc/util/enum_texts.h; the older
// names below are the same forms.
inline const char* FramePlayStateToString(int32_t state) {
  return FirstFramePlayStateToString(state);
}
inline const char* FrameSendStateToString(int32_t state) {
  return FirstFrameSendStateToString(state);
}
inline const char* LocalVideoStateToString(int32_t state) {
  return LocalVideoStreamStateToString(state);
}
inline const char* LocalVideoErrorToString(int32_t error) {
  return LocalVideoStreamErrorToString(error);
}

std::string VideoFrameInfoToString(const VideoFrameInfo& info);
std::string SubscribeConfigToString(const SubscribeInfo& info);
std::string SpeakerVolumeToString(const SpeakerVolumeRecord& speaker);
std::string ForwardStreamEventToString(const ForwardStreamEventRecord& record);
std::string ForwardStreamStateToString(const ForwardStreamStateRecord& record);
std::string RemoteStreamKeyToString(const RemoteStreamKey& key);
std::string RemoteStreamStatsToString(const RemoteStreamStatistics& stats);
std::string FrameUserToString(const UserMetadata& user);
std::string UserInfoToString(const JoinedUserRecord& user);
std::string VideoProfileToString(const VideoProfileInfo& profile);
std::string StreamDescriptionToString(const StreamRecord& stream);
std::string SimulcastFallbackToString(const SimulcastFallbackInfo& info);

// "{" + the profiles' texts joined by "," + "}".
std::string StreamProfileListToString(const std::vector<VideoProfileInfo>& profiles);
// "{room_id:" room "}": the token is never written.
std::string ForwardDestinationToString(const ForwardStreamTarget& target);
// "dest_count: " n, then ", room_id: " of each destination; no token.
std::string ForwardDestinationsToString(const ForwardStreamTargets& targets);
std::string RecordingFileInfoToString(const RecordingInfo& info);
std::string RemoteAudioPropertiesToString(const RemoteAudioPropertiesInfo& info);
std::string NetworkQualityStatsToString(const NetworkQualityRecord& stats);
std::string ExternalAudioFormatToString(const AudioFormat& format);
std::string CaptureConfigToString(const VideoCaptureConfig& config);

}  // namespace vedodado
