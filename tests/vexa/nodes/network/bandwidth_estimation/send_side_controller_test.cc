// The send-side congestion controller through its own wiring: the real paced
// sender on a manual clock, packets pushed into the intake and taken from the
// send callback. Construction and re-configuration, the paced send path with
// its stamps, RTX on NACK, padding, rate updates reaching the pacer, the
// audio-only states and stream removal.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/nodes/network/bandwidth_estimation/net_sendside_congestioncontroller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/send_side_settings.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_packet_transforms.h"
#include "src/vexa/core/vx_recv_loss.h"
#include "src/vexa/nodes/network/bandwidth_allocator/vx_network_bwa.h"
#include "src/vexa/nodes/network/resilience_controller/vx_session_observer.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

constexpr uint32_t kSub = 7;
constexpr uint32_t kVideoSsrc = 1000;
constexpr uint32_t kFecSsrc = 1001;
constexpr uint32_t kRtxSsrc = 2000;
constexpr uint32_t kAudioSub = 8;
constexpr uint32_t kAudioSsrc = 3000;

struct SentRecord {
  std::unique_ptr<VXNetRtpPacket> packet;
  int32_t media_code;
  int32_t packet_type;
  uint32_t sub;
  int32_t transport_seq;
};

// A packet with room for the transport-wide sequence number (id 5), the
// absolute send time (id 3) and the stream-event-session id (id 6).
std::unique_ptr<VXNetRtpPacket> ControllerTestPacket(uint32_t ssrc, uint16_t seq,
                                                     size_t payload_size,
                                                     int session_id = -1) {
  VXRtpExtensionMap map = {{kRtpExtTransportSequenceNumber, 5},
                           {kRtpExtAbsoluteSendTime, 3},
                           {kRtpExtStreamEventSessionId, 6}};
  auto p = std::make_unique<VXNetRtpPacket>(map);
  p->SetSsrc(ssrc);
  p->SetSequenceNumber(seq);
  p->SetPayloadType(96);
  p->AllocateExtension(kRtpExtTransportSequenceNumber, 2);
  p->AllocateExtension(kRtpExtAbsoluteSendTime, 3);
  if (session_id >= 0) {
    VXExtensionView v = p->AllocateExtension(kRtpExtStreamEventSessionId, 2);
    v.data[0] = static_cast<uint8_t>(session_id >> 8);
    v.data[1] = static_cast<uint8_t>(session_id);
  }
  uint8_t* data = p->AllocatePayload(payload_size);
  for (size_t i = 0; i < payload_size; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  return p;
}

uint32_t ReadBe(const VXConstExtensionView& v) {
  uint32_t value = 0;
  for (size_t i = 0; i < v.size; ++i) value = (value << 8) | v.data[i];
  return value;
}

struct ControllerFixture {
  corvane_test::ManualVXClock clock{1000};
  CongestionControlConfig config;
  PacerConfig pacer_config;
  SendSideFeatureConfig feature_config;
  RateConstraints constraints;
  BandwidthAllocationConfig allocation;
  std::unique_ptr<NetSenderSideCongestionController> ctl;
  std::vector<SentRecord> sent;

  void Make(int32_t send_mode = 0, bool detector = false) {
    ctl = std::make_unique<NetSenderSideCongestionController>(config, pacer_config, feature_config,
                                                              &clock, constraints, allocation,
                                                              send_mode, detector);
    ctl->SetSendPacketCallback([this](std::unique_ptr<VXNetRtpPacket> p, int32_t code,
                                      int32_t type, uint32_t sub, int32_t tseq) {
      // The transport reports every numbered packet as sent.
      if (tseq >= 0) {
        SentPacketNotice notice;
        notice.packet_id = tseq;
        notice.send_time_ms = clock.ms.load();
        notice.included_in_feedback = true;
        notice.size = p->size();
        ctl->OnSentPacket(notice);
      }
      sent.push_back({std::move(p), code, type, sub, tseq});
    });
  }
  void RegisterVideo(int32_t rtx_status) {
    ctl->SetHeaderExtension(kSub, kVideoSsrc, kRtpExtTransportSequenceNumber, 5);
    ctl->SetHeaderExtension(kSub, kVideoSsrc, kRtpExtAbsoluteSendTime, 3);
    ctl->SetRtxSsrc(kSub, kRtxSsrc, kVideoSsrc);
    ctl->SetRtxPayloadType(kSub, 97, 96);
    ctl->SetRtxStatus(kSub, kVideoSsrc, rtx_status);
  }
  void PushVideo(uint16_t seq, size_t payload = 500, int session_id = -1) {
    ctl->OnRtpPacket(kSub, kVideoSsrc, 2, kVXPacketMedia,
                     ControllerTestPacket(kVideoSsrc, seq, payload, session_id), false);
  }
  // Runs the pacer for `ms` milliseconds of the manual clock.
  void Pump(int64_t ms) {
    for (int64_t i = 0; i < ms; ++i) {
      clock.ms += 1;
      ctl->Process();
    }
  }
};

TEST(SendSideController, ConstructionFollowsTheSettings) {
  struct Row {
    const char* name;
    std::optional<bool> pacer_enable;
    bool air_play;
    int32_t send_mode;
    bool detector;
    std::optional<int32_t> pace_at_target;
    bool expect_pacer;
    int32_t expect_pace_at_target;
    bool expect_all_media_tcc;
  };
  const Row rows[] = {
      {"defaults", std::nullopt, false, 0, false, std::nullopt, true, 1, false},
      {"pacer switched off", false, false, 0, false, std::nullopt, false, 1, false},
      {"air play in mode 3", std::nullopt, true, 3, false, std::nullopt, false, 0, false},
      {"air play in another mode", std::nullopt, true, 1, false, std::nullopt, true, 1, false},
      {"detector keeps the pacer", std::nullopt, true, 3, true, std::nullopt, true, 0, true},
      {"configured pacing at target", std::nullopt, false, 0, false, 2, true, 2, false},
  };
  for (const Row& r : rows) {
    ControllerFixture f;
    f.pacer_config.pacer_enable = r.pacer_enable;
    f.config.air_play = r.air_play;
    f.config.pace_at_target = r.pace_at_target;
    f.feature_config.transport_cc_for_all_media = false;
    f.Make(r.send_mode, r.detector);
    EXPECT_EQ(f.ctl->paced_sender() != nullptr, r.expect_pacer) << r.name;
    EXPECT_EQ(f.ctl->pace_at_target(), r.expect_pace_at_target) << r.name;
    EXPECT_EQ(f.ctl->transport_cc_for_all_media(), r.expect_all_media_tcc) << r.name;
    EXPECT_DOUBLE_EQ(f.ctl->controller_pacing_factor(), 1.0) << r.name;
    if (f.ctl->paced_sender() != nullptr) {
      // 300 kbps at the default pacing factor 6.0.
      EXPECT_EQ(f.ctl->paced_sender()->pacing_bitrate_kbps(), 1800u) << r.name;
    }
  }
  ControllerFixture f;
  f.Make();
  const std::map<int32_t, int32_t> expected = {{0, 0}, {1, 1}, {2, 0}, {3, 2}, {4, 1},
                                               {5, 2}, {6, 3}, {7, 1}, {8, 3}};
  EXPECT_EQ(f.ctl->category_priorities(), expected);
  EXPECT_TRUE(f.ctl->padding_use_video_probe());
  using T = std::array<std::array<int32_t, 3>, 2>;
  EXPECT_EQ(f.ctl->audio_only_thresholds(), (T{{{50, 20, 100}, {20, 20, 50}}}));
}

TEST(SendSideController, ReconfigurationAppliesItsDefaults) {
  ControllerFixture f;
  f.Make();
  f.ctl->UpdateConfig(f.config, f.pacer_config, f.feature_config, f.constraints, f.allocation, 0);
  using T = std::array<std::array<int32_t, 3>, 2>;
  EXPECT_EQ(f.ctl->audio_only_thresholds(), (T{{{50, 30, 100}, {50, 20, 50}}}));
  EXPECT_TRUE(f.ctl->audio_only_mode());
  EXPECT_DOUBLE_EQ(f.ctl->controller_pacing_factor(), 6.0);

  // Detector mode: the pacer stays at construction, re-configuration in air
  // play removes it, and the all-media numbering follows the new setting.
  ControllerFixture d;
  d.config.air_play = true;
  d.feature_config.transport_cc_for_all_media = false;
  d.Make(3, true);
  ASSERT_NE(d.ctl->paced_sender(), nullptr);
  d.ctl->UpdateConfig(d.config, d.pacer_config, d.feature_config, d.constraints, d.allocation, 3);
  EXPECT_EQ(d.ctl->paced_sender(), nullptr);
  EXPECT_FALSE(d.ctl->transport_cc_for_all_media());

  // A controller without a pacer gets one when pacing is allowed again.
  ControllerFixture n;
  n.pacer_config.pacer_enable = false;
  n.Make();
  ASSERT_EQ(n.ctl->paced_sender(), nullptr);
  n.pacer_config.pacer_enable = true;
  n.ctl->UpdateConfig(n.config, n.pacer_config, n.feature_config, n.constraints, n.allocation, 0);
  ASSERT_NE(n.ctl->paced_sender(), nullptr);
  EXPECT_EQ(n.ctl->paced_sender()->pacing_bitrate_kbps(), 1800u);
}

TEST(SendSideController, PacedPacketsLeaveStampedAndStayStored) {
  ControllerFixture f;
  f.Make();
  f.RegisterVideo(3);
  for (uint16_t s = 10; s < 13; ++s) f.PushVideo(s);
  EXPECT_TRUE(f.sent.empty());  // queued in the pacer
  f.Pump(50);
  ASSERT_EQ(f.sent.size(), 3u);
  for (size_t i = 0; i < f.sent.size(); ++i) {
    const SentRecord& r = f.sent[i];
    EXPECT_EQ(r.packet->SequenceNumber(), 10 + i);
    EXPECT_EQ(r.packet->Ssrc(), kVideoSsrc);
    EXPECT_EQ(r.packet_type, kVXPacketMedia);
    EXPECT_EQ(r.media_code, 2);
    EXPECT_EQ(r.sub, kSub);
    EXPECT_EQ(r.transport_seq, static_cast<int32_t>(i + 1));  // the first number is 1
    EXPECT_EQ(ReadBe(r.packet->FindExtension(kRtpExtTransportSequenceNumber)), i + 1);
    EXPECT_GT(ReadBe(r.packet->FindExtension(kRtpExtAbsoluteSendTime)), 0u);
  }
  const auto status = f.ctl->history_status(MakeStreamKey(kSub, kVideoSsrc), false);
  EXPECT_EQ(status.first, 600u);
  EXPECT_EQ(status.second, HistoryMode::kKeep);

  // A FEC packet of the stream opens a FEC history of 300.
  f.ctl->OnRtpPacket(kSub, kVideoSsrc, 2, kVXPacketFec, ControllerTestPacket(kFecSsrc, 1, 100),
                     false);
  EXPECT_EQ(f.ctl->history_status(MakeStreamKey(kSub, kFecSsrc), true).first, 300u);
}

TEST(SendSideController, AbsoluteSendTimeIsSixEighteenFixedPoint) {
  ControllerFixture f;
  f.pacer_config.pacer_enable = false;  // sent at once
  f.clock.ms = 1000;
  f.Make();
  f.RegisterVideo(0);
  f.PushVideo(1);
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(ReadBe(f.sent[0].packet->FindExtension(kRtpExtAbsoluteSendTime)), 262144u);
}

TEST(SendSideController, AudioTakesTransportNumbersOnlyWhenAllMediaAreNumbered) {
  for (bool all_media : {false, true}) {
    ControllerFixture f;
    f.pacer_config.pacer_enable = false;
    f.feature_config.transport_cc_for_all_media = all_media;
    f.Make();
    f.RegisterVideo(0);
    f.ctl->SetHeaderExtension(kAudioSub, kAudioSsrc, kRtpExtTransportSequenceNumber, 5);
    f.PushVideo(1);
    f.ctl->OnRtpPacket(kAudioSub, kAudioSsrc, 1, kVXPacketMedia,
                       ControllerTestPacket(kAudioSsrc, 1, 60), false);
    f.PushVideo(2);
    ASSERT_EQ(f.sent.size(), 3u);
    EXPECT_EQ(f.sent[1].media_code, 1);
    EXPECT_EQ(f.sent[1].transport_seq, all_media ? 2 : -1) << all_media;
    EXPECT_EQ(f.sent[2].transport_seq, all_media ? 3 : 2) << all_media;
  }
}

TEST(SendSideController, NackRetransmitsOverRtxWhenTheStreamAllowsIt) {
  struct Row {
    const char* name;
    bool paced;
    int32_t rtx_status;
    bool expect_rtx;
  };
  const Row rows[] = {
      {"paced, rtx on", true, 3, true},
      {"paced, rtx off", true, 0, false},
      {"direct, rtx on", false, 1, true},
      {"direct, rtx off", false, 2, false},
  };
  for (const Row& r : rows) {
    ControllerFixture f;
    if (!r.paced) f.pacer_config.pacer_enable = false;
    f.Make();
    f.RegisterVideo(r.rtx_status);
    f.PushVideo(100, 400);
    f.Pump(20);
    ASSERT_EQ(f.sent.size(), 1u) << r.name;
    const size_t media_size = f.sent[0].packet->size();
    f.sent.clear();

    std::vector<uint16_t> rtx_sequence;
    for (int round = 0; round < 2; ++round) {
      f.clock.ms += 100;
      f.ctl->OnNack(kSub, kVideoSsrc, {100, 555});  // 555 was never sent
      if (r.paced) f.Pump(20);
      ASSERT_EQ(f.sent.size(), static_cast<size_t>(round + 1)) << r.name;
      const SentRecord& out = f.sent.back();
      EXPECT_EQ(out.packet_type, kVXPacketRetransmission) << r.name;
      if (r.expect_rtx) {
        EXPECT_EQ(out.packet->Ssrc(), kRtxSsrc) << r.name;
        EXPECT_EQ(out.packet->PayloadType(), 97) << r.name;
        // The original sequence number 100, big-endian, right before the payload.
        const std::vector<uint8_t> wire = out.packet->Serialize();
        ASSERT_EQ(wire.size(), media_size + 2) << r.name;
        EXPECT_EQ(wire[wire.size() - 402], 0);
        EXPECT_EQ(wire[wire.size() - 401], 100);
        EXPECT_EQ(wire[wire.size() - 400], 0xA0);
        rtx_sequence.push_back(out.packet->SequenceNumber());
      } else {
        EXPECT_EQ(out.packet->Ssrc(), kVideoSsrc) << r.name;
        EXPECT_EQ(out.packet->SequenceNumber(), 100) << r.name;
        EXPECT_EQ(out.packet->payload_size(), 400u) << r.name;
      }
    }
    if (r.expect_rtx) {
      ASSERT_EQ(rtx_sequence.size(), 2u);
      EXPECT_GE(rtx_sequence[0], 1);
      EXPECT_LE(rtx_sequence[0], 32767);
      EXPECT_EQ(rtx_sequence[1], static_cast<uint16_t>(rtx_sequence[0] + 1)) << r.name;
    }
  }
}

TEST(SendSideController, RetransmittedFecIsNeverRtx) {
  ControllerFixture f;
  f.pacer_config.pacer_enable = false;
  f.Make();
  f.RegisterVideo(3);
  f.ctl->OnRtpPacket(kSub, kVideoSsrc, 2, kVXPacketFec, ControllerTestPacket(kFecSsrc, 40, 200),
                     false);
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0].packet_type, kVXPacketFec);
  f.clock.ms += 100;
  f.ctl->OnNack(kSub, kFecSsrc, {40});
  ASSERT_EQ(f.sent.size(), 2u);
  EXPECT_EQ(f.sent[1].packet_type, 7);
  EXPECT_EQ(f.sent[1].packet->Ssrc(), kFecSsrc);
  EXPECT_EQ(f.sent[1].packet->SequenceNumber(), 40);
}

