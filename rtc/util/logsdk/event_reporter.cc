#include "rtc/util/logsdk/event_reporter.h"

#include <chrono>
#include <utility>

#include "rtc/util/logsdk/event_log.pb.h"
#include "rtc/util/logsdk/event_record_deny.h"
#include "rtc/util/logsdk/event_text_redaction.h"
#include "rtc/util/logsdk/log_transfer.h"

namespace vedodado {

// One entry of the session table: the Common of the common session, the
// RoomInfo of a room session, or nothing (a common key re-inserted after
// its removal).
struct EventReporter::Session {
  std::shared_ptr<Common> common;
  std::shared_ptr<RoomInfo> room;
};

namespace {

int64_t EventReporterWallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string EventText(const std::string& text) { return RedactEventText(text); }

RoomInfoListsMessage RoomListProbe(const RoomInfoListIds& ids) {
  RoomInfoListsMessage probe;
  if (ids.room_id) probe.set_room_id(*ids.room_id);
  if (ids.user_id) probe.set_user_id(*ids.user_id);
  if (ids.rtc_session_id) probe.set_rtc_session_id(*ids.rtc_session_id);
  return probe;
}

}  // namespace

EventReporter::EventReporter(int32_t handle) : handle_(handle) {
  auto common = std::make_shared<Session>();
  common->common = std::make_shared<Common>();
  sessions_.emplace(kCommonKey, std::move(common));
}

EventReporter::~EventReporter() = default;

std::shared_ptr<Common> EventReporter::CommonLocked() {
  auto it = sessions_.find(kCommonKey);
  if (it == sessions_.end()) it = sessions_.emplace(kCommonKey, std::make_shared<Session>()).first;
  return it->second->common;
}

std::shared_ptr<RoomInfo> EventReporter::RoomLocked(const std::string& key) {
  if (key == kCommonKey) return nullptr;
  auto it = sessions_.find(key);
  return it == sessions_.end() ? nullptr : it->second->room;
}

void EventReporter::WithCommon(const std::function<void(Common&)>& change) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (std::shared_ptr<Common> common = CommonLocked()) change(*common);
}

void EventReporter::WithRoom(const std::string& key, const std::function<void(RoomInfo&)>& change) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (std::shared_ptr<RoomInfo> room = RoomLocked(key)) change(*room);
}

void EventReporter::Record(int32_t event_id,
                           const std::function<void(LogWrapper&, const AllowedField&)>& fill) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (LogTransferIsEventDisabled(app_id_, event_id)) return;
  std::shared_ptr<Common> common = CommonLocked();
  if (!common) return;
  common->set_server_time_ms(LogTransferServerTimeMs());
  LogWrapper record;
  Common* copy = record.mutable_common();
  copy->CopyFrom(*common);
  copy->set_event_key(static_cast<Common::EventKey>(event_id));
  copy->set_sequence_number(sequence_++);
  copy->set_timestamp_ms(EventReporterWallClockMs());
  const std::string app_id = common->rtc_app_id();
  const AllowedField allowed = [&](int32_t field) {
    return !LogTransferIsFieldDisabled(app_id, event_id, field);
  };
  fill(record, allowed);
  std::string bytes;
  record.SerializeToString(&bytes);
  LogTransferRecordEvent(handle_, GetCommonEngineSessionId(), event_id, bytes);
}

// Fills payload field 2 from the key's room session; present even when empty.
#define EVENT_REPORTER_ROOM(payload)                                \
  do {                                                              \
    RoomInfo* room_info = (payload)->mutable_room_info();           \
    if (std::shared_ptr<RoomInfo> session_room = RoomLocked(key)) { \
      room_info->CopyFrom(*session_room);                           \
    }                                                               \
  } while (0)

// ----- events -----

void EventReporter::ReportRtcSdkApiCall(const std::string& key, std::string api_name, int64_t code,
                                        std::string message) {
  Record(0, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_sdk_api_call();
    EVENT_REPORTER_ROOM(p);
    p->set_sdk_api_name(EventText(api_name));
    p->set_code(code);
    p->set_message(EventText(message));
  });
}

void EventReporter::ReportRtcSdkCallback(const std::string& key, std::string callback_name,
                                         int64_t code, std::string message) {
  Record(1, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_sdk_callback();
    EVENT_REPORTER_ROOM(p);
    p->set_sdk_callback_name(EventText(callback_name));
    p->set_code(code);
    p->set_message(EventText(message));
  });
}

void EventReporter::ReportRtcGetConfig(int64_t code, std::string message, int64_t elapsed_ms,
                                       std::string host, int32_t type, std::string config_id,
                                       bool cloud_proxy_enabled) {
  Record(2, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_get_config();
    p->set_code(code);
    p->set_message(EventText(message));
    p->set_elapsed_ms(elapsed_ms);
    p->set_host(EventText(host));
    p->set_type(static_cast<RtcGetConfigMessage::Type>(type));
    p->set_config_id(EventText(config_id));
    if (allowed(1467)) p->set_cloud_proxy_enabled(cloud_proxy_enabled);
  });
}

void EventReporter::ReportRtcGetConfigPhase(int32_t http_transport_event, std::string message,
                                            std::string host, int64_t elapsed_ms,
                                            std::string config_id, std::string proxy_server,
                                            int32_t proxy_state, bool cloud_proxy_enabled) {
  Record(3, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_get_config_phase();
    p->set_http_transport_event(
        static_cast<RtcGetConfigPhaseMessage::HttpTransportEvent>(http_transport_event));
    p->set_message(EventText(message));
    p->set_host(EventText(host));
    p->set_elapsed_ms(elapsed_ms);
    p->set_config_id(EventText(config_id));
    p->set_proxy_server(EventText(proxy_server));
    p->set_proxy_state(static_cast<RtcGetConfigPhaseMessage::ProxyState>(proxy_state));
    if (allowed(1468)) p->set_cloud_proxy_enabled(cloud_proxy_enabled);
  });
}

void EventReporter::ReportRtcGetAccess(int64_t code, std::string message, int64_t elapsed_ms,
                                       int32_t type, std::string host, std::string httpdns_ip,
                                       std::string config_id, std::string group_config_id,
                                       std::string connect_session_id, bool is_refresh,
                                       bool cloud_proxy_enabled) {
  Record(8, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_get_access();
    p->set_code(code);
    p->set_message(EventText(message));
    p->set_elapsed_ms(elapsed_ms);
    p->set_type(static_cast<RtcGetAccessMessage::Type>(type));
    p->set_host(EventText(host));
    p->set_httpdns_ip(EventText(httpdns_ip));
    p->set_config_id(EventText(config_id));
    p->set_group_config_id(EventText(group_config_id));
    p->set_connect_session_id(EventText(connect_session_id));
    p->set_is_refresh(is_refresh);
    if (allowed(1465)) p->set_cloud_proxy_enabled(cloud_proxy_enabled);
  });
}

void EventReporter::ReportRtcGetAccessPhase(std::string message, int32_t http_transport_event,
                                            int64_t elapsed_ms, std::string host,
                                            std::string httpdns_ip, bool is_refresh,
                                            std::string config_id, std::string group_config_id,
                                            std::string connect_session_id,
                                            std::string proxy_server, int32_t proxy_state,
                                            bool cloud_proxy_enabled) {
  Record(9, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_get_access_phase();
    p->set_message(EventText(message));
    p->set_http_transport_event(
        static_cast<RtcGetAccessPhaseMessage::HttpTransportEvent>(http_transport_event));
    p->set_elapsed_ms(elapsed_ms);
    p->set_host(EventText(host));
    p->set_httpdns_ip(EventText(httpdns_ip));
    p->set_is_refresh(is_refresh);
    p->set_config_id(EventText(config_id));
    p->set_group_config_id(EventText(group_config_id));
    p->set_connect_session_id(EventText(connect_session_id));
    p->set_proxy_server(EventText(proxy_server));
    p->set_proxy_state(static_cast<RtcGetAccessPhaseMessage::ProxyState>(proxy_state));
    if (allowed(1466)) p->set_cloud_proxy_enabled(cloud_proxy_enabled);
  });
}

