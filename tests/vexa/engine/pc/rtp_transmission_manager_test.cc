#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/webrtc/pc/rtp_transmission_manager.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_encoding_aliases.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/engine/pc/rtp_doubles.h"
#include "webrtc/pc/media_objects.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/thread.h"

namespace webrtc {
namespace {

using vexa::sender_test::LocalAudioTrack;
using vexa::sender_test::LocalVideoTrack;
using vexa::sender_test::MakeRef;
using vexa::sender_test::TrackTableEngine;

// The application's observer as the manager tells it.
class RecordingPeerObserver : public PeerConnectionObserver {
 public:
  void OnSignalingChange(PeerConnectionInterface::SignalingState) override {}
  void OnDataChannel(rtc::scoped_refptr<DataChannelInterface>) override {}
  void OnRenegotiationNeeded() override { calls.push_back("renegotiation"); }
  void OnIceGatheringChange(PeerConnectionInterface::IceGatheringState) override {}
  void OnIceCandidate(const IceCandidateInterface*) override {}
  void OnAddTrack(rtc::scoped_refptr<RtpReceiverInterface> receiver,
                  const std::vector<rtc::scoped_refptr<MediaStreamInterface>>&) override {
    calls.push_back("add " + receiver->id());
  }
  void OnRemoveTrack(rtc::scoped_refptr<RtpReceiverInterface> receiver) override {
    calls.push_back("remove " + receiver->id());
  }
  std::vector<std::string> calls;
};

// A sender record whose engine track id is `track_id`; its SSRC differs, as
// the engine numbers its tracks itself.
vexa::VXTrackInfo RemoteInfo(const std::string& sender_id, const std::string& stream_id,
                             uint32_t track_id, int32_t kind) {
  vexa::VXTrackInfo info;
  info.id = track_id;
  info.sender_id = sender_id;
  info.stream_id = stream_id;
  info.ssrc = 0x7A000000u + track_id;
  info.kind = kind;
  return info;
}

class RtpTransmissionManagerTest : public ::testing::Test {
 protected:
  RtpTransmissionManagerTest() {
    signaling_ = rtc::Thread::Create();
    signaling_->Start();
    worker_ = rtc::Thread::Create();
    worker_->Start();
  }
  ~RtpTransmissionManagerTest() override {
    signaling_->Invoke<void>(RTC_FROM_HERE, [this] { manager_.reset(); });
    signaling_->Stop();
    worker_->Stop();
  }
  template <class F>
  auto OnSignaling(F&& f) {
    return signaling_->Invoke<decltype(f())>(RTC_FROM_HERE, std::forward<F>(f));
  }
  // As the peer connection builds it; Plan B gets its audio and video
  // transceivers right away.
  void MakeManager(bool unified) {
    OnSignaling([&] {
      manager_ = std::make_unique<RtpTransmissionManager>(
          unified, signaling_.get(), worker_.get(), &usage_, &observer_, &engine_,
          [this] { ++negotiation_updates_; });
      if (!unified) {
        for (cricket::MediaType type : {cricket::MEDIA_TYPE_AUDIO, cricket::MEDIA_TYPE_VIDEO}) {
          manager_->AppendTransceiver(RtpTransmissionManager::TransceiverProxy::Create(
              signaling_.get(), rtc::scoped_refptr<RtpTransceiver>(new RtpTransceiver(type))));
        }
      }
    });
  }