TEST(SendSideController, AirPlayNackModes) {
  struct Row {
    int32_t nack_mode;
    uint32_t ssrc;
    int32_t media_type;
    bool expect_resend;
  };
  const Row rows[] = {
      {0, kVideoSsrc, 2, false},
      {1, kAudioSsrc, 1, false},
      {1, kVideoSsrc, 2, true},
  };
  for (const Row& r : rows) {
    ControllerFixture f;
    f.config.air_play = true;
    f.config.air_play_nack_mode = r.nack_mode;
    f.Make(3);  // air play in mode 3: no pacer
    ASSERT_EQ(f.ctl->paced_sender(), nullptr);
    f.ctl->OnRtpPacket(kSub, r.ssrc, r.media_type, kVXPacketMedia,
                       ControllerTestPacket(r.ssrc, 5, 100), false);
    ASSERT_EQ(f.sent.size(), 1u);
    f.clock.ms += 100;
    f.ctl->OnNack(kSub, r.ssrc, {5});
    EXPECT_EQ(f.sent.size(), r.expect_resend ? 2u : 1u) << r.nack_mode << " " << r.ssrc;
  }
}

TEST(SendSideController, PaddingFromHistoryOvershootsTheBudget) {
  ControllerFixture f;
  f.Make();
  f.RegisterVideo(3);
  f.PushVideo(1, 700);
  f.Pump(20);
  ASSERT_EQ(f.sent.size(), 1u);
  const size_t media_size = f.sent[0].packet->size();
  f.sent.clear();
  PacingInfo info;
  const int64_t bytes = f.ctl->time_to_send_padding(20, &info);
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(bytes, static_cast<int64_t>(media_size));  // one whole stored packet
  EXPECT_EQ(f.sent[0].packet->Ssrc(), kRtxSsrc);
  EXPECT_EQ(f.sent[0].packet_type, kVXPacketRetransmission);
  f.clock.ms += 100;
  // The padding bytes over the 100 ms since the first count.
  EXPECT_EQ(f.ctl->padding_send_rate_bps(), static_cast<int64_t>(media_size) * 8 * 10);
  // Requests below 10 bytes find no stored packet.
  f.sent.clear();
  EXPECT_EQ(f.ctl->time_to_send_padding(9, &info), 0);
  EXPECT_TRUE(f.sent.empty());
}

