#include "rtc/signaling/kcp/kcp_get_access_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/base/basic_packet_socket_factory.h"
#include "rtc/util/base64.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

const std::string kKey = Base64Encode(std::string("0123456789abcdef"));

// An access node on 127.0.0.1: takes the request datagrams, checks their
// header, reassembles the KCP message, decrypts it and answers `answer`
// encrypted under the same key (or `raw_answer` as it stands).
class FakeKcpNode : public sigslot::has_slots<> {
 public:
  FakeKcpNode() : thread_(rtc::Thread::CreateWithSocketServer()), session_(KcpSessionConfig{}) {
    // The conversation exists before the socket can read: the socket's thread
    // reads handle_.
    handle_ = session_.CreateKcp(
        [this](const uint8_t* data, int32_t size) {
          auto datagram = std::make_shared<std::string>("\xC6\x00\x00\x04", 4);
          datagram->append(reinterpret_cast<const char*>(data), size);
          thread_->PostTask([this, datagram] {
            socket_->SendTo(datagram->data(), datagram->size(), peer_, rtc::PacketOptions());
          });
        },
        [this](const uint8_t* data, int32_t size) { OnMessage(std::string(reinterpret_cast<const char*>(data), size)); },
        KcpConversationConfig{});
    thread_->Start();
    thread_->Invoke<void>(RTC_FROM_HERE, [this] {
      rtc::BasicPacketSocketFactory factory(thread_.get());
      socket_.reset(factory.CreateUdpSocket(rtc::SocketAddress("127.0.0.1", 0), 0, 0));
      socket_->SignalReadPacket.connect(this, &FakeKcpNode::OnRead);
    });
  }
  ~FakeKcpNode() override {
    session_.DestroyKcp(handle_);
    thread_->Invoke<void>(RTC_FROM_HERE, [this] { socket_.reset(); });
    thread_->Stop();
  }
  int port() const { return socket_->GetLocalAddress().port(); }
  // Sends `count` answer datagrams of KCP noise to the client from the
  // node's thread, without waiting.
  void Flood(int count) {
    thread_->PostTask([this, count] {
      std::string datagram("\xC6\x00\x00\x04", 4);
      datagram.append(24, '\x01');
      for (int i = 0; i < count; ++i) {
        socket_->SendTo(datagram.data(), datagram.size(), peer_, rtc::PacketOptions());
      }
    });
  }
  bool WaitRequest(int timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                       [&] { return !requests.empty(); });
  }

  std::string answer = "{\"code\":200}";
  std::string raw_answer;  // sent unencrypted when set
  bool silent = false;

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> headers;
  std::vector<std::string> requests;
  std::vector<std::string> ivs;

 private:
  void OnRead(rtc::AsyncPacketSocket*, const char* data, size_t size,
              const rtc::SocketAddress& from, const int64_t&) {
    if (size < 8) return;
    const size_t header = static_cast<uint8_t>(data[2]) << 8 | static_cast<uint8_t>(data[3]);
    if (static_cast<uint8_t>(data[0]) != 0xC6 || data[1] != 0 || size <= header) return;
    peer_ = from;
    {
      std::lock_guard<std::mutex> lock(mu);
      headers.emplace_back(data, header);
    }
    auto buffer = std::make_unique<uint8_t[]>(size - header);
    std::memcpy(buffer.get(), data + header, size - header);
    session_.Input(handle_, std::move(buffer), static_cast<int32_t>(size - header));
  }
  void OnMessage(const std::string& message) {
    std::string text;
    const bool ok = KcpGetAccessClient::Decrypt(kKey, message, &text);
    {
      std::lock_guard<std::mutex> lock(mu);
      requests.push_back(ok ? text : std::string("<undecryptable>"));
      ivs.push_back(message.substr(0, 16));
    }
    cv.notify_all();
    std::string reply;
    {
      // The test thread sets these; the datagram that orders its write before
      // this read passes through the kernel, where a race detector cannot see.
      std::lock_guard<std::mutex> lock(mu);
      if (silent) return;
      reply = raw_answer.empty() ? KcpGetAccessClient::Encrypt(kKey, answer, 77) : raw_answer;
    }
    auto buffer = std::make_unique<uint8_t[]>(reply.size());
    std::memcpy(buffer.get(), reply.data(), reply.size());
    session_.Send(handle_, std::move(buffer), static_cast<int32_t>(reply.size()), nullptr);
  }

  std::unique_ptr<rtc::Thread> thread_;
  KcpSession session_;
  KcpHandle handle_ = nullptr;
  std::unique_ptr<rtc::AsyncPacketSocket> socket_;
  rtc::SocketAddress peer_;
};

class KcpGetAccessClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    network_ = rtc::Thread::CreateWithSocketServer();
    network_->Start();
    queue_ = std::make_shared<TaskQueue>(-1, "rtc_signaling_queue");
    queue_->Start();
  }
  void TearDown() override {
    client_.reset();
    queue_->Stop();
    network_->Stop();
  }
  void StartClient(const KcpNodeRequest& request, int32_t timeout_ms, KcpUrlPolicy policy = nullptr) {
    client_ = std::make_unique<KcpGetAccessClient>(queue_, &session_, network_.get(), policy);
    client_->Start(request, "{\"appID\":\"app\"}\n",
                   [this](int32_t code, const std::string& text) {
                     std::lock_guard<std::mutex> lock(mu_);
                     results_.emplace_back(code, text);
                     cv_.notify_all();
                   },
                   timeout_ms);
  }
  bool WaitResult(int timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !results_.empty(); });
  }
  KcpNodeRequest Request(int port, const std::string& key = kKey) {
    KcpNodeRequest request;
    request.ip = "127.0.0.1";
    request.port = port;
    request.request_id = "abcd0123456789abcdef0123456789ab";
    request.token = std::string(20, 't');
    request.msg_key = key;
    return request;
  }
  std::vector<std::pair<int32_t, std::string>> Results() {
    std::lock_guard<std::mutex> lock(mu_);
    return results_;
  }

  std::unique_ptr<rtc::Thread> network_;
  std::shared_ptr<TaskQueue> queue_;
  KcpSession session_{KcpSessionConfig{}};
  std::unique_ptr<KcpGetAccessClient> client_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<int32_t, std::string>> results_;
};

