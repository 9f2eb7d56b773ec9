// Connection statistics: the periodic dump of every channel's counters into
// the log, the transport-statistics timer with its fast and normal periods,
// and the round-trip estimate for the owner.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "p2p/base/connection_info.h"
#include "p2p/base/dtls_transport_internal.h"
#include "p2p/base/ice_transport_internal.h"
#include "rtc/signaling/channel/kcp_data_channel.h"
#include "rtc/signaling/ice_connection_manager.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

constexpr char kConnTag[] = "Conn";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

LogMessage ConnLog(LogLevel level, const char* function) {
  return LogMessage(level, VD_FROM_HERE, function, kConnTag);
}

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
      if (auto p2p = p2p_session_->GetP2PChannel()) {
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
  // The structured report needs the event reporter's transport-statistics
  // record, which this build does not carry; the P2P channel's composition
  // is still refreshed as the report would.
  if (p2p_session_ && p2p_session_->GetP2PChannel()) {
    RunOnNetwork([this] { p2p_session_->OnConnectionCompositionChanged(); });
  }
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