TEST(SendSideController, GeneratedPaddingOnlyWithTheHistoryFetchFlag) {
  for (bool fetch : {false, true}) {
    ControllerFixture f;
    f.feature_config.history_fetch_flag = fetch;
    f.Make();
    f.RegisterVideo(1);  // RTX, but stored payloads may not be reused
    f.PushVideo(1, 300);
    f.Pump(20);
    ASSERT_EQ(f.sent.size(), 1u);
    f.sent.clear();
    const int64_t bytes = f.ctl->time_to_send_padding(600, nullptr);
    if (!fetch) {
      EXPECT_EQ(bytes, 0);
      EXPECT_TRUE(f.sent.empty());
      continue;
    }
    ASSERT_GE(f.sent.size(), 2u);
    for (size_t i = 0; i < f.sent.size(); ++i) {
      const VXNetRtpPacket& p = *f.sent[i].packet;
      EXPECT_EQ(p.Ssrc(), kRtxSsrc);
      EXPECT_EQ(p.padding_size(), 224u);
      EXPECT_EQ(p.payload_size(), 0u);
      if (i > 0) {
        EXPECT_EQ(p.SequenceNumber(), static_cast<uint16_t>(f.sent[i - 1].packet->SequenceNumber() + 1));
        EXPECT_EQ(f.sent[i].transport_seq, f.sent[i - 1].transport_seq + 1);
      }
    }
    // Each packet counts with its size before the send path stamps it: a
    // 12-byte header and 224 bytes of padding.
    EXPECT_EQ(bytes, static_cast<int64_t>(f.sent.size()) * 236);
    EXPECT_EQ(f.sent.size(), 3u);
  }
}

TEST(SendSideController, PaddingCopyKeepsTheStreamEventSessionId) {
  ControllerFixture f;
  f.Make();
  f.RegisterVideo(2);  // padding from payloads, no RTX
  f.PushVideo(1, 700, 0x1234);
  f.PushVideo(2, 300, 0x0042);
  f.Pump(20);
  ASSERT_EQ(f.sent.size(), 2u);
  f.sent.clear();
  f.ctl->time_to_send_padding(710, nullptr);  // best fit: the first packet
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0].packet->SequenceNumber(), 1);
  EXPECT_EQ(ReadBe(f.sent[0].packet->FindExtension(kRtpExtStreamEventSessionId)), 0x42u);
}

