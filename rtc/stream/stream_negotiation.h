// StreamNegotiation: the offer/answer machinery shared by a room's published
// and subscribed streams. It asks the session multiplexer (component 30) for
// an offer, hands the subclass the offer to send to the service, gives the
// service's answer back to the multiplexer, keeps the negotiation state
// (0 idle … 6 negotiated), resends a request answered with 5xx after a
// doubling back-off, reacts to the "on-streamFailed" push and reports every
// phase. What is sent and what the room hears are the subclasses'.
//
// Thread: everything runs on the worker queue "rtc_worker_queue"; the
// multiplexer posts its callbacks there. A resend is one delayed task, held
// by the stream's owner guard and cancelled by the destructor, so a stream
// destroyed during a back-off leaves no task behind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtc/media/room_stream_objects.h"
#include "rtc/stats/rtc_log_room_stats.h"
#include "rtc/media/stream_sdp_observer.h"
#include "rtc/stream/stream_media_interfaces.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class EngineContext;
class PCSessionMux;
class RoomEventSink;

namespace signaling {
struct RelayMessage;
struct SignalingRequestBase;
struct StreamFailedEvent;
}  // namespace signaling

// The texts of a room stream's StreamIdentity.
enum RoomStreamText : int32_t {
  kRoomStreamMediaStreamId = 0,  // key under which the multiplexer knows the stream
  kRoomStreamServerId = 1,       // the service's stream id
  kRoomStreamEventSessionId = 2,
  kRoomStreamAudioSessionId = 3,
  kRoomStreamUserId = 4,  // the stream's owner
  kRoomStreamRoomId = 5,
  kRoomStreamLocalUserId = 6,
  kRoomStreamRoomSessionId = 7,
};

// "none", "audio", "video", "both" for 0 to 3; empty for anything else.
std::string MediaTypeName(int32_t type);
// The event log's signaling event of a request, acknowledgement or push
// name; 34 for an unknown name.
int32_t SignalingEventOf(const std::string& name);

// The SSRCs an offer sends under a media stream label.
struct OfferSourceSsrcs {
  uint32_t audio = 0;
  uint32_t audio_rtx = 0;
  uint32_t video = 0;
  uint32_t video_rtx = 0;
  bool operator==(const OfferSourceSsrcs&) const = default;
};
OfferSourceSsrcs ExtractSourceSsrcs(const std::string& sdp, const std::string& label);

// Posts the delayed resend and cancels it again. The default uses the
// engine's worker queue; tests replace it.
class StreamRetryScheduler {
 public:
  virtual ~StreamRetryScheduler() = default;
  // Returns an id for Cancel, or -1 when nothing was posted.
  virtual int64_t PostDelayed(int64_t delay_ns, std::function<void()> task) = 0;
  virtual void Cancel(int64_t id) = 0;
};

class StreamNegotiation : public StreamSdpObserver, public OwnerGuard {
 public:
  static constexpr uint32_t kFirstRetryDelayMs = 100;
  static constexpr uint32_t kMaxRetryDelayMs = 5000;
  static constexpr uint32_t kRetryBudgetMs = 60000;

  // direction "up" for a publisher, "down" for a subscriber.
  StreamNegotiation(std::shared_ptr<EngineContext> context,
                    std::shared_ptr<StreamIdentity> identity, std::string direction,
                    int32_t stream_flag, std::weak_ptr<PCSessionMux> mux,
                    std::weak_ptr<RoomEventSink> event_sink, std::string channel_name);
  ~StreamNegotiation() override;
  StreamNegotiation(const StreamNegotiation&) = delete;
  StreamNegotiation& operator=(const StreamNegotiation&) = delete;

  // StreamSdpObserver.
  void OnLocalSdp(const std::string& stream_id, const std::string& sdp, int32_t code,
                  const std::string& message, const std::string& peer_connection_id,
                  const std::string& event_session_id, const std::string& conn_id) override;
  void OnCreateSessionDescription(const std::string& stream_id, int32_t code,
                                  const std::string& message,
                                  const std::string& peer_connection_id,
                                  const std::string& event_session_id,
                                  const std::string& conn_id) override;
  void OnSetSessionDescription(bool is_local, const std::string& stream_id, int32_t code,
                               const std::string& message,
                               const std::string& peer_connection_id,
                               const std::string& event_session_id,
                               const std::string& conn_id) override;

  // The "on-streamFailed" push, routed to the stream by the room.
  void HandleStreamFailed(const signaling::StreamFailedEvent& push);
  // The shared peer connection's ICE failed.
  void HandleIceFailed();

  void SetRoomJoined(bool joined) { room_joined_ = joined; }
  void SetJoinConfig(const std::string& config) { join_config_ = config; }
  void SetSharedClientId(const std::string& id) { shared_client_id_ = id; }
  void SetSharedStreamIdText(const std::string& id) { shared_stream_id_ = id; }
  void SetIpType(int32_t type) { ip_type_ = type; }
  // Replaces how resends are posted (null restores the worker queue).
  void SetRetryScheduler(std::shared_ptr<StreamRetryScheduler> scheduler);

