// Doubles for the session multiplexer's tests: a peer connection whose offer
// and description results the test releases one by one, and a factory that
// hands it out. Both record what the mux asked of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "src/vexa/engine/webrtc/pc/peer_connection_factory.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_session_description.h"
#include "src/vexa/webrtc_impl/webrtc/pc/sdp_reader.h"
#include "webrtc/api/notifier.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace mux_test {

inline std::unique_ptr<webrtc::SessionDescriptionInterface> ParseOffer(const std::string& text) {
  auto desc = std::make_unique<webrtc::JsepSessionDescription>(webrtc::SdpType::kOffer);
  webrtc::SdpReadError error;
  if (!webrtc::ParseSdpText(text, desc.get(), &error)) return nullptr;
  return desc;
}

// A parseable offer with one audio section; `ssrc_lines` are appended.
inline std::string OfferText(const std::string& session_version,
                             const std::string& ssrc_lines = std::string()) {
  return "v=0\r\no=- 1 " + session_version +
         " IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=msid-semantic: WMS\r\n"
         "m=audio 9 RTP/AVPF 111\r\nc=IN IP4 0.0.0.0\r\n"
         "a=ice-ufrag:abcd\r\na=ice-pwd:secretsecretsecretsecret\r\n"
         "a=mid:audio\r\na=sendrecv\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\n" +
         ssrc_lines;
}

class MuxTestStream : public webrtc::Notifier<webrtc::MediaStreamInterface> {
 public:
  explicit MuxTestStream(std::string id) : id_(std::move(id)) {}
  std::string id() const override { return id_; }
  void OnFirstPacketArrived(const std::string&, const std::string&, int64_t) override {}
  void SetFirstPacketObserver(webrtc::MediaStreamFirstPacketObserver* observer) override {
    first_packet_observer = observer;
  }
  webrtc::AudioTrackVector GetAudioTracks() override { return {}; }
  webrtc::VideoTrackVector GetVideoTracks() override { return {}; }
  rtc::scoped_refptr<webrtc::AudioTrackInterface> FindAudioTrack(const std::string&) override {
    return nullptr;
  }
  rtc::scoped_refptr<webrtc::VideoTrackInterface> FindVideoTrack(const std::string&) override {
    return nullptr;
  }
  bool AddTrack(webrtc::VideoTrackInterface*) override { return true; }
  bool AddTrack(webrtc::AudioTrackInterface*) override { return true; }
  bool RemoveTrack(webrtc::VideoTrackInterface*) override { return true; }
  bool RemoveTrack(webrtc::AudioTrackInterface*) override { return true; }

  webrtc::MediaStreamFirstPacketObserver* first_packet_observer = nullptr;

 private:
  std::string id_;
};

class ScriptedPeerConnection : public webrtc::PeerConnectionInterface {
 public:
  struct OfferCall {
    rtc::scoped_refptr<webrtc::CreateSessionDescriptionObserver> observer;
    RTCOfferAnswerOptions options;
  };

  // Answers the oldest open offer request.
  bool SucceedOffer(const std::string& text) {
    if (offers.empty()) return false;
    OfferCall call = offers.front();
    offers.erase(offers.begin());
    call.observer->OnSuccess(ParseOffer(text).release());
    return true;
  }
  bool FailOffer(const std::string& error) {
    if (offers.empty()) return false;
    OfferCall call = offers.front();
    offers.erase(offers.begin());
    call.observer->OnFailure(webrtc::RTCError(webrtc::RTCErrorType::INTERNAL_ERROR, error));
    return true;
  }

