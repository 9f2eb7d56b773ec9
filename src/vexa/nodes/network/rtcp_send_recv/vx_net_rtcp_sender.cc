#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_sender.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "src/vexa/nodes/network/rtcp/vx_rtcp_packet.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/app.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/engine_feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/extended_reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

uint32_t CompactNtp(uint64_t ntp) { return static_cast<uint32_t>(ntp >> 16); }

// Serialises `packets` as one compound, in order, into datagrams of at most
// 1450 bytes. A packet that cannot fit on its own ends the compound; what was
// produced before it is kept.
std::vector<std::vector<uint8_t>> Serialise(const std::vector<const RtcpPacket*>& packets) {
  std::vector<std::vector<uint8_t>> datagrams;
  if (packets.empty()) return datagrams;
  CompoundPacket compound;
  for (const RtcpPacket* packet : packets) compound.Append(packet);
  compound.Build(VXNetRtcpSender::kMaxDatagram, [&](const uint8_t* data, size_t length) {
    datagrams.emplace_back(data, data + length);
  });
  return datagrams;
}

}  // namespace

VXNetRtcpSender::VXNetRtcpSender(uint32_t pipeline_id, const VXClock* clock,
                                 VXNetRtcpStreamInfo* stream, PostTask post_task,
                                 int32_t ssrc_index)
    : pipeline_id_(pipeline_id),
      ssrc_index_(ssrc_index),
      clock_(clock),
      stream_(stream),
      post_task_(std::move(post_task)),
      random_(static_cast<uint32_t>(clock->now())),
      is_send_(stream->is_send),
      rrtr_enabled_(stream->rrtr_enabled),
      system_info_enabled_(stream->system_info_enabled),
      frame_ack_enabled_(stream->frame_ack_enabled),
      net_quality_enabled_(stream->net_quality_enabled),
      xr_stream_bitrate_enabled_(stream->xr_stream_bitrate_enabled),
      xr_target_bitrate_enabled_(stream->xr_target_bitrate_enabled),
      idle_switch_a_(stream->idle_switch_a),
      idle_switch_b_(stream->idle_switch_b),
      fir_allowed_(stream->fir_allowed) {
  const int64_t now = clock_->now();
  next_report_time_ns_ = now;
  stats_refresh_time_ns_ = now;
  if (stream_->media_type == 1) {
    report_interval_ms_ = (net_quality_enabled_ && !(idle_switch_a_ && idle_switch_b_))
                              ? 2000
                              : stream_->audio_report_interval_ms;
  } else {
    report_interval_ms_ = stream_->video_report_interval_ms;
  }
  if (net_quality_enabled_) {
    stream_->local_quality = 0;
    stream_->quality_figure = 0;
  }
}

VXNetRtcpSender::~VXNetRtcpSender() { std::lock_guard<std::mutex> lock(mutex_); }

void VXNetRtcpSender::set_send_callback(SendCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  send_callback_ = std::move(callback);
}

void VXNetRtcpSender::set_fir_allowed(bool allowed) {
  std::lock_guard<std::mutex> lock(mutex_);
  fir_allowed_ = allowed;
}

uint32_t VXNetRtcpSender::next_interval_ms() {
  const double u = std::generate_canonical<double, 53>(random_);
  return static_cast<uint32_t>(
      report_interval_ms_ * (u * (interval_factor_max_ - interval_factor_min_) + interval_factor_min_));
}

void VXNetRtcpSender::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  next_report_time_ns_ = now_ns();
  const uint32_t delay = is_send_ ? 0 : next_interval_ms();
  next_report_time_ns_ += static_cast<int64_t>(delay) * 1000000;
  if (post_task_) post_task_([this] { on_timer(); }, delay);
}

void VXNetRtcpSender::on_timer() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!send_callback_) return;
  const int64_t now_ms = (now_ns() + 100 * 1000000LL) / 1000000;
  if (now_ms < next_report_time_ns_ / 1000000) return;
  build_and_send(true);
}

void VXNetRtcpSender::set_flag(uint32_t type) {
  if (pending_.count(type)) return;
  pending_.insert((type & kXr) ? kXr : type);
}

void VXNetRtcpSender::consume_flag(uint32_t type) { pending_.erase(type); }

