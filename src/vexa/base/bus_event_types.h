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
  kBusEventTranscoder = 0x10015,            // "transcoder_event", then per kind: "room_id", ..., "task_id"
  kBusEventRoomControl = 0x10027,           // "api_name" (0 room created, 1 engine shutdown), "room_id"
  kBusEventRoomReleased = 0x10029,          // "room_id", "is_common"
  kBusEventP2pNotice = 0x10017,             // "p2p_state_notify", "is_p2p" / "is_p2p_stopped"
  kBusEventCaptureSession = 0x10023,        // "media_type" (0 audio, 1 video), "capture_session_id"
  kBusEventSignalingRequestChannel0 = 0x1001A,  // "request_obj"
  kBusEventSignalingRequestChannel1 = 0x1001B,  // "request_obj"
  kBusEventSignalingRequestChannel2 = 0x1001C,  // "request_obj"
  kBusEventRtmRequest = 0x1001D,  // "channel_type", "p2p_peer_version", "request_obj"
  kBusEventRtmUserMessage = 0x1001E,  // "request_obj", "channel_type": to the messaging manager
  kBusEventRegisterAckRelay = 0x20001,   // "register_type": request type id
  kBusEventRegisterPushRelay = 0x20002,  // "register_type": push name
  kBusEventAckRelay = 0x20003,           // "sig_name": request type id, "push_name": text
  kBusEventPushRelay = 0x20004,          // "sig_name": push name, "push_name": text
  kBusEventRoomCallbackDirect = 0x10022,  // "callback_name" (callback id), named values
  kBusEventFirstJoinMedia = 0x10026,      // "callback_name" (0): the first join reached the media side
};

}  // namespace vedodado
