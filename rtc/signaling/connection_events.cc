#include "rtc/signaling/connection_events.h"

#include <mutex>

#include "rtc/util/http_client/async_http_client.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kConnectionEventsConnTag[] = "Conn";
constexpr char kSignalingTag[] = "Signaling";

template <size_t N>
std::string NameOf(const char* const (&names)[N], int64_t index) {
  return index >= 0 && static_cast<size_t>(index) < N ? names[index] : "";
}

std::mutex& ConnectionEventsSinkMutex() {
  static std::mutex mutex;
  return mutex;
}
ConnectionReportSink& Sink() {
  static ConnectionReportSink sink;
  return sink;
}

std::string Flag(bool value) { return value ? "1" : "0"; }

class ReportBuilder {
 public:
  ReportBuilder(const char* operation, int32_t event_id) {
    report_.operation = operation;
    report_.event_id = event_id;
  }
  ReportBuilder& Text(const char* name, const std::string& value) {
    report_.args.emplace_back(name, value);
    return *this;
  }
  ReportBuilder& Number(const char* name, int64_t value) {
    return Text(name, std::to_string(value));
  }
  ReportBuilder& Bool(const char* name, bool value) { return Text(name, Flag(value)); }
  void Send(const std::shared_ptr<EngineContext>& context) {
    SendConnectionReport(context, report_);
  }

 private:
  ConnectionReport report_;
};

LogMessage ConnLog(LogLevel level, const char* function, const char* tag = kConnectionEventsConnTag) {
  return LogMessage(level, VD_FROM_HERE, function, tag);
}

ConnectionRecord* FindRecord(ConnectionLogState& state, const std::string& conn_id) {
  auto it = state.records.find(conn_id);
  return it == state.records.end() ? nullptr : &it->second;
}

int32_t Elapsed(int64_t now_ms, int64_t since_ms) { return static_cast<int32_t>(now_ms - since_ms); }

}  // namespace

void SendConnectionReport(const std::shared_ptr<EngineContext>& context,
                          const ConnectionReport& report) {
  ConnectionReportSink sink;
  {
    std::lock_guard<std::mutex> lock(ConnectionEventsSinkMutex());
    sink = Sink();
  }
  if (sink) sink(context, report);
}

std::string ConnectionEventKindName(uint32_t kind) {
  static const char* const kNames[] = {
      "connecting",  "connected",  "reconnecting", "reconnected",     "get_access_failed",
      "ice_failed",  "datachannel_closed", "node_change", "timeout", "user_cancel",
      "stop_p2p",    "start_p2p",  "request_blocked", "stop_connect_to_invalid_ms",
      "cloud_proxy_start_change"};
  return NameOf(kNames, kind);
}

std::string IceConnectEventKindName(uint32_t kind) {
  static const char* const kNames[] = {
      "ice_start",          "ice_connected",     "datachannel_opened", "datachannel_send_ping",
      "datachannel_recv_pong", "ice_failed",     "datachannel_closed", "timeout",
      "node_change",        "dtls_connected",    "dtls_connecting",    "dtls_handshake_error",
      "dtls_failed",        "request_blocked"};
  return NameOf(kNames, kind);
}

std::string IceConnectionStateName(int32_t state) {
  static const char* const kNames[] = {"NEW",    "CHECKING",     "CONNECTED", "COMPLETED",
                                       "FAILED", "DISCONNECTED", "CLOSED"};
  return NameOf(kNames, state);
}

std::string DataChannelStateName(int32_t state) {
  static const char* const kNames[] = {"DATACHANNEL_CONNECTING", "DATACHANNEL_OPEN",
                                       "DATACHANNEL_CLOSING", "DATACHANNEL_CLOSED"};
  return NameOf(kNames, state);
}

std::string DtlsStateName(int32_t state) {
  static const char* const kNames[] = {"DTLS_NEW", "DTLS_CONNECTING", "DTLS_CONNECTED",
                                       "DTLS_CLOSED", "DTLS_FAILED"};
  return NameOf(kNames, state);
}

std::string GetAccessEventTypeName(int32_t type) {
  static const char* const kNames[] = {"http request", "http response", "kcp request",
                                       "kcp response", "quic request",  "quic response"};
  return NameOf(kNames, type);
}

