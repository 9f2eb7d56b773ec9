#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/reports.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

bool ReportBlock::Parse(const uint8_t* data, size_t size) {
  if (size < kLength) {
    RTC_LOG(LS_ERROR) << "Report Block should be 24 bytes long";
    return false;
  }
  source_ssrc_ = GetBE32(data);
  fraction_lost_ = data[4];
  uint32_t lost = GetBE24(data + 5);
  if (lost & 0x800000) lost |= 0xFF000000u;
  cumulative_lost_ = static_cast<int32_t>(lost);
  extended_highest_sequence_number_ = GetBE32(data + 8);
  jitter_ = GetBE32(data + 12);
  last_sr_ = GetBE32(data + 16);
  delay_since_last_sr_ = GetBE32(data + 20);
  return true;
}

void ReportBlock::Create(uint8_t* buffer) const {
  PutBE32(buffer, source_ssrc_);
  buffer[4] = fraction_lost_;
  PutBE24(buffer + 5, static_cast<uint32_t>(cumulative_lost_) & 0xFFFFFF);
  PutBE32(buffer + 8, extended_highest_sequence_number_);
  PutBE32(buffer + 12, jitter_);
  PutBE32(buffer + 16, last_sr_);
  PutBE32(buffer + 20, delay_since_last_sr_);
}

bool ReportBlock::SetCumulativeLost(int32_t value) {
  if (value < -(1 << 23) || value > (1 << 23) - 1) {
    RTC_LOG(LS_WARNING) << "Cumulative lost is too big to fit into Report Block";
    return false;
  }
  cumulative_lost_ = value;
  return true;
}

uint32_t ReportBlock::UnsignedCumulativeLost() const {
  if (cumulative_lost_ < 0) {
    RTC_LOG(LS_VERBOSE) << "Ignoring negative value of cumulative_lost";
    return 0;
  }
  return static_cast<uint32_t>(cumulative_lost_);
}

namespace {

bool ReplaceBlocks(std::vector<ReportBlock>& target, std::vector<ReportBlock> blocks,
                   const char* what) {
  if (blocks.size() > kMaxReportBlocks) {
    RTC_LOG(LS_WARNING) << "Too many report blocks (" << blocks.size() << ") for " << what
                        << ".";
    return false;
  }
  target = std::move(blocks);
  return true;
}

bool AppendBlock(std::vector<ReportBlock>& target, const ReportBlock& block) {
  if (target.size() >= kMaxReportBlocks) {
    RTC_LOG(LS_WARNING) << "Max report blocks reached.";
    return false;
  }
  target.push_back(block);
  return true;
}

}  // namespace

bool SenderReport::Parse(const CommonHeader& header) {
  const size_t n = header.count();
  if (header.payload_size_bytes() < 24 * n + 24) {
    RTC_LOG(LS_WARNING) << "Packet is too small to contain all the data.";
    return false;
  }
  const uint8_t* p = header.payload();
  sender_ssrc_ = GetBE32(p);
  ntp_ = GetBE64(p + 4);
  rtp_timestamp_ = GetBE32(p + 12);
  sender_packet_count_ = GetBE32(p + 16);
  sender_octet_count_ = GetBE32(p + 20);
  report_blocks_.resize(n);
  for (size_t k = 0; k < n; ++k) report_blocks_[k].Parse(p + 24 + 24 * k, ReportBlock::kLength);
  return true;
}

bool SenderReport::Create(uint8_t* buffer, size_t* index, size_t max_length,
                          const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(report_blocks_.size(), kPacketType, HeaderLength(), buffer, index);
  uint8_t* p = buffer + *index;
  PutBE32(p, sender_ssrc_);
  PutBE64(p + 4, ntp_);
  PutBE32(p + 12, rtp_timestamp_);
  PutBE32(p + 16, sender_packet_count_);
  PutBE32(p + 20, sender_octet_count_);
  *index += 24;
  for (const ReportBlock& block : report_blocks_) {
    block.Create(buffer + *index);
    *index += ReportBlock::kLength;
  }
  return true;
}

bool SenderReport::AddReportBlock(const ReportBlock& block) {
  return AppendBlock(report_blocks_, block);
}