void EventReporter::ReportRtcPreIceState(std::string message, int32_t ice_state,
                                         std::string server_ip, std::string connection_id,
                                         std::string connect_session_id, std::string proxy_server) {
  Record(10, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_pre_ice_state();
    p->set_message(EventText(message));
    p->set_ice_state(static_cast<RtcPreIceStateMessage::IceState>(ice_state));
    p->set_server_ip(EventText(server_ip));
    p->set_connection_id(EventText(connection_id));
    p->set_connect_session_id(EventText(connect_session_id));
    p->set_proxy_server(EventText(proxy_server));
  });
}

void EventReporter::ReportRtcPreIce(std::string message, int32_t connect_event, int64_t elapsed_ms,
                                    int64_t ice_elapsed_ms, std::string server_ip,
                                    std::string connection_id, std::string group_connection_id,
                                    std::string connect_session_id, bool is_cache,
                                    bool is_reconnect, bool is_encrypted, int32_t current_ip_state,
                                    bool cloud_proxy_enabled) {
  Record(11, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_pre_ice();
    p->set_message(EventText(message));
    p->set_connect_event(static_cast<RtcPreIceMessage::ConnectEvent>(connect_event));
    p->set_elapsed_ms(elapsed_ms);
    p->set_ice_elapsed_ms(ice_elapsed_ms);
    p->set_server_ip(EventText(server_ip));
    p->set_connection_id(EventText(connection_id));
    p->set_group_connection_id(EventText(group_connection_id));
    p->set_connect_session_id(EventText(connect_session_id));
    p->set_is_cache(is_cache);
    p->set_is_reconnect(is_reconnect);
    p->set_is_encrypted(is_encrypted);
    if (allowed(1318)) {
      p->set_current_ip_state(static_cast<RtcPreIceMessage::CurrentIpState>(current_ip_state));
    }
    if (allowed(1469)) p->set_cloud_proxy_enabled(cloud_proxy_enabled);
  });
}

void EventReporter::ReportRtcPreConnection(std::string message, int32_t connect_event,
                                           int64_t elapsed_ms, std::string connect_session_id,
                                           bool is_cache, bool is_reconnect,
                                           bool cloud_proxy_enabled) {
  Record(12, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_pre_connection();
    p->set_message(EventText(message));
    p->set_connect_event(static_cast<RtcPreConnectionMessage::ConnectEvent>(connect_event));
    p->set_elapsed_ms(elapsed_ms);
    p->set_connect_session_id(EventText(connect_session_id));
    p->set_is_cache(is_cache);
    p->set_is_reconnect(is_reconnect);
    if (allowed(1470)) p->set_cloud_proxy_enabled(cloud_proxy_enabled);
  });
}

void EventReporter::ReportRtcNodeChange(int64_t value, std::string message, std::string reason,
                                        std::string server_ip, std::string connection_id,
                                        std::string connect_session_id) {
  Record(13, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_node_change();
    p->set_field_597(value);
    p->set_message(EventText(message));
    p->set_reason(EventText(reason));
    p->set_server_ip(EventText(server_ip));
    p->set_connection_id(EventText(connection_id));
    p->set_connect_session_id(EventText(connect_session_id));
  });
}

void EventReporter::ReportRtcReportPreIceResult(int64_t code, std::string message,
                                                std::string host) {
  Record(14, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_report_pre_ice_result();
    p->set_code(code);
    p->set_message(EventText(message));
    p->set_host(EventText(host));
  });
}

void EventReporter::ReportRtcIcmpPingEvent(int32_t ping_result, std::string ping_host,
                                           std::string ping_ip, int64_t avg_rtt_ms,
                                           float loss_rate) {
  Record(15, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_icmp_ping_event();
    p->set_ping_result(static_cast<RtcIcmpPingEventMessage::PingResult>(ping_result));
    p->set_ping_host(EventText(ping_host));
    p->set_ping_ip(EventText(ping_ip));
    p->set_avg_rtt_ms(avg_rtt_ms);
    p->set_loss_rate(loss_rate);
  });
}

void EventReporter::ReportRtcSignalingMsgError(int64_t value, std::string message, int32_t reason) {
  Record(17, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_signaling_msg_error();
    p->set_field_615(value);
    p->set_message(EventText(message));
    p->set_reason(static_cast<RtcSignalingMsgErrorMessage::Reason>(reason));
  });
}

void EventReporter::ReportRtcSignalingSendFeedback(int64_t value, std::string message) {
  Record(18, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_signaling_send_feedback();
    p->set_field_618(value);
    p->set_message(EventText(message));
  });
}

void EventReporter::ReportRtcSignaling(const std::string& key, int64_t code, std::string message,
                                       int32_t signaling_event, std::string signaling_type,
                                       std::string pc_session_id, std::string stream_id,
                                       std::string stream_user_id, int32_t direction,
                                       int64_t elapsed_ms, int32_t half_rtt, bool is_screen,
                                       std::string audio_session_id) {
  Record(19, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_signaling();
    EVENT_REPORTER_ROOM(p);
    p->set_code(code);
    p->set_message(EventText(message));
    p->set_signaling_event(static_cast<RtcSignalingMessage::SignalingEvent>(signaling_event));
    p->set_signaling_type(EventText(signaling_type));
    p->set_pc_session_id(EventText(pc_session_id));
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_direction(static_cast<RtcSignalingMessage::Direction>(direction));
    p->set_elapsed_ms(elapsed_ms);
    if (allowed(1000)) p->set_half_rtt(half_rtt);
    if (allowed(1353)) p->set_is_screen(is_screen);
    if (allowed(1354)) p->set_audio_session_id(EventText(audio_session_id));
  });
}

void EventReporter::ReportRtcJoinRoom(const std::string& key, int64_t value,
                                      std::string device_model, std::string device_manufacturer,
                                      int64_t elapsed_ms) {
  Record(20, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_join_room();
    EVENT_REPORTER_ROOM(p);
    p->set_field_632(value);
    p->set_devicemodel(EventText(device_model));
    p->set_devicemanufacturer(EventText(device_manufacturer));
    p->set_elapsed_ms(elapsed_ms);
  });
}

void EventReporter::ReportRtcLeaveRoom(const std::string& key, int64_t code, std::string message,
                                       int64_t elapsed_ms) {
  Record(21, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_leave_room();
    EVENT_REPORTER_ROOM(p);
    p->set_field_639(code);
    p->set_message(EventText(message));
    p->set_elapsed_ms(elapsed_ms);
  });
}

void EventReporter::ReportRtcPublishStat(const std::string& key, int32_t result, int32_t is_screen,
                                         int32_t stream_state, int32_t ice_state,
                                         int64_t request_time_ms, int32_t message) {
  Record(33, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_publish_stat();
    EVENT_REPORTER_ROOM(p);
    p->set_result(static_cast<RtcPublishStatMessage::Result>(result));
    p->set_is_screen(static_cast<RtcPublishStatMessage::IsScreen>(is_screen));
    p->set_stream_state(static_cast<RtcPublishStatMessage::StreamState>(stream_state));
    p->set_ice_state(static_cast<RtcPublishStatMessage::IceState>(ice_state));
    p->set_request_time_ms(request_time_ms);
    p->set_message(static_cast<RtcPublishStatMessage::Message>(message));
  });
}

void EventReporter::ReportRtcPublishFail(const std::string& key, int32_t is_screen,
                                         std::string pc_session_id, int64_t request_time_ms,
                                         int32_t reason, int32_t have_success_event) {
  Record(34, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_publish_fail();
    EVENT_REPORTER_ROOM(p);
    p->set_is_screen(static_cast<RtcPublishFailMessage::IsScreen>(is_screen));
    p->set_pc_session_id(EventText(pc_session_id));
    p->set_request_time_ms(request_time_ms);
    p->set_message(static_cast<RtcPublishFailMessage::Message>(reason));
    p->set_have_success_event(
        static_cast<RtcPublishFailMessage::HaveSuccessEvent>(have_success_event));
  });
}

