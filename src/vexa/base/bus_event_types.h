// Event types carried by the engine's EventBus. The bus does not interpret
// them; senders and listeners agree on each type's arguments.
#pragma once

#include <cstdint>

namespace vedodado {

enum BusEventType : uint32_t {
  kBusEventLogLine = 1,          // "log_type", "log_level", "log_content"
  kBusEventCacheRead = 3,        // "key", "value"
  kBusEventCacheWrite = 4,       // "key", "value"
  kBusEventRoomError = 0x10002,
  kBusEventAppCallback = 0x10005,        // room callbacks to the application
  kBusEventRoomHandlerUpdate = 0x10006,  // "room_id", "handler"
  kBusEventFrequentRoomCallback = 0x10007,
  kBusEventEngineCallback = 0x10008,
  kBusEventSignalingRequest = 0x1000C,      // "request_obj"
  kBusEventSignalingAck = 0x1000D,          // "ack_name", "request_obj"
  kBusEventConnectionState = 0x1000E,
  kBusEventSignalingPush = 0x1000F,         // "push_name", "channel_type"
  kBusEventRoomJoin = 0x1002A,
  kBusEventGameMessage = 0x10013,           // "room_id", "business_type", "game_message"
  kBusEventCallbackTask = 0x10014,          // "task"
  kBusEventRoomControl = 0x10027,           // "api_name" (0 room created, 1 engine shutdown), "room_id"
  kBusEventRoomReleased = 0x10029,          // "room_id", "is_common"
};

}  // namespace vedodado