uint32_t VXNetRtcpSender::own_ssrc() const {
  const auto& ssrcs = stream_->ssrcs;
  return ssrc_index_ >= 0 && static_cast<size_t>(ssrc_index_) < ssrcs.size() ? ssrcs[ssrc_index_]
                                                                              : 0;
}

uint32_t VXNetRtcpSender::first_ssrc() const {
  return stream_->ssrcs.empty() ? 0 : stream_->ssrcs.front();
}

uint32_t VXNetRtcpSender::rtp_rate() const {
  return stream_->media_type == 2 ? 90000 : stream_->audio_clock_rate;
}

void VXNetRtcpSender::deliver(std::vector<std::vector<uint8_t>> datagrams) {
  for (auto& datagram : datagrams) send_callback_(std::move(datagram));
}

void VXNetRtcpSender::build_and_send(bool periodic) {
  if (!send_callback_) return;
  deliver(build_compound(periodic));
}

std::vector<std::vector<uint8_t>> VXNetRtcpSender::build_compound(bool periodic) {
  const size_t index = static_cast<size_t>(std::max(ssrc_index_, 0));
  if (is_send_) {
    if (index < stream_->last_rtp_timestamps.size())
      last_rtp_timestamp_ = stream_->last_rtp_timestamps[index];
    if (index < stream_->last_capture_times_ms.size() && stream_->last_capture_times_ms[index] != 0)
      last_capture_time_ms_ = static_cast<int32_t>(stream_->last_capture_times_ms[index]);
  }
  if (periodic) {
    if (!(stream_->channel_profile == 5 && last_rtp_timestamp_ == 0 && last_capture_time_ms_ == 0))
      set_flag(is_send_ ? kSr : kRr);
    if (!is_send_ && rrtr_enabled_) set_flag(kXrRrtr);
    if (!dlrr_items_.empty()) set_flag(kXrDlrr);
    if (last_capture_time_ms_ != 0 && is_send_ && net_quality_enabled_) set_flag(kNetQuality);
    if (is_send_ && xr_target_bitrate_enabled_ && target_bitrate_pending_) set_flag(kXrTargetBitrate);
    if (idle_switch_a_ && idle_switch_b_ && stream_->media_type != 1) {
      if (is_send_) {
        int64_t sum = 0;
        for (int32_t count : stream_->ssrc_send_counts) sum += count;
        if (sum == 0) {
          consume_flag(kSr);
          consume_flag(kNetQuality);
        }
      } else if (static_cast<int64_t>(stream_->receive_rate_bps / 1000) <= 0) {
        consume_flag(kRr);
      }
    }
  }

  PacketList packets;
  const bool bye = pending_.count(kBye) != 0;
  const std::set<uint32_t> types = pending_;
  for (uint32_t type : types) {
    if (type == kBye) continue;
    build_type(type, packets);
    consume_flag(type);
  }
  if (bye) {
    build_type(kBye, packets);
    consume_flag(kBye);
  }

  std::vector<const RtcpPacket*> members;
  members.reserve(packets.size());
  for (const auto& packet : packets) members.push_back(packet.get());
  auto datagrams = Serialise(members);

  if (periodic) {
    const uint32_t interval = next_interval_ms();
    next_report_time_ns_ = now_ns() + static_cast<int64_t>(interval) * 1000000;
    if (post_task_) post_task_([this] { on_timer(); }, interval);
  }
  return datagrams;
}

