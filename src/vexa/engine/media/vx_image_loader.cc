#include "src/vexa/engine/media/vx_image_loader.h"

#include <gif_lib.h>
#include <png.h>

// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_argb.h>

#include "rtc/util/base64.h"
#include "src/vexa/core/vx_video_frame.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

// One decoded picture, packed rows.
struct ImgLoaderPicture {
  int32_t width = 0;
  int32_t height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int32_t bytes_per_pixel = 0;
  std::vector<uint8_t> pixels;
};

enum class ImgLoaderResult { kPicture, kNoPicture, kError, kTooLarge };

bool ImgLoaderSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= VXImageLoader::kMaxImageSide &&
         height <= VXImageLoader::kMaxImageSide &&
         width * height <= VXImageLoader::kMaxImagePixels;
}

ImgLoaderResult ImgLoaderDecodePng(const uint8_t* data, size_t size, ImgLoaderPicture* out) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    png_image_free(&image);
    return ImgLoaderResult::kError;
  }
  if (!ImgLoaderSizeAllowed(image.width, image.height)) {
    out->width = static_cast<int32_t>(std::min<png_uint_32>(image.width, INT32_MAX));
    out->height = static_cast<int32_t>(std::min<png_uint_32>(image.height, INT32_MAX));
    png_image_free(&image);
    return ImgLoaderResult::kTooLarge;
  }
  image.format = PNG_FORMAT_RGBA;
  out->width = static_cast<int32_t>(image.width);
  out->height = static_cast<int32_t>(image.height);
  out->format = AV_PIX_FMT_RGBA;
  out->bytes_per_pixel = 4;
  out->pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return ImgLoaderResult::kError;
  }
  return ImgLoaderResult::kPicture;
}

struct ImgLoaderJpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void ImgLoaderJpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ImgLoaderJpegError*>(info->err)->jump, 1);
}

// Corrupt-data warnings (a truncated stream among them) fail the picture
// instead of handing out grey rows.
void ImgLoaderJpegMessage(j_common_ptr info, int level) {
  if (level < 0) ImgLoaderJpegFail(info);
}

// Everything the jump may skip lives in `out` or `state`, outside this frame.
struct ImgLoaderJpegState {
  jpeg_decompress_struct info;
  ImgLoaderJpegError error;
  bool too_large = false;
};

ImgLoaderResult ImgLoaderDecodeJpeg(const uint8_t* data, size_t size, ImgLoaderPicture* out) {
  auto state = std::make_unique<ImgLoaderJpegState>();
  jpeg_decompress_struct* info = &state->info;
  info->err = jpeg_std_error(&state->error.base);
  state->error.base.error_exit = ImgLoaderJpegFail;
  state->error.base.emit_message = ImgLoaderJpegMessage;
  if (setjmp(state->error.jump)) {
    jpeg_destroy_decompress(info);
    return state->too_large ? ImgLoaderResult::kTooLarge : ImgLoaderResult::kError;
  }
  jpeg_create_decompress(info);
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  jpeg_read_header(info, TRUE);
  out->width = static_cast<int32_t>(std::min<JDIMENSION>(info->image_width, INT32_MAX));
  out->height = static_cast<int32_t>(std::min<JDIMENSION>(info->image_height, INT32_MAX));
  if (!ImgLoaderSizeAllowed(info->image_width, info->image_height)) {
    state->too_large = true;
    jpeg_destroy_decompress(info);
    return ImgLoaderResult::kTooLarge;
  }
  info->out_color_space = JCS_RGB;
  jpeg_start_decompress(info);
  if (info->output_components != 3 ||
      !ImgLoaderSizeAllowed(info->output_width, info->output_height)) {
    jpeg_destroy_decompress(info);
    return ImgLoaderResult::kError;
  }
  out->width = static_cast<int32_t>(info->output_width);
  out->height = static_cast<int32_t>(info->output_height);
  out->format = AV_PIX_FMT_RGB24;
  out->bytes_per_pixel = 3;
  out->pixels.resize(static_cast<size_t>(out->width) * out->height * 3);
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = out->pixels.data() + static_cast<size_t>(info->output_scanline) * out->width * 3;
    if (jpeg_read_scanlines(info, &row, 1) != 1) {
      jpeg_destroy_decompress(info);
      return ImgLoaderResult::kError;
    }
  }
  jpeg_finish_decompress(info);
  jpeg_destroy_decompress(info);
  return ImgLoaderResult::kPicture;
}

