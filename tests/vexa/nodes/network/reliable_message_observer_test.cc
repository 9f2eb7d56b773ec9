// The reliable message channel adapter: envelope out, envelope in, refusals
// and detaching from the channel.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "src/vexa/base/vx_json.h"
#include "src/vexa/core/vx_reliable_message.h"
#include "src/vexa/nodes/network/rtp_transport/network_transport/vx_reliable_message_observer.h"

namespace vexa {
namespace {

class FakeChannel : public VXReliableMessageChannel {
 public:
  bool send(const std::string& text, Completion completion) override {
    sent.push_back(text);
    completion_given = static_cast<bool>(completion);
    return true;
  }
  void set_message_callback(MessageCallback cb) override { callback = std::move(cb); }
  void Deliver(const std::string& text) {
    if (callback) callback(text);
  }

  std::vector<std::string> sent;
  bool completion_given = false;
  MessageCallback callback;
};

TEST(ReliableMessageObserverTest, SendsOneStyledEnvelope) {
  FakeChannel channel;
  VXReliableMessageObserver observer(&channel);
  VXMultiSliceReliableMessage message;  // value false, still sent as "true"
  ASSERT_TRUE(observer.send_reliable_message("MultiSliceStream", message.serialize()));
  ASSERT_EQ(channel.sent.size(), 1u);
  EXPECT_FALSE(channel.completion_given);
  const std::string& text = channel.sent[0];
  EXPECT_NE(text.find('\n'), std::string::npos);  // styled, several lines
  EXPECT_LT(text.find("\"data\""), text.find("\"type\""));
  Json::Value parsed;
  ASSERT_TRUE(JsonParse(text, parsed));
  EXPECT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed["type"].asString(), "MultiSliceStream");
  EXPECT_EQ(parsed["data"].asString(), "true");
  VXReliableMessageObserver unbound(nullptr);
  EXPECT_FALSE(unbound.send_reliable_message("MultiSliceStream", "true"));
}

TEST(ReliableMessageObserverTest, UnwrapsEnvelopes) {
  FakeChannel channel;
  VXReliableMessageObserver observer(&channel);
  std::vector<std::pair<std::string, std::string>> received;
  channel.Deliver(R"({"type":"RSCP","data":"[]"})");  // no handler yet: dropped
  observer.set_message_handler(
      [&](const std::string& type, const std::string& data) { received.emplace_back(type, data); });
  struct Case {
    const char* text;
    bool delivered;
    const char* data;
  };
  const Case cases[] = {
      {R"({"type":"VideoChangeCodec","data":5})", true, "5"},
      {R"({"type":"MultiSliceStream","data":true})", true, "true"},
      {R"({"data":"true"})", false, ""},
      {R"({"type":{},"data":"true"})", false, ""},
      {R"({"type":"x","data":null})", false, ""},
      {"not json", false, ""},
  };
  for (const Case& c : cases) {
    received.clear();
    channel.Deliver(c.text);
    ASSERT_EQ(received.size(), c.delivered ? 1u : 0u) << c.text;
    if (c.delivered) EXPECT_EQ(received[0].second, c.data) << c.text;
  }
  VXMultiSliceReliableMessage multi;
  channel.Deliver(R"({"type":"MultiSliceStream","data":true})");
  EXPECT_TRUE(multi.parse(received.back().second));
}

TEST(ReliableMessageObserverTest, DestructionDetachesFromTheChannel) {
  FakeChannel channel;
  int calls = 0;
  {
    VXReliableMessageObserver observer(&channel);
    observer.set_message_handler([&](const std::string&, const std::string&) { ++calls; });
    channel.Deliver(R"({"type":"a","data":"b"})");
  }
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(static_cast<bool>(channel.callback));
  channel.Deliver(R"({"type":"a","data":"b"})");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vexa
