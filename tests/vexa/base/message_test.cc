#include "src/vexa/base/vx_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace vexa {
namespace {

using V = VXMessageValue;

TEST(MessageValueTest, ConstructorsKindsAndText) {
  const uint8_t bytes[3] = {1, 2, 3};
  struct Case {
    V value;
    uint32_t kind;
    uint64_t size;
    std::string text;
  };
  const Case cases[] = {
      {V(), 3, 4, "0"},
      {V::from_bool(true), 1, 1, "true"},
      {V::from_bool(false), 1, 1, "false"},
      {V::from_u16(65535), 2, 2, "65535"},
      {V::from_int(-42), 3, 4, "-42"},
      {V::from_u32(4000000000u), 4, 4, "4000000000"},
      {V::from_i64(-9000000000LL), 5, 8, "-9000000000"},
      {V::from_u64(18000000000000000000ULL), 6, 8, "18000000000000000000"},
      {V::from_float(1.5f), 7, 4, "1.5"},
      {V::from_double(0.25), 8, 8, "0.25"},
      {V::from_bytes(bytes, 3), 9, 3, ""},
      {V::from_string("hello", 5), 10, 5, "hello"},
      {V::from_string("hello", 4), 10, 4, "hell"},
      {V::from_object(std::string("held")), 11, 0, "held"},
      {V::from_object(17), 11, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " kind " + std::to_string(c.kind));
    EXPECT_EQ(c.value.kind(), c.kind);
    EXPECT_EQ(c.value.size(), c.size);
    EXPECT_EQ(c.value.to_string(), c.text);
  }
  EXPECT_EQ(V::from_bytes(bytes, 3).as_pointer(), bytes) << "byte arrays are not copied";
  EXPECT_EQ(std::string(V::kind_label(4)), "U32");
  EXPECT_EQ(std::string(V::kind_label(9)), "");
}

TEST(MessageValueTest, TypedReadsCheckTheKind) {
  const V i = V::from_int(-7);
  EXPECT_EQ(i.as_int(), -7);
  EXPECT_EQ(i.int_or(5), -7);
  // Other kinds are never reinterpreted: the fallback (or zero) comes back.
  EXPECT_EQ(i.u32_or(5), 5u);
  EXPECT_EQ(i.i64_or(6), 6);
  EXPECT_EQ(i.as_u32(), 0u);
  EXPECT_EQ(i.as_double(), 0.0);
  EXPECT_EQ(i.as_pointer(), nullptr);
  EXPECT_EQ(i.string_or("x"), std::string("x"));

  const V f = V::from_float(2.5f);
  EXPECT_EQ(f.float_or(0), 2.5f);
  EXPECT_EQ(f.double_or(-1), -1.0);
  EXPECT_EQ(f.as_int(), 0);

  const V b = V::from_bool(true);
  EXPECT_TRUE(b.bool_or(false));
  EXPECT_EQ(b.u16_or(3), 3);

  const V s = V::from_string("abc", 3);
  EXPECT_STREQ(s.string_or(nullptr), "abc");
  EXPECT_EQ(s.array_or(nullptr), nullptr);
  EXPECT_EQ(s.data(), s.string_or(nullptr));

  EXPECT_EQ(V::from_u64(9).u64_or(0), 9u);
  EXPECT_EQ(V::from_u16(9).u16_or(0), 9);
  EXPECT_EQ(V::from_double(9.5).double_or(0), 9.5);
}

TEST(MessageValueTest, Compare) {
  const char text_a[] = "same";
  std::string text_b = "same";
  const uint8_t bytes_a[4] = {1, 2, 3, 4};
  const uint8_t bytes_b[4] = {1, 2, 3, 4};
  struct Case {
    V left, right;
    int32_t expected;
  };
  const Case cases[] = {
      {V::from_int(-1), V::from_int(1), -1},  // signed
      {V::from_u32(0xFFFFFFFFu), V::from_u32(1), 1},  // unsigned
      {V::from_i64(-5), V::from_i64(-5), 0},
      {V::from_u16(3), V::from_u16(2), 1},
      {V::from_bool(false), V::from_bool(true), -1},
      {V::from_u64(~0ULL), V::from_u64(0), 1},
      // Floats within 1e-7 are equal; beyond it the smaller orders first.
      {V::from_float(0.0f), V::from_float(0.00000005f), 0},
      {V::from_float(0.0f), V::from_float(0.0000002f), -1},
      {V::from_float(0.0000002f), V::from_float(0.0f), 1},
      // Near 1.0 the tolerance is below the float spacing.
      {V::from_float(1.0f), V::from_float(1.0f + 1.1920929e-7f), -1},
      {V::from_float(1.0f), V::from_float(1.0f), 0},
      {V::from_double(1e-16), V::from_double(0.0), 0},
      {V::from_double(1e-14), V::from_double(0.0), 1},
      // Strings compare by content, byte arrays by address.
      {V::from_string(text_a, 4), V::from_string(text_b.data(), 4), 0},
      {V::from_string("abc", 3), V::from_string("abd", 3), -1},
      {V::from_string("zz", 2), V::from_string("aaa", 3), -1},  // shorter first
      {V::from_bytes(bytes_a, 4), V::from_bytes(bytes_a, 4), 0},
      {V::from_bytes(bytes_a, 3), V::from_bytes(bytes_b, 4), -1},
      // Different kinds never match; they order by kind.
      {V::from_int(5), V::from_u32(5), -1},
      {V::from_u32(5), V::from_int(5), 1},
      {V::from_string("\x05", 1), V::from_int(5), 1},
      {V::from_object(1), V::from_object(2), 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    EXPECT_EQ(c.left.compare(c.right), c.expected);
    EXPECT_EQ(c.left == c.right, c.expected == 0);
    EXPECT_EQ(c.left != c.right, c.expected != 0);
    EXPECT_EQ(c.left < c.right, c.expected == -1);
    EXPECT_EQ(c.left > c.right, c.expected == 1);
  }
  const int32_t address_order = V::from_bytes(bytes_a, 4).compare(V::from_bytes(bytes_b, 4));
  EXPECT_NE(address_order, 0) << "equal contents at different addresses";
  EXPECT_EQ(address_order,
            reinterpret_cast<uintptr_t>(+bytes_a) < reinterpret_cast<uintptr_t>(+bytes_b) ? -1 : 1);
}

TEST(MessageValueTest, TextIsOwnedByTheValue) {
  char source[] = "camera-1";
  V value = V::from_string(source, std::strlen(source));
  std::memset(source, 'x', std::strlen(source));
  EXPECT_EQ(value.to_string(), "camera-1");

  // A copy shares the characters and outlives the original on another thread.
  auto original = std::make_unique<V>(V::from_string(std::string("posted text")));
  V copy = *original;
  EXPECT_EQ(copy.data(), original->data());
  original.reset();
  std::string seen;
  std::thread reader([&] { seen = copy.to_string(); });
  reader.join();
  EXPECT_EQ(seen, "posted text");
}

TEST(MessageFieldMapTest, Operations) {
  VXMessage::FieldMap map;
  VXMessage::set_value(map, 1, V::from_int(7));
  EXPECT_EQ(VXMessage::get_int(map, 1), 7);
  EXPECT_EQ(VXMessage::get_u32(map, 1), std::nullopt) << "no conversion between kinds";
  EXPECT_EQ(VXMessage::get_int(map, 2), std::nullopt) << "absent key";

  V& created = VXMessage::field(map, 3);
  EXPECT_EQ(created.kind(), 3u);
  EXPECT_EQ(VXMessage::get_int(map, 3), 0);
  EXPECT_EQ(VXMessage::get_bool(map, 3), std::nullopt);

  auto [pos, inserted] = VXMessage::add_value(map, 1, V::from_int(99));
  EXPECT_FALSE(inserted);
  EXPECT_EQ(pos->second.as_int(), 7);
  EXPECT_EQ(VXMessage::get_int(map, 1), 7) << "add leaves an existing entry";
  VXMessage::set_value(map, 1, V::from_int(99));
  EXPECT_EQ(VXMessage::get_int(map, 1), 99) << "set overwrites";

  char name[] = "front";
  VXMessage::set_string(map, 4, name);
  name[0] = 'b';
  EXPECT_STREQ(VXMessage::get_string(map, 4).value(), "front");
  EXPECT_FALSE(VXMessage::add_string(map, 4, "other").second);
  EXPECT_TRUE(VXMessage::add_string(map, 5, "fresh").second);
  EXPECT_STREQ(VXMessage::get_string(map, 5).value(), "fresh");
  VXMessage::set_string(map, 6, nullptr);
  EXPECT_STREQ(VXMessage::get_string(map, 6).value(), "");

  VXMessage::set_value(map, 10, V::from_bool(true));
  VXMessage::set_value(map, 11, V::from_u16(2));
  VXMessage::set_value(map, 12, V::from_u32(3));
  VXMessage::set_value(map, 13, V::from_i64(-4));
  VXMessage::set_value(map, 14, V::from_u64(5));
  VXMessage::set_value(map, 15, V::from_float(6.5f));
  VXMessage::set_value(map, 16, V::from_double(7.5));
  EXPECT_EQ(VXMessage::get_bool(map, 10), true);
  EXPECT_EQ(VXMessage::get_u16(map, 11), 2);
  EXPECT_EQ(VXMessage::get_u32(map, 12), 3u);
  EXPECT_EQ(VXMessage::get_i64(map, 13), -4);
  EXPECT_EQ(VXMessage::get_u64(map, 14), 5u);
  EXPECT_EQ(VXMessage::get_float(map, 15), 6.5f);
  EXPECT_EQ(VXMessage::get_double(map, 16), 7.5);
  EXPECT_EQ(VXMessage::get_double(map, 15), std::nullopt);
  EXPECT_EQ(VXMessage::get_string(map, 16), std::nullopt);

  EXPECT_EQ(VXMessage::erase_field(map, 1), 1u);
  EXPECT_EQ(VXMessage::erase_field(map, 1), 0u);
}

TEST(MessageTest, CloneCarriesTypeAndFields) {
  VXMessage message(40);
  VXMessage::set_string(message.fields(), 1, "user");
  VXMessage::set_value(message.fields(), 2, V::from_i64(8));
  std::unique_ptr<VXMessage> copy = message.clone();
  message.fields().clear();
  EXPECT_EQ(copy->type(), 40);
  EXPECT_STREQ(VXMessage::get_string(copy->fields(), 1).value(), "user");
  EXPECT_EQ(VXMessage::get_i64(copy->fields(), 2), 8);
}

TEST(MessageFilterTest, Matching) {
  const uint8_t bytes[2] = {1, 2};
  VXMessageFilter filter;
  EXPECT_TRUE(filter.matches(VXMessage(1))) << "no condition matches every message";
  EXPECT_FALSE(filter.add_condition(3, V::from_bytes(bytes, 2))) << "byte arrays are refused";
  EXPECT_TRUE(filter.empty());
  EXPECT_TRUE(filter.add_condition(VXMessageFilter::kTypeKey, V::from_int(7)));
  EXPECT_TRUE(filter.add_condition(1, V::from_string("cam", 3)));
  EXPECT_TRUE(filter.add_condition(2, V::from_u32(5)));
  EXPECT_EQ(filter.conditions().size(), 3u);

  auto make = [](int32_t type, const char* name, V second) {
    VXMessage m(type);
    VXMessage::set_string(m.fields(), 1, name);
    VXMessage::set_value(m.fields(), 2, second);
    return m;
  };
  struct Case {
    VXMessage message;
    bool matches;
  };
  const Case cases[] = {
      {make(7, "cam", V::from_u32(5)), true},
      {make(8, "cam", V::from_u32(5)), false},   // type differs
      {make(7, "mic", V::from_u32(5)), false},   // text differs
      {make(7, "cam", V::from_u32(6)), false},   // value differs
      {make(7, "cam", V::from_int(5)), true},    // read as the condition's kind
      {make(7, "cam", V::from_int(6)), false},   // ... and then compared
      {make(7, "cam", V::from_float(5)), false}, // other bits
      {VXMessage(7), false},                     // fields missing
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(filter.matches(cases[i].message), cases[i].matches) << i;
  }
  // The message type is compared even when a field uses key 12.
  VXMessage with_key = make(7, "cam", V::from_u32(5));
  VXMessage::set_value(with_key.fields(), VXMessageFilter::kTypeKey, V::from_int(99));
  EXPECT_TRUE(filter.matches(with_key));
}

}  // namespace
}  // namespace vexa
