// The per-stream producers over a real statistics store: which entries make
// records, the conversions, sums and packed values of the audio records, and
// the active layer, per-layer lists and simulcast texts of the video ones.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/vx_stats_snapshots.h"
#include "src/vexa/engine/webrtc/pc/rtc_stats_collector.h"
#include "src/vexa/engine/webrtc/pc/stream_stats_producers.h"
#include "webrtc/api/stats/rtcstats_objects.h"

namespace webrtc {
namespace {

constexpr int64_t kStamp = 1700000000000000;

StreamInfoEntry Entry(uint32_t track_id, uint32_t ssrc, bool is_screen = false) {
  return StreamInfoEntry{track_id, "stream", "sender" + std::to_string(track_id), "", ssrc,
                         is_screen};
}

template <typename T>
const T& Only(const StreamStatsList& list) {
  EXPECT_EQ(list.size(), 1u);
  const T* record = dynamic_cast<const T*>(list.at(0).get());
  EXPECT_NE(record, nullptr);
  return *record;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(StreamStatsProducers, WhichStreamsWithoutEngineStatisticsStillGetRecords) {
  vexa::VXReportManager store;
  const std::vector<StreamInfoEntry> entries = {Entry(3, 3333)};
  struct Case {
    const char* producer;
    void (*produce)(const vexa::VXReportManager&, const std::vector<StreamInfoEntry>&, int64_t,
                    StreamStatsList*);
    const char* id;  // empty: the entry is skipped
  };
  const Case cases[] = {
      {"local audio track", ProduceLocalAudioTrackStats, ""},
      {"outbound audio", ProduceOutboundAudioStreamStats, ""},
      {"remote audio track", ProduceRemoteAudioTrackStats, "RTCMediaStreamTrack_receiver_3"},
      {"inbound audio", ProduceInboundAudioStreamStats, "RTCInboundRTPAudioStream_3333"},
      {"local video track", ProduceLocalVideoTrackStats, "RTCMediaStreamTrack_sender_3"},
      {"outbound video", ProduceOutboundVideoStreamStats, "RTCOutboundRTPVideoStream_3333"},
      {"remote video track", ProduceRemoteVideoTrackStats, ""},
      {"inbound video", ProduceInboundVideoStreamStats, ""},
  };
  for (const Case& c : cases) {
    StreamStatsList out;
    c.produce(store, entries, kStamp, &out);
    if (std::string(c.id).empty()) {
      EXPECT_TRUE(out.empty()) << c.producer;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.producer;
    EXPECT_EQ(out[0]->id(), c.id) << c.producer;
    EXPECT_EQ(out[0]->timestamp_us(), kStamp) << c.producer;
  }
  // The initial snapshot's values, the entry's ssrc and ids.
  StreamStatsList remote;
  ProduceRemoteAudioTrackStats(store, entries, kStamp, &remote);
  const auto& track = Only<RTCMediaStreamTrackStats>(remote);
  EXPECT_EQ(*track.audioLevel, 127.0);
  EXPECT_EQ(*track.codecName, "null");
  EXPECT_EQ(*track.trackIdentifier, "sender3");
  EXPECT_EQ(*track.kind, "audio");
  StreamStatsList inbound;
  ProduceInboundAudioStreamStats(store, entries, kStamp, &inbound);
  const auto& rtp = Only<RTCInboundRTPStreamStats>(inbound);
  EXPECT_EQ(*rtp.ssrc, 3333u);
  EXPECT_EQ(*rtp.trackId, "RTCMediaStreamTrack_receiver_3");
  EXPECT_TRUE(*rtp.isRemote);
}

TEST(StreamStatsProducers, RecordsFollowTheEntriesInOrder) {
  vexa::VXReportManager store;
  for (uint32_t id : {5u, 2u, 9u}) store.StoreAudioSendSnapshot(id, vexa::AudioSendStreamSnapshot{});
  StreamStatsList out;
  ProduceOutboundAudioStreamStats(store, {Entry(5, 50), Entry(7, 70), Entry(2, 20), Entry(9, 90)},
                                  kStamp, &out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]->id(), "RTCOutboundRTPAudioStream_50");
  EXPECT_EQ(out[1]->id(), "RTCOutboundRTPAudioStream_20");
  EXPECT_EQ(out[2]->id(), "RTCOutboundRTPAudioStream_90");
}

TEST(StreamStatsProducers, PackDecimalTripleKeepsThreeDecimalPlaces) {
  struct Case {
    uint32_t a, b, c, packed;
  };
  for (const Case& c : {Case{1234, 560, 78, 1235607}, Case{10000, 0, 0, 10000},
                        Case{9990, 990, 990, 0}, Case{9, 9, 9, 0}, Case{19, 1000, 15, 10101}}) {
    EXPECT_EQ(PackDecimalTriple(c.a, c.b, c.c), c.packed) << c.a << " " << c.b << " " << c.c;
  }
}

TEST(StreamStatsProducers, RemoteAudioTrackConvertsVolumeAndSampleCounts) {
  struct Case {
    int32_t volume;
    uint32_t dec_sample_rate;
    double expected_volume;
    uint64_t conceal_ms, accelerate_ms, preemptive_ms;
  };
  // 4800, 960 and 48 samples.
  for (const Case& c : {Case{32767, 48000, 255.0, 100, 20, 1}, Case{100, 16000, 0.0, 300, 60, 3},
                        Case{-32767, 0, -255.0, 0, 0, 0}}) {
    vexa::VXReportManager store;
    vexa::AudioReceiveStreamSnapshot s;
    s.volume = c.volume;
    s.decSampleRate = c.dec_sample_rate;
    s.concealedSamples = 4800;
    s.accelerated_samples = 960;
    s.preemptive_samples = 48;
    s.decDuration = 12.9;
    s.playback_volume = -3.7f;
    s.totalSamplesDuration = 2.5;
    store.StoreAudioRecvSnapshot(1, s);
    StreamStatsList out;
    ProduceRemoteAudioTrackStats(store, {Entry(1, 10, true)}, kStamp, &out);
    const auto& t = Only<RTCMediaStreamTrackStats>(out);
    EXPECT_EQ(*t.volume, c.expected_volume) << c.volume;
    ASSERT_TRUE(t.conceal_ms.is_defined() && t.accelerate_ms.is_defined() &&
                t.preemptive_ms.is_defined());
    EXPECT_EQ(*t.conceal_ms, c.conceal_ms) << c.dec_sample_rate;
    EXPECT_EQ(*t.accelerate_ms, c.accelerate_ms) << c.dec_sample_rate;
    EXPECT_EQ(*t.preemptive_ms, c.preemptive_ms) << c.dec_sample_rate;
    EXPECT_EQ(*t.decDuration, 12u);
    EXPECT_EQ(*t.playback_volume, -3);
    EXPECT_EQ(*t.totalSamplesDuration, 2.5);
    EXPECT_FALSE(t.totalSamplesDuration_2.is_defined());
    EXPECT_EQ(*t.decSampleRate, c.dec_sample_rate);
    EXPECT_TRUE(*t.is_share);
  }
}

TEST(StreamStatsProducers, LocalAudioTrackReadsTheStreamAndItsCapturePart) {
  vexa::VXReportManager store;
  vexa::AudioSendStreamSnapshot s;
  s.capture.volume = 100.0;
  s.capture.agcMode = 3;
  s.capture.aec_type_switch_enable = true;
  s.capture.totalSamplesDuration = 4.25;
  s.capture.record_volume = 87.9f;
  s.capture.recordSampleRate = 48000;
  s.capture.audioLayer = "core";
  s.encInputSampleRate = 44100;
  s.codecName = "opus";
  store.StoreAudioSendSnapshot(2, s);
  StreamStatsList out;
  ProduceLocalAudioTrackStats(store, {Entry(2, 20)}, kStamp, &out);
  const auto& t = Only<RTCMediaStreamTrackStats>(out);
  EXPECT_EQ(t.id(), "RTCMediaStreamTrack_sender_2");
  EXPECT_NEAR(*t.volume, 0.778, 0.001);
  EXPECT_EQ(*t.agcMode_2, 3u);
  EXPECT_FALSE(t.agcMode.is_defined());
  EXPECT_TRUE(*t.aec_type_switch_enable);
  EXPECT_TRUE(*t.aec_type_switch_enable_2);
  EXPECT_EQ(*t.totalSamplesDuration, 4.25);
  EXPECT_FALSE(t.totalSamplesDuration_2.is_defined());
  EXPECT_EQ(*t.record_volume, 87);
  EXPECT_EQ(*t.recordSampleRate, 48000);
  EXPECT_EQ(*t.audioLayer, "core");
  EXPECT_EQ(*t.encInputSampleRate, 44100);
  EXPECT_EQ(*t.codecName, "opus");
  EXPECT_EQ(*t.playback_level, 127);  // a capture default
  EXPECT_FALSE(t.conceal_ms.is_defined());
}

TEST(StreamStatsProducers, OutboundAudioSumsPacksAndWritesMediaBitrateTwice) {
  vexa::VXReportManager store;
  vexa::AudioSendStreamSnapshot s;
  s.mediaBitratebps = 32000;
  s.fecBitratebps = 4000;
  s.retransmitBitratebps = 1000;
  s.totalBandwidth = 1234.9;
  s.bandwidth = 900.5;
  s.net_jitter = 7;
  s.enc_rtf = 2.1;
  s.send_delay_a = 5;
  s.send_delay_b = 6;
  s.bwa_input_a = 1234;
  s.bwa_input_b = 560;
  s.bwa_input_c = 78;
  s.bwa_result_a = 1234;
  s.bwa_result_b = 560;
  s.bwa_result_c = 78;
  s.bwa_result_d = 9;
  s.packetsSent = 77;
  store.StoreAudioSendSnapshot(4, s);
  vexa::TransportStatsSnapshot transport;
  transport.send_net_loss_percent = 25;
  transport.send_residual_loss_percent = 3;
  transport.send_qdelay_jitter = -4;
  transport.gcc_ack_bitrate = 640;
  store.StoreTransportSnapshot(transport);
  StreamStatsList out;
  ProduceOutboundAudioStreamStats(store, {Entry(4, 4444)}, kStamp, &out);
  const auto& r = Only<RTCOutboundRTPStreamStats>(out);
  EXPECT_EQ(*r.trackId, "RTCMediaStreamTrack_sender_4");
  EXPECT_EQ(*r.ssrc, 4444u);
  EXPECT_FALSE(*r.isRemote);
  EXPECT_EQ(*r.mediaType, "audio");
  EXPECT_EQ(*r.mediaBitratebps, 32000);
  EXPECT_EQ(*r.mediaBitratebps_2, 32000);
  EXPECT_EQ(Occurrences(r.ToJson(), "\"mediaBitratebps\":32000"), 2u) << r.ToJson();
  EXPECT_EQ(*r.sent_bitrate, 37000u);
  EXPECT_EQ(*r.totalBandwidth, 1234u);
  EXPECT_EQ(*r.gcc_send_bitrate, 900.5);
  EXPECT_EQ(*r.net_jitter, 7.0);
  EXPECT_EQ(*r.sendside_total_delay, 14u);  // ceil(2.1) + 5 + 6
  EXPECT_EQ(*r.bwa_input, 1235607u);
  EXPECT_EQ(*r.bwa_result, PackDecimalQuad(1234, 560, 78, 9));
  EXPECT_EQ(*r.fraction_net_loss_ratio, 0.25);
  EXPECT_EQ(*r.residual_loss_ratio, 0.03);
  EXPECT_EQ(*r.qos_qdelay_jitter, -4);
  EXPECT_EQ(*r.gcc_ack_bitrate, 640u);
  EXPECT_EQ(*r.packetsSent, 77u);
}

TEST(StreamStatsProducers, InboundAudioScalesJitterAndSumsTheReceiveBitrates) {
  vexa::VXReportManager store;
  vexa::AudioReceiveStreamSnapshot s;
  s.jitter = 25;
  s.recvFecBitratebps = 1000;
  s.recvRetransmitBitratebps = 200;
  s.recvMediaBitratebps = 30000;
  s.recv_bitrate = 99;  // another total: not used
  s.decoder_rtf = 0.2;
  s.recv_delay_a = 40;
  s.longTimeLostRate = 3.9;
  s.totalBandwidth = 77.7;
  s.stall_start_time = {100, 200};
  s.stall_segment_duration = {5, 6};
  s.jitterBufferMS = 60;
  store.StoreAudioRecvSnapshot(6, s);
  vexa::TransportStatsSnapshot transport;
  transport.recv_net_loss_percent = 50;
  transport.downlink_send_side_bwe_kbps = 1500;
  transport.recv_qdelay_jitter = 9;
  transport.srtp_unprotect_errors = 2;
  store.StoreTransportSnapshot(transport);
  StreamStatsList out;
  ProduceInboundAudioStreamStats(store, {Entry(6, 6666)}, kStamp, &out);
  const auto& r = Only<RTCInboundRTPStreamStats>(out);
  EXPECT_EQ(*r.jitter, static_cast<double>(25.0f / 1000.0f));
  EXPECT_NEAR(*r.jitter, 0.025, 1e-7);
  EXPECT_EQ(*r.recv_bitrate, 31200u);
  EXPECT_EQ(*r.recvside_total_delay, 41u);
  EXPECT_EQ(*r.longTimeLostRate, 3);
  EXPECT_EQ(*r.totalBandwidth, 77u);
  EXPECT_EQ(*r.gcc_recv_bitrate, 77u);
  EXPECT_EQ(*r.stall_start_time, (std::vector<int64_t>{100, 200}));
  EXPECT_EQ(*r.stall_segment_duration, (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(*r.fraction_net_loss_ratio, 0.5);
  EXPECT_EQ(*r.downlinkSendSideBwe, 1500000u);
  EXPECT_EQ(*r.qos_qdelay_jitter, 9);
  EXPECT_EQ(*r.srtp_unprotect_errors, 2u);
  EXPECT_EQ(*r.jitterBufferMS, 60u);
}

// ---- video ----

// A local video stream of three layers with the given flags, configured
// sizes and temporal layer counts.
vexa::VideoSendStreamSnapshot ThreeLayers(std::vector<bool> flags,
                                          std::vector<std::pair<uint32_t, uint32_t>> sizes) {
  vexa::VideoSendStreamSnapshot s;
  s.active_layers = std::move(flags);
  for (size_t i = 0; i < sizes.size(); ++i) {
    vexa::VideoSendEncoderLayer enc;
    enc.encCfgWidth = sizes[i].first;
    enc.encCfgHeight = sizes[i].second;
    enc.frameWidth = sizes[i].first;
    enc.frameHeight = sizes[i].second;
    enc.temporal_layer_nums = static_cast<uint32_t>(i + 1);
    enc.codecImplementationName = "impl" + std::to_string(i);
    enc.encBitratebps = static_cast<int32_t>(100 * (i + 1));
    enc.encInputFrameNums = static_cast<uint32_t>(10 + i);
    enc.encode_parse_stream = static_cast<uint32_t>(70 + i);
    enc.externalCfgParams = {static_cast<uint32_t>(i), 2, 3500, 4, 5};
    enc.pre_enc_stall = static_cast<uint32_t>(i);
    enc.post_enc_stall = static_cast<uint32_t>(i + 10);
    enc.send_ltr_info_ext = {1, 2, 3, 4, 900};
    s.encoder_layers.push_back(enc);
    vexa::VideoSendRateLayer rate;
    rate.framerateSent = static_cast<uint32_t>(15 * (i + 1));
    s.rate_layers.push_back(rate);
    vexa::VideoSendGopLayer gop;
    gop.encIFrameNums = static_cast<uint32_t>(i + 1);
    gop.enc_gop_size = static_cast<uint32_t>(60 + i);
    gop.sim_enc_qp_variance = 0.5 * static_cast<double>(i);
    s.gop_layers.push_back(gop);
    vexa::VideoSendLayer send;
    send.retransmitBitratebps = 500;
    send.rtx_bitrate_base = static_cast<uint32_t>(100 * i);
    send.mediaBitratebps = static_cast<uint32_t>(1000 * (i + 1));
    send.fecBitratebps = 10;
    send.bytesSent = 1000;
    send.net_send_stall_500 = static_cast<uint32_t>(i + 20);
    send.net_send_stall = static_cast<uint32_t>(i + 30);
    s.send_layers.push_back(send);
    s.codec_names.push_back(i == 2 ? "QVC1" : "H264");
    s.iframe_psnr.push_back(static_cast<int32_t>(40 + i));
    s.pframe_psnr.push_back(static_cast<int32_t>(35 + i));
  }
  return s;
}

TEST(StreamStatsProducers, LocalVideoTrackDescribesTheActiveLayerAndListsEveryLayer) {
  using Sizes = std::vector<std::pair<uint32_t, uint32_t>>;
  const Sizes standard = {{320, 180}, {640, 360}, {1280, 720}};
  struct Case {
    const char* name;
    std::vector<bool> flags;
    Sizes sizes;
    std::string streams, resolution, codec, implementation;
    int32_t temporal;
    uint32_t active_width;
    std::vector<uint32_t> widths;
  };
  const Case cases[] = {
      {"two active", {false, true, true}, standard, "640x360+1280x720",
       "320x180+640x360+1280x720", "H264+QVC1", "impl1+impl2", 321, 640, {320, 640, 1280}},
      {"none active", {false, false, false}, standard, "", "320x180+640x360+1280x720", "", "", 321,
       320, {320, 640, 1280}},
      {"zero width", {true, true, true}, {{320, 180}, {0, 360}, {1280, 720}}, "320x180+1280x720",
       "320x180+0x360+1280x720", "H264+QVC1", "impl0+impl2", 301, 320, {320, 0, 1280}},
      {"one layer", {true}, {{640, 360}}, "640x360", "640x360", "H264", "impl0", 1, 640, {640}},
  };
  for (const Case& c : cases) {
    vexa::VXReportManager store;
    store.StoreVideoSendSnapshot(8, ThreeLayers(c.flags, c.sizes));
    StreamStatsList out;
    ProduceLocalVideoTrackStats(store, {Entry(8, 80)}, kStamp, &out);
    const auto& t = Only<RTCMediaStreamTrackStats>(out);
    EXPECT_EQ(*t.kind, "video") << c.name;
    EXPECT_EQ(*t.simulcastStreams, c.streams) << c.name;
    EXPECT_TRUE(t.simulcastStreams.is_defined()) << c.name;
    EXPECT_EQ(*t.simulcast_resolution, c.resolution) << c.name;
    EXPECT_EQ(*t.temporal_layer_nums, c.temporal) << c.name;
    ASSERT_TRUE(t.codecName.is_defined()) << c.name;
    EXPECT_EQ(*t.codecName, c.codec) << c.name;
    EXPECT_EQ(*t.codecImplementationName, c.implementation) << c.name;
    EXPECT_EQ(*t.frameWidth, c.active_width) << c.name;
    EXPECT_EQ(*t.sim_enc_width, c.widths) << c.name;
    EXPECT_EQ(*t.sim_request_width, c.widths) << c.name;
    EXPECT_EQ(t.sim_enc_bps->size(), c.widths.size()) << c.name;
    EXPECT_FALSE(t.sim_enc_ms.is_defined()) << c.name;
    EXPECT_EQ(*t.encode_parse_stream, std::vector<uint32_t>{70}) << c.name;  // layer 0's
    EXPECT_EQ(t.send_ltr_info_ext->back(), 10u) << c.name;
  }
  // The per-layer lists and texts of the first case in full.
  vexa::VXReportManager store;
  store.StoreVideoSendSnapshot(8, ThreeLayers({false, true, true}, standard));
  StreamStatsList out;
  ProduceLocalVideoTrackStats(store, {Entry(8, 80)}, kStamp, &out);
  const auto& t = Only<RTCMediaStreamTrackStats>(out);
  EXPECT_EQ(*t.sim_enc_bps, (std::vector<int32_t>{100, 200, 300}));
  EXPECT_EQ(*t.sim_enc_framerate, (std::vector<int32_t>{15, 30, 45}));
  EXPECT_EQ(*t.sim_rtx_bitrate, (std::vector<uint32_t>{500, 400, 300}));
  EXPECT_EQ(*t.sim_media_bitrate, (std::vector<uint32_t>{1000, 2000, 3000}));
  EXPECT_EQ(*t.sim_iframe_psnr, (std::vector<uint32_t>{40, 41, 42}));
  EXPECT_EQ(*t.sim_transmitted_key_frames, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(*t.sim_enc_qp_variance, (std::vector<double>{0.0, 0.5, 1.0}));
  EXPECT_EQ(*t.externalCfgParams, "0x2x4x3x5+1x2x4x3x5+2x2x4x3x5");
  EXPECT_EQ(*t.pre_enc_stall, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(*t.post_enc_stall, (std::vector<uint32_t>{10, 11, 12}));
  EXPECT_EQ(*t.encInputFrameNums, 11u);
  EXPECT_EQ(*t.encIFrameNums, 2u);
  EXPECT_EQ(*t.enc_gop_size, 61u);
  EXPECT_FALSE(t.preEncDelay.is_defined());  // no delay layers
  EXPECT_FALSE(t.decoder_name.is_defined());  // no decoder figures
}

TEST(StreamStatsProducers, ShortPerLayerListsReadAsZeroNotPastTheirEnd) {
  // Two encoder and rate layers, but no GOP, send or PSNR entries at all.
  vexa::VideoSendStreamSnapshot s = ThreeLayers({true, true}, {{320, 180}, {640, 360}});
  s.gop_layers.clear();
  s.send_layers.clear();
  s.iframe_psnr.clear();
  s.codec_names.resize(1);
  vexa::VXReportManager store;
  store.StoreVideoSendSnapshot(2, s);
  StreamStatsList out;
  ProduceLocalVideoTrackStats(store, {Entry(2, 20)}, kStamp, &out);
  const auto& t = Only<RTCMediaStreamTrackStats>(out);
  EXPECT_EQ(*t.sim_enc_width, (std::vector<uint32_t>{320, 640}));
  EXPECT_EQ(*t.sim_media_bitrate, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(*t.sim_iframe_psnr, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(*t.sim_pframe_psnr, (std::vector<uint32_t>{35, 36}));
  EXPECT_EQ(*t.codecName, "H264+");
  EXPECT_FALSE(t.encIFrameNums.is_defined());
}

TEST(StreamStatsProducers, LocalVideoTrackCopiesDecoderFiguresOnlyWhenPresent) {
  for (bool has : {false, true}) {
    vexa::VideoSendStreamSnapshot s;
    s.has_decode_info = has;
    s.decoder_name = "dec";
    s.dec_input_frames = 30;
    s.decInputIFrames = 4;
    vexa::VXReportManager store;
    store.StoreVideoSendSnapshot(1, s);
    StreamStatsList out;
    ProduceLocalVideoTrackStats(store, {Entry(1, 1)}, kStamp, &out);
    const auto& t = Only<RTCMediaStreamTrackStats>(out);
    EXPECT_EQ(t.decoder_name.is_defined(), has);
    EXPECT_EQ(t.decInputPFrames.is_defined(), has);
    if (has) EXPECT_EQ(*t.decInputPFrames, 26u);
    // Without layers: empty texts and lists, still defined.
    EXPECT_TRUE(t.simulcast_resolution.is_defined());
    EXPECT_TRUE(t.externalCfgParams->empty());
    EXPECT_TRUE(t.sim_enc_width->empty());
    EXPECT_FALSE(t.frameWidth.is_defined());
  }
}

TEST(StreamStatsProducers, OutboundVideoSumsTheSendLayersAndTakesTheActiveOnesFigures) {
  vexa::VideoSendStreamSnapshot s = ThreeLayers({false, true, true}, {{320, 180}, {640, 360}, {1280, 720}});
  s.drop_layers = {{1, 2, 3, 4, 5, 6}, {11, 12, 13, 14, 15, 16}};
  s.rtx_durations = {4, 9, 2};
  s.pacer_queues = {{7}, {3}};
  s.api_quality_modes = {1, 2, 3};
  s.targetProtectionBitratebps = 111;
  s.targetPacketizationBitratebps = 222;
  s.bwa_input = {1234.9f, 560.2f, 78.0f};
  vexa::VXReportManager store;
  store.StoreVideoSendSnapshot(8, s);
  StreamStatsList out;
  ProduceOutboundVideoStreamStats(store, {Entry(8, 80)}, kStamp, &out);
  const auto& r = Only<RTCOutboundRTPStreamStats>(out);
  EXPECT_EQ(*r.mediaType, "video");
  EXPECT_EQ(*r.mediaBitratebps, 6000);  // 1000 + 2000 + 3000
  EXPECT_FALSE(r.mediaBitratebps_2.is_defined());
  EXPECT_EQ(*r.bytesSent, 3000u);
  EXPECT_EQ(*r.retransmitBitratebps, 1500);
  EXPECT_EQ(*r.sent_bitrate, 2510u);  // layer 1: 500 + 2000 + 10
  EXPECT_EQ(*r.net_send_stall_500, 21u);
  EXPECT_EQ(*r.net_send_stall, (std::vector<uint32_t>{30, 31, 32}));
  EXPECT_EQ(*r.framesDroppedByCapturer, 11u);
  EXPECT_EQ(*r.frames_dropped_due_to_pacer, 16u);
  EXPECT_EQ(*r.frames_dropby_capturer, (std::vector<uint32_t>{1, 11}));
  EXPECT_EQ(*r.frames_drop_feedback_by_pacer, (std::vector<uint32_t>{6, 16}));
  EXPECT_EQ(*r.encBitratebps, 200);
  EXPECT_EQ(*r.framerateSent, 30u);
  EXPECT_EQ(*r.lastGop, 61u);
  EXPECT_EQ(*r.apiQualityMode, 2u);
  EXPECT_FALSE(r.pushStreamBufferTime.is_defined());
  EXPECT_EQ(*r.max_rtx_duration, 9u);
  EXPECT_EQ(*r.max_rtx_times, 0u);
  EXPECT_EQ(*r.pacer_queue_delay, 7u);
  EXPECT_EQ(*r.targetProtectionBitratebps, 111);
  EXPECT_EQ(*r.targetPacketizationBitratebps, 222);
  EXPECT_EQ(*r.bwa_input, 1235607u);
  EXPECT_EQ(*r.bwa_result, PackDecimalQuad(0, 0, 0, 1));

  // No send layers: the sums and stalls stay undefined, the stall list is
  // empty; the maxima are 0.
  vexa::VideoSendStreamSnapshot bare;
  store.StoreVideoSendSnapshot(9, bare);
  StreamStatsList none;
  ProduceOutboundVideoStreamStats(store, {Entry(9, 90)}, kStamp, &none);
  const auto& n = Only<RTCOutboundRTPStreamStats>(none);
  EXPECT_FALSE(n.bytesSent.is_defined());
  EXPECT_FALSE(n.mediaBitratebps.is_defined());
  EXPECT_FALSE(n.net_send_stall_500.is_defined());
  EXPECT_FALSE(n.sent_bitrate.is_defined());
  ASSERT_TRUE(n.net_send_stall.is_defined());
  EXPECT_TRUE(n.net_send_stall->empty());
  EXPECT_TRUE(n.frames_dropby_encoder->empty());
  EXPECT_EQ(*n.max_rtx_duration, 0u);
  EXPECT_EQ(*n.pacer_queue_delay, 0u);
}

TEST(StreamStatsProducers, RemoteVideoStallsComeFromTheRendererOrTheScreenCounter) {
  struct Case {
    bool is_screen;
    uint32_t render_stall_300, stuck_screen, times, length;
  };
  for (const Case& c : {Case{false, 5012, 7003, 12, 5}, Case{true, 5012, 7003, 3, 7}}) {
    vexa::VideoReceiveStreamSnapshot s;
    s.render_stall_300 = c.render_stall_300;
    s.stuck_screen = c.stuck_screen;
    s.dec_input_frames = 50;
    s.decInputIFrames = 5;
    s.netRecvDelay = 90;
    s.video_take_start = 30;
    s.jitterbuffer_out_bitrate = 800;
    s.sync_ntp_offset_first = -5;
    s.sync_ntp_offset_second = 6;
    s.codecName = "H264";
    vexa::VXReportManager store;
    store.StoreVideoRecvSnapshot(3, s);
    StreamStatsList out;
    ProduceRemoteVideoTrackStats(store, {Entry(3, 30, c.is_screen)}, kStamp, &out);
    const auto& t = Only<RTCMediaStreamTrackStats>(out);
    EXPECT_EQ(*t.stuck_times, c.times) << c.is_screen;
    EXPECT_EQ(*t.stuck_length, c.length) << c.is_screen;
    EXPECT_EQ(*t.decInputPFrames, 45u);
    EXPECT_EQ(*t.videoTakeDelay, 60u);
    EXPECT_EQ(*t.video_dec_bitrate, 800u);
    EXPECT_EQ(*t.sync_ntp_offset_ms, (std::vector<int64_t>{-5, 6}));
    EXPECT_EQ(*t.video_dec_pixelformat, std::vector<uint32_t>{0});
    EXPECT_EQ(*t.codecName, "H264");
    EXPECT_EQ(*t.render_stall_300, c.render_stall_300);
  }
}

TEST(StreamStatsProducers, InboundVideoConvertsRatesAndGroups) {
  vexa::VideoReceiveStreamSnapshot s;
  s.framerateRcvd = 29.9;
  s.framerateDecoderInput = 24.6;
  s.jitter = 25;
  s.fec_recovered = 4;
  s.recvMediaBitratebps = 1000;
  s.recvFecBitratebps = 20;
  s.recvRetransmitBitratebps = 3;
  s.rev_ltr_info = {1, 2, 3, 4};
  s.rev_rtp_info = {7, 8, 900};
  s.frame_interval_changes = {1, 2, 3, 4, 5};
  s.pliCount = 6;
  vexa::VXReportManager store;
  store.StoreVideoRecvSnapshot(3, s);
  vexa::TransportStatsSnapshot transport;
  transport.video_stall_threshold = 400;
  store.StoreTransportSnapshot(transport);
  StreamStatsList out;
  ProduceInboundVideoStreamStats(store, {Entry(3, 33)}, kStamp, &out);
  const auto& r = Only<RTCInboundRTPStreamStats>(out);
  EXPECT_EQ(r.id(), "RTCInboundRTPVideoStream_33");
  EXPECT_EQ(*r.framerateRcvd, 29u);
  EXPECT_EQ(*r.intervalFramesSeen, 29u);
  EXPECT_EQ(*r.framerateDecoderInput, 24u);
  EXPECT_EQ(*r.jitter, 25.0);  // not scaled
  EXPECT_EQ(*r.recovered_fec_packets, 4u);
  EXPECT_EQ(*r.fec_recovered, 4u);
  EXPECT_EQ(*r.recv_bitrate, 1023u);
  EXPECT_EQ(*r.rev_ltr_info, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(*r.rev_rtp_info, (std::vector<uint32_t>{7, 8, 10}));
  EXPECT_EQ(*r.frame_interval_changes, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(*r.video_stall_threshold, 400u);
  EXPECT_EQ(*r.pliCount, 6u);
}

}  // namespace
}  // namespace webrtc
