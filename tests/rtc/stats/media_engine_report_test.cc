// The media engine's periodic report: its report task writes the report
// manager's lines on the worker thread, on its own, from the snapshots the
// manager holds for the engine's tracks.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/media/vx_media_engine.h"
#include "src/vexa/engine/vx_report_manager.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

// Keeps the report lines (from their tag on) and the thread that wrote them.
class ReportLineSink : public rtc::LogSink {
 public:
  ReportLineSink() { rtc::LogMessage::AddLogToStream(this, rtc::LS_VERBOSE); }
  ~ReportLineSink() override { rtc::LogMessage::RemoveLogToStream(this); }
  void OnLogMessage(const std::string& message, rtc::LoggingSeverity severity) override {
    const size_t at = message.find("[Engine][");
    if (at == std::string::npos) return;
    std::string line = message.substr(at + 11);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    severities_.push_back(severity);
    threads_.push_back(rtc::Thread::Current());
  }
  void OnLogMessage(const std::string& message) override { OnLogMessage(message, rtc::LS_NONE); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::vector<rtc::LoggingSeverity> severities() {
    std::lock_guard<std::mutex> lock(mutex_);
    return severities_;
  }
  std::vector<rtc::Thread*> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  int count(const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    severities_.clear();
    threads_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<rtc::LoggingSeverity> severities_;
  std::vector<rtc::Thread*> threads_;
};

std::vector<std::string> ReportTags(const std::vector<std::string>& lines) {
  std::vector<std::string> tags;
  for (const std::string& line : lines) tags.push_back(line.substr(0, line.find(',')));
  return tags;
}

class MediaEngineReportTest : public ::testing::Test {
 protected:
  MediaEngineReportTest() {
    for (auto* t : {&signaling_, &network_, &worker_}) {
      *t = rtc::Thread::Create();
      (*t)->Start();
    }
  }
  ~MediaEngineReportTest() override {
    if (engine_) worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_.reset(); });
    for (auto* t : {&worker_, &network_, &signaling_}) (*t)->Stop();
  }
  void start(int32_t interval_ms) {
    VXMediaEngineOptions options;
    options.stats_interval_ms = interval_ms;
    engine_ = std::make_unique<VXMediaEngine>(signaling_.get(), network_.get(), worker_.get(),
                                              nullptr, nullptr, nullptr, options);
    worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_->init(); });
  }
  template <class F>
  auto on_worker(F&& f) {
    return worker_->Invoke<decltype(f())>(RTC_FROM_HERE, std::forward<F>(f));
  }
  // Runs the report message as the worker thread's queue would.
  void run_report_message() {
    on_worker([&] {
      rtc::Message message;
      message.message_id = VXMediaEngine::kMsgUpdateReport;
      engine_->OnMessage(&message);
    });
  }
  uint32_t add_audio_send(const std::string& stream, uint32_t ssrc, bool share) {
    return on_worker([&] {
      VXTrackInfo info;
      info.stream_id = stream;
      info.track_id = stream + "_a";
      info.sender_id = "me";
      info.ssrc = ssrc;
      info.is_screen = share;
      engine_->create_audio_send_track(&info,
                                       {std::make_shared<VXAudioSendParameters>(), nullptr});
      return info.id;
    });
  }
  uint32_t add_audio_receive(const std::string& stream, uint32_t ssrc, bool share) {
    return on_worker([&] {
      VXTrackInfo info;
      info.stream_id = stream;
      info.track_id = stream + "_a";
      info.sender_id = "alice";
      info.ssrc = ssrc;
      info.is_screen = share;
      engine_->create_audio_receive_track(&info,
                                          {std::make_shared<VXAudioRecvParameters>(), nullptr});
      return info.id;
    });
  }
  uint32_t add_video_send(const std::string& stream, uint32_t ssrc) {
    return on_worker([&] {
      auto params = std::make_shared<VXVideoSendParameters>();
      params->rtp_parameters.encodings.resize(1);
      VXTrackInfo info;
      info.stream_id = stream;
      info.track_id = stream + "_v";
      info.sender_id = "me";
      info.ssrc = ssrc;
      auto description = std::make_shared<VXVideoStreamSdpParams>();
      description->codecs.push_back(cricket::VideoCodec(96, "H264"));
      EXPECT_TRUE(engine_->create_video_send_track(&info, {params, description}));
      return info.id;
    });
  }
  uint32_t add_video_receive(const std::string& stream, uint32_t ssrc) {
    return on_worker([&] {
      VXTrackInfo info;
      info.stream_id = stream;
      info.track_id = stream + "_v";
      info.sender_id = "alice";
      info.ssrc = ssrc;
      engine_->create_video_receive_track(&info,
                                          {std::make_shared<VXVideoRecvParameters>(),
                                           std::make_shared<VXVideoStreamSdpParams>()});
      return info.id;
    });
  }

  std::unique_ptr<rtc::Thread> signaling_, network_, worker_;
  std::unique_ptr<VXMediaEngine> engine_;
};

