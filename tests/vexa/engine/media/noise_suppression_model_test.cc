// The noise-suppression model through the started media engine: a request
// (event key 5300) makes the model upgrader from the engine's
// model-downloader factory, which prepares and fetches the model on
// "engine_model_download_thread" through a resource manager of the
// downloader provider; the file's path becomes audio-engine value 19.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
#include "tests/fakes/rtc_log_capture.h"
#include "webrtc/api/event_report_delegate.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace noise_suppression_model_test {
namespace {

using std::chrono::milliseconds;

// What the provider's managers do and what they were asked.
struct ModelStore {
  std::mutex mutex;
  std::condition_variable changed;
  bool make_manager = true;
  int32_t init_result = kVXResourceOk;
  int32_t get_result = kVXResourceOk;
  std::string file = "/models/ns_v3.bin";
  bool block_until_cancel = false;  // GetResource waits for Cancel or its timeout
  int created = 0;
  int cancels = 0;
  bool getting = false;
  std::vector<std::string> calls;

  void note(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
    changed.notify_all();
  }
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), pred);
  }
};

class StoreResourceManager : public VXResourceManager {
 public:
  explicit StoreResourceManager(ModelStore* store) : store_(store) {}
  int32_t Init(const std::string& name, int32_t kind,
               std::unique_ptr<VXResourceConfigInterface> policy, bool test_environment) override {
    store_->note("init " + name + " " + std::to_string(kind) + " " +
                 (test_environment ? "test" : "prod") +
                 (dynamic_cast<VXResourceConfigModelAutoUpgradeAndRollDelete*>(policy.get())
                      ? " roll-delete"
                      : " other-policy"));
    std::lock_guard<std::mutex> lock(store_->mutex);
    return store_->init_result;
  }
  int32_t GetResource(const VXResourceVersion&, const std::map<std::string, std::string>& params,
                      std::string* path, std::string* message, int32_t timeout_ms) override {
    std::string text = "get";
    for (const auto& [key, value] : params) text += " " + key + "=" + value;
    store_->note(text + " " + std::to_string(timeout_ms));
    std::unique_lock<std::mutex> lock(store_->mutex);
    if (store_->block_until_cancel) {
      store_->getting = true;
      store_->changed.notify_all();
      if (!store_->changed.wait_for(lock, milliseconds(timeout_ms),
                                    [&] { return store_->cancels > 0; })) {
        return kVXResourceNoOutcome;
      }
      *message = "cancelled";
      return kVXResourceCancelled;
    }
    if (store_->get_result == kVXResourceOk) *path = store_->file;
    *message = store_->get_result == kVXResourceOk ? "ok" : "not found";
    return store_->get_result;
  }
  int32_t RequestResource(const VXResourceVersion&, const std::map<std::string, std::string>&,
                          ResourceCallback, int32_t) override {
    return kVXResourceRequestFailed;
  }
  int32_t GetLocalResourcePath(const VXResourceVersion&, const std::map<std::string, std::string>&,
                               std::string&, std::string&) override {
    return kVXResourceNoLocalCopy;
  }
  int32_t ParseResourcePath(const std::string&, std::map<std::string, std::string>&,
                            std::vector<std::string>&) override {
    return kVXResourceBadPath;
  }
  int32_t Cancel() override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    ++store_->cancels;
    store_->changed.notify_all();
    return kVXResourceOk;
  }

 private:
  ModelStore* const store_;
};

class StoreResourceManagerFactory : public VXResourceManagerFactory {
 public:
  explicit StoreResourceManagerFactory(ModelStore* store) : store_(store) {}
  void CreateResourceManager(std::unique_ptr<VXResourceManager>* manager) override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    ++store_->created;
    if (store_->make_manager) *manager = std::make_unique<StoreResourceManager>(store_);
    store_->changed.notify_all();
  }

 private:
  ModelStore* const store_;
};

class ValueAudioEngine : public qae::IQuillAudioEngine {
 public:
  int destroy_output_stream(qae::QuillAudioOutputStream*) override { return 0; }
  int set_value(int32_t key, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(std::to_string(key) + "=" + text);
    changed_.notify_all();
    return 0;
  }
  bool wait_for_value() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !values_.empty(); });
  }
  std::vector<std::string> values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> values_;
};

