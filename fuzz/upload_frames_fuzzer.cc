// Splits the input into upload frames the way the log server and the client
// read them: a server message's body never reaches past the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtc/util/logsdk/src/upload/upload_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vedodado;
  std::string message(reinterpret_cast<const char*>(data), size);
  UploadFrameHeader header;
  std::string body;
  if (ServerMessageBody(message, &header, &body)) {
    if (body.size() + kUploadFrameHeaderSize > message.size()) std::abort();
    std::string again = BuildFrame(header.kind, header.sequence_id, body);
    UploadFrameHeader back;
    if (!ParseFrameHeader(reinterpret_cast<const uint8_t*>(again.data()), again.size(), &back) ||
        back.sequence_id != header.sequence_id || back.kind != header.kind) {
      std::abort();
    }
  }
  size_t pos = 0;
  while (pos + kUploadFrameHeaderSize <= size) {
    if (!ParseFrameHeader(data + pos, size - pos, &header)) std::abort();
    if (header.length < kUploadFrameHeaderSize) break;
    pos += header.length;
  }
  return 0;
}