std::string ConnectionReport::Arg(const std::string& name) const {
  for (const auto& [key, value] : args) {
    if (key == name) return value;
  }
  return std::string();
}

// Installs the sink only when none is installed; answers whether it did.
bool SetConnectionReportSinkIfUnset(ConnectionReportSink sink) {
  std::lock_guard<std::mutex> lock(ConnectionEventsSinkMutex());
  if (Sink()) return false;
  Sink() = std::move(sink);
  return true;
}

void SetConnectionReportSink(ConnectionReportSink sink) {
  std::lock_guard<std::mutex> lock(ConnectionEventsSinkMutex());
  Sink() = std::move(sink);
}

void LogConnectionEvent(const std::shared_ptr<EngineContext>& context,
                        const ConnectionLogState& state, uint32_t kind, const std::string& message,
                        int32_t elapsed_ms) {
  ReportBuilder("ReportRtcPreConnection", 12)
      .Text("message", message)
      .Number("kind", kind)
      .Number("elapsed", elapsed_ms)
      .Text("connect_session_id", state.connect_session_id)
      .Bool("is_cache", state.is_cache)
      .Bool("is_reconnect", state.is_reconnect)
      .Bool("cloud_proxy", state.cloud_proxy)
      .Send(context);
  ConnLog(kLogInfo, "vedodado::ICEConnectionManager::LogConnectionEvent")
      << "pre connection event: " << ConnectionEventKindName(kind)
      << ", conn_session_id: " << state.connect_session_id << ", is_cache: " << Flag(state.is_cache)
      << ", elapse: " << elapsed_ms << ", message: " << message;
}

void LogICEConnectEvent(const std::shared_ptr<EngineContext>& context,
                        const ConnectionLogState& state, const ConnectionRecord& record,
                        uint32_t kind, const std::string& message, int32_t elapsed_ms,
                        int32_t total_elapsed_ms) {
  ReportBuilder("ReportRtcPreIce", 11)
      .Text("message", message)
      .Number("kind", kind)
      .Number("elapsed", elapsed_ms)
      .Number("total_elapsed", total_elapsed_ms)
      .Text("server_ip", record.node_ip)
      .Text("connection_id", record.conn_id)
      .Text("group_connection_id", record.attempt_id)
      .Text("connect_session_id", state.connect_session_id)
      .Bool("is_cache", state.is_cache)
      .Bool("is_reconnect", state.is_reconnect)
      .Bool("secure", record.srtp || record.sdes)
      .Number("check_mode", state.strict_check ? 1 : 2)
      .Bool("cloud_proxy", state.cloud_proxy)
      .Send(context);
  LogMessage line = ConnLog(kLogInfo, "vedodado::ICEConnectionManager::LogICEConnectEvent");
  line << "ICE connect event, ip: " << record.node_ip
       << ", event: " << IceConnectEventKindName(kind) << ", elapse: " << elapsed_ms;
  if (kind == kIceEventStart) {
    line << ", is_cache: " << Flag(state.is_cache) << ", is_reconnect: " << Flag(state.is_reconnect)
         << ", is_dtls: " << Flag(record.srtp) << ", is_sdes: " << Flag(record.sdes)
         << ", srtp_profile: " << state.srtp_profile
         << ", data_channel_msg_key_size: " << record.msg_key_size
         << ", proxy_server: " << record.proxy_server;
  }
  line << ", msg: " << message;
}

void LogICEState(const std::shared_ptr<EngineContext>& context, ConnectionLogState& state,
                 const std::string& conn_id, int32_t ice_state, const std::string& message,
                 int64_t now_ms) {
  ConnectionRecord* record = FindRecord(state, conn_id);
  if (!record) return;
  ReportBuilder("ReportRtcPreIceState", 10)
      .Text("message", IceConnectionStateName(ice_state))
      .Number("state", ice_state)
      .Text("server_ip", record->node_ip)
      .Text("connection_id", record->conn_id)
      .Text("connect_session_id", state.connect_session_id)
      .Text("proxy_server", record->proxy_server)
      .Send(context);
  ConnLog(kLogInfo, "vedodado::ICEConnectionManager::LogICEState")
      << "ICE connect state, ip: " << record->node_ip
      << ", state: " << IceConnectionStateName(ice_state) << ", message: " << message;
  if (record->ice_event_switch == 1) {
    const int32_t elapsed = Elapsed(now_ms, record->start_time);
    if (ice_state == 2) {
      record->ice_connected_time = now_ms;
      LogICEConnectEvent(context, state, *record, kIceEventConnected, message, elapsed, elapsed);
    } else if (ice_state == 4) {
      LogICEConnectEvent(context, state, *record, kIceEventFailed, message, elapsed, elapsed);
    }
  }
  record->ice_event_switch = ice_state;
}

