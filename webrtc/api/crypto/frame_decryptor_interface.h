#pragma once

// End-to-end decryption of received encoded frames.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "webrtc/api/media_types.h"
#include "webrtc/rtc_base/ref_count.h"

namespace webrtc {

class FrameDecryptorInterface : public rtc::RefCountInterface {
 public:
  struct Result {
    enum class Status { kOk, kRecoverable, kFailedToDecrypt, kUnknown };
    Result(Status s, size_t written) : status(s), bytes_written(written) {}
    bool IsOk() const { return status == Status::kOk; }

    Status status;
    size_t bytes_written;
  };

  // Decrypts `encrypted_frame` into `frame` (at least
  // GetMaxPlaintextByteSize bytes).
  virtual Result Decrypt(cricket::MediaType media_type,
                         const std::vector<uint32_t>& csrcs,
                         std::span<const uint8_t> additional_data,
                         std::span<const uint8_t> encrypted_frame,
                         std::span<uint8_t> frame) = 0;
  virtual size_t GetMaxPlaintextByteSize(cricket::MediaType media_type,
                                         size_t encrypted_frame_size) = 0;

 protected:
  ~FrameDecryptorInterface() override = default;
};

}  // namespace webrtc
