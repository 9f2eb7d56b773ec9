#include "rtc/util/logsdk/src/upload/upload_messages.h"

namespace vedodado {

namespace {
void PutBigEndian32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}
uint32_t GetBigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
}  // namespace

std::string BuildFrameHeader(const UploadFrameHeader& header) {
  std::string out;
  out.reserve(kUploadFrameHeaderSize);
  PutBigEndian32(out, (static_cast<uint32_t>(header.version) << 24) +
                          ((header.length + kUploadFrameHeaderSize) & 0xFFFFFF));
  PutBigEndian32(out, header.sequence_id);
  out.push_back(static_cast<char>(header.kind));
  return out;
}

std::string BuildFrame(uint8_t kind, uint32_t sequence_id, const std::string& body) {
  UploadFrameHeader h;
  h.length = static_cast<uint32_t>(body.size());
  h.sequence_id = sequence_id;
  h.kind = kind;
  return BuildFrameHeader(h) + body;
}

std::string BuildTextMessage(uint16_t parameter, const std::string& text,
                             const std::string& device_id) {
  std::string body;
  body.push_back(static_cast<char>(parameter >> 8));
  body.push_back(static_cast<char>(parameter));
  body += text;
  return BuildFrame(TEXT, 0, body) + device_id;
}

std::string BuildRecoveryReceipt(uint32_t job_id) {
  std::string body;
  PutBigEndian32(body, job_id);
  return BuildFrame(RECOVERY_RECEIPT, 0, body);
}

bool ParseFrameHeader(const uint8_t* data, size_t size, UploadFrameHeader* header) {
  if (data == nullptr || size < kUploadFrameHeaderSize) return false;
  uint32_t first = GetBigEndian32(data);
  header->version = static_cast<uint8_t>(first >> 24);
  header->length = first & 0xFFFFFF;
  header->sequence_id = GetBigEndian32(data + 4);
  header->kind = data[8];
  return true;
}

bool ServerMessageBody(const std::string& message, UploadFrameHeader* header, std::string* body) {
  if (!ParseFrameHeader(reinterpret_cast<const uint8_t*>(message.data()), message.size(), header)) {
    return false;
  }
  if (header->length < kUploadFrameHeaderSize) return false;
  size_t end = header->length < message.size() ? header->length : message.size();
  body->assign(message, kUploadFrameHeaderSize, end - kUploadFrameHeaderSize);
  return true;
}

}  // namespace vedodado
