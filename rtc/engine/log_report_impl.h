// The process-wide side of the log report, shared by every engine's log
// report: it runs the log SDK's tasks on "rtc_logger_queue", flushes the log
// SDK's text log every 50 ms while an engine hook is registered, hands the
// log SDK's record batches to the engines' hooks and, in auto-test mode, to
// a log server over HTTP on "rtc_log_server_queue". Its maps are guarded by
// one reader/writer guard; any thread may call it.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/rw_guard.h"
#include "src/vexa/base/source_location.h"

namespace vedodado {

class HttpIoService;
class TaskQueue;
class Timer;
struct PendingEvent;

// Log-server settings of one engine in auto-test mode ("rtc.auto_test_params").
struct LogServerConfig {
  std::string log_key_name;
  std::string log_key_value;
  std::string log_server_url;
  int32_t upload_max_retry = 10;
  int32_t log_upload_batch = 20;
  int32_t log_upload_interval = 500;
  bool enable_abort_deadlock = false;
  int32_t abort_after_deadlock_times = 5;
  int32_t max_log_size = 500;
};

using LogServerConfigs = std::map<int64_t, LogServerConfig>;

class LogReportImpl : public AliveGuard {
 public:
  // An engine's hook: the base64 texts of its pending records, in order.
  using Hook = std::function<void(std::vector<std::string>)>;
  // A typed value handed to one engine: (value, text).
  using Dispatcher = std::function<void(int32_t, const std::string&)>;

  // The one instance, made on first use and kept until the process ends; the
  // first call fixes auto-test mode from `auto_test` (the creating engine's
  // copy of "rtc.enable_auto_test"), later calls ignore it.
  static LogReportImpl& Instance(bool auto_test = false);

  // A second instance exists only in tests: it takes over the log SDK's
  // callbacks until Instance().InstallLogSdkCallbacks() is called again.
  explicit LogReportImpl(bool auto_test);
  ~LogReportImpl() override;
  LogReportImpl(const LogReportImpl&) = delete;
  LogReportImpl& operator=(const LogReportImpl&) = delete;

  // Task runner, record-batch callback, compressor and typed-value callback
  // of the log SDK (the typed-value callback only while none is installed).
  void InstallLogSdkCallbacks();

  void RegisterHook(int64_t handle, Hook hook);
  void UnregisterHook(int64_t handle);
  // With the writer side held: the engine's settings from its parameters;
  // 0 on success, -1 when the text is empty or a required key is unusable.
  int ParseAutoTestParams(int64_t handle);

  void SetMessageDispatcher(int32_t type, int64_t handle, Dispatcher dispatcher);
  void RemoveMessageDispatcher(int32_t type, int64_t handle);
  void RemoveMessageHandlers(int64_t handle);
  void DispatchTypedValue(int32_t value, uint16_t type, const std::string& text);

  // Every log line of the process (installed as the log hub's callback at
  // construction): into the log SDK's text log when it has a path, else as
  // bus event 1 to the newest engine.
  static void OnLogLine(int32_t level, const std::string& tag, const SourceLocation& location,
                        const std::string& function, const std::string& text);
  // The log SDK's pending records at a flush (runs on "rtc_logger_queue").
  void OnRecordBatch(const std::list<PendingEvent>& batch);
  // Queues one upload attempt to the first engine's log server.
  void PostToLogServer(const std::string& body, LogServerConfigs configs, uint32_t retry);

  bool auto_test() const { return auto_test_; }
  bool IsAbortDeadlockEnabled();
  int32_t GetAbortAfterDeadlockTimes();
  // Copies for inspection.
  LogServerConfigs ServerConfigs();
  bool HasHook(int64_t handle);
  bool HookTimerRunning() const;
  std::shared_ptr<TaskQueue> logger_queue() const { return logger_queue_; }
  std::shared_ptr<TaskQueue> log_server_queue() const { return log_server_queue_; }

 private:
  struct UploadTask;
  void RunUpload(const UploadTask& task);
  // Posts onto the queue (held weakly) while this object lives.
  void PostOnQueueWhileAlive(const std::shared_ptr<TaskQueue>& queue, const SourceLocation& location,
                   std::function<void()> task);

  std::unique_ptr<Timer> upload_timer_;
  std::unique_ptr<Timer> hook_timer_;
  std::unique_ptr<HttpIoService> http_service_;
  std::shared_ptr<TaskQueue> logger_queue_;
  RWGuard guard_;
  std::map<int64_t, Hook> hooks_;
  std::map<int32_t, std::map<int64_t, Dispatcher>> message_handlers_;
  LogServerConfigs server_configs_;
  std::shared_ptr<TaskQueue> log_server_queue_;
  const bool auto_test_;
};

bool IsAbortDeadlockEnabled();
int32_t GetAbortAfterDeadlockTimes();

// zlib stream (deflate level 9); the input unchanged when deflate cannot start.
std::string CompressZlib(const std::string& input);

}  // namespace vedodado
