#include "rtc/engine/event_log_sinks.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include <json/json.h>

#include "rtc/engine/engine_lifecycle_reports.h"
#include "rtc/engine/log_report.h"
#include "rtc/signaling/connection_events.h"
#include "rtc/signaling/net_detect/net_detect_reports.h"
#include "rtc/stats/stats_event_reports.h"
#include "rtc/stats/stream_outcome_reports.h"
#include "rtc/stream/stream_event_reports.h"
#include "rtc/util/logsdk/event_reporter.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_session_reports.h"
#include "rtc/util/rtc_signaling_reports.h"

namespace vedodado {
namespace {

using Context = std::shared_ptr<EngineContext>;

RoomInfoListIds ListIdsOf(const RoomInfoRecord& record) {
  RoomInfoListIds ids;
  if (!record.room_id.empty()) ids.room_id = record.room_id;
  if (!record.user_id.empty()) ids.user_id = record.user_id;
  if (!record.session_id.empty()) ids.rtc_session_id = record.session_id;
  return ids;
}

class EventLogSessionSink : public SessionReportSink {
 public:
  void OnApiCall(const Context& context, const std::string& key, const std::string& api_name,
                 int64_t value, const std::string& params) override {
    if (auto r = GetEventReporter(context)) r->ReportRtcSdkApiCall(key, api_name, value, params);
  }
  void AddSession(const Context& context, const std::string& key) override {
    if (auto r = GetEventReporter(context)) r->AddSession(key);
  }
  void RemoveSession(const Context& context, const std::string& key) override {
    if (auto r = GetEventReporter(context)) r->RemoveSession(key);
  }
  void SetRoomInfoRoomId(const Context& context, const std::string& key,
                         const std::string& text) override {
    if (auto r = GetEventReporter(context)) r->SetRoomInfoRoomId(key, text);
  }
  void SetRoomInfoUserId(const Context& context, const std::string& key,
                         const std::string& text) override {
    if (auto r = GetEventReporter(context)) r->SetRoomInfoUserId(key, text);
  }
  void SetRoomInfoRtcSessionId(const Context& context, const std::string& key,
                               const std::string& text) override {
    if (auto r = GetEventReporter(context)) r->SetRoomInfoRtcSessionId(key, text);
  }
  void SetRoomInfoField41(const Context& context, const std::string& key, bool value) override {
    if (auto r = GetEventReporter(context)) r->SetRoomInfoField41(key, value);
  }
  void SetRoomInfoField42(const Context& context, const std::string& key,
                          int32_t value) override {
    if (auto r = GetEventReporter(context)) r->SetRoomInfoField42(key, value);
  }
  void OnLeaveRoom(const Context& context, const std::string& key, int32_t code,
                   const std::string& message, int64_t elapsed_ms) override {
    if (auto r = GetEventReporter(context)) r->ReportRtcLeaveRoom(key, code, message, elapsed_ms);
  }
  void OnJoinRoom(const Context& context, const std::string& key, int64_t value,
                  const std::string& device_model, const std::string& device_manufacturer,
                  int64_t elapsed_ms) override {
    if (auto r = GetEventReporter(context)) {
      r->ReportRtcJoinRoom(key, value, device_model, device_manufacturer, elapsed_ms);
    }
  }
  void AddRoomInfoToList(const Context& context, const RoomInfoRecord& record) override {
    if (auto r = GetEventReporter(context)) r->AddRoomInfoToList(ListIdsOf(record));
  }
  void RemoveRoomInfoFromList(const Context& context, const RoomInfoRecord& record) override {
    if (auto r = GetEventReporter(context)) r->RemoveRoomInfoFromList(ListIdsOf(record));
  }
};

class EventLogSignalingManagerSink : public SignalingManagerReportSink {
 public:
  void OnSendSignaling(const Context& context, const std::string& key, int32_t a, int32_t b,
                       int32_t c, int32_t d, int32_t e) override {
    if (auto r = GetEventReporter(context)) {
      r->ReportRtcSendSignaling(key, a, b, c, d, static_cast<uint32_t>(e));
    }
  }
  void SetCommonField20(const Context& context, bool value) override {
    if (auto r = GetEventReporter(context)) r->SetCommonField20(value);
  }
  void OnGetConfig(const Context& context, const GetConfigReport& report) override {
    if (auto r = GetEventReporter(context)) {
      r->ReportRtcGetConfig(report.code, report.message, report.elapse_ms, report.host,
                            report.kind, report.config_id, report.cloud_proxy != 0);
    }
  }
  void OnGetConfigPhase(const Context& context, const GetConfigPhaseReport& report) override {
    if (auto r = GetEventReporter(context)) {
      r->ReportRtcGetConfigPhase(report.phase, report.message, report.host, report.elapse_ms,
                                 report.config_id, report.proxy_server, report.proxy_phase_kind,
                                 report.cloud_proxy != 0);
    }
  }
};

// The first frames of the stream objects outside rooms.
class EventLogStreamSink : public stream_reports::StreamReportSink {
 public:
  void OnFirstFrame(const Context& context, const std::string& session_key,
                    const stream_reports::FirstFrameRecord& record) override {
    FirstFrameInfo info;
    info.stage = MakeStatsOptional<int32_t>(record.event_type);
    info.media_type = MakeStatsOptional<int32_t>(record.media_type);
    info.event_session_cycle = MakeStatsOptional<int32_t>(record.counter);
    info.begin_time_ms = MakeStatsOptional<int64_t>(record.time_ms);
    info.success = MakeStatsOptional<bool>(record.arrived);
    info.source_type = MakeStatsOptional<int32_t>(record.source_type);
    char* end = nullptr;
    const unsigned long id = std::strtoul(record.event_session_id.c_str(), &end, 10);
    if (!record.event_session_id.empty() && end != nullptr && *end == '\0') {
      info.event_session_id = MakeStatsOptional<uint32_t>(static_cast<uint32_t>(id));
    }
    ReportRtcFirstFrame(context, FirstFrameEvent::kFirstFrame, session_key, info);
  }
};

class EventLogLifecycleSink : public EngineLifecycleReportSink {
 public:
  void OnInitEngine(const Context& context, uint64_t create_time_ms, int32_t phase,
                    int32_t engine_count) override {
    if (auto r = GetEventReporter(context)) {
      r->ReportSdkInitEngine(static_cast<int64_t>(create_time_ms), phase, engine_count);
    }
  }
  void OnDeviceStatus(const Context& context, int32_t status) override {
    if (auto r = GetEventReporter(context)) r->SetCommonField1434(status);
  }
};

int64_t EventLogArgNumber(const ConnectionReport& report, const char* name) {
  return std::strtoll(report.Arg(name).c_str(), nullptr, 10);
}

bool EventLogArgFlag(const ConnectionReport& report, const char* name) {
  return report.Arg(name) == "1";
}

// "[1,2,3]" → 1, 2, 3.
std::vector<int32_t> EventLogArgList(const std::string& text) {
  std::vector<int32_t> values;
  const char* p = text.c_str();
  while (*p) {
    char* end = nullptr;
    const long value = std::strtol(p, &end, 10);
    if (end == p) {
      ++p;
      continue;
    }
    values.push_back(static_cast<int32_t>(value));
    p = end;
  }
  return values;
}

Json::Value EventLogArgJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return {};
  return value;
}

template <typename T>
void EventLogJsonMember(const Json::Value& object, const char* name, std::optional<T>* out) {
  if (!object.isObject() || !object.isMember(name)) return;
  const Json::Value& v = object[name];
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.isString()) *out = v.asString();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.isBool()) *out = v.asBool();
  } else if constexpr (std::is_same_v<T, double>) {
    if (v.isNumeric()) *out = v.asDouble();
  } else if constexpr (std::is_signed_v<T>) {
    if (v.isIntegral()) *out = static_cast<T>(v.asInt64());
  } else {
    if (v.isIntegral()) *out = static_cast<T>(v.asUInt64());
  }
}

