#include "rtc/util/http_client/async_http_client_impl.h"

#include <netdb.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>

#include "rtc/util/base64.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/thread_naming.h"
#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/webrtc/rtc_base/socks5_wire.h"
#include "webrtc/rtc_base/socket_errors.h"

namespace vedodado {

namespace {

constexpr char kAsyncHttpClientImplTagHttp[] = "Http";
constexpr char kTagConn[] = "Conn";
constexpr size_t kReadChunk = 16 * 1024;
constexpr int kPollIntervalMs = 10;

using boost::system::error_code;

bool IsIpv4Literal(const std::string& host) {
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

bool IsIpv6Literal(const std::string& host) {
  in6_addr addr{};
  return inet_pton(AF_INET6, host.c_str(), &addr) == 1;
}

std::string StripBrackets(const std::string& host) {
  std::string out = host;
  if (!out.empty() && out.front() == '[') out.erase(0, 1);
  if (!out.empty() && out.back() == ']') out.pop_back();
  return out;
}

// The host of a Host header value, without its port: "h:443" -> "h",
// "[::1]:443" -> "::1"; a bare IPv6 address stays whole.
std::string HostWithoutPort(const std::string& value) {
  if (!value.empty() && value.front() == '[') {
    const size_t end = value.find(']');
    return end == std::string::npos ? StripBrackets(value) : value.substr(1, end - 1);
  }
  const size_t colon = value.find(':');
  if (colon != std::string::npos && value.find(':', colon + 1) == std::string::npos) {
    return value.substr(0, colon);
  }
  return value;
}

// Socket errors carry the Windows socket numbers and their texts.
int ErrorValue(const error_code& ec) {
  if (ec.category() == boost::system::system_category()) {
    return rtc::SocketErrorFromErrno(ec.value());
  }
  return ec.value();
}

std::string ErrorText(const error_code& ec) {
  if (ec.category() == boost::system::system_category()) {
    return rtc::SocketErrorText(rtc::SocketErrorFromErrno(ec.value()));
  }
  return ec.message();
}

bool IsSecretHeader(const std::string& key) {
  std::string lower = key;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "authorization" || lower == "proxy-authorization" || lower == "cookie";
}

void Wipe(std::string& s) { rtc::socks5::SecureWipe(s); }

void Wipe(std::vector<uint8_t>& v) {
  if (!v.empty()) {
    volatile uint8_t* p = v.data();
    for (size_t i = 0; i < v.size(); ++i) p[i] = 0;
  }
  v.clear();
}

}  // namespace

struct AsyncHttpClientImpl::ResolveState {
  std::atomic<int> status{0};  // 0 pending, 1 resolved, 2 failed
  int code = 0;
  std::string text;
  std::vector<Tcp::endpoint> endpoints;
  std::vector<std::string> services;
};

AsyncHttpClientImpl::AsyncHttpClientImpl(boost::asio::io_context& io,
                                         std::shared_ptr<HttpClientSink> sink)
    : io_(io), sink_(std::move(sink)), read_buffer_(kReadChunk) {
  headers_["Accept"] = "*/*";
  headers_["Connection"] = "close";
}

AsyncHttpClientImpl::~AsyncHttpClientImpl() {
  Close();
  WipeCredentials();
  Wipe(request_);
}

// ----- setters --------------------------------------------------------------

void AsyncHttpClientImpl::SetHeader(const std::string& key, const std::string& value) {
  headers_[key] = value;
  VD_LOG_TAG(kLogInfo, kAsyncHttpClientImplTagHttp) << "Http set header, key: " << key
                                 << ", value: " << (IsSecretHeader(key) ? "***" : value);
}

void AsyncHttpClientImpl::EnablePostGzip(bool enable) {
  post_gzip_ = enable;
  VD_LOG_TAG(kLogInfo, kAsyncHttpClientImplTagHttp) << "Http enable post gzip, enable: " << enable;
}

void AsyncHttpClientImpl::SetReceiveMode(int mode) { receive_mode_ = mode; }

void AsyncHttpClientImpl::SetProxyInfo(const ProxyInfo& info) {
  WipeCredentials();
  proxy_ = info;
  VD_LOG_TAG(kLogInfo, kTagConn) << "Http set proxy info, address: " << proxy_.host
                                 << ", port: " << proxy_.port << ", type:" << proxy_.type
                                 << ", user_name: " << proxy_.user_name;
}

void AsyncHttpClientImpl::SetCloudProxyInfo(const std::string& host, uint32_t port) {
  cloud_proxy_host_ = host;
  cloud_proxy_port_ = port;
  cloud_proxy_set_ = true;
  VD_LOG_TAG(kLogInfo, kTagConn) << "Http set cloud proxy info, ip: " << host
                                 << ", port: " << port;
}

void AsyncHttpClientImpl::WipeCredentials() {
  Wipe(proxy_.password);
  Wipe(proxy_.password_copy);
  Wipe(proxy_request_);
}

// ----- request operations (caller's thread) ----------------------------------

void AsyncHttpClientImpl::ParseUrl(const std::string& url, std::string* server, uint16_t* port,
                                   std::string* host) {
  HttpUrlParts parts = ParseHttpUrl(url);
  tls_ = parts.tls;
  // An "https://" URL stays TLS whatever the cloud proxy's port; an "http://"
  // one becomes TLS when the cloud proxy listens on 443.
  if (cloud_proxy_set_ && cloud_proxy_port_ == 443) tls_ = true;
  *server = parts.server;
  *port = parts.port;
  if (host) *host = parts.host;
  (void)parts.path;
}

void AsyncHttpClientImpl::Get(const std::string& url_with_ip, const std::string& host,
                              int timeout_ms) {
  if (started_.load()) {
    VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http already started, url: " << url_with_ip
                                    << ", host: " << host;
    Complete(kHttpAlreadyStarted, "Already started");
    return;
  }
  if (url_with_ip.empty() || host.empty() || timeout_ms <= 0 ||
      ParseHttpUrl(url_with_ip).server.empty()) {
    VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http invalid param, url_with_ip: " << url_with_ip
                                    << ", host: " << host << ", timeout: " << timeout_ms;
    Complete(kHttpInvalidParam, "Invalid param");
    return;
  }
  StartGet(url_with_ip, &host, timeout_ms);
}

void AsyncHttpClientImpl::Get(const std::string& url, int timeout_ms) {
  if (started_.load()) {
    VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http already started, url: " << url;
    Complete(kHttpAlreadyStarted, "Already started");
    return;
  }
  if (url.empty() || timeout_ms <= 0 || ParseHttpUrl(url).server.empty()) {
    VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http invalid param, url: " << url
                                    << ", timeout: " << timeout_ms;
    Complete(kHttpInvalidParam, "Invalid param");
    return;
  }
  StartGet(url, nullptr, timeout_ms);
}

void AsyncHttpClientImpl::StartGet(const std::string& url, const std::string* host,
                                   int timeout_ms) {
  started_.store(true);
  url_ = url;
  std::string server;
  std::string url_host;
  uint16_t port = 80;
  ParseUrl(url, &server, &port, &url_host);
  const std::string& host_value = host ? *host : url_host;
  const std::string path = ParseHttpUrl(url).path;
  VD_LOG_TAG(kLogInfo, kAsyncHttpClientImplTagHttp) << "Http start get, url: " << url_ << ", server: " << server
                                 << ", host: " << host_value << ", port: " << port
                                 << ", path: " << path;
  BuildRequest("GET", server, host_value, path, port, nullptr);
  ConnectTarget(server, port, timeout_ms);
}

void AsyncHttpClientImpl::Post(const std::string& url_with_ip, const std::string& host,
                               const std::string& body, int timeout_ms) {
  if (started_.load()) {
    VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http already started, url: " << url_with_ip
                                    << ", host: " << host;
    Complete(kHttpAlreadyStarted, "Already started");
    return;
  }
  if (url_with_ip.empty() || host.empty() || timeout_ms <= 0 ||
      ParseHttpUrl(url_with_ip).server.empty()) {
    VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http invalid param, url_with_ip: " << url_with_ip
                                    << ", host: " << host << ", timeout: " << timeout_ms;
    Complete(kHttpInvalidParam, "Invalid param");
    return;
  }
  StartPost(url_with_ip, &host, body, timeout_ms);
}

void AsyncHttpClientImpl::Post(const std::string& url, const std::string& body, int timeout_ms) {
  if (started_.load()) {
    VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http already started, url: " << url;
    Complete(kHttpAlreadyStarted, "Already started");
    return;
  }
  if (url.empty() || timeout_ms <= 0 || ParseHttpUrl(url).server.empty()) {
    VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http invalid param, url: " << url
                                    << ", timeout: " << timeout_ms;
    Complete(kHttpInvalidParam, "Invalid param");
    return;
  }
  StartPost(url, nullptr, body, timeout_ms);
}

void AsyncHttpClientImpl::StartPost(const std::string& url, const std::string* host,
                                    const std::string& body, int timeout_ms) {
  started_.store(true);
  url_ = url;
  std::string server;
  std::string url_host;
  uint16_t port = 80;
  ParseUrl(url, &server, &port, &url_host);
  const std::string& host_value = host ? *host : url_host;
  const std::string path = ParseHttpUrl(url).path;
  VD_LOG_TAG(kLogInfo, kAsyncHttpClientImplTagHttp) << "Http start post, url: " << url_ << ", server: " << server
                                 << ", host: " << host_value << ", port: " << port
                                 << ", path: " << path;
  BuildRequest("POST", server, host_value, path, port, &body);
  ConnectTarget(server, port, timeout_ms);
}

void AsyncHttpClientImpl::Download(const std::string& url, const std::string& file_path,
                                   int timeout_ms) {
  if (started_.load()) {
    VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http already started, url: " << url
                                    << ", file_path: " << file_path;
    Complete(kHttpAlreadyStarted, "Already started");
    return;
  }
  if (url.empty() || file_path.empty() || timeout_ms <= 0 || ParseHttpUrl(url).server.empty()) {
    VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http invalid param, url: " << url
                                    << ", file_path: " << file_path
                                    << ", timeout: " << timeout_ms;
    Complete(kHttpInvalidParam, "Invalid param");
    return;
  }
  {
    std::ifstream existing(file_path, std::ios::binary);
    if (existing.is_open()) {
      const std::string message = "file already exist, file: " + file_path;
      VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http download, error_msg: " << message;
      Complete(kHttpFileExists, message);
      return;
    }
  }
  final_path_ = file_path;
  temp_path_ = file_path + ".tmp";
  file_.open(temp_path_, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!file_.is_open()) {
    const std::string message = "create file failed, file: " + temp_path_;
    VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http download, error_msg: " << message;
    Complete(kHttpFileCreateFailed, message);
    return;
  }
  started_.store(true);
  download_ = true;
  url_ = url;
  std::string server;
  std::string url_host;
  uint16_t port = 80;
  ParseUrl(url, &server, &port, &url_host);
  BuildRequest("GET", server, url_host, ParseHttpUrl(url).path, port, nullptr);
  ConnectTarget(server, port, timeout_ms);
}

void AsyncHttpClientImpl::BuildRequest(const char* method, const std::string& /*server*/,
                                       const std::string& host, const std::string& path,
                                       uint16_t port, const std::string* body) {
  target_host_ = host;
  target_port_ = port;
  headers_["Host"] = host;
  std::string payload;
  if (body) {
    if (post_gzip_) {
      int error = 0;
      payload = GzipCompress(*body, &error);
      if (error != 0) {
        VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http gzip compress init failed, code: " << error;
      }
      headers_["Content-Encoding"] = "gzip";
    } else {
      payload = *body;
    }
    headers_["Content-Length"] = std::to_string(payload.size());
    if (headers_.find("Content-Type") == headers_.end()) {
      headers_["Content-Type"] = "application/json";
    }
  }
  request_.clear();
  request_.append(method).append(" ").append(path).append(" HTTP/1.0\r\n");
  for (const auto& [key, value] : headers_) {
    request_.append(key).append(": ").append(value).append("\r\n");
  }
  request_.append("\r\n");
  request_.append(payload);
}

void AsyncHttpClientImpl::Stop() {
  stopped_.store(true);
  completed_.store(true);
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  boost::asio::dispatch(io_, [self] { self->Close(); });
}

bool AsyncHttpClientImpl::RunningInIoThread() const {
  return io_.get_executor().running_in_this_thread();
}

void AsyncHttpClientImpl::Complete(int code, const std::string& message) {
  if (RunningInIoThread()) {
    FinishOnIoThread(code);
    // A failed move of a finished download turns 200 into -10021.
    if (download_ && code == 200 && !final_path_.empty()) {
      std::ifstream moved(final_path_, std::ios::binary);
      if (!moved.is_open()) code = kHttpFileMoveFailed;
    }
  } else {
    // Synchronous refusals: the transport belongs to the I/O thread.
    std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
    boost::asio::post(io_, [self, code] { self->FinishOnIoThread(code); });
  }
  bool expected = false;
  if (!completed_.compare_exchange_strong(expected, true)) return;
  EmitResult(code, message);
}

void AsyncHttpClientImpl::FinishOnIoThread(int code) {
  if (download_) {
    if (file_.is_open()) file_.close();
    if (code == 200 && !completed_.load()) {
      if (std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
        std::remove(temp_path_.c_str());
      }
    } else if (!completed_.load() || code != 200) {
      std::remove(temp_path_.c_str());
    }
  }
  error_code ignored;
  if (request_timer_) request_timer_->cancel(ignored);
  if (resolve_timer_) resolve_timer_->cancel(ignored);
}

void AsyncHttpClientImpl::EmitResult(int code, const std::string& message) {
  if (sink_) sink_->OnHttpResult(code, message);
}

void AsyncHttpClientImpl::EmitPhase(int phase, const std::string& detail) {
  const int64_t now = vexa::SteadyTimeMillis();
  const int64_t elapsed = now - last_phase_ms_;
  last_phase_ms_ = now;
  if (sink_) sink_->OnHttpPhase(url_, phase, elapsed, detail);
}

// ----- connection state machine ----------------------------------------------

void AsyncHttpClientImpl::PrepareConnection() {
  request_timer_ = std::make_unique<boost::asio::steady_timer>(io_);
  if (tls_) {
    tls_stream_.reset();
    tls_context_.reset();
    try {
      auto context =
          std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
      SSL_CTX* ctx = context->native_handle();
      SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
      SSL_CTX_set_default_verify_paths(ctx);
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
      tls_stream_ = std::make_unique<TlsStream>(io_, *context);
      tls_context_ = std::move(context);
    } catch (const std::exception& e) {
      VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http tls context failed, url: " << url_
                                      << ", reason: " << e.what();
      tls_stream_.reset();
      tls_context_.reset();
    }
  } else {
    socket_ = std::make_unique<Tcp::socket>(io_);
  }
}

AsyncHttpClientImpl::Tcp::socket& AsyncHttpClientImpl::TcpSocket() {
  return tls_stream_ ? tls_stream_->next_layer() : *socket_;
}

void AsyncHttpClientImpl::ConnectTarget(const std::string& server, uint16_t port,
                                        int timeout_ms) {
  if (cloud_proxy_set_) {
    StartRequest(cloud_proxy_host_, static_cast<uint16_t>(cloud_proxy_port_), timeout_ms);
  } else {
    StartRequest(server, port, timeout_ms);
  }
}

void AsyncHttpClientImpl::StartRequest(const std::string& server, uint16_t port,
                                       int timeout_ms) {
  last_phase_ms_ = vexa::SteadyTimeMillis();
  switch (proxy_.type) {
    case kProxyHttps:
    case kProxyHttp:
      proxy_kind_ = ProxyKind::kConnectTunnel;
      break;
    case kProxySocks5:
      proxy_kind_ = ProxyKind::kSocks5;
      break;
    default:
      proxy_kind_ = ProxyKind::kNone;
      break;
  }
  std::string host = server;
  uint16_t host_port = port;
  if (proxy_kind_ != ProxyKind::kNone) {
    // ConnectProxy: the tunnel goes to the target host and port.
    host = StripBrackets(proxy_.host);
    host_port = proxy_.port;
    if (sink_) sink_->OnHttpProxyEvent(0);
    proxy_mode_ = true;
  }
  // The transport and the timers are made and armed on the I/O thread; only
  // the report of an IPv4 literal comes from this thread, before the request
  // operation returns.
  const bool literal = IsIpv4Literal(host);
  std::vector<Tcp::endpoint> endpoints;
  if (literal) {
    error_code ec;
    endpoints.emplace_back(boost::asio::ip::make_address_v4(host, ec), host_port);
    ReportResolved(endpoints);
  }
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  boost::asio::post(io_, [self, timeout_ms, host, host_port, literal,
                          endpoints = std::move(endpoints)]() mutable {
    if (self->stopped_.load()) return;
    self->PrepareConnection();
    self->ArmTimers(timeout_ms);
    if (self->tls_ && !self->tls_stream_) {
      self->Complete(kHttpInvalidParam, "Invalid param");
      return;
    }
    if (literal) {
      self->ConnectEndpoints(std::move(endpoints));
    } else {
      self->StartResolveThread(host, host_port);
    }
  });
}

void AsyncHttpClientImpl::ArmTimers(int timeout_ms) {
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  request_timer_->expires_after(std::chrono::milliseconds(timeout_ms));
  request_timer_->async_wait([self](const error_code& ec) {
    if (ec == boost::asio::error::operation_aborted) return;
    self->Complete(kHttpTimeout, "Async http client timeout!\n");
  });
  if (proxy_mode_) {
    proxy_timer_ = std::make_unique<boost::asio::steady_timer>(io_);
    proxy_timer_->expires_after(std::chrono::milliseconds(timeout_ms / 2));
    proxy_timer_->async_wait([self](const error_code& ec) {
      if (ec == boost::asio::error::operation_aborted) return;
      self->OnProxyFailed(kHttpTimeout, "proxy timeout");
    });
  }
}

void AsyncHttpClientImpl::StartResolveThread(const std::string& host, uint16_t port) {
  auto state = std::make_shared<ResolveState>();
  try {
    std::thread([state, host, port] {
      SetCurrentThreadName("rtc_host_resolve_thread");
      addrinfo hints{};
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_family = AF_UNSPEC;
      hints.ai_flags = AI_ADDRCONFIG | AI_CANONNAME;
      const std::string service = std::to_string(port);
      addrinfo* result = nullptr;
      errno = 0;
      const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints,
                                 &result);
      const int saved_errno = errno;
      if (rc != 0) {
        state->code = rtc::SocketErrorFromResolverError(rc, saved_errno);
        state->text = rc == EAI_SYSTEM ? std::string(rtc::SocketErrorText(state->code))
                                       : std::string(gai_strerror(rc));
        state->status.store(2);
        return;
      }
      for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
          const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
          boost::asio::ip::address_v4::bytes_type bytes;
          std::memcpy(bytes.data(), &sin->sin_addr, 4);
          state->endpoints.emplace_back(boost::asio::ip::address_v4(bytes), port);
        } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
          const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
          boost::asio::ip::address_v6::bytes_type bytes;
          std::memcpy(bytes.data(), &sin6->sin6_addr, 16);
          state->endpoints.emplace_back(boost::asio::ip::address_v6(bytes, sin6->sin6_scope_id),
                                        port);
        }
      }
      freeaddrinfo(result);
      state->status.store(1);
    }).detach();
  } catch (const std::system_error& e) {
    HandleResolveFailed("Create thread failed, code: " + std::to_string(e.code().value()));
    return;
  }
  resolve_timer_ = std::make_unique<boost::asio::steady_timer>(io_);
  PollResolve(std::move(state));
}

