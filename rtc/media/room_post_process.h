// The room's post-processing tasks as the room uses them: live transcoding
// and single-stream pushes (one Transcoder per task id), public streams (one
// PublicStreamer per room) and their parameter objects.
//
// The tasks themselves belong to the engine's transcoding side. The room
// reaches it through the engine component kComponentTranscodingTaskFactory;
// without that component no task, streamer or parameter can be made and the
// room's operations take their "no task" paths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vedodado {

class EngineContext;
class ITranscoderObserver;
class IPushSingleStreamObserver;

// Live-transcoding parameters: a JSON text plus the values the room sets.
class TranscoderParam {
 public:
  virtual ~TranscoderParam() = default;
  virtual std::string jsonContent() const = 0;
  virtual void setJsonContent(const std::string& json) = 0;
  virtual void setRoomId(const std::string& room_id) = 0;
  // 1 when the client may mix the streams itself, else 0.
  virtual void setClientMixSupport(int32_t support) = 0;
};

// Parameters of one public stream.
class PublicStreamParam {
 public:
  virtual ~PublicStreamParam() = default;
  virtual std::string jsonContent() const = 0;
  virtual void setJsonContent(const std::string& json) = 0;
  virtual void setRoomId(const std::string& room_id) = 0;
  virtual void setPublicStreamId(const std::string& public_stream_id) = 0;
  // Writes the settings as JSON with the given "type" and "action" and
  // returns the text.
  virtual std::string flatten(const std::string& type, const std::string& action) = 0;
};

// A single-stream push as the application describes it; passed through.
struct PushSingleStreamParam {
  int64_t values[4] = {0, 0, 0, 0};
};

// One post-processing task of a room.
class Transcoder {
 public:
  virtual ~Transcoder() = default;
  // Task type: "transcode", "pushSingleStream" or "render".
  virtual void Setup(const std::string& task_id, const std::string& task_type) = 0;
  // The task takes the parameter.
  virtual int32_t StartTranscoding(std::unique_ptr<TranscoderParam> param,
                                   ITranscoderObserver* observer) = 0;
  virtual int32_t StopTranscoding() = 0;
  virtual int32_t UpdateTranscoding(std::unique_ptr<TranscoderParam> param) = 0;
  virtual int32_t StartPushSingleStream(const PushSingleStreamParam& param,
                                        IPushSingleStreamObserver* observer) = 0;
};

// The room's carrier of public-stream requests.
class PublicStreamer {
 public:
  virtual ~PublicStreamer() = default;
  virtual int32_t Setup(const std::string& content_type) = 0;
  virtual int32_t StartPushPublicStream(std::unique_ptr<PublicStreamParam> param) = 0;
  virtual int32_t StopPushPublicStream(const std::string& public_stream_id) = 0;
  virtual int32_t UpdatePublicStreamParam(std::unique_ptr<PublicStreamParam> param) = 0;
  virtual int32_t ShutDown() = 0;
  virtual int32_t UpdateRoomInfo(const std::string& room_id, const std::string& session_id) = 0;
  virtual int32_t UpdateRoomStatus(const std::string& room_id, int32_t status) = 0;
};

// The transcoding side's makers of tasks, streamers and parameters (engine
// component kComponentTranscodingTaskFactory). Any of them may answer null.
class TranscodingTaskFactory {
 public:
  virtual ~TranscodingTaskFactory() = default;
  virtual std::unique_ptr<Transcoder> CreateTranscoder(int32_t kind) = 0;
  virtual std::unique_ptr<PublicStreamer> CreatePublicStreamer() = 0;
  virtual std::unique_ptr<TranscoderParam> CreateTranscoderParam() = 0;
};

// Null when the engine has no transcoding side.
std::unique_ptr<Transcoder> CreateTranscoder(const std::shared_ptr<EngineContext>& context,
                                             int32_t kind);
std::unique_ptr<PublicStreamer> CreatePublicStreamer(const std::shared_ptr<EngineContext>& context);
std::unique_ptr<TranscoderParam> CreateTranscoderParam(
    const std::shared_ptr<EngineContext>& context);

// The post-processing operations of a room, as the engine's post-process
// manager and the public room object call them on the worker queue.
class RoomPostProcessInterface {
 public:
  // The room releases the parameter when it refuses the call; otherwise the
  // task takes it.
  virtual int32_t StartLiveTranscoding(const std::string& task_id,
                                       std::unique_ptr<TranscoderParam> param,
                                       ITranscoderObserver* observer) = 0;
  virtual int32_t StopLiveTranscoding(const std::string& task_id) = 0;
  virtual int32_t UpdateLiveTranscoding(const std::string& task_id,
                                        std::unique_ptr<TranscoderParam> param) = 0;
  virtual int32_t StartPushSingleStreamToCDN(const std::string& task_id,
                                             const PushSingleStreamParam& param,
                                             IPushSingleStreamObserver* observer) = 0;
  virtual int32_t StopPushStreamToCDN(const std::string& task_id) = 0;
  virtual void StartPushPublicStream(const std::string& public_stream_id,
                                     std::unique_ptr<PublicStreamParam> param) = 0;
  virtual int32_t StopPushPublicStream(const std::string& public_stream_id) = 0;
  virtual void UpdatePublicStreamParam(const std::string& public_stream_id,
                                       std::unique_ptr<PublicStreamParam> param) = 0;

 protected:
  ~RoomPostProcessInterface() = default;
};

// Results of the room's post-processing operations.
inline constexpr int32_t kPostProcessInvalidParam = -1;
inline constexpr int32_t kPostProcessUnknownTask = 1091;

// The status a room's state gives its tasks: 3 while the join request is
// sent or joined, 1 once left, 2 otherwise; a state outside 0..7 passes as
// it is.
int32_t RoomStatusForTaskState(int32_t room_state);

// Transcoder events on the engine bus (kBusEventTranscoder), argument
// "transcoder_event".
inline constexpr int32_t kTranscoderEventRoomStatus = 0;
inline constexpr int32_t kTranscoderEventRoomInfo = 1;

// The text with the query string of every URL in it replaced by "***".
std::string MaskUrlQueries(const std::string& text);

// A parameter text as logs and reports may show it: push addresses keep no
// query string (credentials ride there) and secrets under the usual keys are
// "***".
std::string MaskedParameterText(const std::string& text);

}  // namespace vedodado
