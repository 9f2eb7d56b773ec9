// The offer/answer handler between two peers in one process: offers and
// answers made by the handler's description factory, written and read as
// SDP text, applied to real transport controllers over 127.0.0.1, with the
// media-engine tracks made on the worker thread; the signaling-state table,
// the refusals with their texts, candidates and stream removal.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_session_description.h"
#include "src/vexa/webrtc_impl/webrtc/pc/sdp_writer.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/engine/offer_answer_doubles.h"
#include "webrtc/rtc_base/time_utils.h"

namespace offer_answer_test {
namespace {

using webrtc::PeerConnectionInterface;
using webrtc::SdpType;

// Drops every line that starts with one of the prefixes.
std::string OfferAnswerDropLines(const std::string& text, const std::vector<std::string>& prefixes) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size() - 1;
    const std::string line = text.substr(pos, end - pos + 1);
    bool drop = false;
    for (const auto& p : prefixes) drop = drop || line.rfind(p, 0) == 0;
    if (!drop) out += line;
    pos = end + 1;
  }
  return out;
}

class OfferAnswerTest : public ::testing::Test {
 protected:
  void Pump() {
    for (int i = 0; i < 6; ++i) thread_.ProcessMessages(0);
  }
  bool WaitFor(const std::function<bool()>& done) {
    const int64_t deadline = rtc::TimeMillis() + 15000;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }
  // The SDP text of a new offer (or answer) of `pc`.
  std::string Create(FakePeerConnection& pc, bool offer,
                     const PeerConnectionInterface::RTCOfferAnswerOptions& options = {}) {
    auto observer = rtc::make_ref_counted<RecordingCreateObserver>();
    if (offer) {
      pc.handler()->DoCreateOffer(options, observer);
    } else {
      pc.handler()->DoCreateAnswer(options, observer);
    }
    Pump();
    EXPECT_EQ(observer->results, std::vector<std::string>{"ok"});
    std::string text;
    if (observer->description) observer->description->ToString(&text);
    return text;
  }
  std::string SetLocal(FakePeerConnection& pc, const std::string& text, SdpType type,
                       const std::string& screen = "") {
    auto observer = rtc::make_ref_counted<RecordingSetObserver>();
    observer->screen_stream_id = screen;
    pc.handler()->SetLocalDescription(observer.get(), sdp_test::Read(text, type).release());
    Pump();
    return observer->results.size() == 1 ? observer->results[0] : "no single result";
  }
  std::string SetRemote(FakePeerConnection& pc, const std::string& text, SdpType type) {
    auto observer = rtc::make_ref_counted<RecordingSetObserver>();
    pc.handler()->SetRemoteDescription(observer.get(), sdp_test::Read(text, type).release());
    Pump();
    return observer->results.size() == 1 ? observer->results[0] : "no single result";
  }
  rtc::AutoThread thread_;
};

// Candidates gathered on one side are handed to the other side's handler.
struct CandidateBridge : sigslot::has_slots<> {
  FakePeerConnection* to = nullptr;
  std::vector<bool> results;
  void OnGathered(const std::string& name, const std::vector<cricket::Candidate>& list) {
    for (const auto& c : list) {
      webrtc::JsepIceCandidate candidate(name, 0, c);
      results.push_back(to->handler()->AddIceCandidate(&candidate));
    }
  }
};

