#include "src/vexa/base/vx_message.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

template <class T>
uint64_t ToBits(T v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof(T));
  return bits;
}

template <class T>
T FromBits(uint64_t bits) {
  T v;
  std::memcpy(&v, &bits, sizeof(T));
  return v;
}

template <class T>
int32_t Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

VXMessageValue VXMessageValue::from_bool(bool v) { return {kBool, v ? 1u : 0u, 1}; }
VXMessageValue VXMessageValue::from_u16(uint16_t v) { return {kU16, v, 2}; }
VXMessageValue VXMessageValue::from_int(int32_t v) { return {kInt, ToBits(v), 4}; }
VXMessageValue VXMessageValue::from_u32(uint32_t v) { return {kU32, v, 4}; }
VXMessageValue VXMessageValue::from_i64(int64_t v) { return {kI64, ToBits(v), 8}; }
VXMessageValue VXMessageValue::from_u64(uint64_t v) { return {kU64, v, 8}; }
VXMessageValue VXMessageValue::from_float(float v) { return {kFloat, ToBits(v), 4}; }
VXMessageValue VXMessageValue::from_double(double v) { return {kDouble, ToBits(v), 8}; }

VXMessageValue VXMessageValue::from_bytes(const void* data, size_t length) {
  VXMessageValue value(kBytes, 0, length);
  value.pointer_ = data;
  return value;
}

VXMessageValue VXMessageValue::from_string(const char* data, size_t length) {
  auto text = std::make_shared<const std::string>(data ? std::string(data, length)
                                                       : std::string());
  VXMessageValue value(kString, 0, text->size());
  value.pointer_ = text->data();
  value.text_ = std::move(text);
  return value;
}

VXMessageValue VXMessageValue::from_object(std::any object) {
  VXMessageValue value(kObject, 0, 0);
  value.object_ = std::move(object);
  return value;
}

bool VXMessageValue::bool_or(bool fallback) const {
  return kind_ == kBool ? (bits_ & 0xFF) != 0 : fallback;
}
uint16_t VXMessageValue::u16_or(uint16_t fallback) const {
  return kind_ == kU16 ? static_cast<uint16_t>(bits_) : fallback;
}
int32_t VXMessageValue::int_or(int32_t fallback) const {
  return kind_ == kInt ? FromBits<int32_t>(bits_) : fallback;
}
uint32_t VXMessageValue::u32_or(uint32_t fallback) const {
  return kind_ == kU32 ? static_cast<uint32_t>(bits_) : fallback;
}
int64_t VXMessageValue::i64_or(int64_t fallback) const {
  return kind_ == kI64 ? FromBits<int64_t>(bits_) : fallback;
}
uint64_t VXMessageValue::u64_or(uint64_t fallback) const {
  return kind_ == kU64 ? bits_ : fallback;
}
float VXMessageValue::float_or(float fallback) const {
  return kind_ == kFloat ? FromBits<float>(bits_) : fallback;
}
double VXMessageValue::double_or(double fallback) const {
  return kind_ == kDouble ? FromBits<double>(bits_) : fallback;
}
const void* VXMessageValue::array_or(const void* fallback) const {
  return kind_ == kBytes ? pointer_ : fallback;
}
const char* VXMessageValue::string_or(const char* fallback) const {
  return kind_ == kString ? static_cast<const char*>(pointer_) : fallback;
}

const void* VXMessageValue::as_pointer() const {
  return (kind_ == kBytes || kind_ == kString) ? pointer_ : nullptr;
}

