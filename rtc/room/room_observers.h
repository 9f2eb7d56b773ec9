// Interfaces through which a room's parts reach each other: the core room
// reports its state and session (RoomStateObserver), the room configuration
// manager passes engine-wide settings to every core room
// (RoomSettingsObserver) and connection changes to every room base
// (RoomConnectionObserver), and the session multiplexer reports ICE changes
// the offer made in advance and the audio levels (SessionMuxObserver).
#pragma once

#include <cstdint>
#include <string>

namespace vedodado {

struct AudioLevelReport;
struct RemoteVideoConfig;

// States of the core room.
enum RoomState : int32_t {
  kRoomStateIdle = 0,
  kRoomStateJoining = 1,
  kRoomStateJoinSent = 2,
  kRoomStateJoined = 3,
  kRoomStateDisconnected = 4,
  kRoomStateJoinFailed = 5,
  kRoomStateLeft = 6,
  kRoomStateDestroyed = 7,
};

class RoomStateObserver {
 public:
  virtual ~RoomStateObserver() = default;
  virtual void OnStateChanged(const std::string& room_id, const std::string& user_id,
                              int32_t state) = 0;
  virtual void OnSessionChanged(const std::string& room_id, const std::string& session_id) = 0;
};

// Engine-wide room settings, in the order the configuration manager knows
// them. The defaults do nothing.
class RoomSettingsObserver {
 public:
  virtual ~RoomSettingsObserver() = default;
  virtual void SetPublishFallbackOption(int32_t /*option*/) {}
  virtual void SetBusinessId(const std::string& /*business_id*/) {}
  virtual void SetSubscribeFallbackOption(int32_t /*option*/) {}
  virtual void OnNetworkTypeChanged(int32_t /*network_type*/) {}
  virtual void SetRemoteUserPriority(const std::string& /*room_id*/,
                                     const std::string& /*user_id*/, int32_t /*priority*/) {}
  virtual void SetRemoteAudioPlaybackVolume(const std::string& /*room_id*/,
                                            const std::string& /*user_id*/, int32_t /*volume*/) {}
  virtual void SetFgLabels(const std::string& /*labels*/) {}
  virtual void SetSharedSourceUserId(const std::string& /*user_id*/) {}
  virtual void SetSharedStreamId(const std::string& /*stream_id*/, uint8_t /*flag*/) {}
  virtual void SetUserWorkerType(int32_t /*type*/) {}
  virtual void OnGameRtcMessage(const std::string& /*room_id*/,
                                const std::string& /*business_type*/,
                                const std::string& /*message*/) {}
  virtual void SetRemoteVideoConfig(const std::string& /*user_id*/,
                                    const RemoteVideoConfig& /*config*/) {}
  virtual void SetOnDemandEnabled(bool /*enabled*/) {}
};

// Notifications of the session multiplexer. The defaults do nothing.
class SessionMuxObserver {
 public:
  virtual ~SessionMuxObserver() = default;
  virtual void OnIceConnectionChange(int32_t /*state*/, int32_t /*second_state*/) {}
  virtual void OnSdpOfferCreateInAdvance(int32_t /*status*/, const std::string& /*offer*/,
                                         const std::string& /*connection_id*/) {}
  // One report of the audio levels; on the worker queue.
  virtual void OnAudioLevelReport(const AudioLevelReport& /*report*/) {}
};

// What the room configuration manager asks of the session multiplexer
// (component 30) when signaling connects or reconnects; on the worker queue.
class SessionMuxControl {
 public:
  virtual ~SessionMuxControl() = default;
  // The connection id every later offer and peer connection carries.
  virtual void SetConnId(const std::string& connection_id) = 0;
  // Makes the peer connection and its offer made in advance anew.
  virtual void RecreateIfStarted() = 0;
};

// How the room configuration manager reaches each room base.
class RoomConnectionObserver {
 public:
  virtual ~RoomConnectionObserver() = default;
  // 0 disconnected, 1 connecting, 2 reconnecting, 3 connected, 4 reconnected,
  // 5 failed; other values are ignored.
  virtual void OnConnectionStateChanged(int32_t state, const std::string& connection_id) = 0;
  virtual void OnIceConnectionChange(int32_t state, int32_t second_state) = 0;
  virtual void OnIceInterrupted(bool interrupted) = 0;
  virtual void OnSdpOfferStatus(int32_t status, const std::string& offer) = 0;
  virtual void OnSdpOfferCreateInAdvance(int32_t status, const std::string& offer,
                                         const std::string& connection_id) = 0;
  virtual void OnAudioLevelReport(const AudioLevelReport& report) = 0;
};

}  // namespace vedodado