TEST_F(OfferAnswerTest, OfferAndAnswerBringBothSidesToStableAndConnect) {
  FakePeerConnection a(&thread_, "sessA");
  FakePeerConnection b(&thread_, "sessB");
  a.AddSenderTransceiver(cricket::MEDIA_TYPE_AUDIO, "a_mic", "streamA");
  a.AddSenderTransceiver(cricket::MEDIA_TYPE_VIDEO, "a_cam", "streamA");
  b.AddSenderTransceiver(cricket::MEDIA_TYPE_AUDIO, "b_mic", "streamB");
  CandidateBridge to_b, to_a;
  to_b.to = &b;
  to_a.to = &a;
  a.controller()->SignalIceCandidatesGathered.connect(&to_b, &CandidateBridge::OnGathered);
  b.controller()->SignalIceCandidatesGathered.connect(&to_a, &CandidateBridge::OnGathered);

  const std::string offer = Create(a, true);
  ASSERT_NE(offer.find("a=mid:audio"), std::string::npos);
  EXPECT_EQ(SetLocal(a, offer, SdpType::kOffer), "ok");
  EXPECT_EQ(a.handler()->signaling_state(), PeerConnectionInterface::kHaveLocalOffer);
  EXPECT_EQ(SetRemote(b, offer, SdpType::kOffer), "ok");
  EXPECT_EQ(b.handler()->signaling_state(), PeerConnectionInterface::kHaveRemoteOffer);
  const std::string answer = Create(b, false);
  EXPECT_EQ(SetLocal(b, answer, SdpType::kAnswer), "ok");
  EXPECT_EQ(SetRemote(a, answer, SdpType::kAnswer), "ok");

  EXPECT_EQ(a.handler()->signaling_state(), PeerConnectionInterface::kStable);
  EXPECT_EQ(b.handler()->signaling_state(), PeerConnectionInterface::kStable);
  EXPECT_EQ(a.observer().events, (std::vector<std::string>{"state kHaveLocalOffer",
                                                           "state kStable",
                                                           "add stream streamB"}));
  EXPECT_EQ(b.observer().events.front(), "state kHaveRemoteOffer");
  EXPECT_EQ(b.observer().events.back(), "state kStable");
  // B announced A's stream once, after its tracks.
  EXPECT_EQ(std::count(b.observer().events.begin(), b.observer().events.end(),
                       "add stream streamA"),
            1);
  EXPECT_EQ(a.handler()->is_caller(), true);
  EXPECT_EQ(b.handler()->is_caller(), false);
  EXPECT_TRUE(a.handler()->current_local_description());
  EXPECT_FALSE(a.handler()->pending_local_description());
  EXPECT_TRUE(a.handler()->current_remote_description());

  // Engine tracks: A's two local tracks, B's local audio and the two remote
  // tracks of A's stream, all made on the worker thread.
  EXPECT_EQ(a.worker_calls, 0);
  EXPECT_EQ(b.worker_calls, 0);
  ASSERT_EQ(a.handler()->local_audio_tracks().size(), 1u);
  ASSERT_EQ(a.handler()->local_video_tracks().size(), 1u);
  EXPECT_EQ(a.handler()->local_audio_tracks()[0].sender_id, "a_mic");
  EXPECT_EQ(a.handler()->local_audio_tracks()[0].session_id, "sessA");
  ASSERT_EQ(b.handler()->remote_audio_tracks().size(), 1u);
  ASSERT_EQ(b.handler()->remote_video_tracks().size(), 1u);
  const vexa::VXTrackInfo& remote_video = b.handler()->remote_video_tracks()[0];
  EXPECT_EQ(remote_video.stream_id, "streamA");
  EXPECT_EQ(remote_video.sender_id, "a_cam");
  EXPECT_EQ(remote_video.media_kind, "video");
  EXPECT_NE(remote_video.ssrc, 0u);
  EXPECT_EQ(remote_video.ssrc, a.handler()->local_video_tracks()[0].ssrc);
  ASSERT_EQ(a.handler()->remote_audio_tracks().size(), 1u);
  EXPECT_EQ(a.handler()->remote_audio_tracks()[0].sender_id, "b_mic");
  // The senders got the engine track ids; the sections reached the tracks.
  EXPECT_EQ(a.Transceivers()[0]->sender_internal()->track_id(),
            a.handler()->local_audio_tracks()[0].id);
  const auto has = [](const std::vector<std::string>& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
  };
  EXPECT_TRUE(has(a.engine_log, "recv sdp " + std::to_string(a.handler()->local_audio_tracks()[0].id) +
                                    " kind 0 audio"))
      << ::testing::PrintToString(a.engine_log);
  EXPECT_TRUE(has(b.manager_log, "remote added a_cam in streamA"));
  EXPECT_EQ(a.usage & 0x60, 0x60);

  // Candidates flow through the handlers; both transports connect.
  ASSERT_TRUE(WaitFor([&] {
    return a.controller()->combined_connection_state() == 2 &&
           b.controller()->combined_connection_state() == 2;
  }));
  ASSERT_FALSE(to_a.results.empty());
  EXPECT_EQ(std::count(to_a.results.begin(), to_a.results.end(), true),
            static_cast<long>(to_a.results.size()));
  // A's candidates came before B had a remote description (refused); B's
  // reached A's transports.
  EXPECT_EQ(a.usage & 0x100, 0x100);
  EXPECT_EQ(b.ice_state, PeerConnectionInterface::kIceConnectionNew);
  EXPECT_EQ(a.ice_state, PeerConnectionInterface::kIceConnectionChecking);

  // The same remote description again creates nothing new: each record is
  // confirmed when kept and again when its stream is found.
  const size_t before = b.engine_log.size();
  EXPECT_EQ(SetRemote(b, Create(a, true), SdpType::kOffer), "ok");
  std::vector<std::string> again(b.engine_log.begin() + static_cast<long>(before),
                                 b.engine_log.end());
  EXPECT_EQ(std::count_if(again.begin(), again.end(),
                          [](const std::string& e) { return e.rfind("add ", 0) == 0; }),
            0);
  EXPECT_EQ(std::count_if(again.begin(), again.end(),
                          [](const std::string& e) { return e.rfind("confirm ", 0) == 0; }),
            4);
  EXPECT_EQ(b.handler()->remote_audio_tracks().size(), 1u);
}

