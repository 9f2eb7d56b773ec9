// The first-frame traces of a room as the room feeds them. A send trace
// follows one local publication (main or screen), a receive trace one
// subscribed remote stream (by user and screen flag), from its conditions to
// its first frame, and reports that; the traces belong to the room
// statistics, which the engine keeps as component 14. Without that component
// the room feeds no trace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vedodado {

class EngineContext;
class PublisherMediaControl;
class RoomEventSink;
class StreamSubscriber;

// What a stream attribute push tells the trace of a main stream.
struct RecvTraceAttributes {
  int32_t start_ms = 0;  // the push's elapse plus half the round-trip time
  int64_t first_frame_session_id = 0;
  bool audio_stream = false;
  bool local_audio = false;
  bool video_stream = false;
  bool local_video = false;
  bool external_audio = false;
  bool external_audio_capturing = false;
  bool external_video = false;
  bool external_video_capturing = false;
};

// A stream event handed to the room statistics.
struct StreamTraceEvent {
  std::string stream_id;
  std::string user_id;
  std::string event_session_id;
  int32_t kind = 0;  // 6: the stream was removed
  std::string room_id;
  std::string session_id;
  std::string reason;
};

// The parts of a frame trace that the failure-report manager ends.
enum FrameTracePart : int32_t {
  kFrameTraceAudio = 1,
  kFrameTraceVideo = 2,  // the screen video on a screen trace
};

// Why a receive-frame trace part ended without its first frame.
enum RecvFrameStopReason : int32_t {
  kRecvStopLeaveRoom = 0,
  kRecvStopMute = 1,
  kRecvStopUnsubscribe = 2,
  kRecvStopRemoveTrack = 3,
  kRecvStopDisable = 4,
  kRecvStopRemoteMute = 5,
  kRecvStopStopPush = 6,
  kRecvStopUnpublish = 7,
  kRecvStopTimeout = 8,
  kRecvStopUserLeave = 9,
};

// The receive trace of one remote user's main or screen stream. Conditions
// set before Build begin nothing; Build starts the first attempts with the
// subscription's reason.
class RecvFrameTrace {
 public:
  virtual ~RecvFrameTrace() = default;
  // Identity: the room's join and the remote stream followed.
  virtual const std::string& room_id() const = 0;
  virtual const std::string& session_id() const = 0;
  virtual const std::string& stream_user_id() const = 0;
  virtual bool screen() const = 0;
  virtual bool audio_running() const = 0;
  virtual bool video_running() const = 0;
  // True when the running part began at least the trace's time-out before
  // now_ms (wall-clock ms since the epoch).
  virtual bool AudioTimedOut(int64_t now_ms) const = 0;
  virtual bool VideoTimedOut(int64_t now_ms) const = 0;
  // Ends a part (FrameTracePart; any other value ends both) for the reason.
  virtual void StopTrace(int32_t part, RecvFrameStopReason reason) = 0;
  virtual void SetP2P(bool p2p) = 0;
  virtual void SetLogin(bool login) = 0;
  virtual void SetAccurateVideoStallStats(bool accurate) = 0;
  virtual void SetNetworkType(int32_t network_type) = 0;
  // The subscription that receives the stream, or null.
  virtual void AttachReceiver(StreamSubscriber* receiver) = 0;
  virtual void DetachReceiver() = 0;
  virtual void SetRemoteAudioUnmuted(bool unmuted) = 0;
  virtual void SetAudioEnabled(bool enabled) = 0;
  virtual void SetRemoteVideoUnmuted(bool unmuted) = 0;
  virtual void SetVideoEnabled(bool enabled) = 0;
  virtual void SetExternalAudioSource(bool external) = 0;
  // Ignored unless the audio source is external.
  virtual void SetAudioPushing(bool pushing) = 0;
  virtual void SetExternalVideoSource(bool external) = 0;
  // Ignored unless the video source is external.
  virtual void SetVideoPushing(bool pushing) = 0;
  virtual void SetAutoSubscribe(bool auto_subscribe) = 0;
  // The empty text ends the trace's waiting for the stream.
  virtual void SetStreamId(const std::string& stream_id) = 0;
  virtual void SetAttributes(const RecvTraceAttributes& attributes) = 0;
  // What the local user receives of the stream.
  virtual void SetVideoUnmuted(bool unmuted) = 0;
  virtual void SetAudioUnmuted(bool unmuted) = 0;
  // Ignored while auto subscribe is set.
  virtual void SetSubscribed(bool subscribed) = 0;
  virtual void SetMultiChatMode(bool multi_chat) = 0;
  virtual void SetAudioTrackPushed(bool pushed) = 0;
  virtual void SetObserver(std::weak_ptr<RoomEventSink> observer) = 0;
  virtual void SetRemoteRtcSessionId(const std::string& session_id) = 0;
  // When the stream started at the remote side, in ms before now.
  virtual void SetRemoteOffset(int32_t offset_ms) = 0;
  virtual void SetRemoteEventSessionIds(int64_t ids) = 0;
  virtual void SetTimeout(int32_t timeout_ms) = 0;
  // `reason`: the subscribe reason, 0 "login" .. 8 "p2p".
  virtual void Build(int32_t reason) = 0;
  // The event session id of the subscription's current negotiation.
  virtual void SetPcSessionId(const std::string& id) = 0;
};