TEST(SendSideController, RateUpdatesReachThePacer) {
  struct Row {
    std::optional<int32_t> pace_at_target;
    bool full_rate_target;
  };
  for (const Row& r : {Row{std::nullopt, false}, Row{0, true}}) {
    ControllerFixture f;
    f.constraints.start_bps = 800000;
    f.config.pace_at_target = r.pace_at_target;
    f.Make();
    f.ctl->OnProcessInterval(f.clock.ms);
    const uint32_t pacing = f.ctl->last_pacing_bps();
    ASSERT_GT(pacing, 0u);
    EXPECT_NE(f.ctl->paced_sender()->pacing_bitrate_kbps(), 1800u);
    EXPECT_EQ(f.ctl->paced_sender()->pacing_bitrate_kbps(),
              static_cast<uint32_t>(static_cast<float>(pacing) * 6.0f) / 1000);
    if (r.full_rate_target) {
      EXPECT_EQ(f.ctl->last_target_bps(), 100000000u);
    } else {
      EXPECT_EQ(f.ctl->last_target_bps(),
                static_cast<uint32_t>(f.ctl->network_controller()->current_bitrate()));
    }
    EXPECT_EQ(f.ctl->send_mode(), 7);
  }
}

// The pacer's direct mode needs a known round trip below 200 ms and a loss
// fraction below 0.05 (12/255 is below, 13/255 is not).
TEST(SendSideController, PacerDirectModeFollowsRoundTripAndLoss) {
  struct Row {
    int64_t rtt_ms;
    int32_t lost_of_256;
    bool direct;
  };
  for (const Row& r : {Row{199, 12, true}, Row{200, 12, false}, Row{199, 13, false},
                       Row{0, 0, false}}) {
    SCOPED_TRACE(testing::Message() << r.rtt_ms << " ms, " << r.lost_of_256 << "/256");
    ControllerFixture f;
    f.Make();
    ASSERT_NE(f.ctl->paced_sender(), nullptr);
    VexaNetworkController* nc = f.ctl->network_controller();
    ASSERT_NE(nc, nullptr);
    const int64_t now_us = f.clock.ms.load() * 1000;
    nc->on_round_trip_time(now_us, r.rtt_ms * 1000);
    nc->on_transport_loss_report(now_us, r.lost_of_256, 256);
    f.ctl->OnProcessInterval(f.clock.ms);
    EXPECT_EQ(f.ctl->pacer_direct_mode(), r.direct);
  }
}

TEST(SendSideController, AudioOnlyStates) {
  struct Step {
    int32_t target_bps;
    int64_t at_ms;
    int32_t state;
  };
  const std::vector<std::vector<Step>> scenarios = {
      // A fall from 60 to 15 kbps goes to state 3 at once; back to 0 only after
      // more than 1000 ms in the high band and at least 100 kbps at that check.
      {{60000, 0, 0}, {15000, 100, 3}, {60000, 200, 3}, {60000, 1300, 3}, {120000, 1400, 0}},
      // The middle band leads to state 1 after more than 1000 ms.
      {{30000, 0, 0}, {30000, 1000, 0}, {30000, 1001, 1}, {10000, 1100, 3}},
  };
  // Every change, and only a change, is announced to the transport-event sink.
  class AudioOnlyStateSink : public rtc::TransportEventSink {
   public:
    void OnEngineEvent(const std::string&, const std::string&) override {}
    void OnTransportEvent(const std::string&, const std::string&) override {}
    void OnBandwidthStateChangeEvent(int32_t state) override { announced.push_back(state); }
    void OnSocks5ProxyStats(const std::string&, const std::string&, const std::string&,
                            const std::string&, int32_t, int64_t) override {}
    std::vector<int32_t> announced;
  };
  const std::vector<std::vector<int32_t>> announced = {{3, 0}, {1, 3}};
  for (size_t i = 0; i < scenarios.size(); ++i) {
    AudioOnlyStateSink sink;
    rtc::SetTransportEventSink(&sink);
    ControllerFixture f;
    f.config.audio_only_states = true;
    f.Make();
    for (const Step& s : scenarios[i]) {
      f.ctl->UpdateAudioOnlyState(s.target_bps, s.at_ms * 1000);
      EXPECT_EQ(f.ctl->audio_only_state(), s.state) << "scenario " << i << " at " << s.at_ms;
    }
    rtc::SetTransportEventSink(nullptr);
    EXPECT_EQ(sink.announced, announced[i]) << "scenario " << i;
  }
}

TEST(SendSideController, RemovedStreamsAreForgotten) {
  ControllerFixture f;
  f.pacer_config.pacer_enable = false;
  f.Make();
  f.RegisterVideo(0);
  f.PushVideo(1);
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_TRUE(f.ctl->RemoveStream(kSub, kVideoSsrc, kFecSsrc));
  EXPECT_FALSE(f.ctl->RemoveStream(kSub, kVideoSsrc, kFecSsrc));
  f.clock.ms += 100;
  f.ctl->OnNack(kSub, kVideoSsrc, {1});
  EXPECT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.ctl->history_status(MakeStreamKey(kSub, kVideoSsrc), false).first, 0u);
}

TEST(SendSideController, InvalidRtxPayloadTypeKeepsTheMapping) {
  ControllerFixture f;
  f.pacer_config.pacer_enable = false;
  f.Make();
  f.RegisterVideo(1);
  f.ctl->SetRtxPayloadType(kSub, -5, 96);
  f.PushVideo(3);
  f.clock.ms += 100;
  f.ctl->OnNack(kSub, kVideoSsrc, {3});
  ASSERT_EQ(f.sent.size(), 2u);
  EXPECT_EQ(f.sent[1].packet->PayloadType(), 97);
  // A stream whose payload type has no RTX mapping cannot be retransmitted.
  auto unmapped = ControllerTestPacket(kVideoSsrc, 4, 100);
  unmapped->SetPayloadType(100);
  f.ctl->OnRtpPacket(kSub, kVideoSsrc, 2, kVXPacketMedia, std::move(unmapped), false);
  ASSERT_EQ(f.sent.size(), 3u);
  f.clock.ms += 100;
  f.ctl->OnNack(kSub, kVideoSsrc, {4});
  EXPECT_EQ(f.sent.size(), 3u);
}

