#include "src/vadadudizevi/impl/core/video/video_kit_impl_base.h"

#include <string>
#include <utility>

#include "corvane/rtc_room.h"
#include "rtc/engine/callback_value_texts.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

// The video manager, its canvas manager and the frame-data observer belong
// to the media manager (component 19), which this build does not have:
// every call below is checked and reported as usual and then takes the
// result its call shape gives for a missing component (posted calls post
// nothing, getters answer null, pushes false). Settings kept outside the
// media manager (the media control configuration, the room configuration
// manager) are stored all the same.

namespace vedodado {
namespace {

constexpr char kVideoKitImplBaseKitFunction[] = "vedodado::VideoKitImplBase::";

void LogVideoKitCall(const char* method, const std::string& text) {
  LogMessage(kLogInfo, VD_FROM_HERE, std::string(kVideoKitImplBaseKitFunction) + method, kLogTagApiCall)
      << text;
}

const char* StreamFlag(int32_t stream_index) { return stream_index == 0 ? "0" : "1"; }

std::string KeyText(const RemoteStreamKey& stream) { return RemoteStreamKeyToString(stream); }

const char* CameraName(int32_t camera_id) {
  switch (camera_id) {
    case 0: return "Front";
    case 1: return "Back";
    default: return "unknow camera";
  }
}

const char* VideoSourceTypeName(int32_t type) {
  switch (type) {
    case 0: return "external video source";
    case 1: return "internal video source";
    case 2: return "external encoded video source with auto simulcast";
    case 3: return "external encoded video source with manual simulcast";
    default: return "unknow video source";
  }
}

}  // namespace

VideoKitImplBase::VideoKitImplBase(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)), room_config_(GetRoomConfigManager(context_)) {}

VideoKitImplBase::~VideoKitImplBase() { Invalidate(); }

void VideoKitImplBase::Report(int32_t api_id, const std::string& params, int64_t value) {
  ReportApiCall(context_, api_id, params, value);
}

void VideoKitImplBase::Report(const char* api_name, const std::string& params, int64_t value) {
  ReportApiCall(context_, std::string(api_name), params, value);
}

void VideoKitImplBase::StartVideoCapture() {
  LogVideoKitCall("StartVideoCapture", "StartVideoCapture ");
  Report(31, std::string());
}

void VideoKitImplBase::StopVideoCapture() { Report(32, std::string()); }

int VideoKitImplBase::SetVideoCaptureConfig(const VideoCaptureConfig& config) {
  if (config.capture_preference == 1 &&
      (config.width <= 0 || config.height <= 0 || config.frame_rate <= 0)) {
    LogVideoKitCall("SetVideoCaptureConfig", "SetVideoCaptureConfig parameters is invalid");
    return -1;
  }
  Report(89, FormatApiParams({{"mode", config.capture_preference},
                              {"width", config.width},
                              {"height", config.height},
                              {"frameRate", config.frame_rate}}));
  return 0;
}

int VideoKitImplBase::EnableSimulcastMode(bool enabled) {
  LogVideoKitCall("EnableSimulcastMode", std::string("EnableSimulcastMode, enabled: ") + (enabled ? "1" : "0"));
  Report(105, FormatApiParams({{"enabled", enabled}}));
  return 0;
}

int VideoKitImplBase::SetVideoEncoderConfig(const VideoEncoderConfig* solutions, int32_t count,
                                            const char* api_version) {
  if (!solutions || count <= 0 || count > 4) {
    LogVideoKitCall("SetVideoEncoderConfig",
            "VideoKitImplBase::SetVideoEncoderConfig failed: !channel_solutions || "
            "solution_num <= 0 || solution_num > 4");
    return -1;
  }
  for (int32_t i = 1; i < count; ++i) {
    const int64_t area = static_cast<int64_t>(solutions[i].width) * solutions[i].height;
    const int64_t previous =
        static_cast<int64_t>(solutions[i - 1].width) * solutions[i - 1].height;
    if (area >= previous) {
      LogVideoKitCall("SetVideoEncoderConfig", "VideoKitImplBase::SetVideoEncoderConfig failed: order error");
      return -1;
    }
  }
  Report(40, FormatApiParams({{"api_version", api_version},
                              {"stream_index", "main"},
                              {"solution_num", count}}));
  return 0;
}

