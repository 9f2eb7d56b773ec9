#include "src/vexa/base/vx_external_memory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gpu_device.h"

namespace vexa {
namespace {

// A texture that counts its references.
class FakeTexture : public platform::ComUnknown {
 public:
  unsigned long AddRef() override { return ++refs; }
  unsigned long Release() override { return --refs; }
  unsigned long refs = 1;
};

struct CallbackLog {
  int calls = 0;
  void* data = nullptr;
  uint64_t size = 0;
  void* context = nullptr;

  static void Record(void* data, uint64_t size, void* context) {
    auto* log = static_cast<CallbackLog*>(static_cast<void**>(context)[0]);
    ++log->calls;
    log->data = data;
    log->size = size;
    log->context = context;
  }
};

TEST(ExternalMemoryTest, Kinds) {
  VXClosureMemory closure;
  VXTextureMemory texture(nullptr, false, nullptr);
  VXCudaMemory cuda(0, 0, false, nullptr);
  EXPECT_EQ(closure.kind(), 3);
  EXPECT_EQ(texture.kind(), 4);
  EXPECT_EQ(cuda.kind(), 6);
  // None of them is CPU memory.
  EXPECT_EQ(closure.byte_memory(), nullptr);
  EXPECT_EQ(texture.byte_memory(), nullptr);
  EXPECT_EQ(cuda.byte_memory(), nullptr);
}

TEST(ExternalMemoryTest, ClosureRunsOnceWithTheBlock) {
  {
    VXClosureMemory unset;
    EXPECT_FALSE(unset.owns());
    EXPECT_EQ(unset.release_callback(), nullptr) << "nothing to release";
  }

  int first_calls = 0;
  int second_calls = 0;
  VXMemory* seen = nullptr;
  VXMemory* address = nullptr;
  {
    auto block = std::make_shared<VXClosureMemory>();
    address = block.get();
    EXPECT_FALSE(block->owns());
    block->set_release_closure([&](VXMemory*) { ++first_calls; });
    // Replacing drops the first closure without running it.
    block->set_release_closure([&](VXMemory* m) {
      ++second_calls;
      seen = m;
    });
    EXPECT_TRUE(block->owns());
    std::shared_ptr<VXMemory> other_holder = block;
    block.reset();
    EXPECT_EQ(second_calls, 0) << "still held";
  }
  EXPECT_EQ(first_calls, 0);
  EXPECT_EQ(second_calls, 1);
  EXPECT_EQ(seen, address);
}

TEST(ExternalMemoryTest, TextureReleasesOneReferenceWhenOwned) {
  FakeTexture texture;
  texture.AddRef();  // the reference the block is given
  { VXTextureMemory borrowed(&texture, false, nullptr); }
  EXPECT_EQ(texture.refs, 2u);
  {
    VXTextureMemory owned(&texture, true, nullptr);
    EXPECT_EQ(owned.texture(), &texture);
  }
  EXPECT_EQ(texture.refs, 1u);

  CallbackLog log;
  void* context[1] = {&log};
  {
    VXTextureMemory with_callback(&texture, true, context);
    with_callback.set_release_callback(&CallbackLog::Record);
  }
  EXPECT_EQ(texture.refs, 1u) << "the callback releases instead";
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.data, &texture);
  EXPECT_EQ(log.size, 1u);
  EXPECT_EQ(log.context, context);
}

TEST(ExternalMemoryTest, CudaMemoryWithCallback) {
  CallbackLog log;
  void* context[1] = {&log};
  {
    VXCudaMemory block(0xABCD00, 4096, true, context);
    block.set_release_callback(&CallbackLog::Record);
    EXPECT_EQ(block.device_ptr(), 0xABCD00u);
    EXPECT_EQ(block.size(), 4096u);
    testing::internal::CaptureStderr();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no driver call";
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(reinterpret_cast<uint64_t>(log.data), 0xABCD00u);
  EXPECT_EQ(log.size, 4096u);
}

TEST(ExternalMemoryTest, CudaMemoryWithoutDriver) {
  if (void* driver = dlopen("libcuda.so.1", RTLD_LAZY)) {
    dlclose(driver);
    GTEST_SKIP() << "a CUDA driver is installed";
  }
  VXCudaContextHolder holder;
  testing::internal::CaptureStderr();
  { VXCudaMemory borrowed(0x1000, 16, false, &holder); }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "unowned memory is left alone";

  // Each release tries loading the driver again and says so.
  for (int i = 0; i < 2; ++i) {
    testing::internal::CaptureStderr();
    { VXCudaMemory owned(0x1000, 16, true, &holder); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot load libcuda.so.1\n");
  }
}

}  // namespace
}  // namespace vexa