void EventReporter::ReportRtcSubscribeStat(const std::string& key, int32_t result,
                                           int32_t stream_state, int32_t ice_state,
                                           int64_t request_time_ms, int32_t message,
                                           std::string stream_user_id) {
  Record(35, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_subscribe_stat();
    EVENT_REPORTER_ROOM(p);
    p->set_result(static_cast<RtcSubscribeStatMessage::Result>(result));
    p->set_stream_state(static_cast<RtcSubscribeStatMessage::StreamState>(stream_state));
    p->set_ice_state(static_cast<RtcSubscribeStatMessage::IceState>(ice_state));
    p->set_request_time_ms(request_time_ms);
    p->set_message(static_cast<RtcSubscribeStatMessage::Message>(message));
    p->set_stream_user_id(EventText(stream_user_id));
  });
}

void EventReporter::ReportRtcSubscribeFail(const std::string& key, std::string stream_id,
                                           std::string stream_user_id, std::string pc_session_id,
                                           int64_t request_time_ms, int32_t reason,
                                           int32_t have_success_event) {
  Record(36, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_subscribe_fail();
    EVENT_REPORTER_ROOM(p);
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_pc_session_id(EventText(pc_session_id));
    p->set_request_time_ms(request_time_ms);
    p->set_message(static_cast<RtcSubscribeFailMessage::Message>(reason));
    p->set_have_success_event(
        static_cast<RtcSubscribeFailMessage::HaveSuccessEvent>(have_success_event));
  });
}

void EventReporter::ReportRtcTransportStatistics(std::shared_ptr<const TransportsInfo> info,
                                                 std::string media_server_ip) {
  Record(43, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_transport_statistics();
    TransportsInfoMessage* t = p->mutable_transports_info();
    p->set_media_server_ip(EventText(media_server_ip));
    if (!info) return;
    void (TransportsInfoMessage::*counters[5])(uint32_t) = {
        &TransportsInfoMessage::set_field_62, &TransportsInfoMessage::set_field_63,
        &TransportsInfoMessage::set_field_64, &TransportsInfoMessage::set_field_65,
        &TransportsInfoMessage::set_field_66};
    for (int i = 0; i < 5; ++i) {
      if (info->counters[i]) (t->*counters[i])(*info->counters[i]);
    }
    if (info->dtls_state) t->set_dtls_state(EventText(*info->dtls_state));
    if (info->wifi_rssi && allowed(1402)) t->set_wifi_rssi(*info->wifi_rssi);
    if (info->candidate_pairs) {
      for (const CandidatePairsInfoV1& in : *info->candidate_pairs) {
        CandidatePairsInfoV1Message* out = t->add_candidate_pairs_info();
        if (in.candidate_state) out->set_candidate_state(EventText(*in.candidate_state));
        if (in.is_selected) out->set_is_selected(*in.is_selected);
        if (in.writable) out->set_writable(*in.writable);
        if (in.sent_ping_requests) out->set_sent_ping_requests(*in.sent_ping_requests);
        if (in.sent_ping_responses) out->set_sent_ping_responses(*in.sent_ping_responses);
        if (in.recv_ping_requests) out->set_recv_ping_requests(*in.recv_ping_requests);
        if (in.recv_ping_responses) out->set_recv_ping_responses(*in.recv_ping_responses);
        if (in.sent_total_bytes) out->set_sent_total_bytes(*in.sent_total_bytes);
        if (in.recv_total_bytes) out->set_recv_total_bytes(*in.recv_total_bytes);
        if (in.current_rtt_ms) out->set_current_rtt_ms(*in.current_rtt_ms);
        if (in.connected) out->set_connected(*in.connected);
        if (in.receiving) out->set_receiving(*in.receiving);
        if (in.sent_rtp_bytes) out->set_sent_rtp_bytes(*in.sent_rtp_bytes);
        if (in.sent_rtcp_bytes) out->set_sent_rtcp_bytes(*in.sent_rtcp_bytes);
        if (in.sent_kcp_bytes) out->set_sent_kcp_bytes(*in.sent_kcp_bytes);
        if (in.recv_rtp_bytes) out->set_recv_rtp_bytes(*in.recv_rtp_bytes);
        if (in.recv_rtcp_bytes) out->set_recv_rtcp_bytes(*in.recv_rtcp_bytes);
        if (in.recv_kcp_bytes) out->set_recv_kcp_bytes(*in.recv_kcp_bytes);
        if (in.ping_loss_rate) out->set_ping_loss_rate(*in.ping_loss_rate);
        if (in.local_candidate_index) out->set_local_candidate_index(*in.local_candidate_index);
        if (in.remote_candidate_index) out->set_remote_candidate_index(*in.remote_candidate_index);
        if (in.is_standby) out->set_is_standby(*in.is_standby);
      }
    }
    if (info->candidates) {
      for (const CandidatesInfoV1& in : *info->candidates) {
        CandidatesInfoV1Message* out = t->add_candidates_info();
        if (in.port) out->set_port(*in.port);
        if (in.protocol) out->set_protocol(EventText(*in.protocol));
        if (in.candidate_type) out->set_candidate_type(EventText(*in.candidate_type));
        if (in.priority) out->set_priority(*in.priority);
        if (in.network_type) out->set_networktype(EventText(*in.network_type));
        if (in.candidate_ip) out->set_candidate_ip(EventText(*in.candidate_ip));
        if (in.network_name) out->set_network_name(EventText(*in.network_name));
        if (in.local_index) out->set_local_index(*in.local_index);
        if (in.remote_index) out->set_remote_index(*in.remote_index);
      }
    }
  });
}

void EventReporter::ReportRtcError(const std::string& key, std::string message, int64_t code) {
  Record(46, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_error();
    EVENT_REPORTER_ROOM(p);
    p->set_message(EventText(message));
    p->set_code(code);
  });
}

void EventReporter::ReportRtcInvokeStatus(const std::string& key, std::string message, int64_t code,
                                          std::string api_name, std::string stream_id,
                                          int64_t elapsed_ms) {
  Record(47, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_invoke_status();
    EVENT_REPORTER_ROOM(p);
    p->set_message(EventText(message));
    p->set_code(code);
    p->set_sdk_api_name(EventText(api_name));
    p->set_stream_id(EventText(stream_id));
    p->set_elapsed_ms(elapsed_ms);
  });
}

void EventReporter::ReportSdkInitEngine(int64_t create_time_ms, int32_t type,
                                        int32_t engine_count) {
  Record(53, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_sdk_init_engine();
    p->set_create_time_ms(create_time_ms);
    p->set_type(static_cast<SdkInitEngineMessage::Type>(type));
    if (allowed(1443)) p->set_engine_count(engine_count);
  });
}

void EventReporter::ReportRtcInterruptState(uint32_t interrupt_count, int32_t ice_state,
                                            int32_t reason, int64_t error_code) {
  Record(68, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_interrupt_state();
    p->set_interrupt_count(interrupt_count);
    if (allowed(1249)) p->set_ice_state(static_cast<RtcInterruptStateMessage::IceState>(ice_state));
    if (allowed(1250)) p->set_reason(static_cast<RtcInterruptStateMessage::Reason>(reason));
    p->set_error_code(error_code);
  });
}

void EventReporter::ReportRtcNetDetectEvent(int32_t detect_method, std::string host, int32_t type,
                                            std::string config_id, std::string group_config_id,
                                            int64_t code, std::string reason, std::string message,
                                            int64_t elapsed_ms) {
  Record(72, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_net_detect_event();
    if (allowed(1415)) {
      p->set_detect_method(static_cast<RtcNetDetectEventMessage::DetectMethod>(detect_method));
    }
    if (allowed(1416)) p->set_host(EventText(host));
    if (allowed(1417)) p->set_type(static_cast<RtcNetDetectEventMessage::Type>(type));
    if (allowed(1418)) p->set_config_id(EventText(config_id));
    if (allowed(1419)) p->set_group_config_id(EventText(group_config_id));
    if (allowed(1420)) p->set_code(code);
    if (allowed(1421)) p->set_reason(EventText(reason));
    if (allowed(1422)) p->set_message(EventText(message));
    if (allowed(1423)) p->set_elapsed_ms(elapsed_ms);
  });
}

