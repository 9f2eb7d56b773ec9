#include "rtc/util/video_frame/external_frame_memory.h"

#include <cstdint>

namespace vedodado {

VXExternalPlainMemory::VXExternalPlainMemory(const VideoFrameBuildRecord& record)
    : vexa::VXByteMemory(record.data[0], 0, false, nullptr), keeper_(record) {}

VXExternalPlainMemory::~VXExternalPlainMemory() = default;

int32_t VXExternalTextureMemory::texture_target() const {
  const int32_t format = record().pixel_format;
  return format == kVideoPixelFormatTexture2D || format == kVideoPixelFormatTextureOES ? format
                                                                                      : 0;
}

std::array<float, 16> VXExternalTextureMemory::texture_matrix() const {
  std::array<float, 16> matrix{};
  for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = record().texture_matrix[i];
  return matrix;
}

VXExternalSurfaceMemory::VXExternalSurfaceMemory(const VideoFrameBuildRecord& record)
    : vexa::VXTextureMemory(static_cast<platform::ComUnknown*>(record.hw_buffer), false,
                            record.hw_context),
      keeper_(record) {}

VXExternalCudaMemory::VXExternalCudaMemory(const VideoFrameBuildRecord& record)
    : vexa::VXCudaMemory(reinterpret_cast<uintptr_t>(record.hw_buffer),
                         static_cast<uint32_t>(record.hw_value), false, record.hw_context),
      keeper_(record) {}

VXOwnedCudaMemory::VXOwnedCudaMemory(const VideoFrameBuildRecord& record)
    : CudaContextHolderBase{vexa::VXCudaContextHolder{record.hw_context}},
      vexa::VXCudaMemory(reinterpret_cast<uintptr_t>(record.hw_buffer),
                         static_cast<uint32_t>(record.hw_value), true, &holder) {}

}  // namespace vedodado
