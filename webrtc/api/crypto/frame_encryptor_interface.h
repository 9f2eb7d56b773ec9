#pragma once

// End-to-end encryption of encoded frames before packetisation.

#include <cstddef>
#include <cstdint>
#include <span>

#include "webrtc/api/media_types.h"
#include "webrtc/rtc_base/ref_count.h"

namespace webrtc {

class FrameEncryptorInterface : public rtc::RefCountInterface {
 public:
  // Encrypts `frame` into `encrypted_frame` (at least
  // GetMaxCiphertextByteSize bytes) and sets `bytes_written`; 0 on success.
  virtual int Encrypt(cricket::MediaType media_type, uint32_t ssrc,
                      std::span<const uint8_t> additional_data,
                      std::span<const uint8_t> frame,
                      std::span<uint8_t> encrypted_frame,
                      size_t* bytes_written) = 0;
  virtual size_t GetMaxCiphertextByteSize(cricket::MediaType media_type,
                                          size_t frame_size) = 0;

 protected:
  ~FrameEncryptorInterface() override = default;
};

}  // namespace webrtc