  // ----- what the mux uses -----
  void CreateOffer(webrtc::CreateSessionDescriptionObserver* observer,
                   const RTCOfferAnswerOptions& options) override {
    offers.push_back({rtc::scoped_refptr<webrtc::CreateSessionDescriptionObserver>(observer),
                      options});
  }
  void SetLocalDescription(webrtc::SetSessionDescriptionObserver* observer,
                           webrtc::SessionDescriptionInterface* desc) override {
    ++set_local_calls;
    if (!desc) {
      observer->OnFailure(webrtc::RTCError(webrtc::RTCErrorType::INVALID_PARAMETER, "no description"));
      return;
    }
    local_.reset(desc);
    state_ = kHaveLocalOffer;
    observer->OnSuccess();
  }
  void SetRemoteDescription(webrtc::SetSessionDescriptionObserver* observer,
                            webrtc::SessionDescriptionInterface* desc, const std::string&) override {
    std::unique_ptr<webrtc::SessionDescriptionInterface> owned(desc);
    if (!owned || state_ != kHaveLocalOffer) {
      observer->OnFailure(webrtc::RTCError(webrtc::RTCErrorType::INVALID_PARAMETER, "refused"));
      return;
    }
    remote_texts.push_back(std::string());
    owned->ToString(&remote_texts.back());
    remote_ = std::move(owned);
    state_ = kStable;
    observer->OnSuccess();
  }
  const webrtc::SessionDescriptionInterface* local_description() const override {
    return local_.get();
  }
  webrtc::RTCErrorOr<rtc::scoped_refptr<webrtc::RtpSenderInterface>> AddTrack(
      rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>, const std::vector<std::string>& ids) override {
    added_track_stream_ids.push_back(ids.empty() ? std::string() : ids.front());
    return webrtc::RTCError(webrtc::RTCErrorType::UNSUPPORTED_OPERATION, "double");
  }
  void RemoveStream(webrtc::MediaStreamInterface* stream) override {
    removed_streams.push_back(stream ? stream->id() : std::string());
  }
  void Close() override { ++close_calls; }
  void SetConnId(const std::string& conn_id) override { conn_ids.push_back(conn_id); }
  void DestroyAllTransports() override { ++destroy_transport_calls; }
  void SetReportAudioVolumeParameters(const vexa::ReportAudioVolumeParameters& p) override {
    volume_intervals.push_back(p.interval_ms);
  }