// Each case starts from a fresh pair; the last step's outcome and both
// states are checked.
TEST_F(OfferAnswerTest, SignalingStateTable) {
  struct Case {
    const char* name;
    std::vector<const char*> steps;
    const char* last;
    PeerConnectionInterface::SignalingState a_state;
    PeerConnectionInterface::SignalingState b_state;
  };
  using S = PeerConnectionInterface;
  const Case cases[] = {
      {"offer then answer", {"A local offer", "B remote offer", "B local answer", "A remote answer"},
       "ok", S::kStable, S::kStable},
      {"provisional answers",
       {"A local offer", "B remote offer", "B local pranswer", "A remote pranswer"},
       "ok", S::kHaveRemotePrAnswer, S::kHaveLocalPrAnswer},
      {"final answer after a provisional one",
       {"A local offer", "B remote offer", "B local pranswer", "A remote pranswer",
        "B local answer", "A remote answer"},
       "ok", S::kStable, S::kStable},
      {"second local offer", {"A local offer", "A local offer"}, "ok", S::kHaveLocalOffer,
       S::kStable},
      {"local answer while stable", {"A local answer"},
       "INTERNAL_ERROR Failed to set local answer sdp: Called in wrong state: kStable",
       S::kStable, S::kStable},
      {"remote answer while stable", {"A local offer", "B remote answer"},
       "INVALID_STATE Failed to set remote answer sdp: Called in wrong state: kStable",
       S::kHaveLocalOffer, S::kStable},
      {"remote offer over a local offer", {"A local offer", "B local offer", "B remote offer"},
       "INVALID_STATE Failed to set remote offer sdp: Called in wrong state: kHaveLocalOffer",
       S::kHaveLocalOffer, S::kHaveLocalOffer},
      {"local offer over a remote offer", {"A local offer", "B remote offer", "B local offer"},
       "INTERNAL_ERROR Failed to set local offer sdp: Called in wrong state: kHaveRemoteOffer",
       S::kHaveLocalOffer, S::kHaveRemoteOffer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeerConnection a(&thread_, "sA");
    FakePeerConnection b(&thread_, "sB");
    a.AddSenderTransceiver(cricket::MEDIA_TYPE_AUDIO, "a0", "sa");
    std::string offer_a, offer_b, answer_b, last;
    for (const std::string step : c.steps) {
      if (step == "A local offer") {
        offer_a = Create(a, true);
        last = SetLocal(a, offer_a, SdpType::kOffer);
      } else if (step == "B local offer") {
        offer_b = Create(b, true);
        last = SetLocal(b, offer_b, SdpType::kOffer);
      } else if (step == "B remote offer") {
        last = SetRemote(b, offer_a, SdpType::kOffer);
      } else if (step == "B local answer" || step == "B local pranswer") {
        answer_b = Create(b, false);
        last = SetLocal(b, answer_b,
                        step == "B local answer" ? SdpType::kAnswer : SdpType::kPrAnswer);
      } else if (step == "A remote answer" || step == "A remote pranswer") {
        last = SetRemote(a, answer_b,
                         step == "A remote answer" ? SdpType::kAnswer : SdpType::kPrAnswer);
      } else if (step == "A local answer") {
        last = SetLocal(a, Create(a, true), SdpType::kAnswer);
      } else if (step == "B remote answer") {
        last = SetRemote(b, offer_a, SdpType::kAnswer);
      }
    }
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(a.handler()->signaling_state(), c.a_state);
    EXPECT_EQ(b.handler()->signaling_state(), c.b_state);
  }
}

TEST_F(OfferAnswerTest, RefusedDescriptionsCarryTheirTexts) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> edit;
    const char* expected;
  };
  const Case cases[] = {
      {"mid of 33 characters",
       [](const std::string& t) {
         return sdp_test::ReplaceAll(t, "mid:audio", "mid:" + std::string(33, 'm'));
       },
       "INVALID_PARAMETER Failed to set remote offer sdp: The MID attribute exceeds the maximum "
       "supported length of 32 characters."},
      {"duplicate mid",
       [](const std::string& t) { return sdp_test::ReplaceAll(t, "mid:video", "mid:audio"); },
       "INVALID_PARAMETER Failed to set remote offer sdp: Duplicate a=mid value 'audio'."},
      {"no fingerprint",
       [](const std::string& t) {
         std::string out;
         size_t pos = 0;
         while (pos < t.size()) {
           size_t end = t.find('\n', pos);
           if (end == std::string::npos) end = t.size() - 1;
           const std::string line = t.substr(pos, end - pos + 1);
           if (line.rfind("a=fingerprint:", 0) != 0) out += line;
           pos = end + 1;
         }
         return out;
       },
       "INVALID_PARAMETER Failed to set remote offer sdp: Called with SDP without DTLS "
       "fingerprint."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeerConnection a(&thread_, "sA");
    FakePeerConnection b(&thread_, "sB");
    const std::string offer = Create(a, true);
    const std::string edited = c.edit(offer);
    ASSERT_NE(edited, offer);
    EXPECT_EQ(SetRemote(b, edited, SdpType::kOffer), c.expected);
    EXPECT_EQ(b.handler()->signaling_state(), PeerConnectionInterface::kStable);
    // A failed check is not sticky.
    EXPECT_EQ(SetRemote(b, offer, SdpType::kOffer), "ok");
  }
}

