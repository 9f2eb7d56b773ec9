#include "src/vexa/base/vx_frame_views.h"

#include <gtest/gtest.h>

#include <memory>

namespace vexa {
namespace {

struct ReleaseCount {
  int calls = 0;
  static void Release(void* data, uint64_t, void* context) {
    ++static_cast<ReleaseCount*>(context)->calls;
    delete[] static_cast<uint8_t*>(data);
  }
};

std::shared_ptr<VXByteMemory> CountedBlock(size_t size, ReleaseCount* count) {
  auto block = std::make_shared<VXByteMemory>(new uint8_t[size], size, true, count);
  block->set_release_callback(&ReleaseCount::Release);
  return block;
}

template <class View>
void ExpectDefaultView(uint32_t type) {
  View view;
  ASSERT_TRUE(view.has_buffer());
  EXPECT_EQ(view.buffer()->type(), type);
  EXPECT_EQ(view.data(), nullptr);
  EXPECT_EQ(view.size(), 0u);
  EXPECT_EQ(view.first_memory(), nullptr);
  EXPECT_NE(view.meta(), nullptr);
  EXPECT_EQ(view.timestamp_us(), 0);
}

TEST(FrameViewsTest, DefaultViews) {
  ExpectDefaultView<VXEncodedVideoView>(2);
  ExpectDefaultView<VXAudioFrameView>(3);
  ExpectDefaultView<VXEncodedAudioView>(4);
  VXEncodedVideoView video;
  EXPECT_EQ(video.meta()->ext_i32_a, -1) << "a default meta record";
  VXEncodedAudioView audio;
  EXPECT_EQ(audio.meta()->mode, 2);
}

TEST(FrameViewsTest, MemoryCache) {
  auto buffer = std::make_unique<VXBuffer>(3);
  auto block = std::make_shared<VXByteMemory>(64);
  block->set_size(40);
  buffer->add_memory(block);
  VXAudioFrameView view(std::move(buffer));
  EXPECT_EQ(view.data(), block->data());
  EXPECT_EQ(view.size(), 40u);
  EXPECT_EQ(view.first_memory(), block);

  // The cache is not refreshed behind the view's back...
  block->set_size(10);
  EXPECT_EQ(view.size(), 40u);
  // ...but by set_memory.
  auto other = std::make_shared<VXByteMemory>(32);
  other->set_size(32);
  view.set_memory(other);
  EXPECT_EQ(view.data(), other->data());
  EXPECT_EQ(view.size(), 32u);
  EXPECT_EQ(view.buffer()->memories().size(), 1u);

  view.set_memory(nullptr);
  EXPECT_EQ(view.data(), nullptr);
  EXPECT_EQ(view.size(), 0u);
  EXPECT_TRUE(view.buffer()->memories().empty()) << "an empty block leaves no memory";
}

TEST(FrameViewsTest, FieldConversions) {
  VXEncodedVideoView video;
  video.set_timestamp_us(7);
  EXPECT_EQ(video.timestamp_us(), 7);
  EXPECT_EQ(video.buffer()->timestamp(), 7000) << "nanoseconds in the buffer";
  video.set_delay_us(2500);
  EXPECT_EQ(video.delay_us(), 2000) << "kept in whole milliseconds";
  EXPECT_EQ(video.meta()->delay_ms, 2);
  video.set_codec(9);
  video.set_width(640);
  video.set_height(360);
  video.set_frame_type(1);
  video.set_rotation(90);
  video.set_rtp_timestamp(0xFFFFFFF0u);
  const VXVideoStreamMeta& m = *video.meta();
  EXPECT_EQ(m.codec, 9);
  EXPECT_EQ(m.width, 640);
  EXPECT_EQ(m.height, 360);
  EXPECT_EQ(m.frame_type, 1);
  EXPECT_EQ(m.rotation, 90);
  EXPECT_EQ(m.rtp_timestamp, 0xFFFFFFF0u);

  VXAudioFrameView audio;
  audio.set_value_a(11);
  audio.set_value_b(22);
  audio.set_value_c(33);
  audio.set_value_d(511);
  EXPECT_EQ(audio.value_d_low(), 255);
  const std::array<int32_t, 5> expected{0, 11, 22, 33, 511};
  EXPECT_EQ(audio.meta()->values, expected) << "second to fifth field of the record";
  EXPECT_EQ(audio.value_a(), 11);
  EXPECT_EQ(audio.value_b(), 22);
  EXPECT_EQ(audio.value_c(), 33);

  VXEncodedAudioView encoded;
  encoded.set_codec_id(10003);
  encoded.set_sample_rate(48000);
  encoded.set_channels(2);
  encoded.set_rtp_timestamp(960);
  EXPECT_EQ(encoded.meta()->codec_id, 10003);
  EXPECT_EQ(encoded.sample_rate(), 48000);
  EXPECT_EQ(encoded.channels(), 2);
  EXPECT_EQ(encoded.rtp_timestamp(), 960u);
}

TEST(FrameViewsTest, BufferOfAnotherTypeIsNotReinterpreted) {
  auto rtp = std::make_unique<VXBuffer>(5);
  rtp->rtp_meta()->ssrc = 1234;
  VXEncodedAudioView view(std::move(rtp));
  EXPECT_EQ(view.meta(), nullptr);
  EXPECT_EQ(view.codec_id(), 0);
  view.set_sample_rate(48000);  // ignored
  std::unique_ptr<VXBuffer> back = view.release_buffer();
  EXPECT_EQ(back->rtp_meta()->ssrc, 1234u) << "the RTP record was not written";
}

TEST(FrameViewsTest, CloneSharesBlocksAndCopiesMeta) {
  auto buffer = std::make_unique<VXBuffer>(2);
  auto first = std::make_shared<VXByteMemory>(16);
  first->set_size(16);
  auto second = std::make_shared<VXByteMemory>(8);
  buffer->add_memory(first);
  buffer->add_memory(second);
  buffer->set_timestamp(5000);
  VXEncodedVideoView source(std::move(buffer));
  VXVideoStreamMeta& m = *source.meta();
  m.meta_id = 3;
  m.width = 1280;
  m.time_b = 77;
  m.codec = 1;
  m.descriptor = std::make_shared<int>(5);
  m.side_data = {{1, 2}, {3}};
  m.side_bytes = {9, 8, 7};
  m.ext_i32_a = 12;
  m.tail_i64 = -4;

  auto clone = std::make_unique<VXEncodedVideoView>();
  VXEncodedVideoView* previous = clone.get();
  VXEncodedVideoView::clone(source, &clone);
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone.get(), previous);
  ASSERT_EQ(clone->buffer()->memories().size(), 2u);
  EXPECT_EQ(clone->buffer()->memory_at(0), first.get());
  EXPECT_EQ(clone->buffer()->memory_at(1), second.get());
  EXPECT_EQ(clone->data(), first->data());
  EXPECT_EQ(clone->size(), 16u);
  EXPECT_EQ(clone->timestamp_us(), 5);