int VideoKitImplBase::SetVideoEncoderConfig(int32_t stream_index,
                                            const VideoEncoderConfig* solutions, int32_t count) {
  if (stream_index == 0) return SetVideoEncoderConfig(solutions, count, "v1");
  if (!solutions || count < 1) return -1;
  ScreenVideoEncoderConfig screen;
  screen.width = solutions[0].width;
  screen.height = solutions[0].height;
  screen.frame_rate = solutions[0].frame_rate;
  screen.max_bitrate = solutions[0].max_bitrate;
  screen.encoder_preference = solutions[0].encoder_preference;
  return SetScreenVideoEncoderConfig(screen);
}

int VideoKitImplBase::SetScreenVideoEncoderConfig(const ScreenVideoEncoderConfig& config) {
  if (config.width <= 0 || config.height <= 0 || config.frame_rate <= 0) return -1;
  Report(40, FormatApiParams({{"stream_index", "screen"},
                              {"width", config.width},
                              {"height", config.height},
                              {"frameRate", config.frame_rate}}));
  return 0;
}

int VideoKitImplBase::SetLocalVideoCanvas(int32_t stream_index, const VideoCanvas& canvas) {
  Report("SetLocalVideoCanvas", FormatApiParams({{"stream_index", StreamFlag(stream_index)},
                                                 {"render_mode", canvas.render_mode}}));
  return 0;
}

void VideoKitImplBase::UpdateLocalVideoCanvas(int32_t stream_index, int32_t render_mode,
                                              uint32_t background_color) {
  Report("UpdateLocalVideoCanvas", FormatApiParams({{"stream_index", StreamFlag(stream_index)},
                                                    {"render_mode", render_mode},
                                                    {"background_color", background_color}}));
}

void VideoKitImplBase::SetRemoteStreamVideoCanvas(const RemoteStreamKey& stream,
                                                  const VideoCanvas& canvas) {
  Report("SetRemoteStreamVideoCanvas",
         FormatApiParams({{"stream", KeyText(stream)}, {"render_mode", canvas.render_mode}}));
}

void VideoKitImplBase::UpdateRemoteStreamVideoCanvas(const RemoteStreamKey& stream,
                                                     int32_t render_mode,
                                                     uint32_t background_color) {
  Report("UpdateRemoteStreamVideoCanvas", FormatApiParams({{"stream", KeyText(stream)},
                                                           {"render_mode", render_mode},
                                                           {"background_color", background_color}}));
}

void VideoKitImplBase::SetLocalVideoSink(int32_t stream_index, IVideoSink* sink,
                                         int32_t required_format) {
  Report("SetLocalVideoSink", FormatApiParams({{"stream_index", StreamFlag(stream_index)},
                                               {"sink", ListenerNameOf(sink)},
                                               {"format", required_format}}));
}

void VideoKitImplBase::SetRemoteVideoSink(const RemoteStreamKey& stream, IVideoSink* sink,
                                          int32_t required_format) {
  Report("SetRemoteVideoSink", FormatApiParams({{"stream", KeyText(stream)},
                                                {"sink", ListenerNameOf(sink)},
                                                {"format", required_format}}));
}

int VideoKitImplBase::SetPublicStreamVideoCanvas(const char* public_stream_id,
                                                 const VideoCanvas& canvas) {
  if (!public_stream_id || !*public_stream_id) return -1;
  Report(277, FormatApiParams({{"public_stream_id", public_stream_id},
                               {"render_mode", canvas.render_mode}}));
  return 0;
}