void VXNetRtcpSender::build_type(uint32_t type, PacketList& out) {
  switch (type) {
    case kSr:
      build_sr(out);
      return;
    case kRr:
      build_rr(out);
      return;
    case kBye: {
      auto packet = std::make_unique<Bye>();
      packet->SetSenderSsrc(own_ssrc());
      packet->SetCsrcs(stream_->csrcs);
      out.push_back(std::move(packet));
      return;
    }
    case kPli: {
      auto packet = std::make_unique<Pli>();
      packet->SetExtended(fir_allowed_);
      if (fir_allowed_ && stream_->pli_value) packet->SetExtensionValue(*stream_->pli_value);
      packet->SetSenderSsrc(own_ssrc());
      packet->SetMediaSsrc(stream_->media_ssrc);
      ++stream_->sent_pli_count;
      out.push_back(std::move(packet));
      return;
    }
    case kNack:
      build_nack(out, nack_list_, stream_->media_ssrc);
      if (stream_->secondary_ssrcs.empty()) {
        secondary_nack_list_.clear();  // nobody to address them to
      } else {
        build_nack(out, secondary_nack_list_, stream_->secondary_ssrcs.front());
      }
      return;
    case kFir: {
      ++fir_sequence_;
      auto packet = std::make_unique<Fir>();
      packet->SetSenderSsrc(own_ssrc());
      packet->requests().push_back({stream_->media_ssrc, static_cast<uint8_t>(fir_sequence_)});
      ++stream_->sent_fir_count;
      out.push_back(std::move(packet));
      return;
    }
    case kNetFeedback:
      build_net_feedback(out);
      return;
    case kRemb: {
      auto packet = std::make_unique<Remb>();
      packet->SetSenderSsrc(stream_->media_ssrc);
      packet->SetBitrateBps(std::max<uint64_t>(remb_bitrate_bps_, 300000));
      packet->SetSsrcs(remb_ssrcs_);
      out.push_back(std::move(packet));
      return;
    }
    case kXr:
      build_xr(out);
      return;
    case kFirstRtpFb: {
      auto packet = std::make_unique<FirstRtpFb>();
      packet->SetSenderSsrc(first_ssrc());
      packet->SetMediaSsrc(stream_->media_ssrc);
      if (stream_->media_type == 1 || stream_->media_type == 2)
        packet->SetIsVideo(stream_->media_type == 2);
      out.push_back(std::move(packet));
      return;
    }
    case kNetQuality: {
      auto packet = std::make_unique<NetQualityReports>();
      packet->SetSenderSsrc(own_ssrc());
      NetQualityReports::Rnqr rnqr;
      rnqr.rnqr_value1 = static_cast<uint8_t>(stream_->quality_figure);
      rnqr.rnqr_value2 = static_cast<uint8_t>(stream_->local_quality);
      rnqr.rnqr_value3 =
          static_cast<uint16_t>((stream_->nqr_mean ? stream_->nqr_mean() : 0) / 1000);
      packet->SetRnqr(rnqr);
      out.push_back(std::move(packet));
      return;
    }
    case kFrameAck: {
      auto packet = std::make_unique<FrameAck>();
      packet->SetSenderSsrc(first_ssrc());
      packet->SetMediaSsrc(stream_->media_ssrc);
      packet->SetAckList(frame_ack_ids_);
      packet->SetAckState(static_cast<uint8_t>(frame_ack_state_));
      packet->SetStateFlag0(frame_ack_flag0_);
      packet->SetStateFlag2(frame_ack_flag2_);
      if (frame_ack_last_rtp_seq_) packet->SetLastRtpSeq(*frame_ack_last_rtp_seq_);
      out.push_back(std::move(packet));
      return;
    }
    default:
      RTC_LOG(LS_WARNING) << "receive unknow rtcp packet type " << type;
      return;
  }
}

void VXNetRtcpSender::build_sdes(PacketList& out) {
  auto sdes = std::make_unique<Sdes>();
  sdes->AddCName(own_ssrc(), stream_->cname);
  out.push_back(std::move(sdes));
}

void VXNetRtcpSender::build_sr(PacketList& out) {
  const size_t index = static_cast<size_t>(std::max(ssrc_index_, 0));
  const uint32_t rate = rtp_rate();
  auto sr = std::make_unique<SenderReport>();
  sr->SetSenderSsrc(own_ssrc());
  if (stream_->sr_uses_capture_time) {
    const int64_t capture_ms =
        index < stream_->capture_ntp_times_ms.size() ? stream_->capture_ntp_times_ms[index] : 0;
    sr->SetNtp(MicrosToNtp(capture_ms * 1000));
    sr->SetRtpTimestamp(index < stream_->last_rtp_timestamps.size()
                            ? stream_->last_rtp_timestamps[index]
                            : 0);
  } else {
    const int64_t now = now_ns();
    sr->SetNtp(MicrosToNtp(now / 1000));
    const int64_t now_ms = (now + 500000) / 1000000;
    const uint32_t elapsed = static_cast<uint32_t>(now_ms) - static_cast<uint32_t>(last_capture_time_ms_);
    sr->SetRtpTimestamp(elapsed * (rate / 1000) + stream_->rtp_timestamp_offset + last_rtp_timestamp_);
  }
  if (last_capture_time_ms_ != 0) {
    sr->SetPacketCount(index < stream_->packets_sent.size() ? stream_->packets_sent[index] : 0);
    sr->SetOctetCount(index < stream_->octets_sent.size() ? stream_->octets_sent[index] : 0);
  }
  out.push_back(std::move(sr));
  build_sdes(out);
}

