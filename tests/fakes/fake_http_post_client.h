// An HTTP client double for POST (and GET) requests: every client the factory makes
// records its request (url, host, body, time-out, proxy, callbacks) in a
// shared list, and the test answers it from its own thread as the client's
// I/O thread would. Stop marks the request stopped; an answer after that is
// not delivered.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/util/http_client/async_http_client.h"

namespace fakes {

struct PostRecord {
  std::string url;
  std::string host;
  std::string body;
  int timeout_ms = 0;
  bool posted = false;
  bool get = false;
  bool stopped = false;
  bool proxy_set = false;
  vedodado::ProxyInfo proxy;
  vedodado::IHttpClient::ResultCallback result;
  vedodado::IHttpClient::PhaseCallback phase;
  vedodado::IHttpClient::ProxyEventCallback proxy_event;
};

class FakePostFactory : public vedodado::HttpClientFactory {
 public:
  std::unique_ptr<vedodado::IHttpClient> CreateClient(bool) override;
  std::unique_ptr<vedodado::IHttpClient> CreateClientOnService(vedodado::HttpIoService*) override {
    return CreateClient(false);
  }
  std::vector<std::shared_ptr<PostRecord>> Gets() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::shared_ptr<PostRecord>> out;
    for (const auto& record : records_) {
      if (record->get) out.push_back(record);
    }
    return out;
  }
  std::vector<std::shared_ptr<PostRecord>> Posts() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::shared_ptr<PostRecord>> out;
    for (const auto& record : records_) {
      if (record->posted) out.push_back(record);
    }
    return out;
  }
  // Posts not yet answered nor stopped whose url contains the text.
  std::vector<std::shared_ptr<PostRecord>> Open(const std::string& url_part = "") {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::shared_ptr<PostRecord>> out;
    for (const auto& record : records_) {
      if (record->posted && !record->stopped && record->result &&
          record->url.find(url_part) != std::string::npos) {
        out.push_back(record);
      }
    }
    return out;
  }
  // Answers the request as the I/O thread would; false when it was stopped.
  bool Answer(const std::shared_ptr<PostRecord>& record, int code, const std::string& body) {
    vedodado::IHttpClient::ResultCallback callback;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (record->stopped || !record->result) return false;
      callback = std::move(record->result);
      record->result = nullptr;
    }
    callback(code, body);
    return true;
  }
  std::mutex& mu() { return mu_; }

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<PostRecord>> records_;
};

class FakePostClient : public vedodado::IHttpClient {
 public:
  FakePostClient(FakePostFactory* factory, std::shared_ptr<PostRecord> record)
      : factory_(factory), record_(std::move(record)) {}
  void EnablePostGzip(bool) override {}
  void SetReceiveMode(int) override {}
  void SetPhaseCallback(PhaseCallback callback) override {
    std::lock_guard<std::mutex> lock(factory_->mu());
    record_->phase = std::move(callback);
  }
  void SetProxyEventCallback(ProxyEventCallback callback) override {
    std::lock_guard<std::mutex> lock(factory_->mu());
    record_->proxy_event = std::move(callback);
  }
  void SetHeader(const std::string&, const std::string&) override {}
  uint64_t GetContentLength() override { return 0; }
  void Get(const std::string& url, const std::string& host, ResultCallback callback,
           int timeout_ms) override {
    std::lock_guard<std::mutex> lock(factory_->mu());
    record_->url = url;
    record_->host = host;
    record_->timeout_ms = timeout_ms;
    record_->result = std::move(callback);
    record_->get = true;
  }
  void Get(const std::string&, ResultCallback, int) override {}
  void Post(const std::string& url, const std::string& host, const std::string& body,
            ResultCallback callback, int timeout_ms) override {
    std::lock_guard<std::mutex> lock(factory_->mu());
    record_->url = url;
    record_->host = host;
    record_->body = body;
    record_->timeout_ms = timeout_ms;
    record_->result = std::move(callback);
    record_->posted = true;
  }
  void Post(const std::string&, const std::string&, ResultCallback, int) override {}
  void Download(const std::string&, const std::string&, ResultCallback, int) override {}
  void Stop() override {
    std::lock_guard<std::mutex> lock(factory_->mu());
    record_->stopped = true;
  }
  void SetProxyInfo(const vedodado::ProxyInfo& info) override {
    std::lock_guard<std::mutex> lock(factory_->mu());
    record_->proxy_set = true;
    record_->proxy = info;
  }
  void ApplyCloudProxy() override {}

 private:
  FakePostFactory* factory_;
  std::shared_ptr<PostRecord> record_;
};

inline std::unique_ptr<vedodado::IHttpClient> FakePostFactory::CreateClient(bool) {
  std::lock_guard<std::mutex> lock(mu_);
  records_.push_back(std::make_shared<PostRecord>());
  return std::make_unique<FakePostClient>(this, records_.back());
}

}  // namespace fakes
