// RTM packets: the layout of what is sent, identity fields through a round
// trip, fragmenting, and both receive modes in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "rtc/signaling/kcp/rtm_transport.h"

namespace vedodado::testing {
namespace {

using Bytes = std::vector<uint8_t>;

class RtmTransportTest : public ::testing::Test {
 protected:
  std::unique_ptr<RtmTransport> Make(int32_t mode) {
    return std::make_unique<RtmTransport>(
        mode, [this](const uint8_t* d, int32_t n, int32_t m) {
          packets_.emplace_back(d, d + n);
          modes_.push_back(m);
        },
        false, mode == 1, [this] { return now_; });
  }
  std::shared_ptr<RtmMessage> Message(const std::string& text, int32_t type = 1) {
    auto m = std::make_shared<RtmMessage>();
    m->type = type;
    m->msg = text;
    return m;
  }
  std::vector<std::string> Drain(RtmTransport& t) {
    std::vector<std::string> out;
    while (t.PeekSize() >= 0) {
      auto m = std::make_shared<RtmMessage>();
      EXPECT_GE(t.Recv(m), 0);
      out.push_back(m->msg);
    }
    return out;
  }

  std::vector<Bytes> packets_;
  std::vector<int32_t> modes_;
  int64_t now_ = 1000;
};

TEST_F(RtmTransportTest, FragmentsAndHeaderLayout) {
  auto tx = Make(1);
  tx->Send(Message(std::string(1100, 'x')));
  ASSERT_EQ(1u, packets_.size());
  // Version 3, type 1, H = 32 (one "time" option), flags first + mode-1 marker.
  EXPECT_EQ((Bytes{3, 1, 32, 0, 0x18, 0, 0, 0, 0, 0, 0, 0}), Bytes(packets_[0].begin(), packets_[0].begin() + 12));
  EXPECT_EQ((Bytes{6, 8}), Bytes(packets_[0].begin() + 20, packets_[0].begin() + 22));
  EXPECT_EQ(1000, packets_[0][22] | (packets_[0][23] << 8)) << "the monotonic time";
  EXPECT_EQ(32u + 2 + 1100, packets_[0].size());
  EXPECT_EQ(1, modes_[0]);
  packets_.clear();
  auto m = Message(std::string(1101, 'y'));
  m->from = "alice";
  m->dir = 1;
  m->time = 77;
  tx->Send(m);
  ASSERT_EQ(2u, packets_.size());
  EXPECT_EQ(0x98, packets_[0][4]) << "dir, first fragment, marker";
  EXPECT_EQ(1, packets_[0][6]) << "one fragment to come";
  EXPECT_EQ(1, packets_[0][8]) << "second message";
  EXPECT_EQ(0x90, packets_[1][4]);
  EXPECT_EQ(12u + 2 + 1, packets_[1].size());
  auto rx = Make(1);
  for (const Bytes& p : packets_) ASSERT_EQ(0, rx->Input(p.data(), static_cast<int32_t>(p.size())));
  auto got = std::make_shared<RtmMessage>();
  ASSERT_EQ(1101, rx->PeekSize());
  ASSERT_EQ(1101, rx->Recv(got));
  EXPECT_EQ("alice", got->from);
  EXPECT_EQ(77, got->time);
  EXPECT_EQ(1, got->dir);
  EXPECT_EQ(3, got->version);
  EXPECT_TRUE(got->identity_filled);
  EXPECT_EQ(std::string(1101, 'y'), got->msg);

  // Long identity texts are cut and the first payload shrinks to fit.
  packets_.clear();
  auto big = Message(std::string(3000, 'z'));
  big->from = std::string(400, 'f');
  big->to = std::string(300, 't');
  big->room = std::string(300, 'r');
  big->app = std::string(300, 'a');
  tx->Send(big);
  for (const Bytes& p : packets_) EXPECT_LE(p.size(), 1500u);
  auto rx2 = Make(1);
  for (const Bytes& p : packets_) ASSERT_EQ(0, rx2->Input(p.data(), static_cast<int32_t>(p.size())));
  auto long_one = std::make_shared<RtmMessage>();
  ASSERT_EQ(3000, rx2->Recv(long_one));
  EXPECT_EQ(std::string(255, 'f'), long_one->from);
}

TEST_F(RtmTransportTest, MalformedInput) {
  auto rx = Make(1);
  Bytes eleven(11, 0);
  EXPECT_EQ(-1, rx->Input(eleven.data(), 11));
  Bytes type101 = {3, 101, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(-3, rx->Input(type101.data(), static_cast<int32_t>(type101.size())));
  Bytes beyond = {3, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 'a'};
  EXPECT_EQ(-2, rx->Input(beyond.data(), static_cast<int32_t>(beyond.size())));
  Bytes short_header = {3, 1, 4, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, rx->Input(short_header.data(), static_cast<int32_t>(short_header.size())));
  Bytes options_overrun = {3, 1, 24, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 200, 'x', 'y', 0, 0};
  EXPECT_EQ(0, rx->Input(options_overrun.data(), static_cast<int32_t>(options_overrun.size())));
  EXPECT_EQ(0, rx->PeekSize()) << "an option running past H is skipped; the empty message stays";
}

TEST_F(RtmTransportTest, OrderedModeWaitsForTheHeadAtMostTheTimeout) {
  auto tx = Make(1);
  for (int i = 0; i < 6; ++i) tx->Send(Message(std::string(i == 4 ? 1500 : 10, static_cast<char>('0' + i))));
  // Messages 0-3 one packet each, 4 two packets, 5 one packet.
  ASSERT_EQ(7u, packets_.size());
  auto rx = Make(1);
  rx->SetRcvTimeout(50);
  auto in = [&](size_t i) { ASSERT_EQ(0, rx->Input(packets_[i].data(), static_cast<int32_t>(packets_[i].size()))); };
  in(0);
  in(0);
  EXPECT_EQ((std::vector<std::string>{std::string(10, '0')}), Drain(*rx)) << "a duplicate is delivered once";
  in(2);  // message 1 entirely missing: message 2 goes at once
  EXPECT_EQ((std::vector<std::string>{std::string(10, '2')}), Drain(*rx));
  in(3);
  in(4);  // message 4, first half
  in(6);  // message 5, complete
  EXPECT_EQ((std::vector<std::string>{std::string(10, '3')}), Drain(*rx));
  now_ += 49;
  in(1);  // old message 1 arrives late: dropped
  EXPECT_TRUE(Drain(*rx).empty()) << "message 5 waits behind the incomplete message 4";
  now_ += 1;
  in(1);  // any input after the time-out moves the queue on
  EXPECT_EQ((std::vector<std::string>{std::string(10, '5')}), Drain(*rx));
  in(5);  // the late second half of message 4
  EXPECT_TRUE(Drain(*rx).empty());
}

TEST_F(RtmTransportTest, UnorderedModeDeliversWhatCompletesFirst) {
  auto tx = Make(2);
  tx->Send(Message(std::string(1500, '5')));
  tx->Send(Message("six"));
  ASSERT_EQ(3u, packets_.size());
  EXPECT_EQ(0x08, packets_[0][4]) << "no marker on the mode-2 instance";
  auto rx = Make(2);
  ASSERT_EQ(0, rx->Input(packets_[2].data(), static_cast<int32_t>(packets_[2].size())));
  ASSERT_EQ(0, rx->Input(packets_[0].data(), static_cast<int32_t>(packets_[0].size())));
  EXPECT_EQ((std::vector<std::string>{"six"}), Drain(*rx));
  ASSERT_EQ(0, rx->Input(packets_[1].data(), static_cast<int32_t>(packets_[1].size())));
  ASSERT_EQ(0, rx->Input(packets_[1].data(), static_cast<int32_t>(packets_[1].size())));
  auto five = Drain(*rx);
  ASSERT_EQ(1u, five.size()) << "the duplicate half is not delivered again";
  EXPECT_EQ(std::string(1500, '5'), five[0]);
}

// A flood of fragments that never complete (fragment 1 of a message whose
// first fragment never comes) stays within the cap and the expiry on intake
// alone, in both modes, whichever order the messages arrive in; the
// transport still delivers afterwards.
TEST_F(RtmTransportTest, FragmentsThatNeverCompleteStayWithinTheIntakeBounds) {
  // One fragment: `first` marks a whole plain message (fragment 0), else
  // fragment 1 of a message that never completes.
  auto packet = [](uint32_t sequence, uint8_t flags, bool first) {
    Bytes p = {3, 100, 12, 0, static_cast<uint8_t>(flags | (first ? 0x08 : 0)), 0,
               static_cast<uint8_t>(first ? 0 : 1), 0, 0, 0, 0, 0, 4, 0, 'd', 'a', 't', 'a'};
    for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(sequence >> (8 * i));
    return p;
  };
  struct Case {
    const char* name;
    int32_t mode;
    bool reversed;  // newest sequence numbers arrive first
    uint32_t fragments;
    bool cut;  // each input ends in a packet cut short (result -2)
  };
  // Reversed, each fragment is filed at the head (a walk over the buffer
  // from its tail), so fewer of them.
  const Case cases[] = {
      {"ordered", 1, false, 40000, false},
      {"ordered, reversed", 1, true, 4000, false},
      {"unordered", 2, false, 40000, false},
      {"unordered, reversed", 2, true, 4000, false},
      {"unordered, cut inputs", 2, false, 40000, true},
  };
  constexpr int64_t kSpanMs = 11000;
  constexpr uint32_t kAfter = 200000;
  for (const Case& c : cases) {
    now_ = 1000;
    const int64_t start = now_;
    auto rx = Make(c.mode);
    const uint8_t flags = c.mode == 1 ? 0x10 : 0x00;
    size_t most = 0;
    for (uint32_t i = 0; i < c.fragments; ++i) {
      now_ = start + static_cast<int64_t>(i) * kSpanMs / c.fragments;
      Bytes p = packet(c.reversed ? 100000 - i : 100 + i, flags, false);
      if (c.cut) {
        const Bytes next = packet(0, flags, false);
        p.insert(p.end(), next.begin(), next.end() - 2);
      }
      ASSERT_EQ(c.cut ? -2 : 0, rx->Input(p.data(), static_cast<int32_t>(p.size()))) << c.name;
      ASSERT_LT(rx->PeekSize(), 0) << c.name << ": nothing is complete";
      most = std::max(most, rx->waiting_fragments());
    }
    EXPECT_LE(most, RtmTransport::kMaxWaiting) << c.name;
    EXPECT_LT(now_ - rx->oldest_waiting_arrival(), RtmTransport::kExpiryMs) << c.name;
    if (c.reversed) {
      // The oldest fragments sit at the tail, behind fresher ones.
      EXPECT_GT(rx->waiting_fragments(), 0u) << c.name;
    } else {
      // The last 10 s hold about 36,000 fragments: the cap keeps 32,768.
      EXPECT_EQ(RtmTransport::kMaxWaiting, rx->waiting_fragments()) << c.name;
    }

    // The transport still carries messages; in order, the incomplete ones
    // ahead give way after the receive time-out.
    const Bytes whole = packet(kAfter, flags, true);
    rx->Input(whole.data(), static_cast<int32_t>(whole.size()));
    now_ += 100;
    rx->Input(whole.data(), static_cast<int32_t>(whole.size()));
    EXPECT_EQ((std::vector<std::string>{"data"}), Drain(*rx)) << c.name;

    // Without input for 10 s, the next input lets every old fragment go.
    now_ += RtmTransport::kExpiryMs;
    const Bytes late = packet(kAfter + 1, flags, false);
    ASSERT_EQ(0, rx->Input(late.data(), static_cast<int32_t>(late.size())));
    EXPECT_EQ(1u, rx->waiting_fragments()) << c.name;
  }
}

}  // namespace
}  // namespace vedodado::testing
