#include "rtc/stream/session_mux_stream_adapter.h"

#include <utility>

#include "rtc/media/pc_session_mux.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

// Hands the multiplexer's per-stream results to a stream's offer observer.
class SessionMuxOfferBridge : public StreamSdpObserver {
 public:
  explicit SessionMuxOfferBridge(StreamOfferObserver* observer) { Retarget(observer); }

  void Retarget(StreamOfferObserver* observer) {
    observer_ = observer;
    auto* guard = dynamic_cast<AliveGuard*>(observer);
    guarded_ = guard != nullptr;
    handle_ = guard ? guard->GetHandle() : AliveGuard::Handle();
  }

  void OnLocalSdp(const std::string& /*stream_id*/, const std::string& sdp, int32_t /*code*/,
                  const std::string& /*message*/, const std::string& /*peer_connection_id*/,
                  const std::string& event_session_id, const std::string& /*conn_id*/) override {
    Reach([&](StreamOfferObserver* o) { o->OnLocalSdp(sdp, event_session_id); });
  }
  void OnCreateSessionDescription(const std::string& /*stream_id*/, int32_t code,
                                  const std::string& /*message*/,
                                  const std::string& /*peer_connection_id*/,
                                  const std::string& /*event_session_id*/,
                                  const std::string& /*conn_id*/) override {
    Reach([&](StreamOfferObserver* o) { o->OnCreateSessionDescription(code != 0 ? 1 : 0); });
  }
  void OnSetSessionDescription(bool is_local, const std::string& /*stream_id*/, int32_t code,
                               const std::string& /*message*/,
                               const std::string& /*peer_connection_id*/,
                               const std::string& /*event_session_id*/,
                               const std::string& /*conn_id*/) override {
    Reach([&](StreamOfferObserver* o) { o->OnSetSessionDescription(is_local, code != 0 ? 1 : 0); });
  }

 private:
  template <typename Call>
  void Reach(Call&& call) {
    if (!observer_) return;
    if (!guarded_) {
      call(observer_);
      return;
    }
    AliveGuard::Ref ref = handle_.Lock();
    if (ref) call(observer_);
  }

  StreamOfferObserver* observer_ = nullptr;
  bool guarded_ = false;
  AliveGuard::Handle handle_;
};

SessionMuxStreamAdapter::SessionMuxStreamAdapter(std::weak_ptr<PCSessionMux> mux)
    : mux_(std::move(mux)) {}

SessionMuxStreamAdapter::~SessionMuxStreamAdapter() {
  // The multiplexer forgets the streams whose bridges go.
  if (std::shared_ptr<PCSessionMux> mux = mux_.lock()) {
    for (const auto& entry : publishing_) {
      if (entry.second) {
        mux->Unpublish(entry.first);
      } else {
        mux->Unsubscribe(entry.first);
      }
    }
  }
}

SessionMuxOfferBridge* SessionMuxStreamAdapter::BridgeFor(const std::string& stream_id,
                                                          StreamOfferObserver* observer) {
  std::unique_ptr<SessionMuxOfferBridge>& bridge = bridges_[stream_id];
  if (!bridge) {
    bridge = std::make_unique<SessionMuxOfferBridge>(observer);
  } else {
    bridge->Retarget(observer);
  }
  return bridge.get();
}

void SessionMuxStreamAdapter::Publish(const std::shared_ptr<StreamIdentity>& identity,
                                      StreamOfferObserver* observer, StreamMediaTrack* audio,
                                      StreamMediaTrack* video,
                                      const std::string& event_session_id, bool flag) {
  std::shared_ptr<PCSessionMux> mux = mux_.lock();
  if (!mux || !identity) return;
  const std::string& id = identity->stream_id();
  publishing_[id] = true;
  mux->Publish(id, BridgeFor(id, observer), dynamic_cast<AudioSendStreamObserver*>(audio),
               dynamic_cast<VideoSendStreamObserver*>(video), event_session_id, flag);
}

void SessionMuxStreamAdapter::Unpublish(const std::shared_ptr<StreamIdentity>& identity) {
  if (!identity) return;
  if (std::shared_ptr<PCSessionMux> mux = mux_.lock()) mux->Unpublish(identity->stream_id());
  bridges_.erase(identity->stream_id());
  publishing_.erase(identity->stream_id());
}

void SessionMuxStreamAdapter::GetExistingRtpReceiver(
    const std::shared_ptr<StreamIdentity>& identity, StreamMediaTrack* audio,
    StreamMediaTrack* video) {
  std::shared_ptr<PCSessionMux> mux = mux_.lock();
  if (!mux || !identity) return;
  mux->GetExistingRtpReceiver(identity->stream_id(),
                              dynamic_cast<AudioReceiveStreamObserver*>(audio),
                              dynamic_cast<VideoReceiveStreamObserver*>(video));
}

void SessionMuxStreamAdapter::Subscribe(const std::shared_ptr<StreamIdentity>& identity,
                                        StreamOfferObserver* observer, StreamMediaTrack* audio,
                                        StreamMediaTrack* video,
                                        const std::string& event_session_id) {
  std::shared_ptr<PCSessionMux> mux = mux_.lock();
  if (!mux || !identity) return;
  const std::string& id = identity->stream_id();
  publishing_[id] = false;
  mux->Subscribe(id, BridgeFor(id, observer), dynamic_cast<AudioReceiveStreamObserver*>(audio),
                 dynamic_cast<VideoReceiveStreamObserver*>(video), event_session_id);
}

void SessionMuxStreamAdapter::Unsubscribe(const std::shared_ptr<StreamIdentity>& identity) {
  if (!identity) return;
  if (std::shared_ptr<PCSessionMux> mux = mux_.lock()) mux->Unsubscribe(identity->stream_id());
  bridges_.erase(identity->stream_id());
  publishing_.erase(identity->stream_id());
}

void SessionMuxStreamAdapter::SetRemoteSdp(const std::string& sdp,
                                           const std::shared_ptr<StreamIdentity>& identity,
                                           int32_t sequence_id,
                                           const std::string& peer_connection_id,
                                           bool incremental, bool dummy, int32_t track_type) {
  std::shared_ptr<PCSessionMux> mux = mux_.lock();
  if (!mux || !identity) return;
  mux->SetRemoteSdp(sdp, identity->stream_id(), sequence_id, peer_connection_id, incremental,
                    dummy, track_type);
}

}  // namespace vedodado
