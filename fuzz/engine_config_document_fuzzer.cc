// Any engine configuration document, full or partial: the parse never
// crashes, a rejected text leaves the record as it was, and whatever is kept
// dumps and applies to a global context without fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_media_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool update = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  vexa::EngineConfigure config;
  config.ParseFull(R"({"targetCodec":"H264","engine_ANM":{"max_active_streams":3}})");
  const std::string before = config.Dump();
  const int result = update ? config.ParseUpdate(text) : config.ParseFull(text);
  if (result != 0 && result != -1) __builtin_trap();
  const std::string after = config.Dump();
  if (result == -1 && after != before) __builtin_trap();
  if (after.empty()) __builtin_trap();
  vexa::VXGlobalContext context;
  if (update) {
    vexa::EngineConfigure::ApplyNetworkUpdate(config, context);
  } else {
    vexa::EngineConfigure::Apply(config, context);
  }
  const vexa::VXNetworkSettings& network = context.settings().network;
  if (network.effective_max_bwe < 200) __builtin_trap();
  if (context.settings().Dump().empty()) __builtin_trap();
  return 0;
}
