#pragma once

// Test doubles around the offer/answer handler: a recording sender and
// receiver, media streams and tracks, and a peer connection that serves the
// handler's services with a real transport controller on 127.0.0.1 and a
// recording media engine (tracks are "created" on a real worker thread).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "p2p/client/basic_port_allocator.h"
#include "src/vexa/engine/webrtc/pc/peer_connection_sdp_methods.h"
#include "src/vexa/engine/webrtc/pc/rtp_transceiver.h"
#include "src/vexa/engine/webrtc/pc/sdp_offer_answer.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport_controller.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_extension.h"
#include "tests/fakes/fake_network_manager.h"
#include "tests/vexa/engine/description_observers.h"
#include "tests/vexa/webrtc_impl/sdp_test_support.h"
#include "webrtc/api/notifier.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/thread.h"

namespace offer_answer_test {

using webrtc::RtpTransceiverDirection;

class FakeSender : public webrtc::RtpSenderInternal {
 public:
  FakeSender(cricket::MediaType type, std::string id, std::vector<std::string> streams,
             std::vector<std::string>* log)
      : type_(type), id_(std::move(id)), streams_(std::move(streams)), log_(log) {}
  bool SetTrack(webrtc::MediaStreamTrackInterface*) override { return true; }
  rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track() const override {
    return nullptr;
  }
  void SetObserver(webrtc::RtpRemoteReceivedObserverInterface*) override {}
  uint32_t ssrc() const override { return track_id_; }
  cricket::MediaType media_type() const override { return type_; }
  std::string id() const override { return id_; }
  std::vector<std::string> stream_ids() const override { return streams_; }
  void SetEventObserver(webrtc::SenderEventObserver*) override {}
  webrtc::RtpParameters GetParameters() override { return {}; }
  webrtc::RTCError SetParameters(const webrtc::RtpParameters&) override {
    return webrtc::RTCError::OK();
  }
  rtc::scoped_refptr<webrtc::DtmfSenderInterface> GetDtmfSender() const override {
    return nullptr;
  }
  void set_publish_event_session_id(uint16_t) override {}
  bool UpdateVideoSendState(const int, const int, const bool) override { return false; }
  bool UpdateVideoEncodingMode(webrtc::quill::VideoEncodingMode) override { return false; }
  void SetTrackId(uint32_t id) override {
    if (log_) log_->push_back("sender " + id_ + " track " + std::to_string(id));
    track_id_ = id;
  }
  uint32_t track_id() const override { return track_id_; }
  void set_stream_ids(const std::vector<std::string>& ids) override { streams_ = ids; }
  void set_init_send_encodings(const std::vector<webrtc::RtpEncodingParameters>&) override {}
  void set_extra_send_encodings(const std::vector<webrtc::RtpEncodingParameters>&) override {}
  void set_dtls_transport(rtc::scoped_refptr<webrtc::DtlsTransportInterface>) override {}
  void Stop() override {
    if (log_) log_->push_back("sender " + id_ + " stop");
  }
  int attachment_id() const override { return 0; }
  void FillSendParameters(vexa::VXTrackParameters*) override {}

 private:
  cricket::MediaType type_;
  std::string id_;
  std::vector<std::string> streams_;
  std::vector<std::string>* log_;
  uint32_t track_id_ = 0;
};

class FakeReceiver : public webrtc::RtpReceiverInternal {
 public:
  FakeReceiver(cricket::MediaType type, std::string id, std::vector<std::string>* log)
      : type_(type), id_(std::move(id)), log_(log) {}
  rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track() const override {
    return nullptr;
  }
  cricket::MediaType media_type() const override { return type_; }
  std::string id() const override { return id_; }
  webrtc::RtpParameters GetParameters() const override { return {}; }
  bool SetParameters(const webrtc::RtpParameters&) override { return false; }
  void SetObserver(webrtc::RtpReceiverObserverInterface*) override {}
  void SetEventObserver(webrtc::ReceiverEventObserver*) override {}
  void set_subscribe_event_session_id(uint16_t) override {}
  void Stop() override {
    if (log_) log_->push_back("receiver " + id_ + " stop");
  }
  void SetTrackId(uint32_t id) override {
    if (log_) log_->push_back("receiver " + id_ + " track " + std::to_string(id));
    track_id_ = id;
  }
  uint32_t track_id() const override { return track_id_; }
  void set_dtls_transport(rtc::scoped_refptr<webrtc::DtlsTransportInterface>) override {}
  void set_stream_ids(std::vector<std::string>) override {}
  void SetStreams(const std::vector<rtc::scoped_refptr<webrtc::MediaStreamInterface>>&) override {
  }
  int attachment_id() const override { return 0; }