void VXNetRtcpSender::build_rr(PacketList& out) {
  auto rr = std::make_unique<ReceiverReport>();
  rr->SetSenderSsrc(own_ssrc());
  rr->SetReportBlocks({report_block()});
  out.push_back(std::move(rr));
  build_sdes(out);
  if (stats_snapshot_.mlos != 0) {
    auto mlos = std::make_unique<Mlos>();
    mlos->SetSenderSsrc(first_ssrc());
    mlos->SetMediaSsrc(stream_->media_ssrc);
    uint32_t value = stats_snapshot_.mlos;
    if (stream_->mlos_rate) {
      const uint32_t top = static_cast<uint8_t>(static_cast<int>(*stream_->mlos_rate * 100));
      value = (top << 24) | (value & 0x00FFFFFF);
    }
    mlos->SetMaxLoss(value);
    out.push_back(std::move(mlos));
  }
  if (stream_->video_decode) {
    const VXNetRtcpStreamInfo::DecodeFigures figures = stream_->video_decode();
    auto pef = std::make_unique<PerformanceNotify>();
    pef->SetSsrc(stream_->media_ssrc);
    pef->SetSequence(pef_sequence_++);
    pef->AddDecoderItem(figures.decoder_name, figures.frames, figures.pixels);
    out.push_back(std::move(pef));
  }
}

ReportBlock VXNetRtcpSender::report_block() {
  const int64_t now = now_ns();
  if (static_cast<double>(now - stats_refresh_time_ns_) / 1e9 >= 1.0) {
    stats_snapshot_ =
        stream_->receive_statistics ? stream_->receive_statistics() : VXNetRtcpStatsSnapshot{};
    stats_refresh_time_ns_ = now;
  }
  const uint32_t rate = rtp_rate();
  ReportBlock block;
  block.SetMediaSsrc(own_ssrc());
  block.SetFractionLost(stats_snapshot_.fraction_lost);
  block.SetCumulativeLost(stats_snapshot_.cumulative_lost);

  const int64_t value = stats_snapshot_.highest_sequence;
  if (extended_highest_seq_ == -1) {
    extended_highest_seq_ = value;
  } else {
    const uint16_t previous = static_cast<uint16_t>(extended_highest_seq_ % 65536);
    int64_t d = value - previous;
    const uint16_t forward = static_cast<uint16_t>(value - previous);
    const bool newer = forward != 0 && forward < 0x8000;
    if (newer && d < 0) d += 65536;
    if (!newer && d > 0 && extended_highest_seq_ + d - 65536 >= 0) d -= 65536;
    extended_highest_seq_ += d;
  }
  block.SetExtHighestSeqNum(static_cast<uint32_t>(extended_highest_seq_));
  block.SetJitter(static_cast<uint32_t>((rate / 1000) * ((stream_->jitter_ms_q4 + 8) / 16)));
  if (stream_->last_sr_arrival_us != 0) {
    block.SetLastSr(stream_->last_sr_compact_ntp);
    block.SetDelayLastSr(CompactNtp(MicrosToNtp(now / 1000)) -
                         CompactNtp(MicrosToNtp(stream_->last_sr_arrival_us)));
  }
  return block;
}

void VXNetRtcpSender::build_nack(PacketList& out, std::deque<uint16_t>& list,
                                 uint32_t media_ssrc) {
  while (!list.empty()) {
    auto nack = std::make_unique<Nack>();
    nack->SetSenderSsrc(first_ssrc());
    nack->SetMediaSsrc(media_ssrc);
    stream_->last_nack_list_size = static_cast<uint32_t>(list.size());
    stream_->sent_nack_numbers += static_cast<uint32_t>(list.size());
    const size_t take = std::min(list.size(), kMaxNackPerPacket);
    std::vector<uint16_t> ids(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(take));
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(take));
    nack->SetPacketIds(std::move(ids));
    ++stream_->sent_nack_count;
    out.push_back(std::move(nack));
  }
}

