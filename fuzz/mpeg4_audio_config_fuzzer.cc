// Parses fuzzed LATM "config" texts and rebuilds what they describe.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/vexa/base/vx_mpeg4_audio_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vexa::Mpeg4AudioConfig config;
  if (!vexa::ParseLatmConfigText(text, &config)) return 0;

  uint8_t decoder_config[4];
  vexa::BuildAacDecoderConfig(config, decoder_config, sizeof(decoder_config));

  // Rebuilding and parsing again keeps what fits the written fields.
  const std::string rebuilt = vexa::BuildLatmConfigText(config);
  vexa::Mpeg4AudioConfig again;
  if (!vexa::ParseLatmConfigText(rebuilt, &again)) std::abort();
  if (again.object_type != config.object_type) std::abort();
  return 0;
}
