// Connection statistics: the periodic dump of every channel's counters into
// the log, the transport-statistics timer with its fast and normal periods,
// and the round-trip estimate for the owner.
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "p2p/base/connection_info.h"
#include "p2p/base/dtls_transport_internal.h"
#include "p2p/base/ice_transport_internal.h"
#include "rtc/signaling/channel/kcp_data_channel.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/connection_reports.h"
#include "rtc/signaling/ice_connection_manager.h"
#include "rtc/signaling/ice_connection_manager_internal.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/util/wlan_monitor/wlan_monitor_impl.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

using connection_internal::ConnLog;
using connection_internal::kConnTag;
using connection_internal::NowMs;

std::string NodeIp(ICEChannelInterface* channel) {
  const AccessNodeInfo& node = channel->GetAccessNode();
  return node.public_ips.empty() ? std::string() : node.public_ips.front().ip;
}

std::string Group(const cricket::PacketClassCounters& counters, int index) {
  const auto& c = counters.classes[index];
  return std::to_string(c.packets) + "|" + std::to_string(c.bytes) + "|" +
         std::to_string(c.marked_packets);
}

}  // namespace

void ICEConnectionManager::StartPrintStatsTimer(int64_t delay_ms) {
  PostDelayed(delay_ms, [this] {
    PrintStats();
    StartPrintStatsTimer(print_stats_interval_);
  });
}

void ICEConnectionManager::PrintStats() {
  RunOnNetwork([this] {
    std::shared_ptr<ICEChannelInterface> current = CurrentChannel();
    if (current) {
      ConnLog(kLogInfo, "vedodado::ICEConnectionManager::PrintStats")
          << "Current p2s channel info " << NodeIp(current.get()) << ": ";
      PrintChannelStats(current.get());
    }
    if (p2p_session_) {
      if (auto p2p = p2p_session_->GetIceChannel()) {
        ConnLog(kLogInfo, "vedodado::ICEConnectionManager::PrintStats")
            << "Current p2p channel info: " << NodeIp(p2p.get()) << ": ";
        PrintChannelStats(p2p.get());
      }
    }
    for (const auto& channel : connecting_) {
      if (channel == current) continue;
      ConnLog(kLogInfo, "vedodado::ICEConnectionManager::PrintStats")
          << "Connecting channel info " << NodeIp(channel.get()) << ": ";
      PrintChannelStats(channel.get());
    }
  });
}

void ICEConnectionManager::PrintChannelStats(ICEChannelInterface* channel) {
  const char* kFn = "vedodado::ICEConnectionManager::PrintChannelStats";
  if (KcpDataChannel* kcp = channel->GetKcpDataChannel()) {
    const KcpConversationStats stats = kcp->GetStats();
    ConnLog(kLogInfo, kFn) << "kcp datachannel stats, snd_una: " << stats.snd_una
                           << ", snd_next: " << stats.snd_nxt << ", rcv_next: " << stats.rcv_nxt;
  }
  std::shared_ptr<cricket::DtlsTransportInternal> dtls = channel->GetDtlsTransport();
  if (!dtls) {
    ConnLog(kLogInfo, kFn) << "No dtls transport";
    return;
  }
  cricket::IceTransportInternal* ice = dtls->get_ice_transport();
  if (!ice) {
    ConnLog(kLogInfo, kFn) << "No ice transport";
    return;
  }
  cricket::ConnectionInfos infos;
  cricket::CandidateStatsList candidates;
  ice->GetStats(&infos, &candidates);
  if (infos.empty()) {
    ConnLog(kLogInfo, kFn) << "No connections";
    return;
  }
  for (const cricket::ConnectionInfo& info : infos) {
    ConnLog(kLogInfo, kFn)
        << info.description << ": " << ", rtt: " << info.rtt
        << ", s_ping: " << info.sent_ping_requests_total << "|" << info.recv_ping_responses << "|"
        << info.sent_ping_requests_before_first_response
        << ", r_ping: " << info.recv_ping_requests << "|" << info.sent_ping_responses
        << ", s_total: " << info.sent_total_packets << "|" << info.sent_total_bytes << "|"
        << info.sent_bytes_second << "|" << info.sent_discarded_packets
        << ", s_rtp: " << Group(info.sent_classes, cricket::kPacketClassRtp)
        << ", s_rtcp: " << Group(info.sent_classes, cricket::kPacketClassRtcp)
        << ", s_kcp: " << Group(info.sent_classes, cricket::kPacketClassKcp)
        << ", s_sctp: " << Group(info.sent_classes, cricket::kPacketClassByte19)
        << ", s_dtls: " << Group(info.sent_classes, cricket::kPacketClassDtls)
        << ", s_max_packet: " << info.sent_classes.largest_size << "|"
        << info.sent_classes.largest_class << ", r_total: " << info.recv_total_packets << "|"
        << info.recv_total_bytes << "|" << info.recv_bytes_second
        << ", r_rtp: " << Group(info.recv_classes, cricket::kPacketClassRtp)
        << ", r_rtcp: " << Group(info.recv_classes, cricket::kPacketClassRtcp)
        << ", r_kcp: " << Group(info.recv_classes, cricket::kPacketClassKcp)
        << ", r_sctp: " << Group(info.recv_classes, cricket::kPacketClassByte19)
        << ", r_dtls: " << Group(info.recv_classes, cricket::kPacketClassDtls)
        << ", r_max_packet: " << info.recv_classes.largest_size << "|"
        << info.recv_classes.largest_class;
  }
}

