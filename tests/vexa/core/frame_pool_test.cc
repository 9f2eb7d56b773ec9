#include "src/vexa/core/vx_video_frame_memory_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "src/vexa/core/imgutils/vx_video_frame_helper.h"
#include "src/vexa/core/vx_video_frame.h"

namespace vexa {
namespace {

TEST(FrameMemoryPoolTest, ReusesBlocksUpToTheLimit) {
  VXVideoFrameMemoryPool pool(0, 2, kVXMemoryCpu, kVXPixelI420, 64, 48);
  EXPECT_EQ(pool.count(), 0u) << "initial count 0 creates nothing";

  auto a = VXVideoFrame::CreateFormat4(64, 48, &pool);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pool.count(), 1u);
  auto b = VXVideoFrame::CreateFormat4(64, 48, &pool);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->first_memory(), b->first_memory());
  EXPECT_EQ(pool.acquire(), nullptr) << "both blocks are held";

  // A frame that fails to get memory is left as it was.
  VXVideoFrame frame(kVXPixelI420);
  frame.set_width(64);
  frame.set_height(48);
  const VXVideoFrameHelper* cpu = GetVideoFrameHelper(kVXMemoryCpu);
  EXPECT_EQ(cpu->allocate_frame_memory(&frame, kVXMemoryCpu, &pool), 4);
  EXPECT_TRUE(frame.memories().empty());
  EXPECT_EQ(frame.plane_data(0), nullptr);

  VXMemory* a_block = a->first_memory().get();
  auto a_clone = a->clone();
  a.reset();
  EXPECT_EQ(pool.acquire(), nullptr) << "a clone still holds the block";
  a_clone.reset();
  auto c = VXVideoFrame::CreateFormat4(64, 48, &pool);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->first_memory().get(), a_block) << "the freed block comes back";
  EXPECT_EQ(pool.count(), 2u);
}

TEST(FrameMemoryPoolTest, OldestFreeBlockFirst) {
  VXVideoFrameMemoryPool pool(3, 3, kVXMemoryCpu, kVXPixelNV12, 32, 32);
  EXPECT_EQ(pool.count(), 3u);
  VXMemoryRef first = pool.acquire();
  VXMemoryRef second = pool.acquire();
  VXMemoryRef third = pool.acquire();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(pool.acquire(), nullptr);
  VXMemory* second_raw = second.get();
  VXMemory* third_raw = third.get();
  third.reset();
  second.reset();
  EXPECT_EQ(pool.acquire().get(), second_raw) << "oldest of the free blocks";
  VXMemoryRef held = pool.acquire();
  EXPECT_EQ(held.get(), second_raw);
  EXPECT_EQ(pool.acquire().get(), third_raw);
}

TEST(FrameMemoryPoolTest, FactoryFailures) {
  // Kind 3 has no helper: the factory yields nothing.
  VXVideoFrameMemoryPool none(2, 4, kVXMemoryClosure, kVXPixelI420, 16, 16);
  EXPECT_EQ(none.count(), 0u);
  EXPECT_EQ(none.acquire(), nullptr);
  EXPECT_EQ(none.count(), 0u);
  // So does the CUDA helper.
  VXVideoFrameMemoryPool cuda(1, 4, kVXMemoryCuda, kVXPixelI420, 16, 16);
  EXPECT_EQ(cuda.acquire(), nullptr);
  EXPECT_EQ(cuda.count(), 0u);
  // The initial count is not limited by max_count.
  VXVideoFrameMemoryPool over(3, 1, kVXMemoryCpu, kVXPixelI420, 16, 16);
  EXPECT_EQ(over.count(), 3u);
}

TEST(FrameMemoryPoolTest, BlocksOutliveThePool) {
  auto pool = std::make_unique<VXVideoFrameMemoryPool>(1, 1, kVXMemoryCpu, kVXPixelI420, 64, 48);
  auto frame = VXVideoFrame::CreateFormat4(64, 48, pool.get());
  ASSERT_NE(frame, nullptr);
  pool.reset();
  frame->fill_black();  // writes every plane: still valid memory
  EXPECT_EQ(frame->plane_data(2)[0], 128);
}

TEST(FrameMemoryPoolTest, PoolAlignmentAndGeometry) {
  VXVideoFrameMemoryPool aligned(1, 1, kVXMemoryCpu, kVXPixelI420, 100, 50, 32);
  auto frame = VXVideoFrame::CreateFormat4(100, 50, &aligned);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->plane_stride(0), 128);  // align(100, 64)
  EXPECT_EQ(frame->plane_stride(1), 64);   // align(50, 32)
  EXPECT_EQ(reinterpret_cast<uintptr_t>(frame->plane_data(0)) % 32, 0u);

  // Blocks too small for the frame are refused rather than overrun.
  VXVideoFrameMemoryPool small(1, 1, kVXMemoryCpu, kVXPixelI420, 32, 32);
  EXPECT_EQ(VXVideoFrame::CreateFormat4(64, 64, &small), nullptr);
  EXPECT_NE(VXVideoFrame::CreateFormat4(16, 16, &small), nullptr) << "a smaller frame fits";
}

// No block is ever handed to two holders at once.
TEST(FrameMemoryPoolTest, ConcurrentUsersNeverShareABlock) {
  VXVideoFrameMemoryPool pool(0, 3, kVXMemoryCpu, kVXPixelI420, 32, 32);
  std::atomic<int> collisions{0};
  std::atomic<int> frames{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const uint8_t mark = static_cast<uint8_t>(t + 1);
      for (int i = 0; i < 300; ++i) {
        auto frame = VXVideoFrame::CreateFormat4(32, 32, &pool);
        if (!frame) continue;  // all blocks busy
        ++frames;
        std::memset(frame->plane_data(0), mark, 32 * 32);
        std::this_thread::yield();
        for (int k = 0; k < 32 * 32; k += 97) collisions += frame->plane_data(0)[k] != mark;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(collisions, 0);
  EXPECT_GT(frames, 0);
  EXPECT_LE(pool.count(), 3u);
}

}  // namespace
}  // namespace vexa
