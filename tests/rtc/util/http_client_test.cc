#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtc/util/base64.h"
#include "rtc/util/http_client/async_http_client.h"
#include "rtc/util/http_client/http_message.h"
#include "tests/fakes/http_test_server.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/scoped_temp_dir.h"
#include "tests/fakes/socks5_server.h"
#include "tests/fakes/test_pki.h"

namespace vedodado {
namespace {

using fakes::HttpConnectProxy;
using fakes::HttpReply;
using fakes::HttpTestServer;

constexpr int kWaitMs = 20000;

struct Outcome {
  int code = 0;
  std::string message;
};

// Records everything one client reports.
class Recorder {
 public:
  IHttpClient::ResultCallback Result() {
    return [this](int code, const std::string& message) {
      std::lock_guard<std::mutex> lock(mu_);
      if (code == kHttpBodyPiece) {
        pieces_.push_back(message);
        return;
      }
      results_.push_back({code, message});
      cv_.notify_all();
    };
  }
  IHttpClient::PhaseCallback Phase() {
    return [this](const std::string& url, IHttpClient::HttpPhase phase, int64_t elapsed,
                  const std::string& detail) {
      std::lock_guard<std::mutex> lock(mu_);
      urls_.push_back(url);
      phases_.push_back(phase);
      details_.push_back(detail);
      EXPECT_GE(elapsed, 0);
    };
  }
  IHttpClient::ProxyEventCallback ProxyEvent() {
    return [this](int event) {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back(event);
      cv_.notify_all();
    };
  }
  void Attach(IHttpClient& client) {
    client.SetPhaseCallback(Phase());
    client.SetProxyEventCallback(ProxyEvent());
  }
  bool Wait(int timeout_ms = kWaitMs) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return !results_.empty(); });
  }
  // The proxy event that follows a failure result comes right after it.
  bool WaitEvents(size_t count, int timeout_ms = kWaitMs) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return events_.size() >= count; });
  }
  Outcome outcome() {
    std::lock_guard<std::mutex> lock(mu_);
    return results_.empty() ? Outcome{-1, "none"} : results_.front();
  }
  size_t result_count() {
    std::lock_guard<std::mutex> lock(mu_);
    return results_.size();
  }
  std::vector<int> phases() {
    std::lock_guard<std::mutex> lock(mu_);
    return phases_;
  }
  std::vector<std::string> details() {
    std::lock_guard<std::mutex> lock(mu_);
    return details_;
  }
  std::vector<int> events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  std::vector<std::string> pieces() {
    std::lock_guard<std::mutex> lock(mu_);
    return pieces_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Outcome> results_;
  std::vector<int> phases_;
  std::vector<std::string> details_;
  std::vector<std::string> urls_;
  std::vector<int> events_;
  std::vector<std::string> pieces_;
};

std::string Port(uint16_t port) { return std::to_string(port); }

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.valid());
    ASSERT_TRUE(pki_.valid());
    ca_file_ = dir_.path() + "/ca.pem";
    ASSERT_TRUE(pki_.WriteCaFile(ca_file_));
    setenv("SSL_CERT_FILE", ca_file_.c_str(), 1);
    setenv("SSL_CERT_DIR", dir_.path().c_str(), 1);
    ClearCloudProxyList();
  }
  void TearDown() override { ClearCloudProxyList(); }

  std::unique_ptr<HttpTestServer> Serve(HttpTestServer::Handler handler, bool tls = false,
                                        bool ipv6 = false,
                                        fakes::TestCertificate cert = fakes::TestCertificate()) {
    HttpTestServer::Options options;
    options.tls = tls;
    options.ipv6 = ipv6;
    if (tls && cert.cert_pem.empty()) cert = pki_.Issue({"localhost"}, {"127.0.0.1", "::1"});
    options.cert_pem = cert.cert_pem;
    options.key_pem = cert.key_pem;
    auto server = std::make_unique<HttpTestServer>(options, std::move(handler));
    EXPECT_TRUE(server->Start());
    return server;
  }

  corvane_test::ScopedTempDir dir_;
  fakes::TestPki pki_;
  std::string ca_file_;
  HttpClientFactory factory_;
};

// ----- text handling ------------------------------------------------------------