void EventReporter::ReportRtcSendSignaling(const std::string& key, int32_t signaling_event,
                                           int32_t signaling_type, int32_t field_1321,
                                           int32_t field_1322, uint32_t field_1323) {
  Record(70, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_send_signaling();
    EVENT_REPORTER_ROOM(p);
    if (allowed(1319)) {
      p->set_signaling_event(static_cast<RtcSendSignalingMessage::SignalingEvent>(signaling_event));
    }
    if (allowed(1320)) {
      p->set_signaling_type(static_cast<RtcSendSignalingMessage::SignalingType>(signaling_type));
    }
    if (allowed(1321)) p->set_field_1321(field_1321);
    if (allowed(1322)) p->set_field_1322(field_1322);
    if (allowed(1323)) p->set_field_1323(field_1323);
  });
}

void EventReporter::ReportRtcIceWorkerInvoke(const std::string& key, std::string connection_id) {
  Record(71, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_ice_worker_invoke();
    EVENT_REPORTER_ROOM(p);
    if (allowed(1344)) p->set_connection_id(EventText(connection_id));
  });
}

void EventReporter::ReportRtcMultiLinkState(std::string message, int32_t status,
                                            std::string connection_id) {
  Record(73, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_multi_link_state();
    if (allowed(1439)) p->set_message(EventText(message));
    if (allowed(1440)) p->set_status(static_cast<RtcMultiLinkStateMessage::Status>(status));
    if (allowed(1441)) p->set_connection_id(EventText(connection_id));
  });
}

void EventReporter::ReportRtcMultiLinkConfig(std::string message, int32_t event) {
  Record(74, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_multi_link_config();
    if (allowed(1446)) p->set_message(EventText(message));
    if (allowed(1447)) p->set_event(static_cast<RtcMultiLinkConfigMessage::Event>(event));
  });
}

// ----- events whose payload holds only plain fields -----

void EventReporter::ReportRtcReconnect(int64_t field_542, int32_t message, std::string stream_id,
                                       std::string stream_user_id, std::string reconnect_id,
                                       int32_t reconnect_type, std::string pc_session_id) {
  Record(6, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_reconnect();
    p->set_field_542(field_542);
    p->set_message(static_cast<RtcReconnectMessage::Message>(message));
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_reconnect_id(EventText(reconnect_id));
    p->set_reconnect_type(static_cast<RtcReconnectMessage::ReconnectType>(reconnect_type));
    p->set_pc_session_id(EventText(pc_session_id));
  });
}

void EventReporter::ReportRtcReconnected(int32_t message, std::string stream_id,
                                         std::string stream_user_id, std::string reconnect_id,
                                         int32_t reconnect_type, std::string pc_session_id,
                                         int64_t field_555) {
  Record(7, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_reconnected();
    p->set_message(static_cast<RtcReconnectedMessage::Message>(message));
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_reconnect_id(EventText(reconnect_id));
    p->set_reconnect_type(static_cast<RtcReconnectedMessage::ReconnectType>(reconnect_type));
    p->set_pc_session_id(EventText(pc_session_id));
    p->set_field_555(field_555);
  });
}

void EventReporter::ReportRtcBeginCreateOffer(const std::string& key, int32_t direction,
                                              std::string stream_id, std::string stream_user_id,
                                              std::string pc_session_id, bool is_screen) {
  Record(22, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_begin_create_offer();
    EVENT_REPORTER_ROOM(p);
    p->set_direction(static_cast<RtcBeginCreateOfferMessage::Direction>(direction));
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_pc_session_id(EventText(pc_session_id));
    if (allowed(1345)) p->set_is_screen(is_screen);
  });
}

void EventReporter::ReportRtcCreateOffer(const std::string& key, int64_t code, int32_t direction,
                                         std::string stream_id, std::string stream_user_id,
                                         std::string pc_session_id, int64_t elapsed_ms,
                                         bool is_screen) {
  Record(23, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_create_offer();
    EVENT_REPORTER_ROOM(p);
    p->set_code(code);
    p->set_direction(static_cast<RtcCreateOfferMessage::Direction>(direction));
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_pc_session_id(EventText(pc_session_id));
    p->set_elapsed_ms(elapsed_ms);
    if (allowed(1346)) p->set_is_screen(is_screen);
  });
}

void EventReporter::ReportRtcSetDescription(const std::string& key, int64_t code,
                                            std::string message, int32_t is_local,
                                            int32_t direction, std::string stream_id,
                                            std::string stream_user_id, std::string pc_session_id,
                                            int64_t elapsed_ms, std::string media_server_ip,
                                            bool is_screen, std::string audio_session_id) {
  Record(24, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_set_description();
    EVENT_REPORTER_ROOM(p);
    p->set_code(code);
    p->set_message(EventText(message));
    p->set_is_local(static_cast<RtcSetDescriptionMessage::IsLocal>(is_local));
    p->set_direction(static_cast<RtcSetDescriptionMessage::Direction>(direction));
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_pc_session_id(EventText(pc_session_id));
    p->set_elapsed_ms(elapsed_ms);
    p->set_media_server_ip(EventText(media_server_ip));
    if (allowed(1347)) p->set_is_screen(is_screen);
    if (allowed(1356)) p->set_audio_session_id(EventText(audio_session_id));
  });
}

void EventReporter::ReportRtcRecvAnswer(const std::string& key, int64_t field_662,
                                        int32_t answer_type, int64_t seq_id, int32_t direction,
                                        std::string stream_id, std::string stream_user_id,
                                        std::string pc_session_id, int64_t elapsed_ms,
                                        std::string media_server_ip, bool is_screen,
                                        std::string audio_session_id) {
  Record(25, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_recv_answer();
    EVENT_REPORTER_ROOM(p);
    p->set_field_662(field_662);
    p->set_answer_type(static_cast<RtcRecvAnswerMessage::AnswerType>(answer_type));
    p->set_seq_id(seq_id);
    p->set_direction(static_cast<RtcRecvAnswerMessage::Direction>(direction));
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_pc_session_id(EventText(pc_session_id));
    p->set_elapsed_ms(elapsed_ms);
    p->set_media_server_ip(EventText(media_server_ip));
    if (allowed(1348)) p->set_is_screen(is_screen);
    if (allowed(1355)) p->set_audio_session_id(EventText(audio_session_id));
  });
}

void EventReporter::ReportRtcPublish(const std::string& key, int64_t field_672, std::string message,
                                     std::string stream_id, std::string stream_user_id,
                                     int32_t direction, std::string pc_session_id,
                                     int64_t elapsed_ms, int32_t media_type,
                                     std::string media_server_ip, bool is_screen) {
  Record(26, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_publish();
    EVENT_REPORTER_ROOM(p);
    p->set_field_672(field_672);
    p->set_message(EventText(message));
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_direction(static_cast<RtcPublishMessage::Direction>(direction));
    p->set_pc_session_id(EventText(pc_session_id));
    p->set_elapsed_ms(elapsed_ms);
    p->set_media_type(static_cast<RtcPublishMessage::MediaType>(media_type));
    p->set_media_server_ip(EventText(media_server_ip));
    if (allowed(1350)) p->set_is_screen(is_screen);
  });
}

void EventReporter::ReportRtcSubscribe(const std::string& key, int64_t field_683,
                                       std::string message, std::string stream_id,
                                       std::string stream_user_id, int32_t direction,
                                       std::string pc_session_id, int64_t elapsed_ms,
                                       int32_t media_type, std::string media_server_ip,
                                       bool is_screen, std::string audio_session_id) {
  Record(27, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_subscribe();
    EVENT_REPORTER_ROOM(p);
    p->set_field_683(field_683);
    p->set_message(EventText(message));
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_direction(static_cast<RtcSubscribeMessage::Direction>(direction));
    p->set_pc_session_id(EventText(pc_session_id));
    p->set_elapsed_ms(elapsed_ms);
    p->set_media_type(static_cast<RtcSubscribeMessage::MediaType>(media_type));
    p->set_media_server_ip(EventText(media_server_ip));
    if (allowed(1349)) p->set_is_screen(is_screen);
    if (allowed(1357)) p->set_audio_session_id(EventText(audio_session_id));
  });
}

