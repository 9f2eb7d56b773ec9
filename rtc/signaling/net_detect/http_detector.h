// HTTPS reachability probe: one detection pass sends a GET to each URL of a
// list, each through a client of its own, records the time of every
// connection phase and reports the outcome of each request to the event
// reporter. Passes are at least `interval` ms apart. Everything runs on the
// given task queue; the clients' callbacks only post there.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "rtc/util/http_client/async_http_client.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class EngineContext;
class TaskQueue;

struct HttpDetectRecord {
  std::string host;
  std::string url;
  std::string config_id;
  std::string group_config_id;
  int64_t start_time = 0;
  Json::Value phases;  // null until a phase arrived
  std::unique_ptr<IHttpClient> client;
};

class HttpDetector : public OwnerGuard {
 public:
  // `factory_arg` is the I/O service the clients run on (may be null: each
  // client then has its own thread).
  HttpDetector(std::shared_ptr<EngineContext> context, std::shared_ptr<TaskQueue> queue,
               HttpClientFactory* factory, HttpIoService* factory_arg, uint32_t interval_ms);
  ~HttpDetector() override;

  // Starts a pass; false without a queue, inside the interval or without URLs.
  bool Start(uint32_t timeout_ms, const std::vector<std::string>& urls,
             const std::optional<ProxyInfo>& proxy);

  static std::string HostFromUrl(const std::string& url);

  // Client-thread entries (bound per request).
  void HttpDetectPhaseCallback(const std::string& config_id, int32_t phase, int32_t elapsed_ms);
  void HttpDetectResultCallback(const std::string& config_id, int32_t code,
                                const std::string& text);

  size_t PendingRequests() const { return table_.size(); }

 private:
  void AddRequest(const std::string& url, const std::optional<ProxyInfo>& proxy);
  void LogHttpDetectRequest(const HttpDetectRecord& record);
  void LogHttpDetectResult(const HttpDetectRecord& record, int32_t code, const std::string& text,
                           int64_t elapsed_ms);

  std::shared_ptr<TaskQueue> queue_;
  HttpClientFactory* factory_;
  HttpIoService* factory_arg_;
  std::map<std::string, HttpDetectRecord> table_;
  int64_t last_start_time_ = 0;
  bool has_started_ = false;  // no pass yet: the interval does not apply
  uint32_t interval_ms_;
  std::shared_ptr<EngineContext> context_;
};

}  // namespace vedodado