void ICEConnectionManager::StartTransportStatsTimer(int64_t delay_ms) {
  PostDelayed(delay_ms, [this] { TransportStatsTask(); }, transport_stats_task_id_);
}

void ICEConnectionManager::TransportStatsTask() {
  LogTransportStats();
  if (connected_since_set_ && NowMs() - connected_since_ > 4999) {
    stats_period_ = Config().transport_stats_freq.transport_stats_freq_low;
    fast_stats_ = false;
  }
  StartTransportStatsTimer(stats_period_);
}

void ICEConnectionManager::EnterFastStatistics() {
  connected_since_set_ = false;
  if (fast_stats_) return;
  stats_period_ = Config().transport_stats_freq.transport_stats_freq_high;
  fast_stats_ = true;
  if (queue_) queue_->CancelTask(transport_stats_task_id_);
  LogTransportStats();
  StartTransportStatsTimer(stats_period_);
}

void ICEConnectionManager::LogTransportStats() {
  RunOnNetwork([this] {
    std::shared_ptr<ICEChannelInterface> current = CurrentChannel();
    if (current) ReportChannelTransportStats(current.get());
    if (p2p_session_) {
      if (auto p2p = p2p_session_->GetIceChannel()) {
        p2p_session_->OnConnectionCompositionChanged();
        ReportChannelTransportStats(p2p.get());
      }
    }
    for (const auto& channel : connecting_) {
      if (channel != current) ReportChannelTransportStats(channel.get());
    }
  });
}

namespace {

const char* PairStateName(cricket::IceCandidatePairState state) {
  switch (static_cast<int>(state)) {
    case 0: return "WAITING";
    case 1: return "IN_PROGRESS";
    case 2: return "SUCCEEDED";
    case 3: return "FAILED";
    default: return "";
  }
}

const char* NetworkTypeName(int type) {
  switch (type) {
    case 0: return "UNKNOWN";
    case 1: return "ETHERNET";
    case 2: return "WIFI";
    case 4: return "CELLULAR";
    case 8: return "VPN";
    case 16: return "LOOPBACK";
    case 32: return "ANY";
    default: return "";
  }
}

const char* DtlsName(int state) {
  static const char* const kNames[] = {"DTLS_NEW", "DTLS_CONNECTING", "DTLS_CONNECTED",
                                       "DTLS_CLOSED", "DTLS_FAILED"};
  return state >= 0 && state < 5 ? kNames[state] : "";
}

int32_t AddCandidateStats(const cricket::Candidate& candidate, bool is_local,
                          std::vector<cricket::Candidate>& seen, Json::Value& list) {
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i] == candidate) return static_cast<int32_t>(i);
  }
  const int32_t index = static_cast<int32_t>(seen.size());
  Json::Value entry(Json::objectValue);
  entry["port"] = candidate.address().port();
  entry["protocol"] = candidate.protocol();
  entry["type"] = candidate.type();
  entry["priority"] = candidate.priority();
  entry["ip"] = candidate.address().ipaddr().ToString();
  if (is_local) {
    entry["network_type"] = NetworkTypeName(static_cast<int>(candidate.network_type()));
    entry["network_name"] = candidate.network_name();
    entry["local_index"] = index;
  } else {
    entry["remote_index"] = index;
  }
  seen.push_back(candidate);
  list.append(entry);
  return index;
}

}  // namespace

int32_t SelectedProtocolCode(const std::string& protocol) {
  if (protocol == "tcp") return 0;
  if (protocol == "udp") return 1;
  if (protocol == "ssltcp") return 2;
  if (protocol == "tls") return 3;
  return 4;
}

