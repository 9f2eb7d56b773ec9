#include "src/vexa/nodes/network/fec/vx_net_rs_fec_receiver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

// Zeroes the values of the listed one-byte or two-byte header extensions.
void ZeroExtensions(std::vector<uint8_t>& b, const RsRtpLayout& layout,
                    const RsFecExtensionIds& ids) {
  if (layout.extension_at == 0) return;
  const bool one_byte = layout.profile == 0xBEDE;
  const bool two_byte = (layout.profile & 0xFFF0) == 0x1000;
  if (!one_byte && !two_byte) return;
  auto wanted = [&](uint8_t id) {
    return id != 0 && (id == ids.transmission_time_offset || id == ids.absolute_send_time ||
                       id == ids.transport_sequence_number);
  };
  size_t at = layout.extension_at;
  while (at < layout.extension_end) {
    if (b[at] == 0) {  // padding between elements
      ++at;
      continue;
    }
    uint8_t id;
    size_t length;
    if (one_byte) {
      id = b[at] >> 4;
      length = (b[at] & 0x0F) + 1u;
      if (id == 15) return;
      ++at;
    } else {
      if (at + 2 > layout.extension_end) return;
      id = b[at];
      length = b[at + 1];
      at += 2;
    }
    if (at + length > layout.extension_end) return;
    if (wanted(id)) std::memset(&b[at], 0, length);
    at += length;
  }
}

}  // namespace

VXNetRSFecReceiver::VXNetRSFecReceiver(uint32_t fec_ssrc, uint32_t media_ssrc,
                                       uint8_t fec_payload_type, RsFecExtensionIds extension_ids,
                                       bool nack_enabled,
                                       std::unique_ptr<VXNetFecNackGenerator> nack,
                                       const VXClock* clock)
    : fec_ssrc_(fec_ssrc),
      media_ssrc_(media_ssrc),
      fec_payload_type_(fec_payload_type),
      extension_ids_(extension_ids),
      clock_(clock ? clock : &system_clock_),
      nack_(std::move(nack)),
      nack_enabled_(nack_enabled),
      last_nack_run_ms_(NowMs()) {}

VXNetRSFecReceiver::~VXNetRSFecReceiver() = default;

bool VXNetRSFecReceiver::InsertRedPacket(std::unique_ptr<VXNetRedPacket>& packet) {
  RsRtpLayout layout;
  const bool parsed = packet && RsParseRtpLayout(packet->bytes.data(), packet->bytes.size(), &layout);
  if (parsed && layout.ssrc != fec_ssrc_ && layout.ssrc != media_ssrc_) {
    last_packet_.reset();
    RTC_LOG(LS_WARNING) << "fec_recv error! received RED packet with different ssrc: "
                        << layout.ssrc << ", red ssrc is " << fec_ssrc_ << " and media ssrc is "
                        << media_ssrc_;
    return false;
  }
  if (parsed) ZeroExtensions(packet->bytes, layout, extension_ids_);
  const size_t size = packet ? packet->bytes.size() : 0;
  if (!parsed || size > RsForwardErrorCorrection::kMaxPacketSize || size <= layout.header + 1) {
    last_packet_.reset();
    RTC_LOG(LS_WARNING) << "fec_recv error! received packet with wrong length";
    return false;
  }
  if (size - layout.header - layout.padding == 0) {
    last_packet_.reset();
    RTC_LOG(LS_WARNING) << "fec_recv invalid rtp payload size!";
    return false;
  }
  const int64_t now = NowMs();
  ++counters_.packets_received;
  if (counters_.first_packet_time_ms == -1) counters_.first_packet_time_ms = now;
  if (packet->bytes[layout.header] == fec_payload_type_) {
    InsertFec(*packet, layout.header, layout.sequence_number, now);
    packet.reset();
  } else {
    InsertMedia(packet, layout.header, layout.sequence_number, now);
  }
  if (nack_enabled_ && nack_ && now - last_nack_run_ms_ > kNackProcessIntervalMs) {
    nack_->ProcessNacks();
    last_nack_run_ms_ = now;
  }
  return true;
}

