// Fatal checks of the media engine: a broken invariant writes one report to
// the log (error severity) and to standard error, then aborts the process.
//
//   VX_CHECK(ptr != nullptr);              // plain condition
//   VX_CHECK_EQ(size, expected);           // comparison, both operands shown
//   VX_FATAL();                            // unconditional
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace vexa {
namespace vx_checks_impl {

// Type codes describing the variable arguments of fatal_log.
enum CheckArgType : uint8_t {
  kCheckArgEnd = 0,
  kCheckArgInt = 1,
  kCheckArgLong = 2,
  kCheckArgLongLong = 3,
  kCheckArgUInt = 4,
  kCheckArgULong = 5,
  kCheckArgULongLong = 6,
  kCheckArgDouble = 7,
  kCheckArgLongDouble = 8,
  kCheckArgCharPointer = 9,
  kCheckArgStdString = 10,  // const std::string*
  kCheckArgVoidPointer = 11,
  // Only as the first code: the next two arguments are the operands of a
  // failed comparison.
  kCheckArgCheckOp = 12,
};

// Writes the report for the failed condition `message` at file:line, with the
// arguments that `type_codes` (ending with 0) describe, and aborts.
[[noreturn]] void fatal_log(const char* file, int32_t line, const char* message,
                            const uint8_t* type_codes, ...);

// Appends printf-formatted text to `target`.
void append_format(std::string* target, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Argument passing: each value becomes one (code, value) pair.
template <typename T, typename = void>
struct ArgOf;

#define VX_CHECK_ARG(type, code, passed)                    \
  template <>                                               \
  struct ArgOf<type> {                                      \
    static constexpr uint8_t kCode = code;                  \
    static passed pass(type v) { return v; }                \
  };
VX_CHECK_ARG(bool, kCheckArgInt, int)
VX_CHECK_ARG(char, kCheckArgInt, int)
VX_CHECK_ARG(signed char, kCheckArgInt, int)
VX_CHECK_ARG(unsigned char, kCheckArgUInt, unsigned int)
VX_CHECK_ARG(short, kCheckArgInt, int)
VX_CHECK_ARG(unsigned short, kCheckArgUInt, unsigned int)
VX_CHECK_ARG(int, kCheckArgInt, int)
VX_CHECK_ARG(unsigned int, kCheckArgUInt, unsigned int)
VX_CHECK_ARG(long, kCheckArgLong, long)
VX_CHECK_ARG(unsigned long, kCheckArgULong, unsigned long)
VX_CHECK_ARG(long long, kCheckArgLongLong, long long)
VX_CHECK_ARG(unsigned long long, kCheckArgULongLong, unsigned long long)
VX_CHECK_ARG(float, kCheckArgDouble, double)
VX_CHECK_ARG(double, kCheckArgDouble, double)
VX_CHECK_ARG(long double, kCheckArgLongDouble, long double)
VX_CHECK_ARG(const char*, kCheckArgCharPointer, const char*)
VX_CHECK_ARG(char*, kCheckArgCharPointer, const char*)
#undef VX_CHECK_ARG

template <>
struct ArgOf<std::string> {
  static constexpr uint8_t kCode = kCheckArgStdString;
  static const std::string* pass(const std::string& v) { return &v; }
};

template <typename T>
struct ArgOf<T, std::enable_if_t<std::is_enum_v<T>>> {
  using U = std::underlying_type_t<T>;
  static constexpr uint8_t kCode = ArgOf<U>::kCode;
  static auto pass(T v) { return ArgOf<U>::pass(static_cast<U>(v)); }
};

template <typename T>
struct ArgOf<T*, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>>> {
  static constexpr uint8_t kCode = kCheckArgVoidPointer;
  static const void* pass(T* v) { return v; }
};

template <typename T>
using ArgTypeOf = ArgOf<std::remove_cv_t<std::remove_reference_t<T>>>;

template <typename... Args>
[[noreturn]] void fatal_log_args(const char* file, int32_t line, const char* message,
                                 bool comparison, const Args&... args) {
  static constexpr uint8_t kPlain[] = {ArgTypeOf<Args>::kCode..., kCheckArgEnd};
  static constexpr uint8_t kCompared[] = {kCheckArgCheckOp, ArgTypeOf<Args>::kCode...,
                                          kCheckArgEnd};
  fatal_log(file, line, message, comparison ? kCompared : kPlain,
            ArgTypeOf<Args>::pass(args)...);
}

}  // namespace vx_checks_impl
}  // namespace vexa

#define VX_CHECK(condition)                                                          \
  do {                                                                               \
    if (!(condition)) [[unlikely]]                                                   \
      ::vexa::vx_checks_impl::fatal_log_args(__FILE__, __LINE__, #condition, false); \
  } while (0)

#define VX_CHECK_OP(a, b, op)                                                            \
  do {                                                                                   \
    const auto& vx_check_a = (a);                                                        \
    const auto& vx_check_b = (b);                                                        \
    if (!(vx_check_a op vx_check_b)) [[unlikely]]                                        \
      ::vexa::vx_checks_impl::fatal_log_args(__FILE__, __LINE__, #a " " #op " " #b, true, \
                                             vx_check_a, vx_check_b);                    \
  } while (0)

#define VX_CHECK_EQ(a, b) VX_CHECK_OP(a, b, ==)
#define VX_CHECK_NE(a, b) VX_CHECK_OP(a, b, !=)
#define VX_CHECK_LT(a, b) VX_CHECK_OP(a, b, <)
#define VX_CHECK_LE(a, b) VX_CHECK_OP(a, b, <=)
#define VX_CHECK_GT(a, b) VX_CHECK_OP(a, b, >)
#define VX_CHECK_GE(a, b) VX_CHECK_OP(a, b, >=)

#define VX_FATAL() ::vexa::vx_checks_impl::fatal_log_args(__FILE__, __LINE__, "FATAL()", false)