struct ImgLoaderGifSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int ImgLoaderGifRead(GifFileType* gif, GifByteType* buffer, int count) {
  auto* source = static_cast<ImgLoaderGifSource*>(gif->UserData);
  if (count <= 0) return 0;
  const size_t take = std::min(static_cast<size_t>(count), source->size - source->pos);
  std::memcpy(buffer, source->data + source->pos, take);
  source->pos += take;
  return static_cast<int>(take);
}

struct ImgLoaderGifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// The first image of the file, with its graphic-control transparency.
ImgLoaderResult ImgLoaderDecodeGif(const uint8_t* data, size_t size, ImgLoaderPicture* out) {
  ImgLoaderGifSource source{data, size, 0};
  int error = 0;
  std::unique_ptr<GifFileType, ImgLoaderGifCloser> gif(
      DGifOpen(&source, ImgLoaderGifRead, &error));
  if (!gif) return ImgLoaderResult::kError;
  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return ImgLoaderResult::kError;
    if (record == TERMINATE_RECORD_TYPE) return ImgLoaderResult::kNoPicture;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return ImgLoaderResult::kError;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
          transparent = control.TransparentColor;
        }
      }
      while (block) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return ImgLoaderResult::kError;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) return ImgLoaderResult::kError;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return ImgLoaderResult::kError;
    const GifImageDesc& desc = gif->Image;
    out->width = desc.Width;
    out->height = desc.Height;
    if (!ImgLoaderSizeAllowed(desc.Width, desc.Height)) {
      return desc.Width > 0 && desc.Height > 0 ? ImgLoaderResult::kTooLarge
                                               : ImgLoaderResult::kError;
    }
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) return ImgLoaderResult::kError;
    const size_t w = static_cast<size_t>(desc.Width);
    const size_t h = static_cast<size_t>(desc.Height);
    std::vector<GifPixelType> indices(w * h);
    if (desc.Interlace) {
      static constexpr int kStart[4] = {0, 4, 2, 1};
      static constexpr int kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (size_t y = kStart[pass]; y < h; y += kStep[pass]) {
          if (DGifGetLine(gif.get(), indices.data() + y * w, static_cast<int>(w)) == GIF_ERROR) {
            return ImgLoaderResult::kError;
          }
        }
      }
    } else {
      for (size_t y = 0; y < h; ++y) {
        if (DGifGetLine(gif.get(), indices.data() + y * w, static_cast<int>(w)) == GIF_ERROR) {
          return ImgLoaderResult::kError;
        }
      }
    }
    out->format = AV_PIX_FMT_RGBA;
    out->bytes_per_pixel = 4;
    out->pixels.resize(w * h * 4);
    for (size_t i = 0; i < w * h; ++i) {
      const int index = indices[i] < map->ColorCount ? indices[i] : 0;
      const GifColorType& c = map->Colors[index];
      uint8_t* p = out->pixels.data() + i * 4;
      p[0] = c.Red;
      p[1] = c.Green;
      p[2] = c.Blue;
      p[3] = indices[i] == transparent ? 0 : 255;
    }
    return ImgLoaderResult::kPicture;
  }
}

bool ImgLoaderIsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '/' || c == '=';
}

// The text ends at its first NUL or character outside the alphabet; a last
// group without its padding is completed.
std::string ImgLoaderDecodeBase64(const uint8_t* data, size_t length) {
  size_t end = 0;
  while (end < length && ImgLoaderIsBase64Char(static_cast<char>(data[end]))) ++end;
  std::string text(reinterpret_cast<const char*>(data), end);
  if (text.find('=') == std::string::npos && text.size() % 4 >= 2) {
    text.append(4 - text.size() % 4, '=');
  }
  return vedodado::Base64DecodeStrict(text);
}

struct ImgLoaderSwsFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// A picture buffer of FFmpeg's image layout, freed with the converter.
struct ImgLoaderConverted {
  uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
  int linesize[4] = {0, 0, 0, 0};
  ~ImgLoaderConverted() { av_freep(&data[0]); }
};

