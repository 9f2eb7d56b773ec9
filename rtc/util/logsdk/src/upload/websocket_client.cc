#include "rtc/util/logsdk/src/upload/websocket_client.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "rtc/util/base64.h"
#include "rtc/util/logsdk/src/record/record_folders.h"

namespace vedodado {

namespace beast = boost::beast;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

struct WsUri {
  std::string host;
  std::string port;
  std::string target;
};

std::optional<WsUri> ParseWsUri(const std::string& uri) {
  const std::string scheme = "wss://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
  size_t begin = scheme.size();
  size_t slash = uri.find('/', begin);
  std::string authority = uri.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
  WsUri out;
  out.target = slash == std::string::npos ? "/" : uri.substr(slash);
  if (authority.empty()) return std::nullopt;
  if (authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    out.host = authority.substr(1, close - 1);
    std::string rest = authority.substr(close + 1);
    out.port = rest.empty() ? "443" : (rest[0] == ':' ? rest.substr(1) : "");
  } else {
    size_t colon = authority.rfind(':');
    out.host = authority.substr(0, colon);
    out.port = colon == std::string::npos ? "443" : authority.substr(colon + 1);
  }
  if (out.host.empty() || out.port.empty() ||
      out.port.find_first_not_of("0123456789") != std::string::npos || out.port.size() > 5) {
    return std::nullopt;
  }
  return out;
}

bool IsIpLiteral(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

std::string HostWithoutPortForTls(const std::string& value) {
  if (!value.empty() && value[0] == '[') {
    size_t close = value.find(']');
    return close == std::string::npos ? value : value.substr(1, close - 1);
  }
  size_t colon = value.find(':');
  if (colon != std::string::npos && value.find(':', colon + 1) == std::string::npos) {
    return value.substr(0, colon);
  }
  return value;
}

int64_t WsNowMs() { return NowMs(); }

}  // namespace

using WsStream = beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

struct WsConnection : std::enable_shared_from_this<WsConnection> {
  WsConnection(asio::io_context& io, std::unique_ptr<asio::ssl::context> tls)
      : tls_context(std::move(tls)), resolver(io), ws(io, *tls_context) {}
  std::unique_ptr<asio::ssl::context> tls_context;
  tcp::resolver resolver;
  WsStream ws;
  beast::flat_buffer buffer;
  std::deque<std::pair<bool, std::string>> writes;  // (is pong, payload)
  bool writing = false;
  bool opened = false;
  bool closed = false;
  asio::streambuf proxy_buffer;
};

class WebSocketClientImpl : public std::enable_shared_from_this<WebSocketClientImpl> {
 public:
  WebSocketClientImpl() : work_(asio::make_work_guard(io_)) {
    thread_ = std::thread([this] { io_.run(); });
  }

