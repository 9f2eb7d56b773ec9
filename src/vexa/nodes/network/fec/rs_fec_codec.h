#pragma once

// Systematic Reed-Solomon erasure code over GF(2^8) (polynomial 0x11D,
// generator 2): k sources, n - k repair blocks, any k of the n restore the
// sources. The matrix construction is part of the wire protocol: both ends
// must build the same bytes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vexa {

class RsFecTable {
 public:
  // The process-wide table, built on first use and rebuilt after the last
  // holder released it.
  static std::shared_ptr<RsFecTable> Instance();
  ~RsFecTable();

  uint8_t Mul(uint8_t a, uint8_t b) const { return mul_[a][b]; }
  const uint8_t* MulRow(uint8_t a) const { return mul_[a]; }
  uint8_t Exp(int e) const { return exp_[e]; }
  uint8_t Log(uint8_t v) const { return log_[v]; }
  uint8_t Inverse(uint8_t v) const { return inverse_[v]; }
  // Products of c with the low nibbles 0..15 and with the high nibbles
  // 0x00, 0x10, ..., 0xF0: the shuffle tables of the vector routines.
  const uint8_t* LowNibbleRow(uint8_t c) const { return nibble_lo_[c]; }
  const uint8_t* HighNibbleRow(uint8_t c) const { return nibble_hi_[c]; }

  static std::mutex& InstanceMutex();

 private:
  RsFecTable();

  uint8_t* mul_[256];
  uint8_t exp_[510];
  uint8_t log_[256];
  uint8_t inverse_[256];
  alignas(32) uint8_t nibble_lo_[256][16];
  alignas(32) uint8_t nibble_hi_[256][16];
};

struct RsFecMatrix {
  int32_t k = 0;
  int32_t n = 0;
  std::vector<uint8_t> rows;  // n x k, row-major; rows 0..k-1 the identity
  const uint8_t* Row(int r) const { return rows.data() + static_cast<size_t>(r) * k; }
};

// destination[i] ^= c * source[i] for i < len.
using RsMulAddRoutine = void (*)(const RsFecTable& table, uint8_t* destination,
                                 const uint8_t* source, uint8_t c, int len);

void MulAddRegion(const RsFecTable& table, uint8_t* destination, const uint8_t* source,
                  uint8_t c, int len);
// The fastest routine this processor runs (same bytes as MulAddRegion).
RsMulAddRoutine SelectMulAddRoutine();

// destination[i] = sum over c < count of coefficients[c] * sources[c][i] for
// i < len (len a multiple of 32): one pass that keeps the sum in registers.
using RsDotRoutine = void (*)(const RsFecTable& table, uint8_t* destination,
                              const uint8_t* const* sources, const uint8_t* coefficients,
                              int count, int len);
// Null when the processor has no 256-bit shuffle.
RsDotRoutine SelectDotRoutine();

// The same for up to four rows at once (one pass over the sources): row r
// of destinations gets the sum with coefficient_rows[r].
using RsDotRowsRoutine = void (*)(const RsFecTable& table, uint8_t* const* destinations, int rows,
                                  const uint8_t* const* sources,
                                  const uint8_t* const* coefficient_rows, int count, int len);
RsDotRowsRoutine SelectDotRowsRoutine();

class RsFecCodec {
 public:
  static constexpr int kMaxVariableLength = 1460;
  // Distinct (k, n) pairs the cache keeps before it starts over.
  static constexpr size_t kMaxCachedMatrices = 64;

  RsFecCodec();
  ~RsFecCodec();
  RsFecCodec(const RsFecCodec&) = delete;
  RsFecCodec& operator=(const RsFecCodec&) = delete;

  // Null when not 1 <= k < n <= 256.
  const RsFecMatrix* GetMatrix(int k, int n);

  int EncodeRow(const RsFecMatrix* matrix, const uint8_t* const* sources, int size, int row,
                uint8_t* output) const;
  int EncodeRowVariable(const RsFecMatrix* matrix, const uint8_t* const* sources,
                        const int* lengths, int row, uint8_t* output) const;
  // EncodeRowVariable for rows first_row .. first_row + count - 1 into
  // outputs[0 .. count), reading each source once per group of rows.
  int EncodeRowsVariable(const RsFecMatrix* matrix, const uint8_t* const* sources,
                         const int* lengths, int first_row, int count,
                         uint8_t* const* outputs) const;
  // 0 on success, -1 on bad arguments, 1 when the decoding matrix is singular.
  int Decode(const RsFecMatrix* matrix, const uint8_t* const* received, int size,
             const int* indices, uint8_t* const* outputs, const int* missing, int count) const;
  int DecodeVariable(const RsFecMatrix* matrix, const uint8_t* const* received,
                     const int* lengths, const int* indices, uint8_t* const* outputs,
                     const int* missing, int count) const;

  // Installs `routine` and turns the one-pass dot product off, so every byte
  // goes through `routine`.
  void SetMulAddRoutine(RsMulAddRoutine routine) {
    mul_add_ = routine;
    dot_ = nullptr;
    dot_rows_ = nullptr;
  }
  const RsFecTable& table() const { return *table_; }
  size_t cached_matrix_count() const { return cache_.size(); }

 private:
  // Fills `inverse` (k x k) from the decoding rows; false when singular.
  bool BuildDecodeMatrix(const RsFecMatrix& matrix, const int* indices,
                         std::vector<uint8_t>* inverse) const;

  // output[0..max(lengths)) = sum of coefficients[c] times source c, each
  // source zero beyond its length.
  void AccumulateRow(uint8_t* output, const uint8_t* const* sources, const int* lengths,
                     const uint8_t* coefficients, int count, int longest) const;

  std::map<uint32_t, std::unique_ptr<RsFecMatrix>> cache_;
  std::shared_ptr<RsFecTable> table_;
  RsMulAddRoutine mul_add_;
  RsDotRoutine dot_;
  RsDotRowsRoutine dot_rows_;
};

// In-place inversion of a k x k matrix over the field; false when singular.
bool RsInvertMatrix(const RsFecTable& table, uint8_t* matrix, int k);

}  // namespace vexa