TEST(SendSideController, RawTransportFeedbackAcknowledgesStoredPackets) {
  ControllerFixture f;
  f.config.drop_acked = true;  // acknowledged packets are not resent
  f.Make();
  f.RegisterVideo(0);
  for (uint16_t s = 1; s <= 4; ++s) f.PushVideo(s);
  f.Pump(30);
  ASSERT_EQ(f.sent.size(), 4u);
  // The receiver saw transport numbers 1, 2 and 4 (3 lost).
  TransportFeedback fb;
  fb.SetBase(1, 64000);
  ASSERT_TRUE(fb.AddReceivedPacket(1, 64000));
  ASSERT_TRUE(fb.AddReceivedPacket(2, 65000));
  ASSERT_TRUE(fb.AddReceivedPacket(4, 67000));
  const std::vector<uint8_t> bytes = fb.Build();
  ASSERT_FALSE(bytes.empty());
  const uint8_t garbage[] = {0x80, 0xCD, 0x00, 0x01, 0xFF};
  f.ctl->OnTransportFeedbackData(garbage, sizeof(garbage), f.clock.ms);  // ignored
  f.ctl->OnTransportFeedbackData(nullptr, 0, f.clock.ms.load());
  f.clock.ms += 40;
  f.ctl->OnTransportFeedbackData(bytes.data(), static_cast<uint32_t>(bytes.size()), f.clock.ms.load());
  f.sent.clear();
  f.clock.ms += 100;
  f.ctl->OnNack(kSub, kVideoSsrc, {1, 2, 3, 4});
  f.Pump(20);
  ASSERT_EQ(f.sent.size(), 1u);  // only the lost packet
  EXPECT_EQ(f.sent[0].packet->SequenceNumber(), 3);
  EXPECT_EQ(f.sent[0].packet_type, kVXPacketRetransmission);
}

TEST(SendSideController, ReportBlocksNeedNewPacketsToCount) {
  struct Row {
    const char* name;
    uint32_t second_ext_seq;
    int32_t second_lost;
    bool counted;
  };
  const Row rows[] = {
      {"no new packets", 130, 3, false},
      {"everything lost", 160, 33, false},
      {"thirty new, three lost", 160, 6, true},
  };
  for (const Row& r : rows) {
    ControllerFixture f;
    f.Make();
    VXNetReportBlock block;
    block.source_ssrc = 9;
    block.fraction_lost = 25;
    block.extended_highest_sequence_number = 100;
    f.ctl->OnReportBlocks({block}, 80, f.clock.ms, 0);  // the first block only seeds
    // The second counts for the controller; the statistics see their first.
    block.extended_highest_sequence_number = 130;
    block.cumulative_lost = 3;
    f.ctl->OnReportBlocks({block}, 80, f.clock.ms + 50, 0);
    block.extended_highest_sequence_number = r.second_ext_seq;
    block.cumulative_lost = r.second_lost;
    f.ctl->OnReportBlocks({block}, 80, f.clock.ms + 100, 0);
    NetworkStatistics stats;
    f.ctl->network_statistics()->GetStatistics(&stats);
    EXPECT_EQ(stats.max_loss, r.counted ? 30 : 0) << r.name;
    EXPECT_EQ(stats.avg_rtt_ms, r.counted ? 80 : 1) << r.name;
  }
}

TEST(SendSideController, BuiltFromTheEngineNetworkSettings) {
  struct Row {
    const char* name;
    void (*change)(VXNetworkSettings&);
    bool expect_pacer;
    uint32_t expect_pacing_kbps;
    double expect_factor;
    size_t expect_history;
  };
  const Row rows[] = {
      // The settings' pacing factor 4.5 applies to the 300 kbps start.
      {"defaults", [](VXNetworkSettings&) {}, true, 1350, 4.5, 600},
      {"pacer off", [](VXNetworkSettings& s) { s.enable_pacer = false; }, false, 0, 1.0, 600},
      {"pacing factor 2", [](VXNetworkSettings& s) { s.pacer_times = 2.0f; }, true, 600, 2.0, 600},
      {"video history 100", [](VXNetworkSettings& s) { s.video_history_buffer_size = 100; }, true,
       1350, 4.5, 100},
  };
  for (const Row& r : rows) {
    VXNetworkSettings settings;
    r.change(settings);
    const SendSideConfigs configs = SendSideConfigsFromSettings(settings);
    ControllerFixture f;
    f.config = configs.congestion;
    f.pacer_config = configs.pacer;
    f.feature_config = configs.feature;
    f.constraints = configs.rates;
    f.Make();
    ASSERT_EQ(f.ctl->paced_sender() != nullptr, r.expect_pacer) << r.name;
    if (r.expect_pacer) {
      EXPECT_EQ(f.ctl->paced_sender()->pacing_bitrate_kbps(), r.expect_pacing_kbps) << r.name;
    }
    EXPECT_DOUBLE_EQ(f.ctl->controller_pacing_factor(), r.expect_factor) << r.name;
    f.RegisterVideo(0);
    f.PushVideo(1);
    EXPECT_EQ(f.ctl->history_status(MakeStreamKey(kSub, kVideoSsrc), false).first,
              r.expect_history)
        << r.name;
  }
  const SendSideConfigs defaults = SendSideConfigsFromSettings(VXNetworkSettings());
  EXPECT_EQ(defaults.rates.start_bps, 350000);
  EXPECT_FALSE(defaults.rates.min_bps.has_value());
  EXPECT_EQ(defaults.feature.extra_resend_count_code2, 2);
  EXPECT_EQ(defaults.congestion.max_retransmissions, 12);
  EXPECT_FALSE(defaults.congestion.frame_statistics);
  VXNetworkSettings frame_statistics_on;
  frame_statistics_on.frame_statistic_enable = true;
  EXPECT_TRUE(SendSideConfigsFromSettings(frame_statistics_on).congestion.frame_statistics);
}

