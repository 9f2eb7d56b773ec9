#pragma once

// Base of every RTCP packet the engine sends: the common header and the
// serialisation of one packet, or a compound of packets, into datagrams of at
// most a given length.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vexa {

class RtcpPacket {
 public:
  // Receives finished bytes (data, length).
  using PacketReadyCallback = std::function<void(const uint8_t* data, size_t length)>;

  static constexpr size_t kHeaderLength = 4;
  static constexpr size_t kWorkingBufferSize = 1456;
  static constexpr size_t kDefaultMaxLength = 1450;

  virtual ~RtcpPacket() = default;
  // Serialised length, common header included.
  virtual size_t BlockLength() const = 0;
  // Writes the packet at *index; when it does not fit the room left, first
  // hands the filled part to `callback` and continues at index 0.
  virtual bool Create(uint8_t* buffer, size_t* index, size_t max_length,
                      const PacketReadyCallback& callback) const = 0;

  // Exactly BlockLength() bytes; empty when Create fails.
  std::vector<uint8_t> Build() const;
  // Delivers the packet as datagrams of at most `max_length` bytes.
  bool Build(size_t max_length, const PacketReadyCallback& callback) const;

  static void CreateHeader(size_t count_or_format, uint8_t packet_type, size_t length_field,
                           uint8_t* buffer, size_t* index);
  size_t HeaderLength() const;
  static bool OnBufferFull(uint8_t* buffer, size_t* index, const PacketReadyCallback& callback);
  // Sets `buffer` to a copy of the bytes.
  static void AssignBytes(std::vector<uint8_t>& buffer, const uint8_t* data, size_t length);
};

// Members are written in order, each flushing the buffer when it is full.
class CompoundPacket : public RtcpPacket {
 public:
  // Members are not owned and outlive the compound.
  void Append(const RtcpPacket* packet) { members_.push_back(packet); }
  size_t BlockLength() const override;
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  std::vector<const RtcpPacket*> members_;
};

}  // namespace vexa
