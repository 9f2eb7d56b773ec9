#include "rtc/stats/stats_data_channel.h"

#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {

StatsDataChannel::UserTable& StatsDataChannel::TableOf(int32_t config) {
  return user_tables_[config == 1 ? 1 : config == 2 ? 2 : 0];
}

StatsDataChannel::MessageCounters& StatsDataChannel::UserEntry(int32_t config,
                                                               const std::string& peer,
                                                               int32_t scope,
                                                               const std::string& local_user_id,
                                                               const std::string& room_id) {
  auto& scopes = TableOf(config)[peer];
  auto it = scopes.find(scope);
  if (it == scopes.end()) {
    MessageCounters c;
    c.local_user_id = local_user_id;
    c.room_id = room_id;
    it = scopes.emplace(scope, std::move(c)).first;
  }
  return it->second;
}

void StatsDataChannel::CountSuccess(MessageCounters& c, int64_t rtt_ms) {
  ++c.acked;
  c.rtt_sum += rtt_ms;
  const int64_t half = rtt_ms / 2;
  if (half <= 100) ++c.rtt_le100;
  if (half <= 200) ++c.rtt_le200;
  if (half <= 400) ++c.rtt_le400;
  if (half <= 1000) ++c.rtt_le1000;
  if (c.rtt_min == 0 || rtt_ms < c.rtt_min) c.rtt_min = rtt_ms;
  if (c.rtt_max == 0 || rtt_ms > c.rtt_max) c.rtt_max = rtt_ms;
}

void StatsDataChannel::OnUserMessageSend(std::string peer_user_id, std::string local_user_id,
                                         std::string room_id, int64_t, int64_t, int32_t scope,
                                         bool binary, int32_t size, int32_t config) {
  std::lock_guard<std::mutex> lock(mutex_);
  MessageCounters& c = UserEntry(config, peer_user_id, scope, local_user_id, room_id);
  ++c.sent;
  if (binary) ++c.sent_binary;
  c.sent_bytes += static_cast<uint32_t>(size);
}

void StatsDataChannel::OnUserMessageSendSuccess(std::string peer_user_id, std::string,
                                                int64_t rtt_ms, int64_t s2e_ms, int64_t s2s_ms,
                                                int64_t, int32_t scope, int32_t config) {
  std::lock_guard<std::mutex> lock(mutex_);
  MessageCounters& c = UserEntry(config, peer_user_id, scope, "", "");
  if ((s2e_ms != 0 || s2s_ms != 0) && rtt_ms - s2e_ms - s2s_ms > 0)
    c.net_delay_sum += rtt_ms - s2e_ms - s2s_ms;
  c.s2s_sum += s2s_ms;
  c.s2e_sum += s2e_ms;
  CountSuccess(c, rtt_ms);
}

void StatsDataChannel::OnUserMessageSendFail(std::string peer_user_id, std::string, int64_t,
                                             int32_t scope, int32_t code, int32_t config) {
  std::lock_guard<std::mutex> lock(mutex_);
  MessageCounters& c = UserEntry(config, peer_user_id, scope, "", "");
  ++c.failed;
  switch (code) {
    case 1:
      ++c.fail_code1;
      break;
    case 2:
      ++c.fail_code2;
      break;
    case 3:
      ++c.fail_code3;
      break;
    case 4:
      ++c.fail_code4;
      break;
    case 102:
      ++c.fail_code102;
      break;
    default:
      break;
  }
}

void StatsDataChannel::OnUserMessageRecv(std::string peer_user_id, std::string local_user_id,
                                         std::string room_id, int64_t, int32_t scope,
                                         int32_t size, int32_t config) {
  std::lock_guard<std::mutex> lock(mutex_);
  MessageCounters& c = UserEntry(config, peer_user_id, scope, local_user_id, room_id);
  ++c.received;
  c.received_bytes += static_cast<uint32_t>(size);
}

void StatsDataChannel::OnRoomMessageSend(std::string local_user_id, std::string room_id, int64_t,
                                         int64_t, bool binary, int32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = rooms_.find(room_id);
  if (it == rooms_.end()) {
    MessageCounters c;
    c.local_user_id = local_user_id;
    c.room_id = room_id;
    it = rooms_.emplace(room_id, std::move(c)).first;
  }
  MessageCounters& c = it->second;
  ++c.sent;
  if (binary) ++c.sent_binary;
  c.sent_bytes += static_cast<uint32_t>(size);
}

void StatsDataChannel::OnRoomMessageSendSuccess(std::string room_id, int64_t rtt_ms, int64_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = rooms_.find(room_id);
  if (it != rooms_.end()) CountSuccess(it->second, rtt_ms);
}

void StatsDataChannel::OnRoomMessageSendFail(std::string room_id, int64_t, int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = rooms_.find(room_id);
  if (it == rooms_.end()) return;
  ++it->second.failed;
  if (code == 102) ++it->second.fail_code102;
}

void StatsDataChannel::OnRoomMessageRecv(std::string sender_user_id, std::string local_user_id,
                                         std::string room_id, int64_t, int32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& senders = room_receives_[room_id];
  auto it = senders.find(sender_user_id);
  if (it == senders.end()) {
    MessageCounters c;
    c.local_user_id = local_user_id;
    c.room_id = room_id;
    c.sender_user_id = sender_user_id;
    it = senders.emplace(sender_user_id, std::move(c)).first;
  }
  ++it->second.received;
  it->second.received_bytes += static_cast<uint32_t>(size);
}

