#pragma once

// webrtc::RTCError: the result of a peer-connection operation, a type and a
// message. RTCErrorOr<T> carries either an error or a value.

#include <optional>
#include <string>
#include <utility>

namespace webrtc {

enum class RTCErrorType {
  NONE = 0,
  UNSUPPORTED_OPERATION = 1,
  UNSUPPORTED_PARAMETER = 2,
  INVALID_PARAMETER = 3,
  INVALID_RANGE = 4,
  SYNTAX_ERROR = 5,
  INVALID_STATE = 6,
  INVALID_MODIFICATION = 7,
  NETWORK_ERROR = 8,
  RESOURCE_EXHAUSTED = 9,
  INTERNAL_ERROR = 10,
};

// "NONE" ... "INTERNAL_ERROR"; "UNKNOWN" outside the enumeration.
const char* ToString(RTCErrorType type);

class RTCError {
 public:
  RTCError() = default;
  explicit RTCError(RTCErrorType type) : type_(type) {}
  RTCError(RTCErrorType type, std::string message)
      : type_(type), message_(std::move(message)) {}

  static RTCError OK() { return RTCError(); }

  RTCErrorType type() const { return type_; }
  void set_type(RTCErrorType type) { type_ = type; }
  const char* message() const { return message_.c_str(); }
  void set_message(std::string message) { message_ = std::move(message); }
  bool ok() const { return type_ == RTCErrorType::NONE; }

  // The log form: message, " (", type name, ")".
  std::string ToLogString() const;

 private:
  RTCErrorType type_ = RTCErrorType::NONE;
  std::string message_;
};

// Logs `error` at error level in its log form and returns it.
RTCError LogAndReturnError(RTCError error);

// Either an error (never NONE) or a value.
template <typename T>
class RTCErrorOr {
 public:
  // An error of INTERNAL_ERROR until something is assigned.
  RTCErrorOr() : error_(RTCErrorType::INTERNAL_ERROR) {}
  RTCErrorOr(RTCError&& error) : error_(std::move(error)) {  // NOLINT
    if (error_.ok()) error_ = RTCError(RTCErrorType::INTERNAL_ERROR, "RTCErrorOr holds no value");
  }
  RTCErrorOr(const RTCError& error) : RTCErrorOr(RTCError(error)) {}  // NOLINT
  RTCErrorOr(T&& value) : value_(std::move(value)) {}                 // NOLINT
  RTCErrorOr(const T& value) : value_(value) {}                       // NOLINT
  template <typename U,
            typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                        !std::is_same_v<std::decay_t<U>, T> &&
                                        !std::is_same_v<std::decay_t<U>, RTCError>>>
  RTCErrorOr(U&& value) : value_(T(std::forward<U>(value))) {}  // NOLINT

  RTCErrorOr(RTCErrorOr&&) = default;
  RTCErrorOr& operator=(RTCErrorOr&&) = default;
  RTCErrorOr(const RTCErrorOr&) = default;
  RTCErrorOr& operator=(const RTCErrorOr&) = default;

  bool ok() const { return value_.has_value(); }
  const RTCError& error() const { return error_; }
  RTCError MoveError() { return std::move(error_); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T MoveValue() { return std::move(*value_); }

 private:
  RTCError error_;
  std::optional<T> value_;
};

}  // namespace webrtc
