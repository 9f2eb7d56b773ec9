#include "src/vexa/nodes/network/fec/rs_fec_codec.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "src/vexa/base/vx_cpu_features.h"

namespace vexa {

namespace {

std::weak_ptr<RsFecTable>& RsFecTableHandle() {
  static std::weak_ptr<RsFecTable>* handle = new std::weak_ptr<RsFecTable>();
  return *handle;
}

}  // namespace

std::mutex& RsFecTable::InstanceMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

std::shared_ptr<RsFecTable> RsFecTable::Instance() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  std::shared_ptr<RsFecTable> table = RsFecTableHandle().lock();
  if (!table) {
    table.reset(new RsFecTable());
    RsFecTableHandle() = table;
  }
  return table;
}

RsFecTable::RsFecTable() {
  // Powers of the generator 2 modulo x^8 + x^4 + x^3 + x^2 + 1.
  unsigned x = 1;
  for (int e = 0; e < 255; ++e) {
    exp_[e] = static_cast<uint8_t>(x);
    log_[x] = static_cast<uint8_t>(e);
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  for (int e = 255; e < 510; ++e) exp_[e] = exp_[e - 255];
  log_[0] = 255;
  for (int a = 0; a < 256; ++a) {
    mul_[a] = new uint8_t[256];
    for (int b = 0; b < 256; ++b) {
      mul_[a][b] = (a == 0 || b == 0) ? 0 : exp_[(log_[a] + log_[b]) % 255];
    }
  }
  inverse_[0] = 0;
  inverse_[1] = 1;
  for (int v = 2; v < 256; ++v) inverse_[v] = exp_[255 - log_[v]];
  for (int c = 0; c < 256; ++c) {
    for (int i = 0; i < 16; ++i) {
      nibble_lo_[c][i] = mul_[c][i];
      nibble_hi_[c][i] = mul_[c][i << 4];
    }
  }
}

RsFecTable::~RsFecTable() {
  for (uint8_t* row : mul_) delete[] row;
}

void MulAddRegion(const RsFecTable& table, uint8_t* destination, const uint8_t* source,
                  uint8_t c, int len) {
  if (c == 0 || len <= 0) return;
  const uint8_t* row = table.MulRow(c);
  int i = 0;
  for (; i + 16 <= len; i += 16) {
    for (int j = 0; j < 16; ++j) destination[i + j] ^= row[source[i + j]];
  }
  for (; i < len; ++i) destination[i] ^= row[source[i]];
}

namespace {

__attribute__((target("ssse3"))) void MulAddRegionSsse3(const RsFecTable& table,
                                                        uint8_t* destination,
                                                        const uint8_t* source, uint8_t c,
                                                        int len) {
  if (c == 0 || len <= 0) return;
  const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(table.LowNibbleRow(c)));
  const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(table.HighNibbleRow(c)));
  const __m128i mask = _mm_set1_epi8(0x0F);
  int i = 0;
  for (; i + 16 <= len; i += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i product =
        _mm_xor_si128(_mm_shuffle_epi8(lo, _mm_and_si128(s, mask)),
                      _mm_shuffle_epi8(hi, _mm_and_si128(_mm_srli_epi64(s, 4), mask)));
    __m128i* d = reinterpret_cast<__m128i*>(destination + i);
    _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d), product));
  }
  const uint8_t* row = table.MulRow(c);
  for (; i < len; ++i) destination[i] ^= row[source[i]];
}

