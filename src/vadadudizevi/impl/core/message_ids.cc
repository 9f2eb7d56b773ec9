#include "src/vadadudizevi/impl/core/message_ids.h"

#include <atomic>

namespace vedodado {
namespace {

std::atomic<int64_t> g_user_message_id{1};
std::atomic<int64_t> g_room_message_id{1};

}  // namespace

int64_t NextUserMessageId() { return g_user_message_id.fetch_add(1); }
int64_t NextRoomMessageId() { return g_room_message_id.fetch_add(1); }

}  // namespace vedodado
