// The media engine's media transport: frames pushed by stream id reach the
// input node registered with the stream's audio-send track, outbound frames
// reach the application's handler; and the RTP transport observer moves a
// track with its transport's writability.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/engine/media/vx_media_transport_handler.h"
#include "src/vexa/engine/media/vx_media_transport_proxy.h"
#include "webrtc/rtc_base/network_route.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

std::unique_ptr<VXMediaTransportAudioFrame> MtFrame(std::vector<uint8_t> bytes) {
  auto frame = std::make_unique<VXMediaTransportAudioFrame>();
  auto memory = std::make_unique<VXByteMemory>(bytes.size());
  memory->append(bytes.data(), bytes.size());
  frame->buffer()->attach_memory(std::move(memory));
  return frame;
}

class MtRecordingSink : public VXMediaTransportSinkInternal {
 public:
  explicit MtRecordingSink(int32_t answer) : answer_(answer) {}
  int32_t push_audio_frame(std::unique_ptr<VXMediaTransportAudioFrame> frame) override {
    payloads.emplace_back(frame->data(), frame->data() + frame->size());
    return answer_;
  }
  std::vector<std::vector<uint8_t>> payloads;

 private:
  int32_t answer_;
};

class MtRecordingHandler : public VXMediaTransportHandler {
 public:
  void on_pulled_audio(const std::string& id,
                       std::unique_ptr<VXMediaTransportAudioFrame> frame) override {
    calls.push_back("pulled " + id + " " + std::to_string(frame->size()));
  }
  void on_played_audio(const std::string& id,
                       std::unique_ptr<VXMediaTransportAudioFrame> frame) override {
    calls.push_back("played " + id + " " + std::to_string(frame->size()));
  }
  void on_encoded_video(const std::string& id,
                        std::unique_ptr<VXMediaTransportVideoFrame>) override {
    calls.push_back("video " + id);
  }
  void on_audio_value(const std::string& id, int32_t value) override {
    calls.push_back("value " + id + " " + std::to_string(value));
  }
  std::vector<std::string> calls;
};