void VideoKitImplBase::SetPublicStreamVideoSink(const char* public_stream_id, IVideoSink* sink,
                                                int32_t required_format) {
  Report(278, FormatApiParams({{"public_stream_id", public_stream_id},
                               {"sink", ListenerNameOf(sink)},
                               {"format", required_format}}));
}

int VideoKitImplBase::SwitchCamera(int32_t camera_id) {
  Report(55, FormatApiParams({{"cameraId", CameraName(camera_id)}}));
  return 0;
}

bool VideoKitImplBase::PushScreenVideoFrame(IVideoFrame* /*frame*/) { return false; }

void VideoKitImplBase::UpdateScreenCaptureRegion(const Rectangle& region_rect) {
  const std::string rect = FormatApiParams({{"x", region_rect.x},
                                            {"y", region_rect.y},
                                            {"width", region_rect.width},
                                            {"height", region_rect.height}});
  Report(60, FormatApiParams({{"regionRect", rect}}));
}

int VideoKitImplBase::StartScreenVideoCapture(const ScreenCaptureSourceInfo& source_info,
                                              const ScreenCaptureParameters& capture_params) {
  Report(58, FormatApiParams({{"source_type", source_info.type},
                              {"source_id", source_info.source_id},
                              {"content_hint", capture_params.content_hint}}));
  return 0;
}

void VideoKitImplBase::StopScreenVideoCapture() { Report(59, std::string()); }

void VideoKitImplBase::UpdateScreenCaptureHighlightConfig(const HighlightConfig& config) {
  const std::string inner = FormatApiParams({{"enable", config.enable_highlight},
                                             {"corlor", config.border_color},
                                             {"width", config.border_width}});
  Report(61, FormatApiParams({{"highlightConfig", inner}}));
}

void VideoKitImplBase::UpdateScreenCaptureMouseCursor(int32_t capture_mouse_cursor) {
  const std::string inner = FormatApiParams({{"enable", capture_mouse_cursor == 0}});
  Report(62, FormatApiParams({{"captureMouseCursor", inner}}));
}

void VideoKitImplBase::UpdateScreenCaptureFilterConfig(const ScreenFilterConfig& config) {
  const std::string inner = FormatApiParams({{"excludedWindowNum", config.excluded_window_num}});
  Report(63, FormatApiParams({{"windowFilter", inner}}));
}

int VideoKitImplBase::UpdateScreenCaptureParameters(const ScreenCaptureProfile& params) {
  const std::string inner = FormatApiParams({{"maxWidth", params.max_width},
                                             {"maxHeight", params.max_height},
                                             {"frameRate", params.frame_rate},
                                             {"bitrate", params.bitrate},
                                             {"captureMouseCursor", params.capture_mouse_cursor}});
  Report("UpdateScreenCaptureParameters", FormatApiParams({{"captureParams", inner}}));
  LogVideoKitCall("UpdateScreenCaptureParameters", "UpdateScreenCaptureParameters");
  // Filter, highlight and cursor go to the video manager only, which this
  // build lacks; the profile is stored all the same.
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this, params]() {
    std::shared_ptr<MediaControlConfiger> media = GetMediaControlConfiger(context_);
    if (!media) return;
    VideoProfile profile = media->GetScreenVideoProfile();
    profile.width = params.max_width;
    profile.height = params.max_height;
    profile.fps = params.frame_rate;
    profile.maxSendKbps = params.bitrate;
    media->SetScreenVideoProfile(profile);
  });
  return 0;
}
IScreenCaptureSourceList* VideoKitImplBase::GetScreenCaptureSourceList() {
  Report(64, std::string());
  return nullptr;
}

IVideoFrame* VideoKitImplBase::GetThumbnail(int32_t source_type, int64_t /*source_id*/,
                                            int32_t /*max_width*/, int32_t /*max_height*/) {
  Report(65, FormatApiParams({{"type", source_type}}));
  return nullptr;
}

