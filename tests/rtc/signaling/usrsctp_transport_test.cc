// Two SCTP transports joined through DTLS transports (DTLS switched off)
// over in-memory ICE transports on one thread: every message kind arrives
// with its type, oversized and malformed sends are refused, a sender blocked
// by a dead link is woken when the link returns, and a DTLS transport that
// goes first leaves the SCTP transport safe to destroy.
#include "rtc/signaling/channel/usrsctp_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/base/dtls_transport.h"
#include "rtc/signaling/channel/sctp_data_channel.h"
#include "tests/p2p/in_memory_ice_transport.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado::testing {
namespace {

constexpr int kSctpWaitMs = 20000;

struct Received {
  int32_t sid;
  int32_t type;
  std::string bytes;
};

// One end: ICE, DTLS and SCTP transports, made, used and destroyed on the
// test's network thread, with what the SCTP transport raised.
class End : public sigslot::has_slots<> {
 public:
  void Make(rtc::Thread* thread, const SignalingSctpConfig& config) {
    auto ice = std::make_unique<corvane_test::InMemoryIceTransport>("audio", 1, thread);
    ice_ = ice.get();
    dtls_ = std::make_unique<cricket::DtlsTransport>(std::move(ice), webrtc::CryptoOptions());
    dtls_->set_dtls_inactive(true);
    sctp_ = std::make_unique<UsrsctpTransport>(thread, dtls_.get());
    sctp_->SetConfig(config);
    sctp_->SignalReadyToSendData.connect(this, &End::OnReady);
    sctp_->SignalDataReceived.connect(this, &End::OnData);
    sctp_->SignalClosingProcedureComplete.connect(this, &End::OnClosed);
  }

  void OnReady(bool) {
    std::lock_guard<std::mutex> lock(mutex);
    ++ready_signals;
    cv.notify_all();
  }
  void OnData(const SctpReceiveParams& params, const rtc::CopyOnWriteBuffer& payload) {
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back({params.sid, params.type,
                        std::string(reinterpret_cast<const char*>(payload.data()), payload.size())});
    cv.notify_all();
  }
  void OnClosed(int sid) {
    std::lock_guard<std::mutex> lock(mutex);
    closed.push_back(sid);
    cv.notify_all();
  }
  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(kSctpWaitMs), pred);
  }

  corvane_test::InMemoryIceTransport* ice_ = nullptr;
  std::unique_ptr<cricket::DtlsTransport> dtls_;
  std::unique_ptr<UsrsctpTransport> sctp_;
  std::mutex mutex;
  std::condition_variable cv;
  int ready_signals = 0;
  std::vector<Received> received;
  std::vector<int> closed;
};

class UsrsctpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_ = rtc::Thread::Create();
    ASSERT_TRUE(thread_->Start());
    // Short retransmission times keep a dead link's back-off small.
    SignalingSctpConfig config;
    config.rto_initial = 100;
    config.rto_min = 50;
    config.rto_max = 200;
    On([&] {
      a_.Make(thread_.get(), config);
      b_.Make(thread_.get(), config);
      corvane_test::InMemoryIceTransport::Link(a_.ice_, b_.ice_);
      for (End* end : {&a_, &b_}) {
        ASSERT_TRUE(end->sctp_->Start(5000, 5000));
        end->sctp_->OpenStream(1);
      }
      a_.ice_->SetWritable(true);
      b_.ice_->SetWritable(true);
    });
    ASSERT_TRUE(a_.WaitFor([&] { return a_.ready_signals > 0; }));
    ASSERT_TRUE(b_.WaitFor([&] { return b_.ready_signals > 0; }));
  }
  void TearDown() override {
    On([&] {
      for (End* end : {&a_, &b_}) {
        end->sctp_.reset();
        end->dtls_.reset();
      }
    });
    thread_->Stop();
  }
  void On(std::function<void()> work) { thread_->Invoke<void>(RTC_FROM_HERE, work); }
  // Sends from `a_`; answers the send's result code, or -1 when it succeeded.
  int32_t Send(int32_t sid, int32_t type, const std::string& bytes, bool ordered = true) {
    int32_t result = -2;
    On([&] {
      SctpSendParams params;
      params.sid = sid;
      params.type = type;
      params.ordered = ordered;
      if (a_.sctp_->SendData(params, rtc::CopyOnWriteBuffer(bytes.data(), bytes.size()), &result)) {
        result = -1;
      }
    });
    return result;
  }

  std::unique_ptr<rtc::Thread> thread_;
  End a_;
  End b_;
};