bool ImgLoaderConvert(const ImgLoaderPicture& picture, int32_t width, int32_t height,
                      AVPixelFormat format, ImgLoaderConverted* converted) {
  std::unique_ptr<SwsContext, ImgLoaderSwsFree> context(
      sws_getContext(picture.width, picture.height, picture.format, width, height, format,
                     SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!context) return false;
  if (av_image_alloc(converted->data, converted->linesize, width, height, format, 32) < 0) {
    return false;
  }
  const uint8_t* source[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
  const int source_stride[4] = {picture.width * picture.bytes_per_pixel, 0, 0, 0};
  return sws_scale(context.get(), source, source_stride, 0, picture.height, converted->data,
                   converted->linesize) > 0;
}

void ImgLoaderCopyPlane(const uint8_t* src, int src_stride, uint8_t* dst, int32_t width,
                        int32_t rows) {
  for (int32_t y = 0; y < rows; ++y) {
    std::memcpy(dst + static_cast<size_t>(y) * width, src + static_cast<ptrdiff_t>(y) * src_stride,
                static_cast<size_t>(width));
  }
}

// Writes a w x h I420 picture given by plane pointers and strides into `dst`
// as packed Y, U and V planes.
void ImgLoaderCopyI420(const uint8_t* const src[3], const int src_stride[3], uint8_t* dst,
                       int32_t w, int32_t h) {
  RTC_LOG(LS_VERBOSE) << "Target is i420";
  uint8_t* u = dst + static_cast<size_t>(w) * h;
  uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
  ImgLoaderCopyPlane(src[0], src_stride[0], dst, w, h);
  ImgLoaderCopyPlane(src[1], src_stride[1], u, w / 2, h / 2);
  ImgLoaderCopyPlane(src[2], src_stride[2], v, w / 2, h / 2);
}

void ImgLoaderCircleMask(uint8_t* buffer, int32_t w, int32_t h, uint8_t fill_y, uint8_t fill_u,
                         uint8_t fill_v) {
  const int64_t r = w / 2;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (r * r < (r - x) * (r - x) + (r - y) * (r - y)) {
        buffer[static_cast<size_t>(y) * w + x] = fill_y;
      }
    }
  }
  const int64_t rc = w / 4;
  const int32_t cw = w / 2;
  const int32_t ch = h / 2;
  uint8_t* u = buffer + static_cast<size_t>(w) * h;
  uint8_t* v = u + static_cast<size_t>(cw) * ch;
  for (int32_t y = 0; y < ch; ++y) {
    for (int32_t x = 0; x < cw; ++x) {
      if (rc * rc < (rc - x) * (rc - x) + (rc - y) * (rc - y)) {
        u[static_cast<size_t>(y) * cw + x] = fill_u;
        v[static_cast<size_t>(y) * cw + x] = fill_v;
      }
    }
  }
}

}  // namespace

VXImageLoader::VXImageLoader(const VXImageLoaderOptions& options) : options_(options) {
  state_ = open_decoder();
}

VXImageLoader::~VXImageLoader() { Close(); }

int32_t VXImageLoader::open_decoder() {
  if (options_.width != 0) target_width_ = options_.width;
  if (options_.height != 0) target_height_ = options_.height;
  target_format_ = options_.output_format == 1 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_YUV420P;
  // Every image type has its decoder (PNG, JPEG, else GIF), linked in.
  return 0;
}

void VXImageLoader::Close() { state_ = -1; }

