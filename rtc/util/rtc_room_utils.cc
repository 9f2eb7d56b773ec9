#include "rtc/util/rtc_room_utils.h"

#include "rtc/util/enum_texts.h"

#include <openssl/rand.h>

#include <atomic>
#include <cstring>
#include <random>

namespace vedodado {

int32_t IsValidRtcId(const char* id) {
  if (id == nullptr) return -1;
  const size_t length = std::strlen(id);
  if (length == 0 || length > 128) return -1;
  for (size_t i = 0; i < length; ++i) {
    const char c = id[i];
    const bool allowed = c == '-' || c == '.' || c == '@' || c == '_' || (c >= '0' && c <= '9') ||
                         (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!allowed) return -1;
  }
  return 0;
}

std::string GenerateRandomId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
    // The CSPRNG failed; an id still has to be unique, not secret.
    std::random_device device;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (unsigned char byte : bytes) {
    id.push_back(kHex[byte >> 4]);
    id.push_back(kHex[byte & 0x0f]);
  }
  return id;
}

const char* ProfileTypeName(int32_t profile) { return ChannelProfileToString(profile); }

const char* PauseMediaTypeToString(int32_t media_type) {
  return PauseResumeMediaTypeToString(media_type);
}

std::string TruncateUtf8(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // The byte at max_bytes starts the first character left out. When it is a
  // continuation byte (10xxxxxx) the character before is cut: step back to
  // its lead byte, at most three bytes (invalid text is cut at max_bytes).
  size_t end = max_bytes;
  for (int step = 0; step < 3 && end > 0; ++step) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) break;
    --end;
  }
  if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end = max_bytes;
  return text.substr(0, end);
}

#if defined(CORVANE_TEST_HOOKS)
namespace {
std::atomic<bool> g_empty_token_join_allowed{true};
}  // namespace

bool EmptyTokenJoinAllowed() { return g_empty_token_join_allowed.load(); }

void SetEmptyTokenJoinAllowedForTesting(bool allowed) {
  g_empty_token_join_allowed.store(allowed);
}
#else
bool EmptyTokenJoinAllowed() { return false; }
#endif

}  // namespace vedodado
