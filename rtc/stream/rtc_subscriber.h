// RtcSubscriber: one public stream played outside any room
// ("startPullStream", "updatePullStream", "stopPullStream"). The stream
// manager creates it with a remote media stream, gives it the application's
// media choice and the stream id with a token, and destroys it when playing
// ends. It subscribes its tracks on the session multiplexer, sends the offer
// in its start request, applies the answer, resends after 5xx answers and
// tells the application every start result ("OnPlayPublicStreamResult").
//
// Thread: the worker queue "rtc_worker_queue", like its base.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rtc/engine/stats_report_sources.h"
#include "rtc/signaling/signaling_records.h"
#include "rtc/stream/rtc_base_stream.h"
#include "rtc/stream/rtc_publisher.h"

namespace vedodado {

namespace signaling {
struct SignalingAckBase;
}

// The application's choice of what to play.
struct PullChoice {
  uint8_t audio = 1;
  uint8_t video = 1;
  int32_t layer = 0;
};

class RtcSubscriber : public RtcBaseStream, public StreamMediaObserver {
 public:
  // Callback id of "OnPlayPublicStreamResult".
  static constexpr int32_t kPlayPublicStreamResultCallback = 157;

  RtcSubscriber(std::shared_ptr<EngineContext> engine, std::shared_ptr<StreamIdentity> stream,
                std::weak_ptr<StreamSessionMux> mux);
  ~RtcSubscriber() override;

  void SetMediaStream(std::shared_ptr<RemoteMediaStream> media_stream);
  void UpdatePullConfig(const PullChoice& choice);
  void StartPull(const StreamStartParams& params);
  void DropStartParams();
  void DescribeStream(StreamInfoMap& streams) const;

  void Start() override;
  void Stop() override;
  void SendStartRequest(const std::string& sdp) override;
  void SendStopRequest() override;
  void SendUpdateRequest() override;

  void OnMediaResult(int32_t result) override;
  void OnFirstFrame(int32_t media_kind) override;

  const signaling::SubscribeConfig& pull_config() const { return pull_config_; }
  bool has_start_params() const { return start_params_.has_value(); }

 private:
  void OnStartPullStreamAck(const signaling::SignalingAckBase& ack,
                            const signaling::SignalingRequestBase& request);
  void ReportFirstFrame(int32_t event_type, int32_t media_type, bool arrived,
                        const std::string& event_session_id);

  std::shared_ptr<RemoteMediaStream> media_stream_;
  std::shared_ptr<StreamMediaTrack> audio_track_;
  std::shared_ptr<StreamMediaTrack> video_track_;
  std::optional<StreamStartParams> start_params_;
  signaling::SubscribeConfig pull_config_;
  uint16_t start_counter_ = 0;
  int64_t pull_start_time_ms_ = 0;
  bool audio_pending_ = false;
  bool video_pending_ = false;
};

}  // namespace vedodado