  ~WebSocketClientImpl() {
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        io_.stop();
        thread_.join();
      }
    }
  }

  // Ends the network thread: callbacks are dropped, the connection is cut,
  // and the loop runs until the handlers of the cut operations have
  // finished (they hold references to this object).
  void Shutdown() {
    {
      std::lock_guard<std::mutex> g(callback_mutex);
      on_open = nullptr;
      on_fail = nullptr;
      on_close = nullptr;
      on_message = nullptr;
    }
    std::shared_ptr<WsConnection> conn;
    {
      std::lock_guard<std::mutex> g(conn_mutex_);
      conn = current_;
      current_.reset();
      handle_.reset();
    }
    if (conn) {
      asio::post(io_, [conn] {
        conn->closed = true;
        conn->writes.clear();
        conn->resolver.cancel();
        beast::get_lowest_layer(conn->ws).close();
      });
    }
    work_.reset();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    state_ = 4;
  }

  std::map<std::string, std::string> headers;
  WebsocketProxy proxy;
  // Set by the owner's thread while the network thread may be raising an
  // event of an earlier connection: copied under the lock, called outside it.
  std::mutex callback_mutex;
  WebSocketClient::StatusCallback on_open, on_fail, on_close;
  WebSocketClient::MessageCallback on_message;

  template <typename Callback>
  Callback CopyCallback(const Callback& callback) {
    std::lock_guard<std::mutex> g(callback_mutex);
    return callback;
  }
  std::atomic<int64_t> last_activity{0};
  std::atomic<int32_t> state_{0};
  std::atomic<int32_t> timeout_ms{5000};

  bool Connect(const std::string& uri) {
    std::optional<WsUri> parsed = ParseWsUri(uri);
    if (!parsed) return false;
    std::unique_ptr<asio::ssl::context> tls;
    try {
      tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    } catch (const std::exception&) {
      return false;
    }
    SSL_CTX* ctx = tls->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    auto conn = std::make_shared<WsConnection>(io_, std::move(tls));
    std::string name = parsed->host;
    auto host_header = headers.find("host");
    if (host_header != headers.end()) name = HostWithoutPortForTls(host_header->second);
    SSL* ssl = conn->ws.next_layer().native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    bool ip_name = IsIpLiteral(name);
    if (!ip_name) SSL_set_tlsext_host_name(ssl, name.c_str());
    int set = ip_name ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                      : SSL_set1_host(ssl, name.c_str());
    if (set != 1) return false;
    {
      std::lock_guard<std::mutex> g(conn_mutex_);
      current_ = conn;
    }
    auto request_headers = headers;
    WebsocketProxy via = proxy;
    int32_t timeout = timeout_ms.load();
    auto self = shared_from_this();
    asio::post(io_, [self, conn, parsed = *parsed, request_headers, via, timeout] {
      self->StartConnect(conn, parsed, request_headers, via, timeout);
    });
    return true;
  }

  bool Send(const std::string& bytes) {
    int64_t last = last_activity.load();
    if (last != 0 && WsNowMs() - last > 30000) {
      Close("");
      return false;
    }
    std::shared_ptr<WsConnection> conn = handle_.lock();
    if (!conn || state_.load() != 2) return false;
    asio::post(io_, [this, conn, bytes] {
      conn->writes.emplace_back(false, bytes);
      PumpWrites(conn);
    });
    return true;
  }

  bool Close(const std::string& reason) {
    std::shared_ptr<WsConnection> conn = handle_.lock();
    int32_t open = 2;
    if (!conn || !state_.compare_exchange_strong(open, 3)) return true;
    std::string cut = reason.substr(0, 123);
    asio::post(io_, [conn, cut] {
      if (conn->closed) return;
      conn->ws.async_close(beast::websocket::close_reason(beast::websocket::close_code::normal, cut),
                           [conn](beast::error_code) {});
    });
    return true;
  }

 private:
  void Fail(const std::shared_ptr<WsConnection>& conn) {
    if (conn->closed) return;
    conn->closed = true;
    if (conn->opened) {
      bool current = false;
      {
        std::lock_guard<std::mutex> g(conn_mutex_);
        current = handle_.lock() == conn;
        if (current) handle_.reset();
      }
      if (current) {
        state_ = 4;
        if (auto cb = CopyCallback(on_close)) cb(0);
      }
      return;
    }
    {
      std::lock_guard<std::mutex> g(conn_mutex_);
      handle_.reset();
    }
    state_ = 4;
    if (auto cb = CopyCallback(on_fail)) cb(0);
  }

  void StartConnect(std::shared_ptr<WsConnection> conn, WsUri uri,
                    std::map<std::string, std::string> request_headers, WebsocketProxy via,
                    int32_t timeout) {
    auto self = shared_from_this();
    beast::get_lowest_layer(conn->ws).expires_after(std::chrono::milliseconds(timeout));
    std::string connect_host = uri.host;
    std::string connect_port = uri.port;
    if (!via.host.empty()) {
      std::string proxy_uri = WebSocketClient::ProxyUri(via);
      size_t scheme = proxy_uri.find("://");
      std::string rest = scheme == std::string::npos ? proxy_uri : proxy_uri.substr(scheme + 3);
      size_t colon = rest.rfind(':');
      connect_host = rest.substr(0, colon);
      connect_port = colon == std::string::npos ? "80" : rest.substr(colon + 1);
    }
    conn->resolver.async_resolve(
        connect_host, connect_port,
        [self, conn, uri, request_headers, via](beast::error_code ec, tcp::resolver::results_type results) {
          if (ec) return self->Fail(conn);
          beast::get_lowest_layer(conn->ws).async_connect(
              results, [self, conn, uri, request_headers, via](beast::error_code ec2,
                                                                tcp::endpoint) {
                if (ec2) return self->Fail(conn);
                if (via.host.empty()) return self->StartTls(conn, uri, request_headers);
                self->StartProxyTunnel(conn, uri, request_headers, via);
              });
        });
  }

  void StartProxyTunnel(std::shared_ptr<WsConnection> conn, WsUri uri,
                        std::map<std::string, std::string> request_headers, WebsocketProxy via) {
    auto self = shared_from_this();
    std::string target = uri.host + ":" + uri.port;
    auto request = std::make_shared<std::string>("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n");
    if (!via.user.empty() || !via.password.empty()) {
      *request += "Proxy-Authorization: Basic " + Base64Encode(via.user + ":" + via.password) + "\r\n";
    }
    *request += "\r\n";
    auto& socket = beast::get_lowest_layer(conn->ws);
    asio::async_write(socket, asio::buffer(*request),
                      [self, conn, uri, request_headers, request](beast::error_code ec, size_t) {
                        if (ec) return self->Fail(conn);
                        asio::async_read_until(
                            beast::get_lowest_layer(conn->ws), conn->proxy_buffer, "\r\n\r\n",
                            [self, conn, uri, request_headers](beast::error_code ec2, size_t n) {
                              if (ec2) return self->Fail(conn);
                              std::string head(asio::buffers_begin(conn->proxy_buffer.data()),
                                               asio::buffers_begin(conn->proxy_buffer.data()) + n);
                              conn->proxy_buffer.consume(n);
                              size_t sp = head.find(' ');
                              if (sp == std::string::npos || head.compare(sp + 1, 1, "2") != 0) {
                                return self->Fail(conn);
                              }
                              self->StartTls(conn, uri, request_headers);
                            });
                      });
  }

  void StartTls(std::shared_ptr<WsConnection> conn, WsUri uri,
                std::map<std::string, std::string> request_headers) {
    auto self = shared_from_this();
    conn->ws.next_layer().async_handshake(
        asio::ssl::stream_base::client, [self, conn, uri, request_headers](beast::error_code ec) {
          if (ec) return self->Fail(conn);
          beast::get_lowest_layer(conn->ws).expires_never();
          beast::websocket::stream_base::timeout t;
          t.handshake_timeout = std::chrono::milliseconds(self->timeout_ms.load());
          t.idle_timeout = beast::websocket::stream_base::none();
          t.keep_alive_pings = false;
          conn->ws.set_option(t);
          conn->ws.binary(true);
          conn->ws.set_option(beast::websocket::stream_base::decorator(
              [request_headers](beast::websocket::request_type& req) {
                for (const auto& [name, value] : request_headers) req.set(name, value);
              }));
          std::weak_ptr<WsConnection> weak = conn;
          conn->ws.control_callback([self, weak](beast::websocket::frame_type kind,
                                                 beast::string_view) {
            if (kind != beast::websocket::frame_type::ping) return;
            auto c = weak.lock();
            if (!c || self->handle_.lock() != c) return;
            self->last_activity = WsNowMs();
            asio::post(self->io_, [self, c] {
              c->writes.emplace_back(true, std::string());
              self->PumpWrites(c);
            });
          });
          conn->ws.async_handshake(uri.host + ":" + uri.port, uri.target,
                                   [self, conn](beast::error_code ec2) {
                                     if (ec2) return self->Fail(conn);
                                     self->OnOpen(conn);
                                   });
        });
  }

  void OnOpen(const std::shared_ptr<WsConnection>& conn) {
    conn->opened = true;
    last_activity = WsNowMs();
    {
      std::lock_guard<std::mutex> g(conn_mutex_);
      handle_ = conn;
    }
    state_ = 2;
    if (auto cb = CopyCallback(on_open)) cb(0);
    ReadNext(conn);
  }

  void ReadNext(const std::shared_ptr<WsConnection>& conn) {
    auto self = shared_from_this();
    conn->ws.async_read(conn->buffer, [self, conn](beast::error_code ec, size_t) {
      if (ec) return self->Fail(conn);
      std::string message = beast::buffers_to_string(conn->buffer.data());
      conn->buffer.consume(conn->buffer.size());
      if (auto cb = self->CopyCallback(self->on_message)) cb(0, message);
      self->ReadNext(conn);
    });
  }

  void PumpWrites(const std::shared_ptr<WsConnection>& conn) {
    if (conn->writing || conn->writes.empty() || conn->closed) return;
    conn->writing = true;
    auto self = shared_from_this();
    auto item = std::make_shared<std::pair<bool, std::string>>(std::move(conn->writes.front()));
    conn->writes.pop_front();
    auto done = [self, conn, item](beast::error_code, size_t = 0) {
      conn->writing = false;
      self->PumpWrites(conn);
    };
    if (item->first) {
      conn->ws.async_pong(beast::websocket::ping_data(), [done](beast::error_code ec) { done(ec); });
    } else {
      conn->ws.async_write(asio::buffer(item->second), done);
    }
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  std::mutex conn_mutex_;
  std::shared_ptr<WsConnection> current_;
  std::weak_ptr<WsConnection> handle_;
};

