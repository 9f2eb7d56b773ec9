#include "rtc/media/room_reason_tables.h"

namespace vedodado {
namespace {

struct ReasonEntry {
  std::string_view text;
  int32_t value;
};

constexpr std::string_view kKickReasons[] = {"roomDissolvedByAdmin", "userDuplicateLogin"};

constexpr ReasonEntry kRoomLeaveCodes[] = {
    {"kickedByAdmin", -1006},
    {"onUserTokenDidExpire", -1009},
    {"roomDissolvedByAdmin", -1011},
    {"userDuplicateLogin", -1004},
};

constexpr ReasonEntry kUserLeaveReasons[] = {
    {"connectionLost", 1}, {"kickedByAdmin", 3},  {"onUserTokenDidExpire", 1},
    {"roleChanged", 2},    {"userLeave", 0},
};

constexpr ReasonEntry kUnpublishReasons[] = {
    {"client disconnected", 3}, {"client republish", 4}, {"client unpublished", 0},
    {"publish failed", 1},      {"stream removed", 2},
};

template <size_t N>
std::optional<int32_t> Find(const ReasonEntry (&table)[N], std::string_view reason) {
  for (const auto& entry : table) {
    if (entry.text == reason) return entry.value;
  }
  return std::nullopt;
}

}  // namespace

bool IsRoomKickReason(std::string_view reason) {
  for (auto r : kKickReasons) {
    if (r == reason) return true;
  }
  return false;
}

std::optional<int32_t> RoomLeaveCode(std::string_view reason) {
  return Find(kRoomLeaveCodes, reason);
}

std::optional<int32_t> UserLeaveReason(std::string_view reason) {
  return Find(kUserLeaveReasons, reason);
}

std::optional<int32_t> UnpublishReason(std::string_view reason) {
  return Find(kUnpublishReasons, reason);
}

}  // namespace vedodado
