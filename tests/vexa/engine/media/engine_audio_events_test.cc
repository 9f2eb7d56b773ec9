// The media engine as the audio engine's event handler: a double of the
// audio engine's callback thread raises stream and device events; stream
// events reach the sender observer of the track that owns the stream,
// device events reach the event-report delegate as "audio_device_event"
// reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/audio/qae/quill_audio_event_handler.h"
#include "src/vexa/audio/qae/quill_audio_stream.h"
#include "src/vexa/core/vx_resource_manager.h"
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

// An audio engine that keeps the handlers it is given and raises events
// through them, as its callback thread does.
class HandlerKeepingAudioEngine : public qae::IQuillAudioEngine {
 public:
  int destroy_output_stream(qae::QuillAudioOutputStream*) override { return 0; }
  void add_event_handler(qae::QuillAudioEventHandler* handler) override {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_.push_back(handler);
    calls_.push_back("add");
  }
  void remove_event_handler(qae::QuillAudioEventHandler* handler) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(handlers_, handler);
    calls_.push_back("remove");
  }
  template <class F>
  void raise(F&& f) {
    OnAudioCallbackThread([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      for (qae::QuillAudioEventHandler* handler : handlers_) f(handler);
    });
  }
  std::vector<qae::QuillAudioEventHandler*> handlers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handlers_;
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<qae::QuillAudioEventHandler*> handlers_;
  std::vector<std::string> calls_;
};

TEST_F(EngineAudioEventsTest, EngineIsTheAudioEnginesHandlerForItsWholeLife) {
  HandlerKeepingAudioEngine audio_engine;
  RecordingReportDelegate delegate;
  engine_ = std::make_unique<VXMediaEngine>(signaling_.get(), network_.get(), worker_.get(),
                                            &delegate, nullptr, &audio_engine,
                                            VXMediaEngineOptions{});
  ASSERT_EQ(audio_engine.handlers(),
            std::vector<qae::QuillAudioEventHandler*>{handler()});
  worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_->init(); });

  audio_engine.raise([](qae::QuillAudioEventHandler* h) {
    h->on_event(1201, 0, "first");
    // The diagnostics operations keep their empty defaults.
    h->on_log_message(2, "log");
    h->on_api_call_entry("api", "params");
    h->on_api_call_error("api", -1, "failed");
    h->on_engine_info(7, "info");
  });
  std::vector<DeviceReport> reports = delegate.take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].name, "play_first_callback");

  worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_.reset(); });
  EXPECT_TRUE(audio_engine.handlers().empty());
  EXPECT_EQ(audio_engine.calls(), (std::vector<std::string>{"add", "remove"}));
  audio_engine.raise([](qae::QuillAudioEventHandler* h) { h->on_event(1201, 0, "late"); });
  EXPECT_TRUE(delegate.take().empty());
}

// A resource manager that records what the engine asks of it and keeps the
// completion callback for the test to call, as the download would.
struct ModelDownloadLog {
  std::mutex mutex;
  int created = 0;
  std::vector<std::string> inits;  // "name kind test_environment"
  std::vector<std::string> requests;  // "complexity=<value> timeout"
  std::vector<ResourceCallback> callbacks;
  bool fail_create = false;
  bool fail_init = false;
};

class RecordingResourceManager : public VXResourceManager {
 public:
  explicit RecordingResourceManager(ModelDownloadLog* log) : log_(log) {}
  int32_t Init(const std::string& name, int32_t kind,
               std::unique_ptr<VXResourceConfigInterface> policy, bool test_environment) override {
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->inits.push_back(name + " " + std::to_string(kind) + " " +
                          (test_environment ? "test" : "prod") +
                          (dynamic_cast<VXResourceConfigModelAutoUpgradeAndRollDelete*>(
                               policy.get()) != nullptr
                               ? ""
                               : " no-policy"));
    return log_->fail_init ? kVXResourceRegisterFailed : kVXResourceOk;
  }
  int32_t GetResource(const VXResourceVersion&, const std::map<std::string, std::string>&,
                      std::string*, std::string*, int32_t) override {
    return kVXResourceNoOutcome;
  }
  int32_t RequestResource(const VXResourceVersion&,
                          const std::map<std::string, std::string>& params,
                          ResourceCallback callback, int32_t timeout_ms) override {
    std::lock_guard<std::mutex> lock(log_->mutex);
    std::string text;
    for (const auto& [key, value] : params) text += key + "=" + value + " ";
    log_->requests.push_back(text + std::to_string(timeout_ms));
    log_->callbacks.push_back(std::move(callback));
    return kVXResourcePending;
  }
  int32_t GetLocalResourcePath(const VXResourceVersion&, const std::map<std::string, std::string>&,
                               std::string&, std::string&) override {
    return kVXResourceNoLocalCopy;
  }
  int32_t ParseResourcePath(const std::string&, std::map<std::string, std::string>&,
                            std::vector<std::string>&) override {
    return kVXResourceBadPath;
  }
  int32_t Cancel() override { return kVXResourceCancelled; }