IVideoFrame* VideoKitImplBase::GetWindowAppIcon(int64_t source_id, int32_t max_width,
                                                int32_t max_height) {
  Report("GetWindowAppIcon", FormatApiParams({{"source_id", source_id},
                                              {"maxWidth", max_width},
                                              {"maxHeight", max_height}}));
  return nullptr;
}

void VideoKitImplBase::SetVideoSourceType(int32_t stream_index, int32_t type) {
  Report(68, FormatApiParams({{"captureId", StreamFlag(stream_index)},
                              {"enable", type != 1},
                              {"videoSourceType", VideoSourceTypeName(type)}}));
}

bool VideoKitImplBase::PushExternalVideoFrame(IVideoFrame* /*frame*/) { return false; }

int VideoKitImplBase::SetVideoRotationMode(int32_t rotation_mode) {
  Report(126, std::string("{VideoRotationMode:") +
                  (rotation_mode == 0 ? "FollowApp" : "FollowGSensor") + "}");
  return -1;
}

void VideoKitImplBase::SetLocalVideoMirrorType(int32_t mirror_type) {
  if (std::shared_ptr<MediaControlConfiger> media = GetMediaControlConfiger(context_)) {
    media->SetLocalMirrorType(mirror_type);
  }
  Report(172, FormatApiParams({{"mirrorType", mirror_type}}));
}

void VideoKitImplBase::SetLocalVideoMirrorMode(int32_t mirror_mode) {
  Report(171, FormatApiParams({{"mirrorType", mirror_mode == 1 ? 1 : 0}}));
}

int VideoKitImplBase::ReplaceBackground(int32_t mode, int32_t divide_model) {
  Report("ReplaceBackground", FormatApiParams({{"mode", mode}, {"divide_model", divide_model}}));
  LogVideoKitCall("ReplaceBackground", "ReplaceBackground, mode: " + std::to_string(mode) +
                                   ", divide_model: " + std::to_string(divide_model));
  if (std::shared_ptr<MediaControlConfiger> media = GetMediaControlConfiger(context_)) {
    media->SetBackgroundMode(mode);
    media->SetBackgroundDivideModel(divide_model);
  }
  return 0;
}
void VideoKitImplBase::DisableBackground() {
  Report("DisableBackground", std::string());
  LogVideoKitCall("DisableBackground", "DisableBackground");
}
IVideoEffect* VideoKitImplBase::GetVideoEffectInterface() {
  Report("GetVideoEffectInterface", std::string());
  return nullptr;
}

int VideoKitImplBase::EnableEffectBeauty(bool enable) {
  // Reported with the outcome: -1, the effect bridge being absent.
  Report("EnableEffectBeauty", FormatApiParams({{"enable", enable}}), -1);
  return -1;
}

int VideoKitImplBase::SetBeautyIntensity(int32_t beauty_mode, float intensity) {
  Report("SetBeautyIntensity",
         FormatApiParams({{"beauty_mode", beauty_mode}, {"intensity", intensity}}), -1);
  return -1;
}

void VideoKitImplBase::SetVideoOrientation(int32_t orientation) {
  Report("SetVideoOrientation", FormatApiParams({{"orientation", orientation}}));
}

ICameraControl* VideoKitImplBase::GetCameraControl() {
  Report("GetCameraControl", std::string());
  return nullptr;
}

void VideoKitImplBase::RegisterVideoFrameObserver(IVideoFrameObserver* observer) {
  Report(101, FormatApiParams({{"VideoFrameObserver", ListenerNameOf(observer)}}));
}

// The frame-data observer that would keep it belongs to the absent media
// manager: reported, nothing stored.
void VideoKitImplBase::RegisterMetadataObserver(void* observer) {
  LogMessage(kLogInfo, VD_FROM_HERE, std::string(kVideoKitImplBaseKitFunction) + "RegisterMetadataObserver",
             kLogTagApiCall)
      << "RegisterMetadataObserver, VideoFrameObserver" << observer;
  Report(131, FormatApiParams({{"VideoFrameObserver", ListenerNameOf(observer)}}));
}
int VideoKitImplBase::RegisterLocalVideoProcessor(IVideoProcessor* processor, int32_t format) {
  Report(102, FormatApiParams({{"VideoProcessor", ListenerNameOf(processor)},
                               {"format", format}}));
  return 1;  // refused: no video manager takes the processor
}