TEST_F(MediaEngineReportTest, StartWritesTheFirstReportOnTheWorkerThread) {
  ReportLineSink sink;
  start(60000);
  // No tracks: the transport line only, at debug severity, on the worker.
  ASSERT_EQ(sink.lines().size(), 1u);
  EXPECT_EQ(sink.lines()[0],
            "STAT_META, br: { req: 0, avail: 0, ack: 0, snd: 0, rcv: 0, rtcpsnd: 0, rtcprcv: 0, "
            "padcfg: 0, pad: 0, drop: 0, minreq: 0 }, netdroppkt: 0, is_p2p: 0, txbwstat:0, "
            "txbw:0, rxbwstat:0, rxbw:0, rxoribw:0, up_qdly_jitter:0, dn_qdly_jitter:0");
  EXPECT_EQ(sink.severities()[0], rtc::LS_VERBOSE);
  EXPECT_EQ(sink.threads()[0], worker_.get());
}

TEST_F(MediaEngineReportTest, ReportTaskRepeatsAfterTheStatsInterval) {
  ReportLineSink sink;
  start(20);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sink.count("STAT_META") < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(sink.count("STAT_META"), 3);
  for (rtc::Thread* thread : sink.threads()) EXPECT_EQ(thread, worker_.get());
}

TEST_F(MediaEngineReportTest, LinesOfOneReportFollowTheKindOrder) {
  ReportLineSink sink;
  start(60000);
  const uint32_t mic = add_audio_send("mic", 99, false);
  const uint32_t idle = add_audio_send("idle", 98, false);
  const uint32_t voice = add_audio_receive("voice", 1234, false);
  const uint32_t shared = add_audio_receive("shared", 1235, true);
  const uint32_t camera = add_video_receive("cam", 4242);
  const uint32_t own = add_video_send("own", 5150);
  VXReportManager* manager = engine_->report_manager();
  AudioSendStreamSnapshot sent;
  sent.codecName = "opus";
  sent.encTargetBitratebps = 64000;
  sent.mediaBitratebps = 48000;
  sent.retransmitBitratebps = 2000;
  manager->StoreAudioSendSnapshot(mic, sent);
  AudioReceiveStreamSnapshot heard;
  heard.codecName = "opus";
  heard.recvMediaBitratebps = 32000;
  heard.rttms = 80;
  manager->StoreAudioRecvSnapshot(voice, heard);
  heard.recvMediaBitratebps = 16000;
  manager->StoreAudioRecvSnapshot(shared, heard);
  VideoReceiveStreamSnapshot seen;
  seen.codecName = "H264";
  seen.recvMediaBitratebps = 900000;
  seen.recvRetransmitBitratebps = 50000;
  manager->StoreVideoRecvSnapshot(camera, seen);
  VideoSendStreamSnapshot filmed;
  filmed.encoder_layers.resize(1);
  filmed.encoder_layers[0].codecImplementationName = "H264";
  filmed.send_layers.resize(1);
  filmed.send_layers[0].mediaBitratebps = 700000;
  manager->StoreVideoSendSnapshot(own, filmed);
  // The send side exports its controller state on its statistics tick; once
  // it is valid, its loss figure replaces the stored snapshot's.
  const VXNetworkStateRecord& network = engine_->global_context()->network_state();
  const auto exported_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!network.state_valid.load() && std::chrono::steady_clock::now() < exported_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(network.state_valid.load());
  // No receiver has reported any loss on this link.
  ASSERT_EQ(network.send_loss_percent.load(), 0u);
  TransportStatsSnapshot transport;
  transport.rtcp_recv_bitrate = 3000;
  transport.send_net_loss_percent = 250;
  manager->StoreTransportSnapshot(transport);
  // A snapshot of a stream the engine does not list is dropped by the report.
  manager->StoreVideoRecvSnapshot(777, seen);
  sink.clear();

  run_report_message();

  const std::vector<std::string> lines = sink.lines();
  const std::vector<std::string> expected = {
      "STAT_ATX_STRM", "STAT_ATX_SESS", "STAT_ARX_STRM", "STAT_ARX_STRM_SHARE",
      "STAT_ARX_SESS", "STAT_ARX_SESS_SHARE", "track_id:" + std::to_string(own) +
      " type:VideoSend stream_id:own send_id:me ssrc:5150", "+++on_demand: 0 perf_active: 0 active_sim: 0 content:unknown is_p2p:0",
      "STAT_VTX_STRM", "STAT_VTX_SESS", "++-+STAT_VRX_STRM", "STAT_VRX_SESS", "STAT_META"};
  ASSERT_EQ(ReportTags(lines), expected);
  EXPECT_EQ(lines[0].rfind("STAT_ATX_STRM, netMOS: 5, ssrc: 99, br: { rtp/m/r/f: 50/48/2/0, tar: 64", 0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("STAT_ATX_SESS, br: { rtp/m/r/f: 50/48/2/0, max: 192, ", 0), 0u)
      << lines[1];
  EXPECT_NE(lines[1].find("loss/rloss: 0/0, "), std::string::npos) << lines[1];
  EXPECT_EQ(lines[4].rfind("STAT_ARX_SESS, br: { rtp/m/r/f: 32/32/0/0, max: 0 }, trans: 1, rtt: 80", 0),
            0u)
      << lines[4];
  // The "track_id:" line is at info severity; the others at debug.
  const std::vector<rtc::LoggingSeverity> severities = sink.severities();
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(severities[i], i == 6 ? rtc::LS_INFO : rtc::LS_VERBOSE) << lines[i];
  }
  EXPECT_EQ(lines[8].rfind("STAT_VTX_STRM, netMOS: 5, ssrc: 0, br: { rtp/m/r/f: 700/700/0/0", 0), 0u)
      << lines[8];
  EXPECT_EQ(lines[9].rfind("STAT_VTX_SESS, br: { rtp/m/r/f: 700/700/0/0, max: 0, ", 0), 0u)
      << lines[9];
  EXPECT_EQ(lines[10].rfind("++-+STAT_VRX_STRM, netMOS:5, ssrc:4242, sub_id:" +
                               std::to_string(camera) + ", stream_id:cam, send_id:alice, is_p2p:0",
                           0),
            0u)
      << lines[10];
  EXPECT_EQ(lines[11].rfind("STAT_VRX_SESS, br: { rtp/m/r/f: 950/900/50/0, max: 0 }", 0), 0u)
      << lines[11];
  // Received: 32 + 16 + 950 kbit/s of media plus 3 of RTCP.
  EXPECT_NE(lines[12].find(", rcv: 1001, rtcpsnd: 0, rtcprcv: 3, "), std::string::npos)
      << lines[12];
  VXVideoSendStreamStats own_record;
  ASSERT_TRUE(manager->get_video_send_stats({own, "own", "me", 5150, false}, &own_record));
  ASSERT_EQ(own_record.layers.size(), 1u);
  EXPECT_EQ(own_record.layers[0].rates[10], 700000u);
  EXPECT_EQ(manager->active_audio_recv_streams(), 2u);
  EXPECT_EQ(manager->active_video_recv_streams(), 1u);

  // The listed idle stream reads its defaults; the unlisted one is gone.
  AudioSendStreamSnapshot out;
  EXPECT_TRUE(manager->GetAudioSendSnapshot(idle, &out));
  EXPECT_EQ(out.mediaBitratebps, 0);
  VideoReceiveStreamSnapshot gone;
  EXPECT_FALSE(manager->GetVideoRecvSnapshot(777, &gone));
  EXPECT_TRUE(manager->GetVideoRecvSnapshot(camera, &gone));
  EXPECT_EQ(gone.recvMediaBitratebps, 900000);
}

