// KCP conversations against hand-made segments and through a lossy link in
// virtual time (seeded loss, duplication and reordering), and the session
// that runs them on its worker queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "rtc/signaling/kcp/kcp_protocol.h"
#include "rtc/signaling/kcp/kcp_session.h"

namespace vedodado::testing {
namespace {

using kcp::KcpControlBlock;
using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

TEST(KcpSegmentTest, LayoutMatchesHandMadeBytes) {
  std::vector<Bytes> a_out;
  std::vector<Bytes> b_out;
  KcpControlBlock a(0, true, true, [&](const uint8_t* d, int32_t n) { a_out.emplace_back(d, d + n); });
  KcpControlBlock b(0, true, true, [&](const uint8_t* d, int32_t n) { b_out.emplace_back(d, d + n); });
  a.Update(1000);
  b.Update(1000);
  ASSERT_EQ(0, a.Send(reinterpret_cast<const uint8_t*>("abcd"), 4));
  a.Flush();
  ASSERT_EQ(1u, a_out.size());
  // conv 0, flags 0, PUSH, frg 0, wnd 32768, ts 1000, sn 0, una 0, len 4.
  EXPECT_EQ(FromHex("00 00 00 51 00 00 00 80 E8 03 00 00 00 00 00 00 00 00 00 00 04 00 00 00 "
                    "61 62 63 64"),
            a_out[0]);
  ASSERT_EQ(0, b.Input(a_out[0].data(), a_out[0].size()));
  b.Flush();
  ASSERT_EQ(1u, b_out.size());
  // The acknowledgement echoes ts and sn, and carries una 1.
  EXPECT_EQ(FromHex("00 00 00 52 00 00 FF 7F E8 03 00 00 00 00 00 00 01 00 00 00 00 00 00 00"),
            b_out[0])
      << "the delivered segment waits in the queue and narrows the window";
  uint8_t buf[16];
  EXPECT_EQ(4, b.Recv(buf, sizeof buf));

  // Unreliable unordered conversation 11: flags on data segments only.
  std::vector<Bytes> u_out;
  KcpControlBlock u(11, false, false, [&](const uint8_t* d, int32_t n) { u_out.emplace_back(d, d + n); });
  ASSERT_EQ(0, u.SetMtu(50));  // 26 bytes a segment
  u.SetNoDelay(1, 10, 2, 1);
  ASSERT_EQ(0, u.Send(Bytes(30, 'x').data(), 30));
  u.Update(5);
  ASSERT_EQ(2u, u_out.size()) << "one segment per datagram at MTU 50";
  EXPECT_EQ(FromHex("0B 00 E0 51 01 00 00 80 05 00 00 00 00 00 00 00 00 00 00 00 1A 00 00 00"),
            Bytes(u_out[0].begin(), u_out[0].begin() + 24));
  EXPECT_EQ(FromHex("0B 00 C0 51 00 00 00 80 05 00 00 00 01 00 00 00 00 00 00 00 04 00 00 00"),
            Bytes(u_out[1].begin(), u_out[1].begin() + 24));
  EXPECT_EQ(-1, u.SetMtu(49));
  EXPECT_EQ(50, u.mtu());
}

TEST(KcpSegmentTest, MalformedInputIsRefused) {
  KcpControlBlock k(13, false, true, [](const uint8_t*, int32_t) {});
  struct Case {
    const char* name;
    Bytes data;
    int32_t result;
  };
  const std::string push13 = "0D 00 A0 51 00 00 00 80 00 00 00 00 00 00 00 00 00 00 00 00 ";
  const Case cases[] = {
      {"short", FromHex("0D 00 A0 51"), -1},
      {"other conversation", FromHex("0B 00 A0 51 00 00 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), -1},
      {"length beyond data", FromHex(push13 + "05 00 00 00 61"), -2},
      {"unknown command", FromHex("0D 00 00 55 00 00 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), -3},
      {"good with trailing bytes", FromHex(push13 + "01 00 00 00 61 FF FF"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, k.Input(c.data.data(), c.data.size())) << c.name;
  EXPECT_EQ(1, k.PeekSize());
  Bytes big(32768 * 26 + 1, 'b');
  KcpControlBlock small(0, true, true, [](const uint8_t*, int32_t) {});
  ASSERT_EQ(0, small.SetMtu(50));
  EXPECT_EQ(-2, small.Send(big.data(), static_cast<int32_t>(big.size()))) << "over 32767 fragments";
  EXPECT_EQ(0, small.Send(big.data(), 32767 * 26));
}

// Two conversations joined by a link that drops, duplicates and reorders
// datagrams from a seeded generator, in virtual milliseconds.
class LossyPair {
 public:
  LossyPair(uint32_t conv, bool reliable, bool ordered, uint32_t seed, double drop, double dup)
      : rng_(seed), drop_(drop), dup_(dup) {
    for (int side = 0; side < 2; ++side) {
      ends_[side] = std::make_unique<KcpControlBlock>(
          conv, reliable, ordered, [this, side](const uint8_t* d, int32_t n) { Carry(side, d, n); });
      ends_[side]->SetNoDelay(1, 10, 2, 1);
      ends_[side]->SetWindow(4096, 4096);
      ends_[side]->SetRcvTimeout(50);
      ends_[side]->SetMaxTrans(10);
    }
  }
  KcpControlBlock& end(int side) { return *ends_[side]; }
  // Advances one millisecond: delivers what is due, ticks both ends and
  // returns the messages end 1 completed.
  std::vector<std::string> Step() {
    ++now_;
    for (auto it = in_flight_.begin(); it != in_flight_.end();) {
      if (it->due <= now_) {
        ends_[it->to]->Input(it->bytes.data(), it->bytes.size());
        it = in_flight_.erase(it);
      } else {
        ++it;
      }
    }
    std::vector<std::string> got;
    for (int side = 0; side < 2; ++side) {
      ends_[side]->Update(now_);
      for (int32_t size; (size = ends_[side]->PeekSize()) >= 0;) {
        std::string message(static_cast<size_t>(size), '\0');
        EXPECT_EQ(size, ends_[side]->Recv(reinterpret_cast<uint8_t*>(message.data()), size));
        if (side == 1) got.push_back(std::move(message));
      }
    }
    return got;
  }
  uint32_t now() const { return now_; }

 private:
  struct Datagram {
    uint32_t due;
    int to;
    Bytes bytes;
  };
  void Carry(int from, const uint8_t* d, int32_t n) {
    std::uniform_real_distribution<double> p(0, 1);
    std::uniform_int_distribution<uint32_t> delay(5, 40);  // reorders
    if (p(rng_) < drop_) return;
    const int copies = p(rng_) < dup_ ? 2 : 1;
    for (int i = 0; i < copies; ++i) in_flight_.push_back({now_ + delay(rng_), 1 - from, Bytes(d, d + n)});
  }

  std::mt19937 rng_;
  double drop_;
  double dup_;
  uint32_t now_ = 100;
  std::unique_ptr<KcpControlBlock> ends_[2];
  std::vector<Datagram> in_flight_;
};

std::string MessageText(int i) {
  // Sizes from one byte to several segments.
  return std::string(static_cast<size_t>(1 + (i * 397) % 4000), static_cast<char>('a' + i % 26)) +
         std::to_string(i);
}

TEST(KcpLossyLinkTest, ReliableMessagesArriveOnceAndInOrder) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    LossyPair pair(0, true, true, seed, 0.2, 0.1);
    std::vector<std::string> sent;
    std::vector<std::string> got;
    for (int i = 0; i < 150; ++i) {
      sent.push_back(MessageText(i));
      ASSERT_EQ(0, pair.end(0).Send(reinterpret_cast<const uint8_t*>(sent.back().data()),
                                    static_cast<int32_t>(sent.back().size())));
    }
    while (got.size() < sent.size() && pair.now() < 120000) {
      for (auto& m : pair.Step()) got.push_back(std::move(m));
    }
    EXPECT_EQ(sent, got) << "seed " << seed;
    for (int i = 0; i < 2000; ++i) EXPECT_TRUE(pair.Step().empty()) << "nothing arrives twice";
    EXPECT_EQ(pair.end(0).snd_nxt(), pair.end(0).snd_una()) << "everything acknowledged";
  }
}

TEST(KcpLossyLinkTest, UnreliableOrderedKeepsOrderAndSkipsLostMessages) {
  LossyPair pair(13, false, true, 9, 0.2, 0.1);
  std::vector<std::string> sent;
  std::vector<std::string> got;
  for (int i = 0; i < 300; ++i) {
    sent.push_back(MessageText(i % 7) + "#" + std::to_string(i));
    pair.end(0).Send(reinterpret_cast<const uint8_t*>(sent.back().data()),
                     static_cast<int32_t>(sent.back().size()));
    for (int t = 0; t < 3; ++t) {
      for (auto& m : pair.Step()) got.push_back(std::move(m));
    }
  }
  for (int t = 0; t < 20000; ++t) {
    for (auto& m : pair.Step()) got.push_back(std::move(m));
  }
  // A subsequence of what was sent, without repeats.
  size_t at = 0;
  for (const std::string& m : got) {
    while (at < sent.size() && sent[at] != m) ++at;
    ASSERT_LT(at, sent.size()) << "out of order or repeated: " << m.substr(m.find('#'));
    ++at;
  }
  // A message overtaken by a later complete one is skipped, so loss costs
  // more than the retransmissions win back; most still arrive.
  EXPECT_GT(got.size(), sent.size() / 2) << got.size();
  EXPECT_TRUE(pair.end(0).in_flight() == 0) << "spent segments leave the send buffer";
}

TEST(KcpLossyLinkTest, UnreliableUnorderedDeliversEachCompleteMessageOnce) {
  LossyPair pair(11, false, false, 5, 0.3, 0.2);
  std::vector<std::string> sent;
  std::multiset<std::string> got;
  for (int i = 0; i < 200; ++i) {
    sent.push_back(MessageText(i));
    pair.end(0).Send(reinterpret_cast<const uint8_t*>(sent.back().data()),
                     static_cast<int32_t>(sent.back().size()));
    for (auto& m : pair.Step()) got.insert(std::move(m));
  }
  for (int t = 0; t < 30000; ++t) {
    for (auto& m : pair.Step()) got.insert(std::move(m));
  }
  for (const std::string& m : got) {
    EXPECT_EQ(1u, got.count(m));
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), m));
  }
  EXPECT_GT(got.size(), sent.size() * 9 / 10);
}

// Over a link that loses everything, an unreliable block sends a segment at
// most its maximum number of transmissions and then drops it; a reliable
// block keeps resending past that number.
TEST(KcpLossyLinkTest, UnreliableSegmentStopsAtTheTransmissionCap) {
  struct Case {
    const char* name;
    bool reliable;
    int32_t max_trans;
    int expected_sends;  // -1: more than max_trans, still in flight
  };
  const Case cases[] = {
      {"unreliable, cap 1", false, 1, 1},
      {"unreliable, cap 3", false, 3, 3},
      {"unreliable, cap 10", false, 10, 10},
      {"reliable ignores the cap", true, 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int sends = 0;
    KcpControlBlock tx(7, c.reliable, true, [&](const uint8_t*, int32_t) { ++sends; });
    tx.SetNoDelay(1, 10, 2, 1);
    tx.SetMaxTrans(c.max_trans);
    const Bytes message(10, 'm');
    ASSERT_EQ(0, tx.Send(message.data(), 10));
    for (uint32_t now = 0; now <= 60000; now += 10) tx.Update(now);
    if (c.expected_sends >= 0) {
      EXPECT_EQ(sends, c.expected_sends);
      EXPECT_EQ(tx.in_flight(), 0);
    } else {
      EXPECT_GT(sends, c.max_trans);
      EXPECT_EQ(tx.in_flight(), 1);
    }
  }
}

// An incomplete head holds later messages back for the receive time-out.
TEST(KcpLossyLinkTest, OrderedUnreliableHeadWaitsTheReceiveTimeout) {
  std::vector<Bytes> out;
  KcpControlBlock tx(13, false, true, [&](const uint8_t* d, int32_t n) { out.emplace_back(d, d + n); });
  KcpControlBlock rx(13, false, true, [](const uint8_t*, int32_t) {});
  ASSERT_EQ(0, tx.SetMtu(50));
  tx.SetNoDelay(1, 10, 2, 1);
  rx.SetRcvTimeout(50);
  tx.Update(0);
  rx.Update(0);
  const Bytes first(40, 'a');  // two segments
  const Bytes second(10, 'b');
  tx.Send(first.data(), 40);
  tx.Send(second.data(), 10);
  tx.Flush();
  ASSERT_EQ(3u, out.size());
  rx.Input(out[0].data(), out[0].size());  // first half of message 1
  rx.Input(out[2].data(), out[2].size());  // message 2, complete
  EXPECT_EQ(-1, rx.PeekSize());
  rx.Update(49);
  EXPECT_EQ(-1, rx.PeekSize()) << "still within the time-out";
  rx.Update(50);
  EXPECT_EQ(10, rx.PeekSize()) << "the incomplete head is discarded";
  uint8_t buf[64];
  EXPECT_EQ(10, rx.Recv(buf, sizeof buf));
  rx.Input(out[1].data(), out[1].size());  // late second half
  rx.Update(60);
  EXPECT_EQ(-1, rx.PeekSize()) << "late fragments of a skipped message are dropped";
  EXPECT_EQ(3u, rx.rcv_nxt());
}

TEST(KcpSessionTest, ConversationsOnTheWorkerDeliverAndReportSends) {
  KcpSession session({0, 30});
  EXPECT_EQ(30, session.GetMtu()) << "reported as configured";
  EXPECT_EQ(KcpSession::kDefaultInterval, session.GetUpdateInterval());
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> received;
  std::map<int, std::vector<bool>> reports;
  std::vector<size_t> datagram_sizes;
  KcpHandle a = nullptr;
  KcpHandle b = nullptr;
  auto forward = [&](KcpHandle* to) {
    return [&, to](const uint8_t* d, int32_t n) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        datagram_sizes.push_back(static_cast<size_t>(n));
      }
      auto copy = std::make_unique<uint8_t[]>(static_cast<size_t>(n));
      std::copy(d, d + n, copy.get());
      session.Input(*to, std::move(copy), n);
    };
  };
  KcpConversationConfig config;
  a = session.CreateKcp(forward(&b), nullptr, config);
  b = session.CreateKcp(forward(&a),
                        [&](const uint8_t* d, int32_t n) {
                          std::lock_guard<std::mutex> lock(mutex);
                          received.emplace_back(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
                          changed.notify_all();
                        },
                        config);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  std::vector<std::string> sent;
  for (int i = 0; i < 20; ++i) {
    sent.push_back(i == 5 ? std::string(70000, 'L') : MessageText(i));
    auto data = std::make_unique<uint8_t[]>(sent.back().size());
    std::copy(sent.back().begin(), sent.back().end(), data.get());
    session.Send(a, std::move(data), static_cast<int32_t>(sent.back().size()),
                 [&, i](bool acked, int32_t, int32_t) {
                   std::lock_guard<std::mutex> lock(mutex);
                   reports[i].push_back(acked);
                   changed.notify_all();
                 });
  }
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] {
    if (received.size() != sent.size() || reports.size() != sent.size()) return false;
    for (auto& [i, r] : reports) {
      if (r.size() != 2) return false;
    }
    return true;
  }));
  EXPECT_EQ(sent, received) << "the 70000-byte message goes through its own buffer";
  for (auto& [i, r] : reports) EXPECT_EQ((std::vector<bool>{false, true}), r) << i;
  EXPECT_LE(*std::max_element(datagram_sizes.begin(), datagram_sizes.end()), 1400u)
      << "an MTU below 50 is refused: conversations keep 1400";
  EXPECT_GT(*std::max_element(datagram_sizes.begin(), datagram_sizes.end()), 1192u);
  lock.unlock();
  const KcpConversationStats stats = session.GetStats(a);
  EXPECT_EQ(stats.snd_una, stats.snd_nxt);
  session.DestroyKcp(a);
  session.DestroyKcp(b);
  EXPECT_EQ(0u, session.GetStats(a).snd_nxt) << "an unknown handle answers zeros";
}

}  // namespace
}  // namespace vedodado::testing
