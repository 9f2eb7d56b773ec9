#include "src/vexa/engine/media/vx_image_loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "rtc/util/base64.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/engine/media/image_fixtures.h"

namespace vexa {
namespace {

using corvane_test::RtcLogCapture;

struct LoadedImage {
  int32_t result = -2;
  int32_t width = 0;
  int32_t height = 0;
  int32_t length = 0;
  std::unique_ptr<uint8_t[]> buffer;

  uint8_t y(int x, int row) const { return buffer[static_cast<size_t>(row) * width + x]; }
  uint8_t u(int x, int row) const {
    return buffer[static_cast<size_t>(width) * height + static_cast<size_t>(row) * (width / 2) + x];
  }
  uint8_t v(int x, int row) const {
    return buffer[static_cast<size_t>(width) * height + static_cast<size_t>(width / 2) * (height / 2) +
                  static_cast<size_t>(row) * (width / 2) + x];
  }
  const uint8_t* rgba(int x, int row) const {
    return buffer.get() + (static_cast<size_t>(row) * width + x) * 4;
  }
};

LoadedImage LoadStill(const VXImageLoaderOptions& options, const std::string& bytes) {
  VXImageLoader loader(options);
  LoadedImage out;
  uint8_t* buffer = nullptr;
  out.result = loader.decode_with_data(reinterpret_cast<const uint8_t*>(bytes.data()),
                                       static_cast<int32_t>(bytes.size()), &out.width,
                                       &out.height, &buffer, &out.length, 16, 128, 128);
  out.buffer.reset(buffer);
  return out;
}

std::string EncodeStill(int32_t image_type, int w, int h) {
  if (image_type == 0) return corvane_test::EncodePng(w, h);
  if (image_type == 1) return corvane_test::EncodeJpeg(w, h);
  return corvane_test::EncodeGif(w, h);
}

const char* StillTypeName(int32_t image_type) {
  return image_type == 0 ? "png" : image_type == 1 ? "jpeg" : "gif";
}

// Red in limited-range BT.601 is Y 81, blue Y 41; JPEG loses a little.
bool IsRedY(uint8_t y) { return y > 70 && y < 92; }
bool IsBlueY(uint8_t y) { return y > 30 && y < 52; }

TEST(ImageLoaderTest, EveryFormatDecodesToTheRequestedSizeAndPath) {
  struct Case {
    int32_t width, height, keep_ratio, output_format;
    int32_t want_w, want_h;
    int32_t black_rows;  // rows of bars above (and below) the picture, I420 only
  };
  const Case cases[] = {
      {0, 0, 0, 0, 640, 480, 0},      // own size, direct
      {320, 240, 1, 0, 320, 240, 0},  // same aspect: direct even with keep_ratio
      {480, 480, 1, 0, 480, 480, 60},  // fit path: 480x360 centred
      {480, 480, 0, 0, 480, 480, 0},  // stretched
      {0, 0, 0, 1, 640, 480, 0},      // RGBA direct
      {480, 480, 1, 1, 480, 480, 60},  // RGBA fit path
  };
  for (int32_t type : {0, 1, 2}) {
    const std::string file = EncodeStill(type, 640, 480);
    ASSERT_FALSE(file.empty()) << StillTypeName(type);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(StillTypeName(type)) + " " + std::to_string(c.width) + "x" +
                   std::to_string(c.height) + " keep " + std::to_string(c.keep_ratio) +
                   " fmt " + std::to_string(c.output_format));
      VXImageLoaderOptions options;
      options.image_type = type;
      options.output_format = c.output_format;
      options.width = c.width;
      options.height = c.height;
      options.keep_ratio = c.keep_ratio;
      const LoadedImage img = LoadStill(options, file);
      ASSERT_EQ(img.result, 0);
      EXPECT_EQ(img.width, c.want_w);
      EXPECT_EQ(img.height, c.want_h);
      const int32_t want_len =
          c.output_format == 1 ? c.want_w * c.want_h * 4 : c.want_w * c.want_h * 3 / 2;
      ASSERT_EQ(img.length, want_len);
      const int mid = c.want_h / 2;
      if (c.output_format == 0) {
        EXPECT_TRUE(IsRedY(img.y(c.want_w / 8, mid))) << int(img.y(c.want_w / 8, mid));
        EXPECT_TRUE(IsBlueY(img.y(c.want_w * 7 / 8, mid))) << int(img.y(c.want_w * 7 / 8, mid));
        // Blue has a high U, red a high V.
        EXPECT_GT(img.u(c.want_w * 7 / 16, mid / 2), 200);
        EXPECT_GT(img.v(c.want_w / 16, mid / 2), 200);
        if (c.black_rows > 0) {
          for (int row : {0, c.black_rows - 1, c.want_h - 1}) {
            EXPECT_EQ(img.y(c.want_w / 8, row), 16) << row;
            EXPECT_EQ(img.y(c.want_w * 7 / 8, row), 16) << row;
            EXPECT_EQ(img.u(c.want_w / 16, row / 2), 128) << row;
            EXPECT_EQ(img.v(c.want_w / 16, row / 2), 128) << row;
          }
          EXPECT_TRUE(IsRedY(img.y(c.want_w / 8, c.black_rows + 2)));
        } else {
          EXPECT_TRUE(IsRedY(img.y(c.want_w / 8, 0)));
          EXPECT_TRUE(IsBlueY(img.y(c.want_w * 7 / 8, c.want_h - 1)));
        }
      } else {
        const uint8_t* red = img.rgba(c.want_w / 8, mid);
        const uint8_t* blue = img.rgba(c.want_w * 7 / 8, mid);
        EXPECT_GT(red[0], 220);
        EXPECT_LT(red[2], 40);
        EXPECT_LT(blue[0], 40);
        EXPECT_GT(blue[2], 220);
        EXPECT_EQ(red[3], 255);
        if (c.black_rows > 0) {
          const uint8_t* bar = img.rgba(c.want_w / 8, 0);
          EXPECT_LT(bar[0], 8);
          EXPECT_LT(bar[1], 8);
          EXPECT_LT(bar[2], 8);
        }
      }
    }
  }
}