TEST(KcpGetAccessFormat, HeaderAndEncryption) {
  const std::string header = KcpGetAccessClient::RequestHeader("abcdef", std::string(20, 't'));
  ASSERT_EQ(header.size(), 28u);
  EXPECT_EQ(static_cast<uint8_t>(header[0]), 0xC6);
  EXPECT_EQ(header[1], 0);
  EXPECT_EQ(header[2], 0);
  EXPECT_EQ(header[3], 28);
  EXPECT_EQ(header.substr(4, 4), "abcd");
  EXPECT_EQ(KcpGetAccessClient::RequestHeader("ab", "").substr(4, 4), std::string("ab\0\0", 4));
  EXPECT_TRUE(KcpGetAccessClient::RequestHeader("a", std::string(65528, 't')).empty());

  const std::string message = KcpGetAccessClient::Encrypt(kKey, "hello", 0x0102030405060708);
  ASSERT_EQ(message.size(), 21u);
  EXPECT_EQ(message.substr(0, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
  EXPECT_EQ(message.substr(8, 8), message.substr(0, 8));
  std::string text;
  ASSERT_TRUE(KcpGetAccessClient::Decrypt(kKey, message, &text));
  EXPECT_EQ(text, "hello");
  EXPECT_TRUE(KcpGetAccessClient::Decrypt(kKey, message.substr(0, 16), &text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(KcpGetAccessClient::Decrypt(kKey, message.substr(0, 15), &text));
  const std::string key15 = Base64Encode(std::string(15, 'k'));
  const std::string key17 = Base64Encode(std::string(17, 'k'));
  EXPECT_TRUE(KcpGetAccessClient::Encrypt(key15, "x", 1).empty());
  EXPECT_TRUE(KcpGetAccessClient::Encrypt(key17, "x", 1).empty());
  EXPECT_FALSE(KcpGetAccessClient::Decrypt(key17, message, &text));
}

TEST(KcpGetAccessFormat, AnswerDatagramChecks) {
  auto datagram = [](std::string head, size_t total) {
    head.resize(total, 'k');
    return head;
  };
  const struct {
    const char* name;
    std::string bytes;
    size_t offset;
  } cases[] = {
      {"valid", datagram(std::string("\xC6\x00\x00\x04", 4), 28), 4},
      {"27 bytes", datagram(std::string("\xC6\x00\x00\x04", 4), 27), 0},
      {"second byte", datagram(std::string("\xC6\x01\x00\x04", 4), 28), 0},
      {"magic", datagram(std::string("\xC7\x00\x00\x04", 4), 28), 0},
      {"longer header", datagram(std::string("\xC6\x00\x00\x1C", 4), 29), 28},
      {"nothing after header", datagram(std::string("\xC6\x00\x00\x1C", 4), 28), 0},
      {"header inside itself", datagram(std::string("\xC6\x00\x00\x02", 4), 28), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KcpGetAccessClient::AnswerPayloadOffset(
                  reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.offset)
        << c.name;
  }
}

TEST(KcpGetAccessFormat, SeedsNeverRepeat) {
  int64_t last = KcpGetAccessClient::NextSeed();
  for (int i = 0; i < 1000; ++i) {
    const int64_t seed = KcpGetAccessClient::NextSeed();
    ASSERT_GT(seed, last);
    last = seed;
  }
}

TEST_F(KcpGetAccessClientTest, RequestAndAnswerOverLoopback) {
  FakeKcpNode node;
  StartClient(Request(node.port()), 10000);
  ASSERT_TRUE(WaitResult());
  auto results = Results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].first, 200);
  EXPECT_EQ(results[0].second, "{\"code\":200}");
  std::lock_guard<std::mutex> lock(node.mu);
  ASSERT_EQ(node.requests.size(), 1u);
  EXPECT_EQ(node.requests[0], "{\"appID\":\"app\"}\n");
  EXPECT_EQ(node.ivs[0].substr(0, 8), node.ivs[0].substr(8, 8));
  ASSERT_FALSE(node.headers.empty());
  for (const std::string& h : node.headers) {
    ASSERT_EQ(h.size(), 28u);
    EXPECT_EQ(h.substr(4, 4), "abcd");
    EXPECT_EQ(h.substr(8), std::string(20, 't'));
  }
}

TEST_F(KcpGetAccessClientTest, EmptyAndUndecryptableAnswers) {
  const struct {
    const char* name;
    std::string raw;
    int32_t code;
    std::string text;
  } cases[] = {
      {"iv only", std::string(16, 'i'), 200, ""},
      {"short", std::string(15, 's'), -10010, "decrypt message failed"},
  };
  for (const auto& c : cases) {
    FakeKcpNode node;
    {
      std::lock_guard<std::mutex> lock(node.mu);
      node.raw_answer = c.raw;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      results_.clear();
    }
    StartClient(Request(node.port()), 10000);
    ASSERT_TRUE(WaitResult()) << c.name;
    EXPECT_EQ(Results().at(0), std::make_pair(c.code, c.text)) << c.name;
    client_.reset();
  }
}

TEST_F(KcpGetAccessClientTest, BadKeySendsNothingAndTimesOut) {
  FakeKcpNode node;
  StartClient(Request(node.port(), Base64Encode(std::string(17, 'k'))), 300);
  ASSERT_TRUE(WaitResult());
  EXPECT_EQ(Results().at(0), std::make_pair(int32_t{-10011}, std::string("kcp getaccess timeout")));
  std::lock_guard<std::mutex> lock(node.mu);
  EXPECT_TRUE(node.headers.empty());
}

TEST_F(KcpGetAccessClientTest, RefusedUrlIsBlocked) {
  std::string asked;
  StartClient(Request(4433), 10000, [&](const std::string& url) {
    asked = url;
    return false;
  });
  ASSERT_TRUE(WaitResult());
  EXPECT_EQ(asked, "kcp://127.0.0.1:4433");
  EXPECT_EQ(Results().at(0).first, -10014);
}

TEST_F(KcpGetAccessClientTest, OnlyTheFirstResultArrivesAndResetSilences) {
  {
    FakeKcpNode node;
    node.silent = true;
    StartClient(Request(node.port()), 200);
    ASSERT_TRUE(WaitResult());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a second result would land here
    EXPECT_EQ(Results().size(), 1u);
    client_.reset();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    results_.clear();
  }
  FakeKcpNode node;
  node.silent = true;
  StartClient(Request(node.port()), 100);
  client_->ResetClient();
  queue_->PostTaskAndWait(VD_FROM_HERE, [] {});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  queue_->PostTaskAndWait(VD_FROM_HERE, [] {});
  EXPECT_TRUE(Results().empty());
}

// Answers keep arriving while the request is reset: the network thread
// stops reading before the conversation goes, and nothing is delivered.
TEST_F(KcpGetAccessClientTest, ResetWhileDatagramsArrive) {
  for (int round = 0; round < 5; ++round) {
    FakeKcpNode node;
    node.silent = true;
    StartClient(Request(node.port()), 10000);
    ASSERT_TRUE(node.WaitRequest()) << round;
    node.Flood(200);
    std::this_thread::sleep_for(std::chrono::milliseconds(round));
    client_->ResetClient();
    node.Flood(50);
    queue_->PostTaskAndWait(VD_FROM_HERE, [] {});
    client_.reset();
  }
  EXPECT_TRUE(Results().empty());
}

TEST_F(KcpGetAccessClientTest, ClientMayBeDestroyedFromItsCallback) {
  FakeKcpNode node;
  client_ = std::make_unique<KcpGetAccessClient>(queue_, &session_, network_.get());
  client_->Start(Request(node.port()), "{}",
                 [this](int32_t code, const std::string& text) {
                   client_.reset();
                   std::lock_guard<std::mutex> lock(mu_);
                   results_.emplace_back(code, text);
                   cv_.notify_all();
                 },
                 10000);
  ASSERT_TRUE(WaitResult());
  EXPECT_EQ(Results().at(0).first, 200);
}

}  // namespace
}  // namespace vedodado
