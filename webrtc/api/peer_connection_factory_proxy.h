#pragma once

// Thread proxy of the peer-connection factory: every operation on the
// signaling thread; CreateVideoSource with a raw capturer keeps the
// interface's body.

#include "src/vexa/engine/webrtc/pc/peer_connection_factory.h"
#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/api/proxy.h"

namespace webrtc {

BEGIN_PROXY_MAP(PeerConnectionFactory, PeerConnectionFactoryInterface)
  PROXY_CONSTMETHOD0(VideoProfileLimitations, GetVideoProfileLimitations)
  PROXY_METHOD1(void, OnConfigMessage, quill::ConfigMessage*)
  PROXY_CONSTMETHOD0(Options, GetOptions)
  PROXY_METHOD1(void, SetOptions, const Options&)
  PROXY_METHOD0(MediaOptions, GetMediaOptions)
  PROXY_METHOD4(rtc::scoped_refptr<PeerConnectionInterface>, CreatePeerConnection,
                const PeerConnectionInterface::RTCConfiguration&,
                std::unique_ptr<cricket::PortAllocator>,
                std::unique_ptr<rtc::RTCCertificateGeneratorInterface>, PeerConnectionObserver*)
  PROXY_METHOD2(rtc::scoped_refptr<PeerConnectionInterface>, CreatePeerConnection,
                const PeerConnectionInterface::RTCConfiguration&, PeerConnectionDependencies)
  PROXY_CONSTMETHOD1(RtpCapabilities, GetRtpSenderCapabilities, cricket::MediaType)
  PROXY_CONSTMETHOD1(RtpCapabilities, GetRtpReceiverCapabilities, cricket::MediaType)
  PROXY_METHOD1(rtc::scoped_refptr<MediaStreamInterface>, CreateLocalMediaStream,
                const std::string&)
  PROXY_METHOD1(rtc::scoped_refptr<AudioSourceInterface>, CreateAudioSource,
                const cricket::AudioOptions&)
  PROXY_METHOD2(rtc::scoped_refptr<VideoTrackSourceInterface>, CreateVideoSource,
                std::unique_ptr<cricket::VideoCapturer>, const MediaConstraintsInterface*)
  PROXY_METHOD1(rtc::scoped_refptr<VideoTrackSourceInterface>, CreateVideoSource,
                std::unique_ptr<cricket::VideoCapturer>)
  PROXY_METHOD2(rtc::scoped_refptr<VideoTrackInterface>, CreateVideoTrack, const std::string&,
                VideoTrackSourceInterface*)
  PROXY_METHOD2(rtc::scoped_refptr<AudioTrackInterface>, CreateAudioTrack, const std::string&,
                AudioSourceInterface*)
  PROXY_METHOD2(void, SetChannelProfileClientRole, int, int)
  PROXY_METHOD1(void, SetClientMinJbDelay, int)
  PROXY_METHOD1(bool, StartManualPerfAdjust, vexa::VXPerfCtrlObserver*)
  PROXY_METHOD3(vexa::VXPerfAdjustResult, SetManualPerfNextAdjustUnit, vexa::VXPerfUnitType,
                vexa::VXPerfAdjustDirection, vexa::VXPerfConfig)
  PROXY_METHOD1(void, SetEnableScreenCastP2P, bool)
  PROXY_CONSTMETHOD0(vexa::VXMediaTransportInterface*, vx_media_transport)
  PROXY_METHOD1(int, set_media_transport_options, const vexa::VXMediaTransportOptions&)
  PROXY_METHOD1(int, start_local_video_enccallback_options,
                const vexa::VXMediaDataCallEnableOptions&)
  PROXY_METHOD1(int, stop_local_video_enccallback_options,
                const vexa::VXMediaDataCallEnableOptions&)
  PROXY_METHOD1(SubscribeLayer, GetMaxSubscribeLayer, const SubscribeParams&)
  PROXY_METHOD1(int, set_encryption_options, const vexa::VXEncryptionOptions&)
  PROXY_METHOD1(int, set_local_video_process_options, const vexa::VXVideoProcessOptions&)
  PROXY_METHOD2(void, set_external_surface, const std::string&, void*)
  PROXY_CONSTMETHOD0(vexa::VXMediaEngineInterface*, media_engine)
  PROXY_METHOD1(std::unique_ptr<vexa::VXProbePipeline>, create_probe_pipeline,
                const vexa::VXProbeConfig&)
END_PROXY_MAP()

}  // namespace webrtc
