#pragma once

// Thread proxy of a peer connection: every operation on the signaling
// thread except signaling_thread (answered directly); ClearStatsCache and
// the older SetBitrate keep the interface's bodies.

#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/api/proxy.h"

namespace webrtc {

BEGIN_PROXY_MAP(PeerConnection, PeerConnectionInterface)
  PROXY_METHOD0(rtc::scoped_refptr<StreamCollectionInterface>, local_streams)
  PROXY_METHOD3(bool, OnPacketReceived, char*, uint64_t, const std::string&)
  PROXY_METHOD0(rtc::scoped_refptr<StreamCollectionInterface>, remote_streams)
  PROXY_METHOD1(bool, AddStream, MediaStreamInterface*)
  PROXY_METHOD2(void, SetStreamSubscribeType, const std::string&, SubscribeTypeConfig)
  PROXY_METHOD1(void, RemoveStream, MediaStreamInterface*)
  PROXY_METHOD3(RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>>, AddTrack,
                rtc::scoped_refptr<MediaStreamTrackInterface>, const quill::TrackInitParameters&,
                const std::vector<std::string>&)
  PROXY_METHOD2(RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>>, AddTrack,
                rtc::scoped_refptr<MediaStreamTrackInterface>, const std::vector<std::string>&)
  PROXY_METHOD0(void, UpgradeVideoStream)
  PROXY_METHOD0(void, DowngradeVideoStream)
  PROXY_METHOD1(bool, RemoveTrack, RtpSenderInterface*)
  PROXY_METHOD1(RTCError, RemoveTrackNew, rtc::scoped_refptr<RtpSenderInterface>)
  PROXY_METHOD2(RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>>, AddTransceiver,
                cricket::MediaType, const RtpTransceiverInit&)
  PROXY_METHOD1(RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>>, AddTransceiver,
                cricket::MediaType)
  PROXY_METHOD2(RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>>, AddTransceiver,
                rtc::scoped_refptr<MediaStreamTrackInterface>, const RtpTransceiverInit&)
  PROXY_METHOD1(RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>>, AddTransceiver,
                rtc::scoped_refptr<MediaStreamTrackInterface>)
  PROXY_METHOD2(rtc::scoped_refptr<RtpSenderInterface>, CreateSender, const std::string&,
                const std::string&)
  PROXY_CONSTMETHOD0(std::vector<rtc::scoped_refptr<RtpSenderInterface>>, GetSenders)
  PROXY_CONSTMETHOD0(std::vector<rtc::scoped_refptr<RtpReceiverInterface>>, GetReceivers)
  PROXY_CONSTMETHOD0(std::vector<rtc::scoped_refptr<RtpTransceiverInterface>>, GetTransceivers)
  PROXY_METHOD2(void, GetStats, rtc::scoped_refptr<RtpReceiverInterface>,
                rtc::scoped_refptr<RTCStatsCollectorCallback>)
  PROXY_METHOD2(void, GetStats, rtc::scoped_refptr<RtpSenderInterface>,
                rtc::scoped_refptr<RTCStatsCollectorCallback>)
  PROXY_METHOD1(void, GetStats, RTCStatsCollectorCallback*)
  PROXY_METHOD3(bool, GetStats, StatsObserver*, MediaStreamTrackInterface*, StatsOutputLevel)
  PROXY_METHOD2(void, GetQuillStats, const std::string&, RTCStatsCollectorCallback*)
  PROXY_METHOD2(rtc::scoped_refptr<DataChannelInterface>, CreateDataChannel, const std::string&,
                const DataChannelInit*)
  PROXY_CONSTMETHOD0(const SessionDescriptionInterface*, local_description)
  PROXY_CONSTMETHOD0(const SessionDescriptionInterface*, remote_description)
  PROXY_CONSTMETHOD0(SessionDescriptionInterface*, mutable_remote_description)
  PROXY_CONSTMETHOD0(const SessionDescriptionInterface*, current_local_description)
  PROXY_CONSTMETHOD0(const SessionDescriptionInterface*, current_remote_description)
  PROXY_CONSTMETHOD0(const SessionDescriptionInterface*, pending_local_description)
  PROXY_CONSTMETHOD0(const SessionDescriptionInterface*, pending_remote_description)
  PROXY_METHOD2(void, CreateOffer, CreateSessionDescriptionObserver*, const RTCOfferAnswerOptions&)
  PROXY_METHOD2(void, CreateAnswer, CreateSessionDescriptionObserver*, const RTCOfferAnswerOptions&)
  PROXY_METHOD2(void, SetLocalDescription, SetSessionDescriptionObserver*,
                SessionDescriptionInterface*)
  PROXY_METHOD0(RTCConfiguration, GetConfiguration)
  PROXY_METHOD1(bool, SetConfiguration, const RTCConfiguration&)
  PROXY_METHOD2(bool, SetConfiguration, const RTCConfiguration&, RTCError*)
  PROXY_METHOD1(bool, AddIceCandidate, const IceCandidateInterface*)
  PROXY_METHOD1(bool, RemoveIceCandidates, const std::vector<cricket::Candidate>&)
  PROXY_METHOD1(RTCError, SetBitrate, const BitrateSettings&)
  PROXY_METHOD1(void, SetReportAudioVolumeParameters, const vexa::ReportAudioVolumeParameters&)
  PROXY_METHOD1(void, SetAudioPlayout, bool)
  PROXY_METHOD1(void, SetAudioRecording, bool)
  PROXY_METHOD1(rtc::scoped_refptr<DtlsTransportInterface>, LookupDtlsTransportByMid,
                const std::string&)
  PROXY_METHOD0(SignalingState, signaling_state)
  PROXY_METHOD0(IceConnectionState, ice_connection_state)
  PROXY_METHOD0(IceConnectionState, standardized_ice_connection_state)
  PROXY_METHOD0(PeerConnectionState, peer_connection_state)
  PROXY_METHOD0(IceGatheringState, ice_gathering_state)
  PROXY_METHOD2(bool, StartRtcEventLog, std::unique_ptr<RtcEventLogOutput>, int64_t)
  PROXY_METHOD2(bool, StartRtcEventLog, void*, int64_t)
  PROXY_METHOD0(void, StopRtcEventLog)
  PROXY_METHOD0(void, Close)
  PROXY_DIRECT_CONSTMETHOD0(rtc::Thread*, signaling_thread)
  PROXY_METHOD2(void, SetAudioDecodeCallback, void*, void*)
  PROXY_METHOD3(void, SetRemoteDescription, std::unique_ptr<SessionDescriptionInterface>,
                rtc::scoped_refptr<SetRemoteDescriptionObserverInterface>, const std::string&)
  PROXY_METHOD3(void, SetRemoteDescription, SetSessionDescriptionObserver*,
                SessionDescriptionInterface*, const std::string&)
  PROXY_METHOD3(void, SetRemoteDescriptionDiff, SetSessionDescriptionObserver*,
                SessionDescriptionInterface*, const std::string&)
  PROXY_METHOD2(void, OnVideoSubscribeStatusUpdated, const std::string&, bool)
  PROXY_METHOD1(void, RemoveRecvStreamByMsid, const std::string)
  PROXY_METHOD3(void, RescaleRecvStreamVolumeByMsid, const std::string, double, int)
  PROXY_METHOD2(void, SetStreamDirection, const std::vector<std::string>&, int)
  PROXY_METHOD0(void, DestroyAllTransports)
  PROXY_METHOD1(void, SetConnId, const std::string&)
END_PROXY_MAP()

}  // namespace webrtc