 private:
  ModelDownloadLog* const log_;
};

class RecordingResourceManagerFactory : public VXResourceManagerFactory {
 public:
  explicit RecordingResourceManagerFactory(ModelDownloadLog* log) : log_(log) {}
  void CreateResourceManager(std::unique_ptr<VXResourceManager>* manager) override {
    std::lock_guard<std::mutex> lock(log_->mutex);
    ++log_->created;
    if (!log_->fail_create) *manager = std::make_unique<RecordingResourceManager>(log_);
  }

 private:
  ModelDownloadLog* const log_;
};

// Keeps the text values the engine sets.
class ValueKeepingAudioEngine : public qae::IQuillAudioEngine {
 public:
  int destroy_output_stream(qae::QuillAudioOutputStream*) override { return 0; }
  int set_value(int32_t key, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(std::to_string(key) + "=" + text);
    return 0;
  }
  std::vector<std::string> values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> values_;
};

class ModelDownloadTest : public EngineAudioEventsTest {
 protected:
  // The engine goes before the doubles it borrows.
  ~ModelDownloadTest() override {
    if (engine_) worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_.reset(); });
  }
  void make_with_provider(int32_t model_env) {
    VXMediaEngineOptions options;
    options.model_env = model_env;
    options.model_downloader_provider = std::make_shared<RecordingResourceManagerFactory>(&log_);
    engine_ = std::make_unique<VXMediaEngine>(signaling_.get(), network_.get(), worker_.get(),
                                              nullptr, nullptr, &audio_engine_, options);
  }
  // Completes the download of request `index` on a thread of the downloader.
  void complete(size_t index, const std::string& path, VXResourceManagerErrorCode code) {
    ResourceCallback callback;
    {
      std::lock_guard<std::mutex> lock(log_.mutex);
      ASSERT_LT(index, log_.callbacks.size());
      callback = log_.callbacks[index];
    }
    std::thread downloader([&] { callback(path, code == kVXResourceOk ? "" : "failed", code); });
    downloader.join();
  }

  ModelDownloadLog log_;
  ValueKeepingAudioEngine audio_engine_;
};

TEST_F(ModelDownloadTest, DownloadedModelPathsReachTheAudioEngineValueOfTheirModel) {
  make_with_provider(2);
  struct Case {
    const char* text;
    const char* want_request;
    const char* want_value;
  };
  const Case cases[] = {
      {"mobile_crn", "complexity=1 60000", "46=/m/crn.bin"},
      {"aecainr_denoise 3000", "complexity=1 3000", "47=/m/aec.bin"},
      {"other_model 70000", "complexity=1 4464", "19=/m/other.bin"},
  };
  std::vector<std::string> want_values;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    OnAudioCallbackThread([&] { handler()->on_event(5300, 0, cases[i].text); });
    {
      std::lock_guard<std::mutex> lock(log_.mutex);
      ASSERT_EQ(log_.requests.size(), i + 1);
      EXPECT_EQ(log_.requests[i], cases[i].want_request);
    }
    const std::string want = cases[i].want_value;
    complete(i, want.substr(want.find('=') + 1), kVXResourceOk);
    want_values.push_back(want);
    EXPECT_EQ(audio_engine_.values(), want_values);
  }
  std::lock_guard<std::mutex> lock(log_.mutex);
  EXPECT_EQ(log_.inits, (std::vector<std::string>{"mobile_crn 0 test", "aecainr_denoise 0 test",
                                                  "other_model 0 test"}));
}

