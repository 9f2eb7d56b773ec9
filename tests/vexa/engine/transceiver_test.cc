// Transceivers (directions, stop, drop), the usage-pattern report rule and
// the remote audio source (sinks, end on the creating thread).
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "src/vexa/engine/webrtc/pc/remote_audio_source.h"
#include "src/vexa/engine/webrtc/pc/rtp_transceiver.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/engine/offer_answer_doubles.h"

namespace offer_answer_test {
namespace {

using webrtc::RtpTransceiverDirection;

struct DirectionWatch : sigslot::has_slots<sigslot::single_threaded> {
  int fired = 0;
  void OnChanged() { ++fired; }
};

TEST(RtpTransceiverTest, SetDirectionFiresOnlyOnRealChanges) {
  rtc::AutoThread thread;
  struct Case {
    const char* name;
    bool stop_first;
    RtpTransceiverDirection next;
    int fired;
    RtpTransceiverDirection after;
  };
  const Case cases[] = {
      {"same direction", false, RtpTransceiverDirection::kInactive, 0,
       RtpTransceiverDirection::kInactive},
      {"new direction", false, RtpTransceiverDirection::kSendOnly, 1,
       RtpTransceiverDirection::kSendOnly},
      {"stopped", true, RtpTransceiverDirection::kSendRecv, 0,
       RtpTransceiverDirection::kInactive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = rtc::scoped_refptr<webrtc::RtpTransceiver>(
        new webrtc::RtpTransceiver(cricket::MEDIA_TYPE_AUDIO));
    DirectionWatch watch;
    t->DirectionChangedSignal.connect(&watch, &DirectionWatch::OnChanged);
    if (c.stop_first) t->Stop();
    t->SetDirection(c.next);
    EXPECT_EQ(watch.fired, c.fired);
    EXPECT_EQ(t->direction(), c.after);
  }
}

TEST(RtpTransceiverTest, StopDetachesThenStopsEverySenderAndReceiver) {
  rtc::AutoThread thread;
  std::vector<std::string> log;
  auto t = rtc::scoped_refptr<webrtc::RtpTransceiver>(new webrtc::RtpTransceiver(
      MakeSender(&thread, cricket::MEDIA_TYPE_VIDEO, "s0", {"st"}, &log),
      MakeReceiver(&thread, cricket::MEDIA_TYPE_VIDEO, "r0", &log)));
  EXPECT_TRUE(t->created_with_sender_and_receiver());
  EXPECT_EQ(t->media_type(), cricket::MEDIA_TYPE_VIDEO);
  t->SetCurrentDirection(RtpTransceiverDirection::kSendRecv);
  log.clear();
  t->Stop();
  EXPECT_EQ(log, (std::vector<std::string>{"sender s0 track 0", "sender s0 stop",
                                           "receiver r0 track 0", "receiver r0 stop"}));
  EXPECT_TRUE(t->stopped());
  EXPECT_FALSE(t->current_direction().has_value());

  auto bare = rtc::scoped_refptr<webrtc::RtpTransceiver>(
      new webrtc::RtpTransceiver(cricket::MEDIA_TYPE_AUDIO));
  bare->SetFiredDirection(RtpTransceiverDirection::kRecvOnly);
  bare->Stop();
  EXPECT_TRUE(bare->stopped());
  EXPECT_EQ(bare->fired_direction(), RtpTransceiverDirection::kRecvOnly);
  EXPECT_EQ(bare->sender(), nullptr);
}

TEST(RtpTransceiverTest, DropReceiverStopsOnlyWhatItHolds) {
  rtc::AutoThread thread;
  std::vector<std::string> log;
  auto t = rtc::scoped_refptr<webrtc::RtpTransceiver>(new webrtc::RtpTransceiver(
      MakeSender(&thread, cricket::MEDIA_TYPE_AUDIO, "s0", {}, &log),
      MakeReceiver(&thread, cricket::MEDIA_TYPE_AUDIO, "r0", &log)));
  auto stranger = MakeReceiver(&thread, cricket::MEDIA_TYPE_AUDIO, "r9", &log);
  EXPECT_FALSE(t->DropReceiver(stranger.get()));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(t->DropReceiver(t->receivers()[0].get()));
  EXPECT_EQ(log, std::vector<std::string>{"receiver r0 stop"});
  EXPECT_TRUE(t->receivers().empty());
}

TEST(RtpTransceiverTest, UsedToSendIsNeverCleared) {
  rtc::AutoThread thread;
  corvane_test::RtcLogCapture log(rtc::LS_INFO);
  auto t = rtc::scoped_refptr<webrtc::RtpTransceiver>(
      new webrtc::RtpTransceiver(cricket::MEDIA_TYPE_AUDIO));
  t->SetCurrentDirection(RtpTransceiverDirection::kRecvOnly);
  EXPECT_TRUE(log.Contains(
      "Changing transceiver (MID=<not set>) current direction from <not set> to kRecvOnly"));
  EXPECT_FALSE(t->has_ever_been_used_to_send());
  t->set_mid(std::string("audio"));
  t->SetCurrentDirection(RtpTransceiverDirection::kSendRecv);
  EXPECT_TRUE(log.Contains(
      "Changing transceiver (MID=audio) current direction from kRecvOnly to kSendRecv"));
  t->SetCurrentDirection(RtpTransceiverDirection::kInactive);
  EXPECT_TRUE(t->has_ever_been_used_to_send());
}

TEST(UsagePatternTest, ReportRule) {
  struct Case {
    int pattern;
    bool observer;
    const char* expected;  // observer event or log text; "" for nothing
  };
  const Case cases[] = {
      {0x20 | 0x80, true, "usage 160"},
      {0x20 | 0x80 | 0x8, true, "usage 168"},
      {0x20 | 0x80 | 0x200, true, ""},
      {0x20 | 0x80 | 0x40, true, ""},
      {0x20 | 0x80 | 0x100, true, ""},
      {0x20, true, ""},
      {0x20 | 0x80, false, "Interesting usage signature 160 observed after observer shutdown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    corvane_test::RtcLogCapture log(rtc::LS_INFO);
    webrtc::UsagePattern usage;
    for (int bit = 1; bit <= 0x800; bit <<= 1) {
      if (c.pattern & bit) usage.RecordUsageEvent(static_cast<webrtc::UsageEvent>(bit));
    }
    EXPECT_EQ(usage.accumulator(), c.pattern);
    RecordingPcObserver observer;
    usage.ReportUsagePattern(c.observer ? &observer : nullptr);
    if (c.observer) {
      EXPECT_EQ(observer.events, *c.expected ? std::vector<std::string>{c.expected}
                                             : std::vector<std::string>{});
    } else {
      EXPECT_TRUE(log.Contains(c.expected));
    }
  }
}

class CountingSink : public webrtc::AudioTrackSinkInterface {
 public:
  void OnData(const void*, int bits, int rate, size_t channels, size_t frames) override {
    calls.push_back("data " + std::to_string(bits) + " " + std::to_string(rate) + " " +
                    std::to_string(channels) + " " + std::to_string(frames));
  }
  void OnSamples(const void* d, int bits, int rate, size_t channels, size_t frames,
                 int32_t extra) override {
    calls.push_back("samples extra " + std::to_string(extra));
    OnData(d, bits, rate, channels, frames);
  }
  void OnBlock(const webrtc::RemoteAudioData& block) override {
    calls.push_back("block " + std::to_string(block.samples_per_channel));
  }
  std::vector<std::string> calls;
};

struct SelfRemovingObserver : webrtc::ObserverInterface {
  webrtc::NotifierInterface* source = nullptr;
  int* count = nullptr;
  void OnChanged() override {
    ++*count;
    source->UnregisterObserver(this);
  }
};

TEST(RemoteAudioSourceTest, SinksGetEveryBlockTwiceUntilTheChannelGoes) {
  rtc::AutoThread main;
  auto source = webrtc::RemoteAudioSource::Create(nullptr);
  EXPECT_EQ(source->state(), webrtc::MediaSourceInterface::kLive);
  EXPECT_TRUE(source->remote());
  CountingSink twice;
  CountingSink other;
  source->AddSink(&twice);
  source->AddSink(&twice);
  source->AddSink(&other);
  const int16_t samples[4] = {1, 2, 3, 4};
  webrtc::RemoteAudioData block{samples, 2, 48000, 2, 0, 7};
  source->OnData(block);
  EXPECT_EQ(other.calls, (std::vector<std::string>{"samples extra 7", "data 16 48000 2 2",
                                                   "block 2"}));
  EXPECT_EQ(twice.calls.size(), 6u);
  source->RemoveSink(&twice);  // both entries
  webrtc::RemoteAudioData empty{nullptr, 0, 16000, 1, 3, 0};
  source->OnData(empty);
  EXPECT_EQ(twice.calls.size(), 6u);
  EXPECT_EQ(other.calls.back(), "block 0");

  int changes = 0;
  SelfRemovingObserver first;
  SelfRemovingObserver second;
  first.source = second.source = source.get();
  first.count = second.count = &changes;
  source->RegisterObserver(&first);
  source->RegisterObserver(&second);
  source->OnAudioChannelGone();
  EXPECT_EQ(source->state(), webrtc::MediaSourceInterface::kLive);  // not inside the call
  main.ProcessMessages(0);
  EXPECT_EQ(source->state(), webrtc::MediaSourceInterface::kEnded);
  EXPECT_EQ(changes, 2);
  corvane_test::RtcLogCapture log(rtc::LS_INFO);
  const size_t before = other.calls.size();
  source->AddSink(&other);
  EXPECT_TRUE(log.Contains("Can't register sink as the source isn't live."));
  source->OnData(block);
  EXPECT_EQ(other.calls.size(), before);
}

TEST(RemoteAudioSourceTest, ChannelGoneKeepsTheSourceAliveUntilHandled) {
  rtc::AutoThread main;
  auto worker = rtc::Thread::Create();
  worker->Start();
  struct Watch : webrtc::ObserverInterface {
    int changed = 0;
    void OnChanged() override { ++changed; }
  } watch;
  auto source = webrtc::RemoteAudioSource::Create(worker.get());
  source->RegisterObserver(&watch);
  webrtc::RemoteAudioSource* raw = source.get();
  // The channel goes on another thread after the last outside reference.
  worker->Invoke<void>(RTC_FROM_HERE, [raw] { raw->OnAudioChannelGone(); });
  source = nullptr;
  EXPECT_EQ(watch.changed, 0);
  main.ProcessMessages(0);
  EXPECT_EQ(watch.changed, 1);  // ended (and destroyed) on the main thread
  worker->Stop();
}

}  // namespace
}  // namespace offer_answer_test