// The transport statistics of one channel, as the connection manager's JSON
// texts carry them, in the order of the record's members.
std::shared_ptr<TransportsInfo> EventLogTransportsInfo(const ConnectionReport& report) {
  auto info = std::make_shared<TransportsInfo>();
  const Json::Value dtls = EventLogArgJson(report.Arg("dtls"));
  const char* counters[5] = {"dtls_counter_1", "dtls_counter_2", "dtls_counter_3",
                             "dtls_counter_4", "dtls_counter_5"};
  for (int i = 0; i < 5; ++i) EventLogJsonMember(dtls, counters[i], &info->counters[i]);
  EventLogJsonMember(dtls, "dtls_state", &info->dtls_state);
  EventLogJsonMember(dtls, "wifi_rssi", &info->wifi_rssi);
  const Json::Value pairs = EventLogArgJson(report.Arg("candidate_pairs"));
  if (pairs.isArray()) {
    info->candidate_pairs.emplace();
    for (const Json::Value& p : pairs) {
      CandidatePairsInfoV1 pair;
      EventLogJsonMember(p, "state", &pair.candidate_state);
      EventLogJsonMember(p, "best_connection", &pair.is_selected);
      EventLogJsonMember(p, "receiving", &pair.writable);
      EventLogJsonMember(p, "sent_ping_requests_total", &pair.sent_ping_requests);
      EventLogJsonMember(p, "sent_ping_responses", &pair.sent_ping_responses);
      EventLogJsonMember(p, "recv_ping_requests", &pair.recv_ping_requests);
      EventLogJsonMember(p, "recv_ping_responses", &pair.recv_ping_responses);
      EventLogJsonMember(p, "sent_total_bytes", &pair.sent_total_bytes);
      EventLogJsonMember(p, "recv_total_bytes", &pair.recv_total_bytes);
      EventLogJsonMember(p, "current_rtt", &pair.current_rtt_ms);
      EventLogJsonMember(p, "timeout", &pair.connected);
      EventLogJsonMember(p, "new_connection", &pair.receiving);
      EventLogJsonMember(p, "rtp_sent", &pair.sent_rtp_bytes);
      EventLogJsonMember(p, "rtcp_sent", &pair.sent_rtcp_bytes);
      EventLogJsonMember(p, "kcp_sent", &pair.sent_kcp_bytes);
      EventLogJsonMember(p, "rtp_received", &pair.recv_rtp_bytes);
      EventLogJsonMember(p, "rtcp_received", &pair.recv_rtcp_bytes);
      EventLogJsonMember(p, "kcp_received", &pair.recv_kcp_bytes);
      EventLogJsonMember(p, "check_loss_rate", &pair.ping_loss_rate);
      EventLogJsonMember(p, "local_index", &pair.local_candidate_index);
      EventLogJsonMember(p, "remote_index", &pair.remote_candidate_index);
      EventLogJsonMember(p, "writable", &pair.is_standby);
      info->candidate_pairs->push_back(std::move(pair));
    }
  }
  const Json::Value candidates = EventLogArgJson(report.Arg("candidates"));
  if (candidates.isArray()) {
    info->candidates.emplace();
    for (const Json::Value& c : candidates) {
      CandidatesInfoV1 candidate;
      EventLogJsonMember(c, "port", &candidate.port);
      EventLogJsonMember(c, "protocol", &candidate.protocol);
      EventLogJsonMember(c, "type", &candidate.candidate_type);
      EventLogJsonMember(c, "priority", &candidate.priority);
      EventLogJsonMember(c, "network_type", &candidate.network_type);
      EventLogJsonMember(c, "ip", &candidate.candidate_ip);
      EventLogJsonMember(c, "network_name", &candidate.network_name);
      EventLogJsonMember(c, "local_index", &candidate.local_index);
      EventLogJsonMember(c, "remote_index", &candidate.remote_index);
      info->candidates->push_back(std::move(candidate));
    }
  }
  return info;
}

