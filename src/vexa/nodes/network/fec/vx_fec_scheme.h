#pragma once

// Media sections number FEC as fec_type (-1 none, 0 ULP, 1 Reed-Solomon);
// the FEC generator speaks of schemes (0 Reed-Solomon, 1 no generator). The
// conversion happens here and nowhere else.

#include <cstdint>

namespace vexa {

enum VXFecScheme : int32_t {
  kVXFecSchemeReedSolomon = 0,
  kVXFecSchemeNone = 1,  // the generator is deleted
};

// Reed-Solomon sections get the RS scheme; none and ULP (which the engine
// does not generate) get no generator.
constexpr VXFecScheme FecSchemeFromSectionFecType(int32_t fec_type) {
  return fec_type == 1 ? kVXFecSchemeReedSolomon : kVXFecSchemeNone;
}

}  // namespace vexa