TEST(MediaTransportTest, PushedFramesReachTheInputNodeOfTheStreamsAudioSendTrack) {
  VXMediaTransport transport;
  VXMediaTransportInternalProxy proxy(nullptr, "main-1", 7, 0);
  MtRecordingSink sink(0);
  struct Step {
    const char* name;
    std::function<void()> setup;
    const char* stream;
    int32_t expected;
    size_t delivered;
  };
  const std::vector<Step> steps = {
      {"no track", [] {}, "main-1", kVXTransportDropped, 0},
      {"track without input node", [&] { transport.register_audio_send_proxy(&proxy); }, "main-1",
       kVXTransportDropped, 0},
      {"input node", [&] { proxy.register_sink(&sink); }, "main-1", 0, 1},
      {"another stream", [] {}, "main-2", kVXTransportDropped, 1},
      {"track removed", [&] { transport.unregister_audio_send_proxy(&proxy); }, "main-1",
       kVXTransportDropped, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.setup();
    EXPECT_EQ(transport.push_frame(step.stream, MtFrame({1, 2, 3})), step.expected);
    EXPECT_EQ(sink.payloads.size(), step.delivered);
  }
  EXPECT_EQ(sink.payloads.front(), (std::vector<uint8_t>{1, 2, 3}));
  proxy.unregister_sink();
}

TEST(MediaTransportTest, ALaterTrackOfTheStreamTakesOverAndAnOldRemovalLeavesIt) {
  VXMediaTransport transport;
  VXMediaTransportInternalProxy first(nullptr, "s", 1, 0);
  VXMediaTransportInternalProxy second(nullptr, "s", 2, 0);
  MtRecordingSink first_sink(0);
  MtRecordingSink second_sink(5);
  first.register_sink(&first_sink);
  second.register_sink(&second_sink);
  transport.register_audio_send_proxy(&first);
  transport.register_audio_send_proxy(&second);
  transport.unregister_audio_send_proxy(&first);
  EXPECT_EQ(transport.push_frame("s", MtFrame({9})), 5);
  EXPECT_TRUE(first_sink.payloads.empty());
  EXPECT_EQ(second_sink.payloads.size(), 1u);
  first.unregister_sink();
  second.unregister_sink();
}

TEST(MediaTransportTest, OutboundFramesAndValuesReachTheHandlerWithTheStreamId) {
  MtRecordingHandler handler;
  VXMediaTransportInternalProxy proxy(&handler, "bob-main", 3, 1);
  VXDecodedAudioProxy& decoded = proxy;
  decoded.on_audio_frame(MtFrame({1, 2}));
  proxy.on_played_audio(MtFrame({1, 2, 3}));
  proxy.on_encoded_video(std::make_unique<VXMediaTransportVideoFrame>(std::make_unique<VXBuffer>(kVXBufferEncodedVideo)));
  proxy.on_value(42);
  const std::vector<std::string> expected = {"pulled bob-main 2", "played bob-main 3",
                                             "video bob-main", "value bob-main 42"};
  EXPECT_EQ(handler.calls, expected);
  // Without a handler the frames are dropped.
  VXMediaTransportInternalProxy lone(nullptr, "x", 4, 1);
  lone.on_audio_frame(MtFrame({1}));
  lone.on_value(1);
}

// An RTP transport whose writability the test sets; signals are raised by
// the test on the network thread.
class MtScriptedRtpTransport : public webrtc::RtpTransportInternal {
 public:
  webrtc::RTCError SetParameters(const webrtc::RtpTransportParameters&) override {
    return webrtc::RTCError::OK();
  }
  webrtc::RtpTransportParameters GetParameters() const override { return {}; }
  webrtc::RTCError SetSrtpSendKey(const cricket::CryptoParams&) override {
    return webrtc::RTCError::OK();
  }
  webrtc::RTCError SetSrtpReceiveKey(const cricket::CryptoParams&) override {
    return webrtc::RTCError::OK();
  }
  void SetRtcpMuxEnabled(bool) override {}
  bool rtcp_mux_enabled() const override { return true; }
  rtc::PacketTransportInternal* rtp_packet_transport() const override { return nullptr; }
  void SetRtpPacketTransport(rtc::PacketTransportInternal*) override {}
  rtc::PacketTransportInternal* rtcp_packet_transport() const override { return nullptr; }
  void SetRtcpPacketTransport(rtc::PacketTransportInternal*) override {}
  bool IsReadyToSend() const override { return writable; }
  bool IsWritable(bool) const override { return writable; }
  bool SendRtpPacket(rtc::CopyOnWriteBuffer*, const rtc::PacketOptions&, int) override {
    return false;
  }
  bool SendRtcpPacket(rtc::CopyOnWriteBuffer*, const rtc::PacketOptions&, int) override {
    return false;
  }
  bool IsSrtpActive() const override { return true; }
  bool writable = false;
};

class RtpTransportObserverTest : public ::testing::Test {
 protected:
  RtpTransportObserverTest() : network_(rtc::Thread::Create()), worker_(rtc::Thread::Create()) {
    network_->Start();
    worker_->Start();
  }
  ~RtpTransportObserverTest() override {
    network_->Stop();
    worker_->Stop();
  }
  std::unique_ptr<VXRtpTransportObserver> Make(bool track_exists = true) {
    return std::make_unique<VXRtpTransportObserver>(
        network_.get(), worker_.get(), 9, &transport_,
        [this, track_exists](uint32_t id, int32_t state) {
          std::lock_guard<std::mutex> lock(mutex_);
          applied_.push_back(std::to_string(id) + ":" + std::to_string(state));
          return track_exists;
        },
        [this](uint32_t id) {
          std::lock_guard<std::mutex> lock(mutex_);
          routes_.push_back(id);
        },
        [this] { ++dropped_; });
  }
  void OnNetwork(std::function<void()> step) { network_->Invoke<void>(RTC_FROM_HERE, step); }
  void FlushWorker() { worker_->Invoke<void>(RTC_FROM_HERE, [] {}); }
  std::vector<std::string> Applied() {
    std::lock_guard<std::mutex> lock(mutex_);
    return applied_;
  }

  std::unique_ptr<rtc::Thread> network_;
  std::unique_ptr<rtc::Thread> worker_;
  MtScriptedRtpTransport transport_;
  std::mutex mutex_;
  std::vector<std::string> applied_;
  std::vector<uint32_t> routes_;
  int dropped_ = 0;
};

TEST_F(RtpTransportObserverTest, RepeatedWritabilityReportsMoveTheTrackOncePerChange) {
  std::unique_ptr<VXRtpTransportObserver> observer = Make();
  for (bool writable : {true, true, false, false}) {
    OnNetwork([&] { transport_.SignalWritableState(writable); });
  }
  FlushWorker();
  const std::vector<std::string> expected = {"9:" + std::to_string(kVXStatePlaying),
                                             "9:" + std::to_string(kVXStatePaused)};
  EXPECT_EQ(Applied(), expected);
  worker_->Invoke<void>(RTC_FROM_HERE, [&] {
    EXPECT_EQ(observer->transport_state(), kVXStatePaused);
  });
  worker_->Invoke<void>(RTC_FROM_HERE, [&] { observer.reset(); });
}

TEST_F(RtpTransportObserverTest, AWritableTransportPlaysTheTrackWithoutASignal) {
  transport_.writable = true;
  std::unique_ptr<VXRtpTransportObserver> observer = Make();
  FlushWorker();
  EXPECT_EQ(Applied(), std::vector<std::string>{"9:" + std::to_string(kVXStatePlaying)});
  worker_->Invoke<void>(RTC_FROM_HERE, [&] { observer.reset(); });
}

TEST_F(RtpTransportObserverTest, RoutesDropsAndARemovedTrack) {
  std::unique_ptr<VXRtpTransportObserver> observer = Make(/*track_exists=*/false);
  OnNetwork([&] { transport_.SignalNetworkRouteChanged(std::nullopt); });
  OnNetwork([&] { transport_.SignalNetworkRouteChanged(rtc::NetworkRoute()); });
  OnNetwork([&] { transport_.SignalUnknownPacketDropped(); });
  OnNetwork([&] { transport_.SignalWritableState(true); });
  FlushWorker();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(routes_, std::vector<uint32_t>{9});
  }
  EXPECT_EQ(dropped_, 1);
  // The track was gone: its transport state stays paused.
  worker_->Invoke<void>(RTC_FROM_HERE, [&] {
    EXPECT_EQ(observer->transport_state(), kVXStatePaused);
  });
  worker_->Invoke<void>(RTC_FROM_HERE, [&] { observer.reset(); });
  // Once the observer is gone its signals are disconnected.
  OnNetwork([&] { transport_.SignalWritableState(false); });
  FlushWorker();
  EXPECT_EQ(Applied().size(), 1u);
}

