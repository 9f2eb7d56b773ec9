// Argument makers for the value types of room and media callback events.
// Each holds its value (copied, or moved for the three record lists) with
// the value's text rendering. Codes with a text table of their own are
// distinct types here, but every code is stored as an int32_t, which is what
// the dispatchers read back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "corvane/rtc_defines.h"
#include "rtc/engine/room_event_payloads.h"
#include "src/vexa/base/event_bus.h"

namespace vedodado {

enum class StreamIndexCode : int32_t {};
enum class FramePlayStateCode : int32_t {};
enum class FrameSendStateCode : int32_t {};
enum class LocalAudioStateCode : int32_t {};
enum class LocalAudioErrorCode : int32_t {};
enum class LocalVideoStateCode : int32_t {};
enum class LocalVideoErrorCode : int32_t {};
enum class RemoteAudioStateCode : int32_t {};
enum class RemoteVideoStateCode : int32_t {};
enum class MuteStateCode : int32_t {};

std::shared_ptr<BusArg> MakeBusArg(StreamIndexCode value);
std::shared_ptr<BusArg> MakeBusArg(FramePlayStateCode value);
std::shared_ptr<BusArg> MakeBusArg(FrameSendStateCode value);
std::shared_ptr<BusArg> MakeBusArg(LocalAudioStateCode value);
std::shared_ptr<BusArg> MakeBusArg(LocalAudioErrorCode value);
std::shared_ptr<BusArg> MakeBusArg(LocalVideoStateCode value);
std::shared_ptr<BusArg> MakeBusArg(LocalVideoErrorCode value);
std::shared_ptr<BusArg> MakeBusArg(RemoteAudioStateCode value);
std::shared_ptr<BusArg> MakeBusArg(RemoteVideoStateCode value);
std::shared_ptr<BusArg> MakeBusArg(MuteStateCode value);

std::shared_ptr<BusArg> MakeBusArg(const VideoFrameInfo& value);
std::shared_ptr<BusArg> MakeBusArg(const SubscribeInfo& value);
std::shared_ptr<BusArg> MakeBusArg(const OwnedRemoteStreamKey& value);
std::shared_ptr<BusArg> MakeBusArg(const StreamRecord& value);
std::shared_ptr<BusArg> MakeBusArg(const OwnedUserMetadata& value);
std::shared_ptr<BusArg> MakeBusArg(const JoinedUserRecord& value);
std::shared_ptr<BusArg> MakeBusArg(const OwnedSimulcastFallbackInfo& value);
std::shared_ptr<BusArg> MakeBusArg(const OwnedRemoteStreamStatistics& value);
std::shared_ptr<BusArg> MakeBusArg(const LocalStreamStatistics& value);  // "unknow_conversion"
std::shared_ptr<BusArg> MakeBusArg(const RoomStatistics& value);         // empty text
std::shared_ptr<BusArg> MakeBusArg(const NetworkQualityRecord& value);   // "unknow_conversion"
// List text: "{" element texts joined by "," "}".
std::shared_ptr<BusArg> MakeBusArg(const std::vector<NetworkQualityRecord>& value);
// The record lists are moved in: the caller's vector is left empty.
std::shared_ptr<BusArg> MakeBusArg(std::vector<SpeakerVolumeRecord>& value);
std::shared_ptr<BusArg> MakeBusArg(std::vector<SpeakerVolumeRecord>&& value);
std::shared_ptr<BusArg> MakeBusArg(std::vector<ForwardStreamEventRecord>& value);
std::shared_ptr<BusArg> MakeBusArg(std::vector<ForwardStreamEventRecord>&& value);
std::shared_ptr<BusArg> MakeBusArg(std::vector<ForwardStreamStateRecord>& value);
std::shared_ptr<BusArg> MakeBusArg(std::vector<ForwardStreamStateRecord>&& value);

}  // namespace vedodado