// The connection layer names each reporter operation and its arguments.
void DeliverConnectionReport(const Context& context, const ConnectionReport& report) {
  std::shared_ptr<EventReporter> r = GetEventReporter(context);
  if (!r) return;
  const std::string& op = report.operation;
  auto text = [&](const char* name) { return report.Arg(name); };
  auto number = [&](const char* name) { return EventLogArgNumber(report, name); };
  auto flag = [&](const char* name) { return EventLogArgFlag(report, name); };
  auto int32 = [&](const char* name) { return static_cast<int32_t>(number(name)); };
  if (op == "ReportRtcPreConnection") {
    r->ReportRtcPreConnection(text("message"), int32("kind"), number("elapsed"),
                              text("connect_session_id"), flag("is_cache"), flag("is_reconnect"),
                              flag("cloud_proxy"));
  } else if (op == "ReportRtcPreIce") {
    r->ReportRtcPreIce(text("message"), int32("kind"), number("elapsed"), number("total_elapsed"),
                       text("server_ip"), text("connection_id"), text("group_connection_id"),
                       text("connect_session_id"), flag("is_cache"), flag("is_reconnect"),
                       flag("secure"), int32("check_mode"), flag("cloud_proxy"));
  } else if (op == "ReportRtcPreIceState") {
    r->ReportRtcPreIceState(text("message"), int32("state"), text("server_ip"),
                            text("connection_id"), text("connect_session_id"),
                            text("proxy_server"));
  } else if (op == "ReportRtcGetAccess") {
    r->ReportRtcGetAccess(number("code"), text("message"), number("elapsed"), int32("type"),
                          text("host"), text("httpdns_ip"), text("config_id"),
                          text("group_config_id"), text("connect_session_id"), flag("is_update"),
                          flag("cloud_proxy"));
  } else if (op == "ReportRtcGetAccessPhase") {
    r->ReportRtcGetAccessPhase(text("message"), int32("phase"), number("elapsed"), text("host"),
                               text("httpdns_ip"), flag("is_update"), text("config_id"),
                               text("group_config_id"), text("connect_session_id"),
                               text("proxy_server"), int32("proxy_phase"), flag("cloud_proxy"));
  } else if (op == "ReportRtcNodeChange") {
    r->ReportRtcNodeChange(number("value"), text("message"), text("reason"), text("server_ip"),
                           text("connection_id"), text("connect_session_id"));
  } else if (op == "ReportRtcSignalingMsgError") {
    r->ReportRtcSignalingMsgError(number("value"), text("message"), int32("reason"));
  } else if (op == "ReportRtcSignalingSendFeedback") {
    r->ReportRtcSignalingSendFeedback(number("value"), text("message"));
  } else if (op == "ReportRtcReportPreIceResult") {
    r->ReportRtcReportPreIceResult(number("code"), text("message"), text("host"));
  } else if (op == "ReportRtcInterruptState") {
    r->ReportRtcInterruptState(static_cast<uint32_t>(number("count")), int32("state"),
                               int32("error"), number("raw_error"));
  } else if (op == "ReportRtcSdkCallback") {
    r->ReportRtcSdkCallback(text("key"), text("callback"), 0, text("text"));
  } else if (op == "ReportRtcMultiLinkConfig") {
    r->ReportRtcMultiLinkConfig(text("message"), int32("config_event"));
  } else if (op == "ReportRtcTransportStatistics") {
    r->ReportRtcTransportStatistics(EventLogTransportsInfo(report), text("media_server_ip"));
  } else if (op == "ReportP2pConnectionStatus") {
    r->ReportP2pConnectionStatus(text("peer_user_id"), int32("status"), number("elapsed"),
                                 text("message"), int32("remote_candidate_type"));
  } else if (op == "ReportP2pConnectClosed") {
    r->ReportP2pConnectClosed(flag("selected"), text("message"));
  } else if (op == "ReportP2pNatProbeEvent") {
    r->ReportP2pNatProbeEvent(int32("maping_type"), int32("filter_type"),
                              text("maping_probe_addr"), text("filter_probe_addr"),
                              text("p2p_connection_id"));
  } else if (op == "SetCommonP2pSessionId") {
    r->SetCommonP2pSessionId(text("value"));
  } else if (op == "SetCommonServerIpV1") {
    r->SetCommonServerIpV1(text("value"));
  } else if (op == "SetCommonConnectionIdV1") {
    r->SetCommonConnectionIdV1(text("value"));
  } else if (op == "SetCommonConnectSessionIdV1") {
    r->SetCommonConnectSessionIdV1(text("value"));
  } else if (op == "SetCommonField24") {
    r->SetCommonField24(int32("value"));
  } else if (op == "SetCommonField35") {
    r->SetCommonField35(int32("value"));
  } else if (op == "SetCommonField819") {
    r->SetCommonField819(int32("value"));
  } else if (op == "SetCommonField977") {
    r->SetCommonField977(flag("value"));
  } else if (op == "SetCommonField1437") {
    r->SetCommonField1437(EventLogArgList(text("value")));
  }
}

