#include "rtc/engine/log_report_impl.h"

#include <json/json.h>
#include <zlib.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "rtc/engine/vedodado_config.h"
#include "rtc/util/base64.h"
#include "rtc/util/http_client/async_http_client.h"
#include "rtc/util/logsdk/log_sdk_handoff.h"
#include "rtc/util/logsdk/src/log_transfer.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/quill_basic_timer.h"
#include "src/vexa/base/sync_channel.h"

namespace vedodado {
namespace {

constexpr int32_t kLogReportHookFlushMs = 50;
constexpr int32_t kLogReportUploadTickMs = 500;
constexpr int kLogServerPostTimeoutMs = 5000;
constexpr int64_t kLogServerWaitNs = 9000000000LL;
constexpr char kLogReportImplTag[] = "Ostrel";

int64_t LogReportNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One attempt's result, shared by the waiting task and the result callback.
struct LogServerPostResult {
  std::mutex mutex;
  bool success = false;
  int32_t status = 0;
  int32_t code = 0;
  std::shared_ptr<SyncChannel> channel = SyncChannel::Create();
};

bool LogReportJsonInt(const Json::Value& root, const char* key, int32_t* out) {
  const Json::Value* v = root.find(key, key + std::char_traits<char>::length(key));
  if (!v || v->isNull() || !v->isInt()) return false;
  *out = v->asInt();
  return true;
}

bool LogReportJsonString(const Json::Value& root, const char* key, std::string* out) {
  const Json::Value* v = root.find(key, key + std::char_traits<char>::length(key));
  if (!v || !v->isString()) return false;
  *out = v->asString();
  return true;
}

bool LogReportParseJson(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), root, &errors);
}

void OnLogServerPostResult(const std::shared_ptr<LogServerPostResult>& result, uint32_t retry,
                           const std::string& log_key, int code, const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(result->mutex);
    result->code = code;
    Json::Value root;
    if (!LogReportParseJson(message, &root)) {
      LogMessage(kLogError, VD_FROM_HERE, "vedodado::LogReportImpl::OnPostResult",
                 kLogReportImplTag)
          << "post failed, data parse failed. retry times is " << retry << " logKey=" << log_key
          << "code=" << code;
    } else if (int32_t status = 0; root.isObject() && LogReportJsonInt(root, "status", &status)) {
      result->status = status;
      const uint32_t unsigned_code = static_cast<uint32_t>(code);
      result->success = unsigned_code >= 200 && unsigned_code < 300 && status == 0;
    } else {
      LogMessage(kLogError, VD_FROM_HERE, "vedodado::LogReportImpl::OnPostResult",
                 kLogReportImplTag)
          << "post failed, status parse failed. retry times is " << retry << " logKey=" << log_key
          << "code=" << code;
    }
  }
  result->channel->Notify();
}

}  // namespace

struct LogReportImpl::UploadTask {
  std::string url;
  std::string body;
  std::string log_key;
  uint32_t retry = 0;
  LogServerConfig first;
  LogServerConfigs configs;
};

LogReportImpl& LogReportImpl::Instance(bool auto_test) {
  static LogReportImpl* const instance = new LogReportImpl(auto_test);
  return *instance;
}

LogReportImpl::LogReportImpl(bool auto_test)
    : upload_timer_(std::make_unique<Timer>()),
      hook_timer_(std::make_unique<Timer>()),
      http_service_(std::make_unique<HttpIoService>()),
      logger_queue_(std::make_shared<TaskQueue>(-1, "rtc_logger_queue")),
      auto_test_(auto_test) {
  logger_queue_->Start();
  hook_timer_->SetTaskQueue(logger_queue_);
  if (auto_test_) {
    LogTransferSetKeepConnected(true);
    http_service_->Start();
    LogTransferSetHookRecordedEvents(true);
    log_server_queue_ = std::make_shared<TaskQueue>(-1, "rtc_log_server_queue");
    log_server_queue_->Start();
    upload_timer_->SetTaskQueue(log_server_queue_);
    upload_timer_->Start([] { LogTransferTick(); }, kLogReportUploadTickMs, false);
  }
  InstallLogSdkCallbacks();
  // Every log line of the process from now on. The hub drops lines raised
  // while the callback runs on the same thread, so what the line's path logs
  // (the bus, its listeners, the log SDK) is not fed back.
  SetLogCallback(&LogReportImpl::OnLogLine);
}

