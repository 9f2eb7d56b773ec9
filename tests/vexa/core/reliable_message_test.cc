#include <gtest/gtest.h>

#include <any>
#include <string>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_reliable_message.h"

namespace vexa {
namespace {

TEST(ReliableMessageTest, BooleanPayloads) {
  struct Case {
    const char* payload;
    bool ok;
    bool value;
  };
  const Case cases[] = {{"true", true, true}, {"false", true, false}, {"False", false, false},
                        {"true ", false, false}, {"", false, false}, {"1", false, false}};
  for (const Case& c : cases) {
    VXMultiSliceReliableMessage slice;
    VXVideoChangeCodecReliableMessage change;
    EXPECT_EQ(slice.parse(c.payload), c.ok) << c.payload;
    EXPECT_EQ(change.parse(c.payload), c.ok) << c.payload;
    EXPECT_EQ(slice.value(), c.value) << c.payload;
    EXPECT_EQ(change.value(), c.value) << c.payload;
  }
  VXMultiSliceReliableMessage sending;
  EXPECT_EQ(sending.serialize(), "true") << "sending always means true";
  EXPECT_EQ(sending.type(), 0);
  EXPECT_EQ(VXVideoChangeCodecReliableMessage().type(), 2);
  EXPECT_EQ(VXOnDemandBitmaskReliableMessage().serialize(), "");
}

TEST(ReliableMessageTest, OnDemandBitmask) {
  VXOnDemandBitmaskReliableMessage m;
  EXPECT_FALSE(m.parse("[{"));
  EXPECT_TRUE(m.parse("[]"));
  EXPECT_EQ(m.subvideo_bitmask(), 0u);
  EXPECT_TRUE(m.video_index_kbps().empty());

  const std::string payload = R"([
    {"StreamIds": ["a"], "Metadata": {"SubvideoIndex": 3, "VideoIndex": 1, "Subscribers": 4,
      "VideoKbpsHist": {"300": 2, "900": 0, "x": 5}, "VideoFpsHist": {"15": 1, "30": 3}}},
    {"StreamIds": ["b"], "Metadata": {"SubvideoIndex": 40, "VideoIndex": 2, "Subscribers": 1,
      "VideoKbpsHist": {}, "VideoFpsHist": {"7": 0}}},
    {"StreamIds": ["c"], "Metadata": {"SubvideoIndex": 0, "VideoIndex": 1, "Subscribers": 9,
      "VideoKbpsHist": {"2000": 1}}},
    {"StreamIds": ["d"], "Metadata": {"SubvideoIndex": 255, "VideoIndex": 7}}
  ])";
  ASSERT_TRUE(m.parse(payload));
  EXPECT_EQ(m.subvideo_bitmask(), (1u << 3) | 1u) << "40 sets no bit; 255 is skipped";
  EXPECT_EQ(m.stream_id(), "d") << "every element overwrites the stream id";
  EXPECT_EQ(m.video_index_kbps(), (std::map<int, int>{{1, 300}, {2, 0}}));
  EXPECT_EQ(m.video_index_fps(), (std::map<int, int>{{1, 30}, {2, 0}}));
  EXPECT_EQ(m.video_index_subscribers(), (std::map<int, int>{{1, 4}, {2, 1}}))
      << "the first entry of a video index stays";
}

TEST(ReliableMessageTest, WrappedIntoAnEngineMessage) {
  VXMultiSliceReliableMessage slice;
  VXNode sender;
  VXMessage message(1);
  to_vx_message(slice, message, 7, &sender, kVXMsgMultiSliceReliable);
  EXPECT_EQ(message.type(), 3014);
  EXPECT_EQ(message.sender(), &sender);
  EXPECT_EQ(message.get_u32(3), 7u);
  EXPECT_EQ(reliable_message_of(message), &slice);
  std::unique_ptr<VXMessage> copy = message.clone();
  EXPECT_EQ(reliable_message_of(*copy), &slice) << "a clone copies the pointer, not the message";
  VXMessage other(2);
  other.set_object(kVXKeyReliableMessage, std::any(42));
  EXPECT_EQ(reliable_message_of(other), nullptr);
}

}  // namespace
}  // namespace vexa
