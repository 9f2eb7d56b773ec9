// RtcPublisher: the engine's push stream, sent to the service under a stream
// id outside any room ("startPushStream" / "stopPushStream"). The stream
// manager creates it with a local media stream, hands it the stream id and a
// token and destroys it when the push ends. It publishes its tracks on the
// session multiplexer, sends the offer in its start request, applies the
// answer, resends after 5xx answers and stops when the service reports the
// stream pushed by another client.
//
// Thread: the worker queue "rtc_worker_queue", like its base.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rtc/engine/stats_report_sources.h"
#include "rtc/stream/rtc_base_stream.h"

namespace vedodado {

namespace signaling {
struct SignalingAckBase;
struct SignalingEventBase;
}  // namespace signaling

// What the stream manager hears from its publishers.
class PushStreamObserver {
 public:
  virtual ~PushStreamObserver() = default;
  // The service reported the stream pushed by another client.
  virtual void OnPushStreamStop() {}
};

// The media events a stream object could be told about; no component holds
// this interface of a stream object yet.
class StreamMediaObserver {
 public:
  virtual ~StreamMediaObserver() = default;
  virtual void OnMediaNotice() {}
  virtual void OnMediaResult(int32_t result) = 0;
  // 1 audio, 2 video.
  virtual void OnFirstFrame(int32_t media_kind) = 0;
};

// The stream id and the token of a start.
struct StreamStartParams {
  std::string stream_id;
  std::string token;
};

class RtcPublisher : public RtcBaseStream, public StreamMediaObserver {
 public:
  RtcPublisher(std::shared_ptr<EngineContext> engine, std::shared_ptr<StreamIdentity> stream,
               std::weak_ptr<StreamSessionMux> mux);
  ~RtcPublisher() override;

  void SetMediaStream(std::shared_ptr<LocalMediaStream> media_stream);
  void SetStreamObserver(PushStreamObserver* observer) { observer_ = observer; }
  // Keeps the parameters and starts, once; later calls are ignored.
  void StartPush(const StreamStartParams& params);
  // Forgets the parameters and stops.
  void DropStartParams();
  void DescribeStream(StreamInfoMap& streams) const;

  void Start() override;
  void Stop() override;
  void SendStartRequest(const std::string& sdp) override;
  void SendStopRequest() override;
  void SendUpdateRequest() override {}

  // StreamMediaObserver.
  void OnMediaResult(int32_t result) override;
  void OnFirstFrame(int32_t media_kind) override;

  bool has_start_params() const { return start_params_.has_value(); }
  uint16_t start_counter() const { return start_counter_; }

 private:
  void OnStartPushStreamAck(const signaling::SignalingAckBase& ack,
                            const signaling::SignalingRequestBase& request);
  void OnStopPushStreamAck(const signaling::SignalingAckBase& ack,
                           const signaling::SignalingRequestBase& request);
  void OnStreamPushedByOther(const signaling::SignalingEventBase& push,
                             const std::string& pushed_stream_id);
  void ReportFirstFrame(int32_t event_type, int32_t media_type, int64_t time_ms, bool arrived,
                        const std::string& event_session_id);

  std::shared_ptr<LocalMediaStream> media_stream_;
  std::shared_ptr<StreamMediaTrack> audio_track_;
  std::shared_ptr<StreamMediaTrack> video_track_;
  std::optional<StreamStartParams> start_params_;
  PushStreamObserver* observer_ = nullptr;
  uint16_t start_counter_ = 0;
  bool audio_pending_ = false;
  bool video_pending_ = false;
  int64_t push_start_time_ms_ = 0;
};

}  // namespace vedodado
