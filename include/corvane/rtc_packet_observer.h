#pragma once

// The application's process-wide packet observer. The engine's packet-observer
// stages hand it every media packet they pass: outgoing packets through the
// encrypt operations, incoming packets through the decrypt operations, on the
// engine's network threads.

#include <cstddef>
#include <cstdint>

#include "corvane/corvane_api.h"

namespace vedodado {

// Each operation gets the packet's data pointer and length. It may change the
// bytes in place, or point `data` at other bytes and set `length`; those bytes
// must stay valid until the operation returns (the engine copies them).
class IPacketObserver {
 public:
  virtual void onAudioEncrypt(uint8_t** data, size_t* length) = 0;
  virtual void onAudioDecrypt(uint8_t** data, size_t* length) = 0;
  virtual void onVideoEncrypt(uint8_t** data, size_t* length) = 0;
  virtual void onVideoDecrypt(uint8_t** data, size_t* length) = 0;

 protected:
  virtual ~IPacketObserver() = default;
};

}  // namespace vedodado

// Installs the process-wide packet observer, replacing any previous one; null
// removes it. When the call returns no stage calls the previous observer any
// more, so it must not be called from inside an observer operation. The
// application keeps the observer alive until it is replaced.
CORVANE_EXTERN_C_API void registerPacketObserver(vedodado::IPacketObserver* observer);
