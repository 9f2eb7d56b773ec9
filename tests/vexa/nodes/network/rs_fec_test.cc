#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "src/vexa/nodes/network/fec/rs_fec_codec.h"
#include "src/vexa/nodes/network/fec/rs_forward_error_correction.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;
using corvane_test::RtcLogCapture;

TEST(RsFecTableTest, TablePrefixesAndFieldIdentities) {
  auto table = RsFecTable::Instance();
  const Bytes exp_prefix = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1D, 0x3A, 0x74, 0xE8};
  for (size_t e = 0; e < exp_prefix.size(); ++e) EXPECT_EQ(table->Exp(e), exp_prefix[e]) << e;
  const Bytes log_prefix = {0xFF, 0x00, 0x01, 0x19, 0x02, 0x32, 0x1A, 0xC6};
  for (size_t v = 0; v < log_prefix.size(); ++v) EXPECT_EQ(table->Log(v), log_prefix[v]) << v;
  for (int e = 255; e < 510; ++e) ASSERT_EQ(table->Exp(e), table->Exp(e - 255));
  EXPECT_EQ(table->Inverse(0), 0);
  for (int a = 0; a < 256; ++a) {
    if (a != 0) {
      ASSERT_EQ(table->Mul(a, table->Inverse(a)), 1) << a;
      ASSERT_EQ(table->Exp(table->Log(a)), a);
    }
    for (int b = 0; b < 256; ++b) ASSERT_EQ(table->Mul(a, b), table->Mul(b, a));
    ASSERT_EQ(table->Mul(a, 0), 0);
  }
  EXPECT_EQ(RsFecTable::Instance().get(), table.get());
}