TEST_F(ModelDownloadTest, FailuresLeaveTheAudioEngineUntouched) {
  make_with_provider(0);
  corvane_test::RtcLogCapture log;
  // A failed download.
  OnAudioCallbackThread([&] { handler()->on_event(5300, 0, "mobile_crn"); });
  complete(0, "", kVXResourceRequestFailed);
  EXPECT_TRUE(log.Contains("mobile_crn init downloader failed"));
  // A second request for the model reuses its downloader.
  OnAudioCallbackThread([&] { handler()->on_event(5300, 0, "mobile_crn 100"); });
  {
    std::lock_guard<std::mutex> lock(log_.mutex);
    EXPECT_EQ(log_.created, 1);
    EXPECT_EQ(log_.inits.back(), "mobile_crn 0 prod");
    log_.fail_init = true;
  }
  // A downloader that refuses its resource is not asked for the file.
  OnAudioCallbackThread([&] { handler()->on_event(5300, 0, "aecainr_denoise"); });
  EXPECT_TRUE(log.Contains("aecainr_denoise init downloader failed"));
  {
    std::lock_guard<std::mutex> lock(log_.mutex);
    EXPECT_EQ(log_.requests.size(), 2u);
    log_.fail_create = true;
  }
  OnAudioCallbackThread([&] { handler()->on_event(5300, 0, "face_model"); });
  EXPECT_TRUE(log.Contains("face_model create downloader failed"));
  // The noise-suppression model needs the model-downloader factory.
  OnAudioCallbackThread([&] { handler()->on_event(5300, 0, "rudo_noise_suppression 100 x"); });
  std::lock_guard<std::mutex> lock(log_.mutex);
  EXPECT_EQ(log_.created, 3);
  EXPECT_EQ(log_.requests.size(), 2u);
  EXPECT_TRUE(audio_engine_.values().empty());
}

TEST_F(EngineAudioEventsTest, WithoutProviderModelRequestsDoNothing) {
  ValueKeepingAudioEngine audio_engine;
  engine_ = std::make_unique<VXMediaEngine>(signaling_.get(), network_.get(), worker_.get(),
                                            nullptr, nullptr, &audio_engine,
                                            VXMediaEngineOptions{});
  corvane_test::RtcLogCapture log;
  OnAudioCallbackThread([&] { handler()->on_event(5300, 0, "mobile_crn"); });
  EXPECT_TRUE(log.Contains("OnAudioDeviceEvent key:5300 code:0 msg:mobile_crn"));
  EXPECT_FALSE(log.Contains("downloader"));
  worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_.reset(); });
  EXPECT_TRUE(audio_engine.values().empty());
}

// Makes recording streams by name and records their destruction.
class StreamMakingAudioEngine : public qae::IQuillAudioEngine {
 public:
  qae::QuillAudioInputStream* create_input_stream(const std::string& name) override {
    calls.push_back("create " + name);
    inputs.push_back(std::make_unique<track_test::RecordingInputStream>());
    return inputs.back().get();
  }
  int destroy_input_stream(qae::QuillAudioInputStream* stream) override {
    calls.push_back(stream == inputs.front().get() ? "destroy input" : "destroy unknown");
    return 0;
  }
  qae::QuillAudioOutputStream* create_output_stream(const std::string& name) override {
    calls.push_back("create " + name);
    outputs.push_back(std::make_unique<track_test::RecordingOutputStream>());
    return outputs.back().get();
  }
  int destroy_output_stream(qae::QuillAudioOutputStream* stream) override {
    bool known = false;
    for (const auto& output : outputs) known = known || stream == output.get();
    calls.push_back(known ? "destroy output" : "destroy unknown");
    return 0;
  }
  std::vector<std::string> calls;
  std::vector<std::unique_ptr<track_test::RecordingInputStream>> inputs;
  std::vector<std::unique_ptr<track_test::RecordingOutputStream>> outputs;
};

