#pragma once

// RTP receivers of the engine's peer connection. A receiver owns the remote
// track the public layer sees and the streams that hold it, and binds to the
// media engine's receive track by the engine track id (SetTrackId, the
// remote sender's first SSRC). It never keeps the engine track: every engine
// call looks it up afresh on the worker thread, synchronously. Everything
// else runs on the signaling thread that built the receiver (reached through
// RtpReceiverProxy). Engine events arrive on the engine's event thread
// through the receive track's observer proxy.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/vexa/engine/media/vx_media_transport_handler.h"
#include "webrtc/api/rtp_receiver_interface.h"
#include "webrtc/media/base/video_broadcaster.h"
#include "webrtc/pc/video_track_source.h"

namespace rtc {
class Thread;
}  // namespace rtc

namespace vexa {
class VXAudioReceiveTrackInterface;
class VXMediaEngineInterface;
class VXRecvTrackObserverProxy;
class VXVideoReceiveTrackInterface;
}  // namespace vexa

namespace webrtc {

// One stream (in its proxy, for the current thread) per id, in order.
std::vector<rtc::scoped_refptr<MediaStreamInterface>> MakeStreamsFromIds(
    const std::vector<std::string>& stream_ids);

// Decrypts the encoded frames of a receiver's streams with its frame
// decryptor. A frame of a stream the receiver does not carry, or one the
// decryptor refuses, is dropped (null).
class VideoReceiverDecryptorAdaptor : public vexa::VXMediaTransportHandler {
 public:
  VideoReceiverDecryptorAdaptor(std::vector<std::string> stream_ids,
                                rtc::scoped_refptr<FrameDecryptorInterface> decryptor,
                                RtpReceiverInternal* receiver);
  std::shared_ptr<vexa::VXMemory> on_video_stream_decyption(
      const std::string& stream_id, std::shared_ptr<vexa::VXMemory> frame) override;

 private:
  const std::vector<std::string> stream_ids_;
  const rtc::scoped_refptr<FrameDecryptorInterface> decryptor_;
  RtpReceiverInternal* const receiver_;
};

class AudioReceiverDecryptorAdaptor : public vexa::VXMediaTransportHandler {
 public:
  AudioReceiverDecryptorAdaptor(std::vector<std::string> stream_ids,
                                rtc::scoped_refptr<FrameDecryptorInterface> decryptor,
                                RtpReceiverInternal* receiver);
  std::shared_ptr<vexa::VXMemory> on_audio_stream_decyption(
      const std::string& stream_id, std::shared_ptr<vexa::VXMemory> frame) override;

 private:
  const std::vector<std::string> stream_ids_;
  const rtc::scoped_refptr<FrameDecryptorInterface> decryptor_;
  RtpReceiverInternal* const receiver_;
};

// What the engine's first-packet callback reads of a receiver.
struct RtpReceiverFirstPacketState {
  std::mutex mutex;
  bool stopped = false;
  rtc::scoped_refptr<MediaStreamTrackInterface> track;
};

// The remote track's first-packet observer: passes the notice on to every
// stream the receiver holds, which tell their own observers.
class RtpReceiverStreamNotifier : public TrackFirstPacketInterface {
 public:
  void set_streams(std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams);
  void OnFirstPacketArrived(const std::string& track_id, const std::string& kind,
                            int64_t time) override;

