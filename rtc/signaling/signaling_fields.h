// One reader and one writer for every message of the catalogue.
//
// A message lists its members once, as a walk over a visitor:
//
//   template <typename V>
//   void Fields(V& v, Ref<V, FeedbackInfo> m) {
//     v("msIP", m.msIP);
//     v("message", m.message);
//   }
//
// FieldWriter turns the walk into JSON members, FieldReader fills the
// members from JSON with the strict rules of signaling_json.h (a member is
// taken only when its JSON kind and range fit; nothing throws). The C++ type
// of a member picks its JSON form; a When says when it is written and whether
// it is read. Members that are truly special are written as code inside the
// walk, guarded by `kWrites`/`kReads`.
//
// For the catalogue's .cc files only: the templates stay out of the headers
// the rest of the engine includes.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "rtc/signaling/signaling_json.h"

namespace vedodado::signaling {
struct FeedbackInfo;
struct SdpInfo;
struct SourceSSRCs;
struct VideoFallback;
}  // namespace vedodado::signaling

namespace vedodado::signaling::fields {

enum When : uint8_t {
  kAlways,          // written always; read
  kIfSet,           // written when not empty, true, not zero, or IsSet
  kUnlessMinusOne,  // written unless -1; read
  kReadOnly,        // read, never written
  kWriteOnly,       // written always, never read
  kReplaced,        // written always; an array read replaces the list
};

// The member as the walk sees it: const for the writer.
template <typename V, typename T>
using Ref = std::conditional_t<V::kWrites, const T&, T&>;

// ---- Writing ----------------------------------------------------------------

inline bool IsSet(const std::string& text) { return !text.empty(); }
inline bool IsSet(bool flag) { return flag; }
inline bool IsSet(int32_t number) { return number != 0; }
inline bool IsSet(int64_t number) { return number != 0; }
inline bool IsSet(uint32_t number) { return number != 0; }
inline bool IsSet(double number) { return number != 0.0; }
template <typename T>
bool IsSet(const std::vector<T>& list) {
  return !list.empty();
}
// When a record counts as set (signaling_records.cc).
bool IsSet(const FeedbackInfo& feedback);   // both texts
bool IsSet(const SdpInfo& sdp);             // the description
bool IsSet(const SourceSSRCs& ssrcs);       // taken from a description
bool IsSet(const VideoFallback& fallback);  // an action

template <typename Message>
Json::Value Write(const Message& message);

inline Json::Value ToValue(const std::string& text) { return Json::Value(text); }
inline Json::Value ToValue(bool flag) { return Json::Value(flag); }
inline Json::Value ToValue(int32_t number) { return Json::Value(number); }
inline Json::Value ToValue(int64_t number) { return Json::Value(static_cast<Json::Int64>(number)); }
inline Json::Value ToValue(uint32_t number) { return Json::Value(static_cast<Json::UInt>(number)); }
inline Json::Value ToValue(double number) { return Json::Value(number); }
inline Json::Value ToValue(const std::vector<std::string>& texts) { return StringArray(texts); }
// A record by its own writer; a plain struct of the walk by its field list.
template <typename Record>
Json::Value ToValue(const Record& record) {
  if constexpr (requires { record.ToJson(); }) {
    return record.ToJson();
  } else {
    return Write(record);
  }
}
template <typename Record>
Json::Value ToValue(const std::vector<Record>& records) {
  Json::Value array(Json::arrayValue);
  for (const Record& record : records) array.append(ToValue(record));
  return array;
}

class FieldWriter {
 public:
  static constexpr bool kWrites = true;
  static constexpr bool kReads = false;

  explicit FieldWriter(Json::Value& object) : object_(object) {}

  template <typename T>
  void operator()(const char* key, const T& member, When when = kAlways) {
    switch (when) {
      case kReadOnly:
        return;
      case kIfSet:
        // A record without an IsSet rule counts as set.
        if constexpr (requires { IsSet(member); }) {
          if (!IsSet(member)) return;
        }
        break;
      case kUnlessMinusOne:
        if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
          if (member == -1) return;
        }
        break;
      case kAlways:
      case kWriteOnly:
      case kReplaced:
        break;
    }
    object_[key] = ToValue(member);
  }

  // A member object whose members `walk` lists; always written.
  template <typename Walk>
  void Object(const char* key, Walk&& walk) {
    Json::Value inner(Json::objectValue);
    FieldWriter writer(inner);
    walk(writer);
    object_[key] = std::move(inner);
  }

  // A record whose keys stand beside the walk's own.
  template <typename Record>
  void Inline(const Record& record) {
    const Json::Value members = record.ToJson();
    for (const std::string& name : members.getMemberNames()) object_[name] = members[name];
  }