TEST_F(UsrsctpTransportTest, MessagesArriveWithTheirTypeAndBadSendsAreRefused) {
  std::string large(150 * 1024, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
  const std::vector<Received> messages = {
      {1, kSctpMessageBinary, "frame"}, {1, kSctpMessageText, "text"},
      {1, kSctpMessageBinary, ""},      {1, kSctpMessageText, ""},
      {3, kSctpMessageControl, "\x02"}, {1, kSctpMessageBinary, large},
      {9, kSctpMessageBinary, "other stream, unordered"},
  };
  for (const Received& m : messages) {
    EXPECT_EQ(Send(m.sid, m.type, m.bytes, m.sid != 9), -1) << m.bytes.size();
  }
  struct Bad {
    const char* name;
    int32_t sid, type;
    size_t size;
  };
  for (const Bad& bad : {Bad{"too large", 1, kSctpMessageBinary, UsrsctpTransport::kMaxMessageSize + 1},
                         Bad{"stream out of range", 1024, kSctpMessageBinary, 4},
                         Bad{"negative stream", -1, kSctpMessageBinary, 4},
                         Bad{"unknown type", 1, 7, 4}}) {
    EXPECT_EQ(Send(bad.sid, bad.type, std::string(bad.size, 'x')), kSctpSendError) << bad.name;
  }
  ASSERT_TRUE(b_.WaitFor([&] { return b_.received.size() >= messages.size(); }));
  std::lock_guard<std::mutex> lock(b_.mutex);
  ASSERT_EQ(b_.received.size(), messages.size());
  // Stream 1 keeps its order; the others may come in between.
  std::vector<const Received*> on_stream_1;
  for (const Received& r : b_.received) {
    if (r.sid == 1) on_stream_1.push_back(&r);
  }
  size_t next = 0;
  for (const Received& m : messages) {
    if (m.sid != 1) {
      bool found = false;
      for (const Received& r : b_.received) {
        found |= r.sid == m.sid && r.type == m.type && r.bytes == m.bytes;
      }
      EXPECT_TRUE(found) << "stream " << m.sid;
      continue;
    }
    ASSERT_LT(next, on_stream_1.size());
    EXPECT_EQ(on_stream_1[next]->type, m.type) << next;
    EXPECT_EQ(on_stream_1[next]->bytes, m.bytes) << next;
    ++next;
  }
}

TEST_F(UsrsctpTransportTest, SenderBlockedByADeadLinkIsWokenWhenItReturns) {
  // Everything a_ sends is lost: its send buffer fills and sends block.
  On([&] { a_.ice_->set_drop([](const std::vector<uint8_t>&) { return true; }); });
  const std::string chunk(64 * 1024, 'c');
  int sent = 0;
  int32_t last = -1;
  while (sent < 200 && (last = Send(1, kSctpMessageBinary, chunk)) == -1) ++sent;
  ASSERT_EQ(last, kSctpSendBlock) << "after " << sent << " messages";
  ASSERT_GT(sent, 0);
  int ready_before = 0;
  {
    std::lock_guard<std::mutex> lock(a_.mutex);
    ready_before = a_.ready_signals;
  }
  EXPECT_EQ(Send(1, kSctpMessageBinary, "x"), kSctpSendBlock) << "still blocked";
  On([&] { a_.ice_->set_drop(nullptr); });
  ASSERT_TRUE(a_.WaitFor([&] { return a_.ready_signals > ready_before; }))
      << "ready again once the peer acknowledged";
  ASSERT_TRUE(b_.WaitFor([&] { return b_.received.size() >= static_cast<size_t>(sent); }));
  EXPECT_EQ(Send(1, kSctpMessageBinary, "after"), -1);
  std::lock_guard<std::mutex> lock(b_.mutex);
  for (int i = 0; i < sent; ++i) EXPECT_EQ(b_.received[i].bytes.size(), chunk.size()) << i;
}

TEST_F(UsrsctpTransportTest, ClosingEndsThePeersStreams) {
  struct Case {
    const char* name;
    bool reset_stream;  // else a_ is destroyed
  };
  for (const Case& c : {Case{"stream reset", true}, Case{"transport destroyed", false}}) {
    SCOPED_TRACE(c.name);
    if (c.reset_stream) {
      bool reset = false;
      On([&] { reset = a_.sctp_->ResetStream(1); });
      ASSERT_TRUE(reset);
      On([&] { EXPECT_FALSE(a_.sctp_->ResetStream(1)) << "reset once"; });
    } else {
      On([&] { b_.sctp_->OpenStream(4); });
      On([&] { a_.sctp_.reset(); });
    }
    const int sid = c.reset_stream ? 1 : 4;
    ASSERT_TRUE(b_.WaitFor([&] {
      return std::find(b_.closed.begin(), b_.closed.end(), sid) != b_.closed.end();
    }));
  }
}

// The DTLS transport goes before the SCTP transport: the SCTP transport
// stops using it, sends go nowhere, and destroying it afterwards (which
// sends an abort) touches nothing that is gone.
TEST_F(UsrsctpTransportTest, DtlsTransportDestroyedFirst) {
  On([&] { a_.dtls_.reset(); });
  EXPECT_EQ(Send(1, kSctpMessageBinary, "lost"), -1) << "taken by the stack";
  On([&] { a_.sctp_.reset(); });
  On([] {});
  std::lock_guard<std::mutex> lock(b_.mutex);
  EXPECT_TRUE(b_.received.empty());
  EXPECT_TRUE(b_.closed.empty()) << "the abort had no transport to travel on";
}

}  // namespace
}  // namespace vedodado::testing
