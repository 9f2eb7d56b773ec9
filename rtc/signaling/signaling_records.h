// Records nested in signaling messages. Plain copyable values; the field
// names are the JSON keys. FromJson fills a record that holds its defaults
// (lists are appended to, never cleared); ToJson builds a new value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace vedodado::signaling {

// One encoded resolution of a video stream.
struct VideoDescription {
  int32_t framerate = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t maxkbps = 0;

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;  // as unsigned integers
};

// One sub-stream of a layered video stream.
struct SubVideoDescription {
  int32_t video_index = -1;
  int32_t sub_index = -1;
  int32_t framerate = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t maxkbps = 0;

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;  // as unsigned integers: -1 is 4294967295
};

// The RTP synchronisation sources of a published stream.
struct SourceSSRCs {
  uint32_t audio = 0;
  uint32_t audioRtx = 0;
  uint32_t video = 0;     // "video": [value], [] for 0
  uint32_t videoRtx = 0;  // "videoRtx": [value], [] for 0
  // Not on the wire: "ssrc" once the numbers were taken from the local
  // session description; the stream description writes the record only then.
  std::string kind;

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
};

// Fallback policy of a layered video stream; read only by the push that
// updates a stream's attributes.
struct VideoFallback {
  std::string action;
  int32_t highest_height = -1;
  int32_t highest_width = -1;
  int32_t retained_simulcast_layer = 0;

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
};

// What a published stream carries and how it is encoded ("attributes").
struct StreamDescription {
  bool audiostream = false;
  bool videostream = false;
  bool localaudio = false;
  bool localvideo = false;
  bool extaudio = false;
  bool extvideo = false;
  int64_t firstFrameSessionId = 0;
  VideoFallback videoFallback;  // written when its action is not empty; never read
  SourceSSRCs sourceSSRCs;      // written when its kind is not empty
  std::vector<VideoDescription> videoDescriptions;
  std::vector<SubVideoDescription> subVideoDescriptions;
  std::string channelName;  // read as "main" when not a string
  std::string audioSyncClientId;
  int32_t streamFlag = -1;  // read as 1 when absent, not an integer, or 0
  int32_t videoType = 0;

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
};

// One stream of a room as the service announces it.
struct StreamInfo {
  std::string clientId;
  std::string streamId;
  bool data = false;
  bool audio = false;
  bool video = false;
  bool screen = false;
  bool isReady = false;
  StreamDescription attributes;
  int32_t elapse = 0;           // read only
  std::string remoteSessionId;  // read only

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
};

// Element of "streamList" of the stream-removal list push; read only.
struct RemovedStreamInfo {
  std::string streamId;
  std::string clientId;
  std::string message;

  void FromJson(const Json::Value& value);
};

// A user's attributes.
struct UserInfo {
  bool enableaudio = true;
  bool enablevideo = true;
  std::string role = "normalUser";
  std::string teamId;
  int64_t sendMode = -1;
  int64_t recvMode = -1;
  bool muteaudio = false;
  bool mutevideo = false;
  std::string extra_info;
  int32_t supportStreamFlags = -1;
  int32_t serverMuteAudio = -1;  // read only
  int32_t serverMuteVideo = -1;  // read only

  void FromJson(const Json::Value& value);
  // Only the members that differ from their unset values; null when none.
  Json::Value ToJson() const;
};

// One user of a room.
struct RoomClient {
  std::string clientId;
  UserInfo attributes;

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
};

// Element of "userList" of the disconnection list push; read only.
struct DisconnectedUserInfo {
  std::string clientId;
  std::string tag;
  int32_t code = 0;

  void FromJson(const Json::Value& value);
};

// What a subscriber asks for ("config").
struct SubscribeConfig {
  bool video = false;            // "enableMediaType"."video"
  bool audio = false;            // "enableMediaType"."audio"
  int32_t spatialLayer = 0;      // "qualityLayer"."spatialLayer"
  int32_t spatialSubLayer = -1;  // "qualityLayer"."spatialSubLayer"
  int32_t fallbackOption = -1;   // written unless -1
  int32_t priority = 0;
  int32_t temporalLayer = 0;  // "qualityLayer"."temporalLayer"
  int32_t framerate = 0;      // "qualityLayer"."framerate"

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
};

// The local session description sent with a request ("sdpInfo").
struct SdpInfo {
  std::string sdp;
  std::string type;
  std::string msid;
  int32_t mode = 1;  // written, never read

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
};

// A session description relayed by the service to this client.
struct RelayMessage {
  std::string type;
  std::string sdp;
  std::string peerConnectionId;
  int32_t sequenceId = 0;

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
};

struct FeedbackInfo {
  std::string msIP;
  std::string message;

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
};

// State of a peer-to-peer hand-over; its keys sit at the top level of the
// message that carries it.
struct P2PInfo {
  std::string p2pSessionId;
  std::string p2pConnectionId;
  uint32_t p2pVersion = 3;
  bool p2pEnableSmoothSwitch = false;
  bool EnableSmoothOnNetworkChange = false;
  bool p2pEnableSdes = false;
  bool switchP2pByNetworkQuality = false;
  bool switchSfuByNetworkQuality = false;
  std::vector<std::string> candidate;  // written when not empty

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
  // Adds the keys to `target` (a null target becomes an object); nothing
  // when no target is given.
  void WriteTo(Json::Value* target) const;
};

// Forward kinds of ForwardStreamResult.
enum ForwardStreamResultType : int32_t {
  kForwardResultStart = 1,
  kForwardResultStop = 2,
  kForwardResultUpdate = 3,
};

// One destination room's result of a stream forward; read only.
struct ForwardStreamResult {
  int32_t code = 0;
  std::string dstRoomId;
  int32_t forwardStreamType = 0;  // "start" 1, "stop" 2, "update" 3

  void FromJson(const Json::Value& value);
};

// Room settings returned on joining and on engine-level push/pull; read from
// the "config" member of the whole acknowledgement.
struct RoomConfig {
  std::string _abtest_vid;
  std::string _device_policy_id;
  bool srtp = false;
  bool fakeVideo = false;
  int32_t network_quality_priority = 1;
  bool multiChatMode = false;
  int32_t volume_Indicate_Interval = 0;
  int32_t channel_switch_delay = 0;
  double volume_scale = 1.0;
  bool mute_replace_unsub = false;
  int32_t ondemand_enable = -1;  // -1 not given, else 1 or 0
  bool ondemand_default = true;
  bool accurate_video_stall_stats = false;
  int32_t first_frame_timeout = 10000;
  int32_t push_audio_timeout = 5000;
  int32_t push_video_timeout = 5000;

  void FromJson(const Json::Value& ack);
};

// The description of this device and client ("params"); written only. Texts
// are written when not empty.
struct ClientParams {
  std::string deviceType;
  std::string deviceApi;
  std::string cpuType;
  std::string deviceModel;
  std::string sdkVersion;
  std::string deviceId;
  std::string rtcSid;
  std::string appId;
  std::string roomId;
  std::string userId;
  std::vector<std::string> supportedCodecs;
  std::vector<std::string> supportedAudioCodecs;
  std::string channelProfile;
  std::string deviceManufacturer;
  std::string businessId;
  std::string gpuType;
  int32_t memorySize = 0;  // always written
  std::string fgLabels;
  std::string serviceType;
  bool isOversea = false;
  std::string rtcAbLabel;
  std::string cloudGameUserIP;
  bool enableCloudProxy = false;
  int32_t rtsVersion = 0;  // written unless 0

  Json::Value ToJson() const;  // also "audioPerfProfile": "0"
};

}  // namespace vedodado::signaling
