// The SCTP data channel's wire forms (establishment messages, payload
// protocol identifiers, stack notifications) against hand-made bytes, and
// the data channel's state machine against a recording provider.
#include "rtc/signaling/channel/sctp_data_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vedodado::testing {
namespace {

TEST(SctpMessagesTest, OpenMessagesReadFromHandMadeBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    std::string label, protocol;
    bool ordered;
    int32_t max_retransmits, max_retransmit_time;
  };
  const Case cases[] = {
      {"reliable ordered", {3, 0x00, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 'h', 'i', 'p'}, true, "hi", "p",
       true, -1, -1},
      {"reliable unordered, no label", {3, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, "", "", false,
       -1, -1},
      {"partial retransmit", {3, 0x01, 0, 0, 0, 0, 0, 5, 0, 1, 0, 0, 'x'}, true, "x", "", true, 5,
       -1},
      {"partial timed unordered", {3, 0x82, 0, 0, 0, 0, 0x01, 0x2C, 0, 0, 0, 0}, true, "", "", false,
       -1, 300},
      {"trailing bytes are ignored", {3, 0x00, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 'a', 'z'}, true, "a", "",
       true, -1, -1},
      {"header too short", {3, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, "", "", true, -1, -1},
      {"label past the end", {3, 0x00, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 'a', 'b'}, false, "", "", true, -1, -1},
      {"protocol past the end", {3, 0x00, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 'a'}, false, "", "", true, -1, -1},
      {"unknown channel type", {3, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, "", "", true, -1, -1},
      {"limit beyond 31 bits", {3, 0x01, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}, false, "", "", true, -1, -1},
      {"an ACK is no OPEN", {2}, false, "", "", true, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string label = "unchanged";
    SctpDataChannelInit init;
    init.id = 9;
    const bool ok = ParseDataChannelOpenMessage(c.bytes.data(), c.bytes.size(), &label, &init);
    ASSERT_EQ(ok, c.ok);
    EXPECT_EQ(IsOpenMessage(c.bytes.data(), c.bytes.size()), c.bytes[0] == 3);
    if (!ok) continue;
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(init.protocol, c.protocol);
    EXPECT_EQ(init.ordered, c.ordered);
    EXPECT_EQ(init.max_retransmits, c.max_retransmits);
    EXPECT_EQ(init.max_retransmit_time, c.max_retransmit_time);
    EXPECT_EQ(init.id, 9) << "the id comes from the stream, not the message";
    // Written back, the message is the same bytes (without trailing ones).
    std::vector<uint8_t> written;
    ASSERT_TRUE(WriteDataChannelOpenMessage(label, init, &written));
    EXPECT_EQ(written, std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + written.size()));
    EXPECT_EQ(written.size(), 12 + c.label.size() + c.protocol.size());
  }
  EXPECT_EQ(WriteDataChannelOpenAckMessage(), std::vector<uint8_t>{2});
  const uint8_t ack[] = {2, 0};
  EXPECT_TRUE(IsOpenAckMessage(ack, 1));
  EXPECT_FALSE(IsOpenAckMessage(ack, 2));
  std::vector<uint8_t> out;
  EXPECT_FALSE(WriteDataChannelOpenMessage(std::string(0x10000, 'l'), SctpDataChannelInit(), &out));
}

TEST(SctpMessagesTest, PayloadProtocolIdentifiers) {
  struct Case {
    int32_t type;
    size_t size;
    uint32_t ppid;
  };
  for (const Case& c : {Case{1, 4, 50}, Case{2, 4, 51}, Case{2, 0, 56}, Case{3, 4, 53},
                        Case{3, 0, 57}, Case{4, 4, 0}}) {
    EXPECT_EQ(PpidForMessage(c.type, c.size), c.ppid) << c.type << "/" << c.size;
  }
  struct In {
    uint32_t ppid;
    int32_t type;
    bool empty;
  };
  for (const In& c : {In{50, 1, false}, In{51, 2, false}, In{54, 2, false}, In{56, 2, true},
                      In{52, 3, false}, In{53, 3, false}, In{57, 3, true}, In{0, 0, false},
                      In{55, 0, false}}) {
    EXPECT_EQ(MessageTypeForPpid(c.ppid), c.type) << c.ppid;
    EXPECT_EQ(IsEmptyPpid(c.ppid), c.empty) << c.ppid;
  }
}

std::vector<uint8_t> Notification(uint16_t type, uint16_t flags, std::vector<uint16_t> body,
                                  int length_adjust = 0) {
  std::vector<uint8_t> out(8 + body.size() * 2);
  const uint32_t length = static_cast<uint32_t>(static_cast<int>(out.size()) + length_adjust);
  std::memcpy(out.data(), &type, 2);
  std::memcpy(out.data() + 2, &flags, 2);
  std::memcpy(out.data() + 4, &length, 4);
  if (!body.empty()) std::memcpy(out.data() + 8, body.data(), body.size() * 2);
  return out;
}

TEST(SctpMessagesTest, Notifications) {
  using K = SctpNotificationEvent;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    K::Kind kind;
    std::vector<uint16_t> streams;
  };
  // A stream reset event: association id (two 16-bit words), then streams.
  const Case cases[] = {
      {"association up", Notification(1, 0, {1, 0}), K::kAssociationUp, {}},
      {"association restarted", Notification(1, 0, {3, 0}), K::kAssociationUp, {}},
      {"association lost", Notification(1, 0, {2, 0}), K::kAssociationDown, {}},
      {"shutdown complete", Notification(1, 0, {4, 0}), K::kAssociationDown, {}},
      {"cannot start", Notification(1, 0, {5, 0}), K::kAssociationDown, {}},
      {"association change without state", Notification(1, 0, {}), K::kIgnored, {}},
      {"incoming reset", Notification(9, 1, {0, 0, 1, 7}), K::kIncomingStreamsReset, {1, 7}},
      {"outgoing reset", Notification(9, 2, {0, 0, 3}), K::kOutgoingStreamsReset, {3}},
      {"denied reset", Notification(9, 1 | 4, {0, 0, 1}), K::kIgnored, {}},
      {"reset without association id", Notification(9, 1, {0}), K::kIgnored, {}},
      {"length past the bytes", Notification(1, 0, {1, 0}, 2), K::kIgnored, {}},
      {"length below the header", Notification(1, 0, {1, 0}, -6), K::kIgnored, {}},
      {"stream list cut by the length", Notification(9, 1, {0, 0, 1, 7}, -2),
       K::kIncomingStreamsReset, {1}},
      {"other event", Notification(10, 0, {0, 0}), K::kIgnored, {}},
      {"short header", {1, 0, 0}, K::kIgnored, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SctpNotificationEvent event = ParseSctpNotification(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(event.kind, c.kind);
    EXPECT_EQ(event.streams, c.streams);
  }
}

// A provider that records what the channel asks of it.
class RecordingProvider : public SctpDataChannelProviderInterface {
 public:
  bool SendData(const SctpSendParams& params, const rtc::CopyOnWriteBuffer& payload,
                int32_t* result) override {
    if (block) {
      *result = kSctpSendBlock;
      return false;
    }
    sent.push_back({params, std::string(reinterpret_cast<const char*>(payload.data()), payload.size())});
    return true;
  }
  bool ConnectDataChannel(SctpDataChannel* channel) override {
    if (!transport) return false;
    ready_signal.connect(channel, &SctpDataChannel::OnChannelReady);
    data_signal.connect(channel, &SctpDataChannel::OnDataReceived);
    ++connects;
    return true;
  }
  void DisconnectDataChannel(SctpDataChannel* channel) override {
    ready_signal.disconnect(channel);
    data_signal.disconnect(channel);
    ++disconnects;
  }
  void AddSctpDataStream(int sid) override { streams.push_back(sid); }
  void RemoveSctpDataStream(int sid) override { removed.push_back(sid); }
  bool ReadyToSendData() const override { return ready; }

  struct Sent {
    SctpSendParams params;
    std::string bytes;
  };
  bool transport = true;
  bool ready = false;
  bool block = false;
  int connects = 0;
  int disconnects = 0;
  std::vector<int> streams;
  std::vector<int> removed;
  std::vector<Sent> sent;
  sigslot::signal1<bool> ready_signal;
  sigslot::signal2<const SctpReceiveParams&, const rtc::CopyOnWriteBuffer&> data_signal;
};

class RecordingChannelObserver : public SctpDataChannelObserver {
 public:
  explicit RecordingChannelObserver(SctpDataChannel** channel) : channel_(channel) {}
  void OnStateChange() override { states.push_back((*channel_)->state()); }
  void OnMessage(const DataBuffer& buffer) override {
    messages.emplace_back(reinterpret_cast<const char*>(buffer.data.data()), buffer.data.size());
  }
  std::vector<int32_t> states;
  std::vector<std::string> messages;

 private:
  SctpDataChannel** channel_;
};

rtc::CopyOnWriteBuffer Buf(const std::string& s) { return rtc::CopyOnWriteBuffer(s.data(), s.size()); }

TEST(SctpDataChannelTest, HandshakeByRole) {
  struct Case {
    const char* name;
    OpenHandshakeRole role;
    bool negotiated;
    std::vector<std::string> control_sent;  // before any data
  };
  std::vector<uint8_t> open;
  SctpDataChannelInit opener_init;
  opener_init.id = 4;
  opener_init.ordered = false;
  ASSERT_TRUE(WriteDataChannelOpenMessage("lbl", opener_init, &open));
  const Case cases[] = {
      {"opener sends OPEN", OpenHandshakeRole::kOpener, false, {std::string(open.begin(), open.end())}},
      {"acker sends ACK", OpenHandshakeRole::kAcker, false, {"\x02"}},
      {"negotiated sends nothing", OpenHandshakeRole::kOpener, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProvider provider;
    SctpDataChannelInit init = opener_init;
    init.open_handshake_role = c.role;
    init.negotiated = c.negotiated;
    auto channel = SctpDataChannel::Create(&provider, "lbl", init);
    ASSERT_NE(channel, nullptr);
    SctpDataChannel* raw = channel.get();
    RecordingChannelObserver observer(&raw);
    channel->RegisterObserver(&observer);
    EXPECT_FALSE(channel->Send(DataBuffer(Buf("early"), true))) << "not open yet";
    channel->OnTransportChannelCreated();
    EXPECT_EQ(provider.streams, std::vector<int>{4});
    EXPECT_EQ(channel->state(), kDataChannelConnecting) << "transport not ready";
    // Data that arrives before the channel is open waits for it.
    provider.data_signal(SctpReceiveParams{4, 3}, Buf("first"));
    EXPECT_TRUE(observer.messages.empty());
    provider.ready_signal(true);
    EXPECT_EQ(channel->state(), kDataChannelOpen);
    ASSERT_EQ(provider.sent.size(), c.control_sent.size());
    for (size_t i = 0; i < c.control_sent.size(); ++i) {
      EXPECT_EQ(provider.sent[i].params.type, kSctpMessageControl);
      EXPECT_TRUE(provider.sent[i].params.ordered);
      EXPECT_EQ(provider.sent[i].bytes, c.control_sent[i]);
    }
    EXPECT_EQ(observer.messages, std::vector<std::string>{"first"});
    // Other streams and control messages are not data of this channel.
    provider.data_signal(SctpReceiveParams{5, 3}, Buf("other stream"));
    provider.data_signal(SctpReceiveParams{4, 1}, Buf("\x02"));
    provider.data_signal(SctpReceiveParams{4, 2}, Buf("text"));
    EXPECT_EQ(observer.messages, (std::vector<std::string>{"first", "text"}));
    provider.sent.clear();
    ASSERT_TRUE(channel->Send(DataBuffer(Buf("out"), false)));
    ASSERT_EQ(provider.sent.size(), 1u);
    EXPECT_EQ(provider.sent[0].params.sid, 4);
    EXPECT_EQ(provider.sent[0].params.type, kSctpMessageText);
    EXPECT_FALSE(provider.sent[0].params.ordered);
    channel->Close();
    EXPECT_EQ(observer.states,
              (std::vector<int32_t>{kDataChannelOpen, kDataChannelClosing, kDataChannelClosed}));
    EXPECT_EQ(provider.removed, std::vector<int>{4});
    EXPECT_EQ(provider.disconnects, 1);
    EXPECT_FALSE(channel->Send(DataBuffer(Buf("late"), true)));
  }
}

TEST(SctpDataChannelTest, BlockedMessagesWaitInOrderAndRemoteCloseEndsTheChannel) {
  RecordingProvider provider;
  provider.ready = true;
  SctpDataChannelInit init;
  init.id = 1;
  init.negotiated = true;
  auto channel = SctpDataChannel::Create(&provider, "DataChannel", init);
  ASSERT_NE(channel, nullptr);
  int closed = 0;
  struct Slot : sigslot::has_slots<> {
    int* count;
    void On(SctpDataChannel*) { ++*count; }
  } slot;
  slot.count = &closed;
  channel->SignalClosed.connect(&slot, &Slot::On);
  channel->OnTransportChannelCreated();
  ASSERT_EQ(channel->state(), kDataChannelOpen) << "a ready transport opens it at once";
  provider.block = true;
  EXPECT_TRUE(channel->Send(DataBuffer(Buf("a"), true)));
  EXPECT_TRUE(channel->Send(DataBuffer(Buf("bb"), true)));
  EXPECT_EQ(channel->buffered_amount(), 3u);
  provider.block = false;
  EXPECT_TRUE(channel->Send(DataBuffer(Buf("c"), true))) << "queued behind the others";
  EXPECT_TRUE(provider.sent.empty());
  provider.ready_signal(true);
  ASSERT_EQ(provider.sent.size(), 3u);
  EXPECT_EQ(provider.sent[0].bytes, "a");
  EXPECT_EQ(provider.sent[1].bytes, "bb");
  EXPECT_EQ(provider.sent[2].bytes, "c");
  EXPECT_EQ(channel->buffered_amount(), 0u);

  channel->OnClosingProcedureStartedRemotely(2);
  EXPECT_EQ(channel->state(), kDataChannelOpen) << "another stream";
  channel->OnClosingProcedureStartedRemotely(1);
  EXPECT_EQ(channel->state(), kDataChannelClosing);
  channel->OnClosingProcedureComplete(1);
  EXPECT_EQ(channel->state(), kDataChannelClosed);
  EXPECT_EQ(closed, 1);
  channel->Close();
  EXPECT_EQ(closed, 1) << "closed once";
}

TEST(SctpDataChannelTest, UnusableConfigurationsAreRefused) {
  RecordingProvider provider;
  auto with = [](auto edit) {
    SctpDataChannelInit init;
    init.id = 1;
    edit(init);
    return init;
  };
  EXPECT_EQ(SctpDataChannel::Create(&provider, "x", with([](auto& i) {
              i.negotiated = true;
              i.id = -1;
            })),
            nullptr);
  EXPECT_EQ(SctpDataChannel::Create(&provider, "x", with([](auto& i) { i.id = 65535; })), nullptr);
  EXPECT_EQ(SctpDataChannel::Create(&provider, "x", with([](auto& i) {
              i.max_retransmits = 1;
              i.max_retransmit_time = 1;
            })),
            nullptr);
  EXPECT_EQ(SctpDataChannel::Create(nullptr, "x", with([](auto&) {})), nullptr);
  // Without a transport the channel stays connecting.
  provider.transport = false;
  auto channel = SctpDataChannel::Create(&provider, "x", with([](auto&) {}));
  ASSERT_NE(channel, nullptr);
  channel->OnTransportChannelCreated();
  EXPECT_EQ(channel->state(), kDataChannelConnecting);
  EXPECT_TRUE(provider.streams.empty());
}

}  // namespace
}  // namespace vedodado::testing