class DownloadReportDelegate : public webrtc::EventReportDelegate {
 public:
  void OnEventReport(const std::string&, int, const std::string&, const std::string&) override {}
  void OnModelDownloadReport(const std::string& name, bool success, const std::string& path,
                             const std::string& message, const std::string& model_config,
                             int32_t code, uint8_t mode, uint8_t test_environment,
                             const std::string& extra) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(name + (success ? " ok " : " failed ") + path + "|" + message + "|" +
                       model_config + "|" + std::to_string(code) + "|" + std::to_string(mode) +
                       "|" + std::to_string(test_environment) + "|" + extra);
  }
  std::vector<std::string> reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

class NoiseSuppressionModelTest : public ::testing::Test {
 protected:
  NoiseSuppressionModelTest() {
    for (auto* t : {&signaling_, &network_, &worker_}) {
      *t = rtc::Thread::Create();
      (*t)->Start();
    }
  }
  ~NoiseSuppressionModelTest() override {
    destroy();
    for (auto* t : {&worker_, &network_, &signaling_}) (*t)->Stop();
  }
  // A started engine; `with_provider` false leaves the downloader provider out.
  void start(bool with_provider, int32_t model_env) {
    VXMediaEngineOptions options;
    options.model_config = "ns_config_v2";
    options.model_env = model_env;
    if (with_provider) {
      options.model_downloader_provider = std::make_shared<StoreResourceManagerFactory>(&store_);
    }
    engine_ = std::make_unique<VXMediaEngine>(signaling_.get(), network_.get(), worker_.get(),
                                              &delegate_, nullptr, &audio_engine_, options);
    worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_->init(); });
  }
  // Raised on a thread of its own, as the audio engine's callback thread does.
  void request(const std::string& text) {
    std::thread callback([&] {
      static_cast<qae::QuillAudioEventHandler*>(engine_.get())->on_event(5300, 0, text.c_str());
    });
    callback.join();
  }
  void destroy() {
    if (engine_) worker_->Invoke<void>(RTC_FROM_HERE, [&] { engine_.reset(); });
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(store_.mutex);
    return store_.calls;
  }

  ModelStore store_;
  ValueAudioEngine audio_engine_;
  DownloadReportDelegate delegate_;
  std::unique_ptr<rtc::Thread> signaling_, network_, worker_;
  std::unique_ptr<VXMediaEngine> engine_;
};

TEST_F(NoiseSuppressionModelTest, FetchedModelPathBecomesAudioEngineValue19) {
  start(true, 2);
  request("rudo_noise_suppression 3000 wideband");
  ASSERT_TRUE(audio_engine_.wait_for_value());
  destroy();
  EXPECT_EQ(audio_engine_.values(), std::vector<std::string>{"19=/models/ns_v3.bin"});
  EXPECT_EQ(calls(), (std::vector<std::string>{"init rudo_noise_suppression 0 test roll-delete",
                                               "get complexity=1 3000"}));
  EXPECT_EQ(delegate_.reports(),
            std::vector<std::string>{
                "rudo_noise_suppression ok /models/ns_v3.bin|ok|ns_config_v2|0|1|1|wideband"});
}

TEST_F(NoiseSuppressionModelTest, EachRequestRunsOnAFreshThreadWithTheSameUpgrader) {
  start(true, 0);
  request("rudo_noise_suppression");
  ASSERT_TRUE(audio_engine_.wait_for_value());
  {
    std::lock_guard<std::mutex> lock(store_.mutex);
    store_.file = "/models/ns_v4.bin";
  }
  // Replacing the thread joins the first one.
  request("rudo_noise_suppression 70000");
  ASSERT_TRUE(store_.wait([&] { return store_.calls.size() == 4; }));
  destroy();
  EXPECT_EQ(audio_engine_.values(),
            (std::vector<std::string>{"19=/models/ns_v3.bin", "19=/models/ns_v4.bin"}));
  EXPECT_EQ(calls(), (std::vector<std::string>{"init rudo_noise_suppression 0 prod roll-delete",
                                               "get complexity=1 60000",
                                               "init rudo_noise_suppression 0 prod roll-delete",
                                               "get complexity=1 4464"}));
}