TEST_F(OfferAnswerTest, MissingObserversAndDescriptions) {
  FakePeerConnection a(&thread_, "sA");
  corvane_test::RtcLogCapture log(rtc::LS_INFO);
  const std::string offer = Create(a, true);

  auto local = rtc::make_ref_counted<RecordingSetObserver>();
  a.handler()->SetLocalDescription(local.get(), nullptr);
  auto remote = rtc::make_ref_counted<RecordingRemoteObserver>();
  a.handler()->SetRemoteDescription(nullptr, remote);
  EXPECT_EQ(remote->results,
            std::vector<std::string>{"INVALID_PARAMETER SessionDescription is NULL."});
  EXPECT_TRUE(local->results.empty());  // posted, not inside the call
  Pump();
  EXPECT_EQ(local->results,
            std::vector<std::string>{"INTERNAL_ERROR SessionDescription is NULL."});

  auto screen = rtc::make_ref_counted<RecordingSetObserver>();
  screen->screen_stream_id = "scr";
  a.handler()->SetLocalDescription(screen.get(), nullptr);
  EXPECT_EQ(a.handler()->local_screen_stream_id(), "scr");
  a.handler()->SetLocalDescription(nullptr, sdp_test::Read(offer, SdpType::kOffer).release());
  EXPECT_TRUE(log.Contains("SetLocalDescription - observer is NULL"));
  EXPECT_EQ(a.handler()->local_screen_stream_id(), "");
  EXPECT_EQ(a.handler()->signaling_state(), PeerConnectionInterface::kStable);
  a.handler()->SetRemoteDescription(sdp_test::Read(offer, SdpType::kOffer), nullptr);
  EXPECT_TRUE(log.Contains("SetRemoteDescription - observer is NULL"));
  EXPECT_EQ(a.handler()->remote_description(), nullptr);
}

// A description object without a session description inside is refused on
// both paths, never read.
TEST_F(OfferAnswerTest, EmptyDescriptionObjectsAreRefused) {
  FakePeerConnection a(&thread_, "sA");
  auto local = rtc::make_ref_counted<RecordingSetObserver>();
  a.handler()->SetLocalDescription(local.get(), new webrtc::JsepSessionDescription(SdpType::kOffer));
  auto remote = rtc::make_ref_counted<RecordingSetObserver>();
  a.handler()->SetRemoteDescription(remote.get(), new webrtc::JsepSessionDescription(SdpType::kOffer));
  Pump();
  ASSERT_EQ(local->results.size(), 1u);
  EXPECT_NE(local->results[0].find("Invalid session description."), std::string::npos)
      << local->results[0];
  ASSERT_EQ(remote->results.size(), 1u);
  EXPECT_NE(remote->results[0].find("Invalid session description."), std::string::npos)
      << remote->results[0];
  EXPECT_EQ(a.handler()->signaling_state(), PeerConnectionInterface::kStable);
  EXPECT_EQ(a.handler()->local_description(), nullptr);
}

