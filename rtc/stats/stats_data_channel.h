// StatsDataChannel: counts the real-time messages of one engine (room
// messages, and user messages to a peer in a room, a peer outside any room
// or the application server) and turns the counters into message statistics
// records once per period. Recording calls come from any thread; one mutex
// guards every table. The statistics report controller owns it, the
// statistics cache reads it, senders and receivers hold weak references.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/signaling/rtm/message_stats_observer.h"
#include "rtc/stats/stream_stats_records.h"

namespace vedodado {

// One record per peer, scope and config.
struct DcUserMessage {
  StatsOptional<std::string> dc_peer_user_id;
  StatsOptional<int64_t> dc_send_total, dc_recv_total, dc_ack_total, dc_rtt_sum, dc_net_delay_sum,
      dc_s2s_sum, dc_s2e_sum, dc_reserved1, dc_reserved2, dc_rtt_min, dc_rtt_max;
  StatsOptional<int32_t> dc_scope, dc_fail_total, dc_fail_code1, dc_fail_code2, dc_fail_code3,
      dc_fail_code4, dc_fail_code102, dc_rtt_le100, dc_rtt_le200, dc_rtt_le400, dc_rtt_le1000,
      dc_send_binary;
  StatsOptional<std::string> dc_room_id, dc_user_id;
  StatsOptional<int32_t> dc_config;
  StatsOptional<int64_t> dc_send_bytes, dc_recv_bytes;
};

// One record per room.
struct DcRoomMessage {
  StatsOptional<std::string> dc_room_id;
  StatsOptional<int64_t> dc_send_total, dc_ack_total, dc_rtt_sum, dc_reserved1, dc_reserved2,
      dc_rtt_min, dc_rtt_max;
  StatsOptional<int32_t> dc_fail_total, dc_fail_code102, dc_rtt_le100, dc_rtt_le200, dc_rtt_le400,
      dc_rtt_le1000, dc_send_binary;
  StatsOptional<std::string> dc_user_id;
  StatsOptional<int32_t> dc_config;
  StatsOptional<int64_t> dc_send_bytes, dc_recv_bytes;
};

class StatsDataChannel : public MessageStatsObserver {
 public:
  StatsDataChannel() = default;
  virtual ~StatsDataChannel() = default;
  StatsDataChannel(const StatsDataChannel&) = delete;
  StatsDataChannel& operator=(const StatsDataChannel&) = delete;

  virtual void OnUserMessageSend(std::string peer_user_id, std::string local_user_id,
                                 std::string room_id, int64_t send_time_ms, int64_t message_id,
                                 int32_t scope, bool binary, int32_t size, int32_t config);
  virtual void OnUserMessageSendSuccess(std::string peer_user_id, std::string unused,
                                        int64_t rtt_ms, int64_t s2e_ms, int64_t s2s_ms,
                                        int64_t message_id, int32_t scope, int32_t config);
  virtual void OnUserMessageSendFail(std::string peer_user_id, std::string unused,
                                     int64_t message_id, int32_t scope, int32_t code,
                                     int32_t config);
  virtual void OnUserMessageRecv(std::string peer_user_id, std::string local_user_id,
                                 std::string room_id, int64_t recv_time_ms, int32_t scope,
                                 int32_t size, int32_t config);
  virtual void OnRoomMessageSend(std::string local_user_id, std::string room_id,
                                 int64_t send_time_ms, int64_t message_id, bool binary,
                                 int32_t size);
  virtual void OnRoomMessageSendSuccess(std::string room_id, int64_t rtt_ms, int64_t message_id);
  virtual void OnRoomMessageSendFail(std::string room_id, int64_t message_id, int32_t code);
  virtual void OnRoomMessageRecv(std::string sender_user_id, std::string local_user_id,
                                 std::string room_id, int64_t recv_time_ms, int32_t size);

  // The messaging manager's messages (user, server and room messages on the
  // messaging path) count as user messages of their scope.
  void OnMessageSent(const std::string& to, const std::string& from, const std::string& room,
                     int64_t time_ms, int64_t message_id, int32_t kind, bool binary, int32_t size,
                     int32_t config) override {
    OnUserMessageSend(to, from, room, time_ms, message_id, kind, binary, size, config);
  }
  void OnMessageAcknowledged(const std::string& to, const std::string& extra, int64_t elapsed_ms,
                             int64_t s2e_time, int64_t s2s_time, int64_t message_id, int32_t kind,
                             int32_t path) override {
    OnUserMessageSendSuccess(to, extra, elapsed_ms, s2e_time, s2s_time, message_id, kind, path);
  }
  void OnMessageFailed(const std::string& to, const std::string& extra, int64_t message_id,
                       int32_t kind, int32_t error, int32_t path) override {
    OnUserMessageSendFail(to, extra, message_id, kind, error, path);
  }
  void OnMessageReceived(const std::string& from, const std::string& to, const std::string& extra,
                         int64_t now_ms, int32_t kind, int32_t size, int32_t path) override {
    OnUserMessageRecv(from, to, extra, now_ms, kind, size, path);
  }

  // Appends one record per active entry, logs the received room messages
  // and clears the counters when anything came out.
  void GetDocObject(std::vector<DcUserMessage>& users, std::vector<DcRoomMessage>& rooms);

 private:
  struct MessageCounters {
    int32_t sent = 0, sent_binary = 0, acked = 0, failed = 0, received = 0;
    int32_t fail_code1 = 0, fail_code2 = 0, fail_code3 = 0, fail_code4 = 0, fail_code102 = 0;
    int64_t rtt_sum = 0, net_delay_sum = 0, s2s_sum = 0, s2e_sum = 0;
    int32_t rtt_le100 = 0, rtt_le200 = 0, rtt_le400 = 0, rtt_le1000 = 0;
    int64_t rtt_min = 0, rtt_max = 0;
    std::string local_user_id, room_id, sender_user_id;
    uint32_t sent_bytes = 0, received_bytes = 0;
  };
  using UserTable = std::map<std::string, std::map<int32_t, MessageCounters>>;

  static void CountSuccess(MessageCounters& c, int64_t rtt_ms);
  UserTable& TableOf(int32_t config);
  MessageCounters& UserEntry(int32_t config, const std::string& peer, int32_t scope,
                             const std::string& local_user_id, const std::string& room_id);
  void ResetCounters();

  std::mutex mutex_;
  UserTable user_tables_[3];
  std::map<std::string, MessageCounters> rooms_;
  std::map<std::string, std::map<std::string, MessageCounters>> room_receives_;
};

}  // namespace vedodado
