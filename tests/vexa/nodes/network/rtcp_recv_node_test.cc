// The RTCP receive node in a network pipeline: compound datagrams in, the
// handlers' callbacks, engine messages and record updates out.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/app.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/engine_feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/extended_reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_recv_node.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/fakes/manual_vx_task_queue.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

// Sub-pipelines: video and audio sending, video and audio receiving.
constexpr uint32_t kVideoSend = 11;
constexpr uint32_t kAudioSend = 12;
constexpr uint32_t kVideoRecv = 21;
constexpr uint32_t kAudioRecv = 22;
constexpr uint32_t kVideoSsrc = 0x100;   // first layer; 0x101 the second
constexpr uint32_t kAudioSsrc = 0x200;
constexpr uint32_t kRemoteVideo = 0x3000;  // media of the receiving tracks
constexpr uint32_t kRemoteAudio = 0x4000;
constexpr uint32_t kRemote = 0x9999;       // a remote receiver's own SSRC

using Bytes = std::vector<uint8_t>;

Bytes RecvNodeJoin(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An APP packet of the engine's switch notifications, built by hand.
Bytes RecvNodeSwitchApp(uint8_t sub_type, uint32_t ssrc, const char* prefix, uint8_t report_id, Bytes data) {
  SwitchNotity app;
  app.SetSubType(sub_type);
  app.SetSsrc(ssrc);
  app.SetNamePrefix(prefix[0], prefix[1], prefix[2]);
  app.SetReportId(report_id);
  app.SetData(data.data(), data.size());
  return app.Build();
}

Bytes RecvNodeStreamChange(uint32_t ssrc, uint32_t entry_ssrc, uint8_t change_id, uint8_t reason) {
  Bytes entry = {static_cast<uint8_t>(entry_ssrc >> 24), static_cast<uint8_t>(entry_ssrc >> 16),
                 static_cast<uint8_t>(entry_ssrc >> 8), static_cast<uint8_t>(entry_ssrc), change_id,
                 0x80, reason, 0};
  return RecvNodeSwitchApp(2, ssrc, "SSC", 1, entry);
}

// Count code 1 (two streams) with `mask`.
Bytes RecvNodeStreamCount(uint32_t ssrc, uint8_t report_id, uint8_t mask) {
  const uint16_t w = static_cast<uint16_t>((1u << 13) | (static_cast<uint32_t>(mask & 3) << 11));
  return RecvNodeSwitchApp(3, ssrc, "SCP", report_id, {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 0, 0});
}

class RecvFixture {
 public:
  class MessageSink : public VXNode {
   public:
    bool handle_message(const VXMessage& m) override {
      std::ostringstream s;
      s << "msg:" << m.type();
      if (m.type() == 1012) s << ":" << m.get_u32(1011).value_or(0) << ":" << m.get_u32(3).value_or(0);
      if (m.type() == 1011 || m.type() == 1006) s << ":" << m.get_u32(3).value_or(0);
      if (m.type() == 1014) s << ":" << m.get_u32(1013).value_or(0);
      if (m.type() == 1026) s << ":" << m.get_u32(3).value_or(0) << ":" << m.get_u32(1006).value_or(0);
      trace->push_back(s.str());
      return true;
    }
    std::vector<std::string>* trace = nullptr;
  };

  RecvFixture() {
    AddTrack(kVideoSend, true, 2, {kVideoSsrc, kVideoSsrc + 1}, kVideoSsrc);
    context.add_video_send_stream(kVideoSend, 2, 2);
    AddTrack(kAudioSend, true, 1, {kAudioSsrc}, kAudioSsrc);
    context.add_audio_send_stream(kAudioSend);
    AddTrack(kVideoRecv, false, 2, {0x500}, kRemoteVideo);
    context.add_video_recv_stream(kVideoRecv, true);
    AddTrack(kAudioRecv, false, 1, {0x600}, kRemoteAudio);
    context.add_audio_recv_stream(kAudioRecv);

    clock = std::make_shared<corvane_test::ManualVXClock>(50000);
    auto impl = std::make_unique<corvane_test::ManualVXTaskQueueImpl>(clock.get());
    queue = impl.get();
    build_node_factory_map(&factories_);
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context, "net", &manager_, nullptr);
    VXNetRtcpRecvConfig config;
    config.task_queue = std::make_shared<VXTaskQueue>(std::move(impl));
    config.clock = clock;
    node = dynamic_cast<VXNetRtcpRecvNode*>(pipeline_->create_node("NRtR", "rtcp_recv", &config));
    auto sink = std::make_unique<MessageSink>();
    sink->trace = &trace;
    sink_ = sink.get();
    pipeline_->add_node(std::move(sink));
    for (int32_t type : {1006, 1011, 1012, 1014, 1026}) sink_->subscribe(VXMessageFilter(type));
    auto pusher = std::make_unique<VXNode>();
    pusher_ = pusher.get();
    pipeline_->add_node(std::move(pusher));
    if (node == nullptr) return;
    pusher_->link_to({}, node, {}, kVXLinkPush);
    for (VXNode* n : {pusher_, static_cast<VXNode*>(node)}) {
      n->set_state(kVXStateReady);
      n->set_ports_flag(true);
    }
    node->set_state(kVXStatePlaying);
    InstallCallbacks();
    for (uint32_t id : {kVideoSend, kAudioSend, kVideoRecv, kAudioRecv}) EXPECT_TRUE(node->link_sub_pipeline(id));
  }

  void AddTrack(uint32_t id, bool send, int32_t media, std::vector<uint32_t> ssrcs, uint32_t media_ssrc) {
    context.add_track_info(static_cast<int32_t>(id), ssrcs.size());
    context.add_pipeline_info(static_cast<int32_t>(id), send, static_cast<int32_t>(ssrcs.size()));
    VXTrackStreamInfo* t = context.find_track_info(static_cast<int32_t>(id));
    t->is_send = send ? 1 : 0;
    t->media_type = media;
    t->ssrcs = std::move(ssrcs);
    t->media_ssrc = media_ssrc;
  }

  void InstallCallbacks() {
    node->set_qos_feedback_callback([this](const VXNetQoSFeedbackInfo& i, int64_t) {
      trace.push_back("qos:" + std::to_string(i.media_ssrc));
    });
    node->set_nack_callback([this](uint32_t id, uint32_t ssrc, const std::vector<uint16_t>& seqs) {
      std::string s = "nack:" + std::to_string(id) + ":" + std::to_string(ssrc);
      for (uint16_t q : seqs) s += ":" + std::to_string(q);
      trace.push_back(s);
    });
    node->set_remb_callback([this](uint32_t zero, uint32_t bps, int64_t) {
      trace.push_back("remb:" + std::to_string(zero) + ":" + std::to_string(bps));
    });
    node->set_loss_callback([this](uint8_t a, uint8_t b, uint8_t c, int64_t, uint32_t d) {
      trace.push_back("loss:" + std::to_string(a) + ":" + std::to_string(b) + ":" + std::to_string(c) +
                      ":" + std::to_string(static_cast<int32_t>(d)));
    });
    node->set_report_block_callback(
        [this](std::list<VXNetReportBlock>&& blocks, int64_t rtt, int64_t, uint32_t max_loss) {
          std::string s = "blocks";
          for (const auto& b : blocks) s += ":" + std::to_string(b.source_ssrc);
          s += ":rtt=" + std::to_string(rtt) + ":mlos=" + std::to_string(max_loss);
          trace.push_back(s);
        });
    node->set_transport_feedback_callback([this](const std::vector<uint8_t>& bytes, int64_t) {
      trace.push_back("tf:" + std::to_string(bytes.size()));
    });
    node->set_receive_time_info_callback([this](uint32_t id, const VXNetReceiveTimeInfo& info) {
      trace.push_back("rti:" + std::to_string(id) + ":" + std::to_string(info.sender_ssrc));
    });
  }

  std::unique_ptr<VXBuffer> Datagram(const Bytes& bytes, std::vector<uint32_t> ids) const {
    auto buffer = std::make_unique<VXBuffer>(6);
    for (uint32_t id : ids) buffer->rtcp_meta()->stream_ids.insert(static_cast<int32_t>(id));
    auto memory = std::make_unique<VXByteMemory>(bytes.size());
    memory->append(bytes.data(), bytes.size());
    buffer->attach_memory(std::move(memory));
    return buffer;
  }
  // Through the node's wiring: pushed, then run on its queue.
  void Push(const Bytes& bytes) {
    pusher_->first_output_port()->push_buffer(Datagram(bytes, {kVideoSend, kAudioSend, kVideoRecv, kAudioRecv}));
    queue->run_due();
  }
  // Straight into the walk, for its return value.
  int32_t Handle(const Bytes& bytes) {
    return node->handle_rtcp_packet(*Datagram(bytes, {kVideoSend, kAudioSend, kVideoRecv, kAudioRecv}));
  }
  uint32_t CompactNow() const { return static_cast<uint32_t>(MicrosToNtp(clock->ms * 1000) >> 16); }
  VXPipelineInfo* PipelineRecord(uint32_t id) { return context.find_pipeline_info(static_cast<int32_t>(id)); }

  VXGlobalContext context;
  std::shared_ptr<corvane_test::ManualVXClock> clock;
  corvane_test::ManualVXTaskQueueImpl* queue = nullptr;
  VXNetRtcpRecvNode* node = nullptr;
  std::vector<std::string> trace;

 private:
  VXMessageManager manager_;
  VXNodeFactoryMap factories_;
  std::unique_ptr<VXPipeline> pipeline_;
  MessageSink* sink_ = nullptr;
  VXNode* pusher_ = nullptr;
};