  const VXVideoStreamMeta& c = *clone->meta();
  EXPECT_EQ(c.meta_id, 3);
  EXPECT_EQ(c.width, 1280);
  EXPECT_EQ(c.time_b, 77);
  EXPECT_EQ(c.codec, 1);
  EXPECT_EQ(c.descriptor, m.descriptor) << "descriptor shared";
  EXPECT_EQ(c.side_data, m.side_data);
  EXPECT_EQ(c.side_bytes, m.side_bytes);
  EXPECT_EQ(c.ext_i32_a, 12);
  EXPECT_EQ(c.tail_i64, -4);

  clone->set_width(320);
  EXPECT_EQ(source.width(), 1280);

  VXEncodedVideoView empty(std::unique_ptr<VXBuffer>{});
  VXEncodedVideoView::clone(empty, &clone);
  ASSERT_TRUE(clone->has_buffer());
  EXPECT_EQ(clone->buffer()->type(), 2u);
  EXPECT_TRUE(clone->buffer()->memories().empty());
}

TEST(FrameViewsTest, OwnershipOfTheBuffer) {
  ReleaseCount count;
  std::unique_ptr<VXBuffer> released;
  {
    VXAudioFrameView view;
    view.set_memory(CountedBlock(8, &count));
    released = view.release_buffer();
    EXPECT_FALSE(view.has_buffer());
    EXPECT_EQ(view.first_memory(), nullptr);
  }
  EXPECT_EQ(count.calls, 0) << "the released buffer is not destroyed with the view";
  released.reset();
  EXPECT_EQ(count.calls, 1);

  VXAudioFrameView a;
  a.set_memory(CountedBlock(8, &count));
  VXAudioFrameView b;
  b.set_memory(CountedBlock(8, &count));
  uint8_t* a_data = a.data();
  b = std::move(a);
  EXPECT_EQ(count.calls, 2) << "b's previous buffer was destroyed";
  EXPECT_EQ(b.data(), a_data);
  VXAudioFrameView c(std::move(b));
  EXPECT_EQ(c.data(), a_data);
  EXPECT_FALSE(b.has_buffer());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace vexa