int32_t VXMessageValue::compare(const VXMessageValue& other) const {
  if (kind_ != other.kind_) return kind_ < other.kind_ ? -1 : 1;
  switch (kind_) {
    case kBool:
    case kU16:
    case kU32:
    case kU64:
      return Order(bits_, other.bits_);
    case kInt:
      return Order(FromBits<int32_t>(bits_), FromBits<int32_t>(other.bits_));
    case kI64:
      return Order(FromBits<int64_t>(bits_), FromBits<int64_t>(other.bits_));
    case kFloat: {
      const float a = FromBits<float>(bits_);
      const float b = FromBits<float>(other.bits_);
      if (std::fabs(a - b) <= 1e-7f) return 0;
      return b > a ? -1 : 1;
    }
    case kDouble: {
      const double a = FromBits<double>(bits_);
      const double b = FromBits<double>(other.bits_);
      if (std::fabs(a - b) <= 1e-15) return 0;
      return b > a ? -1 : 1;
    }
    case kBytes:
      if (size_ != other.size_) return Order(size_, other.size_);
      return Order(reinterpret_cast<uintptr_t>(pointer_),
                   reinterpret_cast<uintptr_t>(other.pointer_));
    case kString: {
      if (size_ != other.size_) return Order(size_, other.size_);
      if (size_ == 0) return 0;
      const int r = std::memcmp(pointer_, other.pointer_, size_);
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    default:
      return 0;
  }
}

int32_t VXMessageValue::compare_as_own_kind(const VXMessageValue& other) const {
  if (kind_ == kNone || kind_ == kObject) return 0;
  const bool numeric_self = kind_ >= kBool && kind_ <= kDouble;
  const bool numeric_other = other.kind_ >= kBool && other.kind_ <= kDouble;
  if (numeric_self && numeric_other && other.kind_ != kind_) {
    VXMessageValue as_this(kind_, other.bits_, size_);
    return compare(as_this);
  }
  return compare(other);
}

std::string VXMessageValue::to_string() const {
  char text[64];
  switch (kind_) {
    case kBool:
      return as_bool() ? "true" : "false";
    case kU16:
      std::snprintf(text, sizeof(text), "%hu", as_u16());
      return text;
    case kInt:
      std::snprintf(text, sizeof(text), "%d", as_int());
      return text;
    case kU32:
      std::snprintf(text, sizeof(text), "%u", as_u32());
      return text;
    case kI64:
      std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(as_i64()));
      return text;
    case kU64:
      std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(as_u64()));
      return text;
    case kFloat:
      std::snprintf(text, sizeof(text), "%g", static_cast<double>(as_float()));
      return text;
    case kDouble:
      std::snprintf(text, sizeof(text), "%g", as_double());
      return text;
    case kString:
      return std::string(static_cast<const char*>(pointer_), size_);
    case kObject:
      if (const auto* s = std::any_cast<std::string>(&object_)) return *s;
      return std::string();
    default:
      return std::string();
  }
}

const char* VXMessageValue::kind_label(uint32_t kind) {
  switch (kind) {
    case kBool: return "B";
    case kU16: return "U16";
    case kInt: return "I";
    case kU32: return "U32";
    case kI64: return "I64";
    case kFloat: return "F";
    case kDouble: return "D";
    default: return "";
  }
}

// ---- VXMessage field maps ----

VXMessageValue& VXMessage::field(FieldMap& map, int32_t key) { return map[key]; }

void VXMessage::set_value(FieldMap& map, int32_t key, const VXMessageValue& value) {
  map.insert_or_assign(key, value);
}

void VXMessage::set_string(FieldMap& map, int32_t key, const char* text) {
  map.insert_or_assign(key, VXMessageValue::from_string(text, text ? std::strlen(text) : 0));
}

std::pair<VXMessage::FieldMap::iterator, bool> VXMessage::add_value(FieldMap& map, int32_t key,
                                                                    const VXMessageValue& value) {
  return map.try_emplace(key, value);
}

std::pair<VXMessage::FieldMap::iterator, bool> VXMessage::add_string(FieldMap& map, int32_t key,
                                                                     const char* text) {
  auto it = map.find(key);
  if (it != map.end()) return {it, false};
  return map.emplace(key, VXMessageValue::from_string(text, text ? std::strlen(text) : 0));
}

size_t VXMessage::erase_field(FieldMap& map, int32_t key) { return map.erase(key); }

namespace {

template <class T, class Read>
std::optional<T> TypedGet(const VXMessage::FieldMap& map, int32_t key, uint32_t kind, Read read) {
  auto it = map.find(key);
  if (it == map.end() || it->second.kind() != kind) return std::nullopt;
  return read(it->second);
}

}  // namespace

