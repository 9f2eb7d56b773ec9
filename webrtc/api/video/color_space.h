#pragma once

// Colour space of a video frame: primaries, transfer characteristics, matrix
// coefficients (ISO/IEC 23001-8 code points), range and chroma siting.

#include <cstdint>

namespace webrtc {

class ColorSpace {
 public:
  enum class PrimaryID : uint8_t {
    kBT709 = 1,
    kUnspecified = 2,
    kBT470M = 4,
    kBT470BG = 5,
    kSMPTE170M = 6,
    kSMPTE240M = 7,
    kFILM = 8,
    kBT2020 = 9,
    kSMPTEST428 = 10,
    kSMPTEST431 = 11,
    kSMPTEST432 = 12,
    kJEDECP22 = 22,
  };

  enum class TransferID : uint8_t {
    kBT709 = 1,
    kUnspecified = 2,
    kGAMMA22 = 4,
    kGAMMA28 = 5,
    kSMPTE170M = 6,
    kSMPTE240M = 7,
    kLINEAR = 8,
    kLOG = 9,
    kLOG_SQRT = 10,
    kIEC61966_2_4 = 11,
    kBT1361_ECG = 12,
    kIEC61966_2_1 = 13,
    kBT2020_10 = 14,
    kBT2020_12 = 15,
    kSMPTEST2084 = 16,
    kSMPTEST428 = 17,
    kARIB_STD_B67 = 18,
  };

  enum class MatrixID : uint8_t {
    kRGB = 0,
    kBT709 = 1,
    kUnspecified = 2,
    kFCC = 4,
    kBT470BG = 5,
    kSMPTE170M = 6,
    kSMPTE240M = 7,
    kYCOCG = 8,
    kBT2020_NCL = 9,
    kBT2020_CL = 10,
    kSMPTE2085 = 11,
    kCDNCLS = 12,
    kCDCLS = 13,
    kBT2100_ICTCP = 14,
  };

  enum class RangeID : uint8_t {
    kInvalid = 0,  // range not known
    kLimited = 1,  // 16..235 luma, 16..240 chroma (8 bit)
    kFull = 2,     // 0..255
    kDerived = 3,  // derived from transfer and matrix
  };

  enum class ChromaSiting : uint8_t {
    kUnspecified = 0,
    kCollocated = 1,
    kHalf = 2,
  };

  constexpr ColorSpace() = default;
  constexpr ColorSpace(PrimaryID primaries, TransferID transfer, MatrixID matrix, RangeID range)
      : primaries_(primaries), transfer_(transfer), matrix_(matrix), range_(range) {}
  constexpr ColorSpace(PrimaryID primaries, TransferID transfer, MatrixID matrix, RangeID range,
             ChromaSiting chroma_siting_horizontal, ChromaSiting chroma_siting_vertical)
      : primaries_(primaries),
        transfer_(transfer),
        matrix_(matrix),
        range_(range),
        chroma_siting_horizontal_(chroma_siting_horizontal),
        chroma_siting_vertical_(chroma_siting_vertical) {}

  constexpr PrimaryID primaries() const { return primaries_; }
  constexpr TransferID transfer() const { return transfer_; }
  constexpr MatrixID matrix() const { return matrix_; }
  constexpr RangeID range() const { return range_; }
  constexpr ChromaSiting chroma_siting_horizontal() const { return chroma_siting_horizontal_; }
  constexpr ChromaSiting chroma_siting_vertical() const { return chroma_siting_vertical_; }

  void set_primaries(PrimaryID v) { primaries_ = v; }
  void set_transfer(TransferID v) { transfer_ = v; }
  void set_matrix(MatrixID v) { matrix_ = v; }
  void set_range(RangeID v) { range_ = v; }
  void set_chroma_siting_horizontal(ChromaSiting v) { chroma_siting_horizontal_ = v; }
  void set_chroma_siting_vertical(ChromaSiting v) { chroma_siting_vertical_ = v; }

  constexpr bool operator==(const ColorSpace& o) const {
    return primaries_ == o.primaries_ && transfer_ == o.transfer_ && matrix_ == o.matrix_ &&
           range_ == o.range_ && chroma_siting_horizontal_ == o.chroma_siting_horizontal_ &&
           chroma_siting_vertical_ == o.chroma_siting_vertical_;
  }
  constexpr bool operator!=(const ColorSpace& o) const { return !(*this == o); }

 private:
  PrimaryID primaries_ = PrimaryID::kUnspecified;
  TransferID transfer_ = TransferID::kUnspecified;
  MatrixID matrix_ = MatrixID::kUnspecified;
  RangeID range_ = RangeID::kInvalid;
  ChromaSiting chroma_siting_horizontal_ = ChromaSiting::kUnspecified;
  ChromaSiting chroma_siting_vertical_ = ChromaSiting::kUnspecified;
};

}  // namespace webrtc