TEST(HttpMessageTest, UrlsSplitIntoServerPortAndPath) {
  struct Case {
    std::string url;
    std::string server;
    std::string host;
    uint16_t port;
    std::string path;
    bool tls;
  } cases[] = {
      {"http://h:8080/a?b=c", "h", "h", 8080, "/a?b=c", false},
      {"https://h", "h", "h", 443, "/", true},
      {"HTTP://h/x", "HTTP", "HTTP", 80, "//h/x", false},  // scheme is lower case only
      {"h:x/", "h", "h", 80, "/", false},
      {"h:70000/p", "h", "h", 70000 & 0xffff, "/p", false},
      {"https://[::1]:8443/p", "::1", "[::1]", 8443, "/p", true},
      {"http://[::1]/", "::1", "[::1]", 80, "/", false},
      {"http:///x", "", "", 80, "/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const HttpUrlParts parts = ParseHttpUrl(c.url);
    EXPECT_EQ(parts.server, c.server);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);
    EXPECT_EQ(parts.tls, c.tls);
  }
}

TEST(HttpMessageTest, ResponseReaderStepsAndLimits) {
  struct Case {
    const char* name;
    std::string response;
    uint64_t body_cap;
    bool status_valid;
    bool headers_valid;
    bool too_large;
    std::string body;
    uint64_t content_length;
  } cases[] = {
      {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 0, true, true,
       false, "hello", 5},
      {"no headers", "HTTP/1.0 204 X\r\n\r\n", 0, true, true, false, "", 0},
      {"lower-case name is not the length", "HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc",
       0, true, true, false, "abc", 0},
      {"space before CR", "HTTP/1.1 200 OK\r\nContent-Length: 5 \r\n\r\nhello", 0, true, false,
       false, "", 0},
      {"minus zero", "HTTP/1.1 200 OK\r\nContent-Length: -0\r\n\r\n", 0, true, true, false, "",
       0},
      {"minus one", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", 0, true, false, false, "",
       0},
      {"overflow", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", 0,
       true, false, false, "", 0},
      {"not http", "ICY 200 OK\r\n\r\n", 0, false, true, false, "", 0},
      {"no status number", "HTTP/1.1 OK\r\n\r\n", 0, false, true, false, "", 0},
      {"chunked stays as sent",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 0, true,
       true, false, "3\r\nabc\r\n0\r\n\r\n", 0},
      {"body over the cap", "HTTP/1.1 200 OK\r\n\r\n0123456789", 8, true, true, true, "", 0},
      {"body exactly at the cap", "HTTP/1.1 200 OK\r\n\r\n01234567", 8, true, true, false,
       "01234567", 0},
      {"announced body exactly at the cap", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n01234567",
       8, true, true, false, "01234567", 8},
      // Status line, one header line and the blank line: 24 bytes besides the value.
      {"header block exactly at the limit",
       "HTTP/1.1 200 OK\r\nX: " + std::string(kHttpMaxHeaderBytes - 24, 'a') + "\r\n\r\n", 0,
       true, true, false, "", 0},
      {"header block one byte over the limit",
       "HTTP/1.1 200 OK\r\nX: " + std::string(kHttpMaxHeaderBytes - 23, 'a') + "\r\n\r\n", 0,
       true, true, true, "", 0},
      // Refused while it grows, before any blank line.
      {"header lines that never end",
       "HTTP/1.1 200 OK\r\n" + [] {
         std::string lines;
         while (lines.size() <= kHttpMaxHeaderBytes) lines += "X-Filler: 0123456789\r\n";
         return lines;
       }(),
       0, true, true, true, "", 0},
      {"header line that never ends", "HTTP/1.1 200 OK\r\nX: " + std::string(70 * 1024, 'a'), 0,
       true, true, true, "", 0},
      {"announced body over the cap", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", 8, true,
       true, true, "", 9},
      {"header block over the limit",
       "HTTP/1.1 200 OK\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 0, true, true, true,
       "", 0},
      {"status line over the limit", "HTTP/1.1 200 " + std::string(70 * 1024, 'a'), 0, false,
       true, true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fed whole and byte by byte, the reader must come to the same answer.
    for (size_t step : {c.response.size(), size_t{1}}) {
      HttpResponseReader reader(kHttpMaxHeaderBytes, c.body_cap);
      std::string body;
      bool too_large = false;
      bool status_seen = false;
      bool headers_seen = false;
      for (size_t off = 0; off < c.response.size() && !too_large; off += step) {
        reader.Append(c.response.data() + off, std::min(step, c.response.size() - off));
        std::string piece;
        for (bool more = true; more;) {
          switch (reader.Next(&piece)) {
            case HttpResponseReader::Step::kStatusLine:
              status_seen = true;
              break;
            case HttpResponseReader::Step::kHeaders:
              headers_seen = true;
              break;
            case HttpResponseReader::Step::kBody:
              body += piece;
              break;
            case HttpResponseReader::Step::kTooLarge:
              too_large = true;
              more = false;
              break;
            case HttpResponseReader::Step::kNeedMore:
              more = false;
              break;
          }
        }
      }
      EXPECT_EQ(too_large, c.too_large);
      if (status_seen) {
        EXPECT_EQ(reader.status_line_valid(), c.status_valid);
      }
      if (!c.too_large && c.status_valid) {
        EXPECT_TRUE(headers_seen);
        EXPECT_EQ(reader.headers_valid(), c.headers_valid);
      }
      if (!c.too_large && c.headers_valid) {
        EXPECT_EQ(body, c.body);
      }
      if (c.headers_valid && c.status_valid) {
        EXPECT_EQ(reader.content_length(), c.content_length);
      }
    }
  }
}

TEST(HttpMessageTest, StatusLineReadsVersionAndNumber) {
  std::string version;
  int status = 0;
  ASSERT_TRUE(ReadVersionAndStatus("ICY 200 OK", &version, &status));
  EXPECT_EQ(version, "ICY");
  EXPECT_EQ(status, 200);
  EXPECT_FALSE(ReadVersionAndStatus("HTTP/1.1 99999999999", &version, &status));
  EXPECT_FALSE(ReadVersionAndStatus("", &version, &status));
  EXPECT_EQ(HttpPhaseToString(10), "proxy connnected");
  EXPECT_EQ(HttpPhaseToString(13), "");
  int error = 0;
  EXPECT_EQ(GzipCompress("", &error).size(), 20u);
  EXPECT_EQ(error, 0);
}

// ----- requests -------------------------------------------------------------------

TEST_F(HttpClientTest, GetAndPostPlainAndTlsOverBothLoopbacks) {
  struct Case {
    const char* name;
    bool tls;
    bool ipv6;
    bool post;
    bool by_name;  // "localhost" through the resolver thread
    bool host_with_port = false;  // a Host value given with its port
  } cases[] = {
      {"plain get v4", false, false, false, false}, {"plain post v6", false, true, true, false},
      {"tls get by name", true, false, false, true}, {"tls post v4 address", true, false, true, false},
      {"tls get v6 address", true, true, false, false},
      {"tls post, host given with its port", true, false, true, false, true},
      {"tls post v6, host given with its port", true, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Serve([](const std::string& request) {
      const size_t at = request.find("\r\n\r\n");
      return HttpTestServer::Ok("echo:" + request.substr(at + 4));
    }, c.tls, c.ipv6);
    std::string url = server->BaseUrl() + "/path?q=1";
    if (c.by_name) url = "https://localhost:" + Port(server->port()) + "/path?q=1";
    auto client = factory_.CreateDefaultClient();
    ASSERT_TRUE(client);
    Recorder rec;
    rec.Attach(*client);
    if (c.host_with_port) {
      const std::string host = (c.ipv6 ? "[::1]:" : "127.0.0.1:") + Port(server->port());
      client->Post(url, host, "{\"a\":1}", rec.Result(), 5000);
    } else if (c.post) {
      client->Post(url, "{\"a\":1}", rec.Result(), 5000);
    } else {
      client->Get(url, rec.Result(), 5000);
    }
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.outcome().code, 200) << rec.outcome().message;
    EXPECT_EQ(rec.outcome().message, c.post ? "echo:{\"a\":1}" : "echo:");
    EXPECT_EQ(client->GetContentLength(), rec.outcome().message.size());
    EXPECT_EQ(rec.phases(), (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_TRUE(server->WaitForRequests(1, kWaitMs));
    const std::string request = server->requests().front();
    EXPECT_EQ(request.rfind(c.post ? "POST /path?q=1 HTTP/1.0\r\n" : "GET /path?q=1 HTTP/1.0\r\n", 0),
              0u)
        << request;
  }
}

TEST_F(HttpClientTest, PostHeadersGoOutInByteOrderAndPhaseZeroComesBeforeReturn) {
  auto server = Serve([](const std::string&) { return HttpTestServer::Ok("ok"); });
  auto client = factory_.CreateDefaultClient();
  Recorder rec;
  rec.Attach(*client);
  client->SetHeader("content-type", "text/plain");  // case-sensitive: the default still goes out
  client->Post("http://127.0.0.1:" + Port(server->port()) + "/x", "{}", rec.Result(), 3000);
  // An IPv4 literal is "resolved" on the calling thread.
  const std::vector<int> early = rec.phases();
  ASSERT_FALSE(early.empty());
  EXPECT_EQ(early.front(), 0);
  EXPECT_EQ(rec.details().front(), "127.0.0.1:" + Port(server->port()) + ";");
  ASSERT_TRUE(rec.Wait());
  ASSERT_TRUE(server->WaitForRequests(1, kWaitMs));
  EXPECT_EQ(server->requests().front(),
            "POST /x HTTP/1.0\r\nAccept: */*\r\nConnection: close\r\nContent-Length: 2\r\n"
            "Content-Type: application/json\r\nHost: 127.0.0.1\r\ncontent-type: text/plain\r\n"
            "\r\n{}");
}

TEST_F(HttpClientTest, GzipPostCarriesTheCompressedBody) {
  auto server = Serve([](const std::string&) { return HttpTestServer::Ok("ok"); });
  auto client = factory_.CreateDefaultClient();
  Recorder rec;
  client->EnablePostGzip(true);
  client->Post(server->BaseUrl() + "/z", "", rec.Result(), 3000);
  ASSERT_TRUE(rec.Wait());
  ASSERT_TRUE(server->WaitForRequests(1, kWaitMs));
  const std::string request = server->requests().front();
  EXPECT_NE(request.find("Content-Encoding: gzip\r\n"), std::string::npos);
  EXPECT_NE(request.find("Content-Length: 20\r\n"), std::string::npos);
  EXPECT_EQ(request.size() - request.find("\r\n\r\n") - 4, 20u);
}

TEST_F(HttpClientTest, CertificatesThatDoNotProveTheHostAreRefused) {
  fakes::TestPki stranger("Unknown Root");
  ASSERT_TRUE(stranger.valid());
  struct Case {
    const char* name;
    fakes::TestCertificate cert;
    std::string host;
    int verify_result;
  } cases[] = {
      {"wrong name", pki_.Issue({"other.example"}, {}), "localhost", 62},
      {"address not among the IP names", pki_.Issue({"localhost"}, {"127.0.0.2"}), "127.0.0.1",
       64},
      {"expired", pki_.Issue({"localhost"}, {"127.0.0.1"}, true), "localhost", 10},
      {"unknown root", stranger.Issue({"localhost"}, {"127.0.0.1"}), "localhost", 20},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Serve([](const std::string&) { return HttpTestServer::Ok("secret"); }, true,
                        false, c.cert);
    auto client = factory_.CreateDefaultClient();
    Recorder rec;
    rec.Attach(*client);
    client->Get("https://" + c.host + ":" + Port(server->port()) + "/", rec.Result(), 5000);
    ASSERT_TRUE(rec.Wait());
    const Outcome outcome = rec.outcome();
    EXPECT_NE(outcome.code, 200);
    EXPECT_NE(outcome.message.find(", ssl error code: " + std::to_string(c.verify_result)),
              std::string::npos)
        << outcome.message;
    EXPECT_EQ(rec.phases(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(server->requests().empty());
  }
}

TEST_F(HttpClientTest, TimeoutAndResolverFailure) {
  auto server = Serve([](const std::string&) {
    HttpReply reply;
    reply.silent = true;
    return reply;
  });
  {
    auto client = factory_.CreateDefaultClient();
    Recorder rec;
    const auto start = std::chrono::steady_clock::now();
    client->Get(server->BaseUrl() + "/slow", rec.Result(), 300);
    ASSERT_TRUE(rec.Wait());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(rec.outcome().code, kHttpTimeout);
    EXPECT_EQ(rec.outcome().message, "Async http client timeout!\n");
    // Not before the time-out it was given, and not long after.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
  }
  {
    auto client = factory_.CreateDefaultClient();
    Recorder rec;
    rec.Attach(*client);
    client->Get("http://nonexistent.invalid/x", rec.Result(), 10000);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.outcome().code, kHttpResolveFailed);
    EXPECT_EQ(rec.outcome().message.rfind("Host resolve failed, code: 1100", 0), 0u)
        << rec.outcome().message;
    EXPECT_TRUE(rec.phases().empty());
  }
}

TEST_F(HttpClientTest, BodiesEndAtTheirLengthOrTheClose) {
  struct Case {
    const char* name;
    std::string reply;
    bool keep_open;
    int code;
    std::string message;
  } cases[] = {
      {"length reached without close", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true,
       200, "hello"},
      {"close before the length", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nhello", false,
       200, "hello"},
      {"no length: read until close", "HTTP/1.1 404 NF\r\nX-A: b\r\n\r\nmissing", false, 404,
       "missing"},
      {"lower-case length: read until close", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nabcd",
       false, 200, "abcd"},
      {"malformed length", "HTTP/1.1 200 OK\r\nX-A: b\r\nContent-Length: 5 \r\n\r\nhello", false,
       kHttpBadResponse, "X-A: b\rContent-Length: 5 \r"},
      {"not an HTTP status line", "ICY 200 OK\r\n\r\nxx", false, kHttpBadResponse,
       "AsyncHttpClientImpl::HandleReadStatusLine, invalid: ICY"},
      {"oversized header block",
       "HTTP/1.1 200 OK\r\nX: " + std::string(80 * 1024, 'h') + "\r\n\r\n", false,
       kHttpBadResponse, "response header too large"},
      {"closed inside the headers", "HTTP/1.1 200 OK\r\nX-A: b\r\n", false, 2, "End of file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool tls : {false, true}) {
      SCOPED_TRACE(tls);
      auto server = Serve([&c](const std::string&) {
        HttpReply reply;
        reply.bytes = c.reply;
        reply.keep_open = c.keep_open;
        return reply;
      }, tls);
      auto client = factory_.CreateDefaultClient();
      Recorder rec;
      client->Get(server->BaseUrl() + "/b", rec.Result(), 10000);
      ASSERT_TRUE(rec.Wait());
      EXPECT_EQ(rec.outcome().code, c.code);
      if (!(tls && c.code == 2)) {
        EXPECT_EQ(rec.outcome().message, c.message);
      }
    }
  }
}

TEST_F(HttpClientTest, ReceiveModeHandsOutPiecesAndDownloadsGoToTheFile) {
  const std::string big(200 * 1024, 'x');
  auto server = Serve([&big](const std::string& request) {
    if (request.find("GET /missing") == 0) return HttpTestServer::Ok("gone", 404);
    return HttpTestServer::Ok(big);
  });
  {
    auto client = factory_.CreateDefaultClient();
    Recorder rec;
    client->SetReceiveMode(1);
    client->Get(server->BaseUrl() + "/big", rec.Result(), 10000);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.outcome().code, 200);
    EXPECT_EQ(rec.outcome().message, "");
    std::string joined;
    for (const std::string& p : rec.pieces()) joined += p;
    EXPECT_EQ(joined, big);
  }
  const std::string path = dir_.path() + "/file.bin";
  {
    auto client = factory_.CreateDefaultClient();
    Recorder rec;
    client->Download(server->BaseUrl() + "/big", path, rec.Result(), 10000);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.outcome().code, 200);
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, big);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  }
  {
    auto client = factory_.CreateDefaultClient();
    Recorder rec;
    client->Download(server->BaseUrl() + "/big", path, rec.Result(), 10000);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.outcome().code, kHttpFileExists);
    EXPECT_EQ(rec.outcome().message, "file already exist, file: " + path);
  }
  {
    const std::string missing = dir_.path() + "/missing.bin";
    auto client = factory_.CreateDefaultClient();
    Recorder rec;
    client->Download(server->BaseUrl() + "/missing", missing, rec.Result(), 10000);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.outcome().code, 404);
    EXPECT_EQ(rec.outcome().message, "");
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(missing + ".tmp"));
  }
}