TEST_F(OfferAnswerTest, FailedApplyStepMakesEveryLaterSetFail) {
  FakePeerConnection a(&thread_, "sA");
  FakePeerConnection b(&thread_, "sB");
  a.AddSenderTransceiver(cricket::MEDIA_TYPE_AUDIO, "a0", "sa");
  const std::string offer = Create(a, true);
  ASSERT_EQ(SetLocal(a, offer, SdpType::kOffer), "ok");
  ASSERT_EQ(SetRemote(b, offer, SdpType::kOffer), "ok");
  const std::string answer = Create(b, false);
  ASSERT_EQ(SetLocal(b, answer, SdpType::kAnswer), "ok");
  // The engine has lost A's track: pushing the answer down fails.
  a.missing_engine_tracks = true;
  corvane_test::RtcLogCapture log(rtc::LS_INFO);
  EXPECT_EQ(SetRemote(a, answer, SdpType::kAnswer),
            "INVALID_PARAMETER Failed to set remote answer sdp: ");
  EXPECT_TRUE(log.Contains(" (INVALID_PARAMETER)"));
  EXPECT_EQ(a.handler()->session_error(), webrtc::SessionErrorKind::kContent);
  const std::string sticky =
      "Session error code: ERROR_CONTENT. Session error description: .";
  a.missing_engine_tracks = false;
  EXPECT_EQ(SetLocal(a, offer, SdpType::kOffer),
            "INTERNAL_ERROR " + sticky);
  EXPECT_EQ(SetRemote(a, answer, SdpType::kAnswer), "INTERNAL_ERROR " + sticky);
  auto create = rtc::make_ref_counted<RecordingCreateObserver>();
  a.handler()->DoCreateOffer({}, create);
  Pump();
  EXPECT_EQ(create->results, std::vector<std::string>{"INTERNAL_ERROR " + sticky});
}