void VXNetRtcpSender::build_net_feedback(PacketList& out) {
  const uint8_t values[3] = {
      static_cast<uint8_t>(static_cast<int>(stream_->net_feedback_rate1 * 100)),
      static_cast<uint8_t>(static_cast<int>(stream_->net_feedback_rate2 * 100)),
      stream_->arrival_loss_percent};
  const bool all_zero = values[0] == 0 && values[1] == 0 && values[2] == 0;
  const bool last_zero =
      last_net_values_[0] == 0 && last_net_values_[1] == 0 && last_net_values_[2] == 0;
  if (all_zero && last_zero) return;
  auto packet = std::make_unique<NetFeedback>();
  packet->SetSsrc(own_ssrc());
  packet->SetValues(values[0], values[1], values[2]);
  packet->SetSequence(net_sequence_++, 7);
  std::copy(values, values + 3, last_net_values_);
  out.push_back(std::move(packet));
}

void VXNetRtcpSender::build_xr(PacketList& out) {
  auto xr = std::make_unique<ExtendedReports>();
  xr->SetSenderSsrc(own_ssrc());
  const int64_t now_us = now_ns() / 1000;
  if (!is_send_ && rrtr_enabled_) {
    uint32_t sender = stream_->local_ssrc;
    if (sender == 0) sender = stream_->media_type == 2 ? 1u : 0xFA17FA17u;
    xr->SetSenderSsrc(sender);
    xr->SetRrtr(MicrosToNtp(now_us));
  }
  const uint32_t now_compact = CompactNtp(MicrosToNtp(now_us));
  for (size_t n = 0; n < kMaxDlrrPerXr && !dlrr_items_.empty(); ++n) {
    const Dlrr item = dlrr_items_.front();
    dlrr_items_.pop_front();
    xr->AddDlrrItem({item.ssrc, item.last_rr, now_compact - item.arrival});
  }
  if (xr_target_bitrate_enabled_ && target_bitrate_pending_) {
    if (target_bitrates_[0] >= 0) {
      TargetBitrate target;
      for (int32_t value : target_bitrates_) target.AddItem(0, 0, static_cast<uint32_t>(value / 1000));
      xr->SetTargetBitrate(target);
    }
    target_bitrate_pending_ = false;
  }
  if (xr_stream_bitrate_enabled_ && stream_bitrate_pending_) {
    StreamBitrate bitrate;
    for (const auto& [ssrc, info] : stream_bitrates_)
      bitrate.AddItem(ssrc, static_cast<uint16_t>(static_cast<uint32_t>(info.min_bitrate_bps) / 1000),
                      static_cast<uint16_t>(static_cast<uint32_t>(info.max_bitrate_bps) / 1000));
    xr->SetStreamBitrate(bitrate);
    stream_bitrate_pending_ = false;
  }
  out.push_back(std::move(xr));
}

void VXNetRtcpSender::send_sender_report() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!is_send_) {
    RTC_LOG(LS_ERROR) << "receive sender report request that to receiver pipeline id "
                      << pipeline_id_;
    return;
  }
  if (!send_callback_) return;
  set_flag(kSr);
  build_and_send(true);
}

void VXNetRtcpSender::send_first_rtp_feedback() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (is_send_ || !send_callback_) return;
  set_flag(kFirstRtpFb);
  build_and_send(true);
}

void VXNetRtcpSender::request_key_frame(bool prefer_fir) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!send_callback_) return;
  const uint32_t v = stream_->pli_value ? *stream_->pli_value : 1;
  set_flag(((prefer_fir || v == 0) && fir_allowed_) ? kFir : kPli);
  build_and_send(false);
}

void VXNetRtcpSender::send_nack(const std::vector<uint16_t>& sequence_numbers, bool secondary) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!send_callback_) return;
  auto& list = secondary ? secondary_nack_list_ : nack_list_;
  list.insert(list.end(), sequence_numbers.begin(), sequence_numbers.end());
  set_flag(kNack);
  build_and_send(false);
}

