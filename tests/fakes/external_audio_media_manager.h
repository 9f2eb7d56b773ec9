// A media manager double (component 19) for engines whose audio travels as
// external encoded frames: it registers each local media stream with the
// session multiplexer (MuxRegisteringMediaManager), is the media engine's
// media-transport handler, so the audio the external output ("AESO") pulls
// from a received stream reaches `on_pulled`, and gives each remote stream an
// audio track that hears the stream's first received packet.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rtc/media/stream_sdp_observer.h"
#include "src/vexa/engine/media/vx_media_transport_handler.h"
#include "tests/fakes/mux_registering_media_manager.h"

namespace vedodado::testing {

class ExternalAudioMediaManager : public MuxRegisteringMediaManager,
                                  public vexa::VXMediaTransportHandler {
 public:
  using PulledAudio = std::function<void(const std::string& stream_id,
                                         const std::vector<uint8_t>& payload)>;
  using FirstPacket = std::function<void(const std::string& stream_id)>;

  ExternalAudioMediaManager(std::weak_ptr<EngineContext> context, PulledAudio on_pulled,
                            FirstPacket on_first_packet)
      : MuxRegisteringMediaManager(std::move(context)),
        on_pulled_(std::move(on_pulled)),
        on_first_packet_(std::move(on_first_packet)) {}

  vexa::VXMediaTransportHandler* media_transport_handler() override { return this; }

  void on_pulled_audio(const std::string& stream_id,
                       std::unique_ptr<vexa::VXMediaTransportAudioFrame> frame) override {
    if (!frame || !on_pulled_) return;
    std::vector<uint8_t> payload;
    if (frame->data() != nullptr) payload.assign(frame->data(), frame->data() + frame->size());
    on_pulled_(stream_id, payload);
  }

  std::shared_ptr<RemoteMediaStream> CreateRemoteMediaStream(
      const std::shared_ptr<StreamIdentity>& identity) override {
    std::shared_ptr<RemoteMediaStream> stream =
        MuxRegisteringMediaManager::CreateRemoteMediaStream(identity);
    auto* recording = dynamic_cast<RecordingRemoteStream*>(stream.get());
    if (recording) recording->audio = std::make_shared<FirstPacketTrack>(on_first_packet_);
    return stream;
  }

  // The local media stream ids made so far, oldest first.
  std::vector<std::string> local_stream_ids() {
    std::lock_guard<std::mutex> lock(ids_mutex_);
    return local_ids_;
  }
  std::shared_ptr<LocalMediaStream> CreateLocalMediaStream(
      const std::shared_ptr<StreamIdentity>& identity) override {
    std::shared_ptr<LocalMediaStream> stream =
        MuxRegisteringMediaManager::CreateLocalMediaStream(identity);
    if (stream) {
      std::lock_guard<std::mutex> lock(ids_mutex_);
      local_ids_.push_back(identity->stream_id());
    }
    return stream;
  }

 private:
  // A remote audio track that reports the first packet of its stream.
  class FirstPacketTrack : public RecordingStreamTrack, public AudioReceiveStreamObserver {
   public:
    explicit FirstPacketTrack(FirstPacket on_first) : RecordingStreamTrack(false),
                                                      on_first_(std::move(on_first)) {}
    void OnFirstPacket(const std::string& stream_id, int64_t, const std::string&,
                       const std::string&, const std::string&) override {
      if (on_first_) on_first_(stream_id);
    }

   private:
    FirstPacket on_first_;
  };

  PulledAudio on_pulled_;
  FirstPacket on_first_packet_;
  std::mutex ids_mutex_;
  std::vector<std::string> local_ids_;
};

}  // namespace vedodado::testing
