// Statistics records: typed, named members that are defined or not, and the
// record base with its ordered member list, equality and JSON text.
// A record is filled by one thread (the collector's gathering thread) and
// only read once it sits in a report; nothing here takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace webrtc {

class RTCStatsMemberInterface {
 public:
  // Value kinds; the numbers are part of the interface (1, 2, 9 and 13 are
  // not used).
  enum Type : int32_t {
    kBool = 0,
    kInt32 = 3,
    kUint32 = 4,
    kInt64 = 5,
    kUint64 = 6,
    kDouble = 7,
    kString = 8,
    kSequenceInt32 = 10,
    kSequenceUint32 = 11,
    kSequenceInt64 = 12,
    kSequenceDouble = 14,
    kSequenceString = 15,
  };

  virtual ~RTCStatsMemberInterface() = default;
  virtual Type type() const = 0;
  virtual bool is_sequence() const = 0;
  virtual bool is_string() const = 0;
  virtual bool is_standardized() const = 0;
  // Kinds, standardisation, defined flags and values must match; names are
  // not compared.
  virtual bool operator==(const RTCStatsMemberInterface& other) const = 0;
  bool operator!=(const RTCStatsMemberInterface& other) const { return !(*this == other); }
  // The exact value ("%g" for doubles) and the JSON value text (64-bit
  // integers as doubles, non-finite doubles as 0, strings without quotes).
  virtual std::string ValueToString() const = 0;
  virtual std::string ValueToJson() const = 0;

  // The output key: a program constant that the member only points to.
  const char* name() const { return name_; }
  bool is_defined() const { return is_defined_; }

 protected:
  RTCStatsMemberInterface(const char* name, bool is_defined) : name_(name), is_defined_(is_defined) {}
  RTCStatsMemberInterface(const RTCStatsMemberInterface&) = default;
  RTCStatsMemberInterface& operator=(const RTCStatsMemberInterface&) = delete;

  const char* const name_;
  bool is_defined_;
};

// Kind traits of the value types that members may hold.
template <typename T>
struct RTCStatsMemberKind;
#define RTC_STATS_MEMBER_KIND(T, tag, seq, str)                       \
  template <>                                                        \
  struct RTCStatsMemberKind<T> {                                     \
    static constexpr RTCStatsMemberInterface::Type kType = tag;      \
    static constexpr bool kIsSequence = seq;                         \
    static constexpr bool kIsString = str;                           \
  };
RTC_STATS_MEMBER_KIND(bool, RTCStatsMemberInterface::kBool, false, false)
RTC_STATS_MEMBER_KIND(int32_t, RTCStatsMemberInterface::kInt32, false, false)
RTC_STATS_MEMBER_KIND(uint32_t, RTCStatsMemberInterface::kUint32, false, false)
RTC_STATS_MEMBER_KIND(int64_t, RTCStatsMemberInterface::kInt64, false, false)
RTC_STATS_MEMBER_KIND(uint64_t, RTCStatsMemberInterface::kUint64, false, false)
RTC_STATS_MEMBER_KIND(double, RTCStatsMemberInterface::kDouble, false, false)
RTC_STATS_MEMBER_KIND(std::string, RTCStatsMemberInterface::kString, false, true)
RTC_STATS_MEMBER_KIND(std::vector<int32_t>, RTCStatsMemberInterface::kSequenceInt32, true, false)
RTC_STATS_MEMBER_KIND(std::vector<uint32_t>, RTCStatsMemberInterface::kSequenceUint32, true, false)
RTC_STATS_MEMBER_KIND(std::vector<int64_t>, RTCStatsMemberInterface::kSequenceInt64, true, false)
RTC_STATS_MEMBER_KIND(std::vector<double>, RTCStatsMemberInterface::kSequenceDouble, true, false)
RTC_STATS_MEMBER_KIND(std::vector<std::string>, RTCStatsMemberInterface::kSequenceString, true,
                      false)
#undef RTC_STATS_MEMBER_KIND

