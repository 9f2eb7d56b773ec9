// The HTTP client as the configuration fetch uses it. The asynchronous HTTP
// client is not part of this build yet: the default factory creates no
// client, so a fetch finds no client and sends nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtc/signaling/signaling_types.h"

namespace vedodado {

class HttpIoThread {
 public:
  void Start() {}
  void Stop() {}
};

struct HttpProxy {
  int32_t type = 0;
};

class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  virtual void SetProxyInfo(std::shared_ptr<HttpProxy> proxy) = 0;
  virtual void SetProxyStateCallback(std::function<void(int32_t)> callback) = 0;
  virtual void SetPhaseCallback(
      std::function<void(const std::string&, int32_t, int64_t, const std::string&)> callback) = 0;
  virtual void Post(const std::string& url, const std::string& body,
                    std::function<void(int32_t, const std::string&)> done, int32_t timeout_ms) = 0;
  virtual void Stop() = 0;
};

class HttpClientFactory {
 public:
  virtual ~HttpClientFactory() = default;
  virtual std::unique_ptr<IHttpClient> CreateClient(HttpIoThread*) { return nullptr; }
};

inline std::unique_ptr<HttpClientFactory> MakeDefaultHttpClientFactory() {
  return std::make_unique<HttpClientFactory>();
}
inline std::shared_ptr<HttpProxy> ToHttpProxy(const ProxyInfo& info) {
  auto p = std::make_shared<HttpProxy>();
  p->type = info.type;
  return p;
}
inline std::string HttpPhaseName(int32_t) { return std::string(); }

}  // namespace vedodado