// The network controller's own settings travel in the two records; without
// a document every one arrives set with its default.
TEST(SendSideController, NetworkControllerSettingsFromTheEngineSettings) {
  const int64_t saved_prober_minimum = VXActiveProber::process_min_bitrate();
  const SendSideConfigs defaults = SendSideConfigsFromSettings(VXNetworkSettings());
  const CongestionControlConfig& d = defaults.congestion;
  EXPECT_EQ(d.link_quality_enabled, false);
  EXPECT_EQ(d.low_quality_boost, false);
  EXPECT_EQ(d.remote_low_loss_substitution, false);
  EXPECT_EQ(d.air_play, false);
  EXPECT_EQ(d.sendside_bwe_min_bps, 0);
  EXPECT_EQ(d.forwardrtx_limit_period_ms, INT32_MAX);
  EXPECT_EQ(d.notallowsend_min_unacked_packets, 10);
  EXPECT_EQ(d.audio_only_low_kbps_0, 50);
  EXPECT_EQ(d.audio_only_recover_kbps_0, 100);
  EXPECT_EQ(defaults.feature.active_prober_enabled, false);

  VXNetworkSettings settings;
  settings.enable_netest = true;
  settings.loss_std_small = 100;
  settings.sendside_bwe_min = 150;
  settings.active_prober_enable = true;
  settings.base_cycle_time_ms = 120;
  settings.aimd_max_bitrate = 4000;
  settings.overuse_thresh_low = 9;
  VnmConfigure document;
  document.enable_lowloss_adjust = true;
  document.enable_air_play_up_policy = true;
  const SendSideConfigs configs = SendSideConfigsFromSettings(settings, &document);
  ControllerFixture f;
  f.config = configs.congestion;
  f.pacer_config = configs.pacer;
  f.feature_config = configs.feature;
  f.constraints = configs.rates;
  f.Make();
  VexaNetworkController* nc = f.ctl->network_controller();
  ASSERT_NE(nc, nullptr);
  EXPECT_TRUE(nc->link_quality_enabled());
  EXPECT_FLOAT_EQ(nc->link_quality().loss_std_small(), 0.1f);
  EXPECT_FLOAT_EQ(nc->link_quality().loss_std_big(), 0.225f);
  EXPECT_EQ(nc->min_bitrate_configured(), 150000);
  EXPECT_TRUE(nc->active_prober_enabled());
  EXPECT_TRUE(nc->remote_low_loss_substitution());
  EXPECT_EQ(configs.congestion.active_prober.base_cycle_time_ms, 120);
  EXPECT_EQ(configs.congestion.aimd_max_bitrate_kbps, 4000);
  EXPECT_EQ(configs.congestion.overuse_threshold_low, 9);
  EXPECT_EQ(configs.congestion.air_play, true);
  // The prober's minimum is one value for the process: restore it.
  VXActiveProberSettings restore;
  restore.sendside_bwe_min = saved_prober_minimum;
  VXActiveProber restorer(restore, &f.clock);
}

TEST(SendSideController, OneFrameStatisticPerVideoStreamNoneForAudio) {
  struct Row {
    uint32_t sub;
    uint32_t ssrc;
    int32_t media_type;
    bool has_statistic;
  };
  for (const Row& r : {Row{kAudioSub, kAudioSsrc, 1, false}, Row{kSub, kVideoSsrc, 2, true},
                       Row{kSub, kVideoSsrc, 3, true}}) {
    ControllerFixture f;
    f.config.frame_statistics = true;
    f.Make();
    f.RegisterVideo(0);
    f.ctl->OnRtpPacket(r.sub, r.ssrc, r.media_type, kVXPacketMedia,
                       ControllerTestPacket(r.ssrc, 1, 60), false);
    const StreamKey key = MakeStreamKey(r.sub, r.ssrc);
    const auto first = f.ctl->FindFrameStatistic(key);
    EXPECT_EQ(first != nullptr, r.has_statistic) << "media type " << r.media_type;
    f.ctl->OnRtpPacket(r.sub, r.ssrc, r.media_type, kVXPacketMedia,
                       ControllerTestPacket(r.ssrc, 2, 60), false);
    // Later packets of the stream reuse the statistic made by the first.
    EXPECT_EQ(f.ctl->FindFrameStatistic(key), first) << "media type " << r.media_type;
    if (first) {
      ASSERT_NE(first->find_frame(0), nullptr);
      EXPECT_EQ(first->find_frame(0)->packets_.count(2), 1u);
    }
  }
}

TEST(SendSideController, FrameGatingFollowsItsSwitches) {
  struct Row {
    bool statistics;
    bool control;
    bool forward_send;
  };
  for (const Row& r : {Row{false, false, false}, Row{true, false, false}, Row{true, true, false},
                       Row{true, true, true}}) {
    ControllerFixture f;
    f.config.frame_statistics = r.statistics;
    f.config.frame_control = r.control;
    f.config.frame_forward_send = r.forward_send;
    f.Make();
    f.RegisterVideo(0);
    f.ctl->OnRtpPacket(kSub, kVideoSsrc, 2, kVXPacketMedia, ControllerTestPacket(kVideoSsrc, 1, 300),
                       true);
    const StreamKey key = MakeStreamKey(kSub, kVideoSsrc);
    const auto stats = f.ctl->FindFrameStatistic(key);
    EXPECT_EQ(stats != nullptr, r.statistics);
    f.Pump(20);
    ASSERT_EQ(f.sent.size(), 1u);
    if (stats) {
      // The paced send reached the statistic: its one-packet frame is out.
      const VxFrameInfo* frame = stats->find_frame(0);
      ASSERT_NE(frame, nullptr);
      EXPECT_TRUE(frame->all_media_output_);
      EXPECT_EQ(stats->unacked_frame_count(), 1);
    }
    // A discarded packet is gone from the history: a NACK finds nothing.
    f.ctl->DiscardPacket(key, 1, false);
    f.clock.ms += 100;
    f.ctl->OnNack(kSub, kVideoSsrc, {1});
    f.Pump(20);
    EXPECT_EQ(f.sent.size(), 1u);
    EXPECT_TRUE(f.ctl->CanSendFrame(key));  // nothing is held up
    EXPECT_EQ(f.ctl->TimeToResendFrames(100000), 0);
    std::map<StreamKey, std::array<uint32_t, 7>> frame_stats;
    f.clock.ms += 2000;
    f.ctl->GetStreamFrameStats(&frame_stats);
    EXPECT_EQ(frame_stats.count(key), r.control ? 1u : 0u);
  }
}


// Two sub-pipelines registered with the balancer: a controller round hands
// every allocation to the sub-pipeline's rate limiter, and releasing one
// leaves it out of the next round.
TEST(SendSideController, AllocationReachesEachSubPipeline) {
  ControllerFixture f;
  f.constraints.start_bps = 1000000;
  f.allocation.bwa.desired_allocation = true;
  f.Make();
  f.ctl->AddPipeline(kSub, 1, 2);
  f.ctl->AddPipeline(kAudioSub, 2, 5);
  ASSERT_TRUE(f.ctl->bandwidth_allocation()->has_controller(kSub));
  ASSERT_TRUE(f.ctl->bandwidth_allocation()->has_controller(kAudioSub));
  EXPECT_EQ(f.ctl->FindSessionObserver(kAudioSub)->media_type(), 1);  // kind 5 counts as audio
  f.ctl->UpdateSessionObserverState(kSub, 0, 200000, 1500000, 1, 0, f.clock.ms.load());
  f.ctl->UpdateSessionObserverState(kAudioSub, 0, 20000, 64000, 1, 0, f.clock.ms.load());
  EXPECT_EQ(f.ctl->FindSessionObserver(kSub)->limits().max_bitrate, 1500000u);

  std::map<int32_t, AllocationResult> results;
  for (int i = 0; i < 5; ++i) {
    f.clock.ms += 25;
    results = f.ctl->OnProcessInterval(f.clock.ms.load());
  }
  ASSERT_EQ(results.size(), 2u);
  uint64_t total = 0;
  for (uint32_t sub : {kSub, kAudioSub}) {
    SCOPED_TRACE(sub);
    const AllocationResult& r = results.at(static_cast<int32_t>(sub));
    EXPECT_GT(r.allocated_bps, 0u);
    ASSERT_NE(f.ctl->FindRateLimiter(sub), nullptr);
    EXPECT_EQ(f.ctl->FindRateLimiter(sub)->max_rate(), r.allocated_bps);
    total += r.allocated_bps;
  }
  EXPECT_LE(total, 1000000u * 2);

  f.ctl->RemovePipeline(kAudioSub);
  EXPECT_FALSE(f.ctl->bandwidth_allocation()->has_controller(kAudioSub));
  f.clock.ms += 25;
  results = f.ctl->OnProcessInterval(f.clock.ms.load());
  EXPECT_EQ(results.count(static_cast<int32_t>(kAudioSub)), 0u);
  EXPECT_EQ(results.count(static_cast<int32_t>(kSub)), 1u);
}