void AsyncHttpClientImpl::PollResolve(std::shared_ptr<ResolveState> state) {
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  resolve_timer_->expires_after(std::chrono::milliseconds(kPollIntervalMs));
  resolve_timer_->async_wait([self, state](const error_code& ec) {
    if (ec == boost::asio::error::operation_aborted) return;
    const int status = state->status.load();
    if (status == 0) {
      self->PollResolve(state);
    } else if (status == 1) {
      if (self->GuardStopped(true)) return;
      self->ReportResolved(state->endpoints);
      if (self->stopped_.load()) return;
      self->ConnectEndpoints(state->endpoints);
    } else {
      self->HandleResolveFailed("Host resolve failed, code: " + std::to_string(state->code) +
                                ", message: " + state->text);
    }
  });
}

void AsyncHttpClientImpl::HandleResolveFailed(const std::string& reason) {
  VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http host resolve, reason: " << reason;
  if (proxy_mode_) {
    OnProxyFailed(kHttpResolveFailed, reason);
  } else {
    Complete(kHttpResolveFailed, reason);
  }
}

void AsyncHttpClientImpl::ReportResolved(const std::vector<Tcp::endpoint>& endpoints) {
  std::string text;
  for (const Tcp::endpoint& ep : endpoints) {
    text += ep.address().to_string() + ":" + std::to_string(ep.port()) + ";";
  }
  VD_LOG_TAG(kLogInfo, kAsyncHttpClientImplTagHttp) << "Http host resolve result, url: " << url_
                                 << ", result: " << text;
  if (proxy_mode_) {
    EmitPhase(IHttpClient::kProxyConnecting, ProxyAddressText());
  } else {
    EmitPhase(IHttpClient::kDnsResolved, text);
  }
}

