// Track records of the global context: registration by kind, lookups, park
// and re-activation, removal, and all of it from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"

namespace vexa {
namespace {

// Which of the ten tables hold a record for `id`, as a bit mask in table order.
uint32_t TablesHolding(const VXGlobalContext& c, int32_t id) {
  const bool found[] = {
      c.find_track_info(id) != nullptr,        c.find_pipeline_info(id) != nullptr,
      c.find_audio_send_info(id) != nullptr,   c.find_audio_recv_info(id) != nullptr,
      c.find_audio_encode_info(id) != nullptr, c.find_audio_recv_stats(id) != nullptr,
      c.find_video_send_info(id) != nullptr,   c.find_video_recv_info(id) != nullptr,
      c.find_video_encode_info(id) != nullptr, c.find_video_decode_info(id) != nullptr};
  uint32_t mask = 0;
  for (int i = 0; i < 10; ++i) mask |= found[i] ? 1u << i : 0u;
  return mask;
}

constexpr uint32_t kTrack = 1 << 0, kPipeline = 1 << 1, kAudioSend = 1 << 2,
                   kAudioRecv = 1 << 3, kAudioEncode = 1 << 4, kAudioStats = 1 << 5,
                   kVideoSend = 1 << 6, kVideoRecv = 1 << 7, kVideoEncode = 1 << 8,
                   kVideoDecode = 1 << 9;

TEST(GlobalContextTest, EachKindRegistersAndRemovesItsTables) {
  struct Case {
    const char* what;
    std::function<void(VXGlobalContext&, int32_t)> add;
    int32_t kind;
    uint32_t tables;
    std::function<std::set<int32_t>(const VXGlobalContext&)> ids;
  };
  const Case cases[] = {
      {"audio send", [](VXGlobalContext& c, int32_t id) { c.add_audio_send_stream(id); },
       kVXAudioSendKind, kTrack | kPipeline | kAudioSend | kAudioEncode,
       [](const VXGlobalContext& c) { return c.audio_send_ids(); }},
      {"audio receive", [](VXGlobalContext& c, int32_t id) { c.add_audio_recv_stream(id); },
       kVXAudioRecvKind, kTrack | kPipeline | kAudioRecv | kAudioStats,
       [](const VXGlobalContext& c) { return c.audio_recv_ids(); }},
      {"video send", [](VXGlobalContext& c, int32_t id) { c.add_video_send_stream(id, 3, 3); },
       kVXVideoSendKind, kTrack | kPipeline | kVideoSend | kVideoEncode,
       [](const VXGlobalContext& c) { return c.video_send_ids(); }},
      {"video receive", [](VXGlobalContext& c, int32_t id) { c.add_video_recv_stream(id, true); },
       kVXVideoRecvKind, kTrack | kPipeline | kVideoRecv | kVideoDecode,
       [](const VXGlobalContext& c) { return c.video_recv_ids(); }},
      {"inactive video receive",
       [](VXGlobalContext& c, int32_t id) { c.add_video_recv_stream(id, false); },
       kVXVideoRecvKind, kTrack | kVideoRecv,
       [](const VXGlobalContext& c) { return c.video_recv_ids(); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    VXGlobalContext context;
    EXPECT_EQ(0u, TablesHolding(context, 7));
    test.add(context, 7);
    EXPECT_EQ(test.tables, TablesHolding(context, 7));
    EXPECT_EQ(std::set<int32_t>{7}, test.ids(context));
    // A wrong kind erases only the track and pipeline records.
    context.remove_stream(9, 7);
    EXPECT_EQ(test.tables & ~(kTrack | kPipeline), TablesHolding(context, 7));
    EXPECT_EQ(std::set<int32_t>{7}, test.ids(context));
    context.remove_stream(test.kind, 7);
    EXPECT_EQ(0u, TablesHolding(context, 7));
    EXPECT_TRUE(test.ids(context).empty());
  }
}

TEST(GlobalContextTest, RecordsAreSizedToTheirLayers) {
  VXGlobalContext context;
  context.add_video_send_stream(5, 3, 3);
  const VXTrackStreamInfo* track = context.find_track_info(5);
  ASSERT_NE(nullptr, track);
  EXPECT_EQ((std::vector<uint8_t>{255, 255, 255}), track->layer_bytes_b);
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0}), track->media_ssrcs);
  EXPECT_EQ(3u, track->windows_a.size());
  EXPECT_EQ(3u, track->windows_b.size());
  const VXPipelineInfo* pipeline = context.find_pipeline_info(5);
  ASSERT_NE(nullptr, pipeline);
  EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), pipeline->groups[2].marks);
  EXPECT_EQ((std::vector<int64_t>{-1, -1, -1}), pipeline->layer_times);
  EXPECT_EQ(-1, pipeline->reset_mark);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pipeline) % 32);
  for (const auto* stalls : {&pipeline->layer_stalls_a, &pipeline->layer_stalls_b}) {
    ASSERT_EQ(3u, stalls->size());
    for (const VXStallCounter& counter : *stalls) EXPECT_EQ(500, counter.threshold());
  }

  context.add_video_send_stream(6, 2, 3);
  const VXVideoSendInfo* send = context.find_video_send_info(6);
  ASSERT_NE(nullptr, send);
  EXPECT_EQ(3u, send->encoding_params.size());
  EXPECT_EQ(2u, send->encode_params.size());
  EXPECT_EQ((std::vector<int32_t>{2147483647, 2147483647}), send->layer_upper_bounds);
  EXPECT_EQ(-1, send->active_stream_mask.load());
  EXPECT_EQ(-1, send->perf_active_streams.load());

  context.add_audio_recv_stream(8);
  EXPECT_TRUE(context.find_pipeline_info(8)->layer_ints_a.empty());
  context.add_video_send_stream(9, 0, 0);
  EXPECT_TRUE(context.find_track_info(9)->media_ssrcs.empty());
  EXPECT_TRUE(context.find_pipeline_info(9)->layer_times.empty());
  EXPECT_TRUE(context.find_pipeline_info(9)->layer_stalls_a.empty());
  EXPECT_TRUE(context.find_pipeline_info(9)->layer_stalls_b.empty());
  EXPECT_TRUE(context.find_pipeline_info(8)->layer_stalls_a.empty());
}

