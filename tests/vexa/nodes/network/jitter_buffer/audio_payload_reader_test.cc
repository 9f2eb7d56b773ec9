#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_payload_reader.h"

namespace vexa {
namespace {

constexpr uint8_t kSilkWb20Mono = 0x48;  // SILK-only, 20 ms, mono, one frame

// A code-3 Opus packet of one frame with `padding` as its padding bytes.
std::vector<uint8_t> PaddedOpus(const std::vector<uint8_t>& frame,
                                const std::vector<uint8_t>& padding, uint8_t toc = kSilkWb20Mono) {
  std::vector<uint8_t> p{static_cast<uint8_t>(toc | 0x3), 0x41,
                         static_cast<uint8_t>(padding.size())};
  p.insert(p.end(), frame.begin(), frame.end());
  p.insert(p.end(), padding.begin(), padding.end());
  return p;
}

TEST(AudioPayloadReaderTest, OpusFrameCountsAndDurations) {
  struct Case {
    std::vector<uint8_t> payload;
    int32_t frames;
    int32_t samples_48k;  // PacketDurationSamples, mono Opus at 48 kHz
  };
  const uint8_t silk40 = 0x50;
  for (const Case& c : {Case{{kSilkWb20Mono, 1, 2, 3}, 1, 960},
                        Case{{kSilkWb20Mono | 1, 1, 2}, 2, 1920},
                        Case{{kSilkWb20Mono | 3, 0x03, 1, 2, 3}, 3, 2880},
                        Case{{static_cast<uint8_t>(silk40 | 3), 0x06, 1, 2}, 6, 0},  // 240 ms
                        Case{{kSilkWb20Mono | 3}, -4, 0},
                        Case{{0xF8, 1, 2}, 1, 960},   // CELT 20 ms
                        Case{{0x78, 1, 2}, 1, 960}}) {  // hybrid 20 ms
    EXPECT_EQ(OpusFrameCount(c.payload.data(), c.payload.size()), c.frames);
    AudioCodecInfo info;
    EXPECT_EQ(PacketDurationSamples(info, c.payload.data(), c.payload.size(), false, false),
              c.samples_48k)
        << static_cast<int>(c.payload[0]);
  }
  EXPECT_EQ(OpusFrameCount(nullptr, 0), -1);
}

TEST(AudioPayloadReaderTest, OtherCodecDurations) {
  struct Case {
    int32_t codec;
    int32_t rate;
    int32_t channels;
    size_t size;
    int32_t samples;
  };
  for (const Case& c : {Case{10000, 48000, 2, 1920, 480}, Case{10002, 8000, 1, 160, 160},
                        Case{10003, 8000, 2, 160, 80}, Case{10004, 44100, 2, 300, 1024},
                        Case{10005, 16000, 1, 60, 320}, Case{10005, 32000, 1, 60, 640},
                        Case{10005, 24000, 1, 60, 0}, Case{10000, 48000, 3, 1920, 0},
                        Case{12345, 48000, 1, 100, 0}}) {
    AudioCodecInfo info;
    info.codec_id = c.codec;
    info.sample_rate_hz = c.rate;
    info.channels = c.channels;
    std::vector<uint8_t> payload(c.size, 0);
    EXPECT_EQ(PacketDurationSamples(info, payload.data(), payload.size(), false, false), c.samples)
        << c.codec << "@" << c.rate;
  }
}

TEST(AudioPayloadReaderTest, PaddingLengthCoding) {
  const std::vector<uint8_t> none{kSilkWb20Mono | 3, 0x41, 0};
  EXPECT_EQ(OpusPaddingLength(none.data(), none.size()), 0);
  std::vector<uint8_t> big{kSilkWb20Mono | 3, 0x41, 255, 10};
  big.resize(264, 0);
  EXPECT_EQ(OpusPaddingLength(big.data(), big.size()), 0);  // not below the size
  big.resize(265, 0);
  EXPECT_EQ(OpusPaddingLength(big.data(), big.size()), 264);
  const std::vector<uint8_t> runs_off{kSilkWb20Mono | 3, 0x41, 255};
  EXPECT_EQ(OpusPaddingLength(runs_off.data(), runs_off.size()), 0);
  const std::vector<uint8_t> no_flag{kSilkWb20Mono | 3, 0x01, 5, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(OpusPaddingLength(no_flag.data(), no_flag.size()), 0);
}

TEST(AudioPayloadReaderTest, PaddingRedundancyHeaders) {
  struct Case {
    uint8_t header;
    uint8_t first_frame_byte;
    bool has_padding_redundancy;
    bool has_redundant_copy;
    int32_t distance;
    int32_t frames_to_decode;
  };
  for (const Case& c : {Case{0x14, 0x00, true, true, 4, 2},     // type 5: 4 frames back
                        Case{0x10, 0x00, true, true, 2, 2},     // type 4
                        Case{0x1C, 0x00, true, true, 16, 2},    // type 7
                        Case{0x30, 0x00, false, false, 0, 1},   // type 12: invalid
                        Case{0x30, 0x40, false, true, 1, 1},    // invalid, LBRR present
                        Case{0x0C, 0x00, true, false, 0, 2},    // type 3: no earlier copy
                        Case{0x0C, 0x40, true, true, 1, 2}}) {  // type 3, LBRR fallback
    const auto p = PaddedOpus({c.first_frame_byte, 0x11, 0x22}, {c.header, 0, 0, 0});
    SCOPED_TRACE(static_cast<int>(c.header));
    EXPECT_EQ(HasPaddingRedundancy(p.data(), p.size()), c.has_padding_redundancy);
    EXPECT_EQ(HasRedundantCopy(10001, p.data(), p.size(), true), c.has_redundant_copy);
    EXPECT_EQ(RedundancyDistance(10001, p.data(), p.size(), true), c.distance);
    EXPECT_EQ(FramesToDecode(10001, 2, p.data(), p.size(), false, true), c.frames_to_decode);
    EXPECT_EQ(FramesToDecode(10001, 0, p.data(), p.size(), false, true), 1);
    EXPECT_EQ(FramesToDecode(10001, 2, p.data(), p.size(), true, true), 1);
  }
  const auto p = PaddedOpus({0, 1, 2}, {0x14, 0, 0, 0});
  EXPECT_EQ(RedundancyDistance(10004, p.data(), p.size(), true), -1);
  EXPECT_EQ(RedundancyDistance(10001, p.data(), p.size(), false), 1);
  EXPECT_FALSE(HasRedundantCopy(10004, p.data(), p.size(), true));
  EXPECT_FALSE(HasRedundantCopy(10001, p.data(), 2, true));
}

TEST(AudioPayloadReaderTest, PaddingFrameCopyFlag) {
  struct Case {
    std::vector<uint8_t> padding;
    bool copy;
  };
  for (const Case& c : {Case{{0x04, 1, 0}, true},            // type 1: byte after h
                        Case{{0x04, 0, 0}, false},
                        Case{{0x0C, 9, 1, 0}, true},         // type 3: one per-frame byte first
                        Case{{0x0C, 9, 0, 0}, false},
                        Case{{0x05, 2, 7, 7, 1}, true},      // flag set: L = 2, e = 4
                        Case{{0x05, 9, 1}, false},           // e beyond the padding
                        Case{{0x04}, false}}) {
    const auto p = PaddedOpus({0, 1, 2}, c.padding);
    EXPECT_EQ(HasPaddingFrameCopy(10001, p.data(), p.size(), true), c.copy)
        << ::testing::PrintToString(c.padding);
    EXPECT_FALSE(HasPaddingFrameCopy(10001, p.data(), p.size(), false));
  }
}

TEST(AudioPayloadReaderTest, InbandFecDetection) {
  struct Case {
    std::vector<uint8_t> payload;
    bool lbrr;
  };
  for (const Case& c : {Case{{kSilkWb20Mono, 0x40, 1, 2}, true},
                        Case{{kSilkWb20Mono, 0x80, 1, 2}, false},
                        Case{{kSilkWb20Mono | 0x04, 0x10, 1, 2}, true},  // stereo side bit
                        Case{{kSilkWb20Mono, 0x10, 1, 2}, false},
                        Case{{0x58, 0x10, 1, 2}, true},                 // 60 ms: n = 4
                        Case{{0xF8, 0x40, 1, 2}, false},                 // CELT only
                        Case{{kSilkWb20Mono, 0x40}, false},              // frame of one byte
                        Case{{kSilkWb20Mono | 1, 0x40, 1, 2}, false},    // odd code-1 split
                        Case{{kSilkWb20Mono | 1, 0x40, 1, 2, 3}, true},
                        Case{{kSilkWb20Mono | 2, 2, 0x40, 1, 9}, true},
                        Case{{kSilkWb20Mono | 2, 9, 0x40}, false},       // length past the end
                        Case{{kSilkWb20Mono | 3, 0x82, 2, 0x40, 1, 3, 4}, true},  // VBR
                        Case{{kSilkWb20Mono | 3, 0x03, 0x40, 1}, false}}) {       // 2 % 3
    EXPECT_EQ(OpusPacketHasLbrr(c.payload.data(), c.payload.size()), c.lbrr)
        << ::testing::PrintToString(c.payload);
  }
  EXPECT_FALSE(OpusPacketHasLbrr(nullptr, 4));
  // A FEC copy's duration needs LBRR unless padding redundancy is in use.
  AudioCodecInfo info;
  const std::vector<uint8_t> fec{kSilkWb20Mono, 0x40, 1, 2};
  const std::vector<uint8_t> plain{kSilkWb20Mono, 0x80, 1, 2};
  EXPECT_EQ(PacketDurationSamples(info, fec.data(), fec.size(), true, false), 960);
  EXPECT_EQ(PacketDurationSamples(info, plain.data(), plain.size(), true, false), 0);
  EXPECT_EQ(PacketDurationSamples(info, plain.data(), plain.size(), true, true), 960);
}

TEST(AudioPayloadReaderTest, FrameLengthCoding) {
  int32_t len = 0;
  const uint8_t one[] = {100};
  EXPECT_EQ(OpusFrameLength(one, 1, &len), 1);
  EXPECT_EQ(len, 100);
  const uint8_t two[] = {252, 3};
  EXPECT_EQ(OpusFrameLength(two, 2, &len), 2);
  EXPECT_EQ(len, 264);
  EXPECT_EQ(OpusFrameLength(two, 1, &len), -1);
  EXPECT_EQ(len, -1);
}

}  // namespace
}  // namespace vexa