  // ----- the rest answers nothing -----
  rtc::scoped_refptr<webrtc::StreamCollectionInterface> local_streams() override { return nullptr; }
  rtc::scoped_refptr<webrtc::StreamCollectionInterface> remote_streams() override {
    return nullptr;
  }
  bool AddStream(webrtc::MediaStreamInterface*) override { return false; }
  void SetStreamSubscribeType(const std::string& id, SubscribeTypeConfig type) override {
    subscribe_types.push_back(id + " " + std::to_string(static_cast<int32_t>(type)));
  }
  bool RemoveTrack(webrtc::RtpSenderInterface*) override { return false; }
  webrtc::RTCError RemoveTrackNew(rtc::scoped_refptr<webrtc::RtpSenderInterface>) override {
    return webrtc::RTCError::OK();
  }
  webrtc::RTCErrorOr<rtc::scoped_refptr<webrtc::RtpTransceiverInterface>> AddTransceiver(
      cricket::MediaType, const webrtc::RtpTransceiverInit&) override {
    return webrtc::RTCError(webrtc::RTCErrorType::UNSUPPORTED_OPERATION, "double");
  }
  webrtc::RTCErrorOr<rtc::scoped_refptr<webrtc::RtpTransceiverInterface>> AddTransceiver(
      cricket::MediaType) override {
    return webrtc::RTCError(webrtc::RTCErrorType::UNSUPPORTED_OPERATION, "double");
  }
  webrtc::RTCErrorOr<rtc::scoped_refptr<webrtc::RtpTransceiverInterface>> AddTransceiver(
      rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>,
      const webrtc::RtpTransceiverInit&) override {
    return webrtc::RTCError(webrtc::RTCErrorType::UNSUPPORTED_OPERATION, "double");
  }
  webrtc::RTCErrorOr<rtc::scoped_refptr<webrtc::RtpTransceiverInterface>> AddTransceiver(
      rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>) override {
    return webrtc::RTCError(webrtc::RTCErrorType::UNSUPPORTED_OPERATION, "double");
  }
  rtc::scoped_refptr<webrtc::RtpSenderInterface> CreateSender(const std::string&,
                                                              const std::string&) override {
    return nullptr;
  }
  std::vector<rtc::scoped_refptr<webrtc::RtpSenderInterface>> GetSenders() const override {
    return {};
  }
  std::vector<rtc::scoped_refptr<webrtc::RtpReceiverInterface>> GetReceivers() const override {
    return {};
  }
  std::vector<rtc::scoped_refptr<webrtc::RtpTransceiverInterface>> GetTransceivers()
      const override {
    return {};
  }
  void GetStats(rtc::scoped_refptr<webrtc::RtpReceiverInterface>,
                rtc::scoped_refptr<webrtc::RTCStatsCollectorCallback>) override {}
  void GetStats(rtc::scoped_refptr<webrtc::RtpSenderInterface>,
                rtc::scoped_refptr<webrtc::RTCStatsCollectorCallback>) override {}
  void GetStats(webrtc::RTCStatsCollectorCallback*) override {}
  bool GetStats(webrtc::StatsObserver*, webrtc::MediaStreamTrackInterface*,
                StatsOutputLevel) override {
    return false;
  }
  rtc::scoped_refptr<webrtc::DataChannelInterface> CreateDataChannel(
      const std::string&, const webrtc::DataChannelInit*) override {
    return nullptr;
  }
  const webrtc::SessionDescriptionInterface* remote_description() const override {
    return remote_.get();
  }
  webrtc::SessionDescriptionInterface* mutable_remote_description() const override {
    return nullptr;
  }
  const webrtc::SessionDescriptionInterface* current_local_description() const override {
    return local_.get();
  }
  const webrtc::SessionDescriptionInterface* current_remote_description() const override {
    return nullptr;
  }
  const webrtc::SessionDescriptionInterface* pending_local_description() const override {
    return nullptr;
  }
  const webrtc::SessionDescriptionInterface* pending_remote_description() const override {
    return nullptr;
  }
  void CreateAnswer(webrtc::CreateSessionDescriptionObserver*,
                    const RTCOfferAnswerOptions&) override {}
  RTCConfiguration GetConfiguration() override { return RTCConfiguration(); }
  bool SetConfiguration(const RTCConfiguration&, webrtc::RTCError*) override { return false; }
  bool AddIceCandidate(const webrtc::IceCandidateInterface*) override { return false; }
  bool RemoveIceCandidates(const std::vector<cricket::Candidate>&) override { return false; }
  webrtc::RTCError SetBitrate(const webrtc::BitrateSettings&) override {
    return webrtc::RTCError::OK();
  }
  rtc::scoped_refptr<webrtc::DtlsTransportInterface> LookupDtlsTransportByMid(
      const std::string&) override {
    return nullptr;
  }
  SignalingState signaling_state() override { return state_; }
  IceConnectionState ice_connection_state() override { return kIceConnectionNew; }
  IceConnectionState standardized_ice_connection_state() override { return kIceConnectionNew; }
  PeerConnectionState peer_connection_state() override { return PeerConnectionState::kNew; }
  IceGatheringState ice_gathering_state() override { return kIceGatheringNew; }
  bool StartRtcEventLog(std::unique_ptr<webrtc::RtcEventLogOutput>, int64_t) override {
    return false;
  }
  bool StartRtcEventLog(void*, int64_t) override { return false; }
  void StopRtcEventLog() override {}
  rtc::Thread* signaling_thread() const override { return nullptr; }
  void SetRemoteDescriptionDiff(webrtc::SetSessionDescriptionObserver*,
                                webrtc::SessionDescriptionInterface*, const std::string&) override {}
  void OnVideoSubscribeStatusUpdated(const std::string& id, bool subscribed) override {
    subscribe_types.push_back(id + (subscribed ? " on" : " off"));
  }

  std::vector<OfferCall> offers;
  int set_local_calls = 0;
  int close_calls = 0;
  int destroy_transport_calls = 0;
  std::vector<std::string> added_track_stream_ids;
  std::vector<std::string> removed_streams;
  std::vector<std::string> conn_ids;
  std::vector<std::string> remote_texts;
  std::vector<int32_t> volume_intervals;
  std::vector<std::string> subscribe_types;

 private:
  std::unique_ptr<webrtc::SessionDescriptionInterface> local_;
  std::unique_ptr<webrtc::SessionDescriptionInterface> remote_;
  SignalingState state_ = kStable;
};

// Hands out a new ScriptedPeerConnection per call and keeps them.
class ScriptedPcFactory : public webrtc::PeerConnectionFactoryInterface {
 public:
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> CreatePeerConnection(
      const webrtc::PeerConnectionInterface::RTCConfiguration& configuration,
      webrtc::PeerConnectionDependencies dependencies) override {
    configurations.push_back(configuration);
    observers.push_back(dependencies.observer);
    pre_ice_factories.push_back(dependencies.pre_ice_transport_factory);
    if (refuse) return nullptr;
    rtc::scoped_refptr<ScriptedPeerConnection> pc(
        new rtc::RefCountedObject<ScriptedPeerConnection>());
    made.push_back(pc);
    return pc;
  }
  ScriptedPeerConnection* last() { return made.empty() ? nullptr : made.back().get(); }
  // What GetVideoProfileLimitations answers.
  webrtc::VideoProfileLimitations limitations;