std::string AsyncHttpClientImpl::ProxyAddressText() const { return proxy_.host; }

void AsyncHttpClientImpl::ConnectEndpoints(std::vector<Tcp::endpoint> endpoints) {
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  boost::asio::async_connect(
      TcpSocket(), endpoints, [self](const error_code& ec, const Tcp::endpoint&) {
        if (self->proxy_mode_) {
          self->HandleProxyConnect(ec);
        } else {
          self->HandleConnect(ec);
        }
      });
}

bool AsyncHttpClientImpl::GuardStopped(bool resolve) {
  if (!stopped_.load() && started_.load()) return false;
  VD_LOG_TAG(kLogWarning, kAsyncHttpClientImplTagHttp)
      << (resolve ? "Http client stopped, url: " : "Http client already stopped, url: ") << url_
      << ", canceled: " << stopped_.load() << ", started: " << started_.load();
  return true;
}

void AsyncHttpClientImpl::FailWith(const error_code& ec) { Complete(ErrorValue(ec), ErrorText(ec)); }

// ----- proxies ------------------------------------------------------------------

void AsyncHttpClientImpl::HandleProxyConnect(const error_code& ec) {
  if (GuardStopped(false)) return;
  if (ec) {
    OnProxyFailed(ErrorValue(ec), "connect err: " + ErrorText(ec));
    return;
  }
  EmitPhase(IHttpClient::kProxyConnected, ProxyAddressText());
  if (stopped_.load()) return;
  if (proxy_kind_ == ProxyKind::kSocks5) {
    StartSocks5();
    return;
  }
  std::string credentials = proxy_.user_name + ":" + proxy_.password;
  std::string encoded = Base64Encode(credentials);
  const std::string target = target_host_ + ":" + std::to_string(target_port_);
  std::string text = "CONNECT " + target + " HTTP/1.1\r\n" + "Host: " + target + "\r\n" +
                     "User-Agent: vedodado_sdk/1.0\r\n" + "Proxy-Authorization: Basic " + encoded +
                     "\r\n\r\n";
  Wipe(proxy_request_);
  proxy_request_.assign(text.begin(), text.end());
  Wipe(text);
  Wipe(encoded);
  Wipe(credentials);
  Wipe(proxy_.password);
  Wipe(proxy_.password_copy);
  VD_LOG_TAG(kLogInfo, kAsyncHttpClientImplTagHttp) << "Http proxy write start, host: " << target_host_
                                 << ", port: " << target_port_;
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  boost::asio::async_write(TcpSocket(), boost::asio::buffer(proxy_request_),
                           [self](const error_code& write_ec, size_t) {
                             Wipe(self->proxy_request_);
                             self->HandleProxyWrite(write_ec);
                           });
}

