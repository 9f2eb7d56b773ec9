#include <dlfcn.h>

#include <gtest/gtest.h>

#include "platform/gpu_device.h"
#include "tests/fakes/fake_cuda_driver.h"

namespace {

bool RealCudaDriverPresent() {
  void* lib = dlopen("libcuda.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (!lib) lib = dlopen("libcuda.so.1", RTLD_LAZY);
  if (lib) dlclose(lib);
  return lib != nullptr;
}

TEST(GpuDeviceTest, ComponentObjectKindsAreAbsentOnLinux) {
  EXPECT_FALSE(platform::HasComRuntime());
  EXPECT_FALSE(platform::HasDirect3D11());
}

TEST(CudaDriverTest, MissingDriverIsReportedAndNothingIsDestroyed) {
  if (RealCudaDriverPresent()) GTEST_SKIP() << "a real CUDA driver is installed";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(platform::CudaDestroyContext(reinterpret_cast<void*>(0x1234)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Cannot load libcuda.so.1\n");
}

#if defined(CORVANE_TEST_HOOKS)
class CudaDriverOverrideTest : public ::testing::Test {
 protected:
  ~CudaDriverOverrideTest() override { platform::SetCudaDriverLibraryForTesting(nullptr); }
};

TEST_F(CudaDriverOverrideTest, DestroysThroughTheLoadedDriver) {
  corvane_test::FakeCudaDriver driver(CORVANE_FAKE_CUDA_DRIVER);
  ASSERT_TRUE(driver.loaded());
  platform::SetCudaDriverLibraryForTesting(CORVANE_FAKE_CUDA_DRIVER);

  void* a = reinterpret_cast<void*>(0xA0);
  void* b = reinterpret_cast<void*>(0xB0);
  EXPECT_TRUE(platform::CudaDestroyContext(a));
  EXPECT_TRUE(platform::CudaDestroyContext(b));
  EXPECT_EQ(driver.destroyed(), (std::vector<void*>{a, b}));
}

TEST_F(CudaDriverOverrideTest, FreesDeviceMemoryWithItsContextCurrent) {
  corvane_test::FakeCudaDriver driver(CORVANE_FAKE_CUDA_DRIVER);
  ASSERT_TRUE(driver.loaded());
  platform::SetCudaDriverLibraryForTesting(CORVANE_FAKE_CUDA_DRIVER);

  void* context = reinterpret_cast<void*>(0xD0);
  EXPECT_TRUE(platform::CudaFreeDeviceMemory(context, 0x1000));
  EXPECT_FALSE(platform::CudaFreeDeviceMemory(nullptr, 0x2000));  // no context: nothing freed
  using Free = corvane_test::FakeCudaDriver::Free;
  EXPECT_EQ(driver.freed(), (std::vector<Free>{{context, 0x1000}}));
  EXPECT_EQ(driver.current(), nullptr);  // the context was popped again
}

TEST_F(CudaDriverOverrideTest, MissingFunctionIsReportedByName) {
  platform::SetCudaDriverLibraryForTesting(CORVANE_FAKE_CUDA_DRIVER_PARTIAL);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(platform::CudaDestroyContext(reinterpret_cast<void*>(0xC0)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Cannot load cuCtxDestroy_v2\n");
}
#endif

}  // namespace
