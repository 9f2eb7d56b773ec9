// The message statistics observer the real-time messaging manager tells
// about the messages it sends, gets receipts for and receives. Held by weak
// reference; its implementation guards its own state (any thread).
#pragma once

#include <cstdint>
#include <string>

namespace vedodado {

class MessageStatsObserver {
 public:
  virtual ~MessageStatsObserver() = default;

  // kind: 0 room message, 1 user message, 2 server message; config and path:
  // 0 signaling path, 1 and 2 direct path.
  virtual void OnMessageSent(const std::string& to, const std::string& from,
                             const std::string& room, int64_t time_ms, int64_t message_id,
                             int32_t kind, bool binary, int32_t size, int32_t config) = 0;
  virtual void OnMessageAcknowledged(const std::string& to, const std::string& extra,
                                     int64_t elapsed_ms, int64_t s2e_time, int64_t s2s_time,
                                     int64_t message_id, int32_t kind, int32_t path) = 0;
  virtual void OnMessageFailed(const std::string& to, const std::string& extra,
                               int64_t message_id, int32_t kind, int32_t error,
                               int32_t path) = 0;
  virtual void OnMessageReceived(const std::string& from, const std::string& to,
                                 const std::string& extra, int64_t now_ms, int32_t kind,
                                 int32_t size, int32_t path) = 0;
};

}  // namespace vedodado