TEST(ReportManagerCycleTest, AudioReceiveStallFiguresAreThoseOfThePeriod) {
  ReportLineSink sink;
  VXGlobalContext context;
  VXReportManager manager(&context);
  const std::vector<VXReportStream> streams = {{3, "voice", "alice", 1234, false}};
  AudioReceiveStreamSnapshot heard;
  heard.recvMediaBitratebps = 32000;
  struct Period {
    uint64_t stuck_times, stuck_length, active_length;
    const char* figures;
  };
  // Running totals in, period differences out; the first period shows the
  // totals, a stream that left and came back starts over.
  const Period periods[] = {{5, 400, 1000, "stuckCnt: 5, stuckLen: 400, activLen: 1000,"},
                            {7, 500, 3000, "stuckCnt: 2, stuckLen: 100, activLen: 2000,"},
                            {7, 500, 3000, "stuckCnt: 0, stuckLen: 0, activLen: 0,"}};
  for (const Period& p : periods) {
    heard.stuck_times = p.stuck_times;
    heard.stuck_length = p.stuck_length;
    heard.active_length = p.active_length;
    manager.StoreAudioRecvSnapshot(3, heard);
    sink.clear();
    manager.update_report({}, streams, {}, {}, nullptr);
    ASSERT_FALSE(sink.lines().empty());
    EXPECT_NE(sink.lines()[0].find(p.figures), std::string::npos) << sink.lines()[0];
  }
  manager.update_report({}, {}, {}, {}, nullptr);
  manager.StoreAudioRecvSnapshot(3, heard);
  sink.clear();
  manager.update_report({}, streams, {}, {}, nullptr);
  EXPECT_NE(sink.lines()[0].find("stuckCnt: 7, stuckLen: 500, activLen: 3000,"), std::string::npos)
      << sink.lines()[0];

  // The collector reads the last report's record; an unknown stream leaves
  // the caller's record as it was.
  VXAudioRecvStreamStats record;
  ASSERT_TRUE(manager.get_audio_recv_stats(streams[0], &record));
  EXPECT_EQ(record.stuck_count, 7u);
  EXPECT_EQ(record.active_length_total, 3000u);
  EXPECT_EQ(record.media, 32000u);
  EXPECT_EQ(record.stream_count, 1u);
  VXAudioRecvStreamStats untouched;
  untouched.codec = "kept";
  EXPECT_FALSE(manager.get_audio_recv_stats({9, "other", "bob", 1, false}, &untouched));
  EXPECT_EQ(untouched.codec, "kept");
  VXVideoSendStreamStats video;
  EXPECT_FALSE(manager.get_video_send_stats(streams[0], &video));
  // The next report without the stream drops its record.
  manager.update_report({}, {}, {}, {}, nullptr);
  EXPECT_FALSE(manager.get_audio_recv_stats(streams[0], &record));
}

