// The model of the signaling messages: the bases of requests (sent by the
// engine), acknowledgements (the service's answers) and pushes (sent by the
// service unasked), and the catalogue index of every kind with its type id
// and name. Requests, acknowledgements and pushes have three separate type-id
// spaces: request 10 is "controlMessage", acknowledgement 10 does not exist,
// push 10 is "onRemoveStream".
//
// Bodies and payloads are jsoncpp values; text forms are compact (no white
// space, members in ascending byte order of their keys, one line feed at the
// end). Readers never fail, never throw and log nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Json {
class Value;
}

namespace vedodado::signaling {

// The abstract base of every request. A request is filled completely by its
// sender, handed over in shared ownership and afterwards changed only by the
// two stamps (`sendTime`, `elapse`) of the signaling manager.
struct SignalingRequestBase {
  virtual int GetType() const = 0;
  // The request's name, which is also the frame's type on the wire.
  virtual std::string GetName() const = 0;
  // The body, a JSON object (a control message whose text is not an object
  // aside). No side effects; may be called any number of times.
  virtual Json::Value ToJson() const = 0;
  virtual ~SignalingRequestBase();

  // Sets "roomId", "sessionId", "eventSessionId" (strings, also when empty)
  // and "elapse" on the body object.
  void WriteCommonFields(Json::Value& body) const;
  // CompactText of the body with every credential shown as "***": the form
  // for log lines and reports.
  std::string ToMaskedText() const;

  // When not empty, the request may go out only on the signaling connection
  // with this id.
  std::string connectionId;
  std::string roomId;
  std::string sessionId;
  std::string eventSessionId;
  // Steady clock in nanoseconds, stamped when handed to the manager.
  int64_t sendTime = 0;
  // Half the connection's round-trip estimate in ms, stamped with sendTime.
  int32_t elapse = 0;
};

// The base of every received message (acknowledgements and pushes). Made
// with its defaults, filled once by FromJson, then shared read-only.
struct SignalingMessageBase {
  // Takes the payload; fills the fields. Absent or mistyped members leave
  // their fields unchanged.
  virtual void FromJson(const Json::Value& payload);
  virtual ~SignalingMessageBase();

  // The whole payload as compact text.
  std::string messageText;
  std::string roomId;
  std::string sessionId;
};

struct SignalingAckBase : SignalingMessageBase {
  void FromJson(const Json::Value& payload) override;
  virtual int GetType() const = 0;

  // The service's result; 200 is success to the consumers.
  int32_t code = 0;
  std::string eventSessionId;
};

struct SignalingEventBase : SignalingMessageBase {
  void FromJson(const Json::Value& payload) override;
  virtual int GetType() const = 0;
  virtual std::string GetName() const = 0;