void LogDataChannelState(const std::shared_ptr<EngineContext>& context, ConnectionLogState& state,
                         const std::string& conn_id, int32_t dc_state, int64_t now_ms) {
  ConnectionRecord* record = FindRecord(state, conn_id);
  if (!record) return;
  ReportBuilder("ReportRtcPreIceState", 10)
      .Text("message", DataChannelStateName(dc_state))
      .Number("state", 7 + dc_state)
      .Text("server_ip", record->node_ip)
      .Text("connection_id", record->conn_id)
      .Text("connect_session_id", state.connect_session_id)
      .Text("proxy_server", record->proxy_server)
      .Send(context);
  ConnLog(kLogInfo, "vedodado::ICEConnectionManager::LogDataChannelState")
      << "ICE state, ip: " << record->node_ip << ", state: " << DataChannelStateName(dc_state);
  if (dc_state == 1) {
    record->datachannel_open_time = now_ms;
    LogICEConnectEvent(context, state, *record, kIceEventDataChannelOpened,
                       IceConnectEventKindName(kIceEventDataChannelOpened),
                       Elapsed(now_ms, record->ice_connected_time),
                       Elapsed(now_ms, record->start_time));
  } else if (dc_state == 3 && record->last_datachannel_state == 0) {
    LogICEConnectEvent(context, state, *record, kIceEventDataChannelClosed,
                       IceConnectEventKindName(kIceEventDataChannelClosed),
                       Elapsed(now_ms, record->ice_connected_time),
                       Elapsed(now_ms, record->start_time));
  }
  record->last_datachannel_state = dc_state;
}

void LogDtlsTransportState(const std::shared_ptr<EngineContext>& context,
                           ConnectionLogState& state, const std::string& conn_id,
                           int32_t dtls_state, int64_t now_ms) {
  ConnectionRecord* record = FindRecord(state, conn_id);
  if (!record) return;
  ConnLog(kLogInfo, "vedodado::ICEConnectionManager::LogDtlsTransportState")
      << "ICE state, ip: " << record->node_ip << ", state: " << DtlsStateName(dtls_state);
  const int32_t total = Elapsed(now_ms, record->start_time);
  if (dtls_state == 1) {
    record->dtls_connecting_time = now_ms;
    LogICEConnectEvent(context, state, *record, kIceEventDtlsConnecting,
                       IceConnectEventKindName(kIceEventDtlsConnecting), total, total);
  } else if (dtls_state == 2) {
    LogICEConnectEvent(context, state, *record, kIceEventDtlsConnected,
                       IceConnectEventKindName(kIceEventDtlsConnected),
                       Elapsed(now_ms, record->dtls_connecting_time), total);
  } else if (dtls_state == 4) {
    LogICEConnectEvent(context, state, *record, kIceEventDtlsFailed,
                       IceConnectEventKindName(kIceEventDtlsFailed), 0, total);
  }
}

void LogDtlsHandshakeError(const std::shared_ptr<EngineContext>& context,
                           ConnectionLogState& state, const std::string& conn_id, int64_t now_ms) {
  ConnectionRecord* record = FindRecord(state, conn_id);
  if (!record) return;
  LogICEConnectEvent(context, state, *record, kIceEventDtlsHandshakeError,
                     IceConnectEventKindName(kIceEventDtlsHandshakeError),
                     Elapsed(now_ms, record->dtls_connecting_time),
                     Elapsed(now_ms, record->start_time));
}

