// A media manager double (component 19) that also registers each local
// media stream with the engine's session multiplexer under its id, with
// the factory-made tracks of the local track holders, as the media manager
// does, so that publications negotiate on the shared peer connection.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "rtc/media/local_track_holders.h"
#include "rtc/media/pc_session_mux.h"
#include "tests/fakes/stream_media_doubles.h"

namespace vedodado::testing {

// The media manager's stream operations; each local media stream is also
// registered with the session multiplexer under its id, as the media
// manager does with its tracks.
class MuxRegisteringMediaManager : public FakeStreamMediaManager {
 public:
  explicit MuxRegisteringMediaManager(std::weak_ptr<EngineContext> context)
      : context_(std::move(context)) {}
  std::shared_ptr<LocalMediaStream> CreateLocalMediaStream(
      const std::shared_ptr<StreamIdentity>& identity) override {
    std::shared_ptr<LocalMediaStream> stream =
        FakeStreamMediaManager::CreateLocalMediaStream(identity);
    if (stream) {
      std::shared_ptr<EngineContext> context = context_.lock();
      if (std::shared_ptr<PCSessionMux> mux = GetPCSessionMux(context)) {
        // The stream's tracks, made by the factory and carrying no media.
        Holders& holders = holders_[identity->stream_id()];
        mux->RegisterLocalMediaStream(
            identity->stream_id(),
            holders.audio.GetOrCreateAudioTrack(context, identity->stream_id() + "-audio"),
            holders.video.GetOrCreateVideoTrack(context, identity->stream_id() + "-video"));
      }
    }
    return stream;
  }
  void DestroyLocalMediaStream(const std::string& stream_id) override {
    FakeStreamMediaManager::DestroyLocalMediaStream(stream_id);
    if (std::shared_ptr<PCSessionMux> mux = GetPCSessionMux(context_.lock())) {
      mux->UnregisterLocalMediaStream(stream_id);
    }
    holders_.erase(stream_id);
  }

 private:
  struct Holders {
    LocalAudioTrackHolder audio;
    LocalVideoTrackHolder video;
  };
  std::weak_ptr<EngineContext> context_;
  std::map<std::string, Holders> holders_;
};

}  // namespace vedodado::testing
