// The media engine as the audio engine's event handler: a double of the
// audio engine's callback thread raises stream and device events; stream
// events reach the sender observer of the track that owns the stream,
// device events reach the event-report delegate as "audio_device_event"
// reports.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/audio/qae/quill_audio_event_handler.h"
#include "src/vexa/engine/media/vx_media_engine.h"
#include "src/vexa/engine/track/vx_track_observer_proxy.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/engine/media/track_doubles.h"
#include "webrtc/api/event_report_delegate.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace engine_audio_events_test {
namespace {

struct DeviceReport {
  std::string category;
  int code = 0;
  std::string detail;
  std::string name;
};

class RecordingReportDelegate : public webrtc::EventReportDelegate {
 public:
  void OnEventReport(const std::string& category, int code, const std::string& detail,
                     const std::string& event_name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({category, code, detail, event_name});
  }
  std::vector<DeviceReport> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DeviceReport> out;
    out.swap(reports_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<DeviceReport> reports_;
};

// Calls the engine's handler from its own thread, as the audio engine's
// callback thread does.
template <class F>
void OnAudioCallbackThread(F&& f) {
  std::thread callback(std::forward<F>(f));
  callback.join();
}

class EngineAudioEventsTest : public ::testing::Test {
 protected:
  EngineAudioEventsTest() {
    for (auto* t : {&signaling_, &network_, &worker_}) {
      *t = rtc::Thread::Create();
      (*t)->Start();
    }
  }
  ~EngineAudioEventsTest() override {
    if (engine_) worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_.reset(); });
    for (auto* t : {&worker_, &network_, &signaling_}) (*t)->Stop();
  }
  void make(webrtc::EventReportDelegate* delegate) {
    engine_ = std::make_unique<VXMediaEngine>(signaling_.get(), network_.get(), worker_.get(),
                                              delegate, nullptr, nullptr, VXMediaEngineOptions{});
    worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_->init(); });
  }
  // The audio engine's handler, as the audio engine holds it.
  qae::QuillAudioEventHandler* handler() { return engine_.get(); }

  std::unique_ptr<rtc::Thread> signaling_, network_, worker_;
  std::unique_ptr<VXMediaEngine> engine_;
};

TEST_F(EngineAudioEventsTest, StreamEventsReachTheSenderObserverOfTheStreamsTrack) {
  make(nullptr);
  auto input = std::make_shared<track_test::RecordingInputStream>();
  input->stream_id = 7;
  auto proxy = std::make_shared<VXSendTrackObserverProxy>(1);
  track_test::RecordingSenderObserver observer;
  proxy->set_observer(&observer);
  auto track = worker_->Invoke<std::shared_ptr<VXAudioSendTrackInterface>>(RTC_FROM_HERE, [&] {
    VXTrackInfo info;
    info.stream_id = "mic";
    info.track_id = "mic_a";
    auto params = std::make_shared<VXAudioSendParameters>();
    params->input_stream = input;
    params->observer = proxy;
    return engine_->create_audio_send_track(&info,
                                            {params, std::make_shared<VXAudioStreamSdpParams>()});
  });
  ASSERT_TRUE(track);

  OnAudioCallbackThread([&] {
    handler()->on_event(2001, 99, "5");      // a stream no track uses: dropped
    handler()->on_event(2000, 7, "12");      // first frame captured, session 12
    handler()->on_event(2001, 7, "70000");   // first frame encoded, cut to 16 bits
    handler()->on_event(2002, 7, "ignored");  // encode failed
  });
  ASSERT_TRUE(observer.wait_for(3));
  worker_->Invoke<void>(RTC_FROM_HERE, [] {});
  signaling_->Invoke<void>(RTC_FROM_HERE, [] {});
  ASSERT_EQ(observer.count(), 3u);
  struct Want {
    int32_t kind;
    int32_t session;  // -1: not a session event
  };
  const Want wants[] = {{webrtc::kFirstFrameCaptured, 12},
                        {webrtc::kFirstFrameEncoded, 4464},
                        {webrtc::kEncodeFailed, -1}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(observer.kinds[i], 1u);
    EXPECT_EQ(observer.threads[i], signaling_.get());
    EXPECT_EQ(observer.events[i]->kind, wants[i].kind);
    if (wants[i].session >= 0) {
      auto* session = dynamic_cast<webrtc::SenderSessionEvent*>(observer.events[i].get());
      ASSERT_NE(session, nullptr);
      EXPECT_EQ(session->event_session_id, wants[i].session);
    }
  }
  worker_->Invoke<void>(RTC_FROM_HERE, [&] { track.reset(); });
  proxy->set_observer(nullptr);
}