TEST(RsFecCodecTest, RepairRowsOfSmallCodesAndInvalidPairs) {
  RsFecCodec codec;
  struct Case {
    int k, n;
    std::vector<Bytes> repair_rows;
  };
  const Case cases[] = {
      {2, 3, {{0x03, 0x02}}},
      {2, 4, {{0x03, 0x02}, {0x05, 0x04}}},
      {3, 5, {{0x0F, 0x08, 0x06}, {0x2D, 0x30, 0x1C}}},
      {4, 6, {{0x77, 0x40, 0x38, 0x0E}, {0xC7, 0xA7, 0x0D, 0x6C}}},
      {1, 2, {{0x01}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k * 1000 + c.n);
    const RsFecMatrix* m = codec.GetMatrix(c.k, c.n);
    ASSERT_NE(m, nullptr);
    for (int r = 0; r < c.k; ++r)
      for (int col = 0; col < c.k; ++col) EXPECT_EQ(m->Row(r)[col], r == col ? 1 : 0);
    for (int r = c.k; r < c.n; ++r) EXPECT_EQ(Bytes(m->Row(r), m->Row(r) + c.k), c.repair_rows[r - c.k]);
    EXPECT_EQ(codec.GetMatrix(c.k, c.n), m);
  }
  for (auto [k, n] : {std::pair{0, 5}, {4, 4}, {5, 257}, {-1, 3}, {6, 5}}) {
    EXPECT_EQ(codec.GetMatrix(k, n), nullptr) << k << "," << n;
    EXPECT_EQ(codec.GetMatrix(k, n), nullptr);
  }
  // Peers choose (k, n) in their repair headers: the cache stays bounded.
  for (int k = 1; k <= 100; ++k) codec.GetMatrix(k, k + 3);
  EXPECT_LE(codec.cached_matrix_count(), RsFecCodec::kMaxCachedMatrices);
  EXPECT_EQ(Bytes(codec.GetMatrix(2, 3)->Row(2), codec.GetMatrix(2, 3)->Row(2) + 2), (Bytes{3, 2}));
  EXPECT_NE(codec.GetMatrix(255, 256), nullptr);
  const RsFecMatrix* one = codec.GetMatrix(1, 256);
  ASSERT_NE(one, nullptr);
  for (int r = 1; r < 256; ++r) ASSERT_EQ(one->Row(r)[0], 1);
}

TEST(RsFecCodecTest, VectorRoutineMatchesTheTableRoutineByteForByte) {
  auto table = RsFecTable::Instance();
  const RsMulAddRoutine fast = SelectMulAddRoutine();
  std::mt19937 rng(7);
  Bytes src(1237);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  for (int c = 0; c < 256; ++c) {
    for (int len : {0, 1, 15, 16, 31, 33, 1237}) {
      Bytes a(1237, 0x5A), b(1237, 0x5A);
      MulAddRegion(*table, a.data(), src.data(), static_cast<uint8_t>(c), len);
      fast(*table, b.data(), src.data(), static_cast<uint8_t>(c), len);
      ASSERT_EQ(a, b) << "c=" << c << " len=" << len;
      if (c == 0) ASSERT_EQ(a, Bytes(1237, 0x5A));
    }
  }
  // The one-pass row sum over sources of mixed lengths equals the table
  // routine's byte by byte.
  RsFecCodec vector_codec, table_codec;
  table_codec.SetMulAddRoutine(&MulAddRegion);
  const RsFecMatrix* vm = vector_codec.GetMatrix(40, 60);
  const RsFecMatrix* tm = table_codec.GetMatrix(40, 60);
  std::vector<Bytes> blocks(40);
  std::vector<const uint8_t*> ptrs;
  std::vector<int> lengths;
  for (auto& block : blocks) {
    block.resize(200 + rng() % 1100);  // a common prefix for the one-pass sum
    for (auto& v : block) v = static_cast<uint8_t>(rng());
    ptrs.push_back(block.data());
    lengths.push_back(static_cast<int>(block.size()));
  }
  std::vector<Bytes> batch(20, Bytes(1300, 0xCC));
  std::vector<uint8_t*> batch_ptrs;
  for (auto& o : batch) batch_ptrs.push_back(o.data());
  ASSERT_EQ(vector_codec.EncodeRowsVariable(vm, ptrs.data(), lengths.data(), 40, 19,
                                            batch_ptrs.data()),
            0);
  for (int row = 40; row < 60; ++row) {
    Bytes a(1300), b(1300);
    ASSERT_EQ(vector_codec.EncodeRowVariable(vm, ptrs.data(), lengths.data(), row, a.data()), 0);
    ASSERT_EQ(table_codec.EncodeRowVariable(tm, ptrs.data(), lengths.data(), row, b.data()), 0);
    ASSERT_EQ(a, b) << row;
    // Rows encoded together (19 of them: four groups of four and one of three).
    const int longest = *std::max_element(lengths.begin(), lengths.end());
    if (row < 59) ASSERT_EQ(Bytes(batch[row - 40].begin(), batch[row - 40].begin() + longest),
                            Bytes(b.begin(), b.begin() + longest)) << row;
  }
  EXPECT_EQ(batch[19], Bytes(1300, 0xCC));
  Bytes x(20, 0x0F), y(20, 0xF0);
  MulAddRegion(*table, x.data(), y.data(), 1, 20);
  EXPECT_EQ(x, Bytes(20, 0xFF));
}

// Any k of the n = k + m blocks restore every source, whatever the order.
TEST(RsFecCodecTest, AnyKOfNBlocksRestoreTheSources) {
  RsFecCodec codec;
  std::mt19937 rng(1234);
  const std::pair<int, int> shapes[] = {{1, 1}, {2, 1}, {3, 2}, {5, 3}, {10, 4},
                                        {17, 6}, {32, 8}, {48, 12}, {48, 48}, {20, 60}};
  for (const auto& [k, m] : shapes) {
    SCOPED_TRACE(k * 1000 + m);
    const int n = k + m;
    const RsFecMatrix* matrix = codec.GetMatrix(k, n);
    ASSERT_NE(matrix, nullptr);
    std::vector<Bytes> blocks(n);
    std::vector<int> lengths(k);
    std::vector<const uint8_t*> sources(k);
    for (int c = 0; c < k; ++c) {
      lengths[c] = 1 + static_cast<int>(rng() % 1200);
      blocks[c].resize(lengths[c]);
      for (auto& b : blocks[c]) b = static_cast<uint8_t>(rng());
      sources[c] = blocks[c].data();
    }
    const int longest = *std::max_element(lengths.begin(), lengths.end());
    for (int r = k; r < n; ++r) {
      blocks[r].resize(longest);
      ASSERT_EQ(codec.EncodeRowVariable(matrix, sources.data(), lengths.data(), r, blocks[r].data()), 0);
    }
    for (int trial = 0; trial < 12; ++trial) {
      std::vector<int> order(n);
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), rng);
      order.resize(k);  // the k blocks that arrived, in arrival order
      std::vector<const uint8_t*> received;
      std::vector<int> received_lengths;
      for (int idx : order) {
        received.push_back(blocks[idx].data());
        received_lengths.push_back(idx < k ? lengths[idx] : longest);
      }
      std::vector<int> missing;
      for (int c = 0; c < k; ++c)
        if (std::find(order.begin(), order.end(), c) == order.end()) missing.push_back(c);
      if (missing.empty()) missing.push_back(0);  // decoding from the sources gives them back
      std::vector<Bytes> out(missing.size(), Bytes(longest));
      std::vector<uint8_t*> outputs;
      for (auto& o : out) outputs.push_back(o.data());
      ASSERT_EQ(codec.DecodeVariable(matrix, received.data(), received_lengths.data(), order.data(),
                                     outputs.data(), missing.data(),
                                     static_cast<int>(missing.size())),
                0);
      for (size_t j = 0; j < missing.size(); ++j) {
        const Bytes& want = blocks[missing[j]];
        ASSERT_EQ(Bytes(out[j].begin(), out[j].begin() + want.size()), want);
        ASSERT_TRUE(std::all_of(out[j].begin() + want.size(), out[j].end(),
                                [](uint8_t b) { return b == 0; }));
      }
    }
  }
}