 private:
  cricket::MediaType type_;
  std::string id_;
  std::vector<std::string>* log_;
  uint32_t track_id_ = 0;
};

inline rtc::scoped_refptr<webrtc::RtpTransceiver::SenderProxy> MakeSender(
    rtc::Thread* thread, cricket::MediaType type, const std::string& id,
    std::vector<std::string> streams, std::vector<std::string>* log) {
  return webrtc::RtpSenderProxyWithInternal<webrtc::RtpSenderInternal>::Create(
      thread, rtc::scoped_refptr<webrtc::RtpSenderInternal>(
                  new rtc::RefCountedObject<FakeSender>(type, id, std::move(streams), log)));
}

inline rtc::scoped_refptr<webrtc::RtpTransceiver::ReceiverProxy> MakeReceiver(
    rtc::Thread* thread, cricket::MediaType type, const std::string& id,
    std::vector<std::string>* log) {
  return webrtc::RtpReceiverProxyWithInternal<webrtc::RtpReceiverInternal>::Create(
      thread, rtc::scoped_refptr<webrtc::RtpReceiverInternal>(
                  new rtc::RefCountedObject<FakeReceiver>(type, id, log)));
}

template <class I>
class FakeTrack : public webrtc::Notifier<I> {
 public:
  explicit FakeTrack(std::string id) : id_(std::move(id)) {}
  std::string kind() const override {
    return std::is_same_v<I, webrtc::AudioTrackInterface> ? "audio" : "video";
  }
  std::string id() const override { return id_; }
  bool enabled() const override { return true; }
  bool set_enabled(bool) override { return true; }
  webrtc::MediaStreamTrackInterface::TrackState state() const override {
    return webrtc::MediaStreamTrackInterface::kLive;
  }
  void SetFirstPacketReceived(webrtc::TrackFirstPacketInterface*) override {}
  void OnFristPacketReceived(int64_t) override {}

 private:
  std::string id_;
};

class FakeAudioTrack : public FakeTrack<webrtc::AudioTrackInterface> {
 public:
  using FakeTrack::FakeTrack;
  webrtc::AudioSourceInterface* GetSource() const override { return nullptr; }
  void AddSink(webrtc::AudioTrackSinkInterface*) override {}
  void RemoveSink(webrtc::AudioTrackSinkInterface*) override {}
};

class FakeVideoTrack : public FakeTrack<webrtc::VideoTrackInterface> {
 public:
  using FakeTrack::FakeTrack;
  webrtc::VideoTrackSourceInterface* GetSource() const override { return nullptr; }
  void AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>*,
                       const rtc::VideoSinkWants&) override {}
  void RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>*) override {}
};

class FakeStream : public webrtc::Notifier<webrtc::MediaStreamInterface> {
 public:
  explicit FakeStream(std::string id) : id_(std::move(id)) {}
  std::string id() const override { return id_; }
  void OnFirstPacketArrived(const std::string&, const std::string&, int64_t) override {}
  void SetFirstPacketObserver(webrtc::MediaStreamFirstPacketObserver*) override {}
  webrtc::AudioTrackVector GetAudioTracks() override { return audio_; }
  webrtc::VideoTrackVector GetVideoTracks() override { return video_; }
  rtc::scoped_refptr<webrtc::AudioTrackInterface> FindAudioTrack(const std::string& id) override {
    for (auto& t : audio_) {
      if (t->id() == id) return t;
    }
    return nullptr;
  }
  rtc::scoped_refptr<webrtc::VideoTrackInterface> FindVideoTrack(const std::string& id) override {
    for (auto& t : video_) {
      if (t->id() == id) return t;
    }
    return nullptr;
  }
  bool AddTrack(webrtc::VideoTrackInterface* t) override {
    video_.emplace_back(t);
    FireOnChanged();
    return true;
  }
  bool AddTrack(webrtc::AudioTrackInterface* t) override {
    audio_.emplace_back(t);
    FireOnChanged();
    return true;
  }
  bool RemoveTrack(webrtc::VideoTrackInterface* t) override {
    std::erase_if(video_, [t](const auto& v) { return v.get() == t; });
    FireOnChanged();
    return true;
  }
  bool RemoveTrack(webrtc::AudioTrackInterface* t) override {
    std::erase_if(audio_, [t](const auto& v) { return v.get() == t; });
    FireOnChanged();
    return true;
  }