LogReportImpl::~LogReportImpl() {
  Invalidate();
  hook_timer_->Stop();
  upload_timer_->Stop();
  if (log_server_queue_) log_server_queue_->Stop(true);
  logger_queue_->Stop(true);
  http_service_->Stop();
}

void LogReportImpl::InstallLogSdkCallbacks() {
  const AliveGuard::Handle self = GetHandle();
  LogTransferSetEventHook([self](std::list<PendingEvent>& batch) {
    AliveGuard::Ref ref = self.Lock();
    if (LogReportImpl* impl = ref.As<LogReportImpl>()) impl->OnRecordBatch(batch);
  });
  std::weak_ptr<TaskQueue> queue = logger_queue_;
  LogTransferSetTaskPoster([self, queue](LogTransferTask task) {
    AliveGuard::Ref ref = self.Lock();
    LogReportImpl* impl = ref.As<LogReportImpl>();
    if (!impl) return;
    std::shared_ptr<TaskQueue> target = queue.lock();
    if (target) target->PostTask(VD_FROM_HERE, MakeGuardedTask(impl, std::move(task)));
  });
  LogTransferSetMessageCompressor(&CompressZlib);
  LogTransferSetRecoveryHandler([self](int32_t value, uint16_t type, const std::string& text) {
    AliveGuard::Ref ref = self.Lock();
    if (LogReportImpl* impl = ref.As<LogReportImpl>()) impl->DispatchTypedValue(value, type, text);
  });
}

void LogReportImpl::PostOnQueueWhileAlive(const std::shared_ptr<TaskQueue>& queue,
                                const SourceLocation& location, std::function<void()> task) {
  if (queue) queue->PostTask(location, MakeGuardedTask(this, std::move(task)));
}

int LogReportImpl::ParseAutoTestParams(int64_t handle) {
  std::string text;
  {
    auto context = std::make_shared<EngineContext>(static_cast<uint64_t>(handle));
    if (const std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context)) {
      text = config->GetAutoTestParams();
    }
  }
  if (text.empty()) return -1;
  LogServerConfig& cfg = server_configs_[handle] = LogServerConfig();
  Json::Value root;
  if (!LogReportParseJson(text, &root) || !root.isObject()) return 0;
  if (!LogReportJsonString(root, "log_key_name", &cfg.log_key_name)) return -1;
  if (!LogReportJsonString(root, "log_key_value", &cfg.log_key_value)) return -1;
  if (!LogReportJsonString(root, "log_server_url", &cfg.log_server_url)) return -1;
  if (!LogReportJsonInt(root, "upload_max_retry", &cfg.upload_max_retry)) return -1;
  LogReportJsonInt(root, "log_upload_interval", &cfg.log_upload_interval);
  LogReportJsonInt(root, "log_upload_batch", &cfg.log_upload_batch);
  const std::string abort_key = "enable_abort_deadlock";
  const Json::Value* abort = root.find(abort_key.data(), abort_key.data() + abort_key.size());
  if (abort && abort->isBool()) cfg.enable_abort_deadlock = abort->asBool();
  LogReportJsonInt(root, "abort_after_deadlock_times", &cfg.abort_after_deadlock_times);
  LogReportJsonInt(root, "max_log_size", &cfg.max_log_size);
  return 0;
}

void LogReportImpl::RegisterHook(int64_t handle, Hook hook) {
  std::optional<int32_t> batch;
  {
  RWGuard::Scope lock(&guard_);
  if (hooks_.empty()) {
    hook_timer_->Start([] { LogTransferFlushTextLog(); }, kLogReportHookFlushMs, false);
  }
  hooks_[handle] = std::move(hook);
  if (auto_test_ && ParseAutoTestParams(handle) != 0) {
    LogMessage(kLogError, VD_FROM_HERE, "vedodado::LogReportImpl::RegisterHook", kLogReportImplTag)
        << "parse auto test params error";
    return;
  }
  if (server_configs_.size() != 1) return;
  const LogServerConfig& cfg = server_configs_.begin()->second;
  upload_timer_->SetInterval(cfg.log_upload_interval);
  batch = cfg.log_upload_batch;
  }
  // The log SDK hands its batches over under its own lock and they reach the
  // guard's shared side: its setter is called after the guard is released.
  if (batch) LogTransferSetEventBatchCount(*batch);
}

