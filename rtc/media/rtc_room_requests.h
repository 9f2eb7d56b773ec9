// Signaling requests that a room sends: each is a shared record posted on the
// engine's event bus as event 0x1000C with the argument "request_obj"; the
// signaling manager asks it for its name and its JSON body and sends it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace vedodado {

class EngineContext;

inline constexpr const char kRequestObjectArg[] = "request_obj";

class SignalingRequestBase {
 public:
  virtual ~SignalingRequestBase() = default;
  virtual int32_t GetType() const = 0;
  virtual std::string GetName() const = 0;
  // Writes the body: the common fields, then the request's own.
  virtual void ToJson(Json::Value* out) const;
  // The compact body without its secrets (authorization and token values),
  // as event reports carry it.
  std::string ToReportText() const;

  // Id of the signaling connection the request belongs to (empty: any); not
  // part of the body.
  std::string connection_id;
  std::string room_id;
  std::string session_id;
  std::string event_session_id;
  uint64_t reserved = 0;
  int32_t elapse = 0;

 protected:
  // Removes the values that must not leave the request in the clear.
  virtual void RemoveSecrets(Json::Value* body) const;
};

struct JoinUserAttributes {
  bool enable_audio = true;
  bool enable_video = true;
  std::string role = "normalUser";
  std::string team_id;
  int64_t send_mode = -1;
  int64_t recv_mode = -1;
  bool mute_audio = false;
  bool mute_video = false;
  std::string extra_info;
  int32_t support_stream_flags = -1;
};

struct JoinSdpInfo {
  std::string sdp;
  std::string type;
  std::string msid;
  int32_t mode = 1;
};

struct JoinParams {
  std::string device_type;
  std::string device_api;
  std::string cpu_type;
  std::string device_model;
  std::string sdk_version;
  std::string device_id;
  std::string rtc_sid;
  std::string app_id;
  std::string room_id;
  std::string user_id;
  std::vector<std::string> supported_codecs;
  std::vector<std::string> supported_audio_codecs;
  std::string channel_profile;
  std::string device_manufacturer;
  std::string business_id;
  std::string gpu_type;
  int32_t memory_size = 0;
  std::string labels;
  std::string service_type;
  bool oversea = false;
  std::string ab_label;
  std::string cloud_game_user_ip;
  bool enable_cloud_proxy = false;
  int32_t rts_version = 0;
};

struct JoinOptions {
  bool enable_auto_subscribe = true;
  bool enable_unbundle_mode = true;
  bool enable_big_room_mode = true;
  int32_t sub_fallback_option = -1;
  bool enable_p2p = true;
  bool require_p2p = false;
  bool support_sip_stream = false;
  bool need_user_list_and_cb = false;
  bool need_stream_callback = false;
  bool is_quill_vc1_transcoder = false;
  bool enable_scene_config_v2 = true;
  bool disable_ka_media = false;
  bool support_token_expire_callback = true;
};

class JoinRoomRequest : public SignalingRequestBase {
 public:
  int32_t GetType() const override { return 1; }
  std::string GetName() const override { return name; }
  void ToJson(Json::Value* out) const override;

  std::string name = "joinRoom";
  std::string authorization;
  JoinUserAttributes user_attributes;
  std::string control_message;
  std::string media_server_addr;
  std::string trunk_server_addr;
  uint64_t timestamp = 0;
  JoinSdpInfo sdp_info;
  JoinParams params;
  JoinOptions options;
  std::vector<std::string> sub_channels;
};

class LeaveRoomRequest : public SignalingRequestBase {
 public:
  int32_t GetType() const override { return 2; }
  std::string GetName() const override { return "leaveRoom"; }
  void ToJson(Json::Value* out) const override;

  std::string authorization;
};

class UpdateTokenRequest : public SignalingRequestBase {
 public:
  int32_t GetType() const override { return 33; }
  std::string GetName() const override { return "updateToken"; }
  void ToJson(Json::Value* out) const override;

  std::string user_id;
  std::string app_id;
  std::string token;  // the Authorization text

 protected:
  void RemoveSecrets(Json::Value* body) const override;
};

// Attributes of the local user; -1 (or an empty text) leaves a field out.
class UpdateUserAttributesRequest : public SignalingRequestBase {
 public:
  int32_t GetType() const override { return 9; }
  std::string GetName() const override { return "updateUserAttributes"; }
  void ToJson(Json::Value* out) const override;

  int32_t enable_audio = -1;
  int32_t enable_video = -1;
  std::string role;
  std::string extra_info;
  int32_t mute_audio = -1;
  int32_t mute_video = -1;
  int32_t support_stream_flags = -1;
  int32_t enable_unbundle_mode = -1;
};

// Posts the request as bus event 0x1000C ("request_obj") of the context.
void PostSignalingRequest(const std::shared_ptr<EngineContext>& context,
                          std::shared_ptr<SignalingRequestBase> request);

// Whether the text parses as a JSON document.
bool IsValidJson(const std::string& text);

// "Bearer <token>", or "Basic " and the Base64 text of app id, room id and
// user id joined by colons when the token is empty.
std::string BuildAuthorizationText(const std::string& app_id, const std::string& room_id,
                                   const std::string& user_id, const std::string& token);

}  // namespace vedodado