TEST_F(EngineAudioEventsTest, DeviceEventsBecomeAudioDeviceReports) {
  RecordingReportDelegate delegate;
  make(&delegate);
  struct Case {
    int32_t direction, kind, code;
    const char* want_name;  // null: no report
  };
  const Case cases[] = {
      {0, 2, 0, "play_device_changed"}, {1, 2, 0, "record_device_changed"},
      {0, 3, 0, nullptr},               {1, 3, 9, "start_record"},
      {0, 4, 0, "start_play"},          {1, 5, 0, "stop_record"},
      {0, 100, 0, nullptr},             {0, 100, 3, "play_stream_error"},
      {2, 4, 0, nullptr},               {0, 6, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction << "/" << c.kind << "/" << c.code);
    qae::QuillAudioDeviceEvent event;
    event.direction = c.direction;
    event.event_kind = c.kind;
    event.code = c.code;
    OnAudioCallbackThread([&] { handler()->on_device_event(event); });
    const std::vector<DeviceReport> reports = delegate.take();
    if (c.want_name == nullptr) {
      EXPECT_TRUE(reports.empty());
      continue;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].category, "audio_device_event");
    EXPECT_EQ(reports[0].name, c.want_name);
    EXPECT_EQ(reports[0].code, c.code);
  }

  // The detail lists twelve items; null texts give empty quotes.
  qae::QuillAudioDeviceEvent event;
  event.direction = 1;
  event.event_kind = 4;
  event.sys_err = -5;
  event.device_id = "mic0";
  event.device_name = "Desk Mic";
  event.scenario = "call";
  event.device_pid = "0x2";
  OnAudioCallbackThread([&] { handler()->on_device_event(event); });
  std::vector<DeviceReport> reports = delegate.take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].detail,
            "device_id:\"mic0\", device_name:\"Desk Mic\", sys_api:\"\", call_params:\"\", "
            "sys_err:-5, verbose:\"\", location:\"\", media_mode\"\", scenario\"call\", "
            "event_session_id\"\", device_vid\"\", device_pid\"0x2\", ");

  OnAudioCallbackThread([&] {
    handler()->on_event(1001, 4, "phone call");  // reported directly
    handler()->on_event(3000, 4, "nothing");     // log line only
    handler()->on_device_state_changed("spk1", 0, 2, "usb");
    handler()->on_default_device_changed(0, "spk2");
    handler()->on_volume_changed(1, 180, true, false, "os");
    handler()->on_volume_changed(0, 90, false, true, nullptr);
    handler()->on_volume_changed(2, 90, false, true, "ignored");
  });
  reports = delegate.take();
  ASSERT_EQ(reports.size(), 5u);
  const DeviceReport wants[] = {
      {"audio_device_event", 4, "phone call", "interruption_begin"},
      {"audio_device_event", 0, "device_id:spk1, device_type:0, device_state:2, device_info:\"usb\", ",
       "device_state_changed"},
      {"audio_device_event", 0, "spk2", "default_device_changed"},
      {"audio_device_event", 0, "volume:180, muted:1, system:0, msg:\"os\", ",
       "record_device_vol_changed"},
      {"audio_device_event", 0, "volume:90, muted:0, system:1, msg:\"\", ",
       "play_device_vol_changed"},
  };
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reports[i].category, wants[i].category);
    EXPECT_EQ(reports[i].code, wants[i].code);
    EXPECT_EQ(reports[i].detail, wants[i].detail);
    EXPECT_EQ(reports[i].name, wants[i].name);
  }
}

TEST_F(EngineAudioEventsTest, WithoutDelegateEventsAreOnlyLogged) {
  make(nullptr);
  corvane_test::RtcLogCapture log;
  OnAudioCallbackThread([&] {
    handler()->on_event(1000, 3, "route");
    qae::QuillAudioDeviceEvent event;
    event.event_kind = 4;
    handler()->on_device_event(event);
  });
  EXPECT_TRUE(log.Contains("OnAudioDeviceEvent key:1000 code:3 msg:route"));
}

}  // namespace
}  // namespace engine_audio_events_test
}  // namespace vexa