void ICEConnectionManager::ReportChannelTransportStats(ICEChannelInterface* channel) {
  std::shared_ptr<cricket::DtlsTransportInternal> dtls = channel->GetDtlsTransport();
  cricket::IceTransportInternal* ice = dtls ? dtls->get_ice_transport() : nullptr;
  if (!ice) return;
  cricket::ConnectionInfos infos;
  cricket::CandidateStatsList unused;
  ice->GetStats(&infos, &unused);
  if (infos.empty()) return;
  Json::Value dtls_stats(Json::objectValue);
  dtls_stats["dtls_counter_1"] = dtls->get_stat_1();
  dtls_stats["dtls_counter_2"] = dtls->get_stat_2();
  dtls_stats["dtls_counter_3"] = dtls->get_stat_3();
  dtls_stats["dtls_counter_4"] = dtls->get_stat_4();
  dtls_stats["dtls_counter_5"] = dtls->get_stat_5();
  dtls_stats["dtls_state"] = DtlsName(static_cast<int>(dtls->get_dtls_state()));
  if (std::shared_ptr<WlanMonitorInterface> wlan = GetWlanMonitor(engine_context_)) {
    const int32_t rssi = wlan->GetSignalStrength();
    if (rssi != 0) dtls_stats["wifi_rssi"] = rssi;
  }
  std::vector<cricket::Candidate> seen;
  Json::Value candidates(Json::arrayValue);
  Json::Value pairs(Json::arrayValue);
  for (const cricket::ConnectionInfo& info : infos) {
    const int32_t local = AddCandidateStats(info.local_candidate, true, seen, candidates);
    const int32_t remote = AddCandidateStats(info.remote_candidate, false, seen, candidates);
    Json::Value pair(Json::objectValue);
    pair["state"] = PairStateName(info.state);
    pair["best_connection"] = info.best_connection;
    pair["receiving"] = info.receiving;
    pair["sent_ping_requests_total"] = static_cast<Json::UInt64>(info.sent_ping_requests_total);
    pair["sent_ping_responses"] = static_cast<Json::UInt64>(info.sent_ping_responses);
    pair["recv_ping_requests"] = static_cast<Json::UInt64>(info.recv_ping_requests);
    pair["recv_ping_responses"] = static_cast<Json::UInt64>(info.recv_ping_responses);
    pair["sent_total_bytes"] = static_cast<Json::UInt64>(info.sent_total_bytes);
    pair["recv_total_bytes"] = static_cast<Json::UInt64>(info.recv_total_bytes);
    if (info.current_round_trip_time_ms) {
      pair["current_rtt"] = static_cast<double>(*info.current_round_trip_time_ms);
    }
    pair["timeout"] = info.timeout;
    pair["new_connection"] = info.new_connection;
    pair["rtp_sent"] = static_cast<Json::UInt64>(info.sent_classes.classes[cricket::kPacketClassRtp].bytes);
    pair["rtcp_sent"] = static_cast<Json::UInt64>(info.sent_classes.classes[cricket::kPacketClassRtcp].bytes);
    pair["kcp_sent"] = static_cast<Json::UInt64>(info.sent_classes.classes[cricket::kPacketClassKcp].bytes);
    pair["rtp_received"] = static_cast<Json::UInt64>(info.recv_classes.classes[cricket::kPacketClassRtp].bytes);
    pair["rtcp_received"] = static_cast<Json::UInt64>(info.recv_classes.classes[cricket::kPacketClassRtcp].bytes);
    pair["kcp_received"] = static_cast<Json::UInt64>(info.recv_classes.classes[cricket::kPacketClassKcp].bytes);
    pair["check_loss_rate"] = info.check_loss_rate;
    pair["local_index"] = local;
    pair["remote_index"] = remote;
    pair["writable"] = info.writable;
    if (info.best_connection) {
      SetCommonField24(engine_context_, SelectedProtocolCode(info.local_candidate.protocol()));
    }
    pairs.append(pair);
  }
  std::string media_server_ip;
  if (std::shared_ptr<VedodAdoConfig> settings = GetEngineConfig(engine_context_)) {
    media_server_ip = settings->GetMediaServerIp();
  }
  ConnectionReport report;
  report.operation = "ReportRtcTransportStatistics";
  report.event_id = 43;
  report.args = {{"dtls", signaling::CompactText(dtls_stats)},
                 {"candidate_pairs", signaling::CompactText(pairs)},
                 {"candidates", signaling::CompactText(candidates)},
                 {"media_server_ip", media_server_ip}};
  SendConnectionReport(engine_context_, report);
}

int32_t ICEConnectionManager::GetRttEstimate() {
  if (!queue_ || queue_->IsCurrent()) {
    auto current = CurrentChannel();
    return current ? current->GetRttEstimate() : 0;
  }
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int32_t value = 0;
  };
  auto shared = std::make_shared<Shared>();
  Post([this, shared] {
    int32_t value = 0;
    if (auto current = CurrentChannel()) value = current->GetRttEstimate();
    std::lock_guard<std::mutex> lock(shared->mu);
    shared->value = value;
    shared->done = true;
    shared->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(shared->mu);
  if (!shared->cv.wait_for(lock, std::chrono::milliseconds(1000), [&] { return shared->done; })) {
    ConnLog(kLogWarning, "vedodado::ICEConnectionManager::GetRttEstimate") << "GetRttEstimate timeout";
  }
  return shared->value;
}

}  // namespace vedodado
