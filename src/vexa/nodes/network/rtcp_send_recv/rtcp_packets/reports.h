#pragma once

// Sender and receiver reports with their report blocks, SDES (CNAME items)
// and BYE, plus the NTP time helpers the report builders share.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/common_header.h"

namespace vexa {

class ReportBlock {
 public:
  static constexpr size_t kLength = 24;

  bool Parse(const uint8_t* data, size_t size);
  void Create(uint8_t* buffer) const;  // writes kLength bytes

  void SetMediaSsrc(uint32_t ssrc) { source_ssrc_ = ssrc; }
  void SetFractionLost(uint8_t fraction) { fraction_lost_ = fraction; }
  // Accepts -2^23 .. 2^23-1.
  bool SetCumulativeLost(int32_t value);
  void SetExtHighestSeqNum(uint32_t v) { extended_highest_sequence_number_ = v; }
  void SetJitter(uint32_t v) { jitter_ = v; }
  void SetLastSr(uint32_t v) { last_sr_ = v; }
  void SetDelayLastSr(uint32_t v) { delay_since_last_sr_ = v; }

  uint32_t source_ssrc() const { return source_ssrc_; }
  uint8_t fraction_lost() const { return fraction_lost_; }
  int32_t cumulative_lost() const { return cumulative_lost_; }
  uint32_t UnsignedCumulativeLost() const;
  uint32_t extended_high_seq_num() const { return extended_highest_sequence_number_; }
  uint32_t jitter() const { return jitter_; }
  uint32_t last_sr() const { return last_sr_; }
  uint32_t delay_since_last_sr() const { return delay_since_last_sr_; }

 private:
  uint32_t source_ssrc_ = 0;
  uint8_t fraction_lost_ = 0;
  int32_t cumulative_lost_ = 0;
  uint32_t extended_highest_sequence_number_ = 0;
  uint32_t jitter_ = 0;
  uint32_t last_sr_ = 0;
  uint32_t delay_since_last_sr_ = 0;
};

constexpr size_t kMaxReportBlocks = 31;

class SenderReport : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = kRtcpSenderReport;

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return 28 + ReportBlock::kLength * report_blocks_.size(); }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  void SetNtp(uint64_t ntp) { ntp_ = ntp; }
  void SetRtpTimestamp(uint32_t ts) { rtp_timestamp_ = ts; }
  void SetPacketCount(uint32_t count) { sender_packet_count_ = count; }
  void SetOctetCount(uint32_t count) { sender_octet_count_ = count; }
  bool AddReportBlock(const ReportBlock& block);
  bool SetReportBlocks(std::vector<ReportBlock> blocks);

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  uint64_t ntp() const { return ntp_; }
  uint32_t rtp_timestamp() const { return rtp_timestamp_; }
  uint32_t sender_packet_count() const { return sender_packet_count_; }
  uint32_t sender_octet_count() const { return sender_octet_count_; }
  const std::vector<ReportBlock>& report_blocks() const { return report_blocks_; }

 private:
  uint32_t sender_ssrc_ = 0;
  uint64_t ntp_ = 0;
  uint32_t rtp_timestamp_ = 0;
  uint32_t sender_packet_count_ = 0;
  uint32_t sender_octet_count_ = 0;
  std::vector<ReportBlock> report_blocks_;
};

class ReceiverReport : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = kRtcpReceiverReport;

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return 8 + ReportBlock::kLength * report_blocks_.size(); }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  bool AddReportBlock(const ReportBlock& block);
  bool SetReportBlocks(std::vector<ReportBlock> blocks);
  uint32_t sender_ssrc() const { return sender_ssrc_; }
  const std::vector<ReportBlock>& report_blocks() const { return report_blocks_; }

 private:
  uint32_t sender_ssrc_ = 0;
  std::vector<ReportBlock> report_blocks_;
};

class Sdes : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = kRtcpSdes;
  struct Chunk {
    uint32_t ssrc = 0;
    std::string cname;
  };

  // The CNAME is at most 255 bytes; longer ones are refused.
  bool AddCName(uint32_t ssrc, std::string cname);
  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return block_length_; }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;
  const std::vector<Chunk>& chunks() const { return chunks_; }

 private:
  std::vector<Chunk> chunks_;
  size_t block_length_ = 4;
};

class Bye : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = kRtcpBye;

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override;
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  bool SetCsrcs(std::vector<uint32_t> csrcs);
  // Longer reasons are cut to 255 bytes (one length byte).
  void SetReason(std::string reason);
  uint32_t sender_ssrc() const { return sender_ssrc_; }
  const std::vector<uint32_t>& csrcs() const { return csrcs_; }
  const std::string& reason() const { return reason_; }

 private:
  uint32_t sender_ssrc_ = 0;
  std::vector<uint32_t> csrcs_;
  std::string reason_;
};

// NTP time minus the steady clock in ms, fixed once per process.
int64_t NtpOffsetMs();
// Steady-clock microseconds to a 64-bit NTP time.
uint64_t MicrosToNtp(int64_t steady_us);
// Interval in 1/65536 s to ms, at least 1.
int64_t CompactNtpIntervalToMs(uint32_t interval);

}  // namespace vexa