 private:
  std::mutex mutex_;
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams_;
};

class RemoteAudioSource;
class AudioRecvObserverProxy;

class AudioRtpReceiver : public ObserverInterface,
                         public AudioObserverInterface,
                         public RtpReceiverInternal {
 public:
  static rtc::scoped_refptr<AudioRtpReceiver> Create(
      rtc::Thread* worker_thread, const std::string& receiver_id,
      const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams,
      vexa::VXMediaEngineInterface* media_engine);
  static rtc::scoped_refptr<AudioRtpReceiver> Create(rtc::Thread* worker_thread,
                                                     const std::string& receiver_id,
                                                     const std::vector<std::string>& stream_ids,
                                                     vexa::VXMediaEngineInterface* media_engine);

  // RtpReceiverInterface
  rtc::scoped_refptr<MediaStreamTrackInterface> track() const override;
  rtc::scoped_refptr<DtlsTransportInterface> dtls_transport() const override;
  std::vector<std::string> stream_ids() const override;
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams() const override;
  cricket::MediaType media_type() const override { return cricket::MEDIA_TYPE_AUDIO; }
  std::string id() const override { return id_; }
  RtpParameters GetParameters() const override;
  bool SetParameters(const RtpParameters& parameters) override;
  void SetObserver(RtpReceiverObserverInterface* observer) override;
  void SetJitterBufferMinimumDelay(std::optional<double> delay) override;
  std::vector<RtpSource> GetSources() const override;
  void SetFrameDecryptor(rtc::scoped_refptr<FrameDecryptorInterface> frame_decryptor) override;
  rtc::scoped_refptr<FrameDecryptorInterface> GetFrameDecryptor() const override;
  void SetEventObserver(ReceiverEventObserver* observer) override;
  void set_subscribe_event_session_id(uint16_t session_id) override;

  // RtpReceiverInternal
  void Stop() override;
  void SetTrackId(uint32_t track_id) override;
  uint32_t track_id() const override { return track_id_; }
  void set_dtls_transport(rtc::scoped_refptr<DtlsTransportInterface> dtls_transport) override;
  void set_stream_ids(std::vector<std::string> stream_ids) override;
  void SetStreams(const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams) override;
  int attachment_id() const override { return attachment_id_; }

  // The track's enabled state.
  void OnChanged() override;
  // From the remote audio source.
  void OnSetVolume(double volume) override;
  void OnSetOutputDirection(float x, float y, float z, int32_t n);

  RemoteAudioSource* source() const { return source_.get(); }
  std::shared_ptr<AudioReceiverDecryptorAdaptor> decryptor_adaptor() const {
    return decryptor_adaptor_;
  }

 protected:
  AudioRtpReceiver(rtc::Thread* worker_thread, const std::string& receiver_id,
                   const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams,
                   vexa::VXMediaEngineInterface* media_engine);
  ~AudioRtpReceiver() override;

 private:
  vexa::VXAudioReceiveTrackInterface* FindTrack(uint32_t id) const;
  bool SetOutputVolume(double volume);
  void Reconfigure();
  void post_subscribe_session_id();

  rtc::Thread* const worker_thread_;
  rtc::Thread* const signaling_thread_;
  const std::string id_;
  rtc::scoped_refptr<RemoteAudioSource> source_;
  rtc::scoped_refptr<AudioTrackInterface> track_;
  uint32_t track_id_ = 0;
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams_;
  bool cached_track_enabled_ = true;
  double cached_volume_ = 1.0;
  bool stopped_ = false;
  int attachment_id_ = 0;
  rtc::scoped_refptr<FrameDecryptorInterface> frame_decryptor_;
  rtc::scoped_refptr<DtlsTransportInterface> dtls_transport_;
  vexa::VXMediaEngineInterface* const media_engine_;
  std::unique_ptr<AudioRecvObserverProxy> event_proxy_;
  uint16_t subscribe_event_session_id_ = 0;
  std::shared_ptr<RtpReceiverFirstPacketState> first_packet_state_;
  std::shared_ptr<AudioReceiverDecryptorAdaptor> decryptor_adaptor_;
  RtpReceiverStreamNotifier stream_notifier_;
};

class VideoRtpReceiver : public RtpReceiverInternal {
 public:
  // The remote track's source: decoded frames reach every sink of the track
  // through its broadcaster, which is the sink the engine track gets.
  class VideoRtpTrackSource : public VideoTrackSource {
   public:
    VideoRtpTrackSource() : VideoTrackSource(true) {}
    rtc::VideoBroadcaster* broadcaster() { return &broadcaster_; }

   protected:
    rtc::VideoSourceInterface<VideoFrame>* source() override { return &broadcaster_; }

   private:
    rtc::VideoBroadcaster broadcaster_;
  };

  static rtc::scoped_refptr<VideoRtpReceiver> Create(
      rtc::Thread* worker_thread, const std::string& receiver_id,
      const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams,
      vexa::VXMediaEngineInterface* media_engine);
  static rtc::scoped_refptr<VideoRtpReceiver> Create(rtc::Thread* worker_thread,
                                                     const std::string& receiver_id,
                                                     const std::vector<std::string>& stream_ids,
                                                     vexa::VXMediaEngineInterface* media_engine);

