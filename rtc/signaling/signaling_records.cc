#include "rtc/signaling/signaling_records.h"

#include <json/json.h>

#include <string>
#include <utility>

#include "rtc/signaling/signaling_fields.h"
#include "rtc/signaling/signaling_json.h"

namespace vedodado::signaling {
namespace fields {

bool IsSet(const FeedbackInfo& feedback) {
  return !feedback.msIP.empty() && !feedback.message.empty();
}
bool IsSet(const SdpInfo& sdp) { return !sdp.sdp.empty(); }
bool IsSet(const SourceSSRCs& ssrcs) { return !ssrcs.kind.empty(); }
bool IsSet(const VideoFallback& fallback) { return !fallback.action.empty(); }

template <typename V>
void Fields(V& v, Ref<V, VideoDescription> m) {
  v.AsUnsigned("framerate", m.framerate);
  v.AsUnsigned("width", m.width);
  v.AsUnsigned("height", m.height);
  v.AsUnsigned("maxkbps", m.maxkbps);
}

template <typename V>
void Fields(V& v, Ref<V, SubVideoDescription> m) {
  v.AsUnsigned("video_index", m.video_index);
  v.AsUnsigned("sub_index", m.sub_index);
  v.AsUnsigned("framerate", m.framerate);
  v.AsUnsigned("width", m.width);
  v.AsUnsigned("height", m.height);
  v.AsUnsigned("maxkbps", m.maxkbps);
}

// The four numbers have their own forms: 32-bit integers read as their bit
// pattern, the video ones inside one-number arrays ([] for 0).
template <typename V>
void Fields(V& v, Ref<V, SourceSSRCs> m) {
  if constexpr (V::kReads) {
    const Json::Value& object = v.object();
    int32_t number = 0;
    if (ReadInt32(object, "audio", number)) m.audio = static_cast<uint32_t>(number);
    if (ReadInt32(object, "audioRtx", number)) m.audioRtx = static_cast<uint32_t>(number);
    for (auto [key, out] : {std::pair<const char*, uint32_t*>{"video", &m.video},
                            std::pair<const char*, uint32_t*>{"videoRtx", &m.videoRtx}}) {
      const Json::Value& array = JsonMember(object, key);
      if (array.isArray() && !array.empty() && array[0].isInt()) {
        *out = static_cast<uint32_t>(array[0].asInt());
      }
    }
  } else {
    v("audio", m.audio);
    v("audioRtx", m.audioRtx);
    for (auto [key, value] : {std::pair<const char*, uint32_t>{"video", m.video},
                              std::pair<const char*, uint32_t>{"videoRtx", m.videoRtx}}) {
      Json::Value array(Json::arrayValue);
      if (value != 0) array.append(static_cast<Json::UInt>(value));
      v.object()[key] = std::move(array);
    }
  }
}

template <typename V>
void Fields(V& v, Ref<V, VideoFallback> m) {
  v("action", m.action);
  v("highest_height", m.highest_height);
  v("highest_width", m.highest_width);
  v("retained_simulcast_layer", m.retained_simulcast_layer);
}

template <typename V>
void Fields(V& v, Ref<V, StreamDescription> m) {
  v("audiostream", m.audiostream);
  v("videostream", m.videostream);
  v("localaudio", m.localaudio);
  v("localvideo", m.localvideo);
  v("extaudio", m.extaudio);
  v("extvideo", m.extvideo);
  v("firstFrameSessionId", m.firstFrameSessionId);
  if constexpr (V::kWrites) v("videoFallback", m.videoFallback, kIfSet);  // never read
  v("sourceSSRCs", m.sourceSSRCs, kIfSet);
  v("videoDescriptions", m.videoDescriptions, kIfSet);
  v("subVideoDescriptions", m.subVideoDescriptions, kIfSet);
  v("audioSyncClientId", m.audioSyncClientId);
  v("videoType", m.videoType);
  if constexpr (V::kReads) {
    if (!ReadString(v.object(), "channelName", m.channelName)) m.channelName = "main";
    int32_t flag = 0;
    m.streamFlag = ReadInt32(v.object(), "streamFlag", flag) && flag != 0 ? flag : 1;
  } else {
    v("channelName", m.channelName, kIfSet);
    v("streamFlag", m.streamFlag, kUnlessMinusOne);
  }
}

template <typename V>
void Fields(V& v, Ref<V, StreamInfo> m) {
  v("clientId", m.clientId);
  v("streamId", m.streamId);
  v("data", m.data);
  v("audio", m.audio);
  v("video", m.video);
  v("screen", m.screen);
  v("isReady", m.isReady);
  v("attributes", m.attributes);
  v("elapse", m.elapse, kReadOnly);
  v("remoteSessionId", m.remoteSessionId, kReadOnly);
}

void Fields(FieldReader& v, RemovedStreamInfo& m) {
  v("streamId", m.streamId);
  v("clientId", m.clientId);
  v("message", m.message);
}

template <typename V>
void Fields(V& v, Ref<V, UserInfo> m) {
  v("enableaudio", m.enableaudio, kIfSet);
  v("enablevideo", m.enablevideo, kIfSet);
  v("role", m.role, kIfSet);
  v("teamId", m.teamId, kIfSet);
  v("sendMode", m.sendMode, kUnlessMinusOne);
  v("recvMode", m.recvMode, kUnlessMinusOne);
  v("muteaudio", m.muteaudio, kIfSet);
  v("mutevideo", m.mutevideo, kIfSet);
  v("extra_info", m.extra_info, kIfSet);
  v("supportStreamFlags", m.supportStreamFlags, kUnlessMinusOne);
  v("serverMuteAudio", m.serverMuteAudio, kReadOnly);
  v("serverMuteVideo", m.serverMuteVideo, kReadOnly);
}

template <typename V>
void Fields(V& v, Ref<V, RoomClient> m) {
  v("clientId", m.clientId);
  v("attributes", m.attributes);
}

void Fields(FieldReader& v, DisconnectedUserInfo& m) {
  v("clientId", m.clientId);
  v("tag", m.tag);
  v("code", m.code);
}

template <typename V>
void Fields(V& v, Ref<V, SubscribeConfig> m) {
  v.Object("enableMediaType", [&](V& media) {
    media("video", m.video);
    media("audio", m.audio);
  });
  v.Object("qualityLayer", [&](V& layer) {
    layer("spatialLayer", m.spatialLayer);
    layer("spatialSubLayer", m.spatialSubLayer);
    layer("temporalLayer", m.temporalLayer);
    layer("framerate", m.framerate);
  });
  v("fallbackOption", m.fallbackOption, kUnlessMinusOne);
  v("priority", m.priority);
}

template <typename V>
void Fields(V& v, Ref<V, SdpInfo> m) {
  v("sdp", m.sdp, kIfSet);
  v("type", m.type, kIfSet);
  v("msid", m.msid, kIfSet);
  v("mode", m.mode, kWriteOnly);
}

template <typename V>
void Fields(V& v, Ref<V, RelayMessage> m) {
  v("type", m.type);
  v("sdp", m.sdp);
  v("peerConnectionId", m.peerConnectionId);
  v("sequenceId", m.sequenceId);
}

template <typename V>
void Fields(V& v, Ref<V, FeedbackInfo> m) {
  v("msIP", m.msIP);
  v("message", m.message);
}

template <typename V>
void Fields(V& v, Ref<V, P2PInfo> m) {
  v("p2pSessionId", m.p2pSessionId);
  v("p2pConnectionId", m.p2pConnectionId);
  v("p2pVersion", m.p2pVersion);
  v("p2pEnableSmoothSwitch", m.p2pEnableSmoothSwitch);
  v("EnableSmoothOnNetworkChange", m.EnableSmoothOnNetworkChange);
  v("p2pEnableSdes", m.p2pEnableSdes);
  v("switchP2pByNetworkQuality", m.switchP2pByNetworkQuality);
  v("switchSfuByNetworkQuality", m.switchSfuByNetworkQuality);
  if constexpr (V::kReads) {
    const Json::Value& candidates = JsonMember(v.object(), "candidate");
    if (!candidates.isArray()) return;
    for (Json::Value::ArrayIndex i = 0; i < candidates.size(); ++i) {
      const Json::Value& element = candidates[i];
      if (element.isArray() || element.isObject()) continue;
      // Strings as they are, null as "", booleans and numbers as their text.
      m.candidate.push_back(element.asString());
    }
  } else {
    v("candidate", m.candidate, kIfSet);
  }
}

void Fields(FieldReader& v, ForwardStreamResult& m) {
  v("code", m.code);
  v("dstRoomId", m.dstRoomId);
  std::string kind;
  if (!ReadString(v.object(), "forwardStreamType", kind)) return;
  if (kind == "start") {
    m.forwardStreamType = kForwardResultStart;
  } else if (kind == "stop") {
    m.forwardStreamType = kForwardResultStop;
  } else if (kind == "update") {
    m.forwardStreamType = kForwardResultUpdate;
  }
}

// Read from the "config" object of the acknowledgement.
void Fields(FieldReader& v, RoomConfig& m) {
  v("_abtest_vid", m._abtest_vid);
  v("_device_policy_id", m._device_policy_id);
  v.Object("engine_VPM", [&](FieldReader& vpm) {
    vpm.Object("ondemand", [&](FieldReader& ondemand) {
      ondemand.TriFlag("enable", m.ondemand_enable);
      int32_t number = 0;
      if (ReadInt32(ondemand.object(), "default", number) && number >= 0) {
        m.ondemand_default = number != 0;
      }
    });
  });
  v.Object("engine_VNM", [&](FieldReader& vnm) {
    vnm.Object("net_quality_report", [&](FieldReader& report) {
      report("network_quality_priority", m.network_quality_priority);
    });
  });
  v("multiChatMode", m.multiChatMode);
  v.Object("subChannel_volume", [&](FieldReader& volume) {
    volume("volume_Indicate_Interval", m.volume_Indicate_Interval);
    volume("channel_switch_delay", m.channel_switch_delay);
    volume("volume_scale", m.volume_scale);
  });
  v("srtp", m.srtp);
  v("fakeVideo", m.fakeVideo);
  v("mute_replace_unsub", m.mute_replace_unsub);
  v.Object("engine_core_indicators", [&](FieldReader& indicators) {
    indicators("accurate_video_stall_stats", m.accurate_video_stall_stats);
    int32_t number = 0;
    if (ReadInt32(indicators.object(), "first_frame_timeout", number) && number != 0) {
      m.first_frame_timeout = number;
    }
    indicators("push_video_timeout", m.push_video_timeout);
    indicators("push_audio_timeout", m.push_audio_timeout);
  });
}

void Fields(FieldWriter& v, const ClientParams& m) {
  v("deviceType", m.deviceType, kIfSet);
  v("deviceApi", m.deviceApi, kIfSet);
  v("cpuType", m.cpuType, kIfSet);
  v("deviceModel", m.deviceModel, kIfSet);
  v("sdkVersion", m.sdkVersion, kIfSet);
  v("deviceId", m.deviceId, kIfSet);
  v("rtcSid", m.rtcSid, kIfSet);
  v("appId", m.appId, kIfSet);
  v("roomId", m.roomId, kIfSet);
  v("userId", m.userId, kIfSet);
  v("supportedCodecs", m.supportedCodecs, kIfSet);
  v("supportedAudioCodecs", m.supportedAudioCodecs, kIfSet);
  v("channelProfile", m.channelProfile, kIfSet);
  v("deviceManufacturer", m.deviceManufacturer, kIfSet);
  v("businessId", m.businessId, kIfSet);
  v("gpuType", m.gpuType, kIfSet);
  v("memorySize", m.memorySize);
  v("fgLabels", m.fgLabels, kIfSet);
  v("serviceType", m.serviceType, kIfSet);
  v("isOversea", m.isOversea, kIfSet);
  v("rtcAbLabel", m.rtcAbLabel, kIfSet);
  v("cloudGameUserIP", m.cloudGameUserIP, kIfSet);
  v("enableCloudProxy", m.enableCloudProxy, kIfSet);
  v("rtsVersion", m.rtsVersion, kIfSet);
  v("audioPerfProfile", std::string("0"));
}

}  // namespace fields

#define SIGNALING_RECORD_READS(Record) \
  void Record::FromJson(const Json::Value& value) { fields::Read(value, *this); }
#define SIGNALING_RECORD_WRITES(Record) \
  Json::Value Record::ToJson() const { return fields::Write(*this); }

SIGNALING_RECORD_READS(VideoDescription)
SIGNALING_RECORD_WRITES(VideoDescription)
SIGNALING_RECORD_READS(SubVideoDescription)
SIGNALING_RECORD_WRITES(SubVideoDescription)
SIGNALING_RECORD_READS(SourceSSRCs)
SIGNALING_RECORD_WRITES(SourceSSRCs)
SIGNALING_RECORD_READS(VideoFallback)
SIGNALING_RECORD_WRITES(VideoFallback)
SIGNALING_RECORD_READS(StreamDescription)
SIGNALING_RECORD_WRITES(StreamDescription)
SIGNALING_RECORD_READS(StreamInfo)
SIGNALING_RECORD_WRITES(StreamInfo)
SIGNALING_RECORD_READS(RemovedStreamInfo)
SIGNALING_RECORD_READS(UserInfo)
SIGNALING_RECORD_WRITES(UserInfo)
SIGNALING_RECORD_READS(RoomClient)
SIGNALING_RECORD_WRITES(RoomClient)
SIGNALING_RECORD_READS(DisconnectedUserInfo)
SIGNALING_RECORD_READS(SubscribeConfig)
SIGNALING_RECORD_WRITES(SubscribeConfig)
SIGNALING_RECORD_READS(SdpInfo)
SIGNALING_RECORD_WRITES(SdpInfo)
SIGNALING_RECORD_READS(RelayMessage)
SIGNALING_RECORD_WRITES(RelayMessage)
SIGNALING_RECORD_READS(FeedbackInfo)
SIGNALING_RECORD_WRITES(FeedbackInfo)
SIGNALING_RECORD_READS(P2PInfo)
SIGNALING_RECORD_WRITES(P2PInfo)
SIGNALING_RECORD_READS(ForwardStreamResult)
SIGNALING_RECORD_WRITES(ClientParams)

#undef SIGNALING_RECORD_READS
#undef SIGNALING_RECORD_WRITES

void P2PInfo::WriteTo(Json::Value* target) const {
  if (target == nullptr) return;
  if (!target->isNull() && !target->isObject()) return;
  fields::WriteInto(*target, *this);
}

void RoomConfig::FromJson(const Json::Value& ack) {
  const Json::Value& config = JsonMember(ack, "config");
  if (config.isObject()) fields::Read(config, *this);
}

}  // namespace vedodado::signaling
