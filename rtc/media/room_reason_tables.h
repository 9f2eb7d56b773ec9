// Server reason texts of the room session and what the room reports for them.
// Constant tables, valid from library load.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vedodado {

// True for "userDuplicateLogin" and "roomDissolvedByAdmin".
bool IsRoomKickReason(std::string_view reason);
// Code reported to the application when the local user leaves for `reason`:
// "userDuplicateLogin" -1004, "roomDissolvedByAdmin" -1011, "kickedByAdmin"
// -1006, "onUserTokenDidExpire" -1009.
std::optional<int32_t> RoomLeaveCode(std::string_view reason);
// Reason reported for a remote user who left: "userLeave" 0,
// "connectionLost" 1, "roleChanged" 2, "kickedByAdmin" 3,
// "onUserTokenDidExpire" 1.
std::optional<int32_t> UserLeaveReason(std::string_view reason);
// Reason of a remote unpublish: "client unpublished" 0, "publish failed" 1,
// "stream removed" 2, "client disconnected" 3, "client republish" 4.
std::optional<int32_t> UnpublishReason(std::string_view reason);

}  // namespace vedodado
