// Every acknowledgement the signaling service sends in answer to a request.
// Classes without fields of their own keep the base reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_message.h"
#include "rtc/signaling/signaling_records.h"

namespace vedodado::signaling {

// An acknowledgement that holds only the inherited fields.
template <int kType>
struct PlainAck : SignalingAckBase {
  int GetType() const override { return kType; }
};

using LeaveRoomAck = PlainAck<kAckLeaveRoom>;
using UpdateSubscribeAck = PlainAck<kAckUpdateSubscribe>;
using UnpublishAck = PlainAck<kAckUnpublish>;
using UnsubscribeAck = PlainAck<kAckUnsubscribe>;
using UpdateStreamAttributesAck = PlainAck<kAckUpdateStreamAttributes>;
using UpdateUserAttributesAck = PlainAck<kAckUpdateUserAttributes>;
using ControlMessageAck = PlainAck<kAckControlMessage>;
using CustomMessageAck = PlainAck<kAckCustomMessage>;
using UpdatePublishStreamChannelAck = PlainAck<kAckUpdatePublishStreamChannel>;
using UpdateSubscribeStreamChannelAck = PlainAck<kAckUpdateSubscribeStreamChannel>;
using LoginAck = PlainAck<kAckLogin>;
using LogoutAck = PlainAck<kAckLogout>;
using RegisterAsServerAck = PlainAck<kAckRegisterAsServer>;
using SetServerParamsAck = PlainAck<kAckSetServerParams>;
using StartNetworkProbeAck = PlainAck<kAckStartNetworkProbe>;
using StopNetworkProbeAck = PlainAck<kAckStopNetworkProbe>;
using StopPushStreamAck = PlainAck<kAckStopPushStream>;
using UpdatePullStreamAck = PlainAck<kAckUpdatePullStream>;
using StopPullStreamAck = PlainAck<kAckStopPullStream>;
using UpdateTokenAck = PlainAck<kAckUpdateToken>;

// The answer to "joinRoom" / "reconnected": the room's users (without the
// local user's own entry), streams and configuration.
struct JoinRoomAck : SignalingAckBase {
  void FromJson(const Json::Value& payload) override;
  int GetType() const override { return kAckJoinRoom; }

  std::string clientId;
  std::string msIP;
  bool clientExist = false;
  RoomConfig roomConfig;
  // "config" as compact text, with "roomClients" set to the size of
  // clientsDetail.
  std::string config;
  std::vector<StreamInfo> streams;
  std::vector<RoomClient> clientsDetail;
  std::vector<std::string> pingList;
  std::string callId;
  bool multiChatMode = false;       // "roomAttributes"
  bool userNotifyDisabled = false;  // "roomAttributes"
  bool bigRoomMode = false;         // "roomAttributes"
  int32_t serverMuteAudio = -1;     // "attributes"
  int32_t serverMuteVideo = -1;     // "attributes"
};

struct PublishAck : SignalingAckBase {
  void FromJson(const Json::Value& payload) override;
  int GetType() const override { return kAckPublish; }

  std::string streamId;
  RelayMessage relayMessage;
  std::string msIP;
};

struct SubscribeAck : SignalingAckBase {
  void FromJson(const Json::Value& payload) override;
  int GetType() const override { return kAckSubscribe; }

  RelayMessage relayMessage;
  std::string msIP;
};

struct GetPeerOnlineStatusAck : SignalingAckBase {
  void FromJson(const Json::Value& payload) override;
  int GetType() const override { return kAckGetPeerOnlineStatus; }

  std::string peerUserId;
  int32_t status = 0;
};

struct ForwardStreamAck : SignalingAckBase {
  void FromJson(const Json::Value& payload) override;
  int GetType() const override { return kAckForwardStream; }

  std::vector<ForwardStreamResult> forwardStreamResults;
};

// The answers to "startPushStream" and "startPullStream".
template <int kType>
struct StartStreamAck : SignalingAckBase {
  void FromJson(const Json::Value& payload) override;
  int GetType() const override { return kType; }

  std::string message;
  RoomConfig roomConfig;
  std::string config;  // "config" as compact text, unchanged
  RelayMessage relayMessage;
};

extern template struct StartStreamAck<kAckStartPushStream>;
extern template struct StartStreamAck<kAckStartPullStream>;
using StartPushStreamAck = StartStreamAck<kAckStartPushStream>;
using StartPullStreamAck = StartStreamAck<kAckStartPullStream>;

struct GetClientConfigAck : SignalingAckBase {
  void FromJson(const Json::Value& payload) override;
  int GetType() const override { return kAckGetClientConfig; }

  std::string config;            // compact text
  std::string multiSceneConfig;  // "clientSceneConfig"."multiSceneConfig", compact text
};

}  // namespace vedodado::signaling
