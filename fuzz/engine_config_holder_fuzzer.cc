// The media engine's configuration text as it arrives from the service:
// the holder keeps it only when it parses as a JSON object.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "rtc/engine/quill_rtc_component_manager.h"
#include "src/vexa/base/quill_basic_engine_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* context = new std::shared_ptr<vedodado::EngineContext>(
      std::make_shared<vedodado::EngineContext>());
  vedodado::MediaEngineConfigHolder holder(*context);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool accepted = holder.Set(text);
  // A fresh holder keeps an accepted text and stays empty otherwise.
  if (accepted ? holder.Get() != text : !holder.Get().empty()) __builtin_trap();
  return 0;
}
