#pragma once

// Receive half of the RS-FEC: takes the RED packets of a stream, gives media
// packets back without their RED byte (keeping a copy), groups repair
// packets by their base sequence number, decodes a group when it can and
// must, and forgets old state by sequence-number windows. Not synchronised:
// the owner serialises every call; callbacks run inside those calls.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/fec/rs_forward_error_correction.h"

namespace vexa {

// An RTP packet as it arrives (RED-encapsulated) or as it is handed back.
struct VXNetRedPacket {
  std::vector<uint8_t> bytes;
  int32_t kind = 4;  // 4 media, 5 recovered by FEC, 6 recovered from a retransmission
};

// Header-extension ids (0: not negotiated) whose values the sender writes
// after protecting a packet; they are zeroed before a packet is kept.
struct RsFecExtensionIds {
  uint8_t transmission_time_offset = 0;
  uint8_t absolute_send_time = 0;
  uint8_t transport_sequence_number = 0;
};

// The NACK generator over the repair stream's sequence numbers.
class VXNetFecNackGenerator {
 public:
  virtual ~VXNetFecNackGenerator() = default;
  virtual void RecordPacket(uint16_t sequence_number) = 0;
  virtual void ProcessNacks() = 0;
  // The repair packets first .. first + count - 1 are no longer needed.
  virtual void AddRecoveredPackets(uint16_t first, uint16_t count) = 0;
  virtual void SetRtt(uint32_t rtt_ms) = 0;
};

// Makes a repair-stream NACK generator on `clock` whose requests go to `send`.
using VXNetFecNackGeneratorMaker = std::function<std::unique_ptr<VXNetFecNackGenerator>(
    const VXClock* clock, std::function<void(const std::vector<uint16_t>*)> send)>;

struct FecReceiverCounters {
  int64_t packets_received = 0;
  int64_t fec_packets_stored = 0;
  int64_t packets_recovered = 0;
  int64_t first_packet_time_ms = -1;
  int64_t groups_expired = 0;
  int64_t media_packets_purged = 0;
};

class VXNetFecReceiver {
 public:
  using GroupOpenedCallback = std::function<void(uint32_t k, uint32_t m)>;
  using GroupRecoveredCallback =
      std::function<void(uint32_t media_count, uint32_t rtx_count, uint32_t fec_used, int64_t delay_ms)>;
  using GroupExpiredCallback =
      std::function<void(uint32_t k, uint32_t m, uint32_t media_received, uint32_t fec_received)>;
  using NackListCallback = std::function<void(const std::vector<uint16_t>*)>;

  virtual ~VXNetFecReceiver() = default;
  virtual bool InsertRedPacket(std::unique_ptr<VXNetRedPacket>& packet) = 0;
  virtual void TryDecode() = 0;
  virtual std::vector<std::unique_ptr<VXNetRedPacket>> PopRecoveredPackets() = 0;
  virtual FecReceiverCounters GetCounters() const = 0;
  virtual void Reset() = 0;
  virtual void SetGroupOpenedCallback(GroupOpenedCallback callback) = 0;
  virtual void SetGroupRecoveredCallback(GroupRecoveredCallback callback) = 0;
  virtual void SetGroupExpiredCallback(GroupExpiredCallback callback) = 0;
  virtual void SetNackListCallback(NackListCallback callback) = 0;
  virtual void EnableNack(bool enable) = 0;
  virtual bool nack_enabled() const { return false; }
  virtual void SetRtt(uint32_t rtt_ms) = 0;
  virtual void PurgeBefore(uint16_t threshold) = 0;
};

class VXNetRSFecReceiver : public VXNetFecReceiver {
 public:
  // Media copies kept at most; the oldest go first beyond this.
  static constexpr size_t kMaxMediaPackets = 1024;
  static constexpr int64_t kNackProcessIntervalMs = 40;

  // `clock` and `nack` may be null (the system clock; no repair-stream NACK).
  VXNetRSFecReceiver(uint32_t fec_ssrc, uint32_t media_ssrc, uint8_t fec_payload_type,
                     RsFecExtensionIds extension_ids, bool nack_enabled,
                     std::unique_ptr<VXNetFecNackGenerator> nack = nullptr,
                     const VXClock* clock = nullptr);
  ~VXNetRSFecReceiver() override;

  bool InsertRedPacket(std::unique_ptr<VXNetRedPacket>& packet) override;
  void TryDecode() override;
  std::vector<std::unique_ptr<VXNetRedPacket>> PopRecoveredPackets() override;
  FecReceiverCounters GetCounters() const override { return counters_; }
  void Reset() override;
  void SetGroupOpenedCallback(GroupOpenedCallback callback) override {
    group_opened_ = std::move(callback);
  }
  void SetGroupRecoveredCallback(GroupRecoveredCallback callback) override {
    group_recovered_ = std::move(callback);
  }
  void SetGroupExpiredCallback(GroupExpiredCallback callback) override {
    group_expired_ = std::move(callback);
  }
  void SetNackListCallback(NackListCallback callback) override {
    nack_list_ = std::move(callback);
  }
  void EnableNack(bool enable) override { nack_enabled_ = enable; }
  bool nack_enabled() const override { return nack_enabled_; }
  void SetRtt(uint32_t rtt_ms) override;
  void PurgeBefore(uint16_t threshold) override;

  // Called by the NACK generator with the missing repair-stream numbers.
  void SendNackList(const std::vector<uint16_t>* list);

  size_t media_packet_count() const { return media_.size(); }
  size_t group_count() const { return groups_.size(); }

 private:
  using ReceivedPacket = RsForwardErrorCorrection::ReceivedPacket;

  int64_t NowMs() const { return clock_->now() / 1000000; }
  void InsertFec(const VXNetRedPacket& packet, size_t header_size, uint16_t seq, int64_t now);
  void InsertMedia(std::unique_ptr<VXNetRedPacket>& packet, size_t header_size, uint16_t seq,
                   int64_t now);
  // Counts kinds 4 and 6 over the group's protected packets in the media store
  // and the earliest arrival among them, starting from `earliest`.
  void CountGroup(const ReceivedPacket& first, uint32_t* media_count, uint32_t* rtx_count,
                  int64_t* earliest) const;
  void WithdrawGroup(uint16_t base);

  const uint32_t fec_ssrc_;
  const uint32_t media_ssrc_;
  const uint8_t fec_payload_type_;
  const RsFecExtensionIds extension_ids_;
  std::unique_ptr<RsForwardErrorCorrection> codec_;
  std::shared_ptr<ReceivedPacket> last_packet_;
  RsForwardErrorCorrection::ReceivedList recovered_;
  RsForwardErrorCorrection::ReceivedMedia media_;
  RsForwardErrorCorrection::GroupMap groups_;
  std::set<uint16_t, RsSeqOlderFirst> decoded_;
  uint16_t horizon_ = 0;
  FecReceiverCounters counters_;
  GroupOpenedCallback group_opened_;
  GroupRecoveredCallback group_recovered_;
  GroupExpiredCallback group_expired_;
  NackListCallback nack_list_;
  VXSystemClock system_clock_;
  const VXClock* clock_;
  std::unique_ptr<VXNetFecNackGenerator> nack_;
  bool nack_enabled_;
  int64_t last_nack_run_ms_;
};

}  // namespace vexa