  // RtpReceiverInterface
  rtc::scoped_refptr<MediaStreamTrackInterface> track() const override;
  bool SetVideoRender(std::shared_ptr<vexa::VXVideoRenderInterface> render) override;
  bool SetVideoEncodedSink(std::shared_ptr<vexa::VXVideoEncodedSinkInterface> sink) override;
  bool SetVideoDecodeController(
      std::shared_ptr<vexa::VXVideoDecControlInterface> controller) override;
  rtc::scoped_refptr<DtlsTransportInterface> dtls_transport() const override;
  std::vector<std::string> stream_ids() const override;
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams() const override;
  cricket::MediaType media_type() const override { return cricket::MEDIA_TYPE_VIDEO; }
  std::string id() const override { return id_; }
  RtpParameters GetParameters() const override;
  bool SetParameters(const RtpParameters& parameters) override;
  void SetObserver(RtpReceiverObserverInterface* observer) override;
  // An absent delay is passed as 0.
  void SetJitterBufferMinimumDelay(std::optional<double> delay) override;
  std::vector<RtpSource> GetSources() const override;
  void SetFrameDecryptor(rtc::scoped_refptr<FrameDecryptorInterface> frame_decryptor) override;
  rtc::scoped_refptr<FrameDecryptorInterface> GetFrameDecryptor() const override;
  void SetEventObserver(ReceiverEventObserver* observer) override;
  void UpdateSubscribeParams(const SubscribeParams& params) override;
  void set_subscribe_event_session_id(uint16_t session_id) override;

  // RtpReceiverInternal
  void Stop() override;
  void SetTrackId(uint32_t track_id) override;
  uint32_t track_id() const override { return track_id_; }
  void set_dtls_transport(rtc::scoped_refptr<DtlsTransportInterface> dtls_transport) override;
  void set_stream_ids(std::vector<std::string> stream_ids) override;
  void SetStreams(const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams) override;
  int attachment_id() const override { return attachment_id_; }

  VideoRtpTrackSource* source() const { return source_.get(); }
  // Built by SetFrameDecryptor while bound and live; null before.
  std::shared_ptr<VideoReceiverDecryptorAdaptor> decryptor_adaptor() const {
    return decryptor_adaptor_;
  }

 protected:
  VideoRtpReceiver(rtc::Thread* worker_thread, const std::string& receiver_id,
                   const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams,
                   vexa::VXMediaEngineInterface* media_engine);
  ~VideoRtpReceiver() override;

 private:
  vexa::VXVideoReceiveTrackInterface* FindTrack() const;
  // Runs `call` on the engine track on the worker thread: false without a
  // track id or track, or when the track answers an error (logged after
  // `what`).
  bool CallTrack(const char* what,
                 const std::function<int(vexa::VXVideoReceiveTrackInterface*)>& call);
  bool SetSink(rtc::VideoSinkInterface<VideoFrame>* sink);
  void post_subscribe_session_id();

  rtc::Thread* const worker_thread_;
  rtc::Thread* const signaling_thread_;
  const std::string id_;
  uint32_t track_id_ = 0;
  rtc::scoped_refptr<VideoRtpTrackSource> source_;
  rtc::scoped_refptr<VideoTrackInterface> track_;
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams_;
  bool stopped_ = false;
  int attachment_id_ = 0;
  rtc::scoped_refptr<FrameDecryptorInterface> frame_decryptor_;
  rtc::scoped_refptr<DtlsTransportInterface> dtls_transport_;
  vexa::VXMediaEngineInterface* const media_engine_;
  // The engine receive track's own proxy; not owned.
  vexa::VXRecvTrackObserverProxy* event_proxy_ = nullptr;
  uint16_t subscribe_event_session_id_ = 0;
  std::shared_ptr<RtpReceiverFirstPacketState> first_packet_state_;
  std::shared_ptr<VideoReceiverDecryptorAdaptor> decryptor_adaptor_;
  RtpReceiverStreamNotifier stream_notifier_;
};

}  // namespace webrtc
