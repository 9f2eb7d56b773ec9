// HTTP client doubles that record their requests, and a recorder of the
// network-detection reports.
// Records the network-detection reports while it lives and lets a test wait
// for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtc/signaling/net_detect/net_detect_reports.h"
#include "rtc/util/http_client/async_http_client.h"

namespace vedodado::testing {

class NetDetectReportRecorder {
 public:
  NetDetectReportRecorder() {
    SetNetDetectSink([this](const std::shared_ptr<EngineContext>&, const NetDetectReport& r) {
      std::lock_guard<std::mutex> lock(mu_);
      reports_.push_back(r);
      cv_.notify_all();
    });
  }
  ~NetDetectReportRecorder() { SetNetDetectSink(nullptr); }

  bool WaitFor(size_t count, int timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return reports_.size() >= count; });
  }
  std::vector<NetDetectReport> Reports() {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_;
  }
  std::vector<NetDetectReport> Stage(int32_t stage) {
    std::vector<NetDetectReport> out;
    for (const NetDetectReport& r : Reports()) {
      if (r.stage == stage) out.push_back(r);
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<NetDetectReport> reports_;
};

// A client that records its one GET and lets the test answer it from another
// thread, as the real client's I/O thread would.
struct FakeRequest {
  std::string url;
  std::string host;
  int timeout_ms = 0;
  IHttpClient::ResultCallback result;
  IHttpClient::PhaseCallback phase;
  bool proxy_set = false;
  ProxyInfo proxy;
  int gets = 0;
};

class FakeHttpClient : public IHttpClient {
 public:
  explicit FakeHttpClient(std::shared_ptr<FakeRequest> request) : request_(std::move(request)) {}
  void EnablePostGzip(bool) override {}
  void SetReceiveMode(int) override {}
  void SetPhaseCallback(PhaseCallback callback) override { request_->phase = std::move(callback); }
  void SetProxyEventCallback(ProxyEventCallback) override {}
  void SetHeader(const std::string&, const std::string&) override {}
  uint64_t GetContentLength() override { return 0; }
  void Get(const std::string& url, const std::string& host, ResultCallback callback,
           int timeout_ms) override {
    request_->url = url;
    request_->host = host;
    request_->timeout_ms = timeout_ms;
    request_->result = std::move(callback);
    ++request_->gets;
  }
  void Get(const std::string&, ResultCallback, int) override { ADD_FAILURE() << "host-less GET"; }
  void Post(const std::string&, const std::string&, const std::string&, ResultCallback,
            int) override {
    ADD_FAILURE() << "POST";
  }
  void Post(const std::string&, const std::string&, ResultCallback, int) override {
    ADD_FAILURE() << "POST";
  }
  void Download(const std::string&, const std::string&, ResultCallback, int) override {}
  void Stop() override {}
  void SetProxyInfo(const ProxyInfo& info) override {
    request_->proxy_set = true;
    request_->proxy = info;
  }
  void ApplyCloudProxy() override {}

 private:
  std::shared_ptr<FakeRequest> request_;
};

class FakeHttpFactory : public HttpClientFactory {
 public:
  std::unique_ptr<IHttpClient> CreateClient(bool) override {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(std::make_shared<FakeRequest>());
    return std::make_unique<FakeHttpClient>(requests_.back());
  }
  std::unique_ptr<IHttpClient> CreateClientOnService(HttpIoService*) override {
    return CreateClient(false);
  }
  std::vector<std::shared_ptr<FakeRequest>> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<FakeRequest>> requests_;
};

}  // namespace vedodado::testing