__attribute__((target("avx2"))) void MulAddRegionAvx2(const RsFecTable& table,
                                                      uint8_t* destination,
                                                      const uint8_t* source, uint8_t c, int len) {
  if (c == 0 || len <= 0) return;
  const __m256i lo = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(table.LowNibbleRow(c))));
  const __m256i hi = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(table.HighNibbleRow(c))));
  const __m256i mask = _mm256_set1_epi8(0x0F);
  int i = 0;
  for (; i + 32 <= len; i += 32) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
    const __m256i product = _mm256_xor_si256(
        _mm256_shuffle_epi8(lo, _mm256_and_si256(s, mask)),
        _mm256_shuffle_epi8(hi, _mm256_and_si256(_mm256_srli_epi64(s, 4), mask)));
    __m256i* d = reinterpret_cast<__m256i*>(destination + i);
    _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), product));
  }
  if (i + 16 <= len) {
    const __m128i lo16 = _mm256_castsi256_si128(lo);
    const __m128i hi16 = _mm256_castsi256_si128(hi);
    const __m128i mask16 = _mm_set1_epi8(0x0F);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i product =
        _mm_xor_si128(_mm_shuffle_epi8(lo16, _mm_and_si128(s, mask16)),
                      _mm_shuffle_epi8(hi16, _mm_and_si128(_mm_srli_epi64(s, 4), mask16)));
    __m128i* d = reinterpret_cast<__m128i*>(destination + i);
    _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d), product));
    i += 16;
  }
  const uint8_t* row = table.MulRow(c);
  for (; i < len; ++i) destination[i] ^= row[source[i]];
}

__attribute__((target("avx2"))) void DotRowAvx2(const RsFecTable& table, uint8_t* destination,
                                                const uint8_t* const* sources,
                                                const uint8_t* coefficients, int count, int len) {
  constexpr int kBatch = 16;
  const __m256i mask = _mm256_set1_epi8(0x0F);
  __m256i lo[kBatch], hi[kBatch];
  for (int first = 0; first < count; first += kBatch) {
    const int batch = std::min(kBatch, count - first);
    for (int c = 0; c < batch; ++c) {
      const uint8_t coefficient = coefficients[first + c];
      lo[c] = _mm256_broadcastsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(table.LowNibbleRow(coefficient))));
      hi[c] = _mm256_broadcastsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(table.HighNibbleRow(coefficient))));
    }
    for (int i = 0; i + 32 <= len; i += 32) {
      __m256i* d = reinterpret_cast<__m256i*>(destination + i);
      __m256i acc = first == 0 ? _mm256_setzero_si256() : _mm256_loadu_si256(d);
      for (int c = 0; c < batch; ++c) {
        const __m256i s =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sources[first + c] + i));
        acc = _mm256_xor_si256(
            acc, _mm256_xor_si256(
                     _mm256_shuffle_epi8(lo[c], _mm256_and_si256(s, mask)),
                     _mm256_shuffle_epi8(hi[c], _mm256_and_si256(_mm256_srli_epi64(s, 4), mask))));
      }
      _mm256_storeu_si256(d, acc);
    }
  }
}

template <int kRows>
__attribute__((target("avx2"))) void DotRowsAvx2Fixed(const RsFecTable& table,
                                                      uint8_t* const* destinations,
                                                      const uint8_t* const* sources,
                                                      const uint8_t* const* coefficient_rows,
                                                      int count, int len) {
  const __m256i mask = _mm256_set1_epi8(0x0F);
  for (int i = 0; i + 32 <= len; i += 32) {
    __m256i acc[kRows];
    for (int r = 0; r < kRows; ++r) acc[r] = _mm256_setzero_si256();
    for (int c = 0; c < count; ++c) {
      const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sources[c] + i));
      const __m256i low = _mm256_and_si256(s, mask);
      const __m256i high = _mm256_and_si256(_mm256_srli_epi64(s, 4), mask);
      for (int r = 0; r < kRows; ++r) {
        const uint8_t coefficient = coefficient_rows[r][c];
        const __m256i lo = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(table.LowNibbleRow(coefficient))));
        const __m256i hi = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(table.HighNibbleRow(coefficient))));
        acc[r] = _mm256_xor_si256(acc[r], _mm256_xor_si256(_mm256_shuffle_epi8(lo, low),
                                                           _mm256_shuffle_epi8(hi, high)));
      }
    }
    for (int r = 0; r < kRows; ++r) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(destinations[r] + i), acc[r]);
    }
  }
}

