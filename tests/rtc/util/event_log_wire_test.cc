// The event-log records on the wire: presence, packed fields, oneof payloads,
// unknown fields and UTF-8 checks of the generated code, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rtc/util/logsdk/event_log.pb.h"

namespace vedodado {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Tag of field `number` with wire type `type`, as a varint.
std::string Tag(uint32_t number, uint32_t type) {
  uint64_t v = (static_cast<uint64_t>(number) << 3) | type;
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

struct WireCase {
  const char* name;
  std::string (*build)();
  std::string expected;
};

TEST(EventLogWireTest, RecordsSerializeToTheirExactBytes) {
  const std::string minus_one = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
  const WireCase cases[] = {
      {"empty record", [] { return LogWrapper().SerializeAsString(); }, ""},
      {"event key 0 alone",
       [] {
         Common c;
         c.set_event_key(Common::COMMON_EVENTKEY_RTC_SDK_API_CALL);
         return c.SerializeAsString();
       },
       Bytes({0x48, 0x00})},
      {"multi-chat mode false",
       [] {
         RoomInfo r;
         r.set_multi_chat_mode(false);
         return r.SerializeAsString();
       },
       Bytes({0xC8, 0x02, 0x00})},
      {"present empty room_info",
       [] {
         RtcSdkApiCallMessage m;
         m.mutable_room_info();
         return m.SerializeAsString();
       },
       Bytes({0x12, 0x00})},
      {"stream field 83 tag",
       [] {
         StreamsInfoMessage s;
         s.set_field_83(0);
         return s.SerializeAsString();
       },
       Bytes({0x98, 0x05, 0x00})},
      {"packed multi-link",
       [] {
         Common c;
         for (int v : {0, 1, 2, 1, 0}) c.add_multi_link(static_cast<Common::MultiLink>(v));
         return c.SerializeAsString();
       },
       Tag(1437, 2) + Bytes({0x05, 0x00, 0x01, 0x02, 0x01, 0x00})},
      {"empty rom_version",
       [] {
         Common c;
         c.set_rom_version("");
         return c.SerializeAsString();
       },
       Tag(1522, 2) + Bytes({0x00})},
      {"empty device_policy_id",
       [] {
         Common c;
         c.set_device_policy_id("");
         return c.SerializeAsString();
       },
       Tag(1543, 2) + Bytes({0x00})},
      {"server time 0",
       [] {
         Common c;
         c.set_server_time_ms(0);
         return c.SerializeAsString();
       },
       Tag(1181, 0) + Bytes({0x00})},
      {"enum -1 takes ten bytes",
       [] {
         Common c;
         c.set_network_type(static_cast<Common::NetworkType>(-1));
         return c.SerializeAsString();
       },
       Tag(30, 0) + minus_one},
      {"payload in key + 2 with its common",
       [] {
         LogWrapper w;
         w.mutable_common()->set_event_key(Common::COMMON_EVENTKEY_RTC_LEAVE_ROOM);
         w.mutable_rtc_leave_room()->set_field_639(0);
         return w.SerializeAsString();
       },
       Bytes({0x0A, 0x02, 0x48, 0x15}) + Tag(23, 2) + Bytes({0x03}) + Tag(639, 0) + Bytes({0x00})},
      // The statistics fields whose two descriptions disagree keep the
      // schema's signed type: -1 is a ten-byte varint, not 32 bits.
      {"sync_ntp_offset_ms is repeated int64",
       [] {
         StreamsInfoMessage s;
         s.add_sync_ntp_offset_ms(-1);
         return s.SerializeAsString();
       },
       Tag(1462, 2) + Bytes({0x0A}) + minus_one},
      {"stall_start_time is repeated int64",
       [] {
         StreamsInfoMessage s;
         s.add_stall_start_time(-1);
         return s.SerializeAsString();
       },
       Tag(1584, 2) + Bytes({0x0A}) + minus_one},
      // Renamed for its JSON name; the wire keeps number 1523, a double.
      {"divergent filter fraction 1523",
       [] {
         StreamsInfoMessage s;
         s.set_divergent_filter_fraction_1523(0.0);
         return s.SerializeAsString();
       },
       Tag(1523, 1) + std::string(8, '\0')},
  };
  for (const WireCase& c : cases) {
    EXPECT_EQ(Hex(c.expected), Hex(c.build())) << c.name;
  }
}

TEST(EventLogWireTest, ParsedRecordsKeepPresenceAndValues) {
  Common common;
  ASSERT_TRUE(common.ParseFromString(Tag(1522, 2) + Bytes({0x00})));
  EXPECT_TRUE(common.has_rom_version());
  EXPECT_FALSE(common.has_device_policy_id());

  RoomInfo room;
  ASSERT_TRUE(room.ParseFromString(Bytes({0xC8, 0x02, 0x00})));
  EXPECT_TRUE(room.has_multi_chat_mode());
  EXPECT_FALSE(room.multi_chat_mode());

  // An event key the enum does not name is kept and written back.
  ASSERT_TRUE(common.ParseFromString(Bytes({0x48, 0x04})));
  EXPECT_EQ(4, static_cast<int>(common.event_key()));
  EXPECT_EQ(Hex(Bytes({0x48, 0x04})), Hex(common.SerializeAsString()));

  // Role 2 is never produced but parses like any other value.
  ASSERT_TRUE(room.ParseFromString(Tag(42, 0) + Bytes({0x02})));
  EXPECT_EQ(RoomInfo::ROOMINFO_CHANNELROLE_AUDIENCE, room.channel_role());

  // Two room-list entries stay in input order.
  Common two;
  RoomInfoListsMessage a;
  a.set_room_id("a");
  RoomInfoListsMessage b;
  b.set_room_id("b");
  const std::string list = Tag(893, 2) + static_cast<char>(a.ByteSizeLong()) +
                           a.SerializeAsString() + Tag(893, 2) +
                           static_cast<char>(b.ByteSizeLong()) + b.SerializeAsString();
  ASSERT_TRUE(two.ParseFromString(list));
  ASSERT_EQ(2, two.room_info_lists_size());
  EXPECT_EQ("a", two.room_info_lists(0).room_id());
  EXPECT_EQ("b", two.room_info_lists(1).room_id());

  EXPECT_EQ("LogWrapper", LogWrapper().GetTypeName());
  EXPECT_EQ("RoomInfoListsMessage", RoomInfoListsMessage().GetTypeName());
  EXPECT_TRUE(Common().IsInitialized());
}

TEST(EventLogWireTest, UnpackedRepeatedInputParsesAndIsWrittenPacked) {
  std::string unpacked;
  for (int v : {0, 1, 2, 1, 0}) unpacked += Tag(1437, 0) + static_cast<char>(v);
  Common common;
  ASSERT_TRUE(common.ParseFromString(unpacked));
  ASSERT_EQ(5, common.multi_link_size());
  EXPECT_EQ(Common::COMMON_MULTILINK_DISABLE, common.multi_link(2));
  EXPECT_EQ(Hex(Tag(1437, 2) + Bytes({0x05, 0x00, 0x01, 0x02, 0x01, 0x00})),
            Hex(common.SerializeAsString()));
}

TEST(EventLogWireTest, LastPayloadWinsAndARepeatedPayloadMerges) {
  LogWrapper first;
  first.mutable_rtc_sdk_api_call()->set_sdk_api_name("a");
  LogWrapper second;
  second.mutable_rtc_sdk_callback()->set_sdk_callback_name("b");
  LogWrapper parsed;
  ASSERT_TRUE(parsed.ParseFromString(first.SerializeAsString() + second.SerializeAsString()));
  EXPECT_EQ(LogWrapper::kRtcSdkCallback, parsed.payload_case());
  EXPECT_EQ(3, static_cast<int>(parsed.payload_case()));
  EXPECT_FALSE(parsed.has_rtc_sdk_api_call());

  LogWrapper code;
  code.mutable_rtc_sdk_api_call()->set_code(7);
  ASSERT_TRUE(parsed.ParseFromString(first.SerializeAsString() + code.SerializeAsString()));
  EXPECT_EQ("a", parsed.rtc_sdk_api_call().sdk_api_name());
  EXPECT_EQ(7, parsed.rtc_sdk_api_call().code());

  // Switching the payload destroys the previous one.
  parsed.mutable_rtc_leave_room();
  EXPECT_FALSE(parsed.has_rtc_sdk_api_call());
  parsed.clear_payload();
  EXPECT_EQ(LogWrapper::PAYLOAD_NOT_SET, parsed.payload_case());
}

TEST(EventLogWireTest, UnknownFieldsAreWrittenBackAfterTheKnownOnes) {
  // Field 5000 (varint 9) ahead of event_key 1 in the input.
  const std::string unknown = Tag(5000, 0) + Bytes({0x09});
  Common common;
  ASSERT_TRUE(common.ParseFromString(unknown + Bytes({0x48, 0x01})));
  EXPECT_EQ(Hex(Bytes({0x48, 0x01}) + unknown), Hex(common.SerializeAsString()));
  // Nested: kept inside the sub-message too.
  LogWrapper wrapper;
  const std::string common_bytes = unknown + Bytes({0x48, 0x01});
  ASSERT_TRUE(wrapper.ParseFromString(Bytes({0x0A, static_cast<int>(common_bytes.size())}) +
                                      common_bytes));
  EXPECT_EQ(Hex(Bytes({0x0A, 0x06, 0x48, 0x01}) + unknown), Hex(wrapper.SerializeAsString()));
}

TEST(EventLogWireTest, InvalidUtf8RefusesTheWholeRecordButSerializes) {
  Common common;
  common.set_device_id(Bytes({0xC3, 0x28}));
  const std::string bytes = common.SerializeAsString();
  EXPECT_EQ(Hex(Tag(10, 2) + Bytes({0x02, 0xC3, 0x28})), Hex(bytes));
  Common parsed;
  EXPECT_FALSE(parsed.ParseFromString(bytes));
  LogWrapper wrapper;
  *wrapper.mutable_common() = common;
  LogWrapper parsed_wrapper;
  EXPECT_FALSE(parsed_wrapper.ParseFromString(wrapper.SerializeAsString()));
}

TEST(EventLogWireTest, TruncatedAndMalformedInputFails) {
  const std::string inputs[] = {
      Bytes({0x48}),                                                      // ends in a tag's value
      Bytes({0x0A, 0x05, 0x48}),                                          // length past the end
      Bytes({0x48, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),  // 11-byte varint
      Bytes({0x00, 0x00}),                                                // field number 0
  };
  for (const std::string& input : inputs) {
    LogWrapper wrapper;
    EXPECT_FALSE(wrapper.ParseFromString(input)) << Hex(input);
  }
}

}  // namespace
}  // namespace vedodado