std::optional<bool> VXMessage::get_bool(const FieldMap& map, int32_t key) {
  return TypedGet<bool>(map, key, VXMessageValue::kBool,
                        [](const VXMessageValue& v) { return v.as_bool(); });
}
std::optional<uint16_t> VXMessage::get_u16(const FieldMap& map, int32_t key) {
  return TypedGet<uint16_t>(map, key, VXMessageValue::kU16,
                            [](const VXMessageValue& v) { return v.as_u16(); });
}
std::optional<int32_t> VXMessage::get_int(const FieldMap& map, int32_t key) {
  return TypedGet<int32_t>(map, key, VXMessageValue::kInt,
                           [](const VXMessageValue& v) { return v.as_int(); });
}
std::optional<uint32_t> VXMessage::get_u32(const FieldMap& map, int32_t key) {
  return TypedGet<uint32_t>(map, key, VXMessageValue::kU32,
                            [](const VXMessageValue& v) { return v.as_u32(); });
}
std::optional<int64_t> VXMessage::get_i64(const FieldMap& map, int32_t key) {
  return TypedGet<int64_t>(map, key, VXMessageValue::kI64,
                           [](const VXMessageValue& v) { return v.as_i64(); });
}
std::optional<uint64_t> VXMessage::get_u64(const FieldMap& map, int32_t key) {
  return TypedGet<uint64_t>(map, key, VXMessageValue::kU64,
                            [](const VXMessageValue& v) { return v.as_u64(); });
}
std::optional<float> VXMessage::get_float(const FieldMap& map, int32_t key) {
  return TypedGet<float>(map, key, VXMessageValue::kFloat,
                         [](const VXMessageValue& v) { return v.as_float(); });
}
std::optional<double> VXMessage::get_double(const FieldMap& map, int32_t key) {
  return TypedGet<double>(map, key, VXMessageValue::kDouble,
                          [](const VXMessageValue& v) { return v.as_double(); });
}
std::optional<const char*> VXMessage::get_string(const FieldMap& map, int32_t key) {
  return TypedGet<const char*>(map, key, VXMessageValue::kString,
                               [](const VXMessageValue& v) { return v.string_or(nullptr); });
}

// ---- VXMessageFilter ----

bool VXMessageFilter::add_condition(int32_t key, const VXMessageValue& value) {
  if (value.kind() == VXMessageValue::kNone || value.kind() == VXMessageValue::kBytes) {
    return false;
  }
  conditions_.insert_or_assign(key, value);
  return true;
}

VXMessageFilter::VXMessageFilter(int32_t type) {
  conditions_.emplace(kTypeKey, VXMessageValue::from_int(type));
}

VXMessageFilter& VXMessageFilter::add_key(int32_t key, const VXMessageValue& value) {
  if (!add_condition(key, value)) {
    RTC_LOG(LS_ERROR) << "unsupport key:" << key << ", value_type: " << value.kind();
  }
  return *this;
}

bool VXMessageFilter::match(const VXMessage& message) const {
  // The type is not among the fields, hence the one added.
  if (message.fields().size() + 1 < conditions_.size()) return false;
  for (const auto& [key, condition] : conditions_) {
    if (key == kTypeKey) {
      if (condition.compare_as_own_kind(VXMessageValue::from_int(message.type())) != 0) {
        return false;
      }
      continue;
    }
    auto it = message.fields().find(key);
    if (it == message.fields().end()) return false;
    if (condition.compare_as_own_kind(it->second) != 0) return false;
  }
  return true;
}

int32_t VXMessageFilter::compare(const VXMessageFilter& other) const {
  auto a = conditions_.begin();
  auto b = other.conditions_.begin();
  for (; a != conditions_.end(); ++a, ++b) {
    if (b == other.conditions_.end()) return 1;
    if (a->first != b->first) return a->first < b->first ? -1 : 1;
    const uint32_t ka = a->second.kind();
    const uint32_t kb = b->second.kind();
    if (ka != kb) return ka < kb ? -1 : 1;
    const int32_t order = a->second.compare(b->second);
    if (order != 0) return order;
  }
  return b == other.conditions_.end() ? 0 : -1;
}

std::string VXMessageFilter::to_string() const {
  std::string out = "[";
  char text[64];
  for (const auto& [key, value] : conditions_) {
    out += "{" + std::to_string(key) + ":{";
    const char* label = VXMessageValue::kind_label(value.kind());
    if (*label != '\0') {
      out += label;
      out += ",";
      switch (value.kind()) {
        case VXMessageValue::kBool:
          std::snprintf(text, sizeof(text), "%d", value.as_bool() ? 1 : 0);
          break;
        case VXMessageValue::kU16:
          std::snprintf(text, sizeof(text), "%d", static_cast<int>(value.as_u16()));
          break;
        case VXMessageValue::kInt:
          std::snprintf(text, sizeof(text), "%d", value.as_int());
          break;
        case VXMessageValue::kU32:
          std::snprintf(text, sizeof(text), "%u", value.as_u32());
          break;
        case VXMessageValue::kI64:
          std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value.as_i64()));
          break;
        case VXMessageValue::kFloat:
          std::snprintf(text, sizeof(text), "%g", static_cast<double>(value.as_float()));
          break;
        default:
          std::snprintf(text, sizeof(text), "%g", value.as_double());
          break;
      }
      out += text;
    }
    out += "}},";
  }
  out += "]";
  return out;
}

}  // namespace vexa