void VXNetRtcpSender::send_remb(uint64_t bitrate_bps, const std::vector<uint32_t>& ssrcs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!send_callback_) return;
  remb_bitrate_bps_ = bitrate_bps;
  remb_ssrcs_ = ssrcs;
  set_flag(kRemb);
  build_and_send(false);
}

void VXNetRtcpSender::stop_remb() {
  std::lock_guard<std::mutex> lock(mutex_);
  consume_flag(kRemb);
}

void VXNetRtcpSender::send_net_feedback() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!send_callback_) return;
  set_flag(kNetFeedback);
  build_and_send(false);
}

void VXNetRtcpSender::send_frame_ack(const std::vector<uint16_t>& frame_ids, bool flag0,
                                     bool flag2, int32_t state,
                                     std::optional<uint16_t> last_rtp_seq) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!send_callback_) return;
  frame_ack_ids_ = frame_ids;
  frame_ack_flag0_ = flag0;
  frame_ack_flag2_ = flag2;
  frame_ack_state_ = state;
  frame_ack_last_rtp_seq_ = last_rtp_seq;
  set_flag(kFrameAck);
  build_and_send(false);
}

void VXNetRtcpSender::send_stream_bitrate(
    const std::map<uint32_t, VXNetStreamBitrateInfo>& bitrates) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!is_send_ || !send_callback_) return;
  stream_bitrates_ = bitrates;
  stream_bitrate_pending_ = true;
  set_flag(kXrStreamBitrate);
  build_and_send(false);
}

void VXNetRtcpSender::send_transport_feedback(std::unique_ptr<TransportFeedback> feedback,
                                              bool with_system_info) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!feedback || !send_callback_) return;
  std::vector<const RtcpPacket*> members{feedback.get()};
  SystemInfoFeedback info;
  if (system_info_enabled_ && with_system_info) {
    info.SetSsrc(stream_->media_ssrc);
    info.SetSequence(sys_sequence_++);
    const auto clamp = [](double v) {
      return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
    };
    info.AddItem(1, clamp(stream_->process_cpu_usage * 100));
    info.AddItem(2, clamp(stream_->system_cpu_usage * 100));
    info.AddItem(3, clamp(stream_->process_memory_mb));
    members.push_back(&info);
  }
  deliver(Serialise(members));
}

void VXNetRtcpSender::send_target_bitrate(int32_t target, int32_t second, int32_t third) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!xr_target_bitrate_enabled_ || !is_send_ || !send_callback_) return;
  const int64_t now_ms = now_ns() / 1000000;
  if (target == 0 && target_bitrates_[0] != 0) zero_target_since_ms_ = now_ms;
  if (target != 0) zero_target_since_ms_ = 0;
  if (target == 0 && zero_target_since_ms_ > 0 && now_ms - zero_target_since_ms_ > 5000) return;
  target_bitrates_[0] = target == -1 ? 0 : target;
  target_bitrates_[1] = second;
  target_bitrates_[2] = third;
  target_bitrate_pending_ = true;
  set_flag(kXrTargetBitrate);
  build_and_send(false);
}

void VXNetRtcpSender::send_bye() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!send_callback_) return;
  for (int n = 0; n < 2; ++n) {
    set_flag(kBye);
    build_and_send(false);
  }
}

void VXNetRtcpSender::add_dlrr_item(uint32_t ssrc, uint32_t last_rr, uint32_t arrival) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (dlrr_items_.size() > kMaxDlrrPerXr) dlrr_items_.pop_front();
  dlrr_items_.push_back({ssrc, last_rr, arrival});
}

void VXNetRtcpSender::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.clear();
  nack_list_.clear();
  secondary_nack_list_.clear();
  dlrr_items_.clear();
  stream_bitrate_pending_ = false;
  target_bitrates_[0] = -1;
  zero_target_since_ms_ = 0;
  target_bitrate_pending_ = false;
  pef_sequence_ = 0;
  sys_sequence_ = 0;
  net_sequence_ = 0;
  std::fill(last_net_values_, last_net_values_ + 3, 0);
}

}  // namespace vexa