TEST_F(HttpClientTest, RefusedCallsAndStop) {
  auto server = Serve([](const std::string&) {
    HttpReply reply;
    reply.silent = true;
    return reply;
  });
  struct Case {
    const char* name;
    std::function<void(IHttpClient&, IHttpClient::ResultCallback)> call;
  } cases[] = {
      {"zero time-out", [](IHttpClient& c, auto cb) { c.Get("http://127.0.0.1/", cb, 0); }},
      {"empty url", [](IHttpClient& c, auto cb) { c.Post("", "{}", cb, 1000); }},
      {"empty host", [](IHttpClient& c, auto cb) { c.Get("http://127.0.0.1/", "", cb, 1000); }},
      {"no server", [](IHttpClient& c, auto cb) { c.Get("http:///x", cb, 1000); }},
      {"empty file path", [](IHttpClient& c, auto cb) { c.Download("http://h/", "", cb, 1000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = factory_.CreateDefaultClient();
    Recorder rec;
    c.call(*client, rec.Result());
    // Refusals come at once, on the calling thread.
    EXPECT_EQ(rec.result_count(), 1u);
    EXPECT_EQ(rec.outcome().code, kHttpInvalidParam);
    EXPECT_EQ(rec.outcome().message, "Invalid param");
  }

  auto client = factory_.CreateDefaultClient();
  Recorder first;
  Recorder second;
  client->Get(server->BaseUrl() + "/a", first.Result(), 10000);
  client->Get(server->BaseUrl() + "/b", second.Result(), 10000);
  EXPECT_EQ(second.result_count(), 1u);
  EXPECT_EQ(second.outcome().code, kHttpAlreadyStarted);
  ASSERT_TRUE(server->WaitForRequests(1, kWaitMs));
  client->Stop();
  client.reset();
  EXPECT_EQ(first.result_count(), 0u);

  // Stop while the request waits for its answer: nothing is delivered.
  auto stopped = factory_.CreateDefaultClient();
  Recorder none;
  stopped->Get(server->BaseUrl() + "/c", none.Result(), 400);
  ASSERT_TRUE(server->WaitForRequests(2, kWaitMs));
  stopped->Stop();
  EXPECT_FALSE(none.Wait(800));
}

TEST_F(HttpClientTest, TwoClientsAtOnceAndAClientOnTheSharedService) {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  // Each answer waits until both requests are in: only concurrent clients pass.
  auto server = Serve([&](const std::string&) {
    std::unique_lock<std::mutex> lock(mu);
    ++arrived;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= 2; });
    return HttpTestServer::Ok(arrived >= 2 ? "together" : "alone");
  });
  HttpIoService service;
  ASSERT_EQ(factory_.CreateClientOnService(&service), nullptr);
  ASSERT_TRUE(service.Start());
  auto own = factory_.CreateDefaultClient();
  auto shared = factory_.CreateClientOnService(&service);
  ASSERT_TRUE(shared);
  EXPECT_EQ(factory_.CreateClient(true), nullptr);
  EXPECT_EQ(factory_.CreateNullClient(), nullptr);
  Recorder a;
  Recorder b;
  own->Get(server->BaseUrl() + "/1", a.Result(), 15000);
  shared->Get(server->BaseUrl() + "/2", b.Result(), 15000);
  ASSERT_TRUE(a.Wait());
  ASSERT_TRUE(b.Wait());
  EXPECT_EQ(a.outcome().message, "together");
  EXPECT_EQ(b.outcome().message, "together");
  shared.reset();
  service.Stop();
}

TEST_F(HttpClientTest, ClientDestroyedFromItsOwnResultCallback) {
  auto server = Serve([](const std::string&) { return HttpTestServer::Ok("bye"); });
  HttpIoService service;
  ASSERT_TRUE(service.Start());
  for (bool on_service : {true, false}) {
    SCOPED_TRACE(on_service);
    std::unique_ptr<IHttpClient> client =
        on_service ? factory_.CreateClientOnService(&service) : factory_.CreateDefaultClient();
    std::promise<std::pair<int, std::string>> done;
    client->Get(server->BaseUrl() + "/d", [&](int code, const std::string& message) {
      const std::pair<int, std::string> copy{code, message};
      client.reset();  // the callback's own client goes here
      done.set_value(copy);
    }, 5000);
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto result = future.get();
    EXPECT_EQ(result.first, 200);
    EXPECT_EQ(result.second, "bye");
    EXPECT_FALSE(client);
  }
  service.Stop();
}

// ----- proxies ----------------------------------------------------------------------

ProxyInfo Proxy(int32_t type, uint16_t port, const std::string& user, const std::string& password,
                const std::string& host = "127.0.0.1") {
  ProxyInfo info;
  info.type = type;
  info.host = host;
  info.port = port;
  info.user_name = user;
  info.password = password;
  return info;
}

TEST_F(HttpClientTest, ConnectTunnelCarriesPlainAndTlsRequests) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls);
    vedodado::testing::LogCapture logs(kLogDebug);
    auto server = Serve([](const std::string&) { return HttpTestServer::Ok("tunnelled"); }, tls);
    HttpConnectProxy proxy({});
    ASSERT_TRUE(proxy.Start());
    auto client = factory_.CreateDefaultClient();
    Recorder rec;
    rec.Attach(*client);
    client->SetProxyInfo(Proxy(tls ? kProxyHttps : kProxyHttp, proxy.port(), "alice", "pa55-w0rd"));
    client->Get(std::string(tls ? "https" : "http") + "://localhost:" + Port(server->port()) + "/t",
                rec.Result(), 10000);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.outcome().code, 200) << rec.outcome().message;
    EXPECT_EQ(rec.outcome().message, "tunnelled");
    EXPECT_EQ(rec.phases(), (std::vector<int>{9, 10, 11, 1, 2, 3, 4}));
    EXPECT_EQ(rec.details().front(), "127.0.0.1");
    EXPECT_EQ(rec.events(), (std::vector<int>{0, 1}));
    ASSERT_EQ(proxy.requests().size(), 1u);
    const std::string connect = proxy.requests().front();
    const std::string target = "localhost:" + Port(server->port());
    EXPECT_EQ(connect, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                           "\r\nUser-Agent: vedodado_sdk/1.0\r\nProxy-Authorization: Basic " +
                           Base64Encode("alice:pa55-w0rd") + "\r\n\r\n");
    for (const auto& line : logs.Lines()) {
      EXPECT_EQ(line.text.find("pa55-w0rd"), std::string::npos) << line.text;
      EXPECT_EQ(line.text.find(Base64Encode("alice:pa55-w0rd")), std::string::npos) << line.text;
    }
  }
}

