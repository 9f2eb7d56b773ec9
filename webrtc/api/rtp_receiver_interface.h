#pragma once

// The RTP receiver as the peer connection hands it out, the peer-connection
// side's extension of it, and its thread proxy (every call on the
// signaling thread; the receiver released there).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webrtc/api/crypto/frame_decryptor_interface.h"
#include "webrtc/api/dtls_transport_interface.h"
#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/media_types.h"
#include "webrtc/api/proxy.h"
#include "webrtc/api/rtp_parameters.h"
#include "webrtc/api/rtp_source.h"
#include "webrtc/rtc_base/ref_count.h"

namespace vexa {
class VXVideoRenderInterface;
class VXVideoEncodedSinkInterface;
class VXVideoDecControlInterface;
}  // namespace vexa

namespace webrtc {

class ReceiverEventObserver;
struct SubscribeParams;

// Told when the first packet of a receiver arrived.
class RtpReceiverObserverInterface {
 public:
  virtual void OnFirstPacketReceived(cricket::MediaType media_type) = 0;

 protected:
  virtual ~RtpReceiverObserverInterface() = default;
};

class RtpReceiverInterface : public rtc::RefCountInterface {
 public:
  virtual rtc::scoped_refptr<MediaStreamTrackInterface> track() const = 0;
  virtual bool SetVideoRender(std::shared_ptr<vexa::VXVideoRenderInterface> render) {
    render.reset();
    return false;
  }
  virtual bool SetVideoEncodedSink(
      std::shared_ptr<vexa::VXVideoEncodedSinkInterface> sink) {
    sink.reset();
    return false;
  }
  virtual bool SetVideoDecodeController(
      std::shared_ptr<vexa::VXVideoDecControlInterface> controller) {
    controller.reset();
    return false;
  }
  virtual rtc::scoped_refptr<DtlsTransportInterface> dtls_transport() const {
    return nullptr;
  }
  virtual std::vector<std::string> stream_ids() const { return {}; }
  virtual std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams() const {
    return {};
  }
  virtual cricket::MediaType media_type() const = 0;
  virtual std::string id() const = 0;
  virtual RtpParameters GetParameters() const = 0;
  // False when refused.
  virtual bool SetParameters(const RtpParameters& parameters) = 0;
  virtual void SetObserver(RtpReceiverObserverInterface* observer) = 0;
  virtual void SetJitterBufferMinimumDelay(std::optional<double> /*delay_seconds*/) {}
  virtual std::vector<RtpSource> GetSources() const { return {}; }
  virtual void SetFrameDecryptor(
      rtc::scoped_refptr<FrameDecryptorInterface> frame_decryptor) {
    frame_decryptor = nullptr;
  }
  virtual rtc::scoped_refptr<FrameDecryptorInterface> GetFrameDecryptor() const {
    return nullptr;
  }
  virtual void SetEventObserver(ReceiverEventObserver* observer) = 0;
  virtual void UpdateSubscribeParams(const SubscribeParams& /*params*/) {}
  virtual void set_subscribe_event_session_id(uint16_t session_id) = 0;

 protected:
  ~RtpReceiverInterface() override = default;
};

// The operations only the peer-connection side uses.
class RtpReceiverInternal : public RtpReceiverInterface {
 public:
  virtual void Stop() = 0;
  // Binds to the engine receive track with this id (0: none).
  virtual void SetTrackId(uint32_t track_id) = 0;
  virtual uint32_t track_id() const = 0;
  virtual void set_dtls_transport(
      rtc::scoped_refptr<DtlsTransportInterface> dtls_transport) = 0;
  virtual void set_stream_ids(std::vector<std::string> stream_ids) = 0;
  virtual void SetStreams(
      const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams) = 0;
  virtual int attachment_id() const = 0;
};

// SetJitterBufferMinimumDelay keeps the interface's empty default on the
// proxy: the inner receiver is reached for it through internal().
BEGIN_PROXY_MAP(RtpReceiver, RtpReceiverInternal)
  PROXY_CONSTMETHOD0(rtc::scoped_refptr<MediaStreamTrackInterface>, track)
  PROXY_METHOD1(bool, SetVideoRender, std::shared_ptr<vexa::VXVideoRenderInterface>)
  PROXY_METHOD1(bool, SetVideoEncodedSink, std::shared_ptr<vexa::VXVideoEncodedSinkInterface>)
  PROXY_METHOD1(bool, SetVideoDecodeController,
                std::shared_ptr<vexa::VXVideoDecControlInterface>)
  PROXY_CONSTMETHOD0(rtc::scoped_refptr<DtlsTransportInterface>, dtls_transport)
  PROXY_CONSTMETHOD0(std::vector<std::string>, stream_ids)
  PROXY_CONSTMETHOD0(std::vector<rtc::scoped_refptr<MediaStreamInterface>>, streams)
  PROXY_CONSTMETHOD0(cricket::MediaType, media_type)
  PROXY_CONSTMETHOD0(std::string, id)
  PROXY_CONSTMETHOD0(RtpParameters, GetParameters)
  PROXY_METHOD1(bool, SetParameters, const RtpParameters&)
  PROXY_METHOD1(void, SetObserver, RtpReceiverObserverInterface*)
  PROXY_CONSTMETHOD0(std::vector<RtpSource>, GetSources)
  PROXY_METHOD1(void, SetFrameDecryptor, rtc::scoped_refptr<FrameDecryptorInterface>)
  PROXY_CONSTMETHOD0(rtc::scoped_refptr<FrameDecryptorInterface>, GetFrameDecryptor)
  PROXY_METHOD1(void, SetEventObserver, ReceiverEventObserver*)
  PROXY_METHOD1(void, UpdateSubscribeParams, const SubscribeParams&)
  PROXY_METHOD1(void, set_subscribe_event_session_id, uint16_t)
END_PROXY_MAP()

}  // namespace webrtc