ReportBlock RecvNodeBlock(uint32_t source, uint32_t last_sr = 0, uint32_t delay = 0) {
  ReportBlock b;
  b.SetMediaSsrc(source);
  b.SetFractionLost(128);
  b.SetJitter(900);
  b.SetLastSr(last_sr);
  b.SetDelayLastSr(delay);
  return b;
}

TEST(RtcpRecvNodeTest, CompoundPacketsBecomeCallbacksAndMessages) {
  struct Case {
    const char* name;
    std::function<std::vector<Bytes>(RecvFixture&)> datagrams;
    int32_t last_result;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      {"RR with two blocks and SDES",
       [](RecvFixture& f) {
         ReceiverReport rr;
         rr.SetSenderSsrc(kRemote);
         rr.AddReportBlock(RecvNodeBlock(kVideoSsrc, f.CompactNow() - 0x10000 - 6554, 0x10000));
         rr.AddReportBlock(RecvNodeBlock(kAudioSsrc));
         Sdes sdes;
         sdes.AddCName(kRemote, "peer");
         return std::vector<Bytes>{RecvNodeJoin({rr.Build(), sdes.Build()})};
       },
       0, {"blocks:256:512:rtt=" + std::to_string(CompactNtpIntervalToMs(6554)) + ":mlos=0"}},
      {"SR without packets leaves its blocks alone",
       [](RecvFixture&) {
         SenderReport sr;
         sr.SetSenderSsrc(kRemoteVideo);
         sr.AddReportBlock(RecvNodeBlock(kVideoSsrc));
         return std::vector<Bytes>{sr.Build()};
       },
       0, {}},
      {"NACK for sent video",
       [](RecvFixture&) {
         Nack nack;
         nack.SetSenderSsrc(kRemote);
         nack.SetMediaSsrc(kVideoSsrc);
         nack.SetPacketIds({5, 6, 9});
         return std::vector<Bytes>{nack.Build()};
       },
       0, {"nack:11:256:5:6:9"}},
      {"NACK about an unknown stream",
       [](RecvFixture&) {
         Nack nack;
         nack.SetSenderSsrc(kRemote);
         nack.SetMediaSsrc(0x7777);
         nack.SetPacketIds({5});
         return std::vector<Bytes>{nack.Build()};
       },
       1, {}},
      {"packet type 210 in the middle",
       [](RecvFixture&) {
         Remb remb;
         remb.SetSenderSsrc(kRemote);
         remb.SetBitrateBps(300000);
         remb.SetSsrcs({kVideoSsrc});
         const Bytes odd = {0x80, 210, 0x00, 0x01, 1, 2, 3, 4};
         return std::vector<Bytes>{RecvNodeJoin({odd, remb.Build()})};
       },
       1, {"remb:0:300000"}},
      {"ACK is counted, PEF and SYS are ignored",
       [](RecvFixture&) {
         return std::vector<Bytes>{RecvNodeJoin({RecvNodeSwitchApp(2, kRemoteVideo, "ACK", 1, {}),
                                         RecvNodeSwitchApp(4, kRemoteVideo, "PEF", 1, {}),
                                         RecvNodeSwitchApp(8, kRemoteVideo, "SYS", 1, {})})};
       },
       1, {}},
      {"transport feedback takes the rest of the datagram",
       [](RecvFixture&) {
         TransportFeedback tf;
         tf.SetSenderSsrc(kRemote);
         tf.SetMediaSsrc(kVideoSsrc);
         tf.SetBase(1, 1000000);
         tf.AddReceivedPacket(1, 1000000);
         Pli pli;
         pli.SetSenderSsrc(kRemote);
         pli.SetMediaSsrc(kVideoSsrc);
         const Bytes t = tf.Build();
         const Bytes p = pli.Build();
         return std::vector<Bytes>{RecvNodeJoin({t, p})};
       },
       0, {"tf:" + std::to_string(TransportFeedback().BlockLength() + 4 + Pli().BlockLength())}},
      {"stream change: one acknowledgement request per report, one change per new entry",
       [](RecvFixture&) {
         return std::vector<Bytes>{RecvNodeStreamChange(kRemoteVideo, kRemoteVideo, 7, 4),
                                   RecvNodeStreamChange(kRemoteVideo, kRemoteVideo, 7, 4)};
       },
       0, {"msg:1012:2:21", "msg:1011:21", "msg:1012:2:21"}},
      {"stream count: state change once, repeats acknowledged",
       [](RecvFixture&) {
         return std::vector<Bytes>{RecvNodeStreamCount(kVideoSsrc, 5, 2), RecvNodeStreamCount(kVideoSsrc, 5, 2),
                                   RecvNodeStreamCount(kVideoSsrc, 200, 1)};
       },
       1, {"msg:1012:3:11", "msg:1014:2", "msg:1012:3:11", "msg:1012:3:11"}},
      {"first RTP feedback once per sub-pipeline",
       [](RecvFixture&) {
         FirstRtpFb fb;
         fb.SetSenderSsrc(kRemote);
         fb.SetMediaSsrc(kVideoSsrc);
         fb.SetIsVideo(true);
         return std::vector<Bytes>{fb.Build(), fb.Build()};
       },
       0, {"msg:1006:11"}},
      {"first RTP feedback of the wrong media",
       [](RecvFixture&) {
         FirstRtpFb fb;
         fb.SetSenderSsrc(kRemote);
         fb.SetMediaSsrc(kAudioSsrc);
         fb.SetIsVideo(true);
         return std::vector<Bytes>{fb.Build()};
       },
       1, {}},
      {"frame acknowledgement",
       [](RecvFixture&) {
         FrameAck ack;
         ack.SetSenderSsrc(kRemote);
         ack.SetMediaSsrc(kVideoSsrc);
         ack.AddAck(10);
         ack.AddAck(11);
         return std::vector<Bytes>{ack.Build()};
       },
       0, {"msg:1026:11:256"}},
      {"PLOS and NET reach the loss callback",
       [](RecvFixture&) {
         PktLoss loss;
         loss.SetSenderSsrc(kRemote);
         loss.SetMediaSsrc(kAudioSsrc);
         loss.SetValues(1, 2, 3, 4, 5);
         NetFeedback net;
         net.SetSsrc(kAudioSsrc);
         net.SetSequence(1, 6);
         net.SetValues(10, 20, 30);
         return std::vector<Bytes>{RecvNodeJoin({loss.Build(), net.Build()})};
       },
       0, {"loss:255:2:3:4", "loss:10:30:20:-1"}},
      {"MLOS reaches the report-block callback of its datagram",
       [](RecvFixture&) {
         Mlos mlos;
         mlos.SetSenderSsrc(kRemote);
         mlos.SetMediaSsrc(kAudioSsrc);
         mlos.SetMaxLoss(0x1E000000);
         ReceiverReport rr;
         rr.SetSenderSsrc(kRemote);
         rr.AddReportBlock(RecvNodeBlock(kAudioSsrc));
         return std::vector<Bytes>{RecvNodeJoin({mlos.Build(), rr.Build()})};
       },
       0, {"blocks:512:rtt=0:mlos=503316480"}},
      {"XR reference time goes to every sending sub-pipeline",
       [](RecvFixture&) {
         ExtendedReports xr;
         xr.SetSenderSsrc(kRemoteVideo);
         xr.SetRrtr(0x0001000200030004ULL);
         return std::vector<Bytes>{xr.Build()};
       },
       0, {"rti:11:12288", "rti:12:12288"}},
      {"REMB of 2^32 bit/s arrives as 0",
       [](RecvFixture&) {
         Remb remb;
         remb.SetSenderSsrc(kRemote);
         remb.SetBitrateBps(uint64_t{1} << 32);
         remb.SetSsrcs({kVideoSsrc});
         return std::vector<Bytes>{remb.Build()};
       },
       0, {"remb:0:0"}},
      {"a truncated header ends the datagram",
       [](RecvFixture&) {
         Nack nack;
         nack.SetSenderSsrc(kRemote);
         nack.SetMediaSsrc(kVideoSsrc);
         nack.SetPacketIds({1});
         Bytes bytes = nack.Build();
         bytes.push_back(0x80);
         return std::vector<Bytes>{bytes};
       },
       -1, {"nack:11:256:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecvFixture f;
    ASSERT_NE(f.node, nullptr);
    int32_t result = 0;
    for (const Bytes& d : c.datagrams(f)) result = f.Handle(d);
    EXPECT_EQ(result, c.last_result);
    EXPECT_EQ(f.trace, c.trace);
  }
}

TEST(RtcpRecvNodeTest, ReportsUpdateTheStreamRecords) {
  RecvFixture f;
  // Video: jitter 900 → 10 ms; fraction 128 → 0.50196.
  ReceiverReport rr;
  rr.SetSenderSsrc(kRemote);
  rr.AddReportBlock(RecvNodeBlock(kVideoSsrc, f.CompactNow() - 6554, 0));
  f.Push(rr.Build());
  EXPECT_EQ(f.PipelineRecord(kVideoSend)->jitter_ms.load(), 10u);
  EXPECT_NEAR(f.PipelineRecord(kVideoSend)->loss_ratio.load(), 128 / 255.0, 1e-9);
  EXPECT_EQ(f.PipelineRecord(kVideoSend)->rtt_ms.load(), static_cast<uint32_t>(CompactNtpIntervalToMs(6554)));

  // Audio at 48 kHz: 4800 → 100 ms; fraction 128 → 50 %.
  ReportBlock audio = RecvNodeBlock(kAudioSsrc, f.CompactNow() - 6554, 0);
  audio.SetJitter(4800);
  ReceiverReport rr2;
  rr2.SetSenderSsrc(kRemote);
  rr2.AddReportBlock(audio);
  f.Push(rr2.Build());
  EXPECT_EQ(f.PipelineRecord(kAudioSend)->jitter_ms.load(), 100u);
  EXPECT_EQ(f.context.find_audio_send_info(kAudioSend)->loss_percent.load(), 50u);

  // A sender report of the remote video: receive record and track record.
  SenderReport sr;
  sr.SetSenderSsrc(kRemoteVideo);
  sr.SetNtp(0x1122334455667788ULL);
  sr.SetRtpTimestamp(777);
  sr.SetPacketCount(10);
  sr.SetOctetCount(1000);
  f.Push(sr.Build());
  VXVideoRecvInfo* video = f.context.find_video_recv_info(kVideoRecv);
  EXPECT_EQ(video->sr_ntp_seconds.load(), 0x11223344u);
  EXPECT_EQ(video->sr_ntp_fraction.load(), 0x55667788u);
  EXPECT_EQ(video->sr_rtp_timestamp.load(), 777u);
  VXTrackStreamInfo* track = f.context.find_track_info(kVideoRecv);
  EXPECT_EQ(track->last_sr_compact_ntp.load(), 0x33445566u);
  EXPECT_EQ(track->last_sr_arrival_us.load(), f.clock->ms * 1000);
  EXPECT_GT(f.PipelineRecord(kVideoRecv)->first_rtcp_time_ms.load(), 0);
}

TEST(RtcpRecvNodeTest, EveryDatagramFeedsTheRtcpReceiveRate) {
  RecvFixture f;
  ReceiverReport rr;
  rr.SetSenderSsrc(kRemote);
  rr.AddReportBlock(RecvNodeBlock(kVideoSsrc));
  const Bytes report = rr.Build();
  const Bytes junk = {0x80, 0xC9, 0x00};  // cut short: the walk fails, the bits still count
  struct Case {
    const char* name;
    Bytes datagram;
  };
  const Case cases[] = {{"receiver report", report}, {"two reports", RecvNodeJoin({report, report})},
                        {"truncated", junk}};
  uint64_t bits = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.Push(c.datagram);
    bits += c.datagram.size() * 8;
    EXPECT_EQ(f.context.rtcp_recv_rate->total(), bits);
  }
}

TEST(RtcpRecvNodeTest, LocalNetworkQualityReportsSetTheLocalQuality) {
  struct Case {
    const char* name;
    uint32_t sender;
    bool locked;
    uint8_t value;
    uint32_t want;
  };
  const Case cases[] = {{"known sender", kRemoteVideo, false, 4, 4},
                        {"another known sender", kRemoteAudio, false, 2, 2},
                        {"locked", kRemoteVideo, true, 4, 7},
                        {"unknown sender", 0x7777, false, 4, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecvFixture f;
    f.context.local_quality.store(7);
    f.context.local_quality_locked.store(c.locked);
    NetQualityReports nr;
    nr.SetSenderSsrc(c.sender);
    NetQualityReports::Lnqr lnqr;
    lnqr.lnqr_value1 = 9;
    lnqr.lnqr_value2 = c.value;
    nr.SetLnqr(lnqr);
    f.Push(nr.Build());
    EXPECT_EQ(f.context.local_quality.load(), c.want);
  }
}

TEST(RtcpRecvNodeTest, VideoSenderReportsFeedTheRemoteNtpEstimator) {
  RecvFixture f;
  const uint64_t ntp0 = static_cast<uint64_t>(3900000000u) << 32;
  for (int i = 0; i < 3; ++i) {
    for (uint32_t ssrc : {kRemoteVideo, kRemoteAudio}) {
      SenderReport sr;
      sr.SetSenderSsrc(ssrc);
      sr.SetNtp(ntp0 + (static_cast<uint64_t>(i) << 32));  // one second apart
      sr.SetRtpTimestamp(1000 + static_cast<uint32_t>(i) * (ssrc == kRemoteVideo ? 90000 : 48000));
      sr.SetPacketCount(10 * (i + 1));
      sr.SetOctetCount(1000 * (i + 1));
      f.Push(sr.Build());
    }
    f.clock->ms += 1000;
  }
  VXRemoteNtpTimeEstimator* video = f.context.find_track_info(kVideoRecv)->remote_ntp_estimator.get();
  VXRemoteNtpTimeEstimator* audio = f.context.find_track_info(kAudioRecv)->remote_ntp_estimator.get();
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  const int64_t at = video->estimate(1000 + 2 * 90000);
  ASSERT_NE(at, -1) << "video reports map RTP time";
  // Each estimate reads the wall and steady clocks anew, whole milliseconds
  // each: two estimates may differ by one more or less.
  EXPECT_NEAR(video->estimate(1000 + 2 * 90000 + 45000) - at, 500, 1);
  EXPECT_EQ(audio->estimate(1000 + 2 * 48000), -1) << "audio reports are not fed";
}

TEST(RtcpRecvNodeTest, DlrrRoundTripTakesOffTheRelayShare) {
  struct Case {
    uint32_t track;        // receiving track
    uint32_t local_ssrc;   // 0: not configured
    uint32_t item_ssrc;
    uint32_t relay_ms;
    int64_t want_rtt, want_adjusted;  // -1: untouched
  };
  const int64_t rtt = CompactNtpIntervalToMs(3277);  // about 50 ms
  const Case cases[] = {
      {kVideoRecv, 0, 1, 20, rtt, rtt - 20},
      {kVideoRecv, 0, 1, 60, rtt, 0},
      {kVideoRecv, 0x55, 1, 20, -1, -1},
      {kVideoRecv, 0x55, 0x55, 0, rtt, rtt},
      {kAudioRecv, 0, 0xFA17FA17, 10, rtt, rtt - 10},
      {kAudioRecv, 0, 1, 10, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.track << " item " << c.item_ssrc);
    RecvFixture f;
    f.context.find_track_info(static_cast<int32_t>(c.track))->local_ssrc = c.local_ssrc;
    ExtendedReports xr;
    xr.SetSenderSsrc(c.track == kVideoRecv ? kRemoteVideo : kRemoteAudio);
    DlrrItem item;
    item.ssrc = c.item_ssrc;
    item.last_rr = f.CompactNow() - 3277;
    item.delay_since_last_rr = c.relay_ms << 19;
    xr.AddDlrrItem(item);
    f.Push(xr.Build());
    EXPECT_EQ(f.PipelineRecord(c.track)->xr_rtt_ms.load(), c.want_rtt < 0 ? 0 : c.want_rtt);
    EXPECT_EQ(f.PipelineRecord(c.track)->xr_rtt_adjusted_ms.load(), c.want_adjusted < 0 ? 0 : c.want_adjusted);
  }
}

TEST(RtcpRecvNodeTest, KeyFrameRequestsStampTheirLayers) {
  struct Case {
    const char* name;
    bool per_layer;
    uint32_t media_ssrc;
    bool fir;
    std::vector<bool> stamped;  // pli (or fir) per layer
  };
  const Case cases[] = {
      {"per layer, second SSRC", true, kVideoSsrc + 1, false, {false, true}},
      {"whole stream", false, kVideoSsrc + 1, false, {true, true}},
      {"per layer FIR", true, kVideoSsrc, true, {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecvFixture f;
    f.context.per_layer_key_frame = c.per_layer;
    ASSERT_TRUE(f.node->link_sub_pipeline(kVideoSend));  // picks the flag up
    Bytes bytes;
    if (c.fir) {
      Fir fir;
      fir.SetSenderSsrc(kRemote);
      fir.requests().push_back({c.media_ssrc, 3});
      bytes = fir.Build();
    } else {
      Pli pli;
      pli.SetSenderSsrc(kRemote);
      pli.SetMediaSsrc(c.media_ssrc);
      bytes = pli.Build();
    }
    f.Push(bytes);
    VXVideoSendInfo* video = f.context.find_video_send_info(kVideoSend);
    const auto& list = c.fir ? video->fir_times_ms : video->pli_times_ms;
    ASSERT_EQ(list.size(), c.stamped.size());
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i] == f.clock->ms, c.stamped[i]) << i;
    if (c.fir) {
      f.clock->ms += 10;
      f.Push(bytes);  // the same sequence number is not acted upon again
      EXPECT_EQ(f.PipelineRecord(kVideoSend)->fir_requests.load(), 1u);
      EXPECT_EQ(list[0], f.clock->ms - 10);
    }
  }
}

TEST(RtcpRecvNodeTest, OnlyAPlayingNodeHandlesWhatItTakesFromItsQueue) {
  RecvFixture f;
  Remb remb;
  remb.SetSenderSsrc(kRemote);
  remb.SetBitrateBps(500000);
  remb.SetSsrcs({kVideoSsrc});
  const Bytes bytes = remb.Build();

  f.node->set_state(kVXStatePaused);
  f.node->on_push_buffer(nullptr, f.Datagram(bytes, {kVideoSend}));
  f.node->set_state(kVXStatePlaying);
  f.queue->run_due();
  EXPECT_EQ(f.trace, std::vector<std::string>{"remb:0:500000"}) << "the state counts when the task runs";

  f.trace.clear();
  f.node->on_push_buffer(nullptr, f.Datagram(bytes, {kVideoSend}));
  f.node->set_state(kVXStatePaused);
  f.queue->run_due();
  EXPECT_TRUE(f.trace.empty());

  corvane_test::RtcLogCapture log;
  f.node->remove_input_port(nullptr);
  EXPECT_TRUE(log.Contains("release rtcp receive port before set state to null"));
}

TEST(RtcpRecvNodeTest, UnknownSsrcsAreSummarisedAtMostEvery30Seconds) {
  RecvFixture f;
  Nack nack;
  nack.SetSenderSsrc(0x7777);
  nack.SetMediaSsrc(0x7777);
  nack.SetPacketIds({1});
  const Bytes bytes = nack.Build();
  corvane_test::RtcLogCapture log;
  // Every lookup may write the summary first: the media lookup of the first
  // datagram finds one count (from the sender lookup) and writes it at once.
  EXPECT_EQ(f.Handle(bytes), 1);
  EXPECT_TRUE(log.Contains("receive unknown rtcp: 30583( 205:1 ) "));
  EXPECT_EQ(f.Handle(bytes), 1);
  f.clock->ms += 30000;
  EXPECT_EQ(f.Handle(bytes), 1);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "receive unknown rtcp: "), 1) << "not more than once per 30 s";
  f.clock->ms += 1;
  EXPECT_EQ(f.Handle(bytes), 1);
  EXPECT_TRUE(log.Contains("receive unknown rtcp: 30583( 205:6 ) ")) << "the first summary kept its counts";
  f.clock->ms += 30001;
  EXPECT_EQ(f.Handle(bytes), 1);
  EXPECT_TRUE(log.Contains("receive unknown rtcp: 30583( 205:2 ) ")) << "emptied after the second";
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "receive unknown rtcp: "), 3);
}