  int32_t state() const { return state_; }
  bool room_joined() const { return room_joined_; }
  int32_t ip_type() const { return ip_type_; }
  const std::string& direction() const { return direction_; }
  const std::string& local_sdp() const { return local_sdp_; }
  const std::string& channel_name() const { return channel_name_; }
  int32_t stream_flag() const { return stream_flag_; }
  bool remote_sdp_applied() const { return remote_sdp_applied_; }
  uint32_t retry_delay_ms() const { return retry_delay_ms_; }
  uint32_t retry_total_ms() const { return retry_total_ms_; }
  uint32_t retry_count() const { return retry_count_; }
  const std::shared_ptr<StreamIdentity>& identity() const { return identity_; }
  const std::string& Text(RoomStreamText which) const { return identity_->texts[which]; }
  bool is_screen() const { return identity_->screen == 1; }

 protected:
  // Runs the negotiation from state 0: PrepareSession, then
  // StartCreateSessionDescription.
  virtual void RestartNegotiation() = 0;
  // Registers the stream with the multiplexer and asks for an offer.
  virtual void CreateOffer() = 0;
  // Sends the publish or subscribe request in state 2.
  virtual void SendStartRequest() = 0;
  virtual void OnNegotiationFailed() = 0;
  virtual void NotifyInit() = 0;
  virtual void NotifySuccess() = 0;
  virtual void NotifySetRemoteAnswerSdpFailed() = 0;
  virtual void NotifyIceFailed() = 0;
  virtual void NotifyStreamFailed() = 0;
  virtual void NotifyStreamStateChange(int32_t state) = 0;
  // Code 414 tells the multiplexer the request was refused.
  virtual void OnRequestFailed(int32_t code);
  virtual void PrepareSession(const std::string& text);
  virtual void ApplyRemoteSDP(const signaling::RelayMessage& answer, int32_t track_type,
                              bool is_dummy);

  int32_t StartCreateSessionDescription();
  // ResetSession when negotiating; 0.
  int32_t StopNegotiation();
  void ResetSession();
  bool IsNegotiating() const;
  void SetState(int32_t state);
  // Changes the state without a notification.
  void ForceState(int32_t state) { state_ = state; }
  // A 5xx answer: state 2 and a delayed resend of the offer held.
  int32_t RetryRequest(int32_t code);
  void ResetRetry();
  // The multiplexer's half round-trip value; 0 without the multiplexer.
  int32_t SignalingHalfValue() const;
  void ReportRequest(int32_t code, const std::string& name, const std::string& message,
                     int64_t extra);
  void ReportAck(int32_t code, const std::string& ack_stream_id, const std::string& message,
                 const std::string& name, const int64_t* sent_time_ns);
  std::string SessionKey() const;
  // Reports that the local or remote media of the stream is ready: a
  // publication (direction "up") or a subscription to the event reporter.
  void ReportMediaReady(int32_t media_type);
  // The room's trace of this stream's room and session, when it lives.
  std::shared_ptr<RoomStats> LockRoomStats() const;
  // A record of this stream for the room's trace.
  StreamTraceRecord TraceRecord(int32_t reason = 0) const;
  std::shared_ptr<PCSessionMux> LockMux() const { return pc_session_mux_.lock(); }
  std::shared_ptr<RoomEventSink> LockSink() const { return event_sink_.lock(); }
  void PostRequest(std::shared_ptr<signaling::SignalingRequestBase> request);
  const char* LogTag() const { return direction_ == "up" ? "StreamPublish" : "StreamSubscribe"; }

  std::shared_ptr<EngineContext> engine_context_;
  std::shared_ptr<StreamIdentity> identity_;
  std::string local_sdp_;
  std::string channel_name_;
  int64_t start_time_ns_ = 0;
  int64_t local_sdp_time_ns_ = 0;
  int64_t remote_sdp_time_ns_ = 0;
  int64_t request_time_ns_ = 0;
  int32_t ip_type_ = 0;
  bool room_joined_ = false;
  bool remote_sdp_applied_ = false;
  std::string conn_id_;
  std::string join_config_;
  std::string shared_client_id_;
  std::string shared_stream_id_;

 private:
  void ScheduleRetry();

  std::string direction_;
  int32_t stream_flag_;
  std::weak_ptr<PCSessionMux> pc_session_mux_;
  std::weak_ptr<RoomEventSink> event_sink_;
  int32_t state_ = 0;
  uint32_t retry_delay_ms_ = kFirstRetryDelayMs;
  uint32_t retry_total_ms_ = 0;
  uint32_t retry_count_ = 0;
  std::shared_ptr<StreamRetryScheduler> retry_scheduler_;
  int64_t retry_task_id_ = -1;
};

// A negotiated stream as the room sees it: what publishers and subscribers
// answer alike. `RoomView` is StreamPublisher or StreamSubscriber.
template <typename RoomView>
class NegotiatedRoomStream : public RoomView, public StreamNegotiation {
 public:
  using StreamNegotiation::StreamNegotiation;

  std::string event_session_id() const override { return Text(kRoomStreamEventSessionId); }
  void OnSignalingStreamFailEvent(const signaling::StreamFailedEvent& push) override {
    HandleStreamFailed(push);
  }
  void OnIceFailed() override { HandleIceFailed(); }
  void SetInRoom(int32_t in_room) override { SetRoomJoined(in_room != 0); }
  void SetJoinConfig(const std::string& config) override {
    StreamNegotiation::SetJoinConfig(config);
  }
};

// Monotonic nanoseconds of the room streams' timings.
int64_t RoomStreamNowNs();

}  // namespace vedodado