int VideoKitImplBase::SendSEIMessage(int32_t /*stream_index*/, const uint8_t* message,
                                     int32_t length, int32_t repeat_count) {
  if (!message || length < 1 || length > 4096 || repeat_count < 0) return -1;
  return -1;  // no video manager to carry it
}

IVideoDeviceManager* VideoKitImplBase::GetVideoDeviceManager() {
  Report("GetVideoDeviceManager", std::string());
  return nullptr;
}

void VideoKitImplBase::RegisterLocalEncodedVideoFrameObserver(
    ILocalEncodedVideoFrameObserver* observer) {
  Report("RegisterLocalEncodedVideoFrameObserver",
         FormatApiParams({{"ILocalEncodedVideoFrameObserver", ListenerNameOf(observer)}}));
}

void VideoKitImplBase::RegisterRemoteEncodedVideoFrameObserver(
    IRemoteEncodedVideoFrameObserver* observer) {
  Report("RegisterRemoteEncodedVideoFrameObserver",
         FormatApiParams({{"IRemoteEncodedVideoFrameObserver", ListenerNameOf(observer)}}));
}

void VideoKitImplBase::SetExternalVideoEncoderEventHandler(
    IExternalVideoEncoderEventHandler* handler) {
  Report(123, FormatApiParams({{"event_handler", ListenerNameOf(handler)}}));
}

bool VideoKitImplBase::PushExternalEncodedVideoFrame(int32_t /*stream_index*/,
                                                     int32_t /*video_index*/,
                                                     IEncodedVideoFrame* /*frame*/) {
  return false;
}

void VideoKitImplBase::SetVideoDecoderConfig(const RemoteStreamKey& stream, int32_t config) {
  Report(124, FormatApiParams({{"stream", KeyText(stream)}, {"config", config}}));
}

void VideoKitImplBase::RequestRemoteVideoKeyFrame(const RemoteStreamKey& stream) {
  Report(125, FormatApiParams({{"stream", KeyText(stream)}}));
}

void VideoKitImplBase::SetRemoteVideoConfig(const char* user_id,
                                           const RemoteVideoConfig& config) {
  std::string user = user_id ? user_id : "";
  const std::string inner = FormatApiParams(
      {{"framerate", config.framerate}, {"width", config.width}, {"height", config.height}});
  Report(113, FormatApiParams({{"user_id", user}, {"remote_video_config", inner}}));
  if (user.empty() && config.width <= 0 && config.height <= 0) return;
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE)
      .Post([this, user = std::move(user), config]() {
        if (std::shared_ptr<RoomConfigManager> manager = room_config_.lock()) {
          manager->SetRemoteVideoConfig(user, config);
        }
      });
}
void VideoKitImplBase::SetVideoWatermark(int32_t stream_index, const char* image_path,
                                         const VideoWatermarkConfig& config) {
  Report(279, FormatApiParams({{"stream_index", StreamFlag(stream_index)},
                               {"image_path", image_path},
                               {"visible_in_preview", config.visible_in_preview}}));
}

void VideoKitImplBase::ClearVideoWatermark(int32_t stream_index) {
  Report(280, FormatApiParams({{"stream_index", StreamFlag(stream_index)}}));
}

// The media manager's encoded-frame input is absent; with it the push answers
// false all the same.
bool VideoKitImplBase::PushExternalEncodedVideoFrameFlat(IEncodedVideoFrame* /*frame*/) {
  return false;
}

// Reported; the video manager that would keep the context is absent.
void VideoKitImplBase::SetVideoSourceHWDeviceContext(vexa::VXHwDeviceContext* /*device_context*/) {
  Report("SetVideoSourceHWDeviceContext", std::string());
}

}  // namespace vedodado