TEST_F(RtpTransportObserverTest, AChangePendingWhenTheObserverGoesIsDropped) {
  std::unique_ptr<VXRtpTransportObserver> observer = Make();
  // Hold the worker so the posted change waits behind the removal.
  worker_->Invoke<void>(RTC_FROM_HERE, [&] {
    network_->Invoke<void>(RTC_FROM_HERE, [&] { transport_.SignalWritableState(true); });
    observer.reset();
  });
  FlushWorker();
  EXPECT_TRUE(Applied().empty());
}

TEST_F(RtpTransportObserverTest, RemovingOneObserverLeavesAnothersPendingChange) {
  std::unique_ptr<VXRtpTransportObserver> removed = Make();
  MtScriptedRtpTransport other_transport;
  std::vector<std::string> other_applied;
  auto other = std::make_unique<VXRtpTransportObserver>(
      network_.get(), worker_.get(), 10, &other_transport,
      [&](uint32_t id, int32_t state) {
        other_applied.push_back(std::to_string(id) + ":" + std::to_string(state));
        return true;
      },
      nullptr, nullptr);
  worker_->Invoke<void>(RTC_FROM_HERE, [&] {
    network_->Invoke<void>(RTC_FROM_HERE, [&] {
      transport_.SignalWritableState(true);
      other_transport.SignalWritableState(true);
    });
    removed.reset();
  });
  FlushWorker();
  EXPECT_TRUE(Applied().empty());
  worker_->Invoke<void>(RTC_FROM_HERE, [&] {
    EXPECT_EQ(other_applied, std::vector<std::string>{"10:" + std::to_string(kVXStatePlaying)});
    other.reset();
  });
}

}  // namespace
}  // namespace vexa