void AsyncHttpClientImpl::HandleProxyWrite(const error_code& ec) {
  if (GuardStopped(false)) return;
  if (ec) {
    OnProxyFailed(ErrorValue(ec), "write err: " + ErrorText(ec));
    return;
  }
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  proxy_response_.clear();
  boost::asio::async_read_until(
      TcpSocket(), boost::asio::dynamic_buffer(proxy_response_, kHttpMaxHeaderBytes), "\r\n\r\n",
      [self](const error_code& read_ec, size_t) { self->HandleProxyRead(read_ec); });
}

void AsyncHttpClientImpl::HandleProxyRead(const error_code& ec) {
  if (GuardStopped(false)) return;
  if (ec) {
    OnProxyFailed(ErrorValue(ec), "resp err: " + ErrorText(ec));
    return;
  }
  std::string version;
  int status = 0;
  if (!ReadVersionAndStatus(proxy_response_, &version, &status)) status = 0;
  if (status != 200) {
    OnProxyFailed(0, "resp code:" + std::to_string(status));
    return;
  }
  TunnelUp();
}

void AsyncHttpClientImpl::WriteProxyRequestThenRead(
    size_t reply_bytes, void (AsyncHttpClientImpl::*next)(const error_code&)) {
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  boost::asio::async_write(
      TcpSocket(), boost::asio::buffer(proxy_request_),
      [self, reply_bytes, next](const error_code& ec, size_t) {
        if (self->GuardStopped(false)) return;
        if (ec) {
          self->OnProxyFailed(ErrorValue(ec), "write err: " + ErrorText(ec));
          return;
        }
        boost::asio::async_read(self->TcpSocket(),
                                boost::asio::buffer(self->socks_reply_, reply_bytes),
                                [self, next](const error_code& read_ec, size_t) {
                                  ((*self).*next)(read_ec);
                                });
      });
}