TEST_F(HttpClientTest, ProxyFailuresAreReportedOnce) {
  struct Case {
    const char* name;
    HttpConnectProxy::Options options;
    int timeout_ms;
    int code;
    std::string message;
  } cases[] = {
      {"refused with 407", {407, false}, 5000, 0, "resp code:407"},
      {"no answer within half the time-out", {200, true}, 2000, kHttpTimeout, "proxy timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Serve([](const std::string&) { return HttpTestServer::Ok("never"); });
    HttpConnectProxy proxy(c.options);
    ASSERT_TRUE(proxy.Start());
    auto client = factory_.CreateDefaultClient();
    Recorder rec;
    rec.Attach(*client);
    client->SetProxyInfo(Proxy(kProxyHttp, proxy.port(), "", ""));
    const auto start = std::chrono::steady_clock::now();
    client->Get("http://localhost:" + Port(server->port()) + "/", rec.Result(), c.timeout_ms);
    ASSERT_TRUE(rec.Wait());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(rec.outcome().code, c.code);
    EXPECT_EQ(rec.outcome().message, c.message);
    EXPECT_EQ(rec.phases(), (std::vector<int>{9, 10, 12}));
    EXPECT_EQ(rec.details().back(), c.message);
    ASSERT_TRUE(rec.WaitEvents(2));
    EXPECT_EQ(rec.events(), (std::vector<int>{0, 2}));
    if (c.code == kHttpTimeout) {
      EXPECT_LT(elapsed, std::chrono::milliseconds(c.timeout_ms));
    }
    // An empty user name and password still send the header, with ":" encoded.
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_NE(proxy.requests().front().find("Proxy-Authorization: Basic Og==\r\n"),
              std::string::npos);
    EXPECT_EQ(rec.result_count(), 1u);
  }
}

TEST_F(HttpClientTest, Socks5ProxyCarriesTheRequest) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls);
    auto server = Serve([](const std::string&) { return HttpTestServer::Ok("via socks"); }, tls);
    fakes::Socks5Server::Options options;
    options.require_auth = true;
    options.user = "bob";
    options.password = "s0cks-secret";
    fakes::Socks5Server socks(options);
    ASSERT_TRUE(socks.Start());
    auto client = factory_.CreateDefaultClient();
    Recorder rec;
    rec.Attach(*client);
    client->SetProxyInfo(Proxy(kProxySocks5, socks.port(), "bob", "s0cks-secret", "[127.0.0.1]"));
    client->Get(std::string(tls ? "https" : "http") + "://localhost:" + Port(server->port()) + "/s",
                rec.Result(), 10000);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.outcome().code, 200) << rec.outcome().message;
    EXPECT_EQ(rec.outcome().message, "via socks");
    EXPECT_EQ(rec.phases(), (std::vector<int>{9, 10, 11, 1, 2, 3, 4}));
    EXPECT_EQ(rec.details().front(), "[127.0.0.1]");
    EXPECT_EQ(rec.events(), (std::vector<int>{0, 1}));
    // CONNECT by name: 05 01 00 03 len "localhost" port.
    const auto command = socks.command_request();
    ASSERT_GE(command.size(), 5u);
    EXPECT_EQ(command[3], 3);
    EXPECT_EQ(std::string(command.begin() + 5, command.begin() + 5 + command[4]), "localhost");
  }
  // Wrong credentials: the proxy path fails.
  fakes::Socks5Server::Options options;
  options.require_auth = true;
  options.user = "bob";
  options.password = "right";
  fakes::Socks5Server socks(options);
  ASSERT_TRUE(socks.Start());
  auto client = factory_.CreateDefaultClient();
  Recorder rec;
  rec.Attach(*client);
  client->SetProxyInfo(Proxy(kProxySocks5, socks.port(), "bob", "wrong"));
  client->Get("http://localhost:1/", rec.Result(), 5000);
  ASSERT_TRUE(rec.Wait());
  EXPECT_EQ(rec.outcome().code, 0);
  ASSERT_TRUE(rec.WaitEvents(2));
  EXPECT_EQ(rec.events(), (std::vector<int>{0, 2}));
  EXPECT_EQ(rec.phases().back(), 12);
}