void DotRowsAvx2(const RsFecTable& table, uint8_t* const* destinations, int rows,
                 const uint8_t* const* sources, const uint8_t* const* coefficient_rows, int count,
                 int len) {
  switch (rows) {
    case 1:
      return DotRowsAvx2Fixed<1>(table, destinations, sources, coefficient_rows, count, len);
    case 2:
      return DotRowsAvx2Fixed<2>(table, destinations, sources, coefficient_rows, count, len);
    case 3:
      return DotRowsAvx2Fixed<3>(table, destinations, sources, coefficient_rows, count, len);
    default:
      return DotRowsAvx2Fixed<4>(table, destinations, sources, coefficient_rows, count, len);
  }
}

}  // namespace

RsDotRowsRoutine SelectDotRowsRoutine() {
  return g_active_cpu_feature_query(kCpuFeatureAVX2) ? &DotRowsAvx2 : nullptr;
}

RsDotRoutine SelectDotRoutine() {
  return g_active_cpu_feature_query(kCpuFeatureAVX2) ? &DotRowAvx2 : nullptr;
}

RsMulAddRoutine SelectMulAddRoutine() {
  if (g_active_cpu_feature_query(kCpuFeatureAVX2)) return &MulAddRegionAvx2;
  if (g_active_cpu_feature_query(kCpuFeatureSSSE3)) return &MulAddRegionSsse3;
  return &MulAddRegion;
}

bool RsInvertMatrix(const RsFecTable& table, uint8_t* matrix, int k) {
  if (k <= 0 || k > 255) return false;
  // Gauss-Jordan on [M | I]; the inverse is unique, so any pivot order gives
  // the same bytes.
  const int width = 2 * k;
  std::vector<uint8_t> work(static_cast<size_t>(k) * width, 0);
  for (int r = 0; r < k; ++r) {
    std::memcpy(&work[static_cast<size_t>(r) * width], matrix + static_cast<size_t>(r) * k, k);
    work[static_cast<size_t>(r) * width + k + r] = 1;
  }
  for (int col = 0; col < k; ++col) {
    int pivot = col;
    while (pivot < k && work[static_cast<size_t>(pivot) * width + col] == 0) ++pivot;
    if (pivot == k) return false;
    uint8_t* prow = &work[static_cast<size_t>(col) * width];
    if (pivot != col) {
      std::swap_ranges(prow, prow + width, &work[static_cast<size_t>(pivot) * width]);
    }
    const uint8_t scale = table.Inverse(prow[col]);
    if (scale != 1) {
      const uint8_t* mrow = table.MulRow(scale);
      for (int j = 0; j < width; ++j) prow[j] = mrow[prow[j]];
    }
    for (int r = 0; r < k; ++r) {
      if (r == col) continue;
      uint8_t* row = &work[static_cast<size_t>(r) * width];
      const uint8_t factor = row[col];
      if (factor != 0) MulAddRegion(table, row, prow, factor, width);
    }
  }
  for (int r = 0; r < k; ++r) {
    std::memcpy(matrix + static_cast<size_t>(r) * k, &work[static_cast<size_t>(r) * width + k], k);
  }
  return true;
}

RsFecCodec::RsFecCodec()
    : table_(RsFecTable::Instance()),
      mul_add_(SelectMulAddRoutine()),
      dot_(SelectDotRoutine()),
      dot_rows_(SelectDotRowsRoutine()) {}

void RsFecCodec::AccumulateRow(uint8_t* output, const uint8_t* const* sources, const int* lengths,
                               const uint8_t* coefficients, int count, int longest) const {
  std::memset(output, 0, static_cast<size_t>(longest));
  int common = 0;
  if (dot_ != nullptr && count > 0) {
    common = *std::min_element(lengths, lengths + count) / 32 * 32;
    if (common > 0) dot_(*table_, output, sources, coefficients, count, common);
  }
  for (int c = 0; c < count; ++c) {
    if (lengths[c] > common) {
      mul_add_(*table_, output + common, sources[c] + common, coefficients[c], lengths[c] - common);
    }
  }
}

