// Identifiers and texts of the public room calls.
#pragma once

#include <cstdint>
#include <string>

namespace vedodado {

// 0 for a valid room, user or stream id: 1 to 128 characters, each one of
// "-", ".", "0"-"9", "@", "A"-"Z", "_", "a"-"z"; -1 otherwise (also for null).
int32_t IsValidRtcId(const char* id);

// 32 random lowercase hexadecimal characters from the system's CSPRNG.
std::string GenerateRandomId();

// Name of a room profile: ChannelProfileToString.
const char* ProfileTypeName(int32_t profile);

// PauseResumeMediaTypeToString.
const char* PauseMediaTypeToString(int32_t media_type);

// At most `max_bytes` leading bytes of `text`, shortened further so that no
// UTF-8 character is split.
std::string TruncateUtf8(const std::string& text, size_t max_bytes);

// Whether a join without a token is accepted (and then authorised by the
// credential made of public ids). Never in a product build; a build with
// test hooks accepts it unless a test turns it off.
bool EmptyTokenJoinAllowed();
#if defined(CORVANE_TEST_HOOKS)
void SetEmptyTokenJoinAllowedForTesting(bool allowed);
#endif

}  // namespace vedodado
