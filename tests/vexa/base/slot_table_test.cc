#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/base/slot_table.h"

namespace vedodado {
namespace {

TEST(SlotTableTest, ReadsFallBackAndWritesStayInRange) {
  SlotTable<int> table(4);
  auto fallback = std::make_shared<int>(-1);
  int factory_calls = 0;
  auto factory = [&] {
    ++factory_calls;
    return std::make_shared<int>(99);
  };
  for (uint64_t i : {0, 3, 4, 1000}) {
    EXPECT_EQ(table.Get(i, fallback), fallback);
    EXPECT_EQ(*table.GetOr(i, factory), 99);
  }
  EXPECT_EQ(factory_calls, 4) << "a miss is never stored";

  struct Case {
    uint64_t index;
    int32_t result;
  };
  for (const Case& c : {Case{4, -1}, Case{3, 0}, Case{0, 0}, Case{~0ull, -1}}) {
    EXPECT_EQ(table.Set(c.index, std::make_shared<int>(static_cast<int>(c.index))), c.result);
  }
  EXPECT_EQ(*table.Get(3, fallback), 3);
  EXPECT_EQ(*table.At(4), 0) << "At wraps around";
  EXPECT_EQ(*table.At(7), 3);
  EXPECT_EQ(table.At(5), nullptr);
  EXPECT_EQ(*table.GetOr(3, nullptr), 3);
  EXPECT_EQ(table.GetOr(2, nullptr), nullptr);

  EXPECT_EQ(table.Set(3, nullptr), 0);  // empties the slot
  EXPECT_EQ(table.Get(3, fallback), fallback);

  SlotTable<int> empty(0);
  EXPECT_EQ(empty.At(5), nullptr);
  EXPECT_EQ(empty.Set(0, fallback), -1);
}

TEST(SlotTableTest, ConstructedFromValues) {
  std::vector<std::shared_ptr<int>> defaults = {std::make_shared<int>(1), nullptr,
                                                std::make_shared<int>(3)};
  SlotTable<int> table(defaults);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(*table.Get(0, nullptr), 1);
  EXPECT_EQ(table.Get(1, nullptr), nullptr);
  EXPECT_EQ(table.Get(2, nullptr), defaults[2]);
}

struct Pair {
  explicit Pair(int v) : a(v), b(-v) {}
  int a;
  int b;
};

TEST(SlotTableTest, ConcurrentReadersSeeWholeValuesThatOutliveReplacement) {
  SlotTable<Pair> table(8);
  for (uint64_t i = 0; i < 8; ++i) table.Set(i, std::make_shared<Pair>(0));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      while (!stop.load()) {
        std::shared_ptr<Pair> value = table.At(static_cast<uint64_t>(r) + reads.load());
        if (!value || value->a != -value->b) ++torn;
        ++reads;
      }
    });
  }
  std::shared_ptr<Pair> held = table.Get(0, nullptr);
  // Keep writing until the readers have overlapped with the writes for a while.
  for (int v = 1; v <= 2000 || reads.load() < 20000; ++v) {
    table.Set(static_cast<uint64_t>(v % 8), std::make_shared<Pair>(v));
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  ASSERT_TRUE(held);  // kept alive after its slot was replaced
  EXPECT_EQ(held->a, 0);
  EXPECT_NE(table.Get(0, nullptr), held);
}

}  // namespace
}  // namespace vedodado
