#pragma once

// RTP senders of the engine's peer connection, and the checks of the RTP
// parameters an application hands to a sender.
//
// A sender sends nothing itself: it binds a local track to a send track of
// the media engine by the engine track id (SetTrackId) and tells that track
// what the application and the local track ask for (mute state, RTP
// parameters, encoding mode, publish session id). It never keeps the engine
// track; every engine call looks it up afresh on the worker thread the
// sender was given, synchronously. Everything else runs on the signaling
// thread: senders are reached only through their RtpSenderProxy (and, for
// the transmission manager and the peer connection, its internal()).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/vexa/engine/media/vx_media_transport_handler.h"
#include "webrtc/api/notifier.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/api/rtp_parameters.h"
#include "webrtc/api/rtp_sender_interface.h"
#include "webrtc/pc/dtmf_sender.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {
class Thread;
}  // namespace rtc

namespace vexa {
class VXMediaEngineInterface;
class VXSendTrackObserverProxy;
class VXAudioSendTrackInterface;
class VXVideoSendTrackInterface;
struct VXVideoSendParameters;
}  // namespace vexa

namespace webrtc {

// True when `parameters` ask for something the engine does not implement:
// a mid; on any encoding a codec payload type, FEC, RTX, DTX, ptime, a scale
// factor, a rid or dependency rids; on any encoding but the first a bitrate
// or network priority other than exactly 1.0.
bool UnimplementedRtpParameterHasValue(const RtpParameters& parameters);

// The first change from `old_parameters` that may not be made, or the
// first value of `parameters` out of range; logged at error level. OK when
// there is none.
RTCError CheckRtpParametersInvalidModificationAndValues(
    const RtpParameters& old_parameters, const RtpParameters& parameters);

// The screencast and noise-reduction settings of a video send-parameter
// record, kept as 0 absent, 1 false, 2 true.
std::optional<bool> VideoSendScreencast(const vexa::VXVideoSendParameters& parameters);
std::optional<bool> VideoSendDenoising(const vexa::VXVideoSendParameters& parameters);

// Passes a local audio track's data to one sink, if set; the audio sender
// registers it on its track and sets no sink, so the data ends here.
class LocalAudioSinkAdapter : public AudioTrackSinkInterface {
 public:
  class Sink {
   public:
    virtual void OnData(const void* audio_data, int bits_per_sample, int sample_rate,
                        size_t number_of_channels, size_t number_of_frames) = 0;
    virtual void OnClose() = 0;

   protected:
    virtual ~Sink() = default;
  };

  LocalAudioSinkAdapter() = default;
  ~LocalAudioSinkAdapter() override;

  void OnData(const void* audio_data, int bits_per_sample, int sample_rate,
              size_t number_of_channels, size_t number_of_frames) override;
  void SetSink(Sink* sink);

 private:
  std::mutex mutex_;
  Sink* sink_ = nullptr;
};

// Encrypts the encoded frames of a sender's streams with its frame
// encryptor. A frame of a stream the sender does not carry, or one the
// encryptor refuses, is dropped (null), never passed on in the clear.
class AudioSenderEncryptorAdaptor : public vexa::VXMediaTransportHandler {
 public:
  AudioSenderEncryptorAdaptor(std::vector<std::string> stream_ids,
                              rtc::scoped_refptr<FrameEncryptorInterface> encryptor,
                              RtpSenderInterface* sender);
  std::shared_ptr<vexa::VXMemory> on_audio_stream_encyption(
      const std::string& stream_id, std::shared_ptr<vexa::VXMemory> frame) override;

 private:
  const std::vector<std::string> stream_ids_;
  const rtc::scoped_refptr<FrameEncryptorInterface> encryptor_;
  RtpSenderInterface* const sender_;
};

class VideoSenderEncryptorAdaptor : public vexa::VXMediaTransportHandler {
 public:
  VideoSenderEncryptorAdaptor(std::vector<std::string> stream_ids,
                              rtc::scoped_refptr<FrameEncryptorInterface> encryptor,
                              RtpSenderInterface* sender);
  std::shared_ptr<vexa::VXMemory> on_video_stream_encyption(
      const std::string& stream_id, std::shared_ptr<vexa::VXMemory> frame) override;