bool SenderReport::SetReportBlocks(std::vector<ReportBlock> blocks) {
  return ReplaceBlocks(report_blocks_, std::move(blocks), "sender report");
}

bool ReceiverReport::Parse(const CommonHeader& header) {
  const size_t n = header.count();
  if (header.payload_size_bytes() < 24 * n + 4) {
    RTC_LOG(LS_WARNING) << "Packet is too small to contain all the data.";
    return false;
  }
  const uint8_t* p = header.payload();
  sender_ssrc_ = GetBE32(p);
  report_blocks_.resize(n);
  for (size_t k = 0; k < n; ++k) report_blocks_[k].Parse(p + 4 + 24 * k, ReportBlock::kLength);
  return true;
}

bool ReceiverReport::Create(uint8_t* buffer, size_t* index, size_t max_length,
                            const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(report_blocks_.size(), kPacketType, HeaderLength(), buffer, index);
  PutBE32(buffer + *index, sender_ssrc_);
  *index += 4;
  for (const ReportBlock& block : report_blocks_) {
    block.Create(buffer + *index);
    *index += ReportBlock::kLength;
  }
  return true;
}

bool ReceiverReport::AddReportBlock(const ReportBlock& block) {
  return AppendBlock(report_blocks_, block);
}

bool ReceiverReport::SetReportBlocks(std::vector<ReportBlock> blocks) {
  return ReplaceBlocks(report_blocks_, std::move(blocks), "receiver report");
}

namespace {
size_t SdesChunkSize(size_t cname_length) { return (cname_length + 6) / 4 * 4 + 4; }
}  // namespace

bool Sdes::AddCName(uint32_t ssrc, std::string cname) {
  if (chunks_.size() >= 31) {
    RTC_LOG(LS_WARNING) << "Max SDES chunks reached.";
    return false;
  }
  if (cname.size() > 255) {
    RTC_LOG(LS_WARNING) << "CNAME longer than 255 bytes.";
    return false;
  }
  block_length_ += SdesChunkSize(cname.size());
  chunks_.push_back({ssrc, std::move(cname)});
  return true;
}

bool Sdes::Create(uint8_t* buffer, size_t* index, size_t max_length,
                  const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(chunks_.size(), kPacketType, HeaderLength(), buffer, index);
  for (const Chunk& chunk : chunks_) {
    uint8_t* p = buffer + *index;
    PutBE32(p, chunk.ssrc);
    p[4] = 1;
    p[5] = static_cast<uint8_t>(chunk.cname.size());
    std::memcpy(p + 6, chunk.cname.data(), chunk.cname.size());
    const size_t used = 6 + chunk.cname.size();
    const size_t zeros = SdesChunkSize(chunk.cname.size()) - used;
    std::memset(p + used, 0, zeros);
    *index += used + zeros;
  }
  return true;
}

bool Sdes::Parse(const CommonHeader& header) {
  const size_t size = header.payload_size_bytes();
  const uint8_t* const begin = header.payload();
  const uint8_t* const end = begin + size;
  if (size % 4 != 0) {
    RTC_LOG(LS_WARNING) << "Invalid payload size " << size
                        << " bytes for a valid Sdes packet. Size should be multiple of 4 bytes";
  }
  std::vector<Chunk> chunks;
  size_t block = 4;
  size_t expected = header.count();
  const uint8_t* p = begin;
  for (size_t i = 1; chunks.size() < expected; ++i) {
    if (end - p < 8) {
      RTC_LOG(LS_WARNING) << "Not enough space left for chunk #" << i;
      return false;
    }
    Chunk chunk;
    chunk.ssrc = GetBE32(p);
    p += 4;
    bool has_cname = false;
    while (p < end && *p != 0) {
      if (end - p < 2) {
        RTC_LOG(LS_WARNING) << "Unexpected end of packet while reading chunk #" << i
                            << ". Expected to find size of the text.";
        return false;
      }
      const uint8_t item_type = p[0];
      const size_t length = p[1];
      if (static_cast<size_t>(end - (p + 2)) < length + 1) {
        RTC_LOG(LS_WARNING) << "Unexpected end of packet while reading chunk #" << i
                            << ". Expected to find text of size " << length;
        return false;
      }
      if (item_type == 1) {
        if (has_cname) {
          RTC_LOG(LS_WARNING) << "Found extra CNAME for same ssrc in chunk #" << i;
          return false;
        }
        has_cname = true;
        chunk.cname.assign(reinterpret_cast<const char*>(p + 2), length);
      }
      p += 2 + length;
    }
    if (has_cname) {
      block += SdesChunkSize(chunk.cname.size());
      chunks.push_back(std::move(chunk));
    } else {
      RTC_LOG(LS_WARNING) << "CNAME not found for ssrc " << chunk.ssrc;
      --expected;
    }
    if (p < end) ++p;  // the end-of-items zero
    const size_t skip = static_cast<size_t>(end - p) % 4;
    p += skip;
  }
  chunks_ = std::move(chunks);
  block_length_ = block;
  return true;
}

