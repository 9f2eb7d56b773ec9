#pragma once

// The RTP sender as the peer connection hands it out, the peer-connection
// side's extension of it, and its thread proxy (every call on the
// signaling thread; the sender released there).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "webrtc/api/crypto/frame_encryptor_interface.h"
#include "webrtc/api/dtls_transport_interface.h"
#include "webrtc/api/dtmf_sender_interface.h"
#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/media_types.h"
#include "webrtc/api/proxy.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/api/rtp_parameters.h"
#include "webrtc/rtc_base/ref_count.h"

namespace vexa {
class VXVideoEncodedSourceInterface;
class VXVideoCaptureInterface;
class VXVideoEncoder;
class VXTrackParameters;
}  // namespace vexa

namespace qae {
class QuillAudioInputStream;
}  // namespace qae

namespace webrtc {

class SenderEventObserver;

namespace quill {
// The video encoding mode of an engine send track; values are the callers'.
using VideoEncodingMode = int;
}  // namespace quill

// Told when the remote side reports it received this sender's media (first
// RTP feedback), with the time of that report in milliseconds.
class RtpRemoteReceivedObserverInterface {
 public:
  virtual void OnRemoteReceived(int64_t time_ms) = 0;

 protected:
  virtual ~RtpRemoteReceivedObserverInterface() = default;
};

class RtpSenderInterface : public rtc::RefCountInterface {
 public:
  // False when refused (a stopped sender refuses).
  virtual bool SetTrack(MediaStreamTrackInterface* track) = 0;
  virtual rtc::scoped_refptr<MediaStreamTrackInterface> track() const = 0;
  virtual bool SetVideoEncodedSource(
      std::shared_ptr<vexa::VXVideoEncodedSourceInterface> source) {
    source.reset();
    return false;
  }
  virtual void SetVideoSource(std::shared_ptr<vexa::VXVideoCaptureInterface> source) {
    source.reset();
  }
  virtual void SetVideoEncoder(std::shared_ptr<vexa::VXVideoEncoder> encoder) {
    encoder.reset();
  }
  virtual void SetHWDeviceContext(std::shared_ptr<vexa::VXHWDeviceContext> context) {
    context.reset();
  }
  virtual void SetAudioSource(
      const std::shared_ptr<qae::QuillAudioInputStream>& /*source*/) {}
  virtual rtc::scoped_refptr<DtlsTransportInterface> dtls_transport() const {
    return nullptr;
  }
  virtual void SetObserver(RtpRemoteReceivedObserverInterface* observer) = 0;
  // SSRC of the engine send track; 0 when bound to none.
  virtual uint32_t ssrc() const = 0;
  virtual cricket::MediaType media_type() const = 0;
  virtual std::string id() const = 0;
  virtual std::vector<std::string> stream_ids() const = 0;
  virtual std::vector<RtpEncodingParameters> init_send_encodings() const {
    return {};
  }
  virtual void SetEventObserver(SenderEventObserver* observer) = 0;
  virtual RtpParameters GetParameters() = 0;
  virtual RTCError SetParameters(const RtpParameters& parameters) = 0;
  // The DTMF sender proxy of an audio sender; null for video.
  virtual rtc::scoped_refptr<DtmfSenderInterface> GetDtmfSender() const = 0;
  virtual void SetFrameEncryptor(
      rtc::scoped_refptr<FrameEncryptorInterface> frame_encryptor) {
    frame_encryptor = nullptr;
  }
  virtual rtc::scoped_refptr<FrameEncryptorInterface> GetFrameEncryptor() const {
    return nullptr;
  }
  virtual void set_publish_event_session_id(uint16_t session_id) = 0;
  virtual bool UpdateVideoSendState(const int a, const int b, const bool c) = 0;
  virtual bool UpdateVideoEncodingMode(quill::VideoEncodingMode mode) = 0;

 protected:
  ~RtpSenderInterface() override = default;
};

// The operations only the peer-connection side uses.
class RtpSenderInternal : public RtpSenderInterface {
 public:
  // Binds to the engine send track with this id (0: none); ignored once
  // stopped.
  virtual void SetTrackId(uint32_t track_id) = 0;
  virtual uint32_t track_id() const = 0;
  virtual void set_stream_ids(const std::vector<std::string>& stream_ids) = 0;
  virtual void set_init_send_encodings(
      const std::vector<RtpEncodingParameters>& init_send_encodings) = 0;
  virtual void set_extra_send_encodings(
      const std::vector<RtpEncodingParameters>& extra_send_encodings) = 0;
  virtual void set_dtls_transport(
      rtc::scoped_refptr<DtlsTransportInterface> dtls_transport) = 0;
  // Final: detaches from the engine track, track id 0.
  virtual void Stop() = 0;
  virtual int attachment_id() const = 0;
  virtual void FillSendParameters(vexa::VXTrackParameters* parameters) = 0;
};

BEGIN_PROXY_MAP(RtpSender, RtpSenderInternal)
  PROXY_METHOD1(bool, SetTrack, MediaStreamTrackInterface*)
  PROXY_CONSTMETHOD0(rtc::scoped_refptr<MediaStreamTrackInterface>, track)
  PROXY_METHOD1(bool, SetVideoEncodedSource,
                std::shared_ptr<vexa::VXVideoEncodedSourceInterface>)
  PROXY_METHOD1(void, SetVideoSource, std::shared_ptr<vexa::VXVideoCaptureInterface>)
  PROXY_METHOD1(void, SetVideoEncoder, std::shared_ptr<vexa::VXVideoEncoder>)
  PROXY_METHOD1(void, SetHWDeviceContext, std::shared_ptr<vexa::VXHWDeviceContext>)
  PROXY_METHOD1(void, SetAudioSource, const std::shared_ptr<qae::QuillAudioInputStream>&)
  PROXY_CONSTMETHOD0(rtc::scoped_refptr<DtlsTransportInterface>, dtls_transport)
  PROXY_METHOD1(void, SetObserver, RtpRemoteReceivedObserverInterface*)
  PROXY_CONSTMETHOD0(uint32_t, ssrc)
  PROXY_CONSTMETHOD0(cricket::MediaType, media_type)
  PROXY_CONSTMETHOD0(std::string, id)
  PROXY_CONSTMETHOD0(std::vector<std::string>, stream_ids)
  PROXY_CONSTMETHOD0(std::vector<RtpEncodingParameters>, init_send_encodings)
  PROXY_METHOD1(void, SetEventObserver, SenderEventObserver*)
  PROXY_METHOD0(RtpParameters, GetParameters)
  PROXY_METHOD1(RTCError, SetParameters, const RtpParameters&)
  PROXY_CONSTMETHOD0(rtc::scoped_refptr<DtmfSenderInterface>, GetDtmfSender)
  PROXY_METHOD1(void, SetFrameEncryptor, rtc::scoped_refptr<FrameEncryptorInterface>)
  PROXY_CONSTMETHOD0(rtc::scoped_refptr<FrameEncryptorInterface>, GetFrameEncryptor)
  PROXY_METHOD1(void, set_publish_event_session_id, uint16_t)
  PROXY_METHOD3(bool, UpdateVideoSendState, const int, const int, const bool)
  PROXY_METHOD1(bool, UpdateVideoEncodingMode, quill::VideoEncodingMode)
END_PROXY_MAP()

}  // namespace webrtc
