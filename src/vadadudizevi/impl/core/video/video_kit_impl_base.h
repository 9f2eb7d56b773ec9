// VideoKitImplBase: the bodies of the public video calls that the engines
// forward. Each call is reported and then reaches the video manager of the
// media manager; in a build without a media manager each call takes its
// documented result for a missing component.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvane/rtc_defines.h"
#include "corvane/rtc_video_defines.h"
#include "src/vexa/base/alive_guard.h"

namespace vexa {
class VXHwDeviceContext;
}

namespace vedodado {

class EngineContext;
class RoomConfigManager;
struct RemoteVideoConfig;

class VideoKitImplBase : public OwnerGuard {
 public:
  explicit VideoKitImplBase(std::shared_ptr<EngineContext> context);
  ~VideoKitImplBase() override;
  VideoKitImplBase(const VideoKitImplBase&) = delete;
  VideoKitImplBase& operator=(const VideoKitImplBase&) = delete;

  void StartVideoCapture();
  void StopVideoCapture();
  int SetVideoCaptureConfig(const VideoCaptureConfig& config);
  int EnableSimulcastMode(bool enabled);
  // Main stream: 1 to 4 solutions, largest first; "v2" or "v1" API version.
  int SetVideoEncoderConfig(const VideoEncoderConfig* solutions, int32_t count,
                            const char* api_version);
  // Stream 0: the solution list; any other stream: the screen stream with the
  // first record.
  int SetVideoEncoderConfig(int32_t stream_index, const VideoEncoderConfig* solutions,
                            int32_t count);
  int SetScreenVideoEncoderConfig(const ScreenVideoEncoderConfig& config);
  int SetLocalVideoCanvas(int32_t stream_index, const VideoCanvas& canvas);
  void UpdateLocalVideoCanvas(int32_t stream_index, int32_t render_mode,
                              uint32_t background_color);
  void SetRemoteStreamVideoCanvas(const RemoteStreamKey& stream, const VideoCanvas& canvas);
  void UpdateRemoteStreamVideoCanvas(const RemoteStreamKey& stream, int32_t render_mode,
                                     uint32_t background_color);
  void SetLocalVideoSink(int32_t stream_index, IVideoSink* sink, int32_t required_format);
  void SetRemoteVideoSink(const RemoteStreamKey& stream, IVideoSink* sink,
                          int32_t required_format);
  int SetPublicStreamVideoCanvas(const char* public_stream_id, const VideoCanvas& canvas);
  void SetPublicStreamVideoSink(const char* public_stream_id, IVideoSink* sink,
                                int32_t required_format);
  int SwitchCamera(int32_t camera_id);
  bool PushScreenVideoFrame(IVideoFrame* frame);
  void UpdateScreenCaptureRegion(const Rectangle& region_rect);
  int StartScreenVideoCapture(const ScreenCaptureSourceInfo& source_info,
                              const ScreenCaptureParameters& capture_params);
  void StopScreenVideoCapture();
  void UpdateScreenCaptureHighlightConfig(const HighlightConfig& config);
  void UpdateScreenCaptureMouseCursor(int32_t capture_mouse_cursor);
  void UpdateScreenCaptureFilterConfig(const ScreenFilterConfig& config);
  // Stores the limits in the screen video profile on the worker queue, then
  // hands filter, highlight and cursor to the video manager. Answers 0.
  int UpdateScreenCaptureParameters(const ScreenCaptureProfile& params);
  IScreenCaptureSourceList* GetScreenCaptureSourceList();
  IVideoFrame* GetThumbnail(int32_t source_type, int64_t source_id, int32_t max_width,
                            int32_t max_height);
  IVideoFrame* GetWindowAppIcon(int64_t source_id, int32_t max_width, int32_t max_height);
  void SetVideoSourceType(int32_t stream_index, int32_t type);
  bool PushExternalVideoFrame(IVideoFrame* frame);
  int SetVideoRotationMode(int32_t rotation_mode);
  // Kept in the media control configuration, then for the video manager.
  void SetLocalVideoMirrorType(int32_t mirror_type);
  // The older form: mode 1 mirrors, every other mode does not.
  void SetLocalVideoMirrorMode(int32_t mirror_mode);
  // Stores mode and segmentation model in the media control configuration on
  // the caller's thread. Answers 0.
  int ReplaceBackground(int32_t mode, int32_t divide_model);
  // Reported and logged; the stored background choice stays.
  void DisableBackground();
  IVideoEffect* GetVideoEffectInterface();
  int EnableEffectBeauty(bool enable);
  int SetBeautyIntensity(int32_t beauty_mode, float intensity);
  void SetVideoOrientation(int32_t orientation);
  ICameraControl* GetCameraControl();
  void RegisterVideoFrameObserver(IVideoFrameObserver* observer);
  void RegisterMetadataObserver(void* observer);
  int RegisterLocalVideoProcessor(IVideoProcessor* processor, int32_t format);
  int SendSEIMessage(int32_t stream_index, const uint8_t* message, int32_t length,
                     int32_t repeat_count);
  IVideoDeviceManager* GetVideoDeviceManager();
  void RegisterLocalEncodedVideoFrameObserver(ILocalEncodedVideoFrameObserver* observer);
  void RegisterRemoteEncodedVideoFrameObserver(IRemoteEncodedVideoFrameObserver* observer);
  void SetExternalVideoEncoderEventHandler(IExternalVideoEncoderEventHandler* handler);
  bool PushExternalEncodedVideoFrame(int32_t stream_index, int32_t video_index,
                                     IEncodedVideoFrame* frame);
  void SetVideoDecoderConfig(const RemoteStreamKey& stream, int32_t config);
  void RequestRemoteVideoKeyFrame(const RemoteStreamKey& stream);
  // Posted to the room configuration manager unless the user id is empty and
  // no size is asked for.
  void SetRemoteVideoConfig(const char* user_id, const RemoteVideoConfig& config);
  void SetVideoWatermark(int32_t stream_index, const char* image_path,
                         const VideoWatermarkConfig& config);
  void ClearVideoWatermark(int32_t stream_index);
  // Calls of the handle-taking exports. The flat push answers false; the
  // device context stays its handle's.
  bool PushExternalEncodedVideoFrameFlat(IEncodedVideoFrame* frame);
  void SetVideoSourceHWDeviceContext(vexa::VXHwDeviceContext* device_context);

 private:
  void Report(int32_t api_id, const std::string& params, int64_t value = 0);
  void Report(const char* api_name, const std::string& params, int64_t value = 0);

  std::shared_ptr<EngineContext> context_;
  std::weak_ptr<RoomConfigManager> room_config_;
};

}  // namespace vedodado
