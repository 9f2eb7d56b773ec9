#include "rtc/engine/room_event_args.h"

#include <string>
#include <utility>

#include "rtc/engine/callback_value_texts.h"

namespace vedodado {
namespace {

template <typename Code>
std::shared_ptr<BusArg> CodeArg(Code value, const char* text) {
  return MakeBusArgWithText(static_cast<int32_t>(value), text);
}

template <typename T, typename Render>
std::string ListText(const std::vector<T>& values, Render render) {
  std::string text = "{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ",";
    text += render(values[i]);
  }
  text += "}";
  return text;
}

// Renders first, then moves the list in.
template <typename T, typename Render>
std::shared_ptr<BusArg> MovedListArg(std::vector<T>& values, Render render) {
  std::string text = ListText(values, render);
  std::vector<T> moved = std::move(values);
  values.clear();
  return MakeBusArgWithText(std::move(moved), std::move(text));
}

}  // namespace

std::shared_ptr<BusArg> MakeBusArg(StreamIndexCode value) {
  return CodeArg(value, StreamIndexToString(static_cast<int32_t>(value)));
}
std::shared_ptr<BusArg> MakeBusArg(FramePlayStateCode value) {
  return CodeArg(value, FramePlayStateToString(static_cast<int32_t>(value)));
}
std::shared_ptr<BusArg> MakeBusArg(FrameSendStateCode value) {
  return CodeArg(value, FrameSendStateToString(static_cast<int32_t>(value)));
}
std::shared_ptr<BusArg> MakeBusArg(LocalAudioStateCode value) {
  return CodeArg(value, AudioRecordingStateToString(static_cast<int32_t>(value)));
}
std::shared_ptr<BusArg> MakeBusArg(LocalAudioErrorCode value) {
  return CodeArg(value, AudioRecordingErrorToString(static_cast<int32_t>(value)));
}
std::shared_ptr<BusArg> MakeBusArg(LocalVideoStateCode value) {
  return CodeArg(value, LocalVideoStateToString(static_cast<int32_t>(value)));
}
std::shared_ptr<BusArg> MakeBusArg(LocalVideoErrorCode value) {
  return CodeArg(value, LocalVideoErrorToString(static_cast<int32_t>(value)));
}
std::shared_ptr<BusArg> MakeBusArg(RemoteAudioStateCode value) {
  return CodeArg(value, RemoteAudioStateToString(static_cast<int32_t>(value)));
}
std::shared_ptr<BusArg> MakeBusArg(RemoteVideoStateCode value) {
  return CodeArg(value, RemoteVideoStateToString(static_cast<int32_t>(value)));
}
std::shared_ptr<BusArg> MakeBusArg(MuteStateCode value) {
  return CodeArg(value, MuteStateToString(static_cast<int32_t>(value)));
}

std::shared_ptr<BusArg> MakeBusArg(const VideoFrameInfo& value) {
  return MakeBusArgWithText(value, VideoFrameInfoToString(value));
}
std::shared_ptr<BusArg> MakeBusArg(const SubscribeInfo& value) {
  return MakeBusArgWithText(value, SubscribeConfigToString(value));
}
std::shared_ptr<BusArg> MakeBusArg(const OwnedRemoteStreamKey& value) {
  return MakeBusArgWithText(value, RemoteStreamKeyToString(value.view()));
}
std::shared_ptr<BusArg> MakeBusArg(const StreamRecord& value) {
  return MakeBusArgWithText(value, StreamDescriptionToString(value));
}
std::shared_ptr<BusArg> MakeBusArg(const OwnedUserMetadata& value) {
  return MakeBusArgWithText(value, FrameUserToString(value.view()));
}
std::shared_ptr<BusArg> MakeBusArg(const JoinedUserRecord& value) {
  return MakeBusArgWithText(value, UserInfoToString(value));
}
std::shared_ptr<BusArg> MakeBusArg(const OwnedSimulcastFallbackInfo& value) {
  return MakeBusArgWithText(value, SimulcastFallbackToString(value.view()));
}
std::shared_ptr<BusArg> MakeBusArg(const OwnedRemoteStreamStatistics& value) {
  return MakeBusArgWithText(value, RemoteStreamStatsToString(value.view()));
}
std::shared_ptr<BusArg> MakeBusArg(const LocalStreamStatistics& value) {
  return MakeBusArgWithText(value, "unknow_conversion");
}
std::shared_ptr<BusArg> MakeBusArg(const RoomStatistics& value) {
  return MakeBusArgWithText(value, std::string());
}
std::shared_ptr<BusArg> MakeBusArg(const NetworkQualityRecord& value) {
  return MakeBusArgWithText(value, "unknow_conversion");
}
std::shared_ptr<BusArg> MakeBusArg(const std::vector<NetworkQualityRecord>& value) {
  std::string text =
      ListText(value, [](const NetworkQualityRecord&) { return "unknow_conversion"; });
  return MakeBusArgWithText(value, std::move(text));
}

std::shared_ptr<BusArg> MakeBusArg(std::vector<SpeakerVolumeRecord>& value) {
  return MovedListArg(value, SpeakerVolumeToString);
}
std::shared_ptr<BusArg> MakeBusArg(std::vector<SpeakerVolumeRecord>&& value) {
  return MovedListArg(value, SpeakerVolumeToString);
}
std::shared_ptr<BusArg> MakeBusArg(std::vector<ForwardStreamEventRecord>& value) {
  return MovedListArg(value, ForwardStreamEventToString);
}
std::shared_ptr<BusArg> MakeBusArg(std::vector<ForwardStreamEventRecord>&& value) {
  return MovedListArg(value, ForwardStreamEventToString);
}
std::shared_ptr<BusArg> MakeBusArg(std::vector<ForwardStreamStateRecord>& value) {
  return MovedListArg(value, ForwardStreamStateToString);
}
std::shared_ptr<BusArg> MakeBusArg(std::vector<ForwardStreamStateRecord>&& value) {
  return MovedListArg(value, ForwardStreamStateToString);
}

}  // namespace vedodado