void AsyncHttpClientImpl::StartSocks5() {
  const bool offer_auth = !proxy_.user_name.empty();
  proxy_request_ = rtc::socks5::BuildGreeting(offer_auth);
  WriteProxyRequestThenRead(2, &AsyncHttpClientImpl::HandleSocks5Method);
}

void AsyncHttpClientImpl::HandleSocks5Method(const error_code& ec) {
  if (GuardStopped(false)) return;
  if (ec) {
    OnProxyFailed(ErrorValue(ec), "resp err: " + ErrorText(ec));
    return;
  }
  rtc::socks5::TwoByteReply reply;
  rtc::socks5::ParseTwoByteReply(socks_reply_, 2, &reply);
  if (reply.version != rtc::socks5::kVersion) {
    OnProxyFailed(0, "resp code:" + std::to_string(reply.version));
    return;
  }
  if (reply.value == rtc::socks5::kMethodNoAuth) {
    Wipe(proxy_.password);
    SendSocks5Connect();
    return;
  }
  if (reply.value != rtc::socks5::kMethodUserPassword || proxy_.user_name.empty()) {
    OnProxyFailed(0, "resp code:" + std::to_string(reply.value));
    return;
  }
  auto auth = std::make_shared<rtc::socks5::ZeroingBuffer>(64);
  const bool built = rtc::socks5::BuildAuthRequest(proxy_.user_name, proxy_.password, auth.get());
  Wipe(proxy_.password);
  Wipe(proxy_.password_copy);
  if (!built) {
    OnProxyFailed(0, "auth err: credentials too long");
    return;
  }
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  boost::asio::async_write(
      TcpSocket(), boost::asio::buffer(auth->data(), auth->size()),
      [self, auth](const error_code& write_ec, size_t) {
        auth->Clear();
        if (self->GuardStopped(false)) return;
        if (write_ec) {
          self->OnProxyFailed(ErrorValue(write_ec), "write err: " + ErrorText(write_ec));
          return;
        }
        boost::asio::async_read(self->TcpSocket(), boost::asio::buffer(self->socks_reply_, 2),
                                [self](const error_code& read_ec, size_t) {
                                  self->HandleSocks5Auth(read_ec);
                                });
      });
}