void EventReporter::ReportFirstRemoteAudioRender(const std::string& key, std::string stream_id,
                                                 std::string stream_user_id,
                                                 std::string pc_session_id, int64_t elapsed_ms,
                                                 bool is_screen, std::string audio_session_id) {
  Record(28, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_first_remote_audio_render();
    EVENT_REPORTER_ROOM(p);
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_pc_session_id(EventText(pc_session_id));
    p->set_elapsed_ms(elapsed_ms);
    if (allowed(1352)) p->set_is_screen(is_screen);
    if (allowed(1358)) p->set_audio_session_id(EventText(audio_session_id));
  });
}

void EventReporter::ReportFirstRemoteVideoRender(const std::string& key, std::string stream_id,
                                                 std::string stream_user_id,
                                                 std::string pc_session_id, int64_t elapsed_ms,
                                                 bool is_screen) {
  Record(29, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_first_remote_video_render();
    EVENT_REPORTER_ROOM(p);
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_pc_session_id(EventText(pc_session_id));
    p->set_elapsed_ms(elapsed_ms);
    if (allowed(1351)) p->set_is_screen(is_screen);
  });
}

void EventReporter::ReportRtcIceState(int64_t field_702, std::string message, int32_t ice_state,
                                      int32_t direction, std::string stream_id,
                                      std::string stream_user_id, std::string pc_session_id,
                                      std::string peer_connection_id, int64_t field_710,
                                      std::string media_server_ip, std::string ice_config,
                                      std::string proxy_server) {
  Record(30, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_ice_state();
    p->set_field_702(field_702);
    p->set_message(EventText(message));
    p->set_ice_state(static_cast<RtcIceStateMessage::IceState>(ice_state));
    p->set_direction(static_cast<RtcIceStateMessage::Direction>(direction));
    p->set_stream_id(EventText(stream_id));
    p->set_stream_user_id(EventText(stream_user_id));
    p->set_pc_session_id(EventText(pc_session_id));
    p->set_peer_connection_id(EventText(peer_connection_id));
    p->set_field_710(field_710);
    p->set_media_server_ip(EventText(media_server_ip));
    p->set_ice_config(EventText(ice_config));
    p->set_proxy_server(EventText(proxy_server));
  });
}

void EventReporter::ReportRtcAudioDevice(int32_t audio_event, std::string message,
                                         int64_t warning_code) {
  Record(40, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_audio_device();
    p->set_audio_event(static_cast<RtcAudioDeviceMessage::AudioEvent>(audio_event));
    p->set_message(EventText(message));
    p->set_warning_code(warning_code);
  });
}

void EventReporter::ReportRtcPermission(int32_t permission_type, int32_t message,
                                        int32_t authorization_status) {
  Record(41, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_permission();
    p->set_permission_type(static_cast<RtcPermissionMessage::PermissionType>(permission_type));
    p->set_message(static_cast<RtcPermissionMessage::Message>(message));
    p->set_authorization_status(
        static_cast<RtcPermissionMessage::AuthorizationStatus>(authorization_status));
  });
}

void EventReporter::ReportAudioDeviceEvent(std::string message, int64_t code,
                                           std::string sdk_api_name) {
  Record(49, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_audio_device_event();
    p->set_message(EventText(message));
    p->set_code(code);
    p->set_sdk_api_name(EventText(sdk_api_name));
  });
}

void EventReporter::ReportRtcCryptError(int32_t elapsed_ms, uint32_t buffer_size,
                                        uint32_t result_size, int32_t encrypt_type) {
  Record(50, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_crypt_error();
    p->set_elapsed_ms(elapsed_ms);
    p->set_buffer_size(buffer_size);
    p->set_result_size(result_size);
    p->set_encrypt_type(static_cast<RtcCryptErrorMessage::EncryptType>(encrypt_type));
  });
}

void EventReporter::ReportJoinRoom(const std::string& key, int32_t type, int64_t start_time_ms,
                                   bool success, int32_t reason, int32_t system_uptime_s,
                                   bool field_1435, int64_t elapsed_ms, bool cloud_proxy_enabled) {
  Record(54, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_join_room();
    EVENT_REPORTER_ROOM(p);
    p->set_type(static_cast<JoinRoomMessage::Type>(type));
    p->set_start_time_ms(start_time_ms);
    p->set_success(success);
    p->set_reason(static_cast<JoinRoomMessage::Reason>(reason));
    if (allowed(1229)) p->set_system_uptime_s(system_uptime_s);
    if (allowed(1435)) p->set_field_1435(field_1435);
    if (allowed(1436)) p->set_elapsed_ms(elapsed_ms);
    if (allowed(1471)) p->set_cloud_proxy_enabled(cloud_proxy_enabled);
  });
}

void EventReporter::ReportRtcUdpProxy(std::string proxy_server, int32_t proxy_state) {
  Record(55, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_udp_proxy();
    p->set_proxy_server(EventText(proxy_server));
    p->set_proxy_state(static_cast<RtcUdpProxyMessage::ProxyState>(proxy_state));
  });
}

void EventReporter::ReportP2pConnectionStatus(std::string peer_user_id, int32_t status,
                                              int64_t elapsed_ms, std::string message,
                                              int32_t remote_candidate_type) {
  Record(57, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_p2p_connection_status();
    p->set_peer_user_id(EventText(peer_user_id));
    p->set_status(static_cast<P2pConnectionStatusMessage::Status>(status));
    p->set_elapsed_ms(elapsed_ms);
    if (allowed(1369)) p->set_message(EventText(message));
    if (allowed(1521))
      p->set_remote_candidate_type(
          static_cast<P2pConnectionStatusMessage::RemoteCandidateType>(remote_candidate_type));
  });
}

void EventReporter::ReportP2pConnectClosed(bool selected, std::string message) {
  Record(58, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_p2p_connect_closed();
    p->set_selected(selected);
    if (allowed(1368)) p->set_message(EventText(message));
  });
}

void EventReporter::ReportRtcDeviceError(
    int32_t device_type, int32_t device_stage, int32_t rtc_error_code, int32_t system_error_code,
    std::string system_api, std::string call_parameters, std::string location, std::string message,
    std::string media_device_id, std::string media_device_name, int64_t elapse, int32_t scenario,
    std::string event_session_id, std::string device_pid, std::string device_vid,
    int32_t media_mode, int32_t device_stage_name) {
  Record(59, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_device_error();
    if (allowed(1035))
      p->set_device_type(static_cast<RtcDeviceErrorMessage::DeviceType>(device_type));
    if (allowed(1036)) p->set_device_stage(device_stage);
    if (allowed(1037)) p->set_rtc_error_code(rtc_error_code);
    if (allowed(1038)) p->set_system_error_code(system_error_code);
    if (allowed(1039)) p->set_system_api(EventText(system_api));
    if (allowed(1040)) p->set_call_parameters(EventText(call_parameters));
    if (allowed(1041)) p->set_location(EventText(location));
    if (allowed(1042)) p->set_message(EventText(message));
    if (allowed(1043)) p->set_media_device_id(EventText(media_device_id));
    if (allowed(1044)) p->set_media_device_name(EventText(media_device_name));
    if (allowed(1243)) p->set_elapse(elapse);
    if (allowed(1244)) p->set_scenario(static_cast<RtcDeviceErrorMessage::Scenario>(scenario));
    if (allowed(1245)) p->set_event_session_id(EventText(event_session_id));
    if (allowed(1246)) p->set_device_pid(EventText(device_pid));
    if (allowed(1247)) p->set_device_vid(EventText(device_vid));
    if (allowed(1262)) p->set_media_mode(static_cast<RtcDeviceErrorMessage::MediaMode>(media_mode));
    if (allowed(1367))
      p->set_device_stage_name(
          static_cast<RtcDeviceErrorMessage::DeviceStageName>(device_stage_name));
  });
}

void EventReporter::ReportRtcVideoDevice(std::string media_device_id,
                                         std::string media_device_name) {
  Record(60, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_video_device();
    if (allowed(1045)) p->set_media_device_id(EventText(media_device_id));
    if (allowed(1046)) p->set_media_device_name(EventText(media_device_name));
  });
}