void VXNetRSFecReceiver::InsertFec(const VXNetRedPacket& packet, size_t header_size, uint16_t seq,
                                   int64_t now) {
  auto fec = std::make_shared<ReceivedPacket>(packet.bytes, header_size + 1, seq);
  fec->is_fec = true;
  fec->kind = 1;
  if (!codec_) codec_ = RsForwardErrorCorrection::Create();
  const bool header_read = codec_->header_reader().ReadHeader(fec.get());
  fec->arrival_ms = now;
  last_packet_ = fec;
  if (nack_enabled_ && nack_) {
    nack_->RecordPacket(seq);
    last_nack_run_ms_ = now;
  }
  if (!header_read) {  // shorter than its own header: nothing to keep
    last_packet_.reset();
    return;
  }
  auto it = groups_.find(fec->base_sequence);
  if (it == groups_.end()) {
    ++counters_.fec_packets_stored;
    if ((horizon_ != 0 && !RsSeqIsNewer(fec->base_sequence, horizon_)) ||
        decoded_.count(fec->base_sequence)) {
      last_packet_.reset();
      return;
    }
    groups_[fec->base_sequence].push_back(fec);
    if (group_opened_) {
      group_opened_(fec->k, static_cast<uint8_t>(fec->n - fec->k));
    }
    return;
  }
  RsForwardErrorCorrection::ReceivedList& list = it->second;
  if (list.front()->group_decoded) {
    last_packet_.reset();
    return;
  }
  auto at = list.begin();
  for (; at != list.end(); ++at) {
    if ((*at)->sequence_number == seq) {
      RTC_LOG(LS_WARNING) << "fec_recv recevie duplicate sequnece number in fec packet";
      last_packet_.reset();
      return;
    }
    if ((*at)->sequence_number > seq) break;
  }
  list.insert(at, fec);
  ++counters_.fec_packets_stored;
}

void VXNetRSFecReceiver::InsertMedia(std::unique_ptr<VXNetRedPacket>& packet, size_t header_size,
                                     uint16_t seq, int64_t now) {
  std::vector<uint8_t>& b = packet->bytes;
  const uint8_t block_header = b[header_size];
  b[1] = static_cast<uint8_t>((b[1] & 0x80) | (block_header & 0x7F));
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(header_size));
  if (media_.size() == 128) {
    const uint16_t newest = media_.rbegin()->first;
    const uint16_t ahead = static_cast<uint16_t>(seq - newest);
    const uint16_t behind = static_cast<uint16_t>(newest - seq);
    if (std::min(ahead, behind) > 128 && RsSeqIsNewer(seq, newest)) {
      RTC_LOG(LS_WARNING) << "fec_recv warning! Big gap in sequence numbers, resetting " << ahead;
      Reset();
    }
  }
  auto media = std::make_shared<ReceivedPacket>(b, 0, seq);
  media->kind = packet->kind;
  media->arrival_ms = now;
  last_packet_ = media;
  media_[seq] = media;
  while (media_.size() > kMaxMediaPackets) {
    media_.erase(media_.begin());
    ++counters_.media_packets_purged;
  }
}

void VXNetRSFecReceiver::CountGroup(const ReceivedPacket& first, uint32_t* media_count,
                                    uint32_t* rtx_count, int64_t* earliest) const {
  RsForwardErrorCorrection::ForEachProtected(first, [&](uint16_t s) {
    auto it = media_.find(s);
    if (it == media_.end()) return;
    if (it->second->kind == 6) ++*rtx_count;
    if (it->second->kind == 4) ++*media_count;
    *earliest = std::min(*earliest, it->second->arrival_ms);
  });
}

void VXNetRSFecReceiver::TryDecode() {
  std::shared_ptr<ReceivedPacket> packet = std::move(last_packet_);
  last_packet_.reset();
  if (!packet) return;
  if (codec_) {
    uint16_t base = 0;
    bool all_present = false;
    const bool recoverable =
        codec_->FindRecoverableGroup(*packet, media_, groups_, &base, &all_present);
    if (recoverable) {
      auto it = groups_.find(base);
      if (it == groups_.end() || !codec_->DecodeFec(media_, &it->second, &recovered_)) {
        RTC_LOG(LS_WARNING) << "fec_recv decode required but can`t decode, state has reset";
        Reset();
      } else {
        const int64_t t0 = NowMs();
        ReceivedPacket& first = *it->second.front();
        if (!first.group_decoded) {
          uint32_t media_count = 0, rtx_count = 0;
          int64_t earliest_media = t0, earliest_fec = t0;
          CountGroup(first, &media_count, &rtx_count, &earliest_media);
          for (const auto& fec : it->second) earliest_fec = std::min(earliest_fec, fec->arrival_ms);
          first.group_decoded = true;
          if (group_recovered_) {
            group_recovered_(media_count, rtx_count, static_cast<uint32_t>(it->second.size()),
                             packet->arrival_ms - std::min(earliest_media, earliest_fec));
          }
          decoded_.insert(base);
          WithdrawGroup(base);
        }
      }
    } else if (all_present) {
      auto it = groups_.find(base);
      if (it != groups_.end() && !it->second.front()->group_decoded) {
        uint32_t media_count = 0, rtx_count = 0;
        int64_t ignored = 0;
        CountGroup(*it->second.front(), &media_count, &rtx_count, &ignored);
        if (group_recovered_) group_recovered_(media_count, rtx_count, 0, 0);
        decoded_.insert(base);
        WithdrawGroup(base);
        it->second.front()->group_decoded = true;
      }
    }
  }
  if (codec_ && !groups_.empty()) {
    const uint16_t oldest = groups_.begin()->first;
    const uint16_t newest = groups_.rbegin()->first;
    if (std::abs(static_cast<int>(oldest) - static_cast<int>(newest)) >=
        RsForwardErrorCorrection::kMaxMediaPackets) {
      PurgeBefore(static_cast<uint16_t>(newest - RsForwardErrorCorrection::kMaxMediaPackets));
    }
  }
}