void AsyncHttpClientImpl::HandleSocks5Auth(const error_code& ec) {
  if (GuardStopped(false)) return;
  if (ec) {
    OnProxyFailed(ErrorValue(ec), "resp err: " + ErrorText(ec));
    return;
  }
  rtc::socks5::TwoByteReply reply;
  rtc::socks5::ParseTwoByteReply(socks_reply_, 2, &reply);
  if (reply.value != 0) {
    OnProxyFailed(0, "auth err: " + std::to_string(reply.value));
    return;
  }
  SendSocks5Connect();
}

void AsyncHttpClientImpl::SendSocks5Connect() {
  rtc::socks5::RequestAddress dst;
  dst.port = target_port_;
  const std::string host = StripBrackets(target_host_);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    dst.atyp = rtc::socks5::kAtypIpv4;
    std::memcpy(dst.addr, &v4, 4);
  } else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    dst.atyp = rtc::socks5::kAtypIpv6;
    std::memcpy(dst.addr, &v6, 16);
  } else {
    dst.atyp = rtc::socks5::kAtypDomain;
    dst.host = host;
  }
  if (!rtc::socks5::BuildCommandRequest(rtc::socks5::kCmdConnect, dst, &proxy_request_)) {
    OnProxyFailed(0, "connect err: bad target " + host);
    return;
  }
  WriteProxyRequestThenRead(5, &AsyncHttpClientImpl::HandleSocks5ReplyHead);
}