void StatsDataChannel::GetDocObject(std::vector<DcUserMessage>& users,
                                    std::vector<DcRoomMessage>& rooms) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t users_before = users.size();
  const size_t rooms_before = rooms.size();
  for (int32_t config = 0; config < 3; ++config) {
    for (const auto& [peer, scopes] : user_tables_[config]) {
      for (const auto& [scope, c] : scopes) {
        if (c.sent <= 0 && c.received <= 0 && c.acked <= 0) continue;
        DcUserMessage m;
        m.dc_peer_user_id = MakeStatsOptional(peer);
        m.dc_send_total = MakeStatsOptional<int64_t>(c.sent);
        m.dc_recv_total = MakeStatsOptional<int64_t>(c.received);
        m.dc_ack_total = MakeStatsOptional<int64_t>(c.acked);
        m.dc_rtt_sum = MakeStatsOptional(c.rtt_sum);
        m.dc_net_delay_sum = MakeStatsOptional(c.net_delay_sum);
        m.dc_s2s_sum = MakeStatsOptional(c.s2s_sum);
        m.dc_s2e_sum = MakeStatsOptional(c.s2e_sum);
        m.dc_rtt_min = MakeStatsOptional(c.rtt_min);
        m.dc_rtt_max = MakeStatsOptional(c.rtt_max);
        m.dc_scope = MakeStatsOptional(scope);
        m.dc_fail_total = MakeStatsOptional(c.failed);
        if (c.failed > 0) {
          m.dc_fail_code1 = MakeStatsOptional(c.fail_code1);
          m.dc_fail_code2 = MakeStatsOptional(c.fail_code2);
          m.dc_fail_code3 = MakeStatsOptional(c.fail_code3);
          m.dc_fail_code4 = MakeStatsOptional(c.fail_code4);
          m.dc_fail_code102 = MakeStatsOptional(c.fail_code102);
        }
        if (c.acked > 0) {
          m.dc_rtt_le100 = MakeStatsOptional(c.rtt_le100);
          m.dc_rtt_le200 = MakeStatsOptional(c.rtt_le200);
          m.dc_rtt_le400 = MakeStatsOptional(c.rtt_le400);
          m.dc_rtt_le1000 = MakeStatsOptional(c.rtt_le1000);
        }
        m.dc_send_binary = MakeStatsOptional(c.sent_binary);
        m.dc_room_id = MakeStatsOptional(c.room_id);
        m.dc_user_id = MakeStatsOptional(c.local_user_id);
        m.dc_config = MakeStatsOptional(config + 1);
        m.dc_send_bytes = MakeStatsOptional<int64_t>(c.sent_bytes);
        m.dc_recv_bytes = MakeStatsOptional<int64_t>(c.received_bytes);
        users.push_back(std::move(m));
      }
    }
  }
  for (const auto& [room_id, c] : rooms_) {
    if (c.sent <= 0 && c.acked <= 0) continue;
    DcRoomMessage m;
    m.dc_room_id = MakeStatsOptional(room_id);
    m.dc_send_total = MakeStatsOptional<int64_t>(c.sent);
    m.dc_ack_total = MakeStatsOptional<int64_t>(c.acked);
    m.dc_rtt_sum = MakeStatsOptional(c.rtt_sum);
    m.dc_rtt_min = MakeStatsOptional(c.rtt_min);
    m.dc_rtt_max = MakeStatsOptional(c.rtt_max);
    m.dc_fail_total = MakeStatsOptional(c.failed);
    if (c.failed > 0) m.dc_fail_code102 = MakeStatsOptional(c.fail_code102);
    if (c.acked > 0) {
      m.dc_rtt_le100 = MakeStatsOptional(c.rtt_le100);
      m.dc_rtt_le200 = MakeStatsOptional(c.rtt_le200);
      m.dc_rtt_le400 = MakeStatsOptional(c.rtt_le400);
      m.dc_rtt_le1000 = MakeStatsOptional(c.rtt_le1000);
    }
    m.dc_send_binary = MakeStatsOptional(c.sent_binary);
    m.dc_user_id = MakeStatsOptional(c.local_user_id);
    m.dc_config = MakeStatsOptional<int32_t>(1);
    m.dc_send_bytes = MakeStatsOptional<int64_t>(c.sent_bytes);
    rooms.push_back(std::move(m));
  }
  bool logged = false;
  for (const auto& [room_id, senders] : room_receives_) {
    for (const auto& [sender, c] : senders) {
      if (c.received <= 0) continue;
      logged = true;
      LogMessage(2, VD_FROM_HERE, "StatsDataChannel::GetDocObject", "Rtm")
          << "room message received" << ": " << ", local user id: " << c.local_user_id
          << ", peer_user_id: " << sender << ", room_id: " << room_id
          << ", dc_recv_total: " << c.received << ", dc_recv_bytes: " << c.received_bytes;
    }
  }
  if (users.size() != users_before || rooms.size() != rooms_before || logged) ResetCounters();
}

void StatsDataChannel::ResetCounters() {
  auto clear = [](MessageCounters& c) {
    MessageCounters fresh;
    fresh.local_user_id = std::move(c.local_user_id);
    fresh.room_id = std::move(c.room_id);
    fresh.sender_user_id = std::move(c.sender_user_id);
    c = std::move(fresh);
  };
  for (UserTable& table : user_tables_)
    for (auto& [peer, scopes] : table)
      for (auto& [scope, c] : scopes) clear(c);
  for (auto& [room, c] : rooms_) clear(c);
  for (auto& [room, senders] : room_receives_)
    for (auto& [sender, c] : senders) clear(c);
}

}  // namespace vedodado