// Calls on unknown sub-pipelines change nothing; known ones reach the
// observer and the balancer.
TEST(SendSideController, SubPipelineCallsNeedAnObserver) {
  ControllerFixture f;
  f.Make();
  f.ctl->UpdatePipelineAllocation(99, 2, 1);
  f.ctl->SetPipelineCategory(99, 3);
  f.ctl->UpdateSessionObserverState(99, 0, 1, 2, 3, 4, 5);
  EXPECT_EQ(f.ctl->FindSessionObserver(99), nullptr);
  EXPECT_FALSE(f.ctl->bandwidth_allocation()->has_controller(99));

  f.ctl->AddPipeline(kSub, 1, 2);
  f.ctl->AddPipeline(kSub, 6, 2);  // a second add keeps the first observer
  EXPECT_EQ(f.ctl->FindSessionObserver(kSub)->priority(), 1);
  f.ctl->SetPipelineCategory(kSub, 4);
  EXPECT_EQ(f.ctl->FindSessionObserver(kSub)->priority(), 4);
  f.ctl->UpdatePipelineAllocation(kSub, 4, 1);
  EXPECT_TRUE(f.ctl->bandwidth_allocation()->has_controller(kSub));
  // No frame statistics: the average resend delay (fifth state figure) is 0.
  f.ctl->UpdateSessionObserverState(kSub, 1, 100000, 300000, 2, 40, f.clock.ms.load());
  const VXSessionLimits limits = f.ctl->FindSessionObserver(kSub)->limits();
  EXPECT_EQ(limits.flag, 1);
  EXPECT_EQ(limits.min_bitrate, 100000u);
  EXPECT_EQ(limits.max_bitrate, 300000u);
  EXPECT_EQ(limits.packets_per_frame, 2u);
  EXPECT_EQ(limits.rtx_round_time_ms, 40u);
  EXPECT_EQ(limits.further, 0u);
}

// Re-configuration hands the network controller its new settings while the
// running estimate stays.
TEST(SendSideController, ReconfigurationReachesTheNetworkController) {
  struct Row {
    const char* name;
    std::optional<bool> loss_based;
    std::optional<int64_t> start_bps;
    std::optional<int64_t> min_bps;
    std::optional<float> pacer_times;
    bool want_loss_based;
    int32_t want_start;
    int64_t want_min;
    double want_pacing_factor;
  };
  const Row rows[] = {
      {"defaults", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, 350000, 200000,
       6.0},
      {"all set", false, 500000, 50000, 2.0f, false, 500000, 50000, 2.0},
      {"minimum below 7000 ignored", true, 900000, 5000, std::nullopt, true, 900000, 200000, 6.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ControllerFixture f;
    f.constraints.start_bps = 800000;
    f.Make();
    VexaNetworkController* nc = f.ctl->network_controller();
    ASSERT_NE(nc, nullptr);
    EXPECT_EQ(nc->pacing_factor(), 1.0);
    const int64_t estimate = nc->current_bitrate();
    CongestionControlConfig config;
    config.loss_based_enabled = r.loss_based;
    PacerConfig pacer;
    pacer.pacer_times = r.pacer_times;
    RateConstraints constraints;
    constraints.start_bps = r.start_bps;
    config.sendside_bwe_min_bps = r.min_bps;
    f.ctl->UpdateConfig(config, pacer, SendSideFeatureConfig(), constraints,
                        BandwidthAllocationConfig(), 0);
    EXPECT_EQ(nc->apply_loss_based(), r.want_loss_based);
    EXPECT_EQ(nc->start_bitrate(), r.want_start);
    EXPECT_EQ(nc->min_bitrate_configured(), r.want_min);
    EXPECT_DOUBLE_EQ(nc->pacing_factor(), r.want_pacing_factor);
    EXPECT_EQ(nc->current_bitrate(), estimate);
    // A route change starts over from the new start bitrate.
    nc->on_network_route_change();
    EXPECT_EQ(nc->current_bitrate(), r.want_start);
  }
}

// The statistics queries: session sums per sub-pipeline, the network
// controller's state and the allocation status.
TEST(SendSideController, StatisticsQueries) {
  ControllerFixture f;
  f.constraints.start_bps = 600000;
  f.Make();
  int32_t outs[5] = {7, 7, 7, 7, 7};
  f.ctl->GetSessionStats(kSub, 0, &outs[0], &outs[1], &outs[2], &outs[3], &outs[4]);
  for (int32_t v : outs) EXPECT_EQ(v, 0);  // unknown sub-pipeline: zeros

  f.ctl->AddPipeline(kSub, 1, 2);
  std::shared_ptr<SessionObserver> observer = f.ctl->FindSessionObserver(kSub);
  // 10 media packets of 1250 bytes and 2 RTX packets over 100 ms.
  for (int i = 0; i < 10; ++i) {
    UpdateStreamSendRate(observer.get(), kVideoSsrc, 4, 1250, false, f.clock.ms.load());
    if (i % 5 == 0) UpdateStreamSendRate(observer.get(), kRtxSsrc, 2, 1000, false, f.clock.ms);
    f.clock.ms += 10;
  }
  const VXSessionTotals t = observer->totals(f.clock.ms.load(), false);
  f.ctl->GetSessionStats(kSub, 0, &outs[0], &outs[1], &outs[2], &outs[3], &outs[4]);
  EXPECT_GT(outs[0], 0);
  EXPECT_EQ(outs[0], t.media);
  EXPECT_EQ(outs[1], 0);
  EXPECT_GT(outs[2], 0);
  EXPECT_EQ(outs[2], t.rtx);
  f.ctl->GetSessionStats(kSub, 1, &outs[0], &outs[1], &outs[2], &outs[3], &outs[4]);
  EXPECT_EQ(outs[0], 0);  // nothing was counted

  f.ctl->OnRemoteQualityValues(5, 30, 40, f.clock.ms.load(), 0);
  f.clock.ms += 25;
  f.ctl->OnProcessInterval(f.clock.ms.load());
  std::optional<VXNetworkControllerStats> state;
  f.ctl->GetNetworkControllerState(&state);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->remote_quality[0], 5);
  EXPECT_EQ(state->remote_quality[1], 30);
  EXPECT_EQ(state->remote_quality[2], 40);
  EXPECT_EQ(state->last_reported_target_bps, 600000);

  VXNetworkBWA::SubPipelineStatus status;
  status.calibration_percent = -1;
  f.ctl->GetStreamAllocation(&status, kSub);
  EXPECT_EQ(status.calibration_percent, 100);
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

// Detector mode on the manual clock: the network detector's probe packets
// (sub-pipeline 43981, SSRC 1638, payload type 111) leave through the pacer;
// a far end that answers every 50 ms with transport-wide feedback for what
// arrived since its last answer, losing every tenth packet, gets a result
// after two seconds of probing; a silent far end gets none.
TEST(SendSideController, DetectorModeMeasuresItsProbeStream) {
  struct Row {
    const char* name;
    bool acknowledged;  // the far end answers
    bool result;
  };
  const Row rows[] = {{"answered", true, true}, {"silent far end", false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ControllerFixture f;
    f.clock.ms = 1000000;  // long after the epoch, as a steady clock is
    f.constraints.max_bps = 1000000;
    f.Make(0, true);
    ASSERT_NE(f.ctl->network_detector(), nullptr);
    EXPECT_TRUE(f.ctl->transport_cc_for_all_media());
    f.ctl->SetHeaderExtension(0xABCD, 0x666, kRtpExtTransportSequenceNumber, 5);
    struct Result {
      uint32_t id;
      int32_t kbps;
      float loss;
      int32_t rtt, jitter, score;
    };
    std::vector<Result> results;
    f.ctl->SetDetectorResultCallback(
        [&](uint32_t id, int32_t kbps, float loss, int32_t rtt, int32_t jitter, int32_t score) {
          results.push_back({id, kbps, loss, rtt, jitter, score});
        });
    size_t answered = 0;
    int32_t lost = 0;
    for (int step = 0; step < 60 && results.empty(); ++step) {
      f.Pump(50);
      if (!row.acknowledged) continue;
      TransportFeedback feedback;
      bool based = false;
      for (; answered < f.sent.size(); ++answered) {
        const SentRecord& s = f.sent[answered];
        ASSERT_EQ(s.sub, 0xABCDu);
        ASSERT_EQ(s.packet->Ssrc(), 0x666u);
        if (s.transport_seq < 0) continue;
        if (s.transport_seq % 10 == 9) {
          ++lost;
          continue;
        }
        const int64_t arrival_us = (f.clock.ms.load() - 30) * 1000;
        if (!based) feedback.SetBase(static_cast<uint16_t>(s.transport_seq), arrival_us);
        based = true;
        feedback.AddReceivedPacket(static_cast<uint16_t>(s.transport_seq), arrival_us);
      }
      if (!based) continue;
      const std::vector<uint8_t> bytes = feedback.Build();
      f.ctl->OnTransportFeedbackData(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                     f.clock.ms.load());
    }
    EXPECT_FALSE(f.sent.empty()) << "the detector sends whether or not it hears back";
    if (!row.result) {
      EXPECT_TRUE(results.empty());
      continue;
    }
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].id, 0xABCDu);
    EXPECT_GT(lost, 0);
    EXPECT_GT(results[0].loss, 0.0f);
    EXPECT_LT(results[0].loss, 0.5f);
    EXPECT_GE(results[0].rtt, 0);
    EXPECT_LE(results[0].rtt, 100);
    EXPECT_GE(results[0].score, 1);
    EXPECT_LE(results[0].score, 5);
    EXPECT_LE(results[0].kbps, 1000);
  }
}