void AsyncHttpClientImpl::HandleSocks5ReplyHead(const error_code& ec) {
  if (GuardStopped(false)) return;
  if (ec) {
    OnProxyFailed(ErrorValue(ec), "resp err: " + ErrorText(ec));
    return;
  }
  if (socks_reply_[0] != rtc::socks5::kVersion || socks_reply_[1] != 0) {
    OnProxyFailed(0, "resp code:" + std::to_string(socks_reply_[1]));
    return;
  }
  size_t total = 0;
  switch (socks_reply_[3]) {
    case rtc::socks5::kAtypIpv4:
      total = 4 + 4 + 2;
      break;
    case rtc::socks5::kAtypIpv6:
      total = 4 + 16 + 2;
      break;
    case rtc::socks5::kAtypDomain:
      total = 4 + 1 + socks_reply_[4] + 2;
      break;
    default:
      OnProxyFailed(0, "resp err: address type " + std::to_string(socks_reply_[3]));
      return;
  }
  socks_reply_size_ = total;
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  boost::asio::async_read(self->TcpSocket(), boost::asio::buffer(socks_reply_ + 5, total - 5),
                          [self](const error_code& read_ec, size_t) {
                            self->HandleSocks5ReplyTail(read_ec);
                          });
}

void AsyncHttpClientImpl::HandleSocks5ReplyTail(const error_code& ec) {
  if (GuardStopped(false)) return;
  if (ec) {
    OnProxyFailed(ErrorValue(ec), "resp err: " + ErrorText(ec));
    return;
  }
  rtc::socks5::CommandReply reply;
  if (rtc::socks5::ParseCommandReply(socks_reply_, socks_reply_size_, &reply) !=
      rtc::socks5::CommandReplyStatus::kOk) {
    OnProxyFailed(0, "resp err: malformed reply");
    return;
  }
  TunnelUp();
}

void AsyncHttpClientImpl::TunnelUp() {
  error_code ignored;
  if (proxy_timer_) proxy_timer_->cancel(ignored);
  EmitPhase(IHttpClient::kProxyTunnelComplete, ProxyAddressText());
  if (stopped_.load()) return;
  HandleConnect(error_code());
  if (sink_) sink_->OnHttpProxyEvent(1);
}

void AsyncHttpClientImpl::OnProxyFailed(int code, const std::string& message) {
  VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http proxy failed, url: " << url_ << ", code: " << code
                                  << ", message: " << message;
  bool first = false;
  std::call_once(proxy_failure_once_, [&first] { first = true; });
  if (!first) return;
  EmitPhase(IHttpClient::kProxyFailed, message);
  Complete(code, message);
  if (sink_) sink_->OnHttpProxyEvent(2);
}

// ----- the exchange ---------------------------------------------------------------

void AsyncHttpClientImpl::HandleConnect(const error_code& ec) {
  if (GuardStopped(false)) return;
  if (ec) {
    FailWith(ec);
    return;
  }
  EmitPhase(IHttpClient::kTcpConnected, std::string());
  if (stopped_.load()) return;
  if (!tls_) {
    HandleHandshake(error_code());
    return;
  }
  SSL* ssl = tls_stream_->native_handle();
  const auto host_it = headers_.find("Host");
  const std::string name =
      HostWithoutPort(host_it == headers_.end() ? std::string() : host_it->second);
  const bool ip_name = IsIpv4Literal(name) || IsIpv6Literal(name);
  if (!ip_name && !name.empty() && name.size() <= 255) {
    SSL_set_tlsext_host_name(ssl, name.c_str());
  }
  // The certificate must name the Host value's host (its port aside): a DNS
  // name, or an IP address among its IP-address SANs.
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const int name_set = ip_name ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                               : SSL_set1_host(ssl, name.c_str());
  if (name.empty() || name_set != 1) {
    Complete(kHttpInvalidParam, "Invalid param");
    return;
  }
  error_code ignored;
  if (TcpSocket().is_open()) TcpSocket().set_option(Tcp::no_delay(true), ignored);
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  tls_stream_->async_handshake(boost::asio::ssl::stream_base::client,
                               [self](const error_code& hs_ec) { self->HandleHandshake(hs_ec); });
}

