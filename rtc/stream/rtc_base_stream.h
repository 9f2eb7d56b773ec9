// RtcBaseStream: the common base of the stream objects that live outside
// rooms, the push-stream publisher and the public-stream subscriber. It holds
// their identity and event-report session, the weak link to the session
// multiplexer, the signaling-connection tracking (a new connection restarts
// the stream, a disconnection stops it), the resend back-off after 5xx
// answers, the application of the answer SDP and the parts of the start
// requests both objects share.
//
// Thread: everything runs on the worker queue "rtc_worker_queue"; bus
// listeners only copy the event and post. Posted tasks and listeners reach
// the object through its owner guard, so late ones do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_records.h"
#include "rtc/stream/stream_media_interfaces.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/source_location.h"

namespace vedodado {

class BusEvent;
class EngineContext;

namespace signaling {
struct SignalingRequestBase;
}

// Monotonic nanoseconds and wall-clock milliseconds of the stream objects.
int64_t StreamNowNs();
int64_t StreamWallClockMs();

class RtcBaseStream : public StreamOfferObserver, public OwnerGuard {
 public:
  // 0 idle, 1 started (offer under way or start request sent), 3 running.
  enum State : int32_t { kIdle = 0, kStarted = 1, kRunning = 3 };
  static constexpr uint32_t kInitialRetryMs = 100;
  static constexpr uint32_t kMaxRetryMs = 5000;
  static constexpr uint32_t kRetryLimitMs = 60000;

  // Posts a task after a delay in nanoseconds; the default posts to the
  // worker queue.
  using DelayedPoster = std::function<void(int64_t delay_ns, std::function<void()> task)>;

  // kind 0 publisher, 1 subscriber.
  RtcBaseStream(std::shared_ptr<EngineContext> engine, int32_t kind,
                std::shared_ptr<StreamIdentity> stream, std::weak_ptr<StreamSessionMux> mux);
  ~RtcBaseStream() override;
  RtcBaseStream(const RtcBaseStream&) = delete;
  RtcBaseStream& operator=(const RtcBaseStream&) = delete;

  // StreamOfferObserver.
  void OnLocalSdp(const std::string& sdp, const std::string& event_session_id) override;
  void OnCreateSessionDescription(int32_t failed) override;
  void OnSetSessionDescription(bool local, int32_t failed) override;

  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void SendStartRequest(const std::string& sdp) = 0;
  virtual void SendStopRequest() = 0;
  virtual void SendUpdateRequest() = 0;
  // Schedules a resend of the same offer, or nothing once more than
  // kRetryLimitMs of delays were scheduled since the last reset.
  virtual void RetryWithBackoff(const std::string& sdp);
  virtual void ScheduleResend(uint32_t delay_ms, const std::string& sdp);
  virtual void ResetBackoff();

  // The connection the manager has seen last.
  void SetConnection(const std::string& connection_id, int32_t connection_down);
  // A connection is up under `connection_id`: a new id restarts the stream,
  // the same id changes nothing.
  void OnConnected(const std::string& connection_id);
  // The connection dropped: the stream is idle and stops (once per drop).
  void OnDisconnected();
  // Replaces how delayed resends are posted (tests drive them on a fake
  // clock).
  void SetDelayedPoster(DelayedPoster poster);

  int32_t kind() const { return kind_; }
  int32_t state() const { return state_; }
  const std::string& session_id() const { return session_id_; }
  const std::string& connection_id() const { return connection_id_; }
  int32_t connection_down() const { return connection_down_; }
  uint32_t retry_interval_ms() const { return retry_interval_ms_; }
  uint32_t retry_total_ms() const { return retry_total_ms_; }
  const std::shared_ptr<StreamIdentity>& stream() const { return stream_; }
  const std::string& stream_id() const { return stream_->stream_id(); }
  // JoinWithUnderscore of the stream id and the session id.
  std::string SessionKey() const;

 protected:
  // Applies an "answer" or "incranswer" relay through the multiplexer.
  void HandleAnswer(const signaling::RelayMessage& relay);
  // "Bearer <token>", or "Basic " + Base64(appId "::" stream id) without one.
  std::string BuildAuthorization(const std::string& token) const;
  signaling::ClientParams BuildClientParams() const;
  // Posts the request on the bus (event 0x1000C) when the connection is up.
  void PostRequestIfConnected(std::shared_ptr<signaling::SignalingRequestBase> request);
  // Reports one signaling event with the empty session key.
  void ReportSignaling(int32_t code, const std::string& message, int32_t event,
                       const std::string& event_session_id, const std::string& stream_id);
  // Subscribes a listener that copies the event and runs `body` on the
  // worker queue while this object lives; removed again at destruction.
  void ListenOnWorker(uint32_t type, std::function<bool(const BusEvent&)> filter,
                      std::function<void(RtcBaseStream*, const BusEvent&)> body);
  void SetState(int32_t state) { state_ = state; }
  void MarkStarted();
  void MarkAnswered();
  std::string EngineSetting63() const;
  // Whole milliseconds since the local offer was sent (0 before).
  int64_t MsSinceRequest() const;

  std::shared_ptr<EngineContext> engine_;
  int32_t kind_;
  std::string session_id_;
  std::shared_ptr<StreamIdentity> stream_;
  std::weak_ptr<StreamSessionMux> mux_;
  uint32_t retry_interval_ms_ = kInitialRetryMs;
  uint32_t retry_total_ms_ = 0;
  int64_t start_time_ns_ = 0;
  int64_t offer_time_ns_ = 0;
  int64_t request_time_ns_ = 0;
  int64_t answer_time_ns_ = 0;
  int32_t state_ = kIdle;
  std::string connection_id_;
  int32_t connection_down_ = 1;

 private:
  void OnConnectionEvent(const BusEvent& event);

  DelayedPoster delayed_poster_;
  // Set when a drop stopped the stream, cleared when a connection is up.
  bool stopped_by_drop_ = false;
  std::string listener_name_;
  std::vector<uint32_t> listened_types_;
};

}  // namespace vedodado
