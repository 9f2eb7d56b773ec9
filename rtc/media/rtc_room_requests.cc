#include "rtc/media/rtc_room_requests.h"

#include <json/json.h>

#include "rtc/util/base64.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/vx_json.h"

namespace vedodado {
namespace {

Json::Value TextArray(const std::vector<std::string>& texts) {
  Json::Value array(Json::arrayValue);
  for (const std::string& text : texts) array.append(text);
  return array;
}

void PutText(Json::Value& object, const char* key, const std::string& text) {
  if (!text.empty()) object[key] = text;
}

bool ParseJsonText(const std::string& text, Json::Value* out) {
  try {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), out, &errors);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool IsValidJson(const std::string& text) {
  Json::Value ignored;
  return !text.empty() && ParseJsonText(text, &ignored);
}

void SignalingRequestBase::ToJson(Json::Value* out) const {
  Json::Value& body = *out;
  if (!body.isObject()) body = Json::Value(Json::objectValue);
  body["roomId"] = room_id;
  body["sessionId"] = session_id;
  PutText(body, "eventSessionId", event_session_id);
  body["elapse"] = elapse;
}

void SignalingRequestBase::RemoveSecrets(Json::Value* body) const {
  if (body->isObject()) body->removeMember("Authorization");
}

std::string SignalingRequestBase::ToReportText() const {
  Json::Value body(Json::objectValue);
  ToJson(&body);
  RemoveSecrets(&body);
  return vexa::JsonToCompactString(body);
}

void JoinRoomRequest::ToJson(Json::Value* out) const {
  SignalingRequestBase::ToJson(out);
  Json::Value& body = *out;
  body["Authorization"] = authorization;

  Json::Value attributes(Json::objectValue);
  const JoinUserAttributes& a = user_attributes;
  if (a.enable_audio) attributes["enableaudio"] = true;
  if (a.enable_video) attributes["enablevideo"] = true;
  PutText(attributes, "role", a.role);
  PutText(attributes, "teamId", a.team_id);
  if (a.send_mode != -1) attributes["sendMode"] = static_cast<Json::Int64>(a.send_mode);
  if (a.recv_mode != -1) attributes["recvMode"] = static_cast<Json::Int64>(a.recv_mode);
  if (a.mute_audio) attributes["muteaudio"] = true;
  if (a.mute_video) attributes["mutevideo"] = true;
  PutText(attributes, "extra_info", a.extra_info);
  if (a.support_stream_flags != -1) attributes["supportStreamFlags"] = a.support_stream_flags;
  body["userAttributes"] = attributes;

  if (!control_message.empty()) {
    Json::Value parsed;
    if (ParseJsonText(control_message, &parsed)) body["controlMessage"] = parsed;
  }
  PutText(body, "_trunkServerAddr", trunk_server_addr);
  PutText(body, "_mediaServerAddr", media_server_addr);
  body["timestamp"] = static_cast<Json::UInt64>(timestamp);

  if (!sdp_info.sdp.empty()) {
    Json::Value sdp(Json::objectValue);
    PutText(sdp, "sdp", sdp_info.sdp);
    PutText(sdp, "type", sdp_info.type);
    PutText(sdp, "msid", sdp_info.msid);
    sdp["mode"] = sdp_info.mode;
    body["sdpInfo"] = sdp;
  }

  const JoinParams& p = params;
  Json::Value json_params(Json::objectValue);
  PutText(json_params, "deviceType", p.device_type);
  PutText(json_params, "deviceApi", p.device_api);
  PutText(json_params, "cpuType", p.cpu_type);
  PutText(json_params, "deviceModel", p.device_model);
  PutText(json_params, "sdkVersion", p.sdk_version);
  PutText(json_params, "deviceId", p.device_id);
  PutText(json_params, "rtcSid", p.rtc_sid);
  PutText(json_params, "appId", p.app_id);
  PutText(json_params, "roomId", p.room_id);
  PutText(json_params, "userId", p.user_id);
  if (!p.supported_codecs.empty()) json_params["supportedCodecs"] = TextArray(p.supported_codecs);
  if (!p.supported_audio_codecs.empty()) {
    json_params["supportedAudioCodecs"] = TextArray(p.supported_audio_codecs);
  }
  PutText(json_params, "channelProfile", p.channel_profile);
  PutText(json_params, "deviceManufacturer", p.device_manufacturer);
  PutText(json_params, "businessId", p.business_id);
  PutText(json_params, "gpuType", p.gpu_type);
  json_params["memorySize"] = p.memory_size;
  PutText(json_params, "fgLabels", p.labels);
  PutText(json_params, "serviceType", p.service_type);
  if (p.oversea) json_params["isOversea"] = true;
  PutText(json_params, "rtcAbLabel", p.ab_label);
  PutText(json_params, "cloudGameUserIP", p.cloud_game_user_ip);
  if (p.enable_cloud_proxy) json_params["enableCloudProxy"] = true;
  if (p.rts_version != 0) json_params["rtsVersion"] = p.rts_version;
  json_params["audioPerfProfile"] = "0";
  body["params"] = json_params;

  const JoinOptions& o = options;
  Json::Value json_options(Json::objectValue);
  json_options["enableAutoSubscribe"] = o.enable_auto_subscribe;
  json_options["enableUnBundleMode"] = o.enable_unbundle_mode;
  json_options["enableBigRoomMode"] = o.enable_big_room_mode;
  json_options["subFallbackOption"] = o.sub_fallback_option;
  json_options["enableP2P"] = o.enable_p2p;
  json_options["requireP2P"] = o.require_p2p;
  json_options["supportSipStream"] = o.support_sip_stream;
  json_options["needUserListAndCb"] = o.need_user_list_and_cb;
  json_options["needStreamCallback"] = o.need_stream_callback;
  json_options["isQuillVc1Transcoder"] = o.is_quill_vc1_transcoder;
  json_options["enableSceneConfigV2"] = o.enable_scene_config_v2;
  if (o.disable_ka_media) json_options["disableKAMedia"] = true;
  json_options["supportTokenExpireCallBack"] = o.support_token_expire_callback;
  body["options"] = json_options;

  if (!sub_channels.empty()) {
    Json::Value channel_info(Json::objectValue);
    channel_info["subChannels"] = TextArray(sub_channels);
    body["channelInfo"] = channel_info;
  }
}

void LeaveRoomRequest::ToJson(Json::Value* out) const {
  SignalingRequestBase::ToJson(out);
  (*out)["Authorization"] = authorization;
}

void UpdateTokenRequest::ToJson(Json::Value* out) const {
  SignalingRequestBase::ToJson(out);
  Json::Value& body = *out;
  body["userId"] = user_id;
  body["appId"] = app_id;
  body["token"] = token;
}

void UpdateTokenRequest::RemoveSecrets(Json::Value* body) const {
  SignalingRequestBase::RemoveSecrets(body);
  if (body->isObject()) body->removeMember("token");
}

void UpdateUserAttributesRequest::ToJson(Json::Value* out) const {
  SignalingRequestBase::ToJson(out);
  Json::Value attributes(Json::objectValue);
  if (enable_audio != -1) attributes["enableaudio"] = enable_audio == 1;
  if (enable_video != -1) attributes["enablevideo"] = enable_video == 1;
  PutText(attributes, "role", role);
  PutText(attributes, "extra_info", extra_info);
  if (mute_audio != -1) attributes["muteaudio"] = mute_audio == 1;
  if (mute_video != -1) attributes["mutevideo"] = mute_video == 1;
  if (support_stream_flags != -1) attributes["supportStreamFlags"] = support_stream_flags;
  if (enable_unbundle_mode != -1) attributes["enableUnBundleMode"] = enable_unbundle_mode != 0;
  (*out)["attributes"] = attributes;
}

void PostSignalingRequest(const std::shared_ptr<EngineContext>& context,
                          std::shared_ptr<SignalingRequestBase> request) {
  if (!context || !request) return;
  BusEvent event(kBusEventSignalingRequest, VD_FROM_HERE);
  event.AddArg(kRequestObjectArg, MakeBusArg(std::move(request)));
  event.Post(context);
}

std::string BuildAuthorizationText(const std::string& app_id, const std::string& room_id,
                                   const std::string& user_id, const std::string& token) {
  if (!token.empty()) return "Bearer " + token;
  return "Basic " + Base64Encode(app_id + ":" + room_id + ":" + user_id);
}

}  // namespace vedodado
