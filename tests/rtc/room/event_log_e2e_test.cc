// A join through the local test service on 127.0.0.1 with the real engine:
// its event reporter records the configuration, access, connection,
// signaling, join and leave events in that order with their fields; an
// independent reader (python3-protobuf) decodes every record; and no record
// carries the token, a password or a signature, checked on the bytes.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/child_process.h"
#include "tests/rtc/room/e2e_service_support.h"

#ifndef EVENT_LOG_E2E_CLIENT
#error "EVENT_LOG_E2E_CLIENT names the client program"
#endif

namespace vedodado {
namespace {

using testing::ChildProcess;
using testing::ParseJson;
using testing::RemoveServiceState;
using testing::StartLocalService;
using testing::Transcript;

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Where a secret's key is followed by a value, the value must be masked.
std::string UnmaskedSecret(const std::string& bytes) {
  std::string lower = bytes;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* key : {"token", "signature", "password", "pwd", "authorization"}) {
    for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
      size_t p = at + std::string(key).size();
      size_t skipped = 0;
      while (p < lower.size() && skipped < 4 &&
             (lower[p] == '"' || lower[p] == '\\' || lower[p] == ' ' || lower[p] == '\'')) {
        ++p;
        ++skipped;
      }
      if (p >= lower.size() || (lower[p] != ':' && lower[p] != '=')) continue;
      ++p;
      while (p < lower.size() && (lower[p] == '"' || lower[p] == '\\' || lower[p] == ' ')) ++p;
      if (lower.compare(p, 3, "***") != 0) return bytes.substr(at, 40);
    }
  }
  return std::string();
}

// 64-bit integers come as JSON strings, the others as numbers.
int64_t EventLogNumber(const Json::Value& value) {
  if (value.isString()) return std::strtoll(value.asCString(), nullptr, 10);
  return value.isNumeric() ? value.asInt64() : -1;
}

class EventLogJoinTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (service_) service_->Terminate();
    if (HasFailure()) return;
    for (const std::string& f : {trace_, records_, log_}) std::remove(f.c_str());
    RemoveServiceState(state_dir_);
  }

  std::unique_ptr<ChildProcess> service_;
  const std::string suffix_ = std::to_string(getpid());
  const std::string trace_ = "event_log_e2e_trace_" + suffix_ + ".jsonl";
  const std::string state_dir_ = "event_log_e2e_state_" + suffix_;
  const std::string records_ = "event_log_e2e_records_" + suffix_ + ".txt";
  const std::string log_ = "event_log_e2e_client_" + suffix_ + ".log";
};