TEST(GlobalContextTest, ResizingKeepsResizedListsAndRefillsTheOthers) {
  VXGlobalContext context;
  context.add_track_info(1, 2);
  VXTrackStreamInfo* track = context.find_track_info(1);
  track->media_ssrcs = {11, 12};
  track->layer_ints_b = {21, 22};
  context.add_track_info(1, 3);
  EXPECT_EQ(track, context.find_track_info(1));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0}), track->media_ssrcs);
  EXPECT_EQ((std::vector<int32_t>{21, 22, 0}), track->layer_ints_b);
  EXPECT_EQ((std::vector<uint8_t>{255, 255, 255}), track->layer_bytes_b);
  EXPECT_EQ(5u, track->windows_a.size());
}

TEST(GlobalContextTest, RegisteringTwiceKeepsTheFirstRecords) {
  VXGlobalContext context;
  context.add_audio_send_stream(3);
  VXAudioSendInfo* first = context.find_audio_send_info(3);
  first->audio_enc_params.bitrate = 64000;
  context.add_audio_send_stream(3);
  EXPECT_EQ(first, context.find_audio_send_info(3));
  EXPECT_EQ(64000, first->audio_enc_params.bitrate);
  EXPECT_EQ(2u, context.find_track_info(3)->windows_a.size());
}

TEST(GlobalContextTest, ParkAndActivateRecreateOnlyDecodeAndPipeline) {
  VXGlobalContext context;
  context.add_video_recv_stream(4, true);
  VXVideoRecvInfo* recv = context.find_video_recv_info(4);
  recv->codecs.push_back({96, "H264", {}});
  context.find_video_decode_info(4)->cached_frames = 9;
  context.park_video_recv_stream(4);
  EXPECT_EQ(kTrack | kVideoRecv, TablesHolding(context, 4));
  context.activate_video_recv_stream(4);
  EXPECT_EQ(kTrack | kPipeline | kVideoRecv | kVideoDecode, TablesHolding(context, 4));
  EXPECT_EQ(0, context.find_video_decode_info(4)->cached_frames.load());
  const VXVideoDecodeInfo* decode = context.find_video_decode_info(4);
  std::vector<int32_t> thresholds;
  for (const VXStallCounter& c : decode->stalls_a) thresholds.push_back(c.threshold());
  for (const VXStallCounter& c : decode->stalls_b) thresholds.push_back(c.threshold());
  for (const VXStallCounter& c : decode->stalls_by_threshold) thresholds.push_back(c.threshold());
  EXPECT_EQ((std::vector<int32_t>{500, 500, 500, 500, 500, 500, 200, 300, 400}), thresholds);
  EXPECT_EQ(recv, context.find_video_recv_info(4));
  EXPECT_EQ(1u, recv->codecs.size());
  EXPECT_EQ(std::set<int32_t>{4}, context.video_recv_ids());
}