void LogReportImpl::UnregisterHook(int64_t handle) {
  LogTransferTick();
  RWGuard::Scope lock(&guard_);
  hooks_.erase(handle);
  if (hooks_.empty()) {
    hook_timer_->Stop();
    LogTransferFlushTextLog();
  }
  PostOnQueueWhileAlive(logger_queue_, VD_FROM_HERE, [this, handle] {
    if (!auto_test_) return;
    RWGuard::Scope remove(&guard_);
    server_configs_.erase(handle);
  });
}

void LogReportImpl::SetMessageDispatcher(int32_t type, int64_t handle, Dispatcher dispatcher) {
  RWGuard::Scope lock(&guard_);
  message_handlers_[type][handle] = std::move(dispatcher);
}

void LogReportImpl::RemoveMessageDispatcher(int32_t type, int64_t handle) {
  RWGuard::Scope lock(&guard_);
  auto it = message_handlers_.find(type);
  if (it != message_handlers_.end()) it->second.erase(handle);
}

void LogReportImpl::RemoveMessageHandlers(int64_t handle) {
  RWGuard::Scope lock(&guard_);
  for (auto& [type, dispatchers] : message_handlers_) dispatchers.erase(handle);
}

void LogReportImpl::DispatchTypedValue(int32_t value, uint16_t type, const std::string& text) {
  RWGuard::SharedScope lock(&guard_);
  auto it = message_handlers_.find(type);
  if (it == message_handlers_.end() || it->second.empty()) return;
  const Dispatcher& dispatcher = it->second.begin()->second;
  if (dispatcher) dispatcher(value, text);
}

void LogReportImpl::OnLogLine(int32_t level, const std::string& tag,
                              const SourceLocation& location, const std::string& /*function*/,
                              const std::string& text) {
  if (LogSdkHasLogPath()) {
    LogSdkWriteLog(level, tag, location.FileName(), location.Line(), text);
    return;
  }
  std::ostringstream content;
  content << "[" << std::this_thread::get_id() << "] (" << location.FileName() << ":"
          << location.Line() << "): " << text;
  BusEvent event(kBusEventLogLine, VD_FROM_HERE);
  event.AddArg("log_type", MakeBusArg(tag));
  event.AddArg("log_level", MakeBusArg(std::string(LogLevelLetter(level))));
  event.AddArg("log_content", MakeBusArg(content.str()));
  event.PostToLatest();
}

void LogReportImpl::OnRecordBatch(const std::list<PendingEvent>& batch) {
  if (batch.empty()) return;
  std::map<int64_t, std::vector<std::string>> groups;
  for (const PendingEvent& record : batch) {
    groups[record.engine_handle].push_back(Base64Encode(record.record));
  }
  for (const auto& [handle, texts] : groups) {
    RWGuard::SharedScope lock(&guard_);
    auto it = hooks_.find(handle);
    if (it != hooks_.end() && it->second) {
      it->second(texts);
    } else {
      LogMessage(kLogError, VD_FROM_HERE, "vedodado::LogReportImpl::OnRecordBatch",
                 kLogReportImplTag)
          << " post failed with invalid ins id: " << handle;
    }
  }
  LogServerConfigs copy;
  std::ostringstream body;
  {
    RWGuard::Scope lock(&guard_);
    if (!auto_test_ || server_configs_.empty()) return;
    LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::LogReportImpl::OnRecordBatch", kLogReportImplTag)
        << "post begin";
    body << "{\"timestamp\":" << LogReportNowMs() << ",\"data\":[";
    bool first_group = true;
    for (const auto& [handle, texts] : groups) {
      const LogServerConfig& cfg = server_configs_[handle];
      body << (first_group ? "" : ",") << "{\"" << cfg.log_key_name << "\":\""
           << cfg.log_key_value << "\",\"data\":{\"pb_data\":[";
      for (size_t i = 0; i < texts.size(); ++i) body << (i ? ",\"" : "\"") << texts[i] << "\"";
      body << "]}}";
      first_group = false;
    }
    body << "]}";
    copy = server_configs_;
  }
  PostToLogServer(body.str(), std::move(copy), 0);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::LogReportImpl::OnRecordBatch", kLogReportImplTag)
      << "post end";
}

