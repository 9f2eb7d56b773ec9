// The frame-building export.
#include <memory>

#include "corvane/rtc_video_frame.h"
#include "rtc/util/video_frame/video_frame_adapter.h"

vedodado::IVideoFrame* buildVideoFrame(const vedodado::VideoFrameBuildRecord& record) {
  return vedodado::BuildVideoFrame(record);
}