// The send trace of one local publication. Conditions set before Build begin
// nothing; Build starts the first attempts.
class SendFrameTrace {
 public:
  virtual ~SendFrameTrace() = default;
  // Identity: the room's join, the local user and the stream.
  virtual const std::string& room_id() const = 0;
  virtual const std::string& session_id() const = 0;
  virtual const std::string& user_id() const = 0;
  virtual bool screen() const = 0;
  virtual bool audio_running() const = 0;
  virtual bool video_running() const = 0;
  virtual bool AudioTimedOut(int64_t now_ms) const = 0;
  virtual bool VideoTimedOut(int64_t now_ms) const = 0;
  // Ends a part (FrameTracePart; any other value ends both) with "timeout".
  virtual void OnTraceTimeout(int32_t part) = 0;
  virtual void SetP2P(bool p2p) = 0;
  virtual void SetAudioCaptureSessionId(const std::string& id) = 0;
  virtual void SetVideoCaptureSessionId(const std::string& id) = 0;
  virtual void SetLogin(bool login) = 0;
  // The publisher's media control; null detaches it.
  virtual void AttachSender(PublisherMediaControl* sender) = 0;
  virtual void SetPublisher(bool publisher) = 0;
  virtual void SetAudioUnmuted(bool unmuted) = 0;
  virtual void SetAudioEnabled(bool enabled) = 0;
  virtual void SetVideoUnmuted(bool unmuted) = 0;
  virtual void SetVideoEnabled(bool enabled) = 0;
  virtual void SetAudioDisabled(bool disabled) = 0;
  virtual void SetAudioPushing(bool pushing, int32_t code) = 0;
  virtual void SetVideoDisabled(bool disabled) = 0;
  virtual void SetVideoPushing(bool pushing, int32_t code) = 0;
  virtual void SetAutoPublish(bool auto_publish) = 0;
  // Ignored while auto publish is set.
  virtual void SetPublished(bool published) = 0;
  virtual void SetOnDemandPublish(bool on_demand) = 0;
  // Ignored while on-demand publishing is off.
  virtual void SetVideoOnDemand(bool on_demand) = 0;
  virtual void SetObserver(std::weak_ptr<RoomEventSink> observer) = 0;
  virtual void SetTimeout(int32_t timeout_ms) = 0;
  virtual void Build() = 0;
};

// The traces of one room and user.
class RoomFrameTraces {
 public:
  virtual ~RoomFrameTraces() = default;
  // Null when there is none.
  virtual RecvFrameTrace* FindRecvFrameTrace(const std::string& room_id,
                                             const std::string& session_id,
                                             const std::string& user_id, bool screen) = 0;
  virtual RecvFrameTrace* CreateRecvFrameTrace(const std::string& room_id,
                                               const std::string& session_id,
                                               const std::string& user_id, bool screen) = 0;
  virtual void ReportStreamEvent(const StreamTraceEvent& event) = 0;
  // The local user's main (screen false) or screen trace; null when none.
  virtual SendFrameTrace* FindSendFrameTrace(const std::string& room_id,
                                             const std::string& session_id,
                                             const std::string& user_id, bool screen) = 0;
  // A new trace, kept by the statistics; the room sets it up and builds it.
  virtual SendFrameTrace* CreateSendFrameTrace(const std::string& room_id,
                                               const std::string& session_id,
                                               const std::string& user_id, bool screen) = 0;
};

// The room statistics of an engine (component 14).
class RoomStatsRegistry {
 public:
  virtual ~RoomStatsRegistry() = default;
  // Empty when the room has no statistics.
  virtual std::shared_ptr<RoomFrameTraces> FindRoomFrameTraces(const std::string& room_id,
                                                               const std::string& user_id) = 0;
};

std::shared_ptr<RoomFrameTraces> GetRoomFrameTraces(const std::shared_ptr<EngineContext>& context,
                                                    const std::string& room_id,
                                                    const std::string& user_id);

}  // namespace vedodado