// Value texts of each kind (rtc_stats.cc).
std::string RTCStatsValueToString(const bool& v);
std::string RTCStatsValueToString(const int32_t& v);
std::string RTCStatsValueToString(const uint32_t& v);
std::string RTCStatsValueToString(const int64_t& v);
std::string RTCStatsValueToString(const uint64_t& v);
std::string RTCStatsValueToString(const double& v);
std::string RTCStatsValueToString(const std::string& v);
std::string RTCStatsValueToString(const std::vector<int32_t>& v);
std::string RTCStatsValueToString(const std::vector<uint32_t>& v);
std::string RTCStatsValueToString(const std::vector<int64_t>& v);
std::string RTCStatsValueToString(const std::vector<double>& v);
std::string RTCStatsValueToString(const std::vector<std::string>& v);
std::string RTCStatsValueToJson(const bool& v);
std::string RTCStatsValueToJson(const int32_t& v);
std::string RTCStatsValueToJson(const uint32_t& v);
std::string RTCStatsValueToJson(const int64_t& v);
std::string RTCStatsValueToJson(const uint64_t& v);
std::string RTCStatsValueToJson(const double& v);
std::string RTCStatsValueToJson(const std::string& v);
std::string RTCStatsValueToJson(const std::vector<int32_t>& v);
std::string RTCStatsValueToJson(const std::vector<uint32_t>& v);
std::string RTCStatsValueToJson(const std::vector<int64_t>& v);
std::string RTCStatsValueToJson(const std::vector<double>& v);
std::string RTCStatsValueToJson(const std::vector<std::string>& v);

template <typename T>
class RTCStatsMember : public RTCStatsMemberInterface {
 public:
  explicit RTCStatsMember(const char* name) : RTCStatsMemberInterface(name, false), value_() {}
  RTCStatsMember(const char* name, T value)
      : RTCStatsMemberInterface(name, true), value_(std::move(value)) {}
  RTCStatsMember(const RTCStatsMember& other) = default;

  Type type() const override { return RTCStatsMemberKind<T>::kType; }
  bool is_sequence() const override { return RTCStatsMemberKind<T>::kIsSequence; }
  bool is_string() const override { return RTCStatsMemberKind<T>::kIsString; }
  bool is_standardized() const override { return true; }
  bool operator==(const RTCStatsMemberInterface& other) const override {
    if (type() != other.type() || is_standardized() != other.is_standardized())
      return false;
    const auto& o = static_cast<const RTCStatsMember<T>&>(other);
    if (!is_defined_)
      return !o.is_defined();
    if (!o.is_defined())
      return false;
    // Doubles compare by IEEE rules (NaN equals nothing, 0.0 equals -0.0),
    // sequences element by element.
    return value_ == o.value_;
  }
  std::string ValueToString() const override { return RTCStatsValueToString(value_); }
  std::string ValueToJson() const override { return RTCStatsValueToJson(value_); }

  // Storing a value defines the member.
  T& operator=(const T& value) {
    value_ = value;
    is_defined_ = true;
    return value_;
  }
  T& operator=(T&& value) {
    value_ = std::move(value);
    is_defined_ = true;
    return value_;
  }

  // The value; the zero value of the kind while undefined.
  const T& value() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_;
};

// A member whose name is the engine's own; is_standardized() is false.
template <typename T>
class RTCNonStandardStatsMember : public RTCStatsMember<T> {
 public:
  using RTCStatsMember<T>::RTCStatsMember;
  using RTCStatsMember<T>::operator=;
  RTCNonStandardStatsMember(const RTCNonStandardStatsMember& other) = default;
  bool is_standardized() const override { return false; }
};

// A statistics record: an id unique within its report, a time stamp in
// microseconds and the members that derived classes declare.
class RTCStats {
 public:
  RTCStats(std::string id, int64_t timestamp_us) : id_(std::move(id)), timestamp_us_(timestamp_us) {}
  RTCStats(const RTCStats& other) = default;
  RTCStats& operator=(const RTCStats&) = delete;
  virtual ~RTCStats() = default;

