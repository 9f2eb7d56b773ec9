#pragma once

// Digest algorithms by their RFC 4572 / RFC 8122 names ("sha-256", ...),
// as certificate fingerprints name them. Names compare case-insensitively.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rtc {

extern const char DIGEST_SHA_1[];    // "sha-1"
extern const char DIGEST_SHA_224[];  // "sha-224"
extern const char DIGEST_SHA_256[];  // "sha-256"
extern const char DIGEST_SHA_384[];  // "sha-384"
extern const char DIGEST_SHA_512[];  // "sha-512"

// The longest digest any known algorithm gives.
constexpr size_t kMaxDigestLength = 64;

// Output length in bytes of `algorithm`; 0 for an unknown (or empty) name.
size_t DigestLength(std::string_view algorithm);
bool IsKnownDigestAlgorithm(std::string_view algorithm);
// The canonical lower-case name of a known algorithm, else "".
std::string CanonicalDigestName(std::string_view algorithm);

// Digest of `input` into `out` (`out_size` bytes available). False for an
// unknown algorithm or a buffer shorter than the digest; `*out_length` is
// the digest's length on success.
bool ComputeDigest(std::string_view algorithm, const void* input,
                   size_t input_length, uint8_t* out, size_t out_size,
                   size_t* out_length);

}  // namespace rtc
