#include "rtc/media/pixel_conversion_shaders.h"

namespace vedodado {
namespace {

constexpr const char kVertex[] =
    "attribute vec4 attPosition;\n"
    "attribute vec2 attUV;\n"
    "uniform mat4 u_vertMatrix;\n"
    "uniform mat4 u_texMatrix;\n"
    "varying vec2 textureCoordinate;\n"
    "void main() {\n"
    "  gl_Position = u_vertMatrix * attPosition;\n"
    "  textureCoordinate = (u_texMatrix * vec4(attUV.x, attUV.y, 0.0, 1.0)).xy;\n"
    "}\n";

#define FRAGMENT_HEAD \
  "precision mediump float;\n" \
  "varying vec2 textureCoordinate;\n" \
  "uniform sampler2D u_inputTexture1;\n"

#define CONVERSION_UNIFORMS \
  "uniform vec4 u_rangeMin;\n" \
  "uniform vec4 u_rangeMax;\n" \
  "uniform mat4 u_yuvMat;\n" \
  "uniform vec2 u_outputSize;\n"

constexpr const char kSwapRedBlue[] = FRAGMENT_HEAD
    "void main() {\n"
    "  gl_FragColor = texture2D(u_inputTexture1, textureCoordinate).bgra;\n"
    "}\n";

constexpr const char kCopy[] = FRAGMENT_HEAD
    "void main() {\n"
    "  gl_FragColor = texture2D(u_inputTexture1, textureCoordinate);\n"
    "}\n";

constexpr const char kCopyExternal[] =
    "#extension GL_OES_EGL_image_external : require\n"
    "precision mediump float;\n"
    "varying vec2 textureCoordinate;\n"
    "uniform samplerExternalOES u_inputTexture1;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(u_inputTexture1, textureCoordinate);\n"
    "}\n";

// Each texel holds two pixels as (Y0, U, Y1, V).
constexpr const char kPacked422ToRgb[] = FRAGMENT_HEAD CONVERSION_UNIFORMS
    "void main() {\n"
    "  float cx = 1.0 / u_outputSize.x;\n"
    "  float odd = floor(mod(textureCoordinate.x * u_outputSize.x, 2.0));\n"
    "  vec4 texel = texture2D(u_inputTexture1,\n"
    "      vec2(textureCoordinate.x + 0.5 * cx - odd * cx, textureCoordinate.y));\n"
    "  float luma = odd < 0.5 ? texel.r : texel.b;\n"
    "  vec4 yuv = clamp(vec4(luma, texel.g, texel.a, 1.0), u_rangeMin, u_rangeMax);\n"
    "  gl_FragColor = yuv * u_yuvMat;\n"
    "}\n";

constexpr const char kThreePlaneToRgb[] = FRAGMENT_HEAD CONVERSION_UNIFORMS
    "uniform sampler2D u_inputTexture2;\n"
    "uniform sampler2D u_inputTexture3;\n"
    "void main() {\n"
    "  vec4 yuv = vec4(texture2D(u_inputTexture1, textureCoordinate).r,\n"
    "                  texture2D(u_inputTexture2, textureCoordinate).r,\n"
    "                  texture2D(u_inputTexture3, textureCoordinate).r, 1.0);\n"
    "  gl_FragColor = clamp(yuv, u_rangeMin, u_rangeMax) * u_yuvMat;\n"
    "}\n";

constexpr const char kTwoPlaneToRgb[] = FRAGMENT_HEAD CONVERSION_UNIFORMS
    "uniform sampler2D u_inputTexture2;\n"
    "void main() {\n"
    "  vec4 chroma = texture2D(u_inputTexture2, textureCoordinate);\n"
    "  vec4 yuv = vec4(texture2D(u_inputTexture1, textureCoordinate).r, chroma.r, chroma.a, 1.0);\n"
    "  gl_FragColor = clamp(yuv, u_rangeMin, u_rangeMax) * u_yuvMat;\n"
    "}\n";

// Output: upper two thirds luma, lower third interleaved U/V.
constexpr const char kRgbToInterleavedYuv[] = FRAGMENT_HEAD CONVERSION_UNIFORMS
    "void main() {\n"
    "  float x = textureCoordinate.x;\n"
    "  float y = textureCoordinate.y;\n"
    "  if (y < 2.0 / 3.0) {\n"
    "    vec4 c = texture2D(u_inputTexture1, vec2(x, y * 1.5)) * u_yuvMat;\n"
    "    gl_FragColor = vec4(c.x);\n"
    "  } else {\n"
    "    float cx = 1.0 / u_outputSize.x;\n"
    "    float odd = floor(mod(x * u_outputSize.x, 2.0));\n"
    "    vec4 c = texture2D(u_inputTexture1, vec2(x - odd * cx, (y - 2.0 / 3.0) * 3.0)) * u_yuvMat;\n"
    "    gl_FragColor = vec4(odd < 0.5 ? c.y : c.z);\n"
    "  }\n"
    "}\n";

// Output: upper two thirds luma, then U, then V; each chroma row holds two
// input rows side by side.
constexpr const char kRgbToThreePlaneYuv[] = FRAGMENT_HEAD CONVERSION_UNIFORMS
    "void main() {\n"
    "  float x = textureCoordinate.x;\n"
    "  float y = textureCoordinate.y;\n"
    "  if (y < 2.0 / 3.0) {\n"
    "    vec4 c = texture2D(u_inputTexture1, vec2(x, y * 1.5)) * u_yuvMat;\n"
    "    gl_FragColor = vec4(c.x);\n"
    "  } else {\n"
    "    float side = x < 0.5 ? 0.0 : 1.0;\n"
    "    float sx = (x - side * 0.5) * 2.0;\n"
    "    if (y < 5.0 / 6.0) {\n"
    "      vec4 c = texture2D(u_inputTexture1,\n"
    "          vec2(sx, (y - 2.0 / 3.0) * 6.0 + side / u_outputSize.y)) * u_yuvMat;\n"
    "      gl_FragColor = vec4(c.y);\n"
    "    } else {\n"
    "      vec4 c = texture2D(u_inputTexture1,\n"
    "          vec2(sx, (y - 5.0 / 6.0) * 6.0 + side / u_outputSize.y)) * u_yuvMat;\n"
    "      gl_FragColor = vec4(c.z);\n"
    "    }\n"
    "  }\n"
    "}\n";

constexpr PixelShaderEntry kTable[] = {
    {3, 1, kSwapRedBlue, 0},        {4, 1, kSwapRedBlue, 0},
    {5, 1, kPacked422ToRgb, 1},     {6, 1, kThreePlaneToRgb, 1},
    {7, 1, kTwoPlaneToRgb, 1},      {1, 1, kCopy, 0},
    {8, 1, kCopyExternal, 0},       {9, 1, kCopy, 0},
    {1, 7, kRgbToInterleavedYuv, 1}, {1, 6, kRgbToThreePlaneYuv, 1},
    {0, 0, nullptr, 0},
};

}  // namespace

const PixelShaderEntry* PixelShaderTable() { return kTable; }

const PixelShaderEntry* FindPixelShader(int32_t input_format, int32_t output_format) {
  for (const PixelShaderEntry* e = kTable; e->fragment_source != nullptr; ++e) {
    if (e->input_format == input_format && e->output_format == output_format) return e;
  }
  return nullptr;
}

const char* PixelShaderVertexSource() { return kVertex; }

}  // namespace vedodado