  // The tri-state flag of an update: -1 leaves it out, else true when 1.
  void TriFlag(const char* key, int32_t member) {
    if (member != -1) object_[key] = member == 1;
  }

  template <typename T, typename Accept>
  void Checked(const char* key, const T& member, Accept&&) {
    (*this)(key, member);
  }

  // A 32-bit integer written as its unsigned bit pattern (-1 is 4294967295).
  void AsUnsigned(const char* key, int32_t member) {
    object_[key] = static_cast<Json::UInt>(static_cast<uint32_t>(member));
  }

  Json::Value& object() { return object_; }

 private:
  Json::Value& object_;
};

// ---- Reading ----------------------------------------------------------------

inline bool FromMember(const Json::Value& o, const char* k, std::string& m) {
  return ReadString(o, k, m);
}
inline bool FromMember(const Json::Value& o, const char* k, bool& m) { return ReadBool(o, k, m); }
inline bool FromMember(const Json::Value& o, const char* k, int32_t& m) {
  return ReadInt32(o, k, m);
}
inline bool FromMember(const Json::Value& o, const char* k, int64_t& m) {
  return ReadInt64(o, k, m);
}
inline bool FromMember(const Json::Value& o, const char* k, uint32_t& m) {
  return ReadUInt32(o, k, m);
}
inline bool FromMember(const Json::Value& o, const char* k, double& m) {
  return ReadDouble(o, k, m);
}
// Appends to the list (kReplaced clears it first).
inline bool FromMember(const Json::Value& o, const char* k, std::vector<std::string>& m) {
  return ReadStringList(o, k, m);
}
// A record is read only from an object.
template <typename Record>
bool FromMember(const Json::Value& o, const char* k, Record& m) {
  const Json::Value& value = JsonMember(o, k);
  if (!value.isObject()) return false;
  m.FromJson(value);
  return true;
}
// One record per element, each read from its defaults; a non-object element
// keeps them.
template <typename Record>
bool FromMember(const Json::Value& o, const char* k, std::vector<Record>& m) {
  const Json::Value& array = JsonMember(o, k);
  if (!array.isArray()) return false;
  for (Json::Value::ArrayIndex i = 0; i < array.size(); ++i) {
    Record record;
    record.FromJson(array[i]);
    m.push_back(std::move(record));
  }
  return true;
}

class FieldReader {
 public:
  static constexpr bool kWrites = false;
  static constexpr bool kReads = true;

  // `object` need not be an object: lookups in anything else find nothing.
  explicit FieldReader(const Json::Value& object) : object_(object) {}

  template <typename T>
  void operator()(const char* key, T& member, When when = kAlways) {
    if (when == kWriteOnly) return;
    if constexpr (requires { member.clear(); }) {
      if (when == kReplaced && JsonMember(object_, key).isArray()) member.clear();
    }
    FromMember(object_, key, member);
  }

  // Takes the member only when `accept` holds for the read value.
  template <typename T, typename Accept>
  void Checked(const char* key, T& member, Accept&& accept) {
    T value{};
    if (FromMember(object_, key, value) && accept(value)) member = value;
  }

  template <typename Walk>
  void Object(const char* key, Walk&& walk) {
    FieldReader reader(JsonMember(object_, key));
    walk(reader);
  }

  template <typename Record>
  void Inline(Record& record) {
    record.FromJson(object_);
  }

  // A JSON boolean into a tri-state integer: true 1, false 0.
  void TriFlag(const char* key, int32_t& member) { ReadBoolAsInt(object_, key, member); }

  void AsUnsigned(const char* key, int32_t& member) { ReadInt32(object_, key, member); }

  const Json::Value& object() const { return object_; }

 private:
  const Json::Value& object_;
};

// ---- Entry points -------------------------------------------------------------
// `Fields` is found by argument-dependent lookup through the visitor, so the
// overloads of every message live in this namespace.

// The members of `message` in a new value; null when the walk writes nothing.
template <typename Message>
Json::Value Write(const Message& message) {
  Json::Value json;
  FieldWriter writer(json);
  Fields(writer, message);
  return json;
}

// Always an object, also when the walk writes nothing.
template <typename Message>
Json::Value WriteObject(const Message& message) {
  Json::Value json(Json::objectValue);
  FieldWriter writer(json);
  Fields(writer, message);
  return json;
}

// Adds the members to `json`.
template <typename Message>
void WriteInto(Json::Value& json, const Message& message) {
  FieldWriter writer(json);
  Fields(writer, message);
}

template <typename Message>
void Read(const Json::Value& json, Message& message) {
  FieldReader reader(json);
  Fields(reader, message);
}

}  // namespace vedodado::signaling::fields