void LogGetAccessEvent(const std::shared_ptr<EngineContext>& context,
                       const ConnectionLogState& state, const AccessRequestInfo& request,
                       int64_t code, const std::string& message, int32_t elapsed_ms,
                       int32_t type) {
  ReportBuilder("ReportRtcGetAccess", 8)
      .Number("code", code)
      .Text("message", message)
      .Number("elapsed", elapsed_ms)
      .Number("type", type)
      .Text("host", request.host)
      .Text("httpdns_ip", request.ip)
      .Text("config_id", request.id)
      .Text("group_config_id", request.connect_session_id)
      .Text("connect_session_id", state.connect_session_id)
      .Bool("is_update", request.is_update)
      .Bool("cloud_proxy", state.cloud_proxy)
      .Send(context);
  ConnLog(kLogInfo, "vedodado::ICEConnectionManager::LogGetAccessEvent")
      << "Get access event, type: " << GetAccessEventTypeName(type) << ", elapse: " << elapsed_ms
      << ", code: " << code << ", url: " << request.url << ", message: " << message;
}

void LogHttpGetAccessPhase(const std::shared_ptr<EngineContext>& context,
                           const ConnectionLogState& state, const AccessRequestInfo& request,
                           int32_t phase, int64_t elapsed_ms, const std::string& message) {
  int32_t proxy_phase = 0;
  switch (phase) {
    case IHttpClient::kProxyConnecting: proxy_phase = 1; break;
    case IHttpClient::kProxyConnected: proxy_phase = 4; break;
    case IHttpClient::kProxyTunnelComplete: proxy_phase = 5; break;
    case IHttpClient::kProxyFailed: proxy_phase = 6; break;
    default: break;
  }
  ReportBuilder("ReportRtcGetAccessPhase", 9)
      .Text("message", message)
      .Number("phase", phase)
      .Number("elapsed", elapsed_ms)
      .Text("host", request.host)
      .Text("httpdns_ip", request.ip)
      .Bool("is_update", request.is_update)
      .Text("config_id", request.id)
      .Text("group_config_id", request.connect_session_id)
      .Text("connect_session_id", state.connect_session_id)
      .Text("proxy_server", request.proxy_host)
      .Number("proxy_phase", proxy_phase)
      .Bool("cloud_proxy", state.cloud_proxy)
      .Send(context);
  ConnLog(kLogInfo, "vedodado::ICEConnectionManager::LogHttpGetAccessPhase")
      << "Get access phase, url: " << request.url << ", phase: " << HttpPhaseToString(phase)
      << ", elapse: " << elapsed_ms << ", message: " << message;
}

void LogNodeChange(const std::shared_ptr<EngineContext>& context, const ConnectionLogState& state,
                   const std::string& conn_id, const std::string& reason,
                   const std::string& content) {
  auto it = state.records.find(conn_id);
  if (it == state.records.end()) return;
  const ConnectionRecord& record = it->second;
  ReportBuilder("ReportRtcNodeChange", 13)
      .Number("value", 0)
      .Text("message", content)
      .Text("reason", reason)
      .Text("server_ip", record.node_ip)
      .Text("connection_id", record.conn_id)
      .Text("connect_session_id", state.connect_session_id)
      .Send(context);
  ConnLog(kLogWarning, "vedodado::ICEConnectionManager::LogNodeChange")
      << "ICE connect event, ip: " << record.node_ip << ", event: nodechange"
      << ", reason: " << reason << ", content: " << content;
}

void LogSignalingMsgError(const std::shared_ptr<EngineContext>& context, uint32_t reason,
                          const std::string& content) {
  ConnLog(kLogError, "vedodado::ICEConnectionManager::LogSignalingMsgError", kSignalingTag)
      << "Signaling message error, reason: " << reason << ", content: " << content;
  ReportBuilder("ReportRtcSignalingMsgError", 17)
      .Number("value", 0)
      .Text("message", content)
      .Number("reason", reason)
      .Send(context);
}

void LogSignalingSendFeedback(const std::shared_ptr<EngineContext>& context,
                              const std::string& feedback) {
  ConnLog(kLogWarning, "vedodado::ICEConnectionManager::LogSignalingSendFeedback", kSignalingTag)
      << "Signaling message send feedback, feedback: " << feedback;
  ReportBuilder("ReportRtcSignalingSendFeedback", 18)
      .Number("value", 0)
      .Text("message", feedback)
      .Send(context);
}

void ReportRtcReportPreIceResult(const std::shared_ptr<EngineContext>& context, int64_t code,
                                 const std::string& message, const std::string& host) {
  ReportBuilder("ReportRtcReportPreIceResult", 14)
      .Number("code", code)
      .Text("message", message)
      .Text("host", host)
      .Send(context);
}

}  // namespace vedodado