TEST_F(EventLogJoinTest, JoinAndLeaveAreRecordedInOrderAndDecodeWithoutSecrets) {
  service_ = std::make_unique<ChildProcess>();
  const Json::Value info = StartLocalService(
      *service_, {"--nodes", "1", "--trace", trace_, "--state-dir", state_dir_});
  ASSERT_GT(info["http_port"].asInt(), 0);

  ChildProcess client;
  ASSERT_TRUE(testing::StartServiceClient(client, EVENT_LOG_E2E_CLIENT, info,
                                          {"log-room", "alice", records_}, log_));
  ASSERT_EQ("state alice 0", client.WaitForLine("state alice 0")) << Transcript(client);
  ASSERT_TRUE(client.Send("leave"));
  ASSERT_EQ("left", client.WaitForLine("left")) << Transcript(client);
  ASSERT_TRUE(client.Send("quit"));
  ASSERT_EQ("done", client.WaitForLine("done")) << Transcript(client);

  // The raw records: no token, and every secret key's value masked.
  std::ifstream in(records_);
  std::vector<std::pair<int, std::string>> raw;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    int event_id = -1;
    std::string hex;
    fields >> event_id >> hex;
    raw.emplace_back(event_id, FromHex(hex));
  }
  ASSERT_FALSE(raw.empty());
  for (const auto& [event_id, bytes] : raw) {
    EXPECT_EQ(std::string::npos, bytes.find("e2e-token")) << "event " << event_id;
    EXPECT_EQ("", UnmaskedSecret(bytes)) << "event " << event_id;
  }

  // The independent reader decodes every record.
  const std::string decoded = records_ + ".json";
  const std::string command = "/usr/bin/python3 " + std::string(CORVANE_SOURCE_DIR) +
                              "/tests/rtc/util/event_log_decode.py records " + records_ + " > " +
                              decoded;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream json_in(decoded);
  std::vector<Json::Value> records;
  for (std::string line; std::getline(json_in, line);) records.push_back(ParseJson(line));
  std::remove(decoded.c_str());
  ASSERT_EQ(raw.size(), records.size());

  // Numbered from 0 without gaps; each payload is the event key's.
  std::map<std::string, size_t> first;
  for (size_t i = 0; i < records.size(); ++i) {
    const Json::Value& r = records[i];
    EXPECT_EQ(static_cast<int64_t>(i), EventLogNumber(r["sequence"]));
    EXPECT_EQ(r["event_id"].asInt(), r["key"].asInt());
    first.emplace(r["payload"].asString(), i);
  }
  auto index = [&](const char* payload) {
    auto it = first.find(payload);
    return it == first.end() ? records.size() : it->second;
  };
  // The first record of a payload that matches.
  auto find = [&](const char* payload, const char* field, int64_t value) {
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i]["payload"].asString() == payload &&
          EventLogNumber(records[i]["fields"][field]) == value) {
        return i;
      }
    }
    return records.size();
  };
  // Configuration and access are fetched while the connection starts; each
  // request precedes its response, and both end before the signaling
  // connection is up; the join request follows, then the join and the leave.
  const size_t config_request = find("rtc_get_config", "type", 0);
  const size_t config_response = find("rtc_get_config", "type", 1);
  const size_t access_request = find("rtc_get_access", "type", 0);
  const size_t access_response = find("rtc_get_access", "code", 200);
  const size_t connecting = find("rtc_pre_connection", "connect_event", 0);
  const size_t connected = find("rtc_pre_connection", "connect_event", 1);
  const size_t join_signaling = find("rtc_signaling", "signaling_event", 0);
  const std::vector<std::vector<std::pair<const char*, size_t>>> chains = {
      {{"config request", config_request}, {"config response", config_response},
       {"connected", connected}},
      {{"connecting", connecting}, {"access request", access_request},
       {"access response", access_response}, {"connected", connected},
       {"join request", join_signaling}, {"join", index("rtc_join_room")},
       {"leave", index("rtc_leave_room")}},
  };
  for (const auto& chain : chains) {
    for (size_t i = 0; i < chain.size(); ++i) {
      EXPECT_LT(chain[i].second, records.size()) << chain[i].first << " missing";
      if (i > 0) EXPECT_LT(chain[i - 1].second, chain[i].second) << chain[i].first;
    }
  }
  if (HasFailure()) return;

  const Json::Value& config = records[config_response]["fields"];
  EXPECT_EQ(200, EventLogNumber(config["code"]));
  EXPECT_NE(std::string::npos, config["host"].asString().find("127.0.0.1"));
  EXPECT_TRUE(config.isMember("elapsed_ms"));
  EXPECT_FALSE(config["config_id"].asString().empty());
  const Json::Value& access = records[access_response]["fields"];
  EXPECT_NE(std::string::npos, access["host"].asString().find("127.0.0.1"));
  EXPECT_FALSE(access["connect_session_id"].asString().empty());
  const Json::Value& join = records[index("rtc_join_room")]["fields"];
  EXPECT_EQ("log-room", join["room_info"]["room_id"].asString());
  EXPECT_EQ("alice", join["room_info"]["user_id"].asString());
  EXPECT_EQ(32u, join["room_info"]["rtc_session_id"].asString().size());
  EXPECT_TRUE(join.isMember("elapsed_ms"));
  const Json::Value& leave = records[index("rtc_leave_room")]["fields"];
  EXPECT_EQ("log-room", leave["room_info"]["room_id"].asString());
  EXPECT_TRUE(leave.isMember("elapsed_ms"));
  const Json::Value& signaling = records[join_signaling]["fields"];
  EXPECT_EQ("log-room", signaling["room_info"]["room_id"].asString());
  EXPECT_NE(std::string::npos, signaling["message"].asString().find("\"Authorization\":\"***\""));
  EXPECT_EQ("connected", records[connected]["fields"]["message"].asString());
}

}  // namespace
}  // namespace vedodado