void InstallEventLogSinksOnce() {
  SetSessionReportSinkIfUnset(std::make_shared<EventLogSessionSink>());
  SetSignalingManagerReportSinkIfUnset(std::make_shared<EventLogSignalingManagerSink>());
  SetEngineLifecycleReportSinkIfUnset(std::make_shared<EventLogLifecycleSink>());
  SetConnectionReportSinkIfUnset(&DeliverConnectionReport);
  stream_reports::SetStreamReportSinkIfUnset(std::make_shared<EventLogStreamSink>());
  SetInvokeStatusSinkIfUnset([](const Context& context, const InvokeStatusReport& report) {
    if (auto r = GetEventReporter(context)) {
      r->ReportRtcInvokeStatus(report.session, report.message, report.code, report.api_name,
                               report.stream_id, report.value);
    }
  });
  // Slots of the sink's record: the message kind in `signaling_type`, its
  // type name in `extra`, then peer-connection session id, stream id, stream
  // user id, audio session id; direction, elapsed ms, half round trip and the
  // screen flag.
  SetSignalingReportSinkIfUnset([](const Context& context, const SignalingReport& report) {
    if (auto r = GetEventReporter(context)) {
      r->ReportRtcSignaling(report.key, report.code, report.message, report.signaling_type,
                            report.extra, report.texts[0], report.texts[1], report.texts[2],
                            report.numbers[0], report.numbers[1], report.numbers[2],
                            report.numbers[3] != 0, report.texts[3]);
    }
  });
  SetIcmpPingSinkIfUnset([](const Context& context, const IcmpPingReport& report) {
    if (auto r = GetEventReporter(context)) {
      r->ReportRtcIcmpPingEvent(report.result_code, report.host, report.ip, report.rtt_ms,
                                report.loss_rate);
    }
  });
  SetErrorReportSinkIfUnset([](const Context& context, const ErrorReport& report) {
    if (auto r = GetEventReporter(context)) r->ReportRtcError(report.key, report.message, report.code);
  });
  SetIceWorkerInvokeSinkIfUnset(
      [](const Context& context, const std::string& key, const std::string& connection_id) {
        if (auto r = GetEventReporter(context)) r->ReportRtcIceWorkerInvoke(key, connection_id);
      });
  SetStreamOutcomeSinkIfUnset([](const Context& context, const StreamOutcomeReport& report) {
    std::shared_ptr<EventReporter> r = GetEventReporter(context);
    if (!r) return;
    const auto request_time = static_cast<int64_t>(report.request_time_ms);
    switch (report.kind) {
      case StreamOutcomeReport::Kind::kPublishFail:
        r->ReportRtcPublishFail(report.key, static_cast<int32_t>(report.screen),
                                report.event_session_id, request_time, report.reason,
                                report.succeeded);
        break;
      case StreamOutcomeReport::Kind::kSubscribeFail:
        r->ReportRtcSubscribeFail(report.key, report.stream_id, report.user_id,
                                  report.event_session_id, request_time, report.reason,
                                  report.succeeded);
        break;
      case StreamOutcomeReport::Kind::kPublishStat:
        r->ReportRtcPublishStat(report.key, static_cast<int32_t>(report.flag),
                                static_cast<int32_t>(report.screen), report.state,
                                report.ice_state, request_time, report.reason);
        break;
      case StreamOutcomeReport::Kind::kSubscribeStat:
        r->ReportRtcSubscribeStat(report.key, static_cast<int32_t>(report.flag), report.state,
                                  report.ice_state, request_time, report.reason, report.user_id);
        break;
    }
  });
  SetNetDetectSinkIfUnset([](const Context& context, const NetDetectReport& report) {
    if (auto r = GetEventReporter(context)) {
      r->ReportRtcNetDetectEvent(report.detect_method, report.host, report.stage,
                                 report.config_id, report.group_config_id, report.code,
                                 report.reason, report.message, report.elapsed_ms);
    }
  });
  SetMultiLinkStateSinkIfUnset([](const Context& context, const MultiLinkStateReport& report) {
    if (auto r = GetEventReporter(context)) {
      r->ReportRtcMultiLinkState(report.message, report.status, report.connection_id);
    }
  });
}

}  // namespace

void InstallEventLogSinks() {
  static std::once_flag once;
  std::call_once(once, InstallEventLogSinksOnce);
}

}  // namespace vedodado