TEST_F(HttpClientTest, CloudProxiesRotateAndKeepHttpsEncrypted) {
  auto busy = Serve([](const std::string&) { return HttpTestServer::Ok("busy", 500); }, true);
  auto ready = Serve([](const std::string& request) {
    return HttpTestServer::Ok(request.find("Host: localhost\r\n") != std::string::npos ? "ready"
                                                                                        : "bad");
  }, true);
  SetCloudProxyList({"127.0.0.1", "127.0.0.1"}, {busy->port(), ready->port()});
  // Entry 0 answers 500, which moves the list on; the next request goes to
  // entry 1. Both carry the https URL over TLS (verified for the Host value)
  // although neither listens on 443.
  const std::pair<int, std::string> expected[] = {{500, "busy"}, {200, "ready"}};
  for (const auto& [code, message] : expected) {
    auto client = factory_.CreateDefaultClient();
    Recorder rec;
    client->Get("https://localhost/c", rec.Result(), 5000);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.outcome().code, code) << rec.outcome().message;
    EXPECT_EQ(rec.outcome().message, message);
  }
  EXPECT_EQ(busy->requests().size(), 1u);
  EXPECT_EQ(ready->requests().size(), 1u);
  EXPECT_EQ(busy->failed_handshakes() + ready->failed_handshakes(), 0);
}

TEST_F(HttpClientTest, SecretHeadersAreMaskedInTheLog) {
  vedodado::testing::LogCapture logs(kLogDebug);
  auto client = factory_.CreateDefaultClient();
  client->SetHeader("Authorization", "Basic c2VjcmV0");
  client->SetHeader("X-Trace", "visible");
  EXPECT_EQ(logs.Matching("c2VjcmV0").size(), 0u);
  EXPECT_EQ(logs.Matching("key: Authorization, value: ***").size(), 1u);
  EXPECT_EQ(logs.Matching("value: visible").size(), 1u);
}

}  // namespace
}  // namespace vedodado
