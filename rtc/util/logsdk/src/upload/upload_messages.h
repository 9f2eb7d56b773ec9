// Frames of the upload websocket: a 9-byte big-endian header (8-bit
// version, 24-bit total length, 32-bit sequence id, 8-bit kind) and a body.
// Pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vedodado {

enum UploadMessageKind : uint8_t {
  ACK = 1,
  RECORDS = 2,
  SERVER_CONFIG = 3,
  COMMON = 4,
  ENGINE_CREATE = 5,
  ENGINE_DESTROY = 6,
  TEXT = 7,
  LOG_RECOVERY = 8,
  RECOVERY_RECEIPT = 9,
  SERVER_TIME = 10,
  MEMORY_RECORDS = 11,
};

inline constexpr size_t kUploadFrameHeaderSize = 9;
// Largest frame the 24-bit length field carries, header included.
inline constexpr uint32_t kUploadMaxFrameSize = 0xFFFFFF;

struct UploadFrameHeader {
  uint8_t version = 1;
  uint32_t length = 0;  // body length when building; total length when parsed
  uint32_t sequence_id = 0;
  uint8_t kind = 0;
};

// Nine header bytes for a body of header.length bytes.
std::string BuildFrameHeader(const UploadFrameHeader& header);
std::string BuildFrame(uint8_t kind, uint32_t sequence_id, const std::string& body);
// TEXT: parameter (16-bit big-endian) and text inside the frame, the device
// id right behind it.
std::string BuildTextMessage(uint16_t parameter, const std::string& text,
                             const std::string& device_id);
std::string BuildRecoveryReceipt(uint32_t job_id);
// False when fewer than nine bytes are given.
bool ParseFrameHeader(const uint8_t* data, size_t size, UploadFrameHeader* header);
// The body of a server message: the bytes the header's length delimits,
// never past the message. False when the message is shorter than a header
// or its length field is below nine.
bool ServerMessageBody(const std::string& message, UploadFrameHeader* header, std::string* body);

}  // namespace vedodado