void EventReporter::ReportRtcAudioDeviceEvent(int32_t device_type, int32_t event_type,
                                              std::string event_session_id, int64_t elapse,
                                              int64_t system_error_code, std::string message,
                                              std::string media_device_name,
                                              std::string media_device_id, std::string device_vid,
                                              std::string device_pid, int32_t reason) {
  Record(69, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_audio_device_event();
    if (allowed(1251))
      p->set_device_type(static_cast<RtcAudioDeviceEventMessage::DeviceType>(device_type));
    if (allowed(1252))
      p->set_event_type(static_cast<RtcAudioDeviceEventMessage::EventType>(event_type));
    if (allowed(1253)) p->set_event_session_id(EventText(event_session_id));
    if (allowed(1254)) p->set_elapse(elapse);
    if (allowed(1255)) p->set_system_error_code(system_error_code);
    if (allowed(1256)) p->set_message(EventText(message));
    if (allowed(1257)) p->set_media_device_name(EventText(media_device_name));
    if (allowed(1258)) p->set_media_device_id(EventText(media_device_id));
    if (allowed(1259)) p->set_device_vid(EventText(device_vid));
    if (allowed(1260)) p->set_device_pid(EventText(device_pid));
    if (allowed(1261)) p->set_reason(static_cast<RtcAudioDeviceEventMessage::Reason>(reason));
  });
}

void EventReporter::ReportRtcResourceDownload(std::string name, bool field_1451,
                                              std::string version, std::string hash,
                                              std::string message, int32_t field_1455, int32_t type,
                                              int32_t event_type, std::string config_id) {
  Record(75, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_resource_download();
    if (allowed(1450)) p->set_name(EventText(name));
    if (allowed(1451)) p->set_field_1451(field_1451);
    if (allowed(1452)) p->set_version(EventText(version));
    if (allowed(1453)) p->set_hash(EventText(hash));
    if (allowed(1454)) p->set_message(EventText(message));
    if (allowed(1455)) p->set_field_1455(field_1455);
    if (allowed(1456)) p->set_type(static_cast<RtcResourceDownloadMessage::Type>(type));
    if (allowed(1457))
      p->set_event_type(static_cast<RtcResourceDownloadMessage::EventType>(event_type));
    if (allowed(1458)) p->set_config_id(EventText(config_id));
  });
}

void EventReporter::ReportP2pNatProbeEvent(int32_t maping_type, int32_t filter_type,
                                           std::string maping_probe_addr,
                                           std::string filter_probe_addr,
                                           std::string p2p_connection_id) {
  Record(76, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_p2p_nat_probe_event();
    if (allowed(1516))
      p->set_maping_type(static_cast<P2pNatProbeEventMessage::MapingType>(maping_type));
    if (allowed(1517))
      p->set_filter_type(static_cast<P2pNatProbeEventMessage::FilterType>(filter_type));
    if (allowed(1518)) p->set_maping_probe_addr(EventText(maping_probe_addr));
    if (allowed(1519)) p->set_filter_probe_addr(EventText(filter_probe_addr));
    if (allowed(1520)) p->set_p2p_connection_id(EventText(p2p_connection_id));
  });
}

void EventReporter::ReportRtcSourceWanted(int32_t direction, int32_t content_type, int32_t width,
                                          int32_t height, int32_t fps, int32_t reason) {
  Record(77, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_source_wanted();
    if (allowed(1531)) p->set_direction(static_cast<RtcSourceWantedMessage::Direction>(direction));
    if (allowed(1532))
      p->set_content_type(static_cast<RtcSourceWantedMessage::ContentType>(content_type));
    if (allowed(1533)) p->set_width(width);
    if (allowed(1534)) p->set_height(height);
    if (allowed(1535)) p->set_fps(fps);
    if (allowed(1536)) p->set_reason(static_cast<RtcSourceWantedMessage::Reason>(reason));
  });
}

void EventReporter::ReportQaeApiCall(std::string sdk_api_name, std::string message,
                                     std::string stream_id, std::string stream_name, int32_t code,
                                     int64_t elapse) {
  Record(78, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_qae_api_call();
    if (allowed(1558)) p->set_sdk_api_name(EventText(sdk_api_name));
    if (allowed(1559)) p->set_message(EventText(message));
    if (allowed(1560)) p->set_stream_id(EventText(stream_id));
    if (allowed(1561)) p->set_stream_name(EventText(stream_name));
    if (allowed(1562)) p->set_code(code);
    if (allowed(1563)) p->set_elapse(elapse);
  });
}
// ----- events with sub-records -----

void EventReporter::ReportMediaStartProcess(const std::string& key,
                                            std::shared_ptr<const MediaStartInfoMessage> info,
                                            std::string stream_id, int32_t direction,
                                            int32_t media_type, std::string pc_session_id) {
  Record(37, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_media_start_process();
    EVENT_REPORTER_ROOM(p);
    MediaStartInfoMessage* out = p->mutable_media_start_info();
    if (info) out->CopyFrom(*info);
    p->set_stream_id(EventText(stream_id));
    p->set_direction(static_cast<MediaStartProcessMessage::Direction>(direction));
    if (allowed(1063))
      p->set_media_type(static_cast<MediaStartProcessMessage::MediaType>(media_type));
    if (allowed(1064)) p->set_pc_session_id(EventText(pc_session_id));
  });
}

// The seven first-frame events share one layout: room_info and the record.
#define EVENT_REPORTER_FIRST_FRAME(Name, event_id, mutable_payload)             \
  void EventReporter::Name(const std::string& key,                              \
                           std::shared_ptr<const FirstFrameInfoMessage> info) { \
    Record(event_id, [&](LogWrapper& r, const AllowedField& allowed) {          \
      auto* p = r.mutable_payload();                                            \
      EVENT_REPORTER_ROOM(p);                                                   \
      FirstFrameInfoMessage* out = p->mutable_first_frame_info();               \
      if (info) out->CopyFrom(*info);                                           \
      ClearDeniedFields(out, allowed);                                          \
    });                                                                         \
  }
EVENT_REPORTER_FIRST_FRAME(ReportRtcFirstFrame, 51, mutable_rtc_first_frame)
EVENT_REPORTER_FIRST_FRAME(ReportRtcEncodeFirstFrame, 62, mutable_rtc_encode_first_frame)
EVENT_REPORTER_FIRST_FRAME(ReportRtcFirstFrameEncoded, 63, mutable_rtc_first_frame_encoded)
EVENT_REPORTER_FIRST_FRAME(ReportRtcSendFirstPacket, 64, mutable_rtc_send_first_packet)
EVENT_REPORTER_FIRST_FRAME(ReportRtcRecvFirstPacket, 65, mutable_rtc_recv_first_packet)
EVENT_REPORTER_FIRST_FRAME(ReportRtcRecvFirstFrame, 66, mutable_rtc_recv_first_frame)
EVENT_REPORTER_FIRST_FRAME(ReportRtcDecodeFirstFrame, 67, mutable_rtc_decode_first_frame)
#undef EVENT_REPORTER_FIRST_FRAME

void EventReporter::ReportRtcMuteRemote(
    std::shared_ptr<const std::vector<MuteInfoMessage>> mute_infos, int32_t media_type) {
  Record(52, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_mute_remote();
    if (mute_infos) {
      for (const MuteInfoMessage& info : *mute_infos) *p->add_mute_infos() = info;
    }
    p->set_media_type(static_cast<RtcMuteRemoteMessage::MediaType>(media_type));
  });
}

void EventReporter::ReportRtcVideoCaptureEvent(
    std::shared_ptr<const CaptureEventInfoMessage> info) {
  Record(61, [&](LogWrapper& r, const AllowedField& allowed) {
    CaptureEventInfoMessage* out =
        r.mutable_rtc_video_capture_event()->mutable_capture_event_info();
    if (info) out->CopyFrom(*info);
    ClearDeniedFields(out, allowed);
  });
}