  std::unique_ptr<rtc::Thread> signaling_;
  std::unique_ptr<rtc::Thread> worker_;
  TrackTableEngine engine_;
  UsagePattern usage_;
  RecordingPeerObserver observer_;
  int negotiation_updates_ = 0;
  std::unique_ptr<RtpTransmissionManager> manager_;
};

TEST_F(RtpTransmissionManagerTest, PlanBAddTrackPutsSendersIntoTheTwoTransceivers) {
  MakeManager(false);
  auto audio = MakeRef<LocalAudioTrack>("mic");
  auto video = MakeRef<LocalVideoTrack>("cam");
  auto* engine_audio = engine_.add_audio(11);
  OnSignaling([&] {
    auto a = manager_->AddTrack(audio, {}, {"stream"}, 11u);
    ASSERT_TRUE(a.ok());
    auto v = manager_->AddTrack(video, {}, {}, std::nullopt);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(a.value()->id(), "mic");
    EXPECT_EQ(a.value()->stream_ids(), (std::vector<std::string>{"stream"}));
    ASSERT_EQ(v.value()->stream_ids().size(), 1u);
    EXPECT_EQ(v.value()->stream_ids()[0].size(), 36u);  // a random id
    EXPECT_EQ(manager_->GetAudioTransceiver()->internal()->senders().size(), 1u);
    EXPECT_EQ(manager_->GetVideoTransceiver()->internal()->senders().size(), 1u);
    EXPECT_TRUE(manager_->HasRtpSender(cricket::MEDIA_TYPE_AUDIO));
    EXPECT_FALSE(manager_->HasRtpSender(cricket::MEDIA_TYPE_DATA));
    // With an SSRC the sender is bound at once; without, it waits.
    EXPECT_EQ(manager_->FindSenderById("mic")->internal()->track_id(), 11u);
    EXPECT_EQ(manager_->FindSenderById("cam")->internal()->track_id(), 0u);

    auto two = manager_->AddTrack(MakeRef<LocalAudioTrack>("x"), {}, {"s1", "s2"}, std::nullopt);
    EXPECT_FALSE(two.ok());
    EXPECT_EQ(two.error().type(), RTCErrorType::UNSUPPORTED_OPERATION);
    EXPECT_EQ(manager_->GetSendersInternal().size(), 2u);
  });
  EXPECT_EQ(engine_audio->journal.mutes, (std::vector<bool>{false}));  // enabled track bound
  EXPECT_EQ(usage_.accumulator() & 0x18, 0x18);
}

TEST_F(RtpTransmissionManagerTest, PlanBLocalDescriptionBindsAndUnbindsSenders) {
  MakeManager(false);
  auto video = MakeRef<LocalVideoTrack>("cam");
  corvane_test::RtcLogCapture log;
  OnSignaling([&] {
    ASSERT_TRUE(manager_->AddTrack(video, {}, {"s"}, std::nullopt).ok());
    manager_->OnLocalSenderAdded(RemoteInfo("cam", "s2", 4242, 2));
    auto sender = manager_->FindSenderById("cam");
    EXPECT_EQ(sender->internal()->track_id(), 4242u);
    EXPECT_EQ(sender->stream_ids(), (std::vector<std::string>{"s2"}));
    manager_->OnLocalSenderAdded(RemoteInfo("cam", "s3", 7, 0));  // audio record: refused
    EXPECT_EQ(sender->internal()->track_id(), 4242u);
    manager_->OnLocalSenderAdded(RemoteInfo("ghost", "s", 9, 2));
    manager_->OnLocalSenderRemoved(RemoteInfo("cam", "s2", 4242, 3));
    EXPECT_EQ(sender->internal()->track_id(), 0u);
  });
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "An RtpSender has been configured in the local description "
                                       "with an unexpected media type"),
            1);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "An unknown RtpSender with id ghost has been configured"), 1);
}

