#include "rtc/util/http_client/async_http_client.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "rtc/util/http_client/async_http_client_impl.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/thread_naming.h"

namespace vedodado {

namespace {

constexpr char kAsyncHttpClientTagHttp[] = "Http";

using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

struct CloudProxyList {
  std::mutex mutex;
  std::vector<std::string> hosts;
  std::vector<uint32_t> ports;
  size_t index = 0;
};

CloudProxyList& CloudProxies() {
  static auto* list = new CloudProxyList();
  return *list;
}

// The client's end of the engine object's notifications. Disconnect (first
// thing in the client's destructor) waits for deliveries running on other
// threads, so no callback runs once destruction has begun; a delivery on the
// destroying thread itself (the client destroyed from its own callback) is
// not waited for.
class Relay : public HttpClientSink {
 public:
  void SetResult(IHttpClient::ResultCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(callback);
  }
  void SetPhase(IHttpClient::PhaseCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = std::move(callback);
  }
  void SetProxyEvent(IHttpClient::ProxyEventCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    proxy_event_ = std::move(callback);
  }

  void Disconnect() {
    std::unique_lock<std::mutex> lock(mutex_);
    connected_ = false;
    const std::thread::id me = std::this_thread::get_id();
    cv_.wait(lock, [&] {
      return std::all_of(active_.begin(), active_.end(),
                         [&](const std::thread::id& id) { return id == me; });
    });
    result_ = nullptr;
    phase_ = nullptr;
    proxy_event_ = nullptr;
  }

  void OnHttpResult(int code, const std::string& message) override {
    IHttpClient::ResultCallback callback;
    if (!Enter()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callback = result_;
    }
    if (code != 200) {
      CloudProxyList& list = CloudProxies();
      std::lock_guard<std::mutex> lock(list.mutex);
      if (!list.hosts.empty()) list.index = (list.index + 1) % list.hosts.size();
    }
    if (callback) callback(code, message);
    Leave();
  }

  void OnHttpPhase(const std::string& url, int phase, int64_t elapsed_ms,
                   const std::string& detail) override {
    IHttpClient::PhaseCallback callback;
    if (!Enter()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callback = phase_;
    }
    if (callback) callback(url, static_cast<IHttpClient::HttpPhase>(phase), elapsed_ms, detail);
    Leave();
  }

  void OnHttpProxyEvent(int event) override {
    IHttpClient::ProxyEventCallback callback;
    if (!Enter()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callback = proxy_event_;
    }
    if (callback) callback(event);
    Leave();
  }

 private:
  bool Enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_) return false;
    active_.push_back(std::this_thread::get_id());
    return true;
  }
  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(active_.begin(), active_.end(), std::this_thread::get_id());
    if (it != active_.end()) active_.erase(it);
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool connected_ = true;
  std::vector<std::thread::id> active_;
  IHttpClient::ResultCallback result_;
  IHttpClient::PhaseCallback phase_;
  IHttpClient::ProxyEventCallback proxy_event_;
};

// The private I/O thread of a client made with its own thread. Shared with
// the thread, so a client destroyed on that very thread lets it finish and
// free the context itself.
struct OwnThread {
  boost::asio::io_context io;
  std::optional<WorkGuard> work;
  std::thread thread;
  std::promise<void> finished;
};

class AsyncHttpClient final : public IHttpClient {
 public:
  // Own-thread mode.
  AsyncHttpClient() : own_(std::make_shared<OwnThread>()) {
    own_->work.emplace(own_->io.get_executor());
    std::promise<void> running;
    std::future<void> running_future = running.get_future();
    finished_ = own_->finished.get_future();
    std::shared_ptr<OwnThread> own = own_;
    own_->thread = std::thread([own, running = std::move(running)]() mutable {
      SetCurrentThreadName("rtc_http_owned_thread");
      running.set_value();
      own->io.run();
      own->finished.set_value();
    });
    running_future.wait();
    impl_ = std::make_shared<AsyncHttpClientImpl>(own_->io, relay_);
  }

  // Service mode.
  explicit AsyncHttpClient(boost::asio::io_context& io)
      : impl_(std::make_shared<AsyncHttpClientImpl>(io, relay_)) {}

  ~AsyncHttpClient() override {
    relay_->Disconnect();
    impl_->Stop();
    impl_.reset();
    if (!own_) return;
    own_->work.reset();
    if (std::this_thread::get_id() == own_->thread.get_id()) {
      // Destroyed from one of its own callbacks: the thread cannot join
      // itself. It stops and frees the context once the callback returns.
      VD_LOG_TAG(kLogWarning, kAsyncHttpClientTagHttp) << "Http client destroyed on its own thread, detached";
      own_->io.stop();
      own_->thread.detach();
      return;
    }
    // Stop() has closed the transport; the cancelled handlers run out.
    if (finished_.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      own_->io.stop();
    }
    own_->thread.join();
  }

  void EnablePostGzip(bool enable) override { impl_->EnablePostGzip(enable); }
  void SetReceiveMode(int mode) override { impl_->SetReceiveMode(mode); }
  void SetPhaseCallback(PhaseCallback callback) override { relay_->SetPhase(std::move(callback)); }
  void SetProxyEventCallback(ProxyEventCallback callback) override {
    relay_->SetProxyEvent(std::move(callback));
  }
  void SetHeader(const std::string& key, const std::string& value) override {
    impl_->SetHeader(key, value);
  }
  uint64_t GetContentLength() override { return impl_->GetContentLength(); }

