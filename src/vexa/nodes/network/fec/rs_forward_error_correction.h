#pragma once

// Packet layer of the Reed-Solomon FEC: builds repair payloads for a group of
// media RTP packets and recovers the missing packets of a group from what
// arrived. Repair payload: a 13..25-byte header (version bits and mask word
// count, header length, k, k + m, index, base sequence number, protected
// length, 1..4 mask words), a coded length (little-endian) and the coded
// bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/fec/rs_fec_codec.h"

namespace vexa {

// a is newer than b in 16-bit sequence-number order.
inline bool RsSeqIsNewer(uint16_t a, uint16_t b) {
  const uint16_t d = static_cast<uint16_t>(a - b);
  if (d == 0x8000) return a > b;
  return a != b && d < 0x8000;
}

struct RsSeqOlderFirst {
  bool operator()(uint16_t a, uint16_t b) const { return RsSeqIsNewer(b, a); }
};

// Repair rate in 1/256 per media packet and the packed minimum repair counts
// (byte 0 below ten packets, byte 1 for ten to nineteen, byte 2 above).
struct RsFecParameters {
  int32_t fec_rate = 0;
  uint32_t min_fec_packets = 0;
};

// Where the parts of an RTP packet lie.
struct RsRtpLayout {
  size_t header = 0;  // fixed header, CSRCs and extensions
  size_t padding = 0;
  size_t extension_at = 0;  // first extension element, 0 without extensions
  size_t extension_end = 0;
  uint16_t profile = 0;
  uint16_t sequence_number = 0;
  uint32_t ssrc = 0;
};

// Checks the fixed header, CSRCs, extension and padding of an RTP packet.
bool RsParseRtpLayout(const uint8_t* data, size_t size, RsRtpLayout* layout);
// RsParseRtpLayout's check, reading only the sequence number.
bool RsReadRtpSequence(const uint8_t* data, size_t size, uint16_t* sequence_number);

class RsFecHeaderWriter;
class RsFecHeaderReader;

class RsForwardErrorCorrection {
 public:
  static constexpr size_t kMaxPacketSize = 1450;
  static constexpr size_t kRtpHeaderSize = 12;
  static constexpr int kMaxMediaPackets = 128;
  static constexpr int kMaxPacketCount = 256;
  static constexpr size_t kMinHeaderLength = 13;

  class Packet {
   public:
    virtual ~Packet() = default;
    size_t length = 0;
    uint8_t data[kMaxPacketSize] = {};
    uint16_t sequence_number = 0;
  };

  class ReceivedPacket {
   public:
    ReceivedPacket(std::vector<uint8_t> bytes, size_t payload_offset, uint16_t seq)
        : sequence_number(seq), buffer(std::move(bytes)), offset(payload_offset) {}
    size_t length() const { return buffer.size() > offset ? buffer.size() - offset : 0; }
    const uint8_t* payload() const { return buffer.data() + offset; }

    uint16_t sequence_number = 0;
    bool is_fec = false;
    uint8_t first_byte = 0;
    uint8_t header_length = 0;
    uint8_t k = 0;
    uint8_t n = 0;  // k + m modulo 256
    uint8_t index = 0;
    uint16_t base_sequence = 0;
    uint16_t protected_length = 0;
    uint32_t masks[4] = {};
    int32_t kind = 4;
    int64_t arrival_ms = 0;
    int64_t reserved = 0;
    bool group_decoded = false;  // on the first repair packet of a group
    std::vector<uint8_t> buffer;
    size_t offset = 0;
  };

  using MediaPackets = std::map<uint16_t, std::shared_ptr<Packet>, RsSeqOlderFirst>;
  using ReceivedMedia = std::map<uint16_t, std::shared_ptr<ReceivedPacket>, RsSeqOlderFirst>;
  using ReceivedList = std::list<std::shared_ptr<ReceivedPacket>>;
  using GroupMap = std::map<uint16_t, ReceivedList, RsSeqOlderFirst>;

  static std::unique_ptr<RsForwardErrorCorrection> Create();
  ~RsForwardErrorCorrection();

  // 0 with one output entry per repair payload; they stay valid until the
  // next encode.
  int EncodeFec(const MediaPackets& media, const RsFecParameters& params,
                std::vector<Packet*>* repair);
  uint8_t FecPacketCount(int media_count, int rate, uint32_t min_counts) const;
  void SetFecCap(int32_t cap) { fec_cap_ = cap; }
  void SetMaxFecFactor(int32_t factor) { fec_factor_ = factor; }
  static size_t MinHeaderLength() { return kMinHeaderLength; }

  // The header writer of the groups this codec encodes and the reader of
  // received repair headers.
  const RsFecHeaderWriter& header_writer() const { return *header_writer_; }
  const RsFecHeaderReader& header_reader() const { return *header_reader_; }

  bool DecodeFec(const ReceivedMedia& media, ReceivedList* group, ReceivedList* recovered);
  bool IsGroupRecoverable(const ReceivedMedia& media, const ReceivedList& group,
                          bool* all_present) const;
  bool FindRecoverableGroup(const ReceivedPacket& packet, const ReceivedMedia& media,
                            const GroupMap& groups, uint16_t* base, bool* all_present) const;
  static void ForEachProtected(const ReceivedPacket& header,
                               const std::function<void(uint16_t)>& visit);
  static std::vector<uint16_t> ProtectedSeqs(const ReceivedPacket& header);

  RsFecCodec& codec() { return codec_; }

 private:
  RsForwardErrorCorrection();
  bool GenerateFec(const MediaPackets& media, int m, size_t header_length,
                   std::vector<Packet*>* repair);
  bool Recover(const ReceivedPacket& first, const ReceivedMedia& media, const ReceivedList& group,
               ReceivedList* slots);

  int32_t fec_cap_ = 765;
  int32_t fec_factor_ = 765;
  std::vector<std::unique_ptr<Packet>> buffers_;
  RsFecCodec codec_;
  std::unique_ptr<RsFecHeaderWriter> header_writer_;
  std::unique_ptr<RsFecHeaderReader> header_reader_;
};

// Writes bytes 0..H-1 of each repair payload of a group and remembers the
// mask-word count of the group written last.
class RsFecHeaderWriter {
 public:
  virtual ~RsFecHeaderWriter() = default;
  // `last_word` is w - 1 (0..3; false above); `n` is k + m.
  bool WriteHeader(uint8_t index, uint8_t k, uint8_t n, uint16_t base, uint16_t protected_length,
                   int last_word, const uint32_t* masks, RsForwardErrorCorrection::Packet* out);
  // 13 + 4 (w - 1) of the group written last.
  size_t HeaderLength() const { return RsForwardErrorCorrection::kMinHeaderLength + 4u * last_word_; }
  int MaxMediaPackets() const { return RsForwardErrorCorrection::kMaxMediaPackets; }

 private:
  uint8_t last_word_ = 0;
};

// Reads the repair header at a received packet's payload offset.
class RsFecHeaderReader {
 public:
  virtual ~RsFecHeaderReader() = default;
  // False when the packet is shorter than its fixed header and mask words
  // (the fields stay zero).
  bool ReadHeader(RsForwardErrorCorrection::ReceivedPacket* packet) const;
  int MaxMediaPackets() const { return RsForwardErrorCorrection::kMaxMediaPackets; }
};

}  // namespace vexa
