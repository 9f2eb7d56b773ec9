// The engine object behind AsyncHttpClient: builds one request, resolves,
// connects (directly, through an HTTP CONNECT tunnel or a SOCKS5 proxy),
// performs the TLS handshake, writes the request and reads the response.
// Every asynchronous handler holds a shared reference to the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

#include "rtc/util/http_client/async_http_client.h"
#include "rtc/util/http_client/http_message.h"

namespace vedodado {

// Receiver of the engine object's three notifications.
class HttpClientSink {
 public:
  virtual ~HttpClientSink() = default;
  virtual void OnHttpResult(int code, const std::string& message) = 0;
  virtual void OnHttpPhase(const std::string& url, int phase, int64_t elapsed_ms,
                           const std::string& detail) = 0;
  virtual void OnHttpProxyEvent(int event) = 0;
};

class AsyncHttpClientImpl : public std::enable_shared_from_this<AsyncHttpClientImpl> {
 public:
  AsyncHttpClientImpl(boost::asio::io_context& io, std::shared_ptr<HttpClientSink> sink);
  ~AsyncHttpClientImpl();
  AsyncHttpClientImpl(const AsyncHttpClientImpl&) = delete;
  AsyncHttpClientImpl& operator=(const AsyncHttpClientImpl&) = delete;

  void SetHeader(const std::string& key, const std::string& value);
  void EnablePostGzip(bool enable);
  void SetReceiveMode(int mode);
  void SetProxyInfo(const ProxyInfo& info);
  void SetCloudProxyInfo(const std::string& host, uint32_t port);
  uint64_t GetContentLength() const { return content_length_.load(); }

  void Get(const std::string& url_with_ip, const std::string& host, int timeout_ms);
  void Get(const std::string& url, int timeout_ms);
  void Post(const std::string& url_with_ip, const std::string& host, const std::string& body,
            int timeout_ms);
  void Post(const std::string& url, const std::string& body, int timeout_ms);
  void Download(const std::string& url, const std::string& file_path, int timeout_ms);
  void Stop();

 private:
  struct ResolveState;
  using Tcp = boost::asio::ip::tcp;
  using TlsStream = boost::asio::ssl::stream<Tcp::socket>;

  enum class ProxyKind { kNone, kConnectTunnel, kSocks5 };

  // Request building.
  void StartGet(const std::string& url, const std::string* host, int timeout_ms);
  void StartPost(const std::string& url, const std::string* host, const std::string& body,
                 int timeout_ms);
  void ParseUrl(const std::string& url, std::string* server, uint16_t* port, std::string* host);
  void BuildRequest(const char* method, const std::string& server, const std::string& host,
                    const std::string& path, uint16_t port, const std::string* body);
  void Complete(int code, const std::string& message);
  void FinishOnIoThread(int code);

  // Connection state machine.
  void PrepareConnection();
  void ConnectTarget(const std::string& server, uint16_t port, int timeout_ms);
  void StartRequest(const std::string& server, uint16_t port, int timeout_ms);
  void ArmTimers(int timeout_ms);
  void StartResolveThread(const std::string& host, uint16_t port);
  void PollResolve(std::shared_ptr<ResolveState> state);
  void HandleResolveFailed(const std::string& reason);
  void ReportResolved(const std::vector<Tcp::endpoint>& endpoints);
  void ConnectEndpoints(std::vector<Tcp::endpoint> endpoints);
  void HandleProxyConnect(const boost::system::error_code& ec);
  void HandleProxyWrite(const boost::system::error_code& ec);
  void HandleProxyRead(const boost::system::error_code& ec);
  // Sends proxy_request_ to the proxy, then reads `reply_bytes` of its answer
  // into socks_reply_ and hands the result to `next`.
  void WriteProxyRequestThenRead(size_t reply_bytes,
                                 void (AsyncHttpClientImpl::*next)(const boost::system::error_code&));
  void StartSocks5();
  void HandleSocks5Method(const boost::system::error_code& ec);
  void HandleSocks5Auth(const boost::system::error_code& ec);
  void SendSocks5Connect();
  void HandleSocks5ReplyHead(const boost::system::error_code& ec);
  void HandleSocks5ReplyTail(const boost::system::error_code& ec);
  void TunnelUp();
  void HandleConnect(const boost::system::error_code& ec);
  void HandleHandshake(const boost::system::error_code& ec);
  void HandleWriteRequest(const boost::system::error_code& ec);
  void ReadMore();
  void HandleRead(const boost::system::error_code& ec, size_t n);
  void ConsumeBody(std::string& piece);
  void OnProxyFailed(int code, const std::string& message);
  void Close();
  void EmitPhase(int phase, const std::string& detail);
  void EmitResult(int code, const std::string& message);
  // True (and logged) when the request was stopped or is no longer started.
  bool GuardStopped(bool resolve);
  void FailWith(const boost::system::error_code& ec);
  Tcp::socket& TcpSocket();
  bool RunningInIoThread() const;
  std::string ProxyAddressText() const;
  void WipeCredentials();

  boost::asio::io_context& io_;
  const std::shared_ptr<HttpClientSink> sink_;

  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> completed_{false};
  bool tls_ = false;
  bool post_gzip_ = false;
  bool download_ = false;
  bool proxy_mode_ = false;
  int receive_mode_ = 0;

  std::string url_;
  std::string target_host_;
  uint16_t target_port_ = 0;
  std::map<std::string, std::string> headers_;
  int64_t last_phase_ms_ = 0;
  int status_code_ = 0;
  std::atomic<uint64_t> content_length_{0};
  std::string body_;
  std::once_flag proxy_failure_once_;

  ProxyInfo proxy_;
  ProxyKind proxy_kind_ = ProxyKind::kNone;
  std::string cloud_proxy_host_;
  uint32_t cloud_proxy_port_ = 0;
  bool cloud_proxy_set_ = false;

  std::string request_;
  std::vector<uint8_t> proxy_request_;  // holds credentials; wiped after writing
  std::string proxy_response_;          // CONNECT reply
  uint8_t socks_reply_[262] = {};
  size_t socks_reply_size_ = 0;
  std::unique_ptr<HttpResponseReader> reader_;
  std::vector<char> read_buffer_;

  std::string final_path_;
  std::string temp_path_;
  std::ofstream file_;

  std::unique_ptr<Tcp::socket> socket_;
  std::unique_ptr<boost::asio::ssl::context> tls_context_;
  std::unique_ptr<TlsStream> tls_stream_;
  std::unique_ptr<boost::asio::steady_timer> request_timer_;
  std::unique_ptr<boost::asio::steady_timer> resolve_timer_;
  std::unique_ptr<boost::asio::steady_timer> proxy_timer_;
};

}  // namespace vedodado
