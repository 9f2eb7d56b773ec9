// Text renderings of the values carried by callback events: the text part of
// each event argument and the values in the room event log lines.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/rtc_defines.h"

namespace vedodado {

class OwnedRemoteStreamKey;
class OwnedRemoteStreamStatistics;
class OwnedSimulcastFallbackInfo;
class OwnedUserMetadata;
struct ForwardStreamEventRecord;
struct ForwardStreamStateRecord;
struct JoinedUserRecord;
struct SpeakerVolumeRecord;
struct StreamRecord;

// "Main" (0), "Screen" (1), "" otherwise.
const char* StreamIndexToString(int32_t index);
// "mute_state_off" (0), "mute_state_on" (1), "unknonw mute state" otherwise.
const char* MuteStateToString(int32_t state);
// By the two lowest bits: "stopped", "recording", "encoding", "failed".
const char* AudioRecordingStateToString(int32_t state);
// By the value modulo 7: "ok", "failure", "no permission", "busy",
// "record failure", "encode failure", "no device".
const char* AudioRecordingErrorToString(int32_t error);
// By the value modulo 3: "playing", "played", "end".
const char* FramePlayStateToString(int32_t state);
// By the value modulo 3: "sending", "sent", "end".
const char* FrameSendStateToString(int32_t state);
// "Stopped", "Recording", "Encoding", "Failed" (0..3), else "unknow_state".
const char* LocalVideoStateToString(int32_t state);
// "OK" .. "DeviceDisconnected" (0..7), else "unknow_error".
const char* LocalVideoErrorToString(int32_t error);
// By the value modulo 5: "stopped", "starting", "decoding", "frozen", "failed".
const char* RemoteMediaStateToString(int32_t state);
inline const char* RemoteAudioStateToString(int32_t state) {
  return RemoteMediaStateToString(state);
}
inline const char* RemoteVideoStateToString(int32_t state) {
  return RemoteMediaStateToString(state);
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

}  // namespace vedodado