TEST(ImageLoaderTest, OddSourceSizeNeverTakesTheFitPath) {
  for (int32_t type : {0, 1, 2}) {
    SCOPED_TRACE(StillTypeName(type));
    RtcLogCapture log;
    VXImageLoaderOptions options;
    options.image_type = type;
    options.width = 480;
    options.height = 480;
    options.keep_ratio = 1;
    const LoadedImage img = LoadStill(options, EncodeStill(type, 641, 480));
    ASSERT_EQ(img.result, 0);
    EXPECT_TRUE(log.Contains("origin resolution 641 * 480, pixfmt "));
    // Stretched: the picture reaches the first row.
    EXPECT_TRUE(IsRedY(img.y(60, 0))) << int(img.y(60, 0));
  }
}

TEST(ImageLoaderTest, CircleMaskOnlyOnI420) {
  VXImageLoaderOptions options;
  options.width = 100;
  options.height = 100;
  options.circled = 1;
  const std::string png = corvane_test::EncodePng(200, 200);
  {
    RtcLogCapture log;
    const LoadedImage img = LoadStill(options, png);
    ASSERT_EQ(img.result, 0);
    EXPECT_TRUE(log.Contains("Target set circled"));
    for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 99}, {99, 99}}) {
      EXPECT_EQ(img.y(x, y), 16) << x << "," << y;
    }
    EXPECT_EQ(img.u(0, 0), 128);
    EXPECT_EQ(img.v(49, 49), 128);
    EXPECT_EQ(img.y(49, 0), 16);  // just outside the circle
    EXPECT_NE(img.y(50, 0), 16);  // on the circle: kept
    EXPECT_TRUE(IsRedY(img.y(30, 50)));
    EXPECT_TRUE(IsBlueY(img.y(70, 50)));
    EXPECT_GT(img.u(30, 25), 200);  // blue chroma inside the circle
  }
  options.output_format = 1;
  const LoadedImage rgba = LoadStill(options, png);
  ASSERT_EQ(rgba.result, 0);
  EXPECT_GT(rgba.rgba(0, 0)[0], 220);  // corner keeps its red
}