TEST_F(EngineAudioEventsTest, AudioTracksUseNamedStreamsOfTheAudioEngine) {
  StreamMakingAudioEngine audio_engine;
  engine_ = std::make_unique<VXMediaEngine>(signaling_.get(), network_.get(), worker_.get(),
                                            nullptr, nullptr, &audio_engine,
                                            VXMediaEngineOptions{});
  worker_->Invoke<void>(RTC_FROM_HERE, [&] {
    engine_->init();
    VXTrackInfo send;
    send.stream_id = "s";
    send.track_id = "s_a";
    auto send_track = engine_->create_audio_send_track(
        &send, {std::make_shared<VXAudioSendParameters>(),
                std::make_shared<VXAudioStreamSdpParams>()});
    VXTrackInfo receive;
    receive.stream_id = "r";
    receive.track_id = "r_a";
    auto receive_track = engine_->create_audio_receive_track(
        &receive, {std::make_shared<VXAudioRecvParameters>(),
                   std::make_shared<VXAudioStreamSdpParams>()});
    ASSERT_TRUE(send_track && receive_track);
    ASSERT_EQ(audio_engine.inputs.size(), 1u);
    ASSERT_EQ(audio_engine.outputs.size(), 1u);
    EXPECT_EQ(send.audio_stream, audio_engine.inputs[0].get());
    EXPECT_EQ(receive.audio_stream, audio_engine.outputs[0].get());
    EXPECT_EQ(send.stream_engine, &audio_engine);
    // An application's own input stream is used as it is.
    auto params = std::make_shared<VXAudioSendParameters>();
    params->input_stream = std::make_shared<track_test::RecordingInputStream>();
    VXTrackInfo external;
    external.stream_id = "x";
    external.track_id = "x_a";
    auto external_track = engine_->create_audio_send_track(
        &external, {params, std::make_shared<VXAudioStreamSdpParams>()});
    EXPECT_EQ(external.audio_stream, params->input_stream.get());
    EXPECT_EQ(audio_engine.inputs.size(), 1u);
  });
  worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_.reset(); });
  const std::vector<std::string> want = {
      "create vx_input_stream_1", "create vx_output_stream_2", "destroy input",
      "destroy output"};
  std::vector<std::string> calls = audio_engine.calls;
  // Destruction order of the two streams follows the pipelines'; both go.
  std::sort(calls.begin() + 2, calls.end());
  EXPECT_EQ(calls, want);
}

// Parking releases the receive pipeline, which hands the output stream back;
// re-activation rebuilds the pipeline around a new stream.
TEST_F(EngineAudioEventsTest, ReactivatedAudioReceiveTrackGetsANewOutputStream) {
  StreamMakingAudioEngine audio_engine;
  engine_ = std::make_unique<VXMediaEngine>(signaling_.get(), network_.get(), worker_.get(),
                                            nullptr, nullptr, &audio_engine,
                                            VXMediaEngineOptions{});
  worker_->Invoke<void>(RTC_FROM_HERE, [&] {
    engine_->init();
    VXTrackInfo receive;
    receive.stream_id = "r";
    receive.track_id = "r_a";
    auto track = engine_->create_audio_receive_track(
        &receive, {std::make_shared<VXAudioRecvParameters>(),
                   std::make_shared<VXAudioStreamSdpParams>()});
    ASSERT_TRUE(track);
    engine_->move_into_pending_track(receive.id);
    EXPECT_EQ(audio_engine.calls,
              (std::vector<std::string>{"create vx_output_stream_1", "destroy output"}));
    engine_->remove_from_pending_track(receive.id, true);
    ASSERT_EQ(audio_engine.outputs.size(), 2u);
    EXPECT_EQ(audio_engine.calls.back(), "create vx_output_stream_1");
    auto* config = static_cast<VXAudioReceiveTrackConfig*>(
        engine_->audio_receive_track_internal(receive.id)->get_config());
    EXPECT_EQ(config->output_stream, audio_engine.outputs[1].get());
    const VXTrackInfo* info = engine_->find_track_info(receive.id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->audio_stream, audio_engine.outputs[1].get());
    // The new stream is started with the track.
    EXPECT_FALSE(audio_engine.outputs[1]->lifecycle.empty());
  });
  worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_.reset(); });
  EXPECT_EQ(audio_engine.calls.size(), 4u);
}

}  // namespace
}  // namespace engine_audio_events_test
}  // namespace vexa