  void Get(const std::string& url_with_ip, const std::string& host, ResultCallback callback,
           int timeout_ms) override {
    relay_->SetResult(std::move(callback));
    ApplyCloudProxy();
    impl_->Get(url_with_ip, host, timeout_ms);
  }
  void Get(const std::string& url, ResultCallback callback, int timeout_ms) override {
    relay_->SetResult(std::move(callback));
    ApplyCloudProxy();
    impl_->Get(url, timeout_ms);
  }
  void Post(const std::string& url_with_ip, const std::string& host, const std::string& body,
            ResultCallback callback, int timeout_ms) override {
    relay_->SetResult(std::move(callback));
    ApplyCloudProxy();
    impl_->Post(url_with_ip, host, body, timeout_ms);
  }
  void Post(const std::string& url, const std::string& body, ResultCallback callback,
            int timeout_ms) override {
    relay_->SetResult(std::move(callback));
    ApplyCloudProxy();
    impl_->Post(url, body, timeout_ms);
  }
  void Download(const std::string& url, const std::string& file_path, ResultCallback callback,
                int timeout_ms) override {
    relay_->SetResult(std::move(callback));
    ApplyCloudProxy();
    impl_->Download(url, file_path, timeout_ms);
  }
  void Stop() override { impl_->Stop(); }
  void SetProxyInfo(const ProxyInfo& info) override { impl_->SetProxyInfo(info); }

  void ApplyCloudProxy() override {
    CloudProxyList& list = CloudProxies();
    std::lock_guard<std::mutex> lock(list.mutex);
    if (list.hosts.empty()) return;
    if (list.index >= list.hosts.size()) list.index = 0;
    impl_->SetCloudProxyInfo(list.hosts[list.index], list.ports[list.index]);
  }

 private:
  const std::shared_ptr<Relay> relay_ = std::make_shared<Relay>();
  std::shared_ptr<OwnThread> own_;
  std::future<void> finished_;
  std::shared_ptr<AsyncHttpClientImpl> impl_;
};

}  // namespace

std::string HttpPhaseToString(int phase) {
  static const char* const kTexts[] = {
      "dns resolved",          "tcp connected",           "tls handshaked",
      "content sent",          "server response",         "quic connecting",
      "quic connected",        "quic connected zero rtt", "quic zero rtt failed",
      "proxy connecting",      "proxy connnected",        "proxy tunnel complete",
      "proxy failed",
  };
  if (phase < 0 || phase >= static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0]))) return "";
  return kTexts[phase];
}

// ----- HttpIoService ------------------------------------------------------------

struct HttpIoService::State {
  std::mutex mutex;
  bool started = false;
  std::unique_ptr<boost::asio::io_context> io;
  std::optional<WorkGuard> work;
  std::thread thread;
};

HttpIoService::HttpIoService() : state_(std::make_unique<State>()) {}

HttpIoService::~HttpIoService() { Stop(); }

bool HttpIoService::Start() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->started) return true;
  state_->io = std::make_unique<boost::asio::io_context>();
  state_->work.emplace(state_->io->get_executor());
  boost::asio::io_context* io = state_->io.get();
  state_->thread = std::thread([io] {
    SetCurrentThreadName("rtc_http_thread");
    io->run();
  });
  state_->started = true;
  return true;
}

void HttpIoService::Stop() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->started) return;
  if (std::this_thread::get_id() == state_->thread.get_id()) {
    VD_LOG_TAG(kLogError, kAsyncHttpClientTagHttp) << "HttpIoService stop refused on its own thread";
    return;
  }
  state_->work.reset();
  state_->io->stop();
  state_->thread.join();
  state_->io.reset();
  state_->started = false;
}

boost::asio::io_context* HttpIoService::GetIoContext() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->io.get();
}

// ----- HttpClientFactory ----------------------------------------------------------

std::unique_ptr<IHttpClient> HttpClientFactory::CreateClient(bool flag) {
  if (flag) return nullptr;
  return std::make_unique<AsyncHttpClient>();
}

std::unique_ptr<IHttpClient> HttpClientFactory::CreateDefaultClient() { return CreateClient(false); }

std::unique_ptr<IHttpClient> HttpClientFactory::CreateClientOnService(HttpIoService* service) {
  boost::asio::io_context* io = service ? service->GetIoContext() : nullptr;
  if (!io) return nullptr;
  return std::make_unique<AsyncHttpClient>(*io);
}

std::unique_ptr<IHttpClient> HttpClientFactory::CreateNullClient() { return nullptr; }

// ----- cloud proxies ----------------------------------------------------------------

void SetCloudProxyList(const std::vector<std::string>& hosts, const std::vector<uint32_t>& ports) {
  CloudProxyList& list = CloudProxies();
  std::lock_guard<std::mutex> lock(list.mutex);
  const size_t n = std::min(hosts.size(), ports.size());
  list.hosts.assign(hosts.begin(), hosts.begin() + static_cast<std::ptrdiff_t>(n));
  list.ports.assign(ports.begin(), ports.begin() + static_cast<std::ptrdiff_t>(n));
}

void ClearCloudProxyList() {
  CloudProxyList& list = CloudProxies();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.hosts.clear();
  list.ports.clear();
  list.index = 0;
}

}  // namespace vedodado
