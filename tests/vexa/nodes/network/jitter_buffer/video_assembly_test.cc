// The video receive chain end to end: access units packetized by the
// product's packetizers reach the decoder side byte for byte through the
// depacketizer, parameter-set tracker, packet buffer and reference finder,
// whatever loss (later repaired), reordering and duplication the network adds.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vexa/nodes/network/jitter_buffer/video_stream_fixture.h"

namespace vexa::video_test {
namespace {

struct Network {
  const char* name;
  double reorder;      // share of packets swapped with a later one (up to 6 on)
  double duplicate;    // share of packets sent twice
  double loss;         // share of packets first lost, then retransmitted
  size_t resend_after; // packets sent between a loss and its retransmission
};

// Arrival order of `sent` over a network that reorders, duplicates and loses
// (a lost packet arrives again `resend_after` packets later).
std::vector<RtpPayload> Deliver(const std::vector<RtpPayload>& sent, const Network& net,
                                std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<RtpPayload> order = sent;
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    if (u(rng) < net.reorder) {
      const size_t j = std::min(order.size() - 1, i + 1 + rng() % 6);
      std::swap(order[i], order[j]);
    }
  }
  std::vector<RtpPayload> out;
  std::multimap<size_t, RtpPayload> resend;
  for (size_t i = 0; i < order.size(); ++i) {
    for (auto it = resend.begin(); it != resend.end() && it->first <= i;) {
      out.push_back(it->second);
      it = resend.erase(it);
    }
    if (u(rng) < net.loss) {
      resend.emplace(i + net.resend_after, order[i]);
      continue;
    }
    out.push_back(order[i]);
    if (u(rng) < net.duplicate) out.push_back(order[i]);
  }
  for (auto& [at, p] : resend) out.push_back(p);
  return out;
}

const Network kNetworks[] = {
    {"clean", 0, 0, 0, 0},
    {"reordered", 0.3, 0, 0, 0},
    {"duplicated", 0, 0.3, 0, 0},
    {"lossy", 0, 0, 0.15, 12},
    {"everything", 0.2, 0.15, 0.1, 9},
};

// Every access unit comes out once, equal to what was sent, after the frame
// it references.
void ExpectStreamDelivered(const std::vector<AccessUnit>& units, const VideoReceiver& receiver,
                           bool annex_b, const char* name) {
  std::map<uint32_t, const AccessUnit*> sent;
  for (const auto& au : units) sent[au.timestamp] = &au;
  ASSERT_EQ(receiver.frames.size(), units.size()) << name;
  std::set<uint32_t> seen;
  std::set<int64_t> delivered_ids;
  for (const ReceivedFrame& f : receiver.frames) {
    ASSERT_TRUE(sent.count(f.timestamp)) << name;
    EXPECT_TRUE(seen.insert(f.timestamp).second) << name << ": frame delivered twice";
    const AccessUnit& au = *sent[f.timestamp];
    Bytes expected;
    if (annex_b) {
      expected = au.AnnexB();
    } else {
      for (const Bytes& n : au.nalus) expected.insert(expected.end(), n.begin(), n.end());
    }
    EXPECT_EQ(f.bitstream, expected) << name << " ts " << f.timestamp;
    EXPECT_EQ(f.key, au.key) << name << " ts " << f.timestamp;
    for (int64_t ref : f.references) {
      EXPECT_TRUE(delivered_ids.count(ref)) << name << ": reference " << ref << " not yet delivered";
    }
    delivered_ids.insert(f.picture_id);
  }
}

TEST(VideoAssemblyTest, H264StreamSurvivesEveryNetwork) {
  for (const Network& net : kNetworks) {
    std::mt19937 rng(41);
    const auto units = MakeH264Stream(40, 20, rng);
    std::vector<RtpPayload> sent;
    uint16_t seq = 65500;  // wraps inside the stream
    for (const auto& au : units) {
      for (auto& p : Packetize(au, 0, &seq)) sent.push_back(std::move(p));
    }
    VideoReceiver receiver(0);
    for (const RtpPayload& p : Deliver(sent, net, rng)) {
      receiver.clock.ms += 1;
      ASSERT_EQ(receiver.Receive(p), kFixInsert) << net.name;
    }
    ExpectStreamDelivered(units, receiver, true, net.name);
    // Key frames carry the SPS picture size.
    for (const ReceivedFrame& f : receiver.frames) {
      EXPECT_EQ(f.sps_width, f.key ? 1280 : 0) << net.name;
    }
  }
}

TEST(VideoAssemblyTest, GenericStreamSurvivesEveryNetwork) {
  for (const Network& net : kNetworks) {
    std::mt19937 rng(7);
    std::vector<AccessUnit> units;
    for (size_t i = 0; i < 30; ++i) {
      AccessUnit au;
      au.timestamp = static_cast<uint32_t>(i * 3000);
      au.key = i % 10 == 0;
      Bytes body(100 + rng() % 4000);
      for (auto& b : body) b = static_cast<uint8_t>(rng());
      au.nalus.push_back(body);
      units.push_back(std::move(au));
    }
    std::vector<RtpPayload> sent;
    uint16_t seq = 100;
    for (const auto& au : units) {
      for (auto& p : Packetize(au, 2, &seq)) sent.push_back(std::move(p));
    }
    VideoReceiver receiver(2);
    for (const RtpPayload& p : Deliver(sent, net, rng)) ASSERT_EQ(receiver.Receive(p), kFixInsert);
    ExpectStreamDelivered(units, receiver, false, net.name);
  }
}

// A packet that never arrives: its frame and the deltas after it never reach
// the decoder side, the next key frame and its deltas do, and nothing partial
// comes out.
TEST(VideoAssemblyTest, PermanentLossWithholdsFramesUntilTheNextKeyFrame) {
  std::mt19937 rng(5);
  const auto units = MakeH264Stream(20, 10, rng);
  std::vector<std::vector<RtpPayload>> per_unit;
  uint16_t seq = 1;
  for (const auto& au : units) per_unit.push_back(Packetize(au, 0, &seq));
  VideoReceiver receiver(0);
  for (size_t i = 0; i < per_unit.size(); ++i) {
    for (size_t k = 0; k < per_unit[i].size(); ++k) {
      if (i == 4 && k == 0) continue;  // lost for good
      receiver.Receive(per_unit[i][k]);
    }
  }
  std::set<uint32_t> out;
  for (const ReceivedFrame& f : receiver.frames) out.insert(f.timestamp);
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(out.count(units[i].timestamp) == 1, i < 4 || i >= 10) << i;
  }
  for (const ReceivedFrame& f : receiver.frames) {
    for (const auto& au : units) {
      if (au.timestamp == f.timestamp) EXPECT_EQ(f.bitstream, au.AnnexB());
    }
  }
}

}  // namespace
}  // namespace vexa::video_test
