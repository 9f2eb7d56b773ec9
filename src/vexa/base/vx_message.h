#pragma once

// Engine messages: a type and keyed, tagged field values; and the filter that
// selects messages by their field values.

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vexa {

// A tagged field value. Numbers are stored inline; byte arrays (kind 9) point
// at memory the value does not own and that must outlive the delivery of the
// message; strings (kind 10) own an immutable copy of their characters that
// copies of the value share, so a message holding text may be cloned and
// posted to another thread; kind 11 holds any object.
class VXMessageValue {
 public:
  enum Kind : uint32_t {
    kNone = 0,
    kBool = 1,
    kU16 = 2,
    kInt = 3,
    kU32 = 4,
    kI64 = 5,
    kU64 = 6,
    kFloat = 7,
    kDouble = 8,
    kBytes = 9,
    kString = 10,
    kObject = 11,
  };

  // Kind 3 with 0.
  VXMessageValue() = default;

  static VXMessageValue from_bool(bool v);
  static VXMessageValue from_u16(uint16_t v);
  static VXMessageValue from_int(int32_t v);
  static VXMessageValue from_u32(uint32_t v);
  static VXMessageValue from_i64(int64_t v);
  static VXMessageValue from_u64(uint64_t v);
  static VXMessageValue from_float(float v);
  static VXMessageValue from_double(double v);
  static VXMessageValue from_bytes(const void* data, size_t length);
  // Copies `length` characters (none when `data` is null).
  static VXMessageValue from_string(const char* data, size_t length);
  static VXMessageValue from_string(std::string_view text) {
    return from_string(text.data(), text.size());
  }
  static VXMessageValue from_object(std::any object);

  uint32_t kind() const { return kind_; }
  uint64_t size() const { return size_; }
  const std::any& object() const { return object_; }

  // Typed reads: the payload when the kind matches exactly, else the
  // fallback. The plain forms fall back to zero (null for pointers).
  bool bool_or(bool fallback) const;
  uint16_t u16_or(uint16_t fallback) const;
  int32_t int_or(int32_t fallback) const;
  uint32_t u32_or(uint32_t fallback) const;
  int64_t i64_or(int64_t fallback) const;
  uint64_t u64_or(uint64_t fallback) const;
  float float_or(float fallback) const;
  double double_or(double fallback) const;
  const void* array_or(const void* fallback) const;
  const char* string_or(const char* fallback) const;

  bool as_bool() const { return bool_or(false); }
  uint16_t as_u16() const { return u16_or(0); }
  int32_t as_int() const { return int_or(0); }
  uint32_t as_u32() const { return u32_or(0); }
  int64_t as_i64() const { return i64_or(0); }
  uint64_t as_u64() const { return u64_or(0); }
  float as_float() const { return float_or(0.0f); }
  double as_double() const { return double_or(0.0); }
  // The data of kinds 9 and 10; null for other kinds.
  const void* as_pointer() const;
  const void* data() const { return as_pointer(); }

  // -1, 0 or 1. Values of different kinds never compare equal: they order by
  // kind. Kinds 0 and 11 compare equal to any value of their own kind.
  int32_t compare(const VXMessageValue& other) const;
  bool operator==(const VXMessageValue& o) const { return compare(o) == 0; }
  bool operator!=(const VXMessageValue& o) const { return compare(o) != 0; }
  bool operator<(const VXMessageValue& o) const { return compare(o) == -1; }
  bool operator>(const VXMessageValue& o) const { return compare(o) == 1; }

  std::string to_string() const;
  // "B", "U16", "I", "U32", "I64", "F", "D"; empty for other kinds.
  static const char* kind_label(uint32_t kind);

 private:
  VXMessageValue(uint32_t kind, uint64_t bits, uint64_t size)
      : kind_(kind), bits_(bits), size_(size) {}

  uint32_t kind_ = kInt;
  uint64_t bits_ = 0;                       // numbers, zero-extended
  const void* pointer_ = nullptr;           // kinds 9 and 10
  std::shared_ptr<const std::string> text_; // owner of kind 10's characters
  std::any object_;                         // kind 11
  uint64_t size_ = 4;
};

// The engine message of the node framework. Derived messages override clone.
class VXMessage {
 public:
  using FieldMap = std::unordered_map<int32_t, VXMessageValue>;

  explicit VXMessage(int32_t type = 0) : type_(type) {}
  VXMessage(const VXMessage&) = default;
  VXMessage& operator=(const VXMessage&) = default;
  virtual ~VXMessage() = default;

  virtual std::unique_ptr<VXMessage> clone() const { return std::make_unique<VXMessage>(*this); }

  int32_t type() const { return type_; }
  void set_type(int32_t type) { type_ = type; }
  FieldMap& fields() { return fields_; }
  const FieldMap& fields() const { return fields_; }

  // Field-map operations; they serve any holder of a FieldMap.
  static VXMessageValue& field(FieldMap& map, int32_t key);
  static void set_value(FieldMap& map, int32_t key, const VXMessageValue& value);
  // Stores a copy of the NUL-terminated string (empty for null).
  static void set_string(FieldMap& map, int32_t key, const char* text);
  static std::pair<FieldMap::iterator, bool> add_value(FieldMap& map, int32_t key,
                                                       const VXMessageValue& value);
  static std::pair<FieldMap::iterator, bool> add_string(FieldMap& map, int32_t key,
                                                        const char* text);
  static size_t erase_field(FieldMap& map, int32_t key);

  // Present only when the key exists and holds a value of exactly that kind.
  static std::optional<bool> get_bool(const FieldMap& map, int32_t key);
  static std::optional<uint16_t> get_u16(const FieldMap& map, int32_t key);
  static std::optional<int32_t> get_int(const FieldMap& map, int32_t key);
  static std::optional<uint32_t> get_u32(const FieldMap& map, int32_t key);
  static std::optional<int64_t> get_i64(const FieldMap& map, int32_t key);
  static std::optional<uint64_t> get_u64(const FieldMap& map, int32_t key);
  static std::optional<float> get_float(const FieldMap& map, int32_t key);
  static std::optional<double> get_double(const FieldMap& map, int32_t key);
  static std::optional<const char*> get_string(const FieldMap& map, int32_t key);

 private:
  int32_t type_;
  FieldMap fields_;
};

// Conditions on message fields; a message matches when every condition's
// value equals the message's field of that key.
class VXMessageFilter {
 public:
  // Key that stands for the message type (compared as kind 3).
  static constexpr int32_t kTypeKey = 12;

  // False (condition refused) for values of kind 0 or 9.
  bool add_condition(int32_t key, const VXMessageValue& value);
  bool matches(const VXMessage& message) const;

  const std::map<int32_t, VXMessageValue>& conditions() const { return conditions_; }
  bool empty() const { return conditions_.empty(); }

 private:
  std::map<int32_t, VXMessageValue> conditions_;
};

}  // namespace vexa