RsFecCodec::~RsFecCodec() {
  std::lock_guard<std::mutex> lock(RsFecTable::InstanceMutex());
  table_.reset();
}

const RsFecMatrix* RsFecCodec::GetMatrix(int k, int n) {
  const uint32_t key = (static_cast<uint32_t>(k) << 16) | (static_cast<uint32_t>(n) & 0xFFFF);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second.get();
  if (cache_.size() >= kMaxCachedMatrices) cache_.clear();
  std::unique_ptr<RsFecMatrix> built;
  if (k >= 1 && k < n && n <= 256) {
    const RsFecTable& t = *table_;
    // Power rows of the points 0, 1, 2, 4, ...: V[0] = (1, 0, ..., 0),
    // V[r][c] = 2^((r - 1) c).
    std::vector<uint8_t> v(static_cast<size_t>(n) * k, 0);
    v[0] = 1;
    for (int r = 1; r < n; ++r) {
      for (int c = 0; c < k; ++c) v[static_cast<size_t>(r) * k + c] = t.Exp(((r - 1) * c) % 255);
    }
    std::vector<uint8_t> top(v.begin(), v.begin() + static_cast<size_t>(k) * k);
    if (RsInvertMatrix(t, top.data(), k)) {
      built = std::make_unique<RsFecMatrix>();
      built->k = k;
      built->n = n;
      built->rows.assign(static_cast<size_t>(n) * k, 0);
      for (int r = 0; r < k; ++r) built->rows[static_cast<size_t>(r) * k + r] = 1;
      for (int r = k; r < n; ++r) {
        uint8_t* out = &built->rows[static_cast<size_t>(r) * k];
        const uint8_t* vr = &v[static_cast<size_t>(r) * k];
        for (int i = 0; i < k; ++i) {
          // out += V[r][i] * row i of T^-1
          MulAddRegion(t, out, &top[static_cast<size_t>(i) * k], vr[i], k);
        }
      }
    }
  }
  const RsFecMatrix* result = built.get();
  cache_.emplace(key, std::move(built));
  return result;
}

namespace {
bool RsShapeValid(const RsFecMatrix* m) {
  return m != nullptr && m->k > 0 && m->k < m->n && m->n <= 256 && !m->rows.empty();
}
}  // namespace

int RsFecCodec::EncodeRow(const RsFecMatrix* matrix, const uint8_t* const* sources, int size,
                          int row, uint8_t* output) const {
  if (output == nullptr || !RsShapeValid(matrix) || size < 0 || row < 0 || row >= matrix->n)
    return -1;
  for (int c = 0; c < matrix->k; ++c)
    if (sources[c] == nullptr) return -1;
  const std::vector<int> lengths(matrix->k, size);
  AccumulateRow(output, sources, lengths.data(), matrix->Row(row), matrix->k, size);
  return 0;
}

int RsFecCodec::EncodeRowVariable(const RsFecMatrix* matrix, const uint8_t* const* sources,
                                  const int* lengths, int row, uint8_t* output) const {
  if (output == nullptr || !RsShapeValid(matrix) || row < 0 || row >= matrix->n) return -1;
  int longest = 0;
  for (int c = 0; c < matrix->k; ++c) {
    if (sources[c] == nullptr || lengths[c] < 0) return -1;
    longest = std::max(longest, lengths[c]);
  }
  if (longest < 1 || longest > kMaxVariableLength) return -1;
  AccumulateRow(output, sources, lengths, matrix->Row(row), matrix->k, longest);
  return 0;
}