TEST_F(RtpTransmissionManagerTest, PlanBRemoteVideoReceiversComeAndGo) {
  MakeManager(false);
  auto* engine_track = engine_.add_video_receive(5150);
  auto stream = MediaStream::Create("remote_stream");
  corvane_test::RtcLogCapture log;
  OnSignaling([&] {
    manager_->CreateRemoteReceiver(stream.get(), RemoteInfo("their_cam", "remote_stream", 5150, 3));
    auto receiver = manager_->FindReceiverById("their_cam");
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(receiver->internal()->track_id(), 5150u);
    EXPECT_NE(stream->FindVideoTrack("their_cam"), nullptr);
    EXPECT_EQ(manager_->GetVideoTransceiver()->internal()->receivers().size(), 1u);

    manager_->RemoveRemoteReceiver(stream.get(), RemoteInfo("their_cam", "remote_stream", 5150, 3));
    EXPECT_EQ(manager_->FindReceiverById("their_cam"), nullptr);
    EXPECT_EQ(stream->FindVideoTrack("their_cam"), nullptr);
    // Unknown: warned, no notification.
    manager_->RemoveRemoteReceiver(stream.get(), RemoteInfo("nobody", "remote_stream", 1, 3));

    // Audio goes to the audio transceiver.
    manager_->CreateRemoteReceiver(stream.get(), RemoteInfo("their_mic", "remote_stream", 6, 1));
    EXPECT_EQ(manager_->GetAudioTransceiver()->internal()->receivers().size(), 1u);
    EXPECT_NE(stream->FindAudioTrack("their_mic"), nullptr);
    manager_->RemoveRemoteReceiver(stream.get(), RemoteInfo("their_mic", "remote_stream", 6, 1));
    EXPECT_EQ(stream->FindAudioTrack("their_mic"), nullptr);
  });
  EXPECT_EQ(observer_.calls, (std::vector<std::string>{"add their_cam", "remove their_cam",
                                                       "add their_mic", "remove their_mic"}));
  EXPECT_EQ(engine_track->journal.calls.front(), "get_parameters");
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "RtpReceiver for track with id nobody doesn't exist"), 1);
  EXPECT_TRUE(log.Contains("Creating video receiver for track_id=their_cam and stream_id=remote_stream"));
}

TEST_F(RtpTransmissionManagerTest, PlanBRemoveTrackAndStreamOperations) {
  MakeManager(false);
  auto audio = MakeRef<LocalAudioTrack>("mic");
  auto stream = MediaStream::Create("local");
  corvane_test::RtcLogCapture log;
  OnSignaling([&] {
    manager_->AddAudioTrack(audio.get(), stream.get(), 77u);
    auto sender = manager_->FindSenderForTrack(audio.get());
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->internal()->track_id(), 77u);
    manager_->AddAudioTrack(audio.get(), MediaStream::Create("renamed").get(), std::nullopt);
    EXPECT_EQ(manager_->GetSendersInternal().size(), 1u);
    EXPECT_EQ(sender->stream_ids(), (std::vector<std::string>{"renamed"}));

    EXPECT_TRUE(manager_->RemoveTrack(sender).ok());
    EXPECT_EQ(manager_->GetSendersInternal().size(), 0u);
    RTCError again = manager_->RemoveTrack(sender);
    EXPECT_EQ(again.type(), RTCErrorType::INVALID_PARAMETER);
    EXPECT_EQ(std::string(again.message()), "Couldn't find sender mic to remove.");
    manager_->RemoveAudioTrack(audio.get(), stream.get());

    EXPECT_EQ(manager_->CreateSender("data", ""), nullptr);
    auto created = manager_->CreateSender("video", "");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->track(), nullptr);
    EXPECT_EQ(created->stream_ids()[0].size(), 36u);
  });
  EXPECT_EQ(observer_.calls, (std::vector<std::string>{"renegotiation"}));
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "RtpSender for track with id mic doesn't exist"), 1);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "CreateSender called with invalid kind: data"), 1);
  EXPECT_TRUE(log.Contains("No stream_id specified for sender. Generated stream ID: "));
}

TEST_F(RtpTransmissionManagerTest, LayersBecomeEncodingsByName) {
  quill::TrackInitLayer layer;
  layer.max_bitrate = 900000;
  layer.layer_slot_2 = 22;
  layer.layer_slot_7 = 77;
  layer.active = false;
  layer.option_c = 5;
  layer.flag_c = true;
  layer.extra_text = "H264";
  quill::TrackInitParameters init;
  init.layers = {layer, layer, layer};
  init.extra_layers = {layer};
  struct Case {
    bool unified;
    bool flag_c_carried;
  };
  for (const Case& c : std::vector<Case>{{true, false}, {false, true}}) {
    MakeManager(c.unified);
    auto video = MakeRef<LocalVideoTrack>("cam");
    OnSignaling([&] {
      auto added = manager_->AddTrack(video, init, {"s"}, std::nullopt);
      ASSERT_TRUE(added.ok());
      auto encodings = added.value()->init_send_encodings();
      ASSERT_EQ(encodings.size(), 3u);
      for (auto& e : encodings) {
        EXPECT_EQ(e.max_bitrate_bps, 900000);
        EXPECT_EQ(encoding_alias::layer_slot(e, 2), 22);
        EXPECT_EQ(encoding_alias::layer_slot(e, 7), 77);
        EXPECT_FALSE(e.active);
        EXPECT_EQ(encoding_alias::extra_text(e), "H264");
        EXPECT_FALSE(encoding_alias::option_c(e).has_value());  // only from extra layers
        EXPECT_EQ(encoding_alias::flag_c(e).has_value(), c.flag_c_carried);
      }
    });
  }
}

