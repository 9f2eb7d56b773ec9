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
  // Filter semantics: `other`'s payload read as this value's kind. Numbers of
  // another numeric kind are reinterpreted bit for bit (an int 7 equals a u32
  // 7); kinds 9 and 10 compare only against their own kind (never a number
  // read as a pointer); kinds 0 and 11 always give 0.
  int32_t compare_as_own_kind(const VXMessageValue& other) const;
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
class VXNode;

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
  // The sending node (not owned, may be null); copied by clone.
  VXNode* sender() const { return sender_; }
  void set_sender(VXNode* sender) { sender_ = sender; }
  // 1 on the engine event messages the media engine builds; copied by clone.
  int32_t from_engine() const { return from_engine_; }
  void set_from_engine(int32_t value) { from_engine_ = value; }

  // Chained setters: insert or replace the value under `key`.
  VXMessage& set_bool(int32_t key, bool v) { return set(key, VXMessageValue::from_bool(v)); }
  VXMessage& set_u16(int32_t key, uint16_t v) { return set(key, VXMessageValue::from_u16(v)); }
  VXMessage& set_int(int32_t key, int32_t v) { return set(key, VXMessageValue::from_int(v)); }
  VXMessage& set_u32(int32_t key, uint32_t v) { return set(key, VXMessageValue::from_u32(v)); }
  VXMessage& set_i64(int32_t key, int64_t v) { return set(key, VXMessageValue::from_i64(v)); }
  VXMessage& set_u64(int32_t key, uint64_t v) { return set(key, VXMessageValue::from_u64(v)); }
  VXMessage& set_float(int32_t key, float v) { return set(key, VXMessageValue::from_float(v)); }
  VXMessage& set_double(int32_t key, double v) {
    return set(key, VXMessageValue::from_double(v));
  }
  VXMessage& set_text(int32_t key, std::string_view v) {
    return set(key, VXMessageValue::from_string(v));
  }
  VXMessage& set_object(int32_t key, std::any v) {
    return set(key, VXMessageValue::from_object(std::move(v)));
  }
  VXMessage& set(int32_t key, const VXMessageValue& value) {
    fields_.insert_or_assign(key, value);
    return *this;
  }
  bool has_key(int32_t key) const { return fields_.count(key) != 0; }

  // Present only when the key holds a value of exactly that kind.
  std::optional<bool> get_bool(int32_t key) const { return get_bool(fields_, key); }
  std::optional<uint16_t> get_u16(int32_t key) const { return get_u16(fields_, key); }
  std::optional<int32_t> get_int(int32_t key) const { return get_int(fields_, key); }
  std::optional<uint32_t> get_u32(int32_t key) const { return get_u32(fields_, key); }
  std::optional<int64_t> get_i64(int32_t key) const { return get_i64(fields_, key); }
  std::optional<uint64_t> get_u64(int32_t key) const { return get_u64(fields_, key); }
  std::optional<float> get_float(int32_t key) const { return get_float(fields_, key); }
  std::optional<double> get_double(int32_t key) const { return get_double(fields_, key); }
  std::optional<const char*> get_text(int32_t key) const { return get_string(fields_, key); }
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
  VXNode* sender_ = nullptr;
  int32_t from_engine_ = 0;
  FieldMap fields_;
};

// Conditions on message fields, visited in ascending key order; a message
// matches when every condition's value equals the message's field of that key
// (read as the condition's kind). Key 12 stands for the message type.
class VXMessageFilter {
 public:
  // Key that stands for the message type (compared as kind 3).
  static constexpr int32_t kTypeKey = 12;

  VXMessageFilter() = default;
  // A filter for one message type: the single condition {12: int type}.
  explicit VXMessageFilter(int32_t type);

  // False (condition refused) for values of kind 0 or 9.
  bool add_condition(int32_t key, const VXMessageValue& value);
  // The same, chained; a refused value logs "unsupport key:".
  VXMessageFilter& add_key(int32_t key, const VXMessageValue& value);
  bool match(const VXMessage& message) const;
  bool matches(const VXMessage& message) const { return match(message); }

  // -1 when this filter orders before `other`, else 0 or 1; two filters the
  // order cannot tell apart are one subscription.
  int32_t compare(const VXMessageFilter& other) const;
  bool operator<(const VXMessageFilter& other) const { return compare(other) == -1; }
  // "[{3:{U32,7}},{12:{I,10}},]"
  std::string to_string() const;

  const std::map<int32_t, VXMessageValue>& conditions() const { return conditions_; }
  bool empty() const { return conditions_.empty(); }

 private:
  std::map<int32_t, VXMessageValue> conditions_;
};

}  // namespace vexa