void EventReporter::ReportRtcTaskStatistics(
    std::shared_ptr<const std::vector<TasksInfoMessage>> tasks,
    std::shared_ptr<const MessageInRtcTaskStatisticsMessage> message_in, float cpu_app_usage,
    float cpu_total_usage, float app_memory_usage, int64_t max_pickup_time_ms,
    int64_t max_execute_time_ms, std::string media_server_ip) {
  Record(42, [&](LogWrapper& r, const AllowedField&) {
    auto* p = r.mutable_rtc_task_statistics();
    if (tasks) {
      for (const TasksInfoMessage& task : *tasks) *p->add_tasks_info() = task;
    }
    MessageInRtcTaskStatisticsMessage* in = p->mutable_message_in_rtc_task_statistics();
    if (message_in) in->CopyFrom(*message_in);
    p->set_cpu_app_usage(cpu_app_usage);
    p->set_cpu_total_usage(cpu_total_usage);
    p->set_app_memory_usage(app_memory_usage);
    p->set_max_pickup_time_ms(max_pickup_time_ms);
    p->set_max_execute_time_ms(max_execute_time_ms);
    p->set_media_server_ip(EventText(media_server_ip));
  });
}

void EventReporter::ReportRtcMediaStatistics(
    std::shared_ptr<const StreamsInfoMessage> streams_info,
    std::shared_ptr<const PerformanceInfoMessage> performance_info,
    std::shared_ptr<const PerfControlInfoMessage> perf_control_info, float cpu_app_usage,
    float cpu_total_usage, float app_memory_usage, std::string media_server_ip) {
  Record(44, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_media_statistics();
    StreamsInfoMessage* streams = p->mutable_streams_info();
    if (streams_info) streams->CopyFrom(*streams_info);
    ClearDeniedFields(streams, allowed);
    PerformanceInfoMessage* performance = p->mutable_performance_info();
    if (performance_info) performance->CopyFrom(*performance_info);
    ClearDeniedFields(performance, allowed);
    PerfControlInfoMessage* control = p->mutable_perf_control_info();
    if (perf_control_info) control->CopyFrom(*perf_control_info);
    ClearDeniedFields(control, allowed);
    p->set_cpu_app_usage(cpu_app_usage);
    p->set_cpu_total_usage(cpu_total_usage);
    p->set_app_memory_usage(app_memory_usage);
    p->set_media_server_ip(EventText(media_server_ip));
  });
}

void EventReporter::ReportRtcMessageStatistics(
    std::shared_ptr<const std::vector<DcUserMessageMessage>> users,
    std::shared_ptr<const std::vector<DcRoomMessageMessage>> rooms, std::string media_server_ip) {
  Record(45, [&](LogWrapper& r, const AllowedField& allowed) {
    auto* p = r.mutable_rtc_message_statistics();
    if (users) {
      for (const DcUserMessageMessage& user : *users) {
        DcUserMessageMessage* out = p->add_dc_user_messages();
        *out = user;
        ClearDeniedFields(out, allowed);
      }
    }
    if (rooms) {
      for (const DcRoomMessageMessage& room : *rooms) {
        DcRoomMessageMessage* out = p->add_dc_room_messages();
        *out = room;
        ClearDeniedFields(out, allowed);
      }
    }
    p->set_media_server_ip(EventText(media_server_ip));
  });
}

#undef EVENT_REPORTER_ROOM

// ----- Common setters -----

#define EVENT_REPORTER_COMMON_SETTER(Name, Type, setter)                  \
  void EventReporter::Name(Type value) {                                  \
    WithCommon([&](Common& common) { common.setter(std::move(value)); }); \
  }
#define EVENT_REPORTER_COMMON_ENUM_SETTER(Name, Enum, setter)                             \
  void EventReporter::Name(int32_t value) {                                               \
    WithCommon([&](Common& common) { common.setter(static_cast<Common::Enum>(value)); }); \
  }

EVENT_REPORTER_COMMON_SETTER(SetCommonDeviceId, std::string, set_device_id)
EVENT_REPORTER_COMMON_ENUM_SETTER(SetCommonField12, ProductLine, set_product_line)
EVENT_REPORTER_COMMON_ENUM_SETTER(SetCommonField13, ReportVersion, set_report_version)
EVENT_REPORTER_COMMON_ENUM_SETTER(SetCommonField14, Os, set_os)
EVENT_REPORTER_COMMON_SETTER(SetCommonRtcSdkVersion, std::string, set_rtc_sdk_version)
EVENT_REPORTER_COMMON_SETTER(SetCommonTimestampMs, int64_t, set_timestamp_ms)
EVENT_REPORTER_COMMON_SETTER(SetCommonRtcSdkGitCommit, std::string, set_rtc_sdk_git_commit)
EVENT_REPORTER_COMMON_SETTER(SetCommonField20, bool, set_field_20)
EVENT_REPORTER_COMMON_SETTER(SetCommonServerIp, std::string, set_server_ip)
EVENT_REPORTER_COMMON_SETTER(SetCommonConnectionId, std::string, set_connection_id)
EVENT_REPORTER_COMMON_SETTER(SetCommonConnectSessionId, std::string, set_connect_session_id)
EVENT_REPORTER_COMMON_ENUM_SETTER(SetCommonField24, Protocol, set_protocol)
EVENT_REPORTER_COMMON_SETTER(SetCommonRtcSid, std::string, set_rtc_sid)
EVENT_REPORTER_COMMON_SETTER(SetCommonEngineSessionId, std::string, set_engine_session_id)
EVENT_REPORTER_COMMON_SETTER(SetCommonRtcBusinessId, std::string, set_rtc_business_id)
EVENT_REPORTER_COMMON_ENUM_SETTER(SetCommonField28, AppState, set_app_state)
EVENT_REPORTER_COMMON_SETTER(SetCommonProjectKey, std::string, set_project_key)
EVENT_REPORTER_COMMON_ENUM_SETTER(SetCommonNetworkType, NetworkType, set_network_type)
EVENT_REPORTER_COMMON_SETTER(SetCommonPeerConnectionIdV1, std::string, set_peer_connection_id_v1)
EVENT_REPORTER_COMMON_SETTER(SetCommonServerIpV1, std::string, set_server_ip_v1)
EVENT_REPORTER_COMMON_SETTER(SetCommonConnectionIdV1, std::string, set_connection_id_v1)
EVENT_REPORTER_COMMON_SETTER(SetCommonConnectSessionIdV1, std::string, set_connect_session_id_v1)
EVENT_REPORTER_COMMON_ENUM_SETTER(SetCommonField35, DataChannelType, set_data_channel_type)
EVENT_REPORTER_COMMON_ENUM_SETTER(SetCommonField819, SrtpType, set_srtp_type)
EVENT_REPORTER_COMMON_SETTER(SetCommonOsVersion, std::string, set_os_version)
EVENT_REPORTER_COMMON_SETTER(SetCommonAppVersion, std::string, set_app_version)
EVENT_REPORTER_COMMON_SETTER(SetCommonAid, std::string, set_aid)
EVENT_REPORTER_COMMON_SETTER(SetCommonDeviceModel, std::string, set_device_model)
EVENT_REPORTER_COMMON_SETTER(SetCommonDeviceBrand, std::string, set_device_brand)
EVENT_REPORTER_COMMON_SETTER(SetCommonLogSdkGitCommit, std::string, set_log_sdk_git_commit)
EVENT_REPORTER_COMMON_SETTER(SetCommonP2pSessionId, std::string, set_p2p_session_id)
EVENT_REPORTER_COMMON_SETTER(SetCommonField977, bool, set_is_p2p)
EVENT_REPORTER_COMMON_SETTER(SetCommonServerTimeMs, uint64_t, set_server_time_ms)
EVENT_REPORTER_COMMON_ENUM_SETTER(SetCommonField1316, RtcEnvType, set_rtc_env_type)
EVENT_REPORTER_COMMON_ENUM_SETTER(SetCommonField1401, WifiFrequency, set_wifi_frequency)
EVENT_REPORTER_COMMON_ENUM_SETTER(SetCommonField1434, DeviceStatus, set_device_status)
EVENT_REPORTER_COMMON_SETTER(SetCommonRomVersion, std::string, set_rom_version)
EVENT_REPORTER_COMMON_SETTER(SetCommonDevicePolicyId, std::string, set_device_policy_id)

#undef EVENT_REPORTER_COMMON_SETTER
#undef EVENT_REPORTER_COMMON_ENUM_SETTER

// Application-supplied text: it may carry anything, so it passes the
// redaction step like the payload texts.
void EventReporter::SetCommonCommonExtraInfo(std::string value) {
  WithCommon([&](Common& common) { common.set_common_extra_info(EventText(value)); });
}