std::vector<std::unique_ptr<VXNetRedPacket>> VXNetRSFecReceiver::PopRecoveredPackets() {
  std::vector<std::unique_ptr<VXNetRedPacket>> out;
  for (const auto& rebuilt : recovered_) {
    RsRtpLayout layout;
    std::vector<uint8_t> bytes(rebuilt->payload(), rebuilt->payload() + rebuilt->length());
    if (!RsParseRtpLayout(bytes.data(), bytes.size(), &layout)) {
      RTC_LOG(LS_WARNING) << "fec_recv recover rtp from fec can`t parse";
      continue;
    }
    rebuilt->kind = 5;
    media_[layout.sequence_number] = rebuilt;
    ++counters_.packets_recovered;
    auto packet = std::make_unique<VXNetRedPacket>();
    packet->bytes = std::move(bytes);
    packet->kind = 5;
    out.push_back(std::move(packet));
  }
  recovered_.clear();
  return out;
}

void VXNetRSFecReceiver::Reset() {
  media_.clear();
  recovered_.clear();
  groups_.clear();
  decoded_.clear();
}

void VXNetRSFecReceiver::SetRtt(uint32_t rtt_ms) {
  if (rtt_ms < 2000 && nack_enabled_ && nack_) nack_->SetRtt(rtt_ms);
}

void VXNetRSFecReceiver::SendNackList(const std::vector<uint16_t>* list) {
  if (nack_enabled_ && nack_list_) nack_list_(list);
}

void VXNetRSFecReceiver::WithdrawGroup(uint16_t base) {
  if (!nack_enabled_ || !nack_) return;
  auto it = groups_.find(base);
  if (it == groups_.end() || it->second.empty()) return;
  const ReceivedPacket& first = *it->second.front();
  nack_->AddRecoveredPackets(static_cast<uint16_t>(first.sequence_number - first.index),
                             static_cast<uint8_t>(first.n - first.k));
}

void VXNetRSFecReceiver::PurgeBefore(uint16_t threshold) {
  if (threshold == 0) return;
  for (auto it = groups_.begin(); it != groups_.end();) {
    if (it->second.empty()) {
      it = groups_.erase(it);
      continue;
    }
    const ReceivedPacket& first = *it->second.front();
    uint16_t newest = first.base_sequence;
    uint32_t media_received = 0;
    RsForwardErrorCorrection::ForEachProtected(first, [&](uint16_t s) {
      if (RsSeqIsNewer(s, newest)) newest = s;
      if (media_.count(s)) ++media_received;
    });
    if (RsSeqIsNewer(threshold, newest)) {
      if (!first.group_decoded) {
        if (group_expired_) {
          group_expired_(first.k, static_cast<uint8_t>(first.n - first.k), media_received,
                         static_cast<uint32_t>(it->second.size()));
        }
        ++counters_.groups_expired;
      }
      WithdrawGroup(it->first);
      it = groups_.erase(it);
    } else {
      ++it;
    }
  }
  horizon_ = static_cast<uint16_t>(threshold - 64);
  if (!media_.empty() && RsSeqIsNewer(horizon_, media_.begin()->first) && threshold != 64) {
    while (!media_.empty() && RsSeqIsNewer(horizon_, media_.begin()->first)) {
      media_.erase(media_.begin());
      ++counters_.media_packets_purged;
    }
  }
  while (!decoded_.empty() && RsSeqIsNewer(horizon_, *decoded_.begin())) decoded_.erase(decoded_.begin());
  last_packet_.reset();
}

}  // namespace vexa
