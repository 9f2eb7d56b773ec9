// OpenGL ES 2.0 shader sources of the effect renderer's pixel conversions,
// keyed by (input pixel format, output pixel format).
#pragma once

#include <cstdint>

namespace vedodado {

struct PixelShaderEntry {
  int32_t input_format;
  int32_t output_format;
  const char* fragment_source;  // null in the terminating entry
  int32_t uses_conversion;      // 1 when the shader reads the colour-conversion uniforms
};

// The table, ended by an entry whose source is null.
const PixelShaderEntry* PixelShaderTable();
// The entry for a format pair, or null when there is no shader for it.
const PixelShaderEntry* FindPixelShader(int32_t input_format, int32_t output_format);
// Vertex shader shared by all entries.
const char* PixelShaderVertexSource();

}  // namespace vedodado