  std::string messageId;
};

// ---- Catalogue index --------------------------------------------------------

// Request type ids.
enum RequestType : int {
  kRequestJoinRoom = 1,  // "joinRoom", or "reconnected" for later joins
  kRequestLeaveRoom = 2,
  kRequestPublish = 3,
  kRequestSubscribe = 4,
  kRequestUpdateSubscribe = 5,
  kRequestUnpublish = 6,
  kRequestUnsubscribe = 7,
  kRequestUpdateStreamAttributes = 8,
  kRequestUpdateUserAttributes = 9,
  kRequestControlMessage = 10,
  kRequestCustomMessage = 11,
  kRequestP2p = 12,
  kRequestUpdatePublishStreamChannel = 13,
  kRequestUpdateSubscribeStreamChannel = 14,
  kRequestReportMessage = 15,
  kRequestInternalCustomMessage = 16,
  kRequestLogin = 20,
  kRequestLogout = 21,
  kRequestRegisterAsServer = 22,
  kRequestSetServerParams = 23,
  kRequestGetPeerOnlineStatus = 24,
  kRequestStartNetworkProbe = 25,
  kRequestStopNetworkProbe = 26,
  kRequestForwardStream = 27,
  kRequestStartPushStream = 28,
  kRequestStopPushStream = 29,
  kRequestStartPullStream = 30,
  kRequestUpdatePullStream = 31,
  kRequestStopPullStream = 32,
  kRequestUpdateToken = 33,
  kRequestGetClientConfig = 41,
};

// Acknowledgement type ids (1 to 29; 10 is not used).
enum AckType : int {
  kAckJoinRoom = 1,
  kAckLeaveRoom = 2,
  kAckPublish = 3,
  kAckSubscribe = 4,
  kAckUpdateSubscribe = 5,
  kAckUnpublish = 6,
  kAckUnsubscribe = 7,
  kAckUpdateStreamAttributes = 8,
  kAckUpdateUserAttributes = 9,
  kAckControlMessage = 11,
  kAckCustomMessage = 12,
  kAckUpdatePublishStreamChannel = 13,
  kAckUpdateSubscribeStreamChannel = 14,
  kAckLogin = 15,
  kAckLogout = 16,
  kAckRegisterAsServer = 17,
  kAckSetServerParams = 18,
  kAckGetPeerOnlineStatus = 19,
  kAckStartNetworkProbe = 20,
  kAckStopNetworkProbe = 21,
  kAckForwardStream = 22,
  kAckStartPushStream = 23,
  kAckStopPushStream = 24,
  kAckStartPullStream = 25,
  kAckUpdatePullStream = 26,
  kAckStopPullStream = 27,
  kAckUpdateToken = 28,
  kAckGetClientConfig = 29,
};

// Push type ids (18 and 26 are not used; 30 and 31 belong to the game voice
// features).
enum PushType : int {
  kPushUserConnection = 1,
  kPushUserConnectionList = 2,
  kPushUserDisconnection = 3,
  kPushOnUserTokenWillExpire = 4,
  kPushUserDisconnectionList = 5,
  kPushOnUpdateUserAttributes = 6,
  kPushOnAddStream = 7,
  kPushOnAddStreamList = 8,
  kPushOnPushStream = 9,
  kPushOnRemoveStream = 10,
  kPushOnRemoveStreamList = 11,
  kPushStreamControlMessage = 12,
  kPushStreamFailed = 13,
  kPushOnUpdateStreamAttributes = 14,
  kPushOnUpdateRoomAttributes = 15,
  kPushOnPushTrack = 16,
  kPushOnRemoveTrack = 17,
  kPushPostProcessingMessage = 19,
  kPushEngineControlMessage = 20,
  kPushOnCustomMessage = 21,
  kPushP2p = 22,
  kPushOnStreamChannelChange = 23,
  kPushConnectionControlMessage = 24,
  kPushOnInternalCustomMessage = 25,
  kPushOnSceneConfig = 27,
  kPushOnNetworkProbeResult = 28,
  kPushOnForwardDstRoomUserKick = 29,
  kPushOnPushClientConfig = 33,
};

struct RequestKind {
  int type;
  const char* name;
  int ackType;  // 0: no acknowledgement class
};
struct AckKind {
  int type;
  int requestType;
};
struct PushKind {
  int type;  // the type id the object answers
  const char* name;
};

inline constexpr RequestKind kRequestKinds[] = {
    {kRequestJoinRoom, "joinRoom", kAckJoinRoom},
    {kRequestLeaveRoom, "leaveRoom", kAckLeaveRoom},
    {kRequestPublish, "publish", kAckPublish},
    {kRequestSubscribe, "subscribe", kAckSubscribe},
    {kRequestUpdateSubscribe, "updateSubscribe", kAckUpdateSubscribe},
    {kRequestUnpublish, "unpublish", kAckUnpublish},
    {kRequestUnsubscribe, "unsubscribe", kAckUnsubscribe},
    {kRequestUpdateStreamAttributes, "updateStreamAttributes", kAckUpdateStreamAttributes},
    {kRequestUpdateUserAttributes, "updateUserAttributes", kAckUpdateUserAttributes},
    {kRequestControlMessage, "controlMessage", kAckControlMessage},
    {kRequestCustomMessage, "customMessage", kAckCustomMessage},
    {kRequestP2p, "p2p", 0},
    {kRequestUpdatePublishStreamChannel, "updatePublishStreamChannel",
     kAckUpdatePublishStreamChannel},
    {kRequestUpdateSubscribeStreamChannel, "updateSubscribeStreamChannel",
     kAckUpdateSubscribeStreamChannel},
    {kRequestReportMessage, "reportMessage", 0},
    {kRequestInternalCustomMessage, "internalCustomMessage", 0},
    {kRequestLogin, "login", kAckLogin},
    {kRequestLogout, "logout", kAckLogout},
    {kRequestRegisterAsServer, "registerAsServer", kAckRegisterAsServer},
    {kRequestSetServerParams, "setServerParams", kAckSetServerParams},
    {kRequestGetPeerOnlineStatus, "getPeerOnlineStatus", kAckGetPeerOnlineStatus},
    {kRequestStartNetworkProbe, "startNetworkProbe", kAckStartNetworkProbe},
    {kRequestStopNetworkProbe, "stopNetworkProbe", kAckStopNetworkProbe},
    {kRequestForwardStream, "forwardStream", kAckForwardStream},
    {kRequestStartPushStream, "startPushStream", kAckStartPushStream},
    {kRequestStopPushStream, "stopPushStream", kAckStopPushStream},
    {kRequestStartPullStream, "startPullStream", kAckStartPullStream},
    {kRequestUpdatePullStream, "updatePullStream", kAckUpdatePullStream},
    {kRequestStopPullStream, "stopPullStream", kAckStopPullStream},
    {kRequestUpdateToken, "updateToken", kAckUpdateToken},
    {kRequestGetClientConfig, "getClientConfig", kAckGetClientConfig},
};

// Pushes by name. "onStreamPushedByOther" is read by the class of
// "onPushStream" and answers its type (9) and name.
inline constexpr PushKind kPushKinds[] = {
    {kPushUserConnection, "userConnection"},
    {kPushUserConnectionList, "userConnectionList"},
    {kPushUserDisconnection, "userDisconnection"},
    {kPushOnUserTokenWillExpire, "onUserTokenWillExpire"},
    {kPushUserDisconnectionList, "userDisconnectionList"},
    {kPushOnUpdateUserAttributes, "onUpdateUserAttributes"},
    {kPushOnAddStream, "onAddStream"},
    {kPushOnAddStreamList, "onAddStreamList"},
    {kPushOnPushStream, "onPushStream"},
    {kPushOnRemoveStream, "onRemoveStream"},
    {kPushOnRemoveStreamList, "onRemoveStreamList"},
    {kPushStreamControlMessage, "streamControlMessage"},
    {kPushStreamFailed, "streamFailed"},
    {kPushOnUpdateStreamAttributes, "onUpdateStreamAttributes"},
    {kPushOnUpdateRoomAttributes, "onUpdateRoomAttributes"},
    {kPushOnPushTrack, "onPushTrack"},
    {kPushOnRemoveTrack, "onRemoveTrack"},
    {kPushPostProcessingMessage, "postProcessingMessage"},
    {kPushEngineControlMessage, "engineControlMessage"},
    {kPushOnCustomMessage, "onCustomMessage"},
    {kPushP2p, "p2p"},
    {kPushOnStreamChannelChange, "onStreamChannelChange"},
    {kPushConnectionControlMessage, "connectionControlMessage"},
    {kPushOnInternalCustomMessage, "onInternalCustomMessage"},
    {kPushOnSceneConfig, "onSceneConfig"},
    {kPushOnNetworkProbeResult, "onNetworkProbeResult"},
    {kPushOnForwardDstRoomUserKick, "onForwardDstRoomUserKick"},
    {kPushOnPushStream, "onStreamPushedByOther"},
    {kPushOnPushClientConfig, "onPushClientConfig"},
};

// The index row of a request type; nullptr for an unknown id.
const RequestKind* FindRequestKind(int requestType);
// The acknowledgement type that answers the request type; 0 when none.
int AckTypeOfRequest(int requestType);
// The request type an acknowledgement type answers; 0 for an unknown id.
int RequestTypeOfAck(int ackType);

// The push name of a push type id; empty for an unknown id.
std::string PushNameOf(int pushType);

// A new acknowledgement object of the type with its defaults; empty for an
// id without a class.
std::shared_ptr<SignalingAckBase> CreateAck(int ackType);
// A new push object for the push name with its defaults; empty for a name
// without a class.
std::shared_ptr<SignalingEventBase> CreatePush(std::string_view name);

}  // namespace vedodado::signaling