void EventReporter::SetCommonField912(int32_t value) {
  WithCommon([&](Common& common) { common.set_field_912(static_cast<uint32_t>(value)); });
}

void EventReporter::SetCommonField1437(const std::vector<int32_t>& values) {
  WithCommon([&](Common& common) {
    common.clear_multi_link();
    for (int32_t v : values) common.add_multi_link(static_cast<Common::MultiLink>(v));
  });
}

void EventReporter::SetCommonRtcAppId(std::string value) {
  WithCommon([&](Common& common) {
    common.set_rtc_app_id(value);
    app_id_ = value;
  });
}

void EventReporter::AddRoomInfoToList(const RoomInfoListIds& ids) {
  WithCommon([&](Common& common) {
    const RoomInfoListsMessage probe = RoomListProbe(ids);
    const std::string probe_bytes = probe.SerializeAsString();
    for (const RoomInfoListsMessage& entry : common.room_info_lists()) {
      if (entry.SerializeAsString() == probe_bytes) return;
    }
    *common.add_room_info_lists() = probe;
  });
}

void EventReporter::RemoveRoomInfoFromList(const RoomInfoListIds& ids) {
  WithCommon([&](Common& common) {
    const std::string probe_bytes = RoomListProbe(ids).SerializeAsString();
    auto* list = common.mutable_room_info_lists();
    for (int i = 0; i < list->size();) {
      if (list->Get(i).SerializeAsString() == probe_bytes) {
        list->DeleteSubrange(i, 1);
      } else {
        ++i;
      }
    }
  });
}

void EventReporter::UpdateRoomInfoLists(
    const RoomInfoListIds& replacement,
    const std::function<bool(const RoomInfoListIds&)>& predicate) {
  if (!predicate) return;
  WithCommon([&](Common& common) {
    for (RoomInfoListsMessage& entry : *common.mutable_room_info_lists()) {
      RoomInfoListIds ids;
      if (entry.has_room_id()) ids.room_id = entry.room_id();
      if (entry.has_user_id()) ids.user_id = entry.user_id();
      if (entry.has_rtc_session_id()) ids.rtc_session_id = entry.rtc_session_id();
      if (!predicate(ids)) continue;
      if (replacement.room_id) entry.set_room_id(*replacement.room_id);
      if (replacement.user_id) entry.set_user_id(*replacement.user_id);
      if (replacement.rtc_session_id) entry.set_rtc_session_id(*replacement.rtc_session_id);
    }
  });
}

// ----- RoomInfo setters -----

void EventReporter::SetRoomInfoRoomId(const std::string& key, const std::string& value) {
  WithRoom(key, [&](RoomInfo& room) { room.set_room_id(value); });
}
void EventReporter::SetRoomInfoUserId(const std::string& key, const std::string& value) {
  WithRoom(key, [&](RoomInfo& room) { room.set_user_id(value); });
}
void EventReporter::SetRoomInfoRtcSessionId(const std::string& key, const std::string& value) {
  WithRoom(key, [&](RoomInfo& room) { room.set_rtc_session_id(value); });
}
void EventReporter::SetRoomInfoRtcCallId(const std::string& key, const std::string& value) {
  WithRoom(key, [&](RoomInfo& room) { room.set_rtc_call_id(value); });
}
void EventReporter::SetRoomInfoField41(const std::string& key, bool value) {
  WithRoom(key, [&](RoomInfo& room) { room.set_multi_chat_mode(value); });
}
void EventReporter::SetRoomInfoField42(const std::string& key, int32_t value) {
  WithRoom(key, [&](RoomInfo& room) {
    room.set_channel_role(static_cast<RoomInfo::ChannelRole>(value));
  });
}
void EventReporter::SetRoomInfoRtcVid(const std::string& key, const std::string& value) {
  WithRoom(key, [&](RoomInfo& room) { room.set_rtc_vid(value); });
}

// ----- sessions, upload records, getters -----

void EventReporter::AddSession(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (key == kCommonKey || sessions_.count(key)) return;
  auto session = std::make_shared<Session>();
  session->room = std::make_shared<RoomInfo>();
  sessions_.emplace(key, std::move(session));
}

void EventReporter::RemoveSession(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  sessions_.erase(key);
}

void EventReporter::SendCommonAndEngineCreate() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<Common> common = CommonLocked();
  if (!common) return;
  LogWrapper record;
  Common* moved = record.mutable_common();
  if (common->has_device_id()) {
    moved->set_device_id(common->device_id());
    common->clear_device_id();
  }
  if (common->has_os()) {
    moved->set_os(common->os());
    common->clear_os();
  }
  if (common->has_rtc_sdk_version()) moved->set_rtc_sdk_version(common->rtc_sdk_version());
  if (common->has_rtc_sid()) {
    moved->set_rtc_sid(common->rtc_sid());
    common->clear_rtc_sid();
  }
  if (common->has_aid()) {
    moved->set_aid(common->aid());
    common->clear_aid();
  }
  if (common->has_device_model()) {
    moved->set_device_model(common->device_model());
    common->clear_device_model();
  }
  if (common->has_device_brand()) {
    moved->set_device_brand(common->device_brand());
    common->clear_device_brand();
  }
  LogTransferSendCommon(handle_, moved->device_id(), record.SerializeAsString());

  LogWrapper create;
  Common* ids = create.mutable_common();
  if (common->has_engine_session_id()) ids->set_engine_session_id(common->engine_session_id());
  if (common->has_rtc_app_id()) ids->set_rtc_app_id(common->rtc_app_id());
  LogTransferSendEngineCreate(handle_, create.SerializeAsString());
}

void EventReporter::SendEngineDestroy() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<Common> common = CommonLocked();
  if (!common) return;
  LogWrapper destroy;
  Common* ids = destroy.mutable_common();
  if (common->has_engine_session_id()) ids->set_engine_session_id(common->engine_session_id());
  LogTransferSendEngineDestroy(handle_, destroy.SerializeAsString());
}

void EventReporter::RunLocked(const std::function<void()>& action) {
  if (!action) return;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  action();
}

std::string EventReporter::GetCommonEngineSessionId() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<Common> common = CommonLocked();
  return common ? common->engine_session_id() : std::string();
}

std::string EventReporter::GetCommonRtcAppId() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<Common> common = CommonLocked();
  return common ? common->rtc_app_id() : std::string();
}

std::string EventReporter::GetCommonDeviceId() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<Common> common = CommonLocked();
  return common ? common->device_id() : std::string();
}

uint64_t EventReporter::GetCommonServerTimeMs() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<Common> common = CommonLocked();
  return common ? common->server_time_ms() : 0;
}

int64_t EventReporter::GetCommonTimestampMs() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<Common> common = CommonLocked();
  return common ? common->timestamp_ms() : 0;
}

std::vector<int32_t> EventReporter::GetCommonField1437() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::vector<int32_t> values;
  if (std::shared_ptr<Common> common = CommonLocked()) {
    for (int v : common->multi_link()) values.push_back(v);
  }
  return values;
}

std::string EventReporter::GetRoomInfoRoomId(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<RoomInfo> room = RoomLocked(key);
  return room ? room->room_id() : std::string();
}

std::string EventReporter::GetRoomInfoUserId(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<RoomInfo> room = RoomLocked(key);
  return room ? room->user_id() : std::string();
}

bool EventReporter::GetRoomInfoField41(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<RoomInfo> room = RoomLocked(key);
  return room && room->multi_chat_mode();
}

int32_t EventReporter::GetRoomInfoListCount() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<Common> common = CommonLocked();
  return common ? common->room_info_lists_size() : 0;
}

std::shared_ptr<RoomInfoListIds> EventReporter::GetRoomInfoListEntry(int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<Common> common = CommonLocked();
  if (!common || index < 0 || index >= common->room_info_lists_size()) return nullptr;
  const RoomInfoListsMessage& entry = common->room_info_lists(index);
  auto ids = std::make_shared<RoomInfoListIds>();
  if (entry.has_room_id()) ids->room_id = entry.room_id();
  if (entry.has_user_id()) ids->user_id = entry.user_id();
  if (entry.has_rtc_session_id()) ids->rtc_session_id = entry.rtc_session_id();
  return ids;
}

}  // namespace vedodado
