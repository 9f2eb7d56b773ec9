#include "src/vexa/base/vx_hw_device_context.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/gpu_device.h"
#include "tests/fakes/fake_cuda_driver.h"

namespace vexa {
namespace {

void* Handle(uintptr_t v) { return reinterpret_cast<void*>(v); }

struct ContextKind {
  const char* name;
  std::function<std::unique_ptr<VXHwDeviceContext>()> make;
  int32_t type;
  int32_t key;
};

std::vector<ContextKind> AllKinds() {
  return {
      {"com", [] { return std::make_unique<VXComDeviceContext>(); }, 1, 4},
      {"d3d11", [] { return std::make_unique<VXD3D11DeviceContext>(); }, 2, 2},
      {"cuda", [] { return std::make_unique<VXCudaDeviceContext>(); }, 3, 1},
  };
}

TEST(HwDeviceContextTest, HandleLivesUnderTheClassKeyOnly) {
  for (const ContextKind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    auto ctx = kind.make();
    EXPECT_EQ(ctx->device_type(), kind.type);
    EXPECT_FALSE(ctx->owned());
    EXPECT_EQ(ctx->get_context(kind.key), nullptr);

    ctx->set_context(kind.key, Handle(0x100));
    EXPECT_EQ(ctx->get_context(kind.key), Handle(0x100));
    for (int32_t other : {0, 1, 2, 3, 4, 5, -1}) {
      if (other == kind.key) continue;
      ctx->set_context(other, Handle(0x200));  // ignored
      EXPECT_EQ(ctx->get_context(other), nullptr) << "key " << other;
    }
    EXPECT_EQ(ctx->get_context(kind.key), Handle(0x100));

    ctx->set_owned(true);
    EXPECT_TRUE(ctx->owned());
    ctx->set_owned(false);  // unowned: destroying releases nothing
  }
}

TEST(HwDeviceContextTest, MoveOutTransfersHandleAndOwnership) {
  for (const ContextKind& kind : AllKinds()) {
    for (bool owned : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (owned ? " owned" : " unowned"));
      auto from = kind.make();
      from->set_context(kind.key, Handle(0x300));
      from->set_owned(owned);
      auto to = from->move_out();
      ASSERT_NE(to, nullptr);
      EXPECT_EQ(to->device_type(), kind.type);
      EXPECT_EQ(to->get_context(kind.key), Handle(0x300));
      EXPECT_EQ(to->owned(), owned);
      EXPECT_EQ(from->get_context(kind.key), nullptr);
      EXPECT_FALSE(from->owned());
      to->set_owned(false);  // the handle is not a real device
    }
  }
}

TEST(HwDeviceContextTest, FactoryMakesOnlyTheKindsThisPlatformHas) {
  struct {
    int32_t type;
    bool made;
  } cases[] = {
      {1, platform::HasComRuntime()}, {2, platform::HasDirect3D11()}, {3, true}, {0, false},
      {4, false}, {5, false}, {9, false}, {-1, false},
  };
  for (const auto& c : cases) {
    auto ctx = CreateHwDeviceContext(c.type);
    EXPECT_EQ(ctx != nullptr, c.made) << "type " << c.type;
    if (ctx) {
      EXPECT_EQ(ctx->device_type(), c.type);
      EXPECT_FALSE(ctx->owned());
    }
  }
}

// An application's component object: counts its releases.
class CountingComObject : public platform::ComUnknown {
 public:
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    ++releases_;
    return --refs_;
  }
  int releases() const { return releases_; }

 private:
  unsigned long refs_ = 1;
  int releases_ = 0;
};

struct ReleaseCase {
  const char* label;
  bool owned;
  bool with_handle;
  bool move_first;  // destroy the source of a move_out, then the moved object
  int expected_releases;
};

const ReleaseCase kReleaseCases[] = {
    {"owned with handle", true, true, false, 1},
    {"unowned with handle", false, true, false, 0},
    {"owned without handle", true, false, false, 0},
    {"owned, moved out", true, true, true, 1},
    {"unowned, moved out", false, true, true, 0},
};

TEST(HwDeviceContextTest, ComKindsReleaseOwnedHandlesOnce) {
  const std::vector<ContextKind> kinds = AllKinds();
  for (size_t k = 0; k < 2; ++k) {  // COM and Direct3D 11
    for (const ReleaseCase& c : kReleaseCases) {
      SCOPED_TRACE(std::string(kinds[k].name) + ": " + c.label);
      CountingComObject object;
      auto ctx = kinds[k].make();
      if (c.with_handle) ctx->set_context(kinds[k].key, &object);
      ctx->set_owned(c.owned);
      if (c.move_first) {
        auto moved = ctx->move_out();
        ctx.reset();
        EXPECT_EQ(object.releases(), 0) << "the emptied source released";
        moved.reset();
      } else {
        ctx.reset();
      }
      EXPECT_EQ(object.releases(), c.expected_releases);
    }
  }
}

#if defined(CORVANE_TEST_HOOKS)
TEST(HwDeviceContextTest, CudaKindDestroysOwnedContextsThroughTheDriver) {
  corvane_test::FakeCudaDriver driver(CORVANE_FAKE_CUDA_DRIVER);
  ASSERT_TRUE(driver.loaded());
  platform::SetCudaDriverLibraryForTesting(CORVANE_FAKE_CUDA_DRIVER);
  for (const ReleaseCase& c : kReleaseCases) {
    SCOPED_TRACE(c.label);
    const size_t before = driver.destroyed().size();
    void* h = Handle(0xC000 + before);
    auto ctx = CreateHwDeviceContext(VXCudaDeviceContext::kDeviceType);
    if (c.with_handle) ctx->set_context(VXCudaDeviceContext::kKey, h);
    ctx->set_owned(c.owned);
    if (c.move_first) {
      auto moved = ctx->move_out();
      ctx.reset();
      EXPECT_EQ(driver.destroyed().size(), before) << "the emptied source destroyed";
      moved.reset();
    } else {
      ctx.reset();
    }
    const std::vector<void*> destroyed = driver.destroyed();
    ASSERT_EQ(destroyed.size(), before + static_cast<size_t>(c.expected_releases));
    if (c.expected_releases) {
      EXPECT_EQ(destroyed.back(), h);
    }
  }
  platform::SetCudaDriverLibraryForTesting(nullptr);
}
#endif

TEST(HwDeviceContextTest, CudaContextIsLeftAloneWithoutADriver) {
  void* real = dlopen("libcuda.so.1", RTLD_LAZY);
  if (real) {
    dlclose(real);
    GTEST_SKIP() << "a real CUDA driver is installed";
  }
  auto ctx = CreateHwDeviceContext(VXCudaDeviceContext::kDeviceType);
  ctx->set_context(VXCudaDeviceContext::kKey, Handle(0xD0));
  ctx->set_owned(true);
  ::testing::internal::CaptureStderr();
  ctx.reset();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Cannot load libcuda.so.1\n");
}

}  // namespace
}  // namespace vexa
