// What the connection manager tells the SDK log and the event reporter while
// it connects: the names of its events and states, the per-channel record
// whose times turn raw state changes into timed connect events, and the Log…
// operations. Every operation runs on the signaling queue; `now_ms` is the
// monotonic clock in milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rtc/signaling/signaling_types.h"

namespace vedodado {

class EngineContext;

enum ConnectionEventKind : uint32_t {
  kConnEventConnecting = 0,
  kConnEventConnected = 1,
  kConnEventReconnecting = 2,
  kConnEventReconnected = 3,
  kConnEventGetAccessFailed = 4,
  kConnEventIceFailed = 5,
  kConnEventDataChannelClosed = 6,
  kConnEventNodeChange = 7,
  kConnEventTimeout = 8,
  kConnEventUserCancel = 9,
  kConnEventStopP2P = 10,
  kConnEventStartP2P = 11,
  kConnEventRequestBlocked = 12,
  kConnEventStopConnectToInvalidMs = 13,
  kConnEventCloudProxyStartChange = 14,
};

enum IceConnectEventKind : uint32_t {
  kIceEventStart = 0,
  kIceEventConnected = 1,
  kIceEventDataChannelOpened = 2,
  kIceEventSendPing = 3,
  kIceEventRecvPong = 4,
  kIceEventFailed = 5,
  kIceEventDataChannelClosed = 6,
  kIceEventTimeout = 7,
  kIceEventNodeChange = 8,
  kIceEventDtlsConnected = 9,
  kIceEventDtlsConnecting = 10,
  kIceEventDtlsHandshakeError = 11,
  kIceEventDtlsFailed = 12,
  kIceEventRequestBlocked = 13,
};

// Names; an unknown value gives an empty text.
std::string ConnectionEventKindName(uint32_t kind);
std::string IceConnectEventKindName(uint32_t kind);
std::string IceConnectionStateName(int32_t state);  // "NEW" … "CLOSED"
std::string DataChannelStateName(int32_t state);    // "DATACHANNEL_CONNECTING" …
std::string DtlsStateName(int32_t state);           // "DTLS_NEW" … "DTLS_FAILED"
std::string GetAccessEventTypeName(int32_t type);   // "http request" … "quic response"

// One opened channel of the current connect session.
struct ConnectionRecord {
  std::string conn_id;
  std::string attempt_id;
  std::string node_ip;
  std::string media_id;
  int32_t ice_event_switch = 0;
  int32_t last_datachannel_state = 0;
  bool first_connect = true;
  int64_t start_time = 0;
  int64_t ice_connected_time = 0;
  int64_t datachannel_open_time = 0;
  int64_t check_time = 0;
  std::string result;
  int64_t dtls_connecting_time = 0;
  bool srtp = false;
  bool sdes = false;
  bool enhancement_recorded = false;
  MultiLinkConfig recorded_enhancement;
  int32_t msg_key_size = 0;
  std::string proxy_server;
};

// The facts of the connect session the log operations read.
struct ConnectionLogState {
  std::string connect_session_id;
  bool is_cache = false;
  bool is_reconnect = false;
  bool strict_check = false;
  int32_t srtp_profile = 1;
  bool cloud_proxy = false;
  std::map<std::string, ConnectionRecord> records;
};

// One running get-access request as the logs see it.
struct AccessRequestInfo {
  std::string id;
  std::string connect_session_id;
  bool is_update = false;
  std::string host;
  std::string ip;
  std::string url;
  std::string proxy_host;
  int64_t send_time = 0;
  int32_t protocol = 0;  // 0 HTTP(S); not 0 QUIC
};

// One event-reporter record of the connection layer: the reporter operation
// and its arguments, by name, in argument order (numbers in decimal, flags 0
// or 1). The event reporter installs the sink; until then reports go nowhere.
struct ConnectionReport {
  std::string operation;  // "ReportRtcPreConnection", …
  int32_t event_id = 0;
  std::vector<std::pair<std::string, std::string>> args;
  std::string Arg(const std::string& name) const;
};
using ConnectionReportSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const ConnectionReport&)>;
void SetConnectionReportSink(ConnectionReportSink sink);
bool SetConnectionReportSinkIfUnset(ConnectionReportSink sink);
// Hands one record to the installed sink.
void SendConnectionReport(const std::shared_ptr<EngineContext>& context,
                          const ConnectionReport& report);

void LogConnectionEvent(const std::shared_ptr<EngineContext>& context,
                        const ConnectionLogState& state, uint32_t kind, const std::string& message,
                        int32_t elapsed_ms);
void LogICEConnectEvent(const std::shared_ptr<EngineContext>& context,
                        const ConnectionLogState& state, const ConnectionRecord& record,
                        uint32_t kind, const std::string& message, int32_t elapsed_ms,
                        int32_t total_elapsed_ms);
void LogICEState(const std::shared_ptr<EngineContext>& context, ConnectionLogState& state,
                 const std::string& conn_id, int32_t ice_state, const std::string& message,
                 int64_t now_ms);
void LogDataChannelState(const std::shared_ptr<EngineContext>& context, ConnectionLogState& state,
                         const std::string& conn_id, int32_t dc_state, int64_t now_ms);
void LogDtlsTransportState(const std::shared_ptr<EngineContext>& context,
                           ConnectionLogState& state, const std::string& conn_id,
                           int32_t dtls_state, int64_t now_ms);
void LogDtlsHandshakeError(const std::shared_ptr<EngineContext>& context,
                           ConnectionLogState& state, const std::string& conn_id, int64_t now_ms);
void LogGetAccessEvent(const std::shared_ptr<EngineContext>& context,
                       const ConnectionLogState& state, const AccessRequestInfo& request,
                       int64_t code, const std::string& message, int32_t elapsed_ms,
                       int32_t type);
void LogHttpGetAccessPhase(const std::shared_ptr<EngineContext>& context,
                           const ConnectionLogState& state, const AccessRequestInfo& request,
                           int32_t phase, int64_t elapsed_ms, const std::string& message);
void LogNodeChange(const std::shared_ptr<EngineContext>& context, const ConnectionLogState& state,
                   const std::string& conn_id, const std::string& reason,
                   const std::string& content);
void LogSignalingMsgError(const std::shared_ptr<EngineContext>& context, uint32_t reason,
                          const std::string& content);
void LogSignalingSendFeedback(const std::shared_ptr<EngineContext>& context,
                              const std::string& feedback);
void ReportRtcReportPreIceResult(const std::shared_ptr<EngineContext>& context, int64_t code,
                                 const std::string& message, const std::string& host);

}  // namespace vedodado
