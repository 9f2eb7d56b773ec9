// Constant name tables of the engine kit, the peer-to-peer session reports
// and the transcoding control messengers, valid from library load.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vedodado {

// Name of a network type (-1 "NetworkTypeUnknown" ... 6 "NetworkTypeMobile5G");
// nullopt outside the table.
std::optional<std::string_view> NetworkTypeName(int32_t type);

// Names of the peer-to-peer restart reasons (0..5) and stop reasons (0..11)
// in the session's reports; "unknown" for a value outside the table.
std::string_view P2PRestartReasonName(int32_t reason);
std::string_view P2PStopReasonName(int32_t reason);

// Status names of a transcoding control messenger (0..2); nullopt outside.
std::optional<std::string_view> TranscodingControlStatusName(int32_t status);
// Media processor events handled by the server-side messenger, in order.
inline constexpr std::string_view kTranscodeEventNames[4] = {
    "TranscodeStarted", "TranscodeStoped", "TranscodeUpdated", "TranscodeStateChanged"};
// Protocol version written as "protocol" inside "control".
inline constexpr std::string_view kTranscodingControlProtocolVersion = "2.0";

// Text-to-text registry of a transcoding control messenger; starts empty.
class TranscodingRegistry {
 public:
  void Set(const std::string& key, const std::string& value);
  std::optional<std::string> Find(const std::string& key) const;
  bool Erase(const std::string& key);
  size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> entries_;
};

// The two process-wide registries: server-side and local messenger.
TranscodingRegistry& ServerTranscodingRegistry();
TranscodingRegistry& LocalTranscodingRegistry();

}  // namespace vedodado
