// The media engine's report lines for audio streams built from the
// engine's stream snapshots, the session lines and the transport line.
#include "src/vexa/engine/vx_report_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa {
namespace {

AudioReceiveStreamSnapshot ReceivedAudio(int32_t media_bps, uint32_t residual) {
  AudioReceiveStreamSnapshot a;
  a.codecName = "opus";
  a.recvMediaBitratebps = media_bps;
  a.recvFecBitratebps = 2500;
  a.recvRetransmitBitratebps = 999;
  a.decSampleRate = 48000;
  a.concealedSamples = 96000;
  a.concealmentEvents = 3;
  a.stuck_times = 2;
  a.jitterBufferMS = 60;
  a.jbTargetLevel = 40;
  a.jb_pkt_lost_ratio = 0.25f;
  a.rttms = 80;
  a.jitter = 7;
  a.residual_loss_pr = residual;
  a.nack_recovered = 4;
  a.e2eDelayMS = 210;
  return a;
}

TEST(ReportLinesTest, AudioReceiveStreamLineFromTheSnapshot) {
  VXReportStream stream{1, "s1", "peer", 1234, false};
  const VXAudioRecvStreamStats stats = AudioRecvStatsFromSnapshot(ReceivedAudio(32000, 0));
  EXPECT_EQ(AudioRecvStreamLine(stream, stats),
            "STAT_ARX_STRM, netMOS: 5, ssrc: 1234, br: { rtp/m/r/f: 35/32/0/2 }, codec: opus, "
            "stuckCnt: 2, stuckLen: 0, activLen: 0, jitter: 7, fecRcvr/nackRcvr: 0/4, level: 127, "
            "jb: { Dly: { Buff: 60, Tar: 40, Base: 0, Peak: 0, Disorder: 0 }, PktLost/PktLate: "
            "0.25/0, Flush/Overflow: 0/0 }, plcEvts:3, plcMs: 2000, accMs: 0, prmptMs: 0, e2eDly: "
            "210, pkt: 0, play: 0, dtxMs: 0, nacks: 0, rtxRcvrTimes: 0, rtxRcvrDur: 0, conDtxTime: "
            "0, localLTMute: 0");
  // No traffic: no line.
  AudioReceiveStreamSnapshot idle;
  EXPECT_EQ(AudioRecvStreamLine(stream, AudioRecvStatsFromSnapshot(idle)), "");
  stream.share = true;
  EXPECT_EQ(AudioRecvStreamLine(stream, stats).rfind("STAT_ARX_STRM_SHARE, netMOS: 5", 0), 0u);
}

TEST(ReportLinesTest, AudioSendStreamLineAndSession) {
  AudioSendStreamSnapshot a;
  a.codecName = "opus";
  a.encTargetBitratebps = 64000;
  a.mediaBitratebps = 48000;
  a.fecBitratebps = 1000;
  a.encFrameLength = 20;
  a.packetsSent = 50;
  VXReportStream stream{2, "s2", "me", 99, false};
  const VXAudioSendStreamStats stats = AudioSendStatsFromSnapshot(a);
  EXPECT_EQ(AudioSendStreamLine(stream, stats),
            "STAT_ATX_STRM, netMOS: 5, ssrc: 99, br: { rtp/m/r/f: 49/48/0/1, tar: 64, enc: 0, "
            "pinRtp/pinM: 0/0, pdrop: 0, pad: 0 }, codec: opus, frameMs: 20, pkt: 50, exp_q/avg_q: "
            "0/0, nacks: 0, seqgap: { m/f/r: 0/0/0 }");
  VXSendSessionStats session;
  session.max = 3 * stats.target;
  session.total = stats.total;
  session.media = stats.media;
  session.loss = 250 / 100.0;
  session.rloss = 0.001 / 100.0;
  session.bwa[6] = 150;
  EXPECT_EQ(SendSessionLine(false, session, true),
            "STAT_ATX_SESS, br: { rtp/m/r/f: 49/48/0/0, max: 192, avail: 0, down: 0, pad: 0 }, "
            "trans: 1, rtt: 0, jitter: 0, loss/rloss: 2.5/1e-05, Qdelay/relatDelay: 0/0, "
            "allTxMute:1, bwa: { in_m/p/r/f: 0/0/0/0 target_p/r/f: 0/0/0 ratio_enc/fec: 1.5 }");
  session.share = true;
  session.cap_w = 1280;
  EXPECT_EQ(SendSessionLine(true, session, true).substr(0, 19), "STAT_VTX_SESS_SHARE");
  EXPECT_NE(SendSessionLine(true, session, true).find(", capW/capH: 1280/0, capFps: 0, bwa"),
            std::string::npos);
}

TEST(ReportLinesTest, ReceiveSessionsPerShareClass) {
  const std::vector<VXReportStream> streams = {{1, "a", "p", 1, false},
                                               {2, "b", "p", 2, true},
                                               {3, "c", "p", 3, false},
                                               {4, "d", "p", 4, false}};
  const std::vector<VXAudioRecvStreamStats> records = {
      AudioRecvStatsFromSnapshot(ReceivedAudio(32000, 100)),
      AudioRecvStatsFromSnapshot(ReceivedAudio(16000, 0)),
      AudioRecvStatsFromSnapshot(ReceivedAudio(8000, 300)),
      AudioRecvStatsFromSnapshot(AudioReceiveStreamSnapshot())};  // no traffic: not counted
  TransportStatsSnapshot transport;
  transport.recv_net_loss_percent = 250;
  transport.srtp_unprotect_errors = 2;
  std::vector<VXRecvSessionStats> sessions;
  BuildAudioRecvSession(sessions, streams, records, false, transport);
  BuildAudioRecvSession(sessions, streams, records, true, transport);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(RecvSessionLine(false, sessions[0]),
            "STAT_ARX_SESS, br: { rtp/m/r/f: 46/40/1/5, max: 0 }, trans: 1, rtt: 80, jitter: 7, "
            "loss/rloss: 2.5/2, fecRcvr/nackRcvr: 0/8, srtpErr/srtcpErr: 2/0");
  EXPECT_EQ(RecvSessionLine(false, sessions[1]).substr(0, 19), "STAT_ARX_SESS_SHARE");
  std::vector<VXRecvSessionStats> none;
  BuildAudioRecvSession(none, {streams[3]}, {records[3]}, false, transport);
  EXPECT_TRUE(none.empty());
}

TEST(ReportLinesTest, TransportLine) {
  VXTransportReport r;
  r.req = 1500000;
  r.avail = 999;
  r.is_p2p = true;
  r.txbw = 1200;
  r.dn_qdly_jitter = -3;
  EXPECT_EQ(MetaLine(r, 800),
            "STAT_META, br: { req: 1500, avail: 0, ack: 0, snd: 0, rcv: 0, rtcpsnd: 0, rtcprcv: 0, "
            "padcfg: 0, pad: 0, drop: 0, minreq: 0 }, netdroppkt: 0, is_p2p: 1, txbwstat:0, "
            "txbw:1200, rxbwstat:0, rxbw:0, rxoribw:800, up_qdly_jitter:0, dn_qdly_jitter:-3");
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

TEST(ReportLinesTest, VideoReceiveStreamLineFromTheSnapshot) {
  VideoReceiveStreamSnapshot v;
  v.codecName = "H264";
  v.recvMediaBitratebps = 900000;
  v.recvRetransmitBitratebps = 50000;
  v.frameWidth = 1280;
  v.frameHeight = 720;
  v.framerateRcvd = 29.7;
  v.pliCount = 2;
  v.firCount = 1;
  v.fractionLost = 0.015;
  v.rttms = 45;
  v.render_stall_500 = 1750 * 1000 + 3;
  v.temporal_layer_nums = 2;
  const VXReportStream stream{7, "cam", "alice", 4242, false};
  const std::string line = VideoRecvStreamLine(stream, VideoRecvStatsFromSnapshot(v), true, 0.25);
  EXPECT_EQ(line.rfind("++-+STAT_VRX_STRM, netMOS:5, ssrc:4242, sub_id:7, stream_id:cam, send_id:alice, "
                       "is_p2p:1, cpu_total_usage: 0.25, br:{ rtp/m/r/f:950/900/50/0 }, codec:H264, ",
                       0),
            0u)
      << line;
  for (const char* part : {", rxH/rxW:720/1280, Fps:{ rx:29, ", " }, reqKeys/rxKeys:3/0, ",
                           ", snd_pli/fir:2/1, ", ", fraction_lost:0.015, rtt:45, ",
                           ", render_stall_500(elapse/count):1750/3 model_info:, ",
                           ", video_abnormal_code:0temporal_layer_num: 2, ",
                           ", stall/incomplete ratio:0/0"}) {
    EXPECT_NE(line.find(part), std::string::npos) << part;
  }
  VideoReceiveStreamSnapshot idle;
  EXPECT_EQ(VideoRecvStreamLine(stream, VideoRecvStatsFromSnapshot(idle), false, 0), "");
  EXPECT_EQ(BoolToText(false), "0");
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

// A two-layer send stream: layer 0 carries traffic, layer 1 does not.
VideoSendStreamSnapshot TwoLayerVideoSend() {
  VideoSendStreamSnapshot v;
  v.content_type = "camera";
  v.on_demand_streams = 1;
  v.active_sim_streams = 2;
  v.padding_sent_bps = 12000;
  v.nackCount = 6;
  v.capWidth = 1920;
  v.capHeight = 1080;
  v.orignal_input_framerate = 30;
  v.bwa_input = {0.5f, 0.25f, 0.0f};
  v.bwa_result[3] = 1.5f;
  v.encoder_layers.resize(2);
  v.encoder_layers[0].codecImplementationName = "H264";
  v.encoder_layers[0].encCfgWidth = 1280;
  v.encoder_layers[0].encCfgHeight = 720;
  v.encoder_layers[0].frameWidth = 1280;
  v.encoder_layers[0].frameHeight = 720;
  v.encoder_layers[0].targetEncBitratebps = 1500000;
  v.encoder_layers[0].encBitratebps = 1400999;
  v.encoder_layers[0].avgEncodeMS = 7;
  v.encoder_layers[1].codecImplementationName = "H264";
  v.encoder_layers[1].encCfgWidth = 640;
  v.encoder_layers[1].encCfgHeight = 360;
  v.rate_layers.resize(2);
  v.rate_layers[0].framerateSent = 29;
  v.gop_layers.resize(2);
  v.gop_layers[0].encIFrameNums = 2;
  v.gop_layers[0].sim_requested_key_frames = 1;
  v.gop_layers[0].sim_enc_iframe_qp = 30;
  v.gop_layers[0].sim_enc_pframe_qp = 33;
  v.send_layers.resize(2);
  v.send_layers[0].mediaBitratebps = 1300000;
  v.send_layers[0].retransmitBitratebps = 40000;
  v.send_layers[0].fecBitratebps = 60000;
  v.send_layers[0].sendRtpPackets = 480;
  return v;
}

TEST(ReportLinesTest, VideoSendStreamWritesItsLinesPerLayer) {
  const VXReportStream stream{5, "cam", "me", 777, false};
  const VideoSendStreamSnapshot snapshot = TwoLayerVideoSend();
  const std::vector<VXReportLine> lines =
      VideoSendStreamLines(stream, VideoSendStatsFromSnapshot(snapshot), true, 0.5);
  // The second layer carries no traffic: no line of its own.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "track_id:5 type:VideoSend stream_id:cam send_id:me ssrc:777");
  EXPECT_TRUE(lines[0].always_info);
  EXPECT_FALSE(lines[1].always_info);
  const std::string& demand = lines[1].text;
  EXPECT_EQ(demand.rfind("+++on_demand: 1 perf_active: 0 active_sim: 2 content:camera is_p2p:1, "
                         "cpu_total_usage: 0.5 sim{ encoder: H264;H264; target_width: 1280;640; "
                         "target_height: 720;360; target_kbps: 1500;0; output_kbps: 1400;0; ",
                         0),
            0u)
      << demand;
  for (const char* part :
       {" iframe_count: 2;0; ", " iframe_request_count: 1;0; pframe_QP: 33;0; Iframe_QP: 30;0; ",
        " framedrop_count:{ capture: 0;0; ", " pacer_oversize: 0;0;};;} duplicate_frame_drop_count: 0",
        " elapse(pre_enc/enc/net):0/7/0 ", " framerate_sent:29 media_bitrate:1300000 fec_bitrate:60000 "
        "retran_bitrate:40000 "}) {
    EXPECT_NE(demand.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(lines[2].text,
            "STAT_VTX_STRM, netMOS: 5, ssrc: 0, br: { rtp/m/r/f: 1400/1300/40/60, enc: 1400, "
            "pdrop: 0, pad: 12 }, codec: H264, txFps: 29, txH/txW: 720/1280, keys: { "
            "tx/req/preq/pdrop: 2/1/0/0 }, pkt: 480, encMs: 7, exp_q/avg_q: 0/0, avg_max/min: "
            "0/0, exp_max/min: 0/0, dropframe: 0, framePacing: 0, PSNR: { i/p/pSR/pBic: 0/0/0/0 "
            "}, iQP/pQP: 30/33, nacks: 6, frameInfo: { pauseCnt/Ms: 0/0 unackFrame/Pkt: 0/0 "
            "pause/free: 0/0 resendPeriod:0 }, seqgap: { m/f/r: 0/0/0 }, fb_limit_cnt: 0");

  // Without layers: the summary's labels stand together, no layer line.
  VideoSendStreamSnapshot bare;
  const std::vector<VXReportLine> none =
      VideoSendStreamLines(stream, VideoSendStatsFromSnapshot(bare), false, 0);
  ASSERT_EQ(none.size(), 2u);
  EXPECT_NE(none[1].text.find("sim{ encoder:  target_width:  target_height:  target_kbps: "), std::string::npos);
}

TEST(ReportLinesTest, VideoSendSessionSumsTheLayersWithTraffic) {
  const VXReportStream stream{5, "cam", "me", 777, true};
  const VideoSendStreamSnapshot snapshot = TwoLayerVideoSend();
  TransportStatsSnapshot transport;
  transport.send_net_loss_percent = 250;
  bool traffic = false;
  const VXSendSessionStats session = BuildVideoSendSession(
      stream, VideoSendStatsFromSnapshot(snapshot), snapshot, transport, &traffic);
  EXPECT_TRUE(traffic);
  EXPECT_EQ(SendSessionLine(true, session, false),
            "STAT_VTX_SESS_SHARE, br: { rtp/m/r/f: 1400/1300/40/60, max: 0, avail: 0, down: 0, "
            "pad: 0 }, trans: 1, rtt: 0, jitter: 0, loss/rloss: 2.5/0, Qdelay/relatDelay: 0/0, "
            "capW/capH: 1920/1080, capFps: 30, bwa: { in_m/p/r/f: 0/0.5/0.25/0 target_p/r/f: "
            "0/0/0 ratio_enc/fec: 1.5 }");
  BuildVideoSendSession(stream, VideoSendStatsFromSnapshot(VideoSendStreamSnapshot()),
                        VideoSendStreamSnapshot(), transport, &traffic);
  EXPECT_FALSE(traffic);
}

}  // namespace
}  // namespace vexa
