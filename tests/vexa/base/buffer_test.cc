#include "src/vexa/base/vx_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vexa {
namespace {

// Records releases of wrapped bytes.
struct ReleaseLog {
  int calls = 0;
  void* data = nullptr;
  uint64_t size = 0;

  static void Release(void* data, uint64_t size, void* context) {
    auto* log = static_cast<ReleaseLog*>(context);
    ++log->calls;
    log->data = data;
    log->size = size;
  }
};

std::shared_ptr<VXByteMemory> WrappedBlock(uint8_t* bytes, size_t length, ReleaseLog* log) {
  auto block = std::make_shared<VXByteMemory>(bytes, length, true, log);
  block->set_release_callback(&ReleaseLog::Release);
  return block;
}

TEST(BufferTest, MetaRecordFollowsTheType) {
  struct Case {
    uint32_t type;
    bool video_frame, video_stream, audio_frame, audio_stream, rtp, rtcp;
  };
  const Case cases[] = {
      {1, true, false, false, false, false, false}, {2, false, true, false, false, false, false},
      {3, false, false, true, false, false, false}, {4, false, false, false, true, false, false},
      {5, false, false, false, false, true, false}, {6, false, false, false, false, false, true},
      {7, false, false, false, false, false, false}, {0, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    VXBuffer buffer(c.type);
    EXPECT_EQ(buffer.type(), c.type);
    EXPECT_EQ(buffer.timestamp(), 0);
    EXPECT_TRUE(buffer.memories().empty());
    EXPECT_TRUE(buffer.properties().empty());
    // Only the accessor of the buffer's own type answers; the others refuse.
    EXPECT_EQ(buffer.video_frame_meta() != nullptr, c.video_frame);
    EXPECT_EQ(buffer.video_stream_meta() != nullptr, c.video_stream);
    EXPECT_EQ(buffer.audio_frame_meta() != nullptr, c.audio_frame);
    EXPECT_EQ(buffer.audio_stream_meta() != nullptr, c.audio_stream);
    EXPECT_EQ(buffer.rtp_meta() != nullptr, c.rtp);
    EXPECT_EQ(buffer.rtcp_meta() != nullptr, c.rtcp);
    const bool has_meta = c.type >= 1 && c.type <= 6;
    EXPECT_EQ(buffer.meta() != nullptr, has_meta);
    buffer.set_meta_id(9);
    buffer.set_meta_sub_id(4);
    EXPECT_EQ(buffer.meta_id(), has_meta ? 9 : 0);
    EXPECT_EQ(buffer.meta_sub_id(), has_meta ? 4 : 0);
  }
}

TEST(BufferTest, MetaDefaults) {
  VXBuffer rtp(5);
  const VXRtpMeta& r = *rtp.rtp_meta();
  EXPECT_EQ(r.payload_type, 0xFF);
  EXPECT_EQ(r.value_a, -1);
  EXPECT_EQ(r.flag_a, 1);
  EXPECT_EQ(r.flag_b, 1);
  EXPECT_EQ(r.value_b, -1);
  EXPECT_EQ(r.ssrc, 0u);
  EXPECT_EQ(r.capacity, 0u);

  VXBuffer stream(2);
  const VXVideoStreamMeta& v = *stream.video_stream_meta();
  EXPECT_EQ(v.ext_u8_a, 0xFF);
  EXPECT_EQ(v.ext_i32_a, -1);
  EXPECT_EQ(v.ext_u8_b, 0xFF);
  EXPECT_EQ(v.ext_u8_c, 0xFF);
  EXPECT_EQ(v.ext_i64, 0);
  EXPECT_EQ(v.frame_type, 0);
  EXPECT_EQ(v.descriptor, nullptr);

  VXBuffer audio(4);
  EXPECT_EQ(audio.audio_stream_meta()->mode, 2);
  EXPECT_TRUE(audio.audio_stream_meta()->codec_params.empty());

  VXBuffer frame(1);
  EXPECT_EQ(frame.video_frame_meta()->pixel_format, 0);
  EXPECT_EQ(frame.video_frame_meta()->plane_data[0], nullptr);
}

TEST(BufferTest, CloneSharesMemoryAndReleasesOnLastHolder) {
  ReleaseLog log;
  uint8_t* bytes = new uint8_t[16];
  auto block = WrappedBlock(bytes, 16, &log);

  for (uint32_t type : {5u, 7u}) {
    SCOPED_TRACE(type);
    auto source = std::make_unique<VXBuffer>(type);
    source->set_timestamp(123456);
    source->set_property(VXFourCC("vcap"), 42);
    source->add_memory(block);
    if (VXRtpMeta* meta = source->rtp_meta()) {
      meta->payload_type = 96;
      meta->value_a = 3;
      meta->flag_b = 2;
      meta->value_b = 8;
      meta->ssrc = 77;
    }

    std::unique_ptr<VXBuffer> copy = source->clone();
    EXPECT_EQ(copy->type(), type);
    EXPECT_EQ(copy->timestamp(), 123456);
    int64_t mark = 0;
    EXPECT_TRUE(copy->get_property(VXFourCC("vcap"), &mark));
    EXPECT_EQ(mark, 42);
    ASSERT_EQ(copy->memories().size(), 1u);
    EXPECT_EQ(copy->memory_at(0), block.get()) << "blocks are shared, not copied";
    // The clone's meta record starts from the defaults, whatever the source held.
    if (type == 5) {
      const VXRtpMeta& meta = *copy->rtp_meta();
      EXPECT_EQ(meta.payload_type, 0xFF);
      EXPECT_EQ(meta.value_a, -1);
      EXPECT_EQ(meta.flag_b, 1);
      EXPECT_EQ(meta.value_b, -1);
      EXPECT_EQ(meta.ssrc, 0u);
    } else {
      EXPECT_EQ(copy->meta(), nullptr);
    }
  }

  // Every buffer above has gone; only `block` holds the bytes now.
  EXPECT_EQ(log.calls, 0);
  auto holder = std::make_unique<VXBuffer>(2);
  holder->add_memory(block);
  auto clone = holder->clone();
  block.reset();
  holder.reset();
  EXPECT_EQ(log.calls, 0) << "the clone still holds the block";
  clone.reset();
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.data, bytes);
  EXPECT_EQ(log.size, 16u);
  delete[] bytes;
}

TEST(BufferTest, MoveLeavesSourceEmpty) {
  VXBuffer source(5);
  source.set_timestamp(5);
  source.set_property(1, 2);
  source.add_memory(std::make_shared<VXByteMemory>(8));
  source.rtp_meta()->ssrc = 99;

  VXBuffer moved(std::move(source));
  EXPECT_EQ(moved.rtp_meta()->ssrc, 99u);
  EXPECT_EQ(moved.memories().size(), 1u);
  EXPECT_EQ(moved.properties().size(), 1u);
  EXPECT_EQ(source.meta(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(source.memories().empty());
  EXPECT_TRUE(source.properties().empty());

  VXBuffer target(3);
  target = std::move(moved);
  EXPECT_EQ(target.type(), 5u);
  EXPECT_EQ(target.rtp_meta()->ssrc, 99u);
  EXPECT_EQ(target.timestamp(), 5);
  EXPECT_EQ(moved.meta(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(moved.memories().empty());
}

TEST(BufferTest, PropertiesAndTimestamps) {
  EXPECT_EQ(VXFourCC("vcap"), 0x76636170);
  EXPECT_EQ(VXFourCC("aCAP"), 0x61434150);

  VXBuffer buffer(3);
  int64_t out = -9;
  EXPECT_FALSE(buffer.get_property(VXFourCC("venc"), &out));
  EXPECT_EQ(out, -9) << "output untouched for an absent key";
  buffer.set_property(VXFourCC("venc"), 5);
  buffer.set_property(VXFourCC("venc"), 7);
  EXPECT_TRUE(buffer.get_property(VXFourCC("venc"), &out));
  EXPECT_EQ(out, 7);

  VXBuffer::PropertyMap map{{1, 10}, {2, 20}};
  buffer.set_properties(map);
  EXPECT_EQ(buffer.properties(), map);

  buffer.set_timestamp_us(1500);
  EXPECT_EQ(buffer.timestamp(), 1500000);
  buffer.set_timestamp(-3);
  EXPECT_EQ(buffer.timestamp(), -3);
}

TEST(BufferTest, MemoryList) {
  VXBuffer buffer(5);
  EXPECT_EQ(buffer.first_memory(), nullptr);
  EXPECT_EQ(buffer.memory_at(0), nullptr);
  EXPECT_EQ(buffer.memory_slot(3), nullptr);

  auto header = std::make_shared<VXByteMemory>(12);
  buffer.add_memory(header);
  buffer.attach_memory(std::make_unique<VXByteMemory>(100));
  buffer.attach_memory(nullptr);  // appends an empty reference
  ASSERT_EQ(buffer.memories().size(), 3u);
  EXPECT_EQ(buffer.first_memory(), header);
  EXPECT_EQ(buffer.memory_at(1)->byte_memory()->capacity(), 100u);
  EXPECT_EQ(buffer.memory_slot(2), nullptr);
  EXPECT_EQ(buffer.memory_at(3), nullptr) << "out of range";

  std::vector<VXMemoryRef> taken = buffer.take_memories();
  EXPECT_EQ(taken.size(), 3u);
  EXPECT_TRUE(buffer.memories().empty());

  buffer.replace_memory(taken[1]);
  ASSERT_EQ(buffer.memories().size(), 1u);
  EXPECT_EQ(buffer.first_memory(), taken[1]);
  buffer.replace_memory(nullptr);
  ASSERT_EQ(buffer.memories().size(), 1u) << "an empty reference still takes a slot";
  EXPECT_EQ(buffer.first_memory(), nullptr);
}

TEST(ByteMemoryTest, AppendCloneDetach) {
  VXByteMemory block(10);
  ASSERT_NE(block.data(), nullptr);
  EXPECT_EQ(block.kind(), 1);
  EXPECT_EQ(block.size(), 0u);
  EXPECT_TRUE(block.owns());

  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(block.append(eight, 8));
  const uint8_t three[3] = {9, 9, 9};
  EXPECT_FALSE(block.append(three, 3));
  EXPECT_EQ(block.size(), 8u);
  EXPECT_TRUE(block.append(three, 2));
  EXPECT_EQ(block.size(), 10u);
  EXPECT_EQ(block.value_at(9), 9);

  block.set_size(4);
  EXPECT_EQ(block.size(), 4u);
  block.set_size(50);
  EXPECT_EQ(block.size(), 10u) << "clamped to the capacity";
  block.set_size(6);

  std::unique_ptr<VXByteMemory> copy = block.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->data(), block.data());
  EXPECT_EQ(copy->capacity(), 10u);
  EXPECT_EQ(copy->size(), 6u);
  EXPECT_EQ(std::memcmp(copy->data(), block.data(), 6), 0);

  VXByteMemory other(4);
  EXPECT_FALSE(other.append(*copy)) << "6 bytes do not fit in 4";
  EXPECT_TRUE(copy->append(other));  // appending an empty block
  EXPECT_EQ(copy->size(), 6u);

  VXByteMemory empty(8);
  EXPECT_EQ(empty.detach(), nullptr);
  EXPECT_TRUE(empty.owns()) << "an empty block keeps its bytes";

  uint8_t* taken = copy->detach();
  EXPECT_EQ(taken, copy->data());
  EXPECT_FALSE(copy->owns());
  EXPECT_EQ(copy->detach(), nullptr);
  copy.reset();     // must not free the detached bytes...
  taken[0] = 0x5A;  // ...which stay usable (ASan checks both)
  delete[] taken;
}

TEST(ByteMemoryTest, WrappedBytes) {
  ReleaseLog log;
  uint8_t bytes[6] = {};
  {
    VXByteMemory borrowed(bytes, sizeof(bytes), false, &log);
    borrowed.set_release_callback(&ReleaseLog::Release);
    EXPECT_EQ(borrowed.capacity(), 6u);
    EXPECT_EQ(borrowed.size(), 6u);
    EXPECT_EQ(borrowed.data(), bytes);
  }
  EXPECT_EQ(log.calls, 0) << "a block that does not own its bytes releases nothing";
  {
    VXByteMemory owned(bytes, sizeof(bytes), true, &log);
    owned.set_release_callback(&ReleaseLog::Release);
    owned.set_size(2);
  }
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.data, bytes);
  EXPECT_EQ(log.size, 2u) << "the used size is handed to the callback";
}

}  // namespace
}  // namespace vexa