bool Bye::SetCsrcs(std::vector<uint32_t> csrcs) {
  if (csrcs.size() > 30) {
    RTC_LOG(LS_WARNING) << "Too many CSRCs for Bye packet.";
    return false;
  }
  csrcs_ = std::move(csrcs);
  return true;
}

void Bye::SetReason(std::string reason) {
  if (reason.size() > 255) reason.resize(255);
  reason_ = std::move(reason);
}

size_t Bye::BlockLength() const {
  size_t length = 8 + 4 * csrcs_.size();
  if (!reason_.empty()) length += (reason_.size() / 4 + 1) * 4;
  return length;
}

bool Bye::Create(uint8_t* buffer, size_t* index, size_t max_length,
                 const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  const size_t start = *index;
  CreateHeader(csrcs_.size() + 1, kPacketType, HeaderLength(), buffer, index);
  PutBE32(buffer + *index, sender_ssrc_);
  *index += 4;
  for (uint32_t csrc : csrcs_) {
    PutBE32(buffer + *index, csrc);
    *index += 4;
  }
  if (!reason_.empty()) {
    buffer[(*index)++] = static_cast<uint8_t>(reason_.size());
    std::memcpy(buffer + *index, reason_.data(), reason_.size());
    *index += reason_.size();
    const size_t end = start + BlockLength();
    std::memset(buffer + *index, 0, end - *index);
    *index = end;
  }
  return true;
}

bool Bye::Parse(const CommonHeader& header) {
  const size_t n = header.count();
  const size_t size = header.payload_size_bytes();
  const uint8_t* p = header.payload();
  if (size < 4 * n) {
    RTC_LOG(LS_WARNING) << "Packet is too small to contain CSRCs it promise to have.";
    return false;
  }
  size_t reason_length = 0;
  const bool has_reason = size > 4 * n;
  if (has_reason) {
    reason_length = p[4 * n];
    if (size - 4 * n < reason_length + 1) {
      RTC_LOG(LS_WARNING) << "Invalid reason length: " << reason_length;
      return false;
    }
  }
  csrcs_.clear();
  if (n > 0) {
    sender_ssrc_ = GetBE32(p);
    for (size_t i = 1; i < n; ++i) csrcs_.push_back(GetBE32(p + 4 * i));
  } else {
    sender_ssrc_ = 0;
  }
  if (has_reason) {
    reason_.assign(reinterpret_cast<const char*>(p + 4 * n + 1), reason_length);
  } else {
    reason_.clear();
  }
  return true;
}

int64_t NtpOffsetMs() {
  static const int64_t offset = [] {
    using namespace std::chrono;
    const int64_t system_ms =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const int64_t steady_ms =
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return system_ms - steady_ms + 2208988800000LL;
  }();
  return offset;
}

uint64_t MicrosToNtp(int64_t steady_us) {
  const int64_t total = steady_us + 1000 * NtpOffsetMs();
  const uint64_t seconds = static_cast<uint32_t>(total / 1000000);
  const uint64_t fraction = (static_cast<uint64_t>(total % 1000000) << 32) / 1000000;
  return (seconds << 32) + fraction;
}

int64_t CompactNtpIntervalToMs(uint32_t interval) {
  if (interval > 0x80000000u) return 1;
  const int64_t ms = (static_cast<int64_t>(interval) * 1000 + 0x8000) / 65536;
  return ms < 1 ? 1 : ms;
}

}  // namespace vexa
