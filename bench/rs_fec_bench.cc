// RS-FEC encode and decode throughput (MB/s of source data per core) for
// k=10, m=4 and k=48, m=12 with 1200-byte blocks, next to the reference
// erasure-code library's ec_encode_data on the same shapes. The ratio
// (ours / reference) is printed as a counter of each "ours" run.

#include <benchmark/benchmark.h>
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "src/vexa/nodes/network/fec/rs_fec_codec.h"

namespace {

constexpr int kBlock = 1200;

struct Shape {
  int k;
  int m;
  std::vector<std::vector<uint8_t>> blocks;  // k sources then m repair
  std::vector<uint8_t*> pointers;
};

Shape MakeShape(int k, int m) {
  Shape s{k, m, {}, {}};
  std::mt19937 rng(k * 100 + m);
  s.blocks.assign(k + m, std::vector<uint8_t>(kBlock));
  for (auto& b : s.blocks)
    for (auto& v : b) v = static_cast<uint8_t>(rng());
  for (auto& b : s.blocks) s.pointers.push_back(b.data());
  return s;
}

// Throughput of the reference runs, keyed by shape and direction, for the ratio.
std::map<int, double>& ReferenceRates() {
  static std::map<int, double> rates;
  return rates;
}

int Key(int k, int m, bool decode) { return k * 1000 + m * 2 + (decode ? 1 : 0); }

// Source megabytes per second of the loop just run; the reference runs
// record theirs, the engine's runs add their ratio to it.
void Report(benchmark::State& state, int k, int m, bool decode, bool reference,
            std::chrono::steady_clock::time_point start) {
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double bytes = static_cast<double>(state.iterations()) * k * kBlock;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  const double rate = secs > 0 ? bytes / 1e6 / secs : 0;
  state.counters["MBps"] = rate;
  if (reference) {
    ReferenceRates()[Key(k, m, decode)] = rate;
    return;
  }
  auto it = ReferenceRates().find(Key(k, m, decode));
  if (it != ReferenceRates().end() && it->second > 0) state.counters["ratio_to_ref"] = rate / it->second;
}

// The reference library's encode; its decode inverts the survivors' rows of
// its own matrix and encodes with the inverse, inside the loop as ours does
// (one inversion per group decoded).
void BM_ReferenceEncode(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
  Shape s = MakeShape(k, m);
  std::vector<uint8_t> matrix((k + m) * k), tables(32 * k * m);
  gf_gen_rs_matrix(matrix.data(), k + m, k);
  ec_init_tables(k, m, &matrix[k * k], tables.data());
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ec_encode_data(kBlock, k, m, tables.data(), s.pointers.data(), s.pointers.data() + k);
    benchmark::ClobberMemory();
  }
  Report(state, k, m, false, true, start);
}

void BM_ReferenceDecode(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
  Shape s = MakeShape(k, m);
  std::vector<uint8_t> matrix((k + m) * k), sub(k * k), inverse(k * k), rows(m * k),
      tables(32 * k * m);
  gf_gen_rs_matrix(matrix.data(), k + m, k);
  // Lose the first m sources; decode from the remaining sources and all repair.
  std::vector<uint8_t*> survivors;
  for (int r = m; r < k + m; ++r) {
    std::copy_n(&matrix[r * k], k, &sub[(r - m) * k]);
    survivors.push_back(s.pointers[r]);
  }
  std::vector<std::vector<uint8_t>> out(m, std::vector<uint8_t>(kBlock));
  std::vector<uint8_t*> outs;
  for (auto& o : out) outs.push_back(o.data());
  std::vector<uint8_t> work(k * k);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::copy(sub.begin(), sub.end(), work.begin());
    gf_invert_matrix(work.data(), inverse.data(), k);
    for (int j = 0; j < m; ++j) std::copy_n(&inverse[j * k], k, &rows[j * k]);
    ec_init_tables(k, m, rows.data(), tables.data());
    ec_encode_data(kBlock, k, m, tables.data(), survivors.data(), outs.data());
    benchmark::ClobberMemory();
  }
  Report(state, k, m, true, true, start);
}

void BM_RsFecEncode(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
  Shape s = MakeShape(k, m);
  vexa::RsFecCodec codec;
  const vexa::RsFecMatrix* matrix = codec.GetMatrix(k, k + m);
  std::vector<int> lengths(k, kBlock);
  std::vector<const uint8_t*> sources(s.pointers.begin(), s.pointers.begin() + k);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    codec.EncodeRowsVariable(matrix, sources.data(), lengths.data(), k, m, s.pointers.data() + k);
    benchmark::ClobberMemory();
  }
  Report(state, k, m, false, false, start);
}

void BM_RsFecDecode(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
  Shape s = MakeShape(k, m);
  vexa::RsFecCodec codec;
  const vexa::RsFecMatrix* matrix = codec.GetMatrix(k, k + m);
  std::vector<const uint8_t*> received;
  std::vector<int> indices, lengths(k, kBlock), missing;
  for (int r = m; r < k + m; ++r) {
    received.push_back(s.pointers[r]);
    indices.push_back(r);
  }
  for (int j = 0; j < m; ++j) missing.push_back(j);
  std::vector<std::vector<uint8_t>> out(m, std::vector<uint8_t>(kBlock));
  std::vector<uint8_t*> outs;
  for (auto& o : out) outs.push_back(o.data());
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    codec.DecodeVariable(matrix, received.data(), lengths.data(), indices.data(), outs.data(),
                         missing.data(), m);
    benchmark::ClobberMemory();
  }
  Report(state, k, m, true, false, start);
}

}  // namespace

BENCHMARK(BM_ReferenceEncode)->Args({10, 4})->Args({48, 12});
BENCHMARK(BM_RsFecEncode)->Args({10, 4})->Args({48, 12});
BENCHMARK(BM_ReferenceDecode)->Args({10, 4})->Args({48, 12});
BENCHMARK(BM_RsFecDecode)->Args({10, 4})->Args({48, 12});

BENCHMARK_MAIN();