TEST(RtcpRecvNodeTest, RelinkingReplacesTheSsrcBindings) {
  RecvFixture f;
  Nack nack;
  nack.SetSenderSsrc(kRemote);
  nack.SetMediaSsrc(kVideoSsrc + 1);
  nack.SetPacketIds({3});
  const Bytes bytes = nack.Build();
  EXPECT_EQ(f.Handle(bytes), 0);
  f.context.find_track_info(kVideoSend)->ssrcs = {kVideoSsrc};
  ASSERT_TRUE(f.node->link_sub_pipeline(kVideoSend));
  EXPECT_EQ(f.Handle(bytes), 1) << "the dropped SSRC no longer routes";
  EXPECT_TRUE(f.node->unlink_sub_pipeline(4242)) << "never linked";
  EXPECT_TRUE(f.node->unlink_sub_pipeline(kVideoSend));
  nack.SetMediaSsrc(kVideoSsrc);
  EXPECT_EQ(f.Handle(nack.Build()), 1);
  EXPECT_FALSE(f.node->link_sub_pipeline(4242)) << "no track record";
}

TEST(RtcpRecvNodeTest, LinkingCopiesTheNtpSyncSettingsIntoTheTrack) {
  RecvFixture f;
  VXTrackStreamInfo* track = f.context.find_track_info(kVideoRecv);
  ASSERT_NE(track, nullptr);
  // The fixture linked with the engine's defaults.
  EXPECT_EQ(track->use_stable_remote_ntp_offset.load(), 0);
  EXPECT_EQ(track->remote_ntp_estimator->filter_interval(), 60000);
  f.context.settings().network.use_stable_remote_ntp_offset = 1;
  f.context.settings().network.remote_ntp_sync_duration = 15000;
  ASSERT_TRUE(f.node->link_sub_pipeline(kVideoRecv));
  EXPECT_EQ(track->use_stable_remote_ntp_offset.load(), 1);
  EXPECT_EQ(track->remote_ntp_estimator->filter_interval(), 15000);
  // Tracks not linked again keep what they had.
  EXPECT_EQ(f.context.find_track_info(kAudioRecv)->use_stable_remote_ntp_offset.load(), 0);
  EXPECT_EQ(f.context.find_track_info(kAudioRecv)->remote_ntp_estimator->filter_interval(), 60000);
}

}  // namespace
}  // namespace vexa