TEST(GlobalContextTest, IdsAscendAndCountsFollowRegistrations) {
  VXGlobalContext context;
  for (int32_t id : {7, -3, 5}) context.add_video_send_stream(id, 1, 1);
  EXPECT_EQ((std::set<int32_t>{-3, 5, 7}), context.video_send_ids());
  for (int32_t id = 1; id <= 5; ++id) context.add_audio_recv_stream(id);
  EXPECT_EQ(5, context.audio_recv_count());
  context.remove_stream(kVXAudioRecvKind, 2);
  EXPECT_EQ(4, context.audio_recv_count());
}

TEST(GlobalContextTest, CodecChangesMarkEveryAudioSender) {
  VXGlobalContext context;
  context.change_audio_codec(10002);
  EXPECT_EQ(10002, context.settings().audio_send.audio_codec);
  EXPECT_TRUE(context.settings().audio_send.audio_codec_present);
  context.add_audio_send_stream(1);
  context.add_audio_send_stream(2);
  context.change_audio_codec(10001);
  EXPECT_TRUE(context.find_audio_send_info(1)->codec_changed);
  EXPECT_TRUE(context.find_audio_send_info(2)->codec_changed);
  context.change_screen_codec(1);
  EXPECT_EQ(1, context.settings().video_send.screen_codec);
  EXPECT_TRUE(context.settings().video_send.video_codec_present);
}

TEST(GlobalContextTest, WorkerPoolSizeFollowsItsSettings) {
  struct Case {
    uint32_t threads;
    float percent;
    int32_t min, max, want;
  } cases[] = {{8, 30, 1, 3, 2}, {8, 100, 1, 3, 3}, {2, 10, 1, 3, 1}, {16, 50, 1, 64, 8},
               {3, 50, 1, 8, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, VXGlobalContext::WorkerPoolSize(c.threads, c.percent, c.min, c.max))
        << c.threads << " threads at " << c.percent;
  }
  VXGlobalContext context;
  EXPECT_EQ(context.shared_worker_pool(), context.shared_worker_pool());
}

// Registration, park, re-activation and removal on writer threads while
// readers look records up; every record a reader dereferences belongs to a
// track that lives through the test, as the engine guarantees for nodes.
TEST(GlobalContextTest, TablesServeSeveralThreadsAtOnce) {
  VXGlobalContext context;
  for (int32_t id = 1000; id < 1004; ++id) context.add_video_recv_stream(id, true);
  context.add_audio_send_stream(2000);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> lookups{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&context, w] {
      for (int round = 0; round < 300; ++round) {
        const int32_t id = w * 100 + round % 50;
        context.add_audio_send_stream(id);
        context.add_video_send_stream(id + 10000, 2, 2);
        context.add_video_recv_stream(id + 20000, true);
        context.park_video_recv_stream(1000 + (round % 4));
        context.activate_video_recv_stream(1000 + (round % 4));
        context.remove_stream(kVXAudioSendKind, id);
        context.remove_stream(kVXVideoSendKind, id + 10000);
        context.remove_stream(kVXVideoRecvKind, id + 20000);
        VXPerfSamples samples;
        samples.cpu_cores = round;
        samples.thread_count = round;
        context.set_perf_samples(samples);
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        for (int32_t id = 1000; id < 1004; ++id) {
          VXVideoRecvInfo* recv = context.find_video_recv_info(id);
          ASSERT_NE(nullptr, recv);
          recv->process_option_a.fetch_add(1);
          context.find_video_decode_info(id);
          context.find_pipeline_info(id);
        }
        VXAudioSendInfo* audio = context.find_audio_send_info(2000);
        ASSERT_NE(nullptr, audio);
        audio->muted = !audio->muted.load();
        for (int32_t id : context.video_send_ids()) context.find_video_encode_info(id);
        context.audio_recv_count();
        const VXPerfSamples samples = context.perf_samples();
        ASSERT_EQ(samples.cpu_cores, samples.thread_count) << "a torn sample";
        lookups.fetch_add(1);
      }
    });
  }
  threads[0].join();
  threads[1].join();
  stop = true;
  threads[2].join();
  threads[3].join();
  EXPECT_GT(lookups.load(), 0);
  EXPECT_TRUE(context.video_send_ids().empty());
  EXPECT_EQ((std::set<int32_t>{2000}), context.audio_send_ids());
  for (int32_t id = 1000; id < 1004; ++id) {
    EXPECT_EQ(kTrack | kPipeline | kVideoRecv | kVideoDecode, TablesHolding(context, id));
  }
}

}  // namespace
}  // namespace vexa