  webrtc::VideoProfileLimitations GetVideoProfileLimitations() const override {
    return limitations;
  }
  void OnConfigMessage(webrtc::quill::ConfigMessage*) override {}
  Options GetOptions() const override { return options_; }
  void SetOptions(const Options& options) override { options_ = options; }
  MediaOptions GetMediaOptions() override { return {}; }
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> CreatePeerConnection(
      const webrtc::PeerConnectionInterface::RTCConfiguration&,
      std::unique_ptr<cricket::PortAllocator>, std::unique_ptr<rtc::RTCCertificateGeneratorInterface>,
      webrtc::PeerConnectionObserver*) override {
    return nullptr;
  }
  webrtc::RtpCapabilities GetRtpSenderCapabilities(cricket::MediaType) const override { return {}; }
  webrtc::RtpCapabilities GetRtpReceiverCapabilities(cricket::MediaType) const override {
    return {};
  }
  rtc::scoped_refptr<webrtc::MediaStreamInterface> CreateLocalMediaStream(
      const std::string& stream_id) override {
    return rtc::scoped_refptr<webrtc::MediaStreamInterface>(
        new rtc::RefCountedObject<MuxTestStream>(stream_id));
  }
  rtc::scoped_refptr<webrtc::AudioSourceInterface> CreateAudioSource(
      const cricket::AudioOptions&) override {
    return nullptr;
  }
  rtc::scoped_refptr<webrtc::VideoTrackSourceInterface> CreateVideoSource(
      std::unique_ptr<cricket::VideoCapturer>, const webrtc::MediaConstraintsInterface*) override {
    return nullptr;
  }
  rtc::scoped_refptr<webrtc::VideoTrackSourceInterface> CreateVideoSource(
      std::unique_ptr<cricket::VideoCapturer>) override {
    return nullptr;
  }
  rtc::scoped_refptr<webrtc::VideoTrackInterface> CreateVideoTrack(
      const std::string&, webrtc::VideoTrackSourceInterface*) override {
    return nullptr;
  }
  rtc::scoped_refptr<webrtc::AudioTrackInterface> CreateAudioTrack(
      const std::string&, webrtc::AudioSourceInterface*) override {
    return nullptr;
  }
  void SetChannelProfileClientRole(int, int) override {}
  void SetClientMinJbDelay(int) override {}
  bool StartManualPerfAdjust(vexa::VXPerfCtrlObserver*) override { return false; }
  vexa::VXPerfAdjustResult SetManualPerfNextAdjustUnit(vexa::VXPerfUnitType,
                                                       vexa::VXPerfAdjustDirection,
                                                       vexa::VXPerfConfig) override {
    return {};
  }
  void SetEnableScreenCastP2P(bool) override {}
  vexa::VXMediaTransportInterface* vx_media_transport() const override { return nullptr; }
  int set_media_transport_options(const vexa::VXMediaTransportOptions&) override { return -1; }
  int start_local_video_enccallback_options(const vexa::VXMediaDataCallEnableOptions&) override {
    return -1;
  }
  int stop_local_video_enccallback_options(const vexa::VXMediaDataCallEnableOptions&) override {
    return -1;
  }
  webrtc::SubscribeLayer GetMaxSubscribeLayer(const webrtc::SubscribeParams&) override { return {}; }
  int set_encryption_options(const vexa::VXEncryptionOptions&) override { return 7; }
  int set_local_video_process_options(const vexa::VXVideoProcessOptions&) override { return -1; }
  void set_external_surface(const std::string&, void*) override {}
  vexa::VXMediaEngineInterface* media_engine() const override { return nullptr; }
  std::unique_ptr<vexa::VXProbePipeline> create_probe_pipeline(const vexa::VXProbeConfig&) override {
    return nullptr;
  }

  bool refuse = false;
  std::vector<webrtc::PeerConnectionInterface::RTCConfiguration> configurations;
  std::vector<webrtc::PeerConnectionObserver*> observers;
  std::vector<rtc::scoped_refptr<ScriptedPeerConnection>> made;
  std::vector<std::shared_ptr<webrtc::PreIceTransportFactory>> pre_ice_factories;

 private:
  Options options_;
};

}  // namespace mux_test
