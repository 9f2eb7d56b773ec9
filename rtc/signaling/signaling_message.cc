#include "rtc/signaling/signaling_message.h"

#include <json/json.h>

#include "rtc/signaling/signaling_json.h"

namespace vedodado::signaling {

SignalingRequestBase::~SignalingRequestBase() = default;

void SignalingRequestBase::WriteCommonFields(Json::Value& body) const {
  body["roomId"] = roomId;
  body["sessionId"] = sessionId;
  body["eventSessionId"] = eventSessionId;
  body["elapse"] = elapse;
}

std::string SignalingRequestBase::ToMaskedText() const {
  return CompactText(MaskCredentials(ToJson()));
}

SignalingMessageBase::~SignalingMessageBase() = default;

void SignalingMessageBase::FromJson(const Json::Value& payload) {
  messageText = CompactText(payload);
  ReadString(payload, "roomId", roomId);
  ReadString(payload, "sessionId", sessionId);
}

void SignalingAckBase::FromJson(const Json::Value& payload) {
  SignalingMessageBase::FromJson(payload);
  ReadInt32(payload, "code", code);
  ReadString(payload, "eventSessionId", eventSessionId);
}

void SignalingEventBase::FromJson(const Json::Value& payload) {
  SignalingMessageBase::FromJson(payload);
  ReadString(payload, "messageId", messageId);
}

const RequestKind* FindRequestKind(int requestType) {
  for (const RequestKind& kind : kRequestKinds) {
    if (kind.type == requestType) return &kind;
  }
  return nullptr;
}

int AckTypeOfRequest(int requestType) {
  const RequestKind* kind = FindRequestKind(requestType);
  return kind ? kind->ackType : 0;
}

int RequestTypeOfAck(int ackType) {
  if (ackType <= 0) return 0;
  for (const RequestKind& kind : kRequestKinds) {
    if (kind.ackType == ackType) return kind.type;
  }
  return 0;
}

std::string PushNameOf(int pushType) {
  for (const PushKind& kind : kPushKinds) {
    if (kind.type == pushType) return kind.name;
  }
  return std::string();
}

}  // namespace vedodado::signaling