 private:
  const std::vector<std::string> stream_ids_;
  const rtc::scoped_refptr<FrameEncryptorInterface> encryptor_;
  RtpSenderInterface* const sender_;
};

// Guards what the engine's first-packet callback reads of a sender (its
// track and stopped flag) against the signaling thread's writes.
struct RtpSenderFirstPacketState {
  std::mutex mutex;
  bool stopped = false;
  rtc::scoped_refptr<MediaStreamTrackInterface> track;
};

class AudioRtpSender : public DtmfProviderInterface,
                       public ObserverInterface,
                       public RtpSenderInternal {
 public:
  // Only the transmission manager creates senders.
  static rtc::scoped_refptr<AudioRtpSender> Create(rtc::Thread* worker_thread,
                                                   const std::string& id,
                                                   vexa::VXMediaEngineInterface* media_engine);

  // RtpSenderInterface
  bool SetTrack(MediaStreamTrackInterface* track) override;
  rtc::scoped_refptr<MediaStreamTrackInterface> track() const override;
  void SetAudioSource(const std::shared_ptr<qae::QuillAudioInputStream>& source) override;
  rtc::scoped_refptr<DtlsTransportInterface> dtls_transport() const override;
  void SetObserver(RtpRemoteReceivedObserverInterface* observer) override;
  uint32_t ssrc() const override;
  cricket::MediaType media_type() const override { return cricket::MEDIA_TYPE_AUDIO; }
  std::string id() const override { return id_; }
  std::vector<std::string> stream_ids() const override { return stream_ids_; }
  std::vector<RtpEncodingParameters> init_send_encodings() const override;
  void SetEventObserver(SenderEventObserver* observer) override;
  RtpParameters GetParameters() override;
  RTCError SetParameters(const RtpParameters& parameters) override;
  rtc::scoped_refptr<DtmfSenderInterface> GetDtmfSender() const override;
  void SetFrameEncryptor(rtc::scoped_refptr<FrameEncryptorInterface> frame_encryptor) override;
  rtc::scoped_refptr<FrameEncryptorInterface> GetFrameEncryptor() const override;
  void set_publish_event_session_id(uint16_t /*session_id*/) override {}
  bool UpdateVideoSendState(const int, const int, const bool) override { return false; }
  bool UpdateVideoEncodingMode(quill::VideoEncodingMode) override { return false; }

  // RtpSenderInternal
  void SetTrackId(uint32_t track_id) override;
  uint32_t track_id() const override { return track_id_; }
  void set_stream_ids(const std::vector<std::string>& stream_ids) override;
  void set_init_send_encodings(const std::vector<RtpEncodingParameters>& encodings) override;
  void set_extra_send_encodings(const std::vector<RtpEncodingParameters>& encodings) override;
  void set_dtls_transport(rtc::scoped_refptr<DtlsTransportInterface> dtls_transport) override;
  void Stop() override;
  int attachment_id() const override { return attachment_id_; }
  void FillSendParameters(vexa::VXTrackParameters* parameters) override;

  // DtmfProviderInterface: never sends tones.
  bool CanInsertDtmf() override;
  bool InsertDtmf(int code, int duration) override;
  sigslot::signal0<>* GetOnDestroyedSignal() override { return &destroyed_signal_; }

  // ObserverInterface: the track's enabled state.
  void OnChanged() override;

  // Built by SetFrameEncryptor while bound; null before.
  std::shared_ptr<AudioSenderEncryptorAdaptor> encryptor_adaptor() const {
    return encryptor_adaptor_;
  }

 protected:
  AudioRtpSender(rtc::Thread* worker_thread, const std::string& id,
                 vexa::VXMediaEngineInterface* media_engine);
  ~AudioRtpSender() override;

 private:
  vexa::VXAudioSendTrackInterface* FindTrack() const;
  void DetachTrack();
  void SetAudioSend();
  void ClearAudioSend();

  sigslot::signal0<> destroyed_signal_;
  rtc::Thread* const worker_thread_;
  const std::string id_;
  std::vector<std::string> stream_ids_;
  RtpParameters init_parameters_;
  uint32_t track_id_ = 0;
  rtc::scoped_refptr<AudioTrackInterface> track_;
  rtc::scoped_refptr<DtlsTransportInterface> dtls_transport_;
  rtc::scoped_refptr<DtmfSenderInterface> dtmf_sender_proxy_;
  std::optional<std::string> last_transaction_id_;
  bool cached_track_enabled_ = false;
  bool stopped_ = false;
  std::unique_ptr<LocalAudioSinkAdapter> sink_adapter_;
  int attachment_id_ = 0;
  rtc::scoped_refptr<FrameEncryptorInterface> frame_encryptor_;
  vexa::VXMediaEngineInterface* const media_engine_;
  std::shared_ptr<RtpSenderFirstPacketState> first_packet_state_;
  std::shared_ptr<vexa::VXSendTrackObserverProxy> observer_proxy_;
  std::shared_ptr<qae::QuillAudioInputStream> audio_source_;
  std::shared_ptr<AudioSenderEncryptorAdaptor> encryptor_adaptor_;
};

class VideoRtpSender : public ObserverInterface, public RtpSenderInternal {
 public:
  static rtc::scoped_refptr<VideoRtpSender> Create(rtc::Thread* worker_thread,
                                                   const std::string& id,
                                                   vexa::VXMediaEngineInterface* media_engine);