void LogReportImpl::PostToLogServer(const std::string& body, LogServerConfigs configs,
                                    uint32_t retry) {
  if (configs.empty()) {
    LogMessage(kLogError, VD_FROM_HERE, "vedodado::LogReportImpl::PostToLogServer",
               kLogReportImplTag)
        << "post failed, params size is 0, retry times is " << retry;
    return;
  }
  const LogServerConfig& first = configs.begin()->second;
  if (first.log_server_url.empty()) {
    LogMessage(kLogError, VD_FROM_HERE, "vedodado::LogReportImpl::PostToLogServer",
               kLogReportImplTag)
        << "post failed, url is empty, retry times is " << retry;
    return;
  }
  auto task = std::make_shared<UploadTask>();
  task->url = first.log_server_url;
  task->body = body;
  task->log_key = first.log_key_value;
  task->retry = retry;
  task->first = first;
  task->configs = std::move(configs);
  PostOnQueueWhileAlive(log_server_queue_, VD_FROM_HERE, [this, task] { RunUpload(*task); });
}

void LogReportImpl::RunUpload(const UploadTask& task) {
  HttpClientFactory factory;
  std::unique_ptr<IHttpClient> client = factory.CreateClientOnService(http_service_.get());
  auto result = std::make_shared<LogServerPostResult>();
  if (client) {
    const uint32_t retry = task.retry;
    const std::string log_key = task.log_key;
    client->Post(task.url, task.body,
                 [result, retry, log_key](int code, const std::string& message) {
                   OnLogServerPostResult(result, retry, log_key, code, message);
                 },
                 kLogServerPostTimeoutMs);
    bool value = false;
    SyncChannel::WaitFor(result->channel, kLogServerWaitNs, &value);
  }
  bool success = false;
  int32_t status = 0;
  int32_t code = 0;
  {
    std::lock_guard<std::mutex> lock(result->mutex);
    success = result->success;
    status = result->status;
    code = result->code;
  }
  if (success) {
    LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::LogReportImpl::PostTask", kLogReportImplTag)
        << "post success status=" << status << " retry times=" << task.retry << " code=" << code
        << " logKey=" << task.log_key;
    if (client) client->Stop();
  } else if (static_cast<int64_t>(task.retry) >= task.first.upload_max_retry) {
    if (client) client->Stop();
  } else {
    LogMessage(kLogError, VD_FROM_HERE, "vedodado::LogReportImpl::PostTask", kLogReportImplTag)
        << "post failed status=" << status << " retry times=" << task.retry << " code=" << code
        << " logKey=" << task.log_key;
    PostToLogServer(task.body, task.configs, task.retry + 1);
  }
  client.reset();
}

bool LogReportImpl::IsAbortDeadlockEnabled() {
  RWGuard::SharedScope lock(&guard_);
  return server_configs_.empty() ? false : server_configs_.begin()->second.enable_abort_deadlock;
}

int32_t LogReportImpl::GetAbortAfterDeadlockTimes() {
  RWGuard::SharedScope lock(&guard_);
  return server_configs_.empty() ? 5 : server_configs_.begin()->second.abort_after_deadlock_times;
}

LogServerConfigs LogReportImpl::ServerConfigs() {
  RWGuard::SharedScope lock(&guard_);
  return server_configs_;
}

bool LogReportImpl::HasHook(int64_t handle) {
  RWGuard::SharedScope lock(&guard_);
  return hooks_.count(handle) != 0;
}

bool LogReportImpl::HookTimerRunning() const { return hook_timer_->IsRunning(); }

bool IsAbortDeadlockEnabled() { return LogReportImpl::Instance().IsAbortDeadlockEnabled(); }

int32_t GetAbortAfterDeadlockTimes() {
  return LogReportImpl::Instance().GetAbortAfterDeadlockTimes();
}

std::string CompressZlib(const std::string& input) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return input;
  constexpr size_t kStep = 8192;
  std::string out(kStep, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(static_cast<uint32_t>(input.size()));
  size_t produced = 0;
  int rc = Z_OK;
  while (true) {
    stream.next_out = reinterpret_cast<Bytef*>(&out[produced]);
    stream.avail_out = static_cast<uInt>(out.size() - produced);
    rc = deflate(&stream, Z_FINISH);
    produced = out.size() - stream.avail_out;
    if (rc == Z_STREAM_END || rc == Z_STREAM_ERROR) break;
    if (stream.avail_out != 0) break;
    out.resize(out.size() + kStep);
  }
  deflateEnd(&stream);
  out.resize(produced);
  return out;
}

}  // namespace vedodado