int RsFecCodec::EncodeRowsVariable(const RsFecMatrix* matrix, const uint8_t* const* sources,
                                   const int* lengths, int first_row, int count,
                                   uint8_t* const* outputs) const {
  if (!RsShapeValid(matrix) || first_row < 0 || count < 0 || first_row + count > matrix->n)
    return -1;
  const int k = matrix->k;
  int longest = 0;
  for (int c = 0; c < k; ++c) {
    if (sources[c] == nullptr || lengths[c] < 0) return -1;
    longest = std::max(longest, lengths[c]);
  }
  if (longest < 1 || longest > kMaxVariableLength) return -1;
  for (int j = 0; j < count; ++j)
    if (outputs[j] == nullptr) return -1;
  if (dot_rows_ == nullptr) {
    for (int j = 0; j < count; ++j)
      AccumulateRow(outputs[j], sources, lengths, matrix->Row(first_row + j), k, longest);
    return 0;
  }
  const int common = *std::min_element(lengths, lengths + k) / 32 * 32;
  for (int j = 0; j < count; j += 4) {
    const int rows = std::min(4, count - j);
    const uint8_t* coefficient_rows[4];
    for (int r = 0; r < rows; ++r) {
      coefficient_rows[r] = matrix->Row(first_row + j + r);
      std::memset(outputs[j + r] + common, 0, static_cast<size_t>(longest - common));
    }
    if (common > 0) dot_rows_(*table_, outputs + j, rows, sources, coefficient_rows, k, common);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < k; ++c) {
        if (lengths[c] > common) {
          mul_add_(*table_, outputs[j + r] + common, sources[c] + common, coefficient_rows[r][c],
                   lengths[c] - common);
        }
      }
    }
  }
  return 0;
}

bool RsFecCodec::BuildDecodeMatrix(const RsFecMatrix& matrix, const int* indices,
                                   std::vector<uint8_t>* inverse) const {
  const int k = matrix.k;
  inverse->assign(static_cast<size_t>(k) * k, 0);
  for (int i = 0; i < k; ++i) {
    const int index = indices[i];
    if (index < 0 || index >= matrix.n) return false;
    std::memcpy(inverse->data() + static_cast<size_t>(i) * k, matrix.Row(index), k);
  }
  return RsInvertMatrix(*table_, inverse->data(), k);
}

int RsFecCodec::Decode(const RsFecMatrix* matrix, const uint8_t* const* received, int size,
                       const int* indices, uint8_t* const* outputs, const int* missing,
                       int count) const {
  if (!RsShapeValid(matrix) || size < 0) return -1;
  const int k = matrix->k;
  for (int i = 0; i < k; ++i)
    if (indices[i] < 0 || indices[i] >= matrix->n) return -1;
  for (int c = 0; c < k; ++c)
    if (received[c] == nullptr) return -1;
  std::vector<uint8_t> inverse;
  if (!BuildDecodeMatrix(*matrix, indices, &inverse)) return 1;
  const std::vector<int> lengths(k, size);
  for (int j = 0; j < count; ++j) {
    if (outputs[j] == nullptr || missing[j] < 0 || missing[j] >= k) return -1;
    AccumulateRow(outputs[j], received, lengths.data(),
                  inverse.data() + static_cast<size_t>(missing[j]) * k, k, size);
  }
  return 0;
}

int RsFecCodec::DecodeVariable(const RsFecMatrix* matrix, const uint8_t* const* received,
                               const int* lengths, const int* indices, uint8_t* const* outputs,
                               const int* missing, int count) const {
  if (!RsShapeValid(matrix)) return -1;
  const int k = matrix->k;
  std::vector<uint8_t> inverse;
  if (!BuildDecodeMatrix(*matrix, indices, &inverse)) return -1;
  int longest = 0;
  for (int c = 0; c < k; ++c) {
    if (lengths[c] < 0) return -1;
    longest = std::max(longest, lengths[c]);
  }
  if (longest < 1 || longest > kMaxVariableLength) return -1;
  for (int c = 0; c < k; ++c)
    if (received[c] == nullptr) return -1;
  for (int j = 0; j < count; ++j) {
    if (outputs[j] == nullptr || missing[j] < 0 || missing[j] >= k) return -1;
    AccumulateRow(outputs[j], received, lengths,
                  inverse.data() + static_cast<size_t>(missing[j]) * k, k, longest);
  }
  return 0;
}

}  // namespace vexa
