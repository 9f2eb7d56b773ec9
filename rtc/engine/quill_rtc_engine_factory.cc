#include "rtc/engine/quill_rtc_engine_factory.h"


#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "rtc/engine/engine_lifecycle_reports.h"
#include "rtc/engine/engine_parameters.h"
#include "rtc/engine/quill_rtc_component_manager.h"
#include "rtc/engine/quill_rtc_tivra_manager.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/http_client/async_http_client.h"
#include "rtc/util/rtc_session_reports.h"
#include "rtc/util/task_thread.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/thread_naming.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

// Ends the process when the service asked for it through the persisted key.
// Only a build with test hooks obeys; any other build logs and goes on.
void CheckCrashForTest(const std::string& app_id) {
  const std::string value =
      basic::PersistentCache::GetValue(app_id + RTCEngineFactory::kCrashForTestKey);
  if (value != "1") return;
#if defined(CORVANE_TEST_HOOKS)
  std::abort();
#else
  VD_LOG_TAG(kLogWarning, kLogTagApiCall) << "EngineStartup, rtc_crash_for_test ignored";
#endif
}

// "EngineStartup", run on the worker queue after the engine is made.
void RunEngineStartup(const std::shared_ptr<EngineContext>& context, uint64_t create_time_ms) {
  const int32_t engine_count = static_cast<int32_t>(ContextRegistry::Instance().Count());
  ReportSdkInitEngine(context, create_time_ms, 1, engine_count);
  VD_LOG_TAG(kLogInfo, kLogTagApiCall)
      << "EngineStartup, timestamp: " << create_time_ms << ", engine_count: " << engine_count;
  std::string app_id;
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context)) {
    app_id = config->GetAppId();
  }
  CheckCrashForTest(app_id);
}

// The last step of a teardown: a short-lived detached thread removes the
// table from the registry and releases what is left of it. The caller
// returns once the thread runs.
void StartContextTeardownThread(uint64_t handle) {
  struct Started {
    std::mutex mutex;
    std::condition_variable cv;
    bool running = false;
  };
  auto started = std::make_shared<Started>();
  // The process-wide settings go with the last engine. They are cleared here,
  // before the destroyer returns, so that a setting the application makes
  // right after the destroy survives the teardown thread.
  if (ContextRegistry::Instance().Count() <= 1) VedodAdoConfig::ClearGlobals();
  std::thread thread([handle, started]() {
    SetCurrentThreadName("ctx_teardown");
    {
      std::lock_guard<std::mutex> lock(started->mutex);
      started->running = true;
    }
    started->cv.notify_all();
    ContextRegistry::Instance().Remove(handle);
  });
  {
    std::unique_lock<std::mutex> lock(started->mutex);
    started->cv.wait(lock, [&started]() { return started->running; });
  }
  thread.detach();
}

// Steps shared by a destruction and a creation whose creator gave nothing:
// release the components, the settings, the queue, the bus and the worker
// thread, then hand the table to the teardown thread.
void ReleaseEngineContext(std::shared_ptr<EngineContext> context,
                          const RTCEngineFactory::DestroyStep& post_destroy) {
  ComponentManager::DestroyOnWorker(context);
  VedodAdoConfig::Destroy(context);
  if (post_destroy) post_destroy(context);
  context->Shutdown();
  DestroyWorkerThreadComponent(context);
  const uint64_t handle = context->handle();
  context.reset();
  StartContextTeardownThread(handle);
}

}  // namespace

void* RTCEngineFactory::CreateEngine(const char* app_id, const char* caller_name,
                                     const char* parameters, PreCreator pre_creator,
                                     Creator creator) {
  if (!app_id || !caller_name) return nullptr;
  const uint64_t create_time_ms = static_cast<uint64_t>(WallClockMs());
  const std::string app(app_id);

  auto context = std::make_shared<EngineContext>();
  context->Init();
  context->SetAppId(app);

  ApplyCachedLogSettings();

  VedodAdoConfig::Create(context);
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context);
  if (parameters) {
    const std::string text(parameters);
    EngineParameters::Instance().SetParameters(text, config);
  }
  if (config) {
    config->SetAppId(app);
    config->SetCreateTime(static_cast<int64_t>(create_time_ms));
  }

  if (pre_creator) pre_creator(context);

  ComponentManager::CreateOnWorker(context);
  ComponentManager::StartOnWorker(context);

  ApplyCachedWorkerPriority(context, app);

  void* engine = creator ? creator(context) : nullptr;
  if (engine) {
    ReportRtcSdkApiCall(context, config ? config->GetRoomUserKey() : std::string(), caller_name,
                        0, std::string());
    if (std::shared_ptr<TaskQueue> queue = context->GetWorkerQueue().lock()) {
      queue->PostTask(VD_FROM_HERE, [context, create_time_ms]() {
        RunEngineStartup(context, create_time_ms);
      });
    }
  } else {
    // No engine: nothing is reported; what was made for it is taken down.
    ComponentManager::StopOnWorker(context);
    config.reset();
    ReleaseEngineContext(std::move(context), nullptr);
  }
  return engine;
}

void RTCEngineFactory::DestroyEngine(const void* engine, const char* caller_name,
                                     DestroyStep pre_destroy, DestroyStep post_destroy) {
  if (!engine) return;
  std::shared_ptr<ComponentTable> table =
      ContextRegistry::Instance().FindTableHolding(kComponentEngine, engine);
  if (!table) return;
  auto context = std::make_shared<EngineContext>(table->handle());
  table.reset();

  if (pre_destroy) pre_destroy(context);
  context->RemoveComponent(kComponentEngine);
  ComponentManager::StopOnWorker(context);
  ReportRtcSdkApiCall(context, std::string(), caller_name ? caller_name : "", 0, std::string());
  // The event-log upload service (and so its tick) is not part of this build.
  ClearCloudProxyList();
  ReleaseEngineContext(std::move(context), post_destroy);
}

}  // namespace vedodado
