// The session multiplexer (engine component 30): every published and every
// subscribed stream of an engine rides on ONE peer connection, which the mux
// owns and recreates with a fresh 32-hex-digit id. Streams ask it for
// offers (Publish, Subscribe) and it routes the peer connection's events back
// by stream id. At each (re)creation it makes one stream-less offer, the join
// offer, and hands it to the room layer's SessionMuxObserver.
//
// Threads: every operation and every member change runs on
// "rtc_worker_queue". The peer connection calls the observer operations and
// the description adapters on its own threads; they only post to the worker
// queue, guarded by the mux's (or the adapter's) liveness guard.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "rtc/engine/stats_report_sources.h"
#include "rtc/media/stream_sdp_observer.h"
#include "rtc/room/room_observers.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/engine/media/rtc_media_engine.h"
#include "webrtc/api/jsep.h"
#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/api/scoped_refptr.h"

namespace vedodado {

class EngineContext;
class PCSessionMux;
class SessionMuxObserver;
class SignalingManager;

// Holds the offer adapter alive until the peer connection answers; its
// callbacks post to the worker queue.
class CreateSessionDescriptionObserverMux : public webrtc::CreateSessionDescriptionObserver,
                                            public OwnerGuard {
 public:
  CreateSessionDescriptionObserverMux(PCSessionMux* mux, std::string stream_id,
                                      std::string event_session_id, std::string peer_connection_id,
                                      std::string conn_id, std::shared_ptr<EngineContext> context);
  ~CreateSessionDescriptionObserverMux() override;
  void OnSuccess(webrtc::SessionDescriptionInterface* desc) override;
  void OnFailure(webrtc::RTCError error) override;
  void Detach() { mux_ = nullptr; }

 private:
  void Deliver(std::unique_ptr<webrtc::SessionDescriptionInterface> desc, bool success,
               std::string error);

  PCSessionMux* mux_;
  AliveGuard::Handle mux_handle_;
  std::string stream_id_;
  std::string event_session_id_;
  std::string peer_connection_id_;
  std::string conn_id_;
  std::shared_ptr<EngineContext> context_;
};

class SetSessionDescriptionObserverMux : public webrtc::SetSessionDescriptionObserver,
                                         public OwnerGuard {
 public:
  SetSessionDescriptionObserverMux(int32_t is_local, PCSessionMux* mux, int64_t created_ticks,
                                   std::string stream_id, std::shared_ptr<EngineContext> context);
  ~SetSessionDescriptionObserverMux() override;
  void OnSuccess() override;
  void OnFailure(webrtc::RTCError error) override;
  void Detach() { mux_ = nullptr; }

  void set_event_session_id(const std::string& id) { event_session_id_ = id; }
  void set_peer_connection_id(const std::string& id) { peer_connection_id_ = id; }
  void set_notify(bool notify) { notify_ = notify; }
  void set_tag(const std::string& tag) { tag_ = tag; }
  void set_value(int64_t value) { value_ = value; }
  int64_t value() const { return value_; }

 private:
  void Deliver(bool success, std::string error);

  int32_t is_local_;
  PCSessionMux* mux_;
  AliveGuard::Handle mux_handle_;
  int64_t created_ticks_;
  std::string stream_id_;
  bool notify_ = true;
  std::string event_session_id_;
  std::string peer_connection_id_;
  std::shared_ptr<EngineContext> context_;
  std::string tag_;
  int64_t value_ = 0;
};

class PCSessionMux : public webrtc::PeerConnectionObserver,
                     public webrtc::MediaStreamFirstPacketObserver,
                     public OwnerGuard,
                     public StatsReportSource,
                     public SessionMuxControl,
                     public vexa::VXTrackObserver {
 public:
  struct MediaStreamEntry {
    rtc::scoped_refptr<webrtc::MediaStreamInterface> media_stream;
    StreamSdpObserver* sdp_observer = nullptr;
    AudioReceiveStreamObserver* audio_receive_observer = nullptr;
    VideoReceiveStreamObserver* video_receive_observer = nullptr;
    AudioSendStreamObserver* audio_send_observer = nullptr;
    VideoSendStreamObserver* video_send_observer = nullptr;
    bool local_sdp_delivered = false;
    std::string event_session_id;
    int32_t last_seq_id = -1;
    std::string audio_ssrc_lines;
    std::string video_ssrc_lines;
    int32_t is_publish = 0;
  };

  struct PendingStreamOperation {
    std::string op;  // "pub" or "sub"
    std::string stream_id;
    rtc::scoped_refptr<webrtc::MediaStreamInterface> media_stream;
    StreamSdpObserver* sdp_observer = nullptr;
    AudioReceiveStreamObserver* audio_receive_observer = nullptr;
    VideoReceiveStreamObserver* video_receive_observer = nullptr;
    AudioSendStreamObserver* audio_send_observer = nullptr;
    VideoSendStreamObserver* video_send_observer = nullptr;
    std::string event_session_id;
    bool audio_send_encodings = false;
  };

  struct FirstPacketRecord {
    std::string media_type;
    std::string stream_id;
    std::string peer_connection_id;
    int64_t value = 0;
  };
  struct PendingFirstPackets {
    std::shared_ptr<const FirstPacketRecord> audio;
    std::shared_ptr<const FirstPacketRecord> video;
  };

  explicit PCSessionMux(std::shared_ptr<EngineContext> context);
  ~PCSessionMux() override;
  PCSessionMux(const PCSessionMux&) = delete;
  PCSessionMux& operator=(const PCSessionMux&) = delete;

  // Lifecycle (component steps).
  void Start();
  void Stop();

  // ----- peer-connection observer (peer connection threads) -----
  void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
  void OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override;
  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
  void OnRenegotiationNeeded() override {}
  void OnIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState state) override;
  void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state) override;
  void OnIceCandidate(const webrtc::IceCandidateInterface*) override {}
  // The report's text form: {"local"|"remote": [{"stream_id", "level"}],
  // "local_level", "remote_level"}; handed to the room layer on the worker
  // queue.
  void OnAudioVolumeReport(const std::string& report) override;
  // Kind 0 media connected, 1 media timeout.
  void OnIceMediaStateChange(int state, int value) override { OnIceMediaTimeout(state, value); }
  void OnIceMediaTimeout(int32_t kind, int32_t value);

  // ----- track side (the media engine's worker thread) -----
  void OnPrepareVideoSendTrack(const std::string& stream_id,
                               vexa::VXVideoSendParameters* params) override;
  void OnVideoSendTrackReady(const std::string& stream_id,
                             std::shared_ptr<vexa::VXVideoSendTrackInterface> track) override;
  void OnVideoSendTrackRemove(const std::string& stream_id, const vexa::VXTrackInfo& info) override;
  void OnObserverTask(std::function<void()> task) override { PostToWorkerQueue(std::move(task)); }
  void OnPrepareVideoReceiveTrack(const std::string& stream_id,
                                  vexa::VXVideoRecvParameters* params) override;
  void OnVideoReceiveTrackReady(const std::string& stream_id,
                                std::shared_ptr<vexa::VXVideoReceiveTrackInterface> track) override;
  void OnVideoReceiveTrackRemove(const std::string& stream_id,
                                 const vexa::VXTrackInfo& info) override;
  void OnPrepareAudioSendTrack(const std::string& stream_id,
                               vexa::VXAudioSendParameters* params) override;
  void OnAudioSendTrackReady(const std::string& stream_id,
                             std::shared_ptr<vexa::VXAudioSendTrackInterface> track) override;
  void OnAudioSendTrackRemove(const std::string& stream_id, const vexa::VXTrackInfo& info) override;
  void OnPrepareAudioReceiveTrack(const std::string& stream_id,
                                  vexa::VXAudioRecvParameters* params) override;
  void OnAudioReceiveTrackReady(const std::string& stream_id,
                                std::shared_ptr<vexa::VXAudioReceiveTrackInterface> track) override;
  void OnAudioReceiveTrackRemove(const std::string& stream_id,
                                 const vexa::VXTrackInfo& info) override;
  // Runs the closure on the worker queue while this peer connection lasts.
  void PostToWorkerQueue(std::function<void()> task);
  // Hands receive tracks made before the stream registered to its observers.
  void GetExistingRtpReceiver(const std::string& stream_id, AudioReceiveStreamObserver* audio,
                              VideoReceiveStreamObserver* video);
  // A pushed subscription: registered without an offer.
  int AddSubscribeStream(const std::string& stream_id, StreamSdpObserver* sdp_observer,
                         AudioReceiveStreamObserver* audio, VideoReceiveStreamObserver* video,
                         const std::string& event_session_id);

  // The subscriber's decoder selection: 1 and 2 pass as they are, anything
  // else as 0.
  void SetStreamVideoDecoderConfig(const std::string& stream_id, int32_t selection);
  // A stream request refused with 414: the room layer hears state 7.
  void NotifyRequestRejected();
  void OnVideoSubscribeStatusUpdated(const std::string& stream_id, bool subscribed);
  // Half the signaling manager's round-trip estimate, truncated toward
  // zero; 0 without the manager.
  int GetSignalingHalfValue() const;

  // ----- first packets (media-stream threads) -----
  void OnFirstPacketArrived(const std::string& stream_id, const std::string& media_type,
                            int64_t value) override;

  // ----- stream operations (worker queue); 0 taken, -1 refused -----
  int Publish(const std::string& stream_id,
              rtc::scoped_refptr<webrtc::MediaStreamInterface> media_stream,
              StreamSdpObserver* sdp_observer, AudioSendStreamObserver* audio_send_observer,
              VideoSendStreamObserver* video_send_observer, const std::string& event_session_id,
              bool audio_send_encodings);
  // With the media stream registered under the stream id.
  int Publish(const std::string& stream_id, StreamSdpObserver* sdp_observer,
              AudioSendStreamObserver* audio_send_observer,
              VideoSendStreamObserver* video_send_observer, const std::string& event_session_id,
              bool audio_send_encodings);
  int Unpublish(const std::string& stream_id);
  int Subscribe(const std::string& stream_id, StreamSdpObserver* sdp_observer,
                AudioReceiveStreamObserver* audio_receive_observer,
                VideoReceiveStreamObserver* video_receive_observer,
                const std::string& event_session_id);
  int Unsubscribe(const std::string& stream_id);
  // A full answer (`is_incranswer` false) or one stream's incremental
  // answer; 0 applied or under way, -1 stale or unknown stream.
  int SetRemoteSdp(const std::string& sdp, const std::string& stream_id, int32_t seq_id,
                   const std::string& unused, bool is_incranswer, bool is_dummy,
                   int32_t track_type);

  // ----- small services -----
  const std::string& GetPeerConnectionId() const { return peer_connection_id_; }
  void SetConnId(const std::string& conn_id) override;
  void RecreateIfStarted() override;
  void DestroyAllTransports();
  // Hands the audio volume report parameters to the peer connection and
  // records the interval (ms), which each recreation applies again when
  // above 0.
  void SetReportAudioVolumeParameters(const vexa::ReportAudioVolumeParameters& parameters);
  bool RegisterLocalMediaStream(const std::string& stream_id,
                                rtc::scoped_refptr<webrtc::AudioTrackInterface> audio_track,
                                rtc::scoped_refptr<webrtc::VideoTrackInterface> video_track);
  void UnregisterLocalMediaStream(const std::string& stream_id);
  void SetScreenPublishStreamId(const std::string& id) { screen_publish_stream_id_ = id; }
  void SetScreenSubscribeStreamId(const std::string& id) { screen_subscribe_stream_id_ = id; }
  void ReplayMeidaStreamCallback(const std::string& stream_id);
  // StatsReportSource: the full report of the shared peer connection; -1
  // without one.
  int GetStats(Callback callback) override;

  // Called by the adapters on the worker queue.
  void OnCreateSDPSuccess(std::unique_ptr<webrtc::SessionDescriptionInterface> desc,
                          const std::string& stream_id, const std::string& event_session_id,
                          const std::string& peer_connection_id, const std::string& conn_id);
  void OnCreateSDPFailed(const std::string& stream_id, const std::string& error,
                         const std::string& event_session_id,
                         const std::string& peer_connection_id, const std::string& conn_id);
  void OnSetSDPSuccess(int32_t is_local, int64_t created_ticks, const std::string& stream_id,
                       bool notify, const std::string& event_session_id,
                       const std::string& peer_connection_id);
  void OnSetSDPFailed(int32_t is_local, const std::string& stream_id, const std::string& error,
                      const std::string& peer_connection_id);

  // Read-only views for tests and the stream layer.
  int32_t offer_status() const { return offer_status_; }
  const std::string& local_sdp() const { return local_sdp_; }
  bool started() const { return started_; }
  bool has_peer_connection() const { return static_cast<bool>(pc_mux_); }
  int32_t ice_gathering_state() const { return ice_gathering_state_; }
  int32_t transport_kind() const { return transport_kind_; }
  const std::map<std::string, MediaStreamEntry>& media_streams() const { return media_stream_; }
  const std::map<std::string, PendingStreamOperation>& pending_operations() const {
    return pending_operations_;
  }
  webrtc::PeerConnectionInterface* peer_connection() const { return pc_mux_.get(); }
  std::shared_ptr<EngineContext> engine_context() const { return engine_context_; }

 private:
  void ResetPeerConnection();
  void CreatePeerConnection();
  void StartJoinOffer();
  void CreateOfferInternal(const std::string& stream_id, int32_t layers);
  void SetRemoteSdpInternal(const std::string& sdp, const std::string& stream_id,
                            const std::string& operation, bool notify);
  std::string RemoveMediaStreamFromRemoteSDP(const std::string& stream_id,
                                             const std::string& type_name);
  std::string MergeIncrementalAnswer(const std::string& stream_id, const std::string& text,
                                     int32_t track_type);
  void SetLocalSdpForStream(const std::string& stream_id, const std::string& event_session_id,
                            bool reapply);
  void RunPendingPublishes();
  void RunPendingSubscribes();
  void RunPending(const PendingStreamOperation& op);
  void PostToWorker(std::function<void()> task);
  // The track side's view of media_stream_: refreshed on the worker queue
  // after every change of the map, read under track_cache_mutex_.
  struct TrackRoute {
    AudioReceiveStreamObserver* audio_receive = nullptr;
    VideoReceiveStreamObserver* video_receive = nullptr;
    AudioSendStreamObserver* audio_send = nullptr;
    VideoSendStreamObserver* video_send = nullptr;
  };
  void RefreshTrackRoutes();
  bool FindTrackRoute(const std::string& stream_id, TrackRoute* route);
  std::string SharedPeerConnectionId();
  void DetachAdapters();

  bool started_ = false;
  SessionMuxObserver* room_observer_ = nullptr;
  std::weak_ptr<SignalingManager> signaling_manager_;
  // The peer connection's threads (components 25, 26, 38), held while it
  // exists: released after pc_mux_, whose release runs on them, also when
  // the engine's components go without the stop step.
  std::shared_ptr<rtc::Thread> held_threads_[3];
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc_mux_;
  int32_t ice_gathering_state_ = 0;
  int32_t last_seq_id_ = -1;
  std::string peer_connection_id_;
  int32_t audio_volume_interval_ = -1;
  int64_t create_start_time_ns_ = 0;
  int32_t transport_kind_ = 0;
  std::string conn_id_;
  std::shared_ptr<EngineContext> engine_context_;
  std::string screen_publish_stream_id_;
  std::string screen_subscribe_stream_id_;
  std::map<std::string, MediaStreamEntry> media_stream_;
  std::map<std::string, rtc::scoped_refptr<CreateSessionDescriptionObserverMux>> create_observers_;
  std::map<std::string, rtc::scoped_refptr<SetSessionDescriptionObserverMux>> set_local_observers_;
  std::map<std::string, rtc::scoped_refptr<SetSessionDescriptionObserverMux>>
      reapply_local_observers_;
  std::map<std::string, rtc::scoped_refptr<SetSessionDescriptionObserverMux>> set_remote_observers_;
  int32_t offer_status_ = 0;
  std::string local_sdp_;
  std::string remote_sdp_base_;
  std::map<std::string, rtc::scoped_refptr<webrtc::MediaStreamInterface>> local_media_streams_;
  std::map<std::string, PendingStreamOperation> pending_operations_;
  std::map<std::string, PendingFirstPackets> pending_first_packets_;
  std::mutex track_cache_mutex_;
  std::map<std::string, std::shared_ptr<vexa::VXVideoReceiveTrackInterface>>
      video_receive_track_cache_;
  std::map<std::string, std::shared_ptr<vexa::VXAudioReceiveTrackInterface>>
      audio_receive_track_cache_;
  std::map<std::string, TrackRoute> track_routes_;
  // peer_connection_id_ as other threads may read it.
  std::string shared_peer_connection_id_;
};

// Component steps, on the worker queue.
void CreatePCSessionMux(const std::shared_ptr<EngineContext>& context);
void StartPCSessionMux(const std::shared_ptr<EngineContext>& context);
void StopPCSessionMux(const std::shared_ptr<EngineContext>& context);
void DestroyPCSessionMux(const std::shared_ptr<EngineContext>& context);
// Component 30 (registered as its StatsReportSource); empty when absent.
std::shared_ptr<PCSessionMux> GetPCSessionMux(const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