  // RtpSenderInterface
  bool SetTrack(MediaStreamTrackInterface* track) override;
  rtc::scoped_refptr<MediaStreamTrackInterface> track() const override;
  bool SetVideoEncodedSource(
      std::shared_ptr<vexa::VXVideoEncodedSourceInterface> source) override;
  void SetVideoSource(std::shared_ptr<vexa::VXVideoCaptureInterface> source) override;
  void SetVideoEncoder(std::shared_ptr<vexa::VXVideoEncoder> encoder) override;
  void SetHWDeviceContext(std::shared_ptr<vexa::VXHWDeviceContext> context) override;
  rtc::scoped_refptr<DtlsTransportInterface> dtls_transport() const override;
  void SetObserver(RtpRemoteReceivedObserverInterface* observer) override;
  uint32_t ssrc() const override;
  cricket::MediaType media_type() const override { return cricket::MEDIA_TYPE_VIDEO; }
  std::string id() const override { return id_; }
  std::vector<std::string> stream_ids() const override { return stream_ids_; }
  std::vector<RtpEncodingParameters> init_send_encodings() const override;
  void SetEventObserver(SenderEventObserver* observer) override;
  RtpParameters GetParameters() override;
  RTCError SetParameters(const RtpParameters& parameters) override;
  rtc::scoped_refptr<DtmfSenderInterface> GetDtmfSender() const override;
  void SetFrameEncryptor(rtc::scoped_refptr<FrameEncryptorInterface> frame_encryptor) override;
  rtc::scoped_refptr<FrameEncryptorInterface> GetFrameEncryptor() const override;
  void set_publish_event_session_id(uint16_t session_id) override;
  bool UpdateVideoSendState(const int, const int, const bool) override { return false; }
  bool UpdateVideoEncodingMode(quill::VideoEncodingMode mode) override;

  // RtpSenderInternal
  void SetTrackId(uint32_t track_id) override;
  uint32_t track_id() const override { return track_id_; }
  void set_stream_ids(const std::vector<std::string>& stream_ids) override;
  void set_init_send_encodings(const std::vector<RtpEncodingParameters>& encodings) override;
  void set_extra_send_encodings(const std::vector<RtpEncodingParameters>& encodings) override;
  void set_dtls_transport(rtc::scoped_refptr<DtlsTransportInterface> dtls_transport) override;
  void Stop() override;
  int attachment_id() const override { return attachment_id_; }
  void FillSendParameters(vexa::VXTrackParameters* parameters) override;

  // ObserverInterface: every notification re-applies the mute state.
  void OnChanged() override;

  std::shared_ptr<VideoSenderEncryptorAdaptor> encryptor_adaptor() const {
    return encryptor_adaptor_;
  }

 protected:
  VideoRtpSender(rtc::Thread* worker_thread, const std::string& id,
                 vexa::VXMediaEngineInterface* media_engine);
  ~VideoRtpSender() override;

 private:
  vexa::VXVideoSendTrackInterface* FindTrack() const;
  void SetVideoSend();
  void ClearVideoSend();
  void post_publish_session_id();

  rtc::Thread* const worker_thread_;
  const std::string id_;
  std::vector<std::string> stream_ids_;
  RtpParameters init_parameters_;
  uint32_t track_id_ = 0;
  rtc::scoped_refptr<VideoTrackInterface> track_;
  std::optional<std::string> last_transaction_id_;
  int cached_content_hint_ = 0;
  bool stopped_ = false;
  int attachment_id_ = 0;
  rtc::scoped_refptr<FrameEncryptorInterface> frame_encryptor_;
  rtc::scoped_refptr<DtlsTransportInterface> dtls_transport_;
  vexa::VXMediaEngineInterface* const media_engine_;
  // The track's source, read under the first-packet state's mutex: the
  // engine's first-packet callback clears it.
  VideoTrackSourceInterface* track_source_ = nullptr;
  std::shared_ptr<RtpSenderFirstPacketState> first_packet_state_;
  std::shared_ptr<vexa::VXSendTrackObserverProxy> observer_proxy_;
  std::shared_ptr<vexa::VXVideoCaptureInterface> video_source_;
  std::shared_ptr<vexa::VXVideoEncoder> video_encoder_;
  std::shared_ptr<vexa::VXHWDeviceContext> hw_device_context_;
  uint16_t publish_event_session_id_ = 0;
  std::shared_ptr<VideoSenderEncryptorAdaptor> encryptor_adaptor_;
  std::shared_ptr<vexa::VXVideoEncodedSourceInterface> encoded_source_;
};

}  // namespace webrtc