TEST(ImageLoaderTest, OversizedPicturesAreRefusedFromTheHeader) {
  struct Case {
    int32_t type;
    std::string file;
  };
  const Case cases[] = {
      {0, corvane_test::PngWithHeaderSize(corvane_test::EncodePng(16, 16), 20000, 16)},
      {0, corvane_test::PngWithHeaderSize(corvane_test::EncodePng(16, 16), 5000, 5000)},
      {1, corvane_test::JpegWithHeaderSize(corvane_test::EncodeJpeg(16, 16), 16, 20000)},
      {1, corvane_test::JpegWithHeaderSize(corvane_test::EncodeJpeg(16, 16), 5000, 5000)},
      {2, corvane_test::GifWithImageSize(corvane_test::EncodeGif(16, 16), 20000, 16)},
      {2, corvane_test::GifWithImageSize(corvane_test::EncodeGif(16, 16), 5000, 5000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StillTypeName(c.type));
    ASSERT_FALSE(c.file.empty());
    RtcLogCapture log;
    VXImageLoaderOptions options;
    options.image_type = c.type;
    const LoadedImage img = LoadStill(options, c.file);
    EXPECT_EQ(img.result, -1);
    EXPECT_EQ(img.buffer, nullptr);
    EXPECT_EQ(log.Count(rtc::LS_WARNING, "image too large: "), 1);
    EXPECT_FALSE(log.Contains("error while decoding frame"));
  }
  // A requested output beyond the limits is refused too.
  VXImageLoaderOptions options;
  options.width = 20000;
  options.height = 16;
  RtcLogCapture log;
  const LoadedImage img = LoadStill(options, corvane_test::EncodePng(16, 16));
  EXPECT_EQ(img.result, -1);
  EXPECT_EQ(img.buffer, nullptr);
  EXPECT_TRUE(log.Contains("image too large: 20000 * 16"));
}

TEST(ImageLoaderTest, CorruptOrTruncatedDataNeverGivesABuffer) {
  for (int32_t type : {0, 1, 2}) {
    const std::string file = EncodeStill(type, 64, 48);
    const std::string cases[] = {
        file.substr(0, file.size() / 2),                 // truncated inside the pixels
        file.substr(0, 10),                              // truncated inside the header
        std::string(200, '\x5a'),                        // not a picture
        EncodeStill((type + 1) % 3, 64, 48),                  // another format
    };
    for (const std::string& bytes : cases) {
      SCOPED_TRACE(std::string(StillTypeName(type)) + " " + std::to_string(bytes.size()));
      RtcLogCapture log;
      VXImageLoaderOptions options;
      options.image_type = type;
      const LoadedImage img = LoadStill(options, bytes);
      EXPECT_EQ(img.result, -1);
      EXPECT_EQ(img.buffer, nullptr);
      EXPECT_EQ(log.Count(rtc::LS_ERROR, "error while decoding frame"), 1);
    }
  }
}

TEST(ImageLoaderTest, Base64InputEndsAtTheFirstCharacterOutsideTheAlphabet) {
  const std::string png = corvane_test::EncodePng(64, 48);
  const std::string text = vedodado::Base64Encode(png);
  struct Case {
    std::string input;
    int32_t want;
    bool error_line;
  };
  const Case cases[] = {
      {text, 0, false},
      {text + std::string(1, '\0') + "garbage", 0, false},
      {text + "\n!!!!", 0, false},
      {"!!!!" + text, -1, false},  // decodes to nothing: no log line
      {"not base64 at all", -1, true},  // "not" decodes to two bytes that are no PNG
      {text.substr(0, text.size() / 2), -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 16));
    RtcLogCapture log;
    VXImageLoaderOptions options;
    options.data_type = 0;
    const LoadedImage img = LoadStill(options, c.input);
    EXPECT_EQ(img.result, c.want);
    EXPECT_EQ(img.buffer != nullptr, c.want == 0);
    EXPECT_EQ(log.Contains("error while decoding frame"), c.error_line);
    if (c.want == 0) {
      EXPECT_EQ(img.width, 64);
      EXPECT_EQ(img.height, 48);
    }
  }
}

TEST(ImageLoaderTest, RefusalsBeforeDecoding) {
  const std::string png = corvane_test::EncodePng(16, 16);
  {
    RtcLogCapture log;
    VXImageLoaderOptions options;
    options.data_type = 2;
    EXPECT_EQ(LoadStill(options, png).result, -1);
    EXPECT_EQ(log.Count(rtc::LS_WARNING, "decode_with_data with invalid data type: 2"), 1);
  }
  {
    RtcLogCapture log;
    VXImageLoader loader(VXImageLoaderOptions{});
    EXPECT_EQ(loader.state(), 0);
    loader.Close();
    int32_t w = 0, h = 0, len = 0;
    uint8_t* buffer = nullptr;
    EXPECT_EQ(loader.decode_with_data(reinterpret_cast<const uint8_t*>(png.data()),
                                      static_cast<int32_t>(png.size()), &w, &h, &buffer, &len,
                                      16, 128, 128),
              -1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(log.Count(rtc::LS_ERROR, "init decoder error!"), 1);
  }
}

TEST(ImageLoaderTest, OneLoaderDecodesSeveralPicturesOfItsType) {
  VXImageLoader loader(VXImageLoaderOptions{.image_type = 2, .output_format = 1});
  for (int size : {8, 30}) {
    const std::string gif = corvane_test::EncodeGif(size, size, /*interlaced=*/size == 30);
    int32_t w = 0, h = 0, len = 0;
    uint8_t* buffer = nullptr;
    ASSERT_EQ(loader.decode_with_data(reinterpret_cast<const uint8_t*>(gif.data()),
                                      static_cast<int32_t>(gif.size()), &w, &h, &buffer, &len,
                                      16, 128, 128),
              0);
    std::unique_ptr<uint8_t[]> owned(buffer);
    EXPECT_EQ(w, size);
    EXPECT_EQ(len, size * size * 4);
    EXPECT_EQ(buffer[0], 255);                      // red on the left
    EXPECT_EQ(buffer[(size - 1) * 4 + 2], 255);     // blue on the right
    EXPECT_EQ(buffer[((size - 1) * size) * 4], 255);  // last row, left
  }
}

}  // namespace
}  // namespace vexa
