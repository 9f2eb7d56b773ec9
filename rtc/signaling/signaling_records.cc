#include "rtc/signaling/signaling_records.h"

#include <json/json.h>

#include "rtc/signaling/signaling_json.h"

namespace vedodado::signaling {
namespace {

Json::Value Unsigned(int32_t value) {
  return Json::Value(static_cast<Json::UInt>(static_cast<uint32_t>(value)));
}

// The first element of a one-number array, when it is a 32-bit integer.
void ReadFirstElement(const Json::Value& object, const char* key, uint32_t& out) {
  const Json::Value& array = JsonMember(object, key);
  if (!array.isArray() || array.empty()) return;
  const Json::Value& first = array[0];
  if (first.isInt()) out = static_cast<uint32_t>(first.asInt());
}

Json::Value OneNumberArray(uint32_t value) {
  Json::Value array(Json::arrayValue);
  if (value != 0) array.append(static_cast<Json::UInt>(value));
  return array;
}

// Appends one record per array element, each read from its defaults.
template <typename Record>
void SignalingRecordsReadRecordList(const Json::Value& object, const char* key, std::vector<Record>& out) {
  const Json::Value& array = JsonMember(object, key);
  if (!array.isArray()) return;
  for (Json::Value::ArrayIndex i = 0; i < array.size(); ++i) {
    Record record;
    record.FromJson(array[i]);
    out.push_back(std::move(record));
  }
}

template <typename Record>
Json::Value RecordArray(const std::vector<Record>& records) {
  Json::Value array(Json::arrayValue);
  for (const Record& record : records) array.append(record.ToJson());
  return array;
}

}  // namespace

void VideoDescription::FromJson(const Json::Value& value) {
  ReadInt32(value, "framerate", framerate);
  ReadInt32(value, "width", width);
  ReadInt32(value, "height", height);
  ReadInt32(value, "maxkbps", maxkbps);
}

Json::Value VideoDescription::ToJson() const {
  Json::Value json;
  json["framerate"] = Unsigned(framerate);
  json["width"] = Unsigned(width);
  json["height"] = Unsigned(height);
  json["maxkbps"] = Unsigned(maxkbps);
  return json;
}

void SubVideoDescription::FromJson(const Json::Value& value) {
  ReadInt32(value, "video_index", video_index);
  ReadInt32(value, "sub_index", sub_index);
  ReadInt32(value, "framerate", framerate);
  ReadInt32(value, "width", width);
  ReadInt32(value, "height", height);
  ReadInt32(value, "maxkbps", maxkbps);
}

Json::Value SubVideoDescription::ToJson() const {
  Json::Value json;
  json["video_index"] = Unsigned(video_index);
  json["sub_index"] = Unsigned(sub_index);
  json["framerate"] = Unsigned(framerate);
  json["width"] = Unsigned(width);
  json["height"] = Unsigned(height);
  json["maxkbps"] = Unsigned(maxkbps);
  return json;
}

void SourceSSRCs::FromJson(const Json::Value& value) {
  int32_t number = 0;
  if (ReadInt32(value, "audio", number)) audio = static_cast<uint32_t>(number);
  if (ReadInt32(value, "audioRtx", number)) audioRtx = static_cast<uint32_t>(number);
  ReadFirstElement(value, "video", video);
  ReadFirstElement(value, "videoRtx", videoRtx);
}

Json::Value SourceSSRCs::ToJson() const {
  Json::Value json;
  json["audio"] = static_cast<Json::UInt>(audio);
  json["audioRtx"] = static_cast<Json::UInt>(audioRtx);
  json["video"] = OneNumberArray(video);
  json["videoRtx"] = OneNumberArray(videoRtx);
  return json;
}

Json::Value VideoFallback::ToJson() const {
  Json::Value json;
  json["action"] = action;
  json["highest_height"] = highest_height;
  json["highest_width"] = highest_width;
  json["retained_simulcast_layer"] = retained_simulcast_layer;
  return json;
}

void StreamDescription::FromJson(const Json::Value& value) {
  ReadBool(value, "audiostream", audiostream);
  ReadBool(value, "videostream", videostream);
  ReadBool(value, "localaudio", localaudio);
  ReadBool(value, "localvideo", localvideo);
  ReadBool(value, "extaudio", extaudio);
  ReadBool(value, "extvideo", extvideo);
  ReadInt64(value, "firstFrameSessionId", firstFrameSessionId);
  const Json::Value& ssrcs = JsonMember(value, "sourceSSRCs");
  if (ssrcs.isObject()) sourceSSRCs.FromJson(ssrcs);
  SignalingRecordsReadRecordList(value, "videoDescriptions", videoDescriptions);
  SignalingRecordsReadRecordList(value, "subVideoDescriptions", subVideoDescriptions);
  if (!ReadString(value, "channelName", channelName)) channelName = "main";
  ReadString(value, "audioSyncClientId", audioSyncClientId);
  int32_t flag = 0;
  streamFlag = ReadInt32(value, "streamFlag", flag) && flag != 0 ? flag : 1;
  ReadInt32(value, "videoType", videoType);
}

Json::Value StreamDescription::ToJson() const {
  Json::Value json;
  json["audiostream"] = audiostream;
  json["videostream"] = videostream;
  json["localaudio"] = localaudio;
  json["localvideo"] = localvideo;
  json["extaudio"] = extaudio;
  json["extvideo"] = extvideo;
  json["firstFrameSessionId"] = static_cast<Json::Int64>(firstFrameSessionId);
  if (!videoFallback.action.empty()) json["videoFallback"] = videoFallback.ToJson();
  if (!sourceSSRCs.kind.empty()) json["sourceSSRCs"] = sourceSSRCs.ToJson();
  if (!videoDescriptions.empty()) json["videoDescriptions"] = RecordArray(videoDescriptions);
  if (!subVideoDescriptions.empty()) {
    json["subVideoDescriptions"] = RecordArray(subVideoDescriptions);
  }
  SetStringIfNotEmpty(json, "channelName", channelName);
  json["audioSyncClientId"] = audioSyncClientId;
  if (streamFlag != -1) json["streamFlag"] = streamFlag;
  json["videoType"] = videoType;
  return json;
}

void StreamInfo::FromJson(const Json::Value& value) {
  ReadString(value, "clientId", clientId);
  ReadString(value, "streamId", streamId);
  ReadBool(value, "data", data);
  ReadBool(value, "audio", audio);
  ReadBool(value, "video", video);
  ReadBool(value, "screen", screen);
  ReadBool(value, "isReady", isReady);
  const Json::Value& described = JsonMember(value, "attributes");
  if (described.isObject()) attributes.FromJson(described);
  ReadInt32(value, "elapse", elapse);
  ReadString(value, "remoteSessionId", remoteSessionId);
}

Json::Value StreamInfo::ToJson() const {
  Json::Value json;
  json["clientId"] = clientId;
  json["streamId"] = streamId;
  json["data"] = data;
  json["audio"] = audio;
  json["video"] = video;
  json["screen"] = screen;
  json["isReady"] = isReady;
  json["attributes"] = attributes.ToJson();
  return json;
}

void RemovedStreamInfo::FromJson(const Json::Value& value) {
  ReadString(value, "streamId", streamId);
  ReadString(value, "clientId", clientId);
  ReadString(value, "message", message);
}

void UserInfo::FromJson(const Json::Value& value) {
  ReadBool(value, "enableaudio", enableaudio);
  ReadBool(value, "enablevideo", enablevideo);
  ReadString(value, "role", role);
  ReadString(value, "teamId", teamId);
  ReadInt64(value, "sendMode", sendMode);
  ReadInt64(value, "recvMode", recvMode);
  ReadBool(value, "muteaudio", muteaudio);
  ReadBool(value, "mutevideo", mutevideo);
  ReadString(value, "extra_info", extra_info);
  ReadInt32(value, "supportStreamFlags", supportStreamFlags);
  ReadInt32(value, "serverMuteAudio", serverMuteAudio);
  ReadInt32(value, "serverMuteVideo", serverMuteVideo);
}

Json::Value UserInfo::ToJson() const {
  Json::Value json;
  SetBoolIfTrue(json, "enableaudio", enableaudio);
  SetBoolIfTrue(json, "enablevideo", enablevideo);
  SetStringIfNotEmpty(json, "role", role);
  SetStringIfNotEmpty(json, "teamId", teamId);
  if (sendMode != -1) json["sendMode"] = static_cast<Json::Int64>(sendMode);
  if (recvMode != -1) json["recvMode"] = static_cast<Json::Int64>(recvMode);
  SetBoolIfTrue(json, "muteaudio", muteaudio);
  SetBoolIfTrue(json, "mutevideo", mutevideo);
  SetStringIfNotEmpty(json, "extra_info", extra_info);
  if (supportStreamFlags != -1) json["supportStreamFlags"] = supportStreamFlags;
  return json;
}

void RoomClient::FromJson(const Json::Value& value) {
  ReadString(value, "clientId", clientId);
  const Json::Value& user = JsonMember(value, "attributes");
  if (user.isObject()) attributes.FromJson(user);
}

Json::Value RoomClient::ToJson() const {
  Json::Value json;
  json["clientId"] = clientId;
  json["attributes"] = attributes.ToJson();
  return json;
}

void DisconnectedUserInfo::FromJson(const Json::Value& value) {
  ReadString(value, "clientId", clientId);
  ReadString(value, "tag", tag);
  ReadInt32(value, "code", code);
}

void SubscribeConfig::FromJson(const Json::Value& value) {
  const Json::Value& media = JsonMember(value, "enableMediaType");
  ReadBool(media, "video", video);
  ReadBool(media, "audio", audio);
  const Json::Value& layer = JsonMember(value, "qualityLayer");
  ReadInt32(layer, "spatialLayer", spatialLayer);
  ReadInt32(layer, "spatialSubLayer", spatialSubLayer);
  ReadInt32(value, "fallbackOption", fallbackOption);
  ReadInt32(value, "priority", priority);
  ReadInt32(layer, "temporalLayer", temporalLayer);
  ReadInt32(layer, "framerate", framerate);
}

Json::Value SubscribeConfig::ToJson() const {
  Json::Value json;
  json["enableMediaType"]["video"] = video;
  json["enableMediaType"]["audio"] = audio;
  json["qualityLayer"]["spatialLayer"] = spatialLayer;
  json["qualityLayer"]["spatialSubLayer"] = spatialSubLayer;
  json["qualityLayer"]["temporalLayer"] = temporalLayer;
  json["qualityLayer"]["framerate"] = framerate;
  if (fallbackOption != -1) json["fallbackOption"] = fallbackOption;
  json["priority"] = priority;
  return json;
}

void SdpInfo::FromJson(const Json::Value& value) {
  ReadString(value, "sdp", sdp);
  ReadString(value, "type", type);
  ReadString(value, "msid", msid);
}

Json::Value SdpInfo::ToJson() const {
  Json::Value json;
  SetStringIfNotEmpty(json, "sdp", sdp);
  SetStringIfNotEmpty(json, "type", type);
  SetStringIfNotEmpty(json, "msid", msid);
  json["mode"] = mode;
  return json;
}

void RelayMessage::FromJson(const Json::Value& value) {
  ReadString(value, "type", type);
  ReadString(value, "sdp", sdp);
  ReadString(value, "peerConnectionId", peerConnectionId);
  ReadInt32(value, "sequenceId", sequenceId);
}

Json::Value RelayMessage::ToJson() const {
  Json::Value json;
  json["type"] = type;
  json["sdp"] = sdp;
  json["peerConnectionId"] = peerConnectionId;
  json["sequenceId"] = sequenceId;
  return json;
}

void FeedbackInfo::FromJson(const Json::Value& value) {
  ReadString(value, "msIP", msIP);
  ReadString(value, "message", message);
}

Json::Value FeedbackInfo::ToJson() const {
  Json::Value json;
  json["msIP"] = msIP;
  json["message"] = message;
  return json;
}

void P2PInfo::FromJson(const Json::Value& value) {
  ReadString(value, "p2pSessionId", p2pSessionId);
  ReadString(value, "p2pConnectionId", p2pConnectionId);
  ReadUInt32(value, "p2pVersion", p2pVersion);
  ReadBool(value, "p2pEnableSmoothSwitch", p2pEnableSmoothSwitch);
  ReadBool(value, "EnableSmoothOnNetworkChange", EnableSmoothOnNetworkChange);
  ReadBool(value, "p2pEnableSdes", p2pEnableSdes);
  ReadBool(value, "switchP2pByNetworkQuality", switchP2pByNetworkQuality);
  ReadBool(value, "switchSfuByNetworkQuality", switchSfuByNetworkQuality);
  const Json::Value& candidates = JsonMember(value, "candidate");
  if (!candidates.isArray()) return;
  for (Json::Value::ArrayIndex i = 0; i < candidates.size(); ++i) {
    const Json::Value& element = candidates[i];
    if (element.isArray() || element.isObject()) continue;
    // Strings as they are, null as "", booleans and numbers as their text.
    candidate.push_back(element.asString());
  }
}

void P2PInfo::WriteTo(Json::Value* target) const {
  if (target == nullptr) return;
  Json::Value& json = *target;
  if (!json.isNull() && !json.isObject()) return;
  json["p2pSessionId"] = p2pSessionId;
  json["p2pConnectionId"] = p2pConnectionId;
  json["p2pVersion"] = static_cast<Json::UInt>(p2pVersion);
  json["p2pEnableSmoothSwitch"] = p2pEnableSmoothSwitch;
  json["EnableSmoothOnNetworkChange"] = EnableSmoothOnNetworkChange;
  json["p2pEnableSdes"] = p2pEnableSdes;
  json["switchP2pByNetworkQuality"] = switchP2pByNetworkQuality;
  json["switchSfuByNetworkQuality"] = switchSfuByNetworkQuality;
  if (!candidate.empty()) json["candidate"] = StringArray(candidate);
}

Json::Value P2PInfo::ToJson() const {
  Json::Value json;
  WriteTo(&json);
  return json;
}

void ForwardStreamResult::FromJson(const Json::Value& value) {
  ReadInt32(value, "code", code);
  ReadString(value, "dstRoomId", dstRoomId);
  std::string kind;
  if (!ReadString(value, "forwardStreamType", kind)) return;
  if (kind == "start") {
    forwardStreamType = kForwardResultStart;
  } else if (kind == "stop") {
    forwardStreamType = kForwardResultStop;
  } else if (kind == "update") {
    forwardStreamType = kForwardResultUpdate;
  }
}

void RoomConfig::FromJson(const Json::Value& ack) {
  const Json::Value& config = JsonMember(ack, "config");
  if (!config.isObject()) return;
  ReadString(config, "_abtest_vid", _abtest_vid);
  ReadString(config, "_device_policy_id", _device_policy_id);
  const Json::Value& ondemand = JsonMember(JsonMember(config, "engine_VPM"), "ondemand");
  ReadBoolAsInt(ondemand, "enable", ondemand_enable);
  int32_t number = 0;
  if (ReadInt32(ondemand, "default", number) && number >= 0) ondemand_default = number != 0;
  const Json::Value& report = JsonMember(JsonMember(config, "engine_VNM"), "net_quality_report");
  ReadInt32(report, "network_quality_priority", network_quality_priority);
  ReadBool(config, "multiChatMode", multiChatMode);
  const Json::Value& volume = JsonMember(config, "subChannel_volume");
  ReadInt32(volume, "volume_Indicate_Interval", volume_Indicate_Interval);
  ReadInt32(volume, "channel_switch_delay", channel_switch_delay);
  ReadDouble(volume, "volume_scale", volume_scale);
  ReadBool(config, "srtp", srtp);
  ReadBool(config, "fakeVideo", fakeVideo);
  ReadBool(config, "mute_replace_unsub", mute_replace_unsub);
  const Json::Value& indicators = JsonMember(config, "engine_core_indicators");
  ReadBool(indicators, "accurate_video_stall_stats", accurate_video_stall_stats);
  if (ReadInt32(indicators, "first_frame_timeout", number) && number != 0) {
    first_frame_timeout = number;
  }
  ReadInt32(indicators, "push_video_timeout", push_video_timeout);
  ReadInt32(indicators, "push_audio_timeout", push_audio_timeout);
}

Json::Value ClientParams::ToJson() const {
  Json::Value json;
  SetStringIfNotEmpty(json, "deviceType", deviceType);
  SetStringIfNotEmpty(json, "deviceApi", deviceApi);
  SetStringIfNotEmpty(json, "cpuType", cpuType);
  SetStringIfNotEmpty(json, "deviceModel", deviceModel);
  SetStringIfNotEmpty(json, "sdkVersion", sdkVersion);
  SetStringIfNotEmpty(json, "deviceId", deviceId);
  SetStringIfNotEmpty(json, "rtcSid", rtcSid);
  SetStringIfNotEmpty(json, "appId", appId);
  SetStringIfNotEmpty(json, "roomId", roomId);
  SetStringIfNotEmpty(json, "userId", userId);
  if (!supportedCodecs.empty()) json["supportedCodecs"] = StringArray(supportedCodecs);
  if (!supportedAudioCodecs.empty()) {
    json["supportedAudioCodecs"] = StringArray(supportedAudioCodecs);
  }
  SetStringIfNotEmpty(json, "channelProfile", channelProfile);
  SetStringIfNotEmpty(json, "deviceManufacturer", deviceManufacturer);
  SetStringIfNotEmpty(json, "businessId", businessId);
  SetStringIfNotEmpty(json, "gpuType", gpuType);
  json["memorySize"] = memorySize;
  SetStringIfNotEmpty(json, "fgLabels", fgLabels);
  SetStringIfNotEmpty(json, "serviceType", serviceType);
  SetBoolIfTrue(json, "isOversea", isOversea);
  SetStringIfNotEmpty(json, "rtcAbLabel", rtcAbLabel);
  SetStringIfNotEmpty(json, "cloudGameUserIP", cloudGameUserIP);
  SetBoolIfTrue(json, "enableCloudProxy", enableCloudProxy);
  SetIntIfNotZero(json, "rtsVersion", rtsVersion);
  json["audioPerfProfile"] = "0";
  return json;
}

}  // namespace vedodado::signaling
