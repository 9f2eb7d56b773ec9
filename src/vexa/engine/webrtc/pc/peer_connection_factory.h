#pragma once

// The engine's peer-connection factory, one per engine, and the records of
// its engine-wide controls. Created by CreatePeerConnectionFactory and held
// only behind its proxy: every call runs on the signaling thread; the media
// engine is built, used and destroyed on the worker thread, port allocators
// are set up on the network thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/rtc_base/message_handler.h"

#include "src/vexa/engine/media/vx_perf_types.h"

namespace qae {
class IQuillAudioEngine;
}  // namespace qae

namespace webrtc {

// The layer a subscription may ask for at most.
struct SubscribeLayer {
  bool muted = false;
  uint8_t sid = 0;  // spatial layer
  uint8_t tid = 0;  // temporal layer
  std::string text;
  int32_t int_value = 2;
  int64_t int64_value = 0;
  bool flag = true;
};

// Nine limitations of the media engine's performance controller, each of
// four optional limits; every limit is absent in a new record.
struct VideoProfileLimitations {
  struct Limitation {
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<uint32_t> fps;
    std::optional<uint32_t> bps;
  };
  Limitation publish;
  Limitation screen_share;
  Limitation screen_share_high_fps;
  Limitation screen_cast_relay;
  Limitation screen_cast_relay_high_fps;
  Limitation screen_cast_p2p;
  Limitation screen_cast_p2p_high_fps;
  Limitation subscribe;
  Limitation screen_subscribe;
};

class ConnectionContext;
class EventReportDelegate;

namespace quill {
class MessageParser;
}  // namespace quill

class PeerConnectionFactory : public PeerConnectionFactoryInterface, public rtc::MessageHandler {
 public:
  PeerConnectionFactory(rtc::scoped_refptr<ConnectionContext> context,
                        std::unique_ptr<vexa::VXMediaEngineInterface> media_engine,
                        qae::IQuillAudioEngine* audio_engine,
                        EventReportDelegate* event_report_delegate,
                        void* media_transport_handler);

  // Builds the media engine when none was given and initialises it, on the
  // worker thread. Answers true whatever the media engine reports.
  bool Initialize();

  rtc::Thread* signaling_thread() const;
  rtc::Thread* worker_thread() const;
  rtc::Thread* network_thread() const;
  const rtc::scoped_refptr<ConnectionContext>& context() const { return context_; }
  bool owns_audio_engine_instance() const { return owns_audio_engine_instance_; }

  void OnMessage(rtc::Message* message) override;

  VideoProfileLimitations GetVideoProfileLimitations() const override;
  void OnConfigMessage(quill::ConfigMessage* message) override;
  Options GetOptions() const override;
  void SetOptions(const Options& options) override;
  MediaOptions GetMediaOptions() override;
  rtc::scoped_refptr<PeerConnectionInterface> CreatePeerConnection(
      const PeerConnectionInterface::RTCConfiguration& configuration,
      std::unique_ptr<cricket::PortAllocator> allocator,
      std::unique_ptr<rtc::RTCCertificateGeneratorInterface> cert_generator,
      PeerConnectionObserver* observer) override;
  rtc::scoped_refptr<PeerConnectionInterface> CreatePeerConnection(
      const PeerConnectionInterface::RTCConfiguration& configuration,
      PeerConnectionDependencies dependencies) override;
  RtpCapabilities GetRtpSenderCapabilities(cricket::MediaType kind) const override;
  RtpCapabilities GetRtpReceiverCapabilities(cricket::MediaType kind) const override;
  rtc::scoped_refptr<MediaStreamInterface> CreateLocalMediaStream(
      const std::string& stream_id) override;
  rtc::scoped_refptr<AudioSourceInterface> CreateAudioSource(
      const cricket::AudioOptions& options) override;
  using PeerConnectionFactoryInterface::CreateVideoSource;
  rtc::scoped_refptr<VideoTrackSourceInterface> CreateVideoSource(
      std::unique_ptr<cricket::VideoCapturer> capturer,
      const MediaConstraintsInterface* constraints) override;
  rtc::scoped_refptr<VideoTrackSourceInterface> CreateVideoSource(
      std::unique_ptr<cricket::VideoCapturer> capturer) override;
  rtc::scoped_refptr<VideoTrackInterface> CreateVideoTrack(
      const std::string& label, VideoTrackSourceInterface* source) override;
  rtc::scoped_refptr<AudioTrackInterface> CreateAudioTrack(const std::string& label,
                                                           AudioSourceInterface* source) override;
  void SetChannelProfileClientRole(int channel_profile, int client_role) override;
  void SetClientMinJbDelay(int delay_ms) override;
  bool StartManualPerfAdjust(vexa::VXPerfCtrlObserver* observer) override;
  vexa::VXPerfAdjustResult SetManualPerfNextAdjustUnit(vexa::VXPerfUnitType unit,
                                                       vexa::VXPerfAdjustDirection direction,
                                                       vexa::VXPerfConfig config) override;
  void SetEnableScreenCastP2P(bool enable) override;
  vexa::VXMediaTransportInterface* vx_media_transport() const override;
  int set_media_transport_options(const vexa::VXMediaTransportOptions& options) override;
  int start_local_video_enccallback_options(
      const vexa::VXMediaDataCallEnableOptions& options) override;
  int stop_local_video_enccallback_options(
      const vexa::VXMediaDataCallEnableOptions& options) override;
  SubscribeLayer GetMaxSubscribeLayer(const SubscribeParams& params) override;
  int set_encryption_options(const vexa::VXEncryptionOptions& options) override;
  int set_local_video_process_options(const vexa::VXVideoProcessOptions& options) override;
  void set_external_surface(const std::string& stream_id, void* surface) override;
  vexa::VXMediaEngineInterface* media_engine() const override { return media_engine_.get(); }
  std::unique_ptr<vexa::VXProbePipeline> create_probe_pipeline(
      const vexa::VXProbeConfig& config) override;

 protected:
  ~PeerConnectionFactory() override;

 private:
  rtc::scoped_refptr<ConnectionContext> context_;
  bool owns_audio_engine_instance_ = false;
  Options options_;
  qae::IQuillAudioEngine* audio_engine_ = nullptr;
  std::unique_ptr<vexa::VXMediaEngineInterface> media_engine_;
  std::unique_ptr<quill::MessageParser> message_parser_;
  EventReportDelegate* event_report_delegate_ = nullptr;
  void* media_transport_handler_ = nullptr;
};

// Creates the factory on `signaling_thread` (null: the calling thread),
// starting the network and worker threads that are not given, and answers
// its proxy. A null `media_engine` lets the factory build one.
rtc::scoped_refptr<PeerConnectionFactoryInterface> CreatePeerConnectionFactory(
    rtc::Thread* network_thread, rtc::Thread* worker_thread, rtc::Thread* signaling_thread,
    EventReportDelegate* event_report_delegate, const PeerConnectionFactoryInterface::Options& options,
    void* media_transport_handler, qae::IQuillAudioEngine* audio_engine,
    std::unique_ptr<vexa::VXMediaEngineInterface> media_engine);

}  // namespace webrtc