 private:
  std::string id_;
  webrtc::AudioTrackVector audio_;
  webrtc::VideoTrackVector video_;
};

// Records the notifications of the application-side observer.
class RecordingPcObserver : public webrtc::PeerConnectionObserver {
 public:
  void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState s) override {
    events.push_back(std::string("state ") + webrtc::SignalingStateName(s));
  }
  void OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override {
    events.push_back("add stream " + stream->id());
  }
  void OnRemoveStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override {
    events.push_back("remove stream " + stream->id());
  }
  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
  void OnRenegotiationNeeded() override { events.push_back("renegotiation"); }
  void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
  void OnIceCandidate(const webrtc::IceCandidateInterface*) override {}
  void OnInterestingUsage(int pattern) override {
    events.push_back("usage " + std::to_string(pattern));
  }
  std::vector<std::string> events;
};

// Records set and create outcomes, as the peer connection would post them.
using RecordingSetObserver =
    vedodado::testing::RecordingSetOutcomes<webrtc::ScreenStreamSetObserver>;
using vedodado::testing::RecordingCreateObserver;

class RecordingRemoteObserver : public webrtc::SetRemoteDescriptionObserverInterface {
 public:
  void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override {
    results.push_back(error.ok() ? std::string("ok")
                                 : vedodado::testing::DescriptionErrorText(error));
  }
  std::vector<std::string> results;
};

