// The wire forms of the direct path between two users of a room: the
// candidate text that carries a cricket::Candidate, the direct messages sent
// over the P2P data channel, the control messages relayed by the signaling
// server, the server's start and stop orders and the report texts. Pure
// code: no threads, no globals; every reader takes outside input and checks
// each value's JSON type before using it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtc/engine/startup_tables.h"  // P2PStopReasonName, P2PRestartReasonName
#include "webrtc/api/candidate.h"

namespace Json {
class Value;
}

namespace vedodado {

// Connection states of an attempt, as logged and reported.
enum P2PConnectionState : int32_t {
  kP2PStateNew = 1,
  kP2PStateChecking = 2,
  kP2PStateConnected = 3,
  kP2PStateFailed = 4,
  kP2PStateSelected = 5,
  kP2PStateClosing = 6,
  kP2PStateClosed = 7,
  kP2PStateUnselected = 8,
};

enum P2PStopReason : int32_t {
  kP2PStopUserCancel = 0,
  kP2PStopStartP2P = 1,
  kP2PStopStopP2P = 2,
  kP2PStopIceFailed = 3,
  kP2PStopPeerLeave = 4,
  kP2PStopWrongEncryption = 5,
  kP2PStopSelectTimeout = 6,
  kP2PStopBadNetwork = 7,
  kP2PStopNetworkChanged = 8,
  kP2PStopStartFailed = 9,
  kP2PStopPeerRestart = 10,
  kP2PStopUnknown = 11,
};

enum P2PRestartReason : int32_t {
  kP2PRestartUnknown = 0,
  kP2PRestartIceFailed = 1,
  kP2PRestartNetworkChanged = 2,
  kP2PRestartSelectTimeout = 3,
  kP2PRestartPeerRequest = 4,
  kP2PRestartStartFailed = 5,
};

enum P2PDirectMessageType : int32_t {
  kP2PDirectPing = 0,
  kP2PDirectPong = 1,
  kP2PDirectNotifyChange = 2,
  kP2PDirectLinkQuality = 3,
  kP2PDirectStartNetworkProbe = 4,
};

enum P2PControlMessageType : int32_t {
  kP2PControlIceParameters = 0,
  kP2PControlChangeToSfu = 1,
  kP2PControlTryRestart = 2,
};

// Names under which messages and steps are recorded.
enum P2PSignalingType : int32_t {
  kP2PSigStartP2P = 0,
  kP2PSigStopP2P = 1,
  kP2PSigSendIceParam = 2,
  kP2PSigRecvIceParam = 3,
  kP2PSigSendChangeToSfu = 4,
  kP2PSigRecvChangeToSfu = 5,
  kP2PSigSendTryRestart = 6,
  kP2PSigRecvTryRestart = 7,
  kP2PSigControllingSendPing = 8,
  kP2PSigControlledRecvPing = 9,
  kP2PSigControllingRecvPong = 10,
  kP2PSigControlledSendPong = 11,
  kP2PSigControllingSendNotifyChange = 12,
  kP2PSigControlledRecvNotifyChange = 13,
  kP2PSigSendConnectivityCheck = 14,
  kP2PSigRecvConnectivityCheck = 15,
  kP2PSigSuccess = 16,
  kP2PSigFail = 17,
  kP2PSigStop = 18,
  kP2PSigIceFailed = 19,
  kP2PSigControllingSendStartNetworkProbe = 20,
  kP2PSigControlledRecvStartNetworkProbe = 21,
};

const char* P2PStateName(int32_t state);
const char* P2PSignalingTypeName(int32_t type);
// Send and receipt names of a direct kind and of a control kind.
int32_t P2PDirectSendName(int32_t kind);
int32_t P2PDirectRecvName(int32_t kind);
int32_t P2PControlSendName(int32_t kind);
int32_t P2PControlRecvName(int32_t kind);

// "Cand[" + fifteen ":"-separated fields + "]".
std::string CandidateToText(const cricket::Candidate& candidate);
// An empty candidate (empty protocol) when the text does not parse.
cricket::Candidate ParseCandidateText(const std::string& text);
// The text with its password field replaced by "***", for logs and reports.
std::string MaskCandidateText(const std::string& text);
// The same for every candidate text inside a JSON text.
std::string MaskCandidatesInText(const std::string& text);
// The first-IPv6-candidate copy: the bracketed address becomes "0.0.0.0".
std::string ReplaceBracketedAddress(const std::string& text);

struct P2PLinkStats {
  uint32_t rtt = 0;
  double lost = 0.0;
  int32_t quality = 1;
  std::string ToString() const;
};

// The common keys of a direct message, with the link-quality keys.
struct P2PDirectMessage {
  int32_t type = -1;  // -1: no message
  std::string user_id;
  std::string app_id;
  std::string p2p_session_id;
  std::string p2p_connection_id;
  uint32_t ice_role = 0;
  uint32_t version = 3;
  std::string message_id;
  bool enable_sdes = false;
  bool enable_smooth_switch = false;
  bool switch_p2p_by_quality = false;
  bool switch_sfu_by_quality = false;
  P2PLinkStats sfu{1000, 1.0, 11};
  P2PLinkStats p2p{0, 0.0, 1};
};
std::string WriteDirectMessage(const P2PDirectMessage& message);
// False when the text is not a JSON object or names no known kind.
bool ReadDirectMessage(const std::string& text, P2PDirectMessage& out);

// A control message as sent ("internalCustomMessage") and as received
// ("onInternalCustomMessage").
struct P2PControlMessage {
  std::string user_id;
  std::string app_id;
  int32_t message_type = 0;
  std::string room_id;
  std::string event_session_id;
  std::vector<std::string> peer_user_ids;
  std::string p2p_session_id;
  std::string p2p_connection_id;
  uint32_t version = 3;
  bool enable_sdes = false;
  bool smooth_on_network_change = false;
  bool enable_smooth_switch = false;
  bool switch_p2p_by_quality = false;
  bool switch_sfu_by_quality = false;
  std::vector<std::string> candidates;
  // The sender's DTLS certificate fingerprint ("sha-256" digest text),
  // carried with its candidates; the receiver pins it.
  std::string cert_fingerprint;
  std::string from_user_id;
  std::string text;  // the received object written back compactly
};
std::string WriteControlMessage(const P2PControlMessage& message);
void ReadControlMessage(const Json::Value& object, P2PControlMessage& out);

// The server's start or stop order ("connectionControlMessage").
struct P2PConnectionOrder {
  int32_t order = 0;  // 1 start, 2 stop, 0 nothing
  std::string session_id;
  std::string message_id;
  std::string room_id;
  std::string user_id;
  std::string peer_user_id;
  std::string p2p_session_id;
  std::string text;
};
void ReadConnectionOrder(const Json::Value& object, P2PConnectionOrder& out);

// "reportMessage" request.
std::string WriteReportMessage(const std::string& user_id, const std::string& app_id,
                               const std::string& room_id, const std::string& status,
                               const std::string& detail);

// The connection-status and connection-closed report texts.
struct P2PReportCommon {
  uint32_t reconnect_times = 0;
  int32_t reconnect_reason = 0;
  int32_t stop_reason = kP2PStopUnknown;
  std::string p2p_session_id;
  std::string rtc_session_id;
};
std::string WriteStatusReport(const P2PReportCommon& common, const std::string& probe_info);
std::string WriteClosedReport(const P2PReportCommon& common, uint64_t selected_time,
                              bool support_ipv6, bool ipv6_connection, bool ipv4_connection);

// Report code of the remote candidate type: "local" 1, "stun" 2, "prflx" 3,
// anything else 4.
int32_t RemoteCandidateTypeCode(const std::string& type);

}  // namespace vedodado
