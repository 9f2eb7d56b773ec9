// Frame helper against direct libyuv calls, and pooled against fresh frame
// memory.

#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/scale.h>

#include <memory>

#include "src/vexa/core/imgutils/vx_video_frame_helper_cpu.h"
#include "src/vexa/core/vx_video_frame.h"
#include "src/vexa/core/vx_video_frame_memory_pool.h"

namespace vexa {
namespace {

constexpr int kSrcW = 1280, kSrcH = 720, kDstW = 640, kDstH = 360;
constexpr int kBilinear = 2;

void Paint(VXVideoFrame& f) {
  VXByteMemory* block = f.first_memory()->byte_memory();
  for (size_t i = 0; i < block->size(); ++i) block->data()[i] = static_cast<uint8_t>(i * 13);
}

void BM_HelperScaleI420(benchmark::State& state) {
  VXVideoFrameHelperCpu cpu;
  auto src = VXVideoFrame::CreateFormat4(kSrcW, kSrcH);
  auto dst = VXVideoFrame::CreateFormat4(kDstW, kDstH);
  Paint(*src);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cpu.crop_and_scale(dst.get(), *src, kVXScaleStretch, kBilinear));
  }
}
BENCHMARK(BM_HelperScaleI420);

// The frame operation: clone, pooled memory, scale.
void BM_FrameCropAndScaleI420(benchmark::State& state) {
  VXVideoFrameMemoryPool pool(2, 4, kVXMemoryCpu, kVXPixelI420, kDstW, kDstH);
  auto src = VXVideoFrame::CreateFormat4(kSrcW, kSrcH);
  Paint(*src);
  for (auto _ : state) {
    auto scaled = src->crop_and_scale(kDstW, kDstH, kVXScaleStretch, &pool, kBilinear);
    benchmark::DoNotOptimize(scaled.get());
  }
}
BENCHMARK(BM_FrameCropAndScaleI420);

void BM_LibyuvScaleI420(benchmark::State& state) {
  auto src = VXVideoFrame::CreateFormat4(kSrcW, kSrcH);
  auto dst = VXVideoFrame::CreateFormat4(kDstW, kDstH);
  Paint(*src);
  for (auto _ : state) {
    benchmark::DoNotOptimize(libyuv::I420Scale(
        src->plane_data(0), src->plane_stride(0), src->plane_data(1), src->plane_stride(1),
        src->plane_data(2), src->plane_stride(2), kSrcW, kSrcH, dst->plane_data(0),
        dst->plane_stride(0), dst->plane_data(1), dst->plane_stride(1), dst->plane_data(2),
        dst->plane_stride(2), kDstW, kDstH, libyuv::kFilterBilinear));
  }
}
BENCHMARK(BM_LibyuvScaleI420);

void BM_HelperConvertNV12ToI420(benchmark::State& state) {
  VXVideoFrameHelperCpu cpu;
  auto src = VXVideoFrame::CreateFormat5(kSrcW, kSrcH);
  auto dst = VXVideoFrame::CreateFormat4(kSrcW, kSrcH);
  Paint(*src);
  for (auto _ : state) benchmark::DoNotOptimize(cpu.convert(dst.get(), *src));
}
BENCHMARK(BM_HelperConvertNV12ToI420);

void BM_LibyuvNV12ToI420(benchmark::State& state) {
  auto src = VXVideoFrame::CreateFormat5(kSrcW, kSrcH);
  auto dst = VXVideoFrame::CreateFormat4(kSrcW, kSrcH);
  Paint(*src);
  for (auto _ : state) {
    benchmark::DoNotOptimize(libyuv::NV12ToI420(
        src->plane_data(0), src->plane_stride(0), src->plane_data(1), src->plane_stride(1),
        dst->plane_data(0), dst->plane_stride(0), dst->plane_data(1), dst->plane_stride(1),
        dst->plane_data(2), dst->plane_stride(2), kSrcW, kSrcH));
  }
}
BENCHMARK(BM_LibyuvNV12ToI420);

// A 720p I420 frame from the pool, released at once.
void BM_PooledFrame(benchmark::State& state) {
  VXVideoFrameMemoryPool pool(1, 4, kVXMemoryCpu, kVXPixelI420, kSrcW, kSrcH);
  for (auto _ : state) {
    auto frame = VXVideoFrame::CreateFormat4(kSrcW, kSrcH, &pool);
    benchmark::DoNotOptimize(frame.get());
  }
}
BENCHMARK(BM_PooledFrame);

// The same frame with freshly allocated memory.
void BM_FreshFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto frame = VXVideoFrame::CreateFormat4(kSrcW, kSrcH);
    benchmark::DoNotOptimize(frame.get());
  }
}
BENCHMARK(BM_FreshFrame);

// Fresh memory that is then written once, as a producer would.
void BM_FreshFrameTouched(benchmark::State& state) {
  for (auto _ : state) {
    auto frame = VXVideoFrame::CreateFormat4(kSrcW, kSrcH);
    frame->fill_black();
    benchmark::DoNotOptimize(frame.get());
  }
}
BENCHMARK(BM_FreshFrameTouched);

void BM_PooledFrameTouched(benchmark::State& state) {
  VXVideoFrameMemoryPool pool(1, 4, kVXMemoryCpu, kVXPixelI420, kSrcW, kSrcH);
  for (auto _ : state) {
    auto frame = VXVideoFrame::CreateFormat4(kSrcW, kSrcH, &pool);
    frame->fill_black();
    benchmark::DoNotOptimize(frame.get());
  }
}
BENCHMARK(BM_PooledFrameTouched);

}  // namespace
}  // namespace vexa

BENCHMARK_MAIN();