// The peer connection's side of the handler. Signaling and network thread
// are the test's thread; tracks are made on a started worker thread.
class FakePeerConnection : public sdp_test::EngineMediaLists<webrtc::PeerConnectionSdpMethods>,
                           public rtc::MessageHandler {
 public:
  explicit FakePeerConnection(rtc::Thread* signaling, std::string session_id = "sess")
      : signaling_(signaling), worker_(rtc::Thread::Create()), session_id_(std::move(session_id)) {
    worker_->SetName("worker", this);
    worker_->Start();
    nm_.AddInterface("lo", "127.0.0.1", rtc::ADAPTER_TYPE_LOOPBACK);
    allocator_ = std::make_unique<cricket::BasicPortAllocator>(&nm_);
    allocator_->AllowLoopbackNetworksForTesting();
    allocator_->set_flags(cricket::PORTALLOCATOR_DISABLE_TCP |
                          cricket::PORTALLOCATOR_DISABLE_RELAY |
                          cricket::PORTALLOCATOR_DISABLE_STUN |
                          cricket::PORTALLOCATOR_ENABLE_SHARED_SOCKET);
    webrtc::JsepTransportController::Config config;
    config.bundle_policy = 1;
    config.transport_observer = &transport_observer_;
    controller_ = std::make_unique<webrtc::JsepTransportController>(
        signaling, signaling, allocator_.get(), nullptr, config);
    configuration_.certificates.push_back(
        rtc::RTCCertificate::Create(rtc::SSLIdentity::Create(session_id_)));
    controller_->SetLocalCertificate(configuration_.certificates[0]);
    handler_ = std::make_unique<webrtc::SdpOfferAnswerHandler>(this);
    handler_->Initialize(configuration_, nullptr);
  }
  ~FakePeerConnection() override {
    handler_.reset();
    controller_.reset();
    allocator_.reset();
    worker_->Stop();
  }

  webrtc::SdpOfferAnswerHandler* handler() { return handler_.get(); }
  RecordingPcObserver& observer() { return observer_; }
  webrtc::JsepTransportController* controller() { return controller_.get(); }
  void Close() {
    closed_ = true;
    handler_->ClearTrackInfoLists();
    handler_->CloseSignaling();
  }
  // A Plan B transceiver with one sender and one receiver of that kind.
  void AddSenderTransceiver(cricket::MediaType type, const std::string& sender_id,
                            const std::string& stream_id) {
    auto t = rtc::scoped_refptr<webrtc::RtpTransceiver>(new webrtc::RtpTransceiver(
        MakeSender(signaling_, type, sender_id, {stream_id}, &manager_log),
        MakeReceiver(signaling_, type, "recv_" + sender_id, &manager_log)));
    transceivers_.push_back(t);
  }

  // Services.
  rtc::Thread* signaling_thread() const override { return signaling_; }
  rtc::Thread* worker_thread() const override { return worker_.get(); }
  rtc::Thread* network_thread() const override { return signaling_; }
  int ChannelProfile() const override { return 0; }
  std::string GetSessionId() const override { return session_id_; }
  bool IsPeerConnectionClosed() const override {
    return closed_ || handler_->signaling_state() == webrtc::PeerConnectionInterface::kClosed;
  }
  bool UsesUnifiedPlan() const override { return false; }
  bool DtlsIsEnabled() const override { return true; }
  const webrtc::PeerConnectionFactoryInterface::Options& FactoryOptions() const override {
    return factory_options_;
  }
  const webrtc::PeerConnectionInterface::RTCConfiguration& Configuration() const override {
    return configuration_;
  }
  webrtc::CryptoOptions CryptoOptionsOf() const override { return {}; }
  int BundlePolicyOf() const override { return 1; }
  bool CheckBundleSettings(const cricket::SessionDescription* desc,
                           const webrtc::BundleGroupsByMid& groups) const override {
    for (const auto& content : desc->contents()) {
      if (groups.count(content.name) && content.media_description() &&
          !content.media_description()->rtcp_mux()) {
        return false;
      }
    }
    return true;
  }
  webrtc::PeerConnectionObserver* ObserverOf() const override {
    return const_cast<RecordingPcObserver*>(&observer_);
  }
  webrtc::JsepTransportController* TransportController() const override {
    return controller_.get();
  }
  cricket::PortAllocator* PortAllocatorOf() const override { return allocator_.get(); }
  std::string TransportNameOfContent(const std::string& mid) const override {
    auto* t = controller_->GetDtlsTransport(mid);
    return t ? t->transport_name() : std::string();
  }
  bool UseRemoteCandidate(const webrtc::IceCandidateInterface* candidate) override {
    auto section = webrtc::SdpOfferAnswerHandler::FindContentForCandidate(
        handler_->remote_description(), candidate);
    if (!section.ok()) return false;
    return controller_
        ->AddRemoteCandidates(TransportNameOfContent(section.value()->name),
                              {candidate->candidate()})
        .ok();
  }
  void RecordUsageEvent(int bit) override { usage |= bit; }
  webrtc::PeerConnectionInterface::IceConnectionState GetIceConnectionState() const override {
    return ice_state;
  }
  void SetIceConnectionState(webrtc::PeerConnectionInterface::IceConnectionState s) override {
    ice_state = s;
  }
  void AllocateSctpStreamIds() override {}
  bool HasRtpDataChannels() const override { return false; }
  cricket::DataChannelKind DataChannelType() const override {
    return cricket::DataChannelKind::kNone;
  }
  bool HasDataChannels() const override { return false; }
  bool HasSctpDataChannels() const override { return false; }
  void AddDataChannelOptions(cricket::MediaSectionOptions*) const override {}
  std::optional<std::string> DataSectionMid() const override { return std::nullopt; }
  std::optional<std::string> SctpSectionMid() const override { return std::nullopt; }
  bool CreateDataChannelTransport(const std::string&) override { return false; }
  void DestroyDataChannelTransport() override {}
  bool HasDataChannelTransport() const override { return false; }
  webrtc::RTCError UpdateDataSection(int, const cricket::ContentInfo&,
                                     const cricket::StreamParamsVec*) override {
    return webrtc::RTCError::OK();
  }
  void UpdateLocalRtpDataChannels(const cricket::StreamParamsVec&) override {}
  void UpdateRemoteRtpDataChannels(const cricket::StreamParamsVec*) override {}
  void StartSctpTransport(int, int) override {}

  // The recording media engine.
  bool AddVXTrack_w(const cricket::ContentInfo* section, const cricket::StreamParams&,
                    vexa::VXTrackInfo* info) override {
    worker_calls += worker_->IsCurrent() ? 0 : 1000;  // a call off the worker is a fault
    if (refuse_tracks) return false;
    info->id = next_track_id++;
    info->session_id = session_id_;
    engine_log.push_back("add " + std::to_string(info->id) + " kind " +
                         std::to_string(info->kind) + " " + section->name + " " +
                         info->stream_id + "/" + info->sender_id);
    return true;
  }
  bool RemoveVXTrack(const vexa::VXTrackInfo& info) override {
    worker_calls += worker_->IsCurrent() ? 0 : 1000;
    engine_log.push_back("remove " + std::to_string(info.id) + " kind " +
                         std::to_string(info.kind));
    return true;
  }
  int32_t UpdateSendTrackSdpParams(uint32_t id, int32_t kind,
                                   const vexa::VXStreamSdpParams& p) override {
    engine_log.push_back("send sdp " + std::to_string(id) + " kind " + std::to_string(kind) +
                         " " + p.stream_id);
    return missing_engine_tracks ? 1 : 0;
  }
  int32_t UpdateRecvTrackSdpParams(uint32_t id, int32_t kind,
                                   const vexa::VXStreamSdpParams& p) override {
    engine_log.push_back("recv sdp " + std::to_string(id) + " kind " + std::to_string(kind) +
                         " " + p.stream_id);
    return missing_engine_tracks ? 1 : 0;
  }
  void ConfirmRemoteTrack(const vexa::VXTrackInfo& info) override {
    engine_log.push_back("confirm " + std::to_string(info.id));
  }
  bool ReleasePendingTrack(const vexa::VXTrackInfo&, const cricket::StreamParamsVec&) override {
    return false;
  }
  void PostSetSessionDescriptionSuccess(webrtc::SetSessionDescriptionObserver* o) override {
    signaling_->Post(RTC_FROM_HERE, this, 0, new SetOutcome(o, webrtc::RTCError::OK()));
  }
  void PostSetSessionDescriptionFailure(webrtc::SetSessionDescriptionObserver* o,
                                        webrtc::RTCError error) override {
    signaling_->Post(RTC_FROM_HERE, this, 1, new SetOutcome(o, std::move(error)));
  }
  void PostCreateSessionDescriptionFailure(webrtc::CreateSessionDescriptionObserver* o,
                                           webrtc::RTCError error) override {
    signaling_->Post(RTC_FROM_HERE, this, 2, new CreateOutcome(o, std::move(error)));
  }
  void OnMessage(rtc::Message* msg) override {
    if (msg->message_id == 2) {
      auto* data = static_cast<CreateOutcome*>(msg->pdata);
      data->observer->OnFailure(data->error);
    } else {
      auto* data = static_cast<SetOutcome*>(msg->pdata);
      if (msg->message_id == 0) {
        data->observer->OnSuccess();
      } else {
        data->observer->OnFailure(data->error);
      }
    }
    delete msg->pdata;
  }

  // Transmission-manager services.
  std::vector<rtc::scoped_refptr<webrtc::RtpTransceiver>> Transceivers() const override {
    return transceivers_;
  }
  std::vector<rtc::scoped_refptr<webrtc::RtpSenderInternal>> Senders() const override {
    std::vector<rtc::scoped_refptr<webrtc::RtpSenderInternal>> out;
    for (const auto& t : transceivers_) {
      for (const auto& s : t->senders()) out.emplace_back(s->internal());
    }
    return out;
  }
  bool HasAudioSender() const override { return HasSenderOf(cricket::MEDIA_TYPE_AUDIO); }
  bool HasVideoSender() const override { return HasSenderOf(cricket::MEDIA_TYPE_VIDEO); }
  void OnLocalSenderAdded(const vexa::VXTrackInfo& info) override {
    manager_log.push_back("local added " + info.sender_id);
    for (const auto& s : Senders()) {
      if (s->id() == info.sender_id) s->SetTrackId(info.id);
    }
  }
  void OnLocalSenderRemoved(const vexa::VXTrackInfo& info) override {
    manager_log.push_back("local removed " + info.sender_id);
  }
  void OnRemoteSenderAdded(const vexa::VXTrackInfo& info,
                           webrtc::MediaStreamInterface* stream) override {
    manager_log.push_back("remote added " + info.sender_id + " in " +
                          (stream ? stream->id() : std::string("none")));
    if (!stream) return;
    if (info.kind == 1) {
      stream->AddTrack(rtc::make_ref_counted<FakeAudioTrack>(info.sender_id).get());
    } else {
      stream->AddTrack(rtc::make_ref_counted<FakeVideoTrack>(info.sender_id).get());
    }
    for (const auto& t : transceivers_) {
      if ((info.kind == 1) == (t->media_type() == cricket::MEDIA_TYPE_AUDIO)) {
        t->receiver_internal()->SetTrackId(info.id);
      }
    }
  }
  void OnRemoteSenderRemoved(const vexa::VXTrackInfo& info,
                             webrtc::MediaStreamInterface* stream) override {
    manager_log.push_back("remote removed " + info.sender_id + " in " +
                          (stream ? stream->id() : std::string("none")));
    if (!stream) return;
    if (auto a = stream->FindAudioTrack(info.sender_id)) stream->RemoveTrack(a.get());
    if (auto v = stream->FindVideoTrack(info.sender_id)) stream->RemoveTrack(v.get());
  }
  void RemoveRemoteReceiver(const vexa::VXTrackInfo& info,
                            webrtc::MediaStreamInterface* stream) override {
    manager_log.push_back("receiver removed " + info.sender_id + " in " +
                          (stream ? stream->id() : std::string("none")));
  }
  void AttachAudioTrack(webrtc::AudioTrackInterface* track, webrtc::MediaStreamInterface* stream,
                        std::optional<uint32_t> id) override {
    manager_log.push_back("attach audio " + track->id() + " of " + stream->id() + " id " +
                          (id ? std::to_string(*id) : std::string("none")));
  }
  void AttachVideoTrack(webrtc::VideoTrackInterface* track, webrtc::MediaStreamInterface* stream,
                        std::optional<uint32_t> id) override {
    manager_log.push_back("attach video " + track->id() + " of " + stream->id() + " id " +
                          (id ? std::to_string(*id) : std::string("none")));
  }
  void DetachAudioTrack(webrtc::AudioTrackInterface* track,
                        webrtc::MediaStreamInterface* stream) override {
    manager_log.push_back("detach audio " + track->id() + " of " + stream->id());
  }
  void DetachVideoTrack(webrtc::VideoTrackInterface* track,
                        webrtc::MediaStreamInterface* stream) override {
    manager_log.push_back("detach video " + track->id() + " of " + stream->id());
  }
  rtc::scoped_refptr<webrtc::MediaStreamInterface> CreateRemoteStream(
      const std::string& id) override {
    return rtc::make_ref_counted<FakeStream>(id);
  }

  std::vector<std::string> engine_log;
  std::vector<std::string> manager_log;
  int usage = 0;
  int worker_calls = 0;
  bool refuse_tracks = false;
  bool missing_engine_tracks = false;
  uint32_t next_track_id = 1;
  webrtc::PeerConnectionInterface::IceConnectionState ice_state =
      webrtc::PeerConnectionInterface::kIceConnectionNew;

 private:
  struct SetOutcome : rtc::MessageData {
    SetOutcome(webrtc::SetSessionDescriptionObserver* o, webrtc::RTCError e)
        : observer(o), error(std::move(e)) {}
    rtc::scoped_refptr<webrtc::SetSessionDescriptionObserver> observer;
    webrtc::RTCError error;
  };
  struct CreateOutcome : rtc::MessageData {
    CreateOutcome(webrtc::CreateSessionDescriptionObserver* o, webrtc::RTCError e)
        : observer(o), error(std::move(e)) {}
    rtc::scoped_refptr<webrtc::CreateSessionDescriptionObserver> observer;
    webrtc::RTCError error;
  };
  struct NullTransportObserver : webrtc::JsepTransportController::Observer {
    bool OnTransportChanged(const std::string&, vexa::VXNetRtpTransportInternal*,
                            cricket::DtlsTransportInternal*, void*) override {
      return true;
    }
    void create_receive_stream_n(const std::vector<vexa::VXStreamStartRecord>&) override {}
    void on_packet_active_stream_n(uint32_t) override {}
  };
  bool HasSenderOf(cricket::MediaType type) const {
    for (const auto& s : Senders()) {
      if (s->media_type() == type) return true;
    }
    return false;
  }

  rtc::Thread* signaling_;
  std::unique_ptr<rtc::Thread> worker_;
  std::string session_id_;
  corvane_test::FakeNetworkManager nm_;
  std::unique_ptr<cricket::BasicPortAllocator> allocator_;
  NullTransportObserver transport_observer_;
  std::unique_ptr<webrtc::JsepTransportController> controller_;
  webrtc::PeerConnectionFactoryInterface::Options factory_options_;
  webrtc::PeerConnectionInterface::RTCConfiguration configuration_;
  RecordingPcObserver observer_;
  std::vector<rtc::scoped_refptr<webrtc::RtpTransceiver>> transceivers_;
  std::unique_ptr<webrtc::SdpOfferAnswerHandler> handler_;
  bool closed_ = false;
};

}  // namespace offer_answer_test