  virtual std::unique_ptr<RTCStats> copy() const = 0;
  // The type name of the record's class.
  virtual const char* type() const = 0;

  const std::string& id() const { return id_; }
  int64_t timestamp_us() const { return timestamp_us_; }

  // Every member in list order: those of the base classes first.
  std::vector<const RTCStatsMemberInterface*> Members() const { return CollectMembers(0); }

  // Type name, id and members compared; time stamps are not.
  bool operator==(const RTCStats& other) const;
  bool operator!=(const RTCStats& other) const { return !(*this == other); }

  // One JSON object, no white space: type, id, timestamp, then every
  // defined member in list order.
  std::string ToJson() const;

 protected:
  // The members of this class and its bases, in list order, in a list that
  // has room for `additional_capacity` more.
  virtual std::vector<const RTCStatsMemberInterface*> CollectMembers(
      size_t additional_capacity) const;

 private:
  std::string id_;
  int64_t timestamp_us_;
};


// Declaring a record class from a member list (see rtcstats_member_lists.h
// for the row form): RTC_STATS_RECORD_BODY inside the class declares the
// members, copy(), type() and the member list; RTC_STATS_RECORD_IMPL in the
// class's .cc defines them.

// The member classes that the lists' kind words name.
namespace stats_member {
using boolean = RTCStatsMember<bool>;
using i32 = RTCStatsMember<int32_t>;
using u32 = RTCStatsMember<uint32_t>;
using i64 = RTCStatsMember<int64_t>;
using u64 = RTCStatsMember<uint64_t>;
using u64ns = RTCNonStandardStatsMember<uint64_t>;
using dbl = RTCStatsMember<double>;
using str = RTCStatsMember<std::string>;
using vi32 = RTCStatsMember<std::vector<int32_t>>;
using vu32 = RTCStatsMember<std::vector<uint32_t>>;
using vi64 = RTCStatsMember<std::vector<int64_t>>;
using vdbl = RTCStatsMember<std::vector<double>>;
using vstr = RTCStatsMember<std::vector<std::string>>;
}  // namespace stats_member

#define RTC_STATS_DECLARE_MEMBER(kind, field, name) ::webrtc::stats_member::kind field{#name};
#define RTC_STATS_COUNT_MEMBER(kind, field, name) +1
#define RTC_STATS_RECORD_BODY(Class, LIST)                                    \
 public:                                                                      \
  static const char kType[];                                                  \
  Class(const Class& other) = default;                                        \
  std::unique_ptr<RTCStats> copy() const override;                            \
  const char* type() const override;                                          \
  LIST(RTC_STATS_DECLARE_MEMBER)                                              \
  static constexpr size_t kOwnMemberCount = 0 LIST(RTC_STATS_COUNT_MEMBER);   \
                                                                              \
 protected:                                                                   \
  std::vector<const RTCStatsMemberInterface*> CollectMembers(                 \
      size_t additional_capacity) const override;                             \
                                                                              \
 public:

#define RTC_STATS_PUSH_MEMBER(kind, field, name) members.push_back(&field);
// copy(), type() and the member list of a class with members of its own:
// the base's list, reserved for this class's members and the caller's, then
// this class's members in list order.
#define RTC_STATS_RECORD_IMPL(Class, Base, type_name, LIST)                  \
  const char Class::kType[] = type_name;                                     \
  std::unique_ptr<RTCStats> Class::copy() const {                            \
    return std::unique_ptr<RTCStats>(new Class(*this));                      \
  }                                                                          \
  const char* Class::type() const { return kType; }                          \
  std::vector<const RTCStatsMemberInterface*> Class::CollectMembers(         \
      size_t additional_capacity) const {                                    \
    std::vector<const RTCStatsMemberInterface*> members =                    \
        Base::CollectMembers(additional_capacity + kOwnMemberCount);         \
    LIST(RTC_STATS_PUSH_MEMBER)                                              \
    return members;                                                          \
  }

}  // namespace webrtc