TEST_F(NoiseSuppressionModelTest, FailedPrepareOrFetchLeavesTheAudioEngineUntouched) {
  struct Case {
    const char* name;
    bool with_provider;
    bool make_manager;
    int32_t init_result;
    int32_t get_result;
    const char* file;
    const char* want_log;
    std::vector<std::string> want_calls;
    const char* want_report;  // empty: no report
  };
  const Case cases[] = {
      {"no provider", false, true, kVXResourceOk, kVXResourceOk, "/m.bin",
       "model upgrader not ready: no downloader provider", {}, ""},
      {"provider makes no manager", true, false, kVXResourceOk, kVXResourceOk, "/m.bin",
       "model upgrader not ready: no resource manager", {}, ""},
      {"manager refuses the model", true, true, kVXResourceRegisterFailed, kVXResourceOk, "/m.bin",
       "rudo_noise_suppression model upgrader init failed: -11",
       {"init rudo_noise_suppression 0 prod roll-delete"},
       "rudo_noise_suppression failed |init failed|ns_config_v2|-11|1|0|x"},
      {"no file", true, true, kVXResourceOk, kVXResourceNotListed, "/m.bin",
       "rudo_noise_suppression model upgrader fetch failed: -4 not found",
       {"init rudo_noise_suppression 0 prod roll-delete", "get complexity=1 100"},
       "rudo_noise_suppression failed |not found|ns_config_v2|-4|1|0|x"},
      {"empty path", true, true, kVXResourceOk, kVXResourceOk, "",
       "rudo_noise_suppression model upgrader fetch failed: 0 ok",
       {"init rudo_noise_suppression 0 prod roll-delete", "get complexity=1 100"},
       "rudo_noise_suppression failed |ok|ns_config_v2|-3|1|0|x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(store_.mutex);
      store_.calls.clear();
      store_.make_manager = c.make_manager;
      store_.init_result = c.init_result;
      store_.get_result = c.get_result;
      store_.file = c.file;
    }
    corvane_test::RtcLogCapture log;
    const size_t reports_before = delegate_.reports().size();
    start(c.with_provider, 0);
    request("rudo_noise_suppression 100 x");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!log.Contains(c.want_log) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    destroy();
    EXPECT_TRUE(log.Contains(c.want_log));
    EXPECT_EQ(calls(), c.want_calls);
    const std::vector<std::string> reports = delegate_.reports();
    if (c.want_report[0] == '\0') {
      EXPECT_EQ(reports.size(), reports_before);
    } else {
      ASSERT_EQ(reports.size(), reports_before + 1);
      EXPECT_EQ(reports.back(), c.want_report);
    }
    EXPECT_TRUE(audio_engine_.values().empty());
  }
}

TEST_F(NoiseSuppressionModelTest, WithoutStartNoUpgraderIsMade) {
  VXMediaEngineOptions options;
  options.model_downloader_provider = std::make_shared<StoreResourceManagerFactory>(&store_);
  engine_ = std::make_unique<VXMediaEngine>(signaling_.get(), network_.get(), worker_.get(),
                                            &delegate_, nullptr, &audio_engine_, options);
  request("rudo_noise_suppression 100 x");
  destroy();
  std::lock_guard<std::mutex> lock(store_.mutex);
  EXPECT_EQ(store_.created, 0);
  EXPECT_TRUE(store_.calls.empty());
}

TEST_F(NoiseSuppressionModelTest, DestructionStopsTheUpgraderAndJoinsItsThread) {
  {
    std::lock_guard<std::mutex> lock(store_.mutex);
    store_.block_until_cancel = true;
  }
  start(true, 0);
  request("rudo_noise_suppression 60000 x");
  ASSERT_TRUE(store_.wait([&] { return store_.getting; }));
  // Returns only after the cancelled fetch ended on the download thread.
  destroy();
  {
    std::lock_guard<std::mutex> lock(store_.mutex);
    EXPECT_EQ(store_.cancels, 1);
  }
  EXPECT_TRUE(audio_engine_.values().empty());
  EXPECT_EQ(delegate_.reports(),
            std::vector<std::string>{
                "rudo_noise_suppression failed |cancelled|ns_config_v2|-5|1|0|x"});
}

}  // namespace
}  // namespace noise_suppression_model_test
}  // namespace vexa
