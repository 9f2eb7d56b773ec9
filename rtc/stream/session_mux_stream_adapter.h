// SessionMuxStreamAdapter: the session multiplexer (PCSessionMux, component
// 30) as the stream objects outside rooms reach it (StreamSessionMux). Each
// stream's offer observer is bridged to the multiplexer's per-stream
// session-description observer; the bridge reaches an observer that is an
// owner guard only while it lives. Tracks that also observe the engine's
// send or receive tracks are handed on as such.
//
// Thread: "rtc_worker_queue", where the multiplexer and the streams run.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "rtc/stream/stream_media_interfaces.h"

namespace vedodado {

class PCSessionMux;
class SessionMuxOfferBridge;

class SessionMuxStreamAdapter : public StreamSessionMux {
 public:
  explicit SessionMuxStreamAdapter(std::weak_ptr<PCSessionMux> mux);
  ~SessionMuxStreamAdapter() override;

  void Publish(const std::shared_ptr<StreamIdentity>& identity, StreamOfferObserver* observer,
               StreamMediaTrack* audio, StreamMediaTrack* video,
               const std::string& event_session_id, bool flag) override;
  void Unpublish(const std::shared_ptr<StreamIdentity>& identity) override;
  void GetExistingRtpReceiver(const std::shared_ptr<StreamIdentity>& identity,
                              StreamMediaTrack* audio, StreamMediaTrack* video) override;
  void Subscribe(const std::shared_ptr<StreamIdentity>& identity, StreamOfferObserver* observer,
                 StreamMediaTrack* audio, StreamMediaTrack* video,
                 const std::string& event_session_id) override;
  void Unsubscribe(const std::shared_ptr<StreamIdentity>& identity) override;
  void SetRemoteSdp(const std::string& sdp, const std::shared_ptr<StreamIdentity>& identity,
                    int32_t sequence_id, const std::string& peer_connection_id, bool incremental,
                    bool dummy, int32_t track_type) override;

  size_t bridge_count() const { return bridges_.size(); }

 private:
  SessionMuxOfferBridge* BridgeFor(const std::string& stream_id, StreamOfferObserver* observer);

  std::weak_ptr<PCSessionMux> mux_;
  std::map<std::string, std::unique_ptr<SessionMuxOfferBridge>> bridges_;
  // true for a published stream, false for a subscribed one.
  std::map<std::string, bool> publishing_;
};

}  // namespace vedodado