TEST_F(RtpTransmissionManagerTest, UnifiedPlanReusesAndCreatesTransceivers) {
  MakeManager(true);
  auto video1 = MakeRef<LocalVideoTrack>("cam");
  auto video2 = MakeRef<LocalVideoTrack>("cam");  // same id
  OnSignaling([&] {
    // A receive-only transceiver, as a remote offer makes one.
    RtpTransceiverInit recv_only;
    recv_only.direction = RtpTransceiverDirection::kRecvOnly;
    auto made = manager_->AddTransceiver(cricket::MEDIA_TYPE_VIDEO, nullptr, recv_only, false);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made.value()->direction(), RtpTransceiverDirection::kRecvOnly);
    EXPECT_EQ(made.value()->sender()->id().size(), 36u);

    auto first = manager_->AddTrack(video1, {}, {"s"}, std::nullopt);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(manager_->transceivers().size(), 1u);  // reused
    EXPECT_EQ(manager_->transceivers()[0]->direction(), RtpTransceiverDirection::kSendRecv);

    auto second = manager_->AddTrack(video2, {}, {"s"}, std::nullopt);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(manager_->transceivers().size(), 2u);
    EXPECT_EQ(second.value()->id(), "cam");  // the reused sender kept its random id
    EXPECT_TRUE(manager_->transceivers()[1]->internal()->created_by_addtrack());
    auto third = manager_->AddTrack(MakeRef<LocalVideoTrack>("cam"), {}, {"s"}, std::nullopt);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(manager_->transceivers().size(), 3u);
    EXPECT_EQ(third.value()->id().size(), 36u);  // "cam" is taken now: random

    // RemoveTrack: send-and-receive becomes receive-only; without a track nothing.
    EXPECT_TRUE(manager_->RemoveTrack(second.value()).ok());
    EXPECT_EQ(manager_->transceivers()[1]->direction(), RtpTransceiverDirection::kRecvOnly);
    EXPECT_TRUE(manager_->RemoveTrack(second.value()).ok());
  });
  EXPECT_EQ(observer_.calls, (std::vector<std::string>{"renegotiation"}));
  EXPECT_GT(negotiation_updates_, 0);  // direction changes signalled
}

TEST_F(RtpTransmissionManagerTest, AddTransceiverRefusesWhatTheEngineCannotSend) {
  MakeManager(true);
  struct Case {
    std::vector<RtpEncodingParameters> encodings;
    const char* message;
  };
  RtpEncodingParameters with_ssrc;
  with_ssrc.ssrc = 1;
  RtpEncodingParameters with_rid;
  with_rid.rid = "f";
  const std::vector<Case> cases = {
      {{RtpEncodingParameters(), RtpEncodingParameters()},
       "Attempted to create an encoder with more than 1 encoding parameter."},
      {{with_ssrc}, "Attempted to set an unimplemented parameter of RtpParameters."},
      {{with_rid}, "Attempted to set an unimplemented parameter of RtpParameters."},
  };
  OnSignaling([&] {
    for (const Case& c : cases) {
      RtpTransceiverInit init;
      init.send_encodings = c.encodings;
      auto result = manager_->AddTransceiver(cricket::MEDIA_TYPE_VIDEO, nullptr, init, true);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().type(), RTCErrorType::UNSUPPORTED_PARAMETER);
      EXPECT_EQ(std::string(result.error().message()), c.message);
    }
    EXPECT_TRUE(manager_->transceivers().empty());
    manager_->Close();
    ASSERT_TRUE(manager_->AddTransceiver(cricket::MEDIA_TYPE_VIDEO, nullptr, {}, true).ok());
  });
  EXPECT_TRUE(observer_.calls.empty());  // closed: no notification
}

}  // namespace
}  // namespace webrtc
