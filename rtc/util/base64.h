// Standard Base64 (RFC 4648 alphabet, "=" padding).
#pragma once

#include <string>
#include <string_view>

namespace vedodado {

// Encodes bytes with the standard alphabet and "=" padding.
std::string Base64Encode(std::string_view bytes);

// Strict decoding: every character must be of the standard alphabet, the text
// must be padded with "=" to a multiple of four characters, and nothing may
// follow the padding. Decoding stops at the first fault; the bytes decoded
// up to it are the result.
std::string Base64DecodeStrict(std::string_view text);

}  // namespace vedodado