// With desired allocation off the controller's balancer runs the older
// allocator: its limits come from the two configuration records and its
// protection counts from the receiver reports the controller takes in.
TEST(SendSideController, WithoutDesiredAllocationTheOlderAllocatorUsesTheControllersFigures) {
  struct Row {
    const char* name;
    std::optional<int32_t> video_max_bps;  // in the congestion-control record
    bool reports;                          // receiver reports with loss and a long RTT
  };
  const Row rows[] = {
      {"defaults", std::nullopt, false},
      {"video maximum from the limits", 300000, false},
      {"receiver reports", std::nullopt, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ControllerFixture f;
    f.constraints.start_bps = 1000000;
    f.allocation.bwa.desired_allocation = false;
    f.config.allocator_limits.video_max_bps = r.video_max_bps;
    // Protection for video, with the loss taken directly from the link.
    f.feature_config.allocator_limits.fec_cap_type2 = 1;
    f.feature_config.allocator_limits.direct_loss = 1;
    f.Make();
    f.RegisterVideo(0);
    f.ctl->AddPipeline(kSub, 1, 2);
    for (uint16_t seq = 1; seq <= 20; ++seq) f.PushVideo(seq);
    f.Pump(50);
    f.ctl->UpdateSessionObserverState(kSub, 0, 200000, 1500000, 1, 0, f.clock.ms.load());
    if (r.reports) {
      VXNetReportBlock block;
      block.source_ssrc = kVideoSsrc;
      block.extended_highest_sequence_number = 100;
      f.ctl->OnReportBlocks({block}, 600, f.clock.ms.load(), 0);
      for (int i = 1; i <= 3; ++i) {
        block.extended_highest_sequence_number = 100 + 100 * i;
        block.cumulative_lost = 25 * i;
        block.fraction_lost = 64;
        f.ctl->OnReportBlocks({block}, 600, f.clock.ms.load() + 50 * i, 40);
      }
    }
    std::map<int32_t, AllocationResult> results;
    for (int i = 0; i < 5; ++i) {
      f.clock.ms += 25;
      results = f.ctl->OnProcessInterval(f.clock.ms.load());
    }
    ASSERT_EQ(results.count(static_cast<int32_t>(kSub)), 1u);
    const AllocationResult& video = results.at(static_cast<int32_t>(kSub));
    // The older allocator's final rate doubles as the allocated total.
    EXPECT_GT(video.final_rate_bps, 0u);
    EXPECT_EQ(video.allocated_bps, video.final_rate_bps);
    if (r.video_max_bps) {
      EXPECT_EQ(video.share_bps, static_cast<uint32_t>(*r.video_max_bps));
    } else {
      EXPECT_GT(video.share_bps, 300000u);
    }
    NetworkStatistics stats;
    f.ctl->network_statistics()->GetStatistics(&stats);
    if (r.reports) {
      ASSERT_GE(stats.avg_rtt_ms, 500u);
      // Repair step 1, the extra repair count 4 from the long round trip,
      // and the receivers' first max-loss figure.
      EXPECT_EQ(video.first_protection[3] & 0xFF, 1 + 4 + stats.max_loss_a);
      EXPECT_EQ(video.second_protection[3] & 0xFF, 4 + stats.max_loss_a);
      EXPECT_EQ(video.first_protection[5], 255);
    } else {
      EXPECT_EQ(video.first_protection[3], 0);
    }
  }
}

}  // namespace
}  // namespace vexa