int32_t VXImageLoader::decode_with_data(const uint8_t* data, int32_t length, int32_t* out_width,
                                        int32_t* out_height, uint8_t** out_buffer,
                                        int32_t* out_length, uint8_t fill_y, uint8_t fill_u,
                                        uint8_t fill_v) {
  if (state_ == -1) {
    RTC_LOG(LS_ERROR) << "init decoder error!";
    return -1;
  }
  if (!data || length <= 0 || !out_width || !out_height || !out_buffer || !out_length) return -1;

  std::string decoded;
  const uint8_t* bytes = data;
  size_t size = static_cast<size_t>(length);
  if (options_.data_type == 0) {
    decoded = ImgLoaderDecodeBase64(data, size);
    if (decoded.empty()) return -1;
    bytes = reinterpret_cast<const uint8_t*>(decoded.data());
    size = decoded.size();
  } else if (options_.data_type != 1) {
    RTC_LOG(LS_WARNING) << "decode_with_data with invalid data type: " << options_.data_type;
    return -1;
  }

  ImgLoaderPicture picture;
  ImgLoaderResult result;
  if (options_.image_type == 0) {
    result = ImgLoaderDecodePng(bytes, size, &picture);
  } else if (options_.image_type == 1) {
    result = ImgLoaderDecodeJpeg(bytes, size, &picture);
  } else {
    result = ImgLoaderDecodeGif(bytes, size, &picture);
  }
  std::string().swap(decoded);
  if (result == ImgLoaderResult::kTooLarge) {
    RTC_LOG(LS_WARNING) << "image too large: " << picture.width << " * " << picture.height;
    return -1;
  }
  if (result == ImgLoaderResult::kError) {
    RTC_LOG(LS_ERROR) << "error while decoding frame";
    return -1;
  }
  if (result == ImgLoaderResult::kNoPicture) return -1;

  const int32_t sw = picture.width;
  const int32_t sh = picture.height;
  const int32_t w = options_.width != 0 ? options_.width : sw;
  const int32_t h = options_.height != 0 ? options_.height : sh;
  *out_width = w;
  *out_height = h;
  if (!ImgLoaderSizeAllowed(w, h)) {
    RTC_LOG(LS_WARNING) << "image too large: " << w << " * " << h;
    return -1;
  }
  const bool rgba = target_format_ == AV_PIX_FMT_RGBA;
  const int64_t out_size = rgba ? int64_t{w} * h * 4 : int64_t{w} * h * 3 / 2;

  bool direct = false;
  if ((sw % 2) != 0 || (sh % 2) != 0) {
    RTC_LOG(LS_INFO) << "origin resolution " << sw << " * " << sh << ", pixfmt "
                     << static_cast<int>(picture.format);
    direct = true;
  } else if (int64_t{sw} * h == int64_t{w} * sh || options_.keep_ratio == 0) {
    direct = true;
  }

  if (direct) {
    ImgLoaderConverted converted;
    if (!ImgLoaderConvert(picture, w, h, static_cast<AVPixelFormat>(target_format_),
                          &converted)) {
      RTC_LOG(LS_ERROR) << "error while decoding frame";
      return -1;
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[out_size]());
    if (!rgba) {
      ImgLoaderCopyI420(converted.data, converted.linesize, buffer.get(), w, h);
      if (options_.circled != 0) {
        RTC_LOG(LS_VERBOSE) << "Target set circled";
        ImgLoaderCircleMask(buffer.get(), w, h, fill_y, fill_u, fill_v);
      }
    } else {
      RTC_LOG(LS_VERBOSE) << "target is rgba";
      ImgLoaderCopyPlane(converted.data[0], converted.linesize[0], buffer.get(), w * 4, h);
    }
    *out_buffer = buffer.release();
    *out_length = static_cast<int32_t>(out_size);
    return 0;
  }

  // Fit path: the whole picture in the largest centred rectangle of its own
  // aspect ratio, black bars around it.
  ImgLoaderConverted converted;
  if (!ImgLoaderConvert(picture, sw, sh, AV_PIX_FMT_YUV420P, &converted)) {
    RTC_LOG(LS_ERROR) << "error while decoding frame";
    return -1;
  }
  std::unique_ptr<VXVideoFrame> frame = VXVideoFrame::CreateFormat4(sw, sh);
  if (!frame || !frame->plane_data(0) || !frame->plane_data(1) || !frame->plane_data(2)) {
    RTC_LOG(LS_ERROR) << "fail to create i420 frame";
    return -1;
  }
  for (int plane = 0; plane < 3; ++plane) {
    const int32_t pw = plane == 0 ? sw : sw / 2;
    const int32_t ph = plane == 0 ? sh : sh / 2;
    for (int32_t row = 0; row < ph; ++row) {
      std::memcpy(frame->plane_data(plane) + static_cast<ptrdiff_t>(row) * frame->plane_stride(plane),
                  converted.data[plane] + static_cast<ptrdiff_t>(row) * converted.linesize[plane],
                  static_cast<size_t>(pw));
    }
  }
  std::unique_ptr<VXVideoFrame> scaled = frame->crop_and_scale(w, h, kVXScaleFit, nullptr, 3);
  if (!scaled) {
    RTC_LOG(LS_ERROR) << "fail to crop and scale frame";
    return -1;
  }
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[out_size]());
  if (!rgba) {
    const uint8_t* const planes[3] = {scaled->plane_data(0), scaled->plane_data(1),
                                      scaled->plane_data(2)};
    const int strides[3] = {scaled->plane_stride(0), scaled->plane_stride(1),
                            scaled->plane_stride(2)};
    ImgLoaderCopyI420(planes, strides, buffer.get(), w, h);
  } else {
    RTC_LOG(LS_VERBOSE) << "Target is rgba";
    libyuv::I420ToABGR(scaled->plane_data(0), scaled->plane_stride(0), scaled->plane_data(1),
                       scaled->plane_stride(1), scaled->plane_data(2), scaled->plane_stride(2),
                       buffer.get(), w * 4, w, h);
  }
  *out_buffer = buffer.release();
  *out_length = static_cast<int32_t>(out_size);
  return 0;
}

}  // namespace vexa
