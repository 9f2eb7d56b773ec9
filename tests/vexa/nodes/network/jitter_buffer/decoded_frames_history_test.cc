// Decoded frames history: bits per picture id and layer over the window.
#include <gtest/gtest.h>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_decoded_frames_history.h"
#include "tests/fakes/log_capture.h"

namespace vexa::video_coding {
namespace {

VXNetVideoLayerFrameId Id(int64_t picture_id, uint8_t layer = 0) {
  return VXNetVideoLayerFrameId{picture_id, layer};
}

TEST(DecodedFramesHistoryTest, RecordsAndQueries) {
  struct Case {
    const char* name;
    std::vector<int64_t> recorded;  // layer 0
    int64_t queried;
    bool decoded;
    bool warned;
  };
  const Case cases[] = {
      {"recorded", {10, 12}, 10, true, false},
      {"gap between", {10, 12}, 11, false, false},
      {"newest", {10, 12}, 12, true, false},
      {"after the newest", {10, 12}, 13, false, false},
      {"out of the window", {10, 10 + 8192}, 10, false, true},
      {"same id twice clears the rest", {10, 11, 11}, 10, false, false},
      {"wrap of the ring", {8190, 8193}, 8190, true, false},
      {"wrap clears between", {8190, 8193}, 8191, false, false},
  };
  for (const Case& c : cases) {
    vedodado::testing::LogCapture log;
    VXNetDecodedFramesHistory history(8192);
    for (int64_t id : c.recorded) history.InsertDecoded(Id(id), 3000, 7);
    EXPECT_EQ(history.WasDecoded(Id(c.queried)), c.decoded) << c.name;
    EXPECT_EQ(log.Matching("Referencing a frame out of the history window.").size(),
              c.warned ? 1u : 0u)
        << c.name;
  }
}

TEST(DecodedFramesHistoryTest, LayersLastFrameAndClear) {
  vedodado::testing::LogCapture log;
  VXNetDecodedFramesHistory history(8192);
  EXPECT_FALSE(history.WasDecoded(Id(1, 2)));
  EXPECT_EQ(history.GetLastDecodedFrameId(), nullptr);
  history.InsertDecoded(Id(5, 2), 9000, 44);
  EXPECT_TRUE(history.WasDecoded(Id(5, 2)));
  EXPECT_FALSE(history.WasDecoded(Id(5, 0)));
  EXPECT_FALSE(history.WasDecoded(Id(5, 1)));
  ASSERT_NE(history.GetLastDecodedFrameId(), nullptr);
  EXPECT_EQ(*history.GetLastDecodedFrameId(), Id(5, 2));
  EXPECT_EQ(history.GetLastDecodedFrameTimestamp(), 9000u);
  EXPECT_EQ(history.GetLastDecodedSeqNum(), 44);
  history.Clear();
  EXPECT_FALSE(history.WasDecoded(Id(5, 2)));
  EXPECT_EQ(history.GetLastDecodedFrameTimestamp(), 0u);
  EXPECT_EQ(history.GetLastDecodedSeqNum(), 0);
  EXPECT_EQ(history.GetLastDecodedFrameId(), nullptr);
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace vexa::video_coding