TEST_F(OfferAnswerTest, CreateRefusals) {
  struct Case {
    const char* name;
    bool offer;
    bool close_first;
    int receive_audio;
    const char* expected;
  };
  const Case cases[] = {
      {"receive audio 2", true, false, 2,
       "INVALID_PARAMETER CreateOffer called with invalid options."},
      {"receive audio -2", true, false, -2,
       "INVALID_PARAMETER CreateOffer called with invalid options."},
      {"offer after close", true, true, -1,
       "INVALID_STATE CreateOffer called when PeerConnection is closed."},
      {"answer while stable", false, false, -1,
       "INVALID_STATE PeerConnection cannot create an answer in a state other than "
       "have-remote-offer or have-local-pranswer."},
      {"answer after close", false, true, -1,
       "INVALID_STATE PeerConnection cannot create an answer in a state other than "
       "have-remote-offer or have-local-pranswer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeerConnection a(&thread_, "sA");
    if (c.close_first) a.Close();
    PeerConnectionInterface::RTCOfferAnswerOptions options;
    options.offer_to_receive_audio = c.receive_audio;
    auto observer = rtc::make_ref_counted<RecordingCreateObserver>();
    if (c.offer) {
      a.handler()->DoCreateOffer(options, observer);
    } else {
      a.handler()->DoCreateAnswer(options, observer);
    }
    EXPECT_TRUE(observer->results.empty());
    Pump();
    EXPECT_EQ(observer->results, std::vector<std::string>{c.expected});
  }
}

TEST_F(OfferAnswerTest, PlanBOfferSectionsFollowSendersAndOptions) {
  struct Case {
    const char* name;
    bool video_sender;
    int receive_video;
    std::vector<std::string> expected;  // mid and direction per section
  };
  const Case cases[] = {
      {"defaults, no senders", false, -1, {"audio kRecvOnly", "video kRecvOnly"}},
      {"no video wanted", false, 0, {"audio kRecvOnly"}},
      {"no video wanted but sending", true, 0, {"audio kRecvOnly", "video kSendOnly"}},
      {"video sender", true, -1, {"audio kRecvOnly", "video kSendRecv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeerConnection a(&thread_, "sA");
    if (c.video_sender) a.AddSenderTransceiver(cricket::MEDIA_TYPE_VIDEO, "v0", "s");
    PeerConnectionInterface::RTCOfferAnswerOptions options;
    options.offer_to_receive_video = c.receive_video;
    cricket::NegotiationOptions session;
    a.handler()->GetOptionsForOffer(options, &session);
    std::vector<std::string> got;
    for (const auto& s : session.sections) {
      got.push_back(s.mid + " " + webrtc::RtpTransceiverDirectionName(s.direction));
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(session.cname, a.handler()->rtcp_cname());
    EXPECT_EQ(session.cname.size(), 16u);
    EXPECT_FALSE(session.sections.empty() || session.sections[0].transport.new_ice_credentials);
    a.handler()->RequestIceRestart();  // nothing to replace yet: no restart
    cricket::NegotiationOptions after;
    a.handler()->GetOptionsForOffer(options, &after);
    EXPECT_FALSE(after.sections[0].transport.new_ice_credentials);
  }
}

TEST_F(OfferAnswerTest, IceRestartRequestMarksEveryOfferedSection) {
  FakePeerConnection a(&thread_, "sA");
  ASSERT_EQ(SetLocal(a, Create(a, true), SdpType::kOffer), "ok");
  a.handler()->RequestIceRestart();
  EXPECT_EQ(a.observer().events.back(), "renegotiation");
  cricket::NegotiationOptions session;
  a.handler()->GetOptionsForOffer({}, &session);
  ASSERT_EQ(session.sections.size(), 2u);
  for (const auto& s : session.sections) EXPECT_TRUE(s.transport.new_ice_credentials) << s.mid;
}

TEST_F(OfferAnswerTest, AddIceCandidateResults) {
  FakePeerConnection a(&thread_, "sA");
  FakePeerConnection b(&thread_, "sB");
  cricket::Candidate raw;
  raw.set_component(1);
  raw.set_protocol("udp");
  raw.set_address(rtc::SocketAddress("127.0.0.1", 5000));
  webrtc::JsepIceCandidate early("audio", 0, raw);
  EXPECT_EQ(b.handler()->AddIceCandidateInternal(&early),
            webrtc::AddIceCandidateResult::kFailNoRemoteDescription);
  ASSERT_EQ(SetRemote(b, Create(a, true), SdpType::kOffer), "ok");

  struct Case {
    const char* name;
    std::string mid;
    int index;
    webrtc::AddIceCandidateResult result;
    const char* log;
  };
  const Case cases[] = {
      {"neither mid nor index", "", -1, webrtc::AddIceCandidateResult::kFailNotValid,
       "ReadyToUseRemoteCandidate: Invalid candidate. Neither sdp_mline_index nor sdp_mid "
       "specified."},
      {"index equal to the count", "", 2, webrtc::AddIceCandidateResult::kFailNotValid,
       "Media line index (2) out of range (number of mlines: 2)."},
      {"unknown mid", "nope", 0, webrtc::AddIceCandidateResult::kFailNotValid,
       "Mid nope specified but no media section with that mid found."},
      // Transports exist, but without a local description they refuse it.
      {"by index", "", 1, webrtc::AddIceCandidateResult::kFailNotUsable, ""},
      {"by mid", "audio", 0, webrtc::AddIceCandidateResult::kFailNotUsable, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corvane_test::RtcLogCapture log(rtc::LS_INFO);
    webrtc::JsepIceCandidate candidate(c.mid, c.index, raw);
    EXPECT_EQ(b.handler()->AddIceCandidateInternal(&candidate), c.result);
    if (*c.log) EXPECT_TRUE(log.Contains(c.log));
  }
  EXPECT_EQ(b.handler()->AddIceCandidateInternal(nullptr),
            webrtc::AddIceCandidateResult::kFailNullCandidate);
  EXPECT_EQ(b.handler()->remote_description()->candidates(0)->count(), 1u);
  EXPECT_EQ(b.usage & 0x100, 0);
  ASSERT_EQ(SetLocal(b, Create(b, false), SdpType::kAnswer), "ok");
  webrtc::JsepIceCandidate usable("audio", 0, raw);
  EXPECT_EQ(b.handler()->AddIceCandidateInternal(&usable), webrtc::AddIceCandidateResult::kSuccess);
  EXPECT_EQ(b.usage & 0x100, 0x100);

  // Three withdrawn, one of them unknown to the description.
  corvane_test::RtcLogCapture log(rtc::LS_INFO);
  cricket::Candidate other = raw;
  other.set_address(rtc::SocketAddress("127.0.0.1", 5001));
  cricket::Candidate stored = raw;
  stored.set_transport_name("audio");
  other.set_transport_name("audio");
  cricket::Candidate video_one = raw;
  video_one.set_transport_name("video");
  EXPECT_TRUE(b.handler()->RemoveIceCandidates({stored, other, video_one}));
  EXPECT_TRUE(log.Contains(
      "RemoveIceCandidates: Failed to remove candidates. Requested 3 but only 2 are removed."));
  EXPECT_FALSE(b.handler()->RemoveIceCandidates({}));
  EXPECT_TRUE(log.Contains("RemoveIceCandidates: candidates are empty."));

  b.Close();
  EXPECT_EQ(b.handler()->AddIceCandidateInternal(&early),
            webrtc::AddIceCandidateResult::kFailClosed);
  EXPECT_FALSE(b.handler()->RemoveIceCandidates({stored}));
  EXPECT_TRUE(log.Contains("RemoveIceCandidates: PeerConnection is closed."));
  EXPECT_FALSE(a.handler()->RemoveIceCandidates({stored}));
  EXPECT_TRUE(log.Contains("RemoveIceCandidates: ICE candidates can't be removed without any "
                           "remote session description."));
}

TEST_F(OfferAnswerTest, SendingSectionWithoutStreamsGetsTheDefaultTrackOnce) {
  FakePeerConnection a(&thread_, "sA");
  FakePeerConnection b(&thread_, "sB");
  a.AddSenderTransceiver(cricket::MEDIA_TYPE_AUDIO, "a_mic", "streamA");
  const std::string plain = OfferAnswerDropLines(Create(a, true), {"a=ssrc", "a=msid"});
  ASSERT_EQ(plain.find("a=ssrc"), std::string::npos);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(SetRemote(b, plain, SdpType::kOffer), "ok");
    ASSERT_EQ(b.handler()->remote_audio_tracks().size(), 1u);
    const vexa::VXTrackInfo& info = b.handler()->remote_audio_tracks()[0];
    EXPECT_EQ(info.stream_id, "default");
    EXPECT_EQ(info.sender_id, "defaulta0");
    EXPECT_EQ(info.ssrc, 0u);
    EXPECT_TRUE(b.handler()->remote_video_tracks().empty());  // A's video is recvonly
    EXPECT_EQ(std::count(b.observer().events.begin(), b.observer().events.end(),
                         "add stream default"),
              1);
  }
  EXPECT_NE(b.handler()->remote_streams()->find("default"), nullptr);
}

TEST_F(OfferAnswerTest, RemoteSectionsWithoutMidsAreNamedByMediaType) {
  FakePeerConnection a(&thread_, "sA");
  FakePeerConnection b(&thread_, "sB");
  corvane_test::RtcLogCapture log(rtc::LS_INFO);
  const std::string offer =
      OfferAnswerDropLines(Create(a, true), {"a=mid:"});
  ASSERT_EQ(offer.find("a=mid:"), std::string::npos);
  ASSERT_EQ(SetRemote(b, offer, SdpType::kOffer), "ok");
  const auto& contents = b.handler()->remote_description()->description()->contents();
  ASSERT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents[0].name, "audio");
  EXPECT_EQ(contents[1].name, "video");
  EXPECT_TRUE(log.Contains("SetRemoteDescription: Remote media section at i=1 is missing an "
                           "a=mid line. Filling in the value 'video' to match pre-existing "
                           "behavior."));
}

TEST_F(OfferAnswerTest, RejectedAudioSectionRemovesEveryRemoteAudioRecord) {
  FakePeerConnection a(&thread_, "sA");
  FakePeerConnection b(&thread_, "sB");
  a.AddSenderTransceiver(cricket::MEDIA_TYPE_AUDIO, "a_mic", "streamA");
  a.AddSenderTransceiver(cricket::MEDIA_TYPE_VIDEO, "a_cam", "streamA");
  const std::string offer = Create(a, true);
  ASSERT_EQ(SetRemote(b, offer, SdpType::kOffer), "ok");
  ASSERT_EQ(b.handler()->remote_audio_tracks().size(), 1u);
  const uint32_t audio_id = b.handler()->remote_audio_tracks()[0].id;
  const std::string rejected = sdp_test::ReplaceAll(
      sdp_test::ReplaceAll(offer, "m=audio 9 ", "m=audio 0 "), "BUNDLE audio video",
      "BUNDLE video");
  ASSERT_NE(rejected, offer);
  b.engine_log.clear();
  b.manager_log.clear();
  ASSERT_EQ(SetRemote(b, rejected, SdpType::kOffer), "ok");
  EXPECT_TRUE(b.handler()->remote_audio_tracks().empty());
  EXPECT_EQ(b.handler()->remote_video_tracks().size(), 1u);
  EXPECT_EQ(b.engine_log.front(), "remove " + std::to_string(audio_id) + " kind 1");
  EXPECT_EQ(b.manager_log.front(), "remote removed a_mic in streamA");
}

TEST_F(OfferAnswerTest, RemovingStreamsRemovesTracksRecordsAndReceivers) {
  FakePeerConnection a(&thread_, "sA");
  FakePeerConnection b(&thread_, "sB");
  a.AddSenderTransceiver(cricket::MEDIA_TYPE_AUDIO, "a_mic", "streamA");
  a.AddSenderTransceiver(cricket::MEDIA_TYPE_VIDEO, "a_cam", "streamA");
  const std::string offer = Create(a, true);
  ASSERT_EQ(SetLocal(a, offer, SdpType::kOffer, "streamA"), "ok");
  EXPECT_EQ(a.handler()->local_screen_stream_id(), "streamA");
  ASSERT_EQ(a.handler()->local_video_tracks().size(), 1u);
  EXPECT_TRUE(a.handler()->local_video_tracks()[0].is_screen);
  ASSERT_EQ(SetRemote(b, offer, SdpType::kOffer), "ok");
  ASSERT_EQ(b.handler()->remote_audio_tracks().size(), 1u);
  EXPECT_FALSE(b.handler()->remote_audio_tracks()[0].is_screen);
  const uint32_t audio_id = b.handler()->remote_audio_tracks()[0].id;
  const uint32_t video_id = b.handler()->remote_video_tracks()[0].id;

  corvane_test::RtcLogCapture log(rtc::LS_INFO);
  b.handler()->RemoveRecvStreamByMsid("");
  EXPECT_TRUE(log.Contains("RemoveRecvStreamByMsid - msid is empty"));
  b.engine_log.clear();
  b.manager_log.clear();
  b.handler()->RemoveRecvStreamByMsid("streamA");
  EXPECT_EQ(b.engine_log, (std::vector<std::string>{"remove " + std::to_string(audio_id) +
                                                        " kind 1",
                                                    "remove " + std::to_string(video_id) +
                                                        " kind 3"}));
  EXPECT_EQ(b.manager_log, (std::vector<std::string>{"receiver removed a_mic in streamA",
                                                     "receiver removed a_cam in streamA"}));
  EXPECT_TRUE(b.handler()->remote_audio_tracks().empty());
  EXPECT_TRUE(b.handler()->remote_video_tracks().empty());

  // A local stream: its tracks attach with the engine ids of matching records.
  auto stream = rtc::make_ref_counted<FakeStream>("streamA");
  stream->AddTrack(rtc::make_ref_counted<FakeAudioTrack>("a_mic").get());
  stream->AddTrack(rtc::make_ref_counted<FakeVideoTrack>("other").get());
  a.manager_log.clear();
  a.observer().events.clear();
  EXPECT_TRUE(a.handler()->AddStream(stream.get()));
  EXPECT_FALSE(a.handler()->AddStream(stream.get()));
  EXPECT_TRUE(log.Contains("MediaStream with ID streamA is already added."));
  const uint32_t mic_id = a.handler()->local_audio_tracks()[0].id;
  EXPECT_EQ(a.manager_log, (std::vector<std::string>{
                               "attach audio a_mic of streamA id " + std::to_string(mic_id),
                               "attach video other of streamA id none"}));
  stream->AddTrack(rtc::make_ref_counted<FakeAudioTrack>("late").get());
  EXPECT_EQ(a.manager_log.back(), "attach audio late of streamA id none");
  a.engine_log.clear();
  a.handler()->RemoveStream(stream.get());
  EXPECT_EQ(a.engine_log.size(), 2u);  // both local engine tracks of streamA
  EXPECT_TRUE(a.handler()->local_audio_tracks().empty());
  EXPECT_EQ(a.handler()->local_streams()->count(), 0u);
  EXPECT_EQ(std::count(a.observer().events.begin(), a.observer().events.end(), "renegotiation"),
            3);
  // The observer is gone with the stream: later changes reach nobody.
  const size_t logged = a.manager_log.size();
  stream->AddTrack(rtc::make_ref_counted<FakeAudioTrack>("after").get());
  EXPECT_EQ(a.manager_log.size(), logged);
}

}  // namespace
}  // namespace offer_answer_test
