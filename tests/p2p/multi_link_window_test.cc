#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "p2p/base/multi_link_redundancy.h"

namespace cricket {
namespace {

using Result = MultiLinkDuplicateWindow::Result;

// What the window must answer, kept on unwrapped numbers: a packet is newer
// when it is 1 to 32767 ahead of the newest, else it lies in the window of
// the 32769 numbers ending at the newest; it is a duplicate when that very
// (unwrapped) number was delivered before.
class WindowModel {
 public:
  Result Accept(uint16_t seq, uint16_t* step) {
    *step = 0;
    if (!started_) {
      started_ = true;
      newest_ = seq + (int64_t{1} << 32);
      delivered_.insert(newest_);
      return Result::kFirst;
    }
    int64_t delta = static_cast<uint16_t>(seq - static_cast<uint16_t>(newest_));
    if (delta > 32767) delta -= 65536;
    int64_t abs = newest_ + delta;
    Result result = Result::kInWindow;
    if (delta > 0) {
      newest_ = abs;
      *step = static_cast<uint16_t>(delta);
      result = Result::kNewer;
    }
    if (!delivered_.insert(abs).second) return Result::kDuplicate;
    return result;
  }

 private:
  bool started_ = false;
  int64_t newest_ = 0;
  std::set<int64_t> delivered_;
};

void ExpectSameAnswers(const std::vector<uint16_t>& seqs) {
  MultiLinkDuplicateWindow window;
  WindowModel model;
  for (size_t i = 0; i < seqs.size(); ++i) {
    uint16_t got_step = 0, want_step = 0;
    Result got = window.Accept(seqs[i], &got_step);
    Result want = model.Accept(seqs[i], &want_step);
    ASSERT_EQ(static_cast<int>(got), static_cast<int>(want)) << "packet " << i << " seq " << seqs[i];
    ASSERT_EQ(got_step, want_step) << "packet " << i << " seq " << seqs[i];
  }
}

// `count` numbers from `first` on, each `stride` after the last.
std::vector<uint16_t> Numbers(uint16_t first, int count, int stride) {
  std::vector<uint16_t> seqs;
  for (int i = 0; i < count; ++i) seqs.push_back(static_cast<uint16_t>(first + i * stride));
  return seqs;
}

TEST(MultiLinkDuplicateWindowTest, AnswersAcrossJumps) {
  struct Case {
    const char* name;
    std::vector<uint16_t> seqs;
  };
  const Case cases[] = {
      // Every number leaves the window and comes round again twice.
      {"in order over two wraps", Numbers(1000, 140000, 1)},
      {"steps of 100 over two wraps", Numbers(7, 3000, 100)},
      {"steps of 64 over two wraps", Numbers(5, 2100, 64)},
      {"in order then repeats", {10, 11, 12, 11, 12, 13, 10}},
      {"wraps at 65535", {65534, 65535, 0, 1, 65535, 0, 2}},
      // Delivered before the jump: still in the window, still duplicates.
      {"largest jump keeps the window's far end", {100, 101, 100 + 32767, 101, 100, 99, 102}},
      // A jump that puts a delivered number on the left edge keeps it.
      {"the left edge keeps its number", {10, 11, 10 + 32768, 10, 11, 12}},
      // 32768 ahead is the window's left edge, not newer.
      {"32768 ahead is old", {100, 100 + 32768, 100 + 32768, 101}},
      // A number delivered, pushed out by jumps and coming round again is new.
      {"numbers come round again after leaving",
       {5, 5 + 30000, 5 + 60000, 5 + 24464, 5, 5 + 30000, 5 + 60000}},
      // Jumps that start and end inside 64-bit words, and one across many.
      {"unaligned jumps", {63, 64, 65, 127, 129, 1000, 33000, 1000, 65, 64, 63, 32300, 33001}},
      {"jumps of one word minus and plus one", {0, 63, 127, 128, 192, 0, 63, 64, 128, 129}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameAnswers(c.seqs);
  }
}

TEST(MultiLinkDuplicateWindowTest, RandomTrafficWithJumpsMatchesTheModel) {
  std::mt19937 rng(20261217);
  std::vector<uint16_t> seqs;
  uint16_t next = 40000;
  for (int i = 0; i < 200000; ++i) {
    int kind = static_cast<int>(rng() % 100);
    if (kind < 70) {
      seqs.push_back(next++);
    } else if (kind < 85) {
      // A late or repeated packet somewhere behind, now and then so far
      // behind that it counts as a jump.
      seqs.push_back(static_cast<uint16_t>(next - 1 - rng() % (kind < 84 ? 32000 : 40000)));
    } else if (kind < 97) {
      next = static_cast<uint16_t>(next + rng() % 2000);
      seqs.push_back(next++);
    } else {
      // A jump of any size, the largest ones included.
      next = static_cast<uint16_t>(next + 30000 + rng() % 2768);
      seqs.push_back(next++);
    }
  }
  ExpectSameAnswers(seqs);
}

}  // namespace
}  // namespace cricket