TEST(RsFecCodecTest, RefusedEncodesAndSingularDecodes) {
  RsFecCodec codec;
  const RsFecMatrix* matrix = codec.GetMatrix(2, 4);
  const Bytes a = {1, 2, 3}, b(10, 9);
  const uint8_t* sources[] = {a.data(), b.data()};
  Bytes out(20, 0xEE);
  const int lengths[] = {3, 10};
  ASSERT_EQ(codec.EncodeRowVariable(matrix, sources, lengths, 2, out.data()), 0);
  // Row (03 02): the first source counts as zero beyond its 3 bytes.
  auto table = RsFecTable::Instance();
  for (int i = 0; i < 10; ++i) {
    const uint8_t first = i < 3 ? table->Mul(3, a[i]) : 0;
    EXPECT_EQ(out[i], first ^ table->Mul(2, b[i])) << i;
  }
  EXPECT_EQ(out[10], 0xEE);
  const int zero[] = {0, 0}, too_long[] = {1461, 1};
  EXPECT_EQ(codec.EncodeRowVariable(matrix, sources, zero, 2, out.data()), -1);
  EXPECT_EQ(codec.EncodeRowVariable(matrix, sources, too_long, 2, out.data()), -1);
  EXPECT_EQ(codec.EncodeRow(nullptr, sources, 3, 2, out.data()), -1);
  const int same_index[] = {2, 2};
  uint8_t* outputs[] = {out.data()};
  const int missing[] = {0};
  EXPECT_EQ(codec.Decode(matrix, sources, 3, same_index, outputs, missing, 1), 1);
  const int beyond[] = {0, 4};
  EXPECT_EQ(codec.Decode(matrix, sources, 3, beyond, outputs, missing, 1), -1);
}

// The repair bytes of a fixed input, pinned so both ends keep agreeing.
TEST(RsFecCodecTest, GoldenRepairBytes) {
  RsFecCodec codec;
  const RsFecMatrix* matrix = codec.GetMatrix(4, 7);
  ASSERT_NE(matrix, nullptr);
  std::vector<Bytes> sources(4, Bytes(8));
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 8; ++i) sources[c][i] = static_cast<uint8_t>(c * 37 + i * 11 + 1);
  const uint8_t* ptrs[] = {sources[0].data(), sources[1].data(), sources[2].data(),
                           sources[3].data()};
  std::vector<Bytes> repair(3, Bytes(8));
  for (int r = 0; r < 3; ++r) ASSERT_EQ(codec.EncodeRow(matrix, ptrs, 8, 4 + r, repair[r].data()), 0);
  const std::vector<Bytes> golden = {
      {0xAB, 0xEB, 0x7A, 0xCD, 0x57, 0xA1, 0x2C, 0xAE},
      {0xFE, 0xF6, 0x29, 0xD6, 0x45, 0xD7, 0xB5, 0x8F},
      {0x2C, 0x29, 0x3D, 0xD9, 0x83, 0x4C, 0xB8, 0x06},
  };
  EXPECT_EQ(repair, golden);
}

}  // namespace
}  // namespace vexa