void AsyncHttpClientImpl::HandleHandshake(const error_code& ec) {
  if (GuardStopped(false)) return;
  if (ec) {
    std::string message = ErrorText(ec);
    if (tls_ && tls_stream_) {
      message += ", ssl error code: " +
                 std::to_string(SSL_get_verify_result(tls_stream_->native_handle()));
    }
    Complete(ErrorValue(ec), message);
    return;
  }
  EmitPhase(IHttpClient::kTlsHandshaked, std::string());
  if (stopped_.load()) return;
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  auto done = [self](const error_code& write_ec, size_t) { self->HandleWriteRequest(write_ec); };
  if (tls_) {
    boost::asio::async_write(*tls_stream_, boost::asio::buffer(request_), done);
  } else {
    boost::asio::async_write(*socket_, boost::asio::buffer(request_), done);
  }
}

void AsyncHttpClientImpl::HandleWriteRequest(const error_code& ec) {
  // The request may carry authorisation headers: it goes once written.
  Wipe(request_);
  if (GuardStopped(false)) return;
  if (ec) {
    FailWith(ec);
    return;
  }
  EmitPhase(IHttpClient::kContentSent, std::string());
  if (stopped_.load()) return;
  const uint64_t body_cap = (download_ || receive_mode_ == 1) ? 0 : kHttpMaxBodyBytes;
  reader_ = std::make_unique<HttpResponseReader>(kHttpMaxHeaderBytes, body_cap);
  ReadMore();
}

void AsyncHttpClientImpl::ReadMore() {
  std::shared_ptr<AsyncHttpClientImpl> self = shared_from_this();
  auto done = [self](const error_code& ec, size_t n) { self->HandleRead(ec, n); };
  if (tls_) {
    tls_stream_->async_read_some(boost::asio::buffer(read_buffer_), done);
  } else {
    socket_->async_read_some(boost::asio::buffer(read_buffer_), done);
  }
}

void AsyncHttpClientImpl::HandleRead(const error_code& ec, size_t n) {
  if (GuardStopped(false)) return;
  if (ec) {
    const bool closed =
        ec == boost::asio::error::eof || ec == boost::asio::ssl::error::stream_truncated;
    if (closed && reader_->in_body()) {
      Complete(status_code_, body_);
    } else {
      FailWith(ec);
    }
    return;
  }
  reader_->Append(read_buffer_.data(), n);
  std::string piece;
  for (;;) {
    switch (reader_->Next(&piece)) {
      case HttpResponseReader::Step::kStatusLine:
        EmitPhase(IHttpClient::kServerResponse, std::string());
        if (stopped_.load()) return;
        if (!reader_->status_line_valid()) {
          const std::string message =
              "AsyncHttpClientImpl::HandleReadStatusLine, invalid: " + reader_->version();
          VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << message;
          Complete(kHttpBadResponse, message);
          return;
        }
        status_code_ = reader_->status();
        break;
      case HttpResponseReader::Step::kHeaders:
        content_length_.store(reader_->content_length());
        if (!reader_->headers_valid()) {
          Complete(kHttpBadResponse, reader_->header_text());
          return;
        }
        break;
      case HttpResponseReader::Step::kBody:
        ConsumeBody(piece);
        if (stopped_.load()) return;
        break;
      case HttpResponseReader::Step::kTooLarge: {
        const std::string message = reader_->in_body() || reader_->content_length() != 0
                                        ? "response body too large"
                                        : "response header too large";
        VD_LOG_TAG(kLogError, kAsyncHttpClientImplTagHttp) << "Http response refused, url: " << url_
                                        << ", reason: " << message;
        Complete(kHttpBadResponse, message);
        return;
      }
      case HttpResponseReader::Step::kNeedMore:
        if (reader_->in_body() && reader_->body_complete()) {
          Complete(status_code_, body_);
          return;
        }
        ReadMore();
        return;
    }
  }
}

void AsyncHttpClientImpl::ConsumeBody(std::string& piece) {
  if (piece.empty()) return;
  if (receive_mode_ == 1) {
    EmitResult(kHttpBodyPiece, piece);
  } else if (download_) {
    file_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  } else {
    body_.append(piece);
  }
  piece.clear();
}

void AsyncHttpClientImpl::Close() {
  error_code ignored;
  if (request_timer_) request_timer_->cancel(ignored);
  if (resolve_timer_) resolve_timer_->cancel(ignored);
  if (proxy_timer_) proxy_timer_->cancel(ignored);
  if (tls_stream_ && tls_stream_->next_layer().is_open()) tls_stream_->next_layer().close(ignored);
  if (socket_ && socket_->is_open()) socket_->close(ignored);
  started_.store(false);
}

}  // namespace vedodado