// The audio send line and every video send layer carry the pacer's expected
// and average queue times (ms) as the send side's controller last exported
// them: 0 before the first export, clamped to the 32-bit figure. The pacer's
// drop rate and the available bandwidth of the send side are every sent
// stream's too.
TEST(ReportManagerCycleTest, SendStreamsCarryThePacersFigures) {
  ReportLineSink sink;
  VXGlobalContext context;
  VXReportManager manager(&context);
  const std::vector<VXReportStream> audio = {{4, "mic", "me", 99, false}};
  const std::vector<VXReportStream> video = {{5, "cam", "me", 5150, false}};
  struct Case {
    const char* name;
    bool exported;
    int64_t expected_ms, average_ms;
    uint32_t expected, average;
  };
  const Case cases[] = {
      {"before the first export", false, 0, 0, 0, 0},
      {"exported", true, 120, 45, 120, 45},
      {"out of range", true, -5, int64_t{1} << 40, 0, 4294967295u},
  };
  VXNetworkStateRecord& network = context.network_state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.exported) {
      network.pacer_expected_queue_ms.store(c.expected_ms);
      network.pacer_queue_ms.store(c.average_ms);
    }
    AudioSendStreamSnapshot sent;
    sent.mediaBitratebps = 48000;
    manager.StoreAudioSendSnapshot(4, sent);
    VideoSendStreamSnapshot filmed;
    filmed.send_layers.resize(2);
    filmed.send_layers[0].mediaBitratebps = 700000;
    filmed.send_layers[1].mediaBitratebps = 200000;
    manager.StoreVideoSendSnapshot(5, filmed);
    TransportStatsSnapshot transport;
    transport.pacer_drop_rate_bps = 30000;
    transport.gcc_available_bandwidth = 900000;
    manager.StoreTransportSnapshot(transport);
    sink.clear();
    manager.update_report(audio, {}, video, {}, nullptr);

    const std::string words = ", exp_q/avg_q: " + std::to_string(c.expected) + "/" +
                              std::to_string(c.average) + ",";
    std::map<std::string, std::string> lines;
    for (const std::string& line : sink.lines()) lines[line.substr(0, line.find(','))] = line;
    EXPECT_NE(lines["STAT_ATX_STRM"].find(words), std::string::npos) << lines["STAT_ATX_STRM"];
    EXPECT_NE(lines["STAT_ATX_STRM"].find(", pdrop: 30,"), std::string::npos)
        << lines["STAT_ATX_STRM"];
    EXPECT_NE(lines["STAT_ATX_SESS"].find(", avail: 900,"), std::string::npos)
        << lines["STAT_ATX_SESS"];
    EXPECT_NE(lines["STAT_VTX_SESS"].find(", avail: 900,"), std::string::npos)
        << lines["STAT_VTX_SESS"];
    VXAudioSendStreamStats audio_record;
    ASSERT_TRUE(manager.get_audio_send_stats(audio[0], &audio_record));
    EXPECT_EQ(audio_record.exp_queue, c.expected);
    EXPECT_EQ(audio_record.avg_queue, c.average);
    VXVideoSendStreamStats video_record;
    ASSERT_TRUE(manager.get_video_send_stats(video[0], &video_record));
    ASSERT_EQ(video_record.layers.size(), 2u);
    for (const VXVideoSendLayerStats& layer : video_record.layers) {
      EXPECT_EQ(layer.pacer[2], c.expected);
      EXPECT_EQ(layer.pacer[3], c.average);
      EXPECT_EQ(layer.pacer[9], 30000u);
    }
  }
}

}  // namespace
}  // namespace vexa