WebSocketClient::WebSocketClient() : impl_(std::make_shared<WebSocketClientImpl>()) {}
WebSocketClient::~WebSocketClient() {
  if (impl_) impl_->Shutdown();
}

void WebSocketClient::AddHeader(const std::string& name, const std::string& value) {
  auto impl = impl_;
  impl->headers[name] = value;
}
bool WebSocketClient::Connect(const std::string& uri) {
  auto impl = impl_;
  return impl->Connect(uri);
}
bool WebSocketClient::Close(const std::string& reason) {
  auto impl = impl_;
  return impl->Close(reason);
}
bool WebSocketClient::Send(const std::string& bytes) {
  auto impl = impl_;
  return impl->Send(bytes);
}
void WebSocketClient::SetTimeout(int32_t ms) { impl_->timeout_ms = ms; }
void WebSocketClient::SetOnOpen(StatusCallback callback) {
  std::lock_guard<std::mutex> g(impl_->callback_mutex);
  impl_->on_open = std::move(callback);
}
void WebSocketClient::SetOnFail(StatusCallback callback) {
  std::lock_guard<std::mutex> g(impl_->callback_mutex);
  impl_->on_fail = std::move(callback);
}
void WebSocketClient::SetOnClose(StatusCallback callback) {
  std::lock_guard<std::mutex> g(impl_->callback_mutex);
  impl_->on_close = std::move(callback);
}
void WebSocketClient::SetOnMessage(MessageCallback callback) {
  std::lock_guard<std::mutex> g(impl_->callback_mutex);
  impl_->on_message = std::move(callback);
}
void WebSocketClient::SetProxy(const WebsocketProxy& proxy) { impl_->proxy = proxy; }
int32_t WebSocketClient::state() const { return impl_->state_.load(); }
void WebSocketClient::SetLastActivityForTest(int64_t ms) { impl_->last_activity = ms; }

std::string WebSocketClient::ProxyUri(const WebsocketProxy& proxy) {
  std::string uri = proxy.host.find("http") == std::string::npos ? "http://" + proxy.host : proxy.host;
  return uri + ":" + std::to_string(proxy.port);
}

}  // namespace vedodado
