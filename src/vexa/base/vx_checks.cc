#include "src/vexa/base/vx_checks.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace vx_checks_impl {
namespace {

void append_vformat(std::string* target, const char* format, va_list args) {
  va_list probe;
  va_copy(probe, args);
  const int length = std::vsnprintf(nullptr, 0, format, probe);
  va_end(probe);
  if (length <= 0) return;
  const size_t old_size = target->size();
  target->resize(old_size + static_cast<size_t>(length));
  // The string's own terminator gives room for the NUL vsnprintf writes.
  std::vsnprintf(&(*target)[old_size], static_cast<size_t>(length) + 1, format, args);
}

// Formats the argument that **codes describes onto *out and steps past it.
// False, without consuming anything, at the end code or an invalid code (for
// which the marker text is appended).
bool format_arg(va_list* args, const uint8_t** codes, std::string* out) {
  switch (**codes) {
    case kCheckArgEnd:
      return false;
    case kCheckArgInt:
      append_format(out, "%d", va_arg(*args, int));
      break;
    case kCheckArgLong:
      append_format(out, "%ld", va_arg(*args, long));
      break;
    case kCheckArgLongLong:
      append_format(out, "%lld", va_arg(*args, long long));
      break;
    case kCheckArgUInt:
      append_format(out, "%u", va_arg(*args, unsigned int));
      break;
    case kCheckArgULong:
      append_format(out, "%lu", va_arg(*args, unsigned long));
      break;
    case kCheckArgULongLong:
      append_format(out, "%llu", va_arg(*args, unsigned long long));
      break;
    case kCheckArgDouble:
      append_format(out, "%g", va_arg(*args, double));
      break;
    case kCheckArgLongDouble:
      append_format(out, "%Lg", va_arg(*args, long double));
      break;
    case kCheckArgCharPointer: {
      const char* text = va_arg(*args, const char*);
      out->append(text ? text : "(null)");
      break;
    }
    case kCheckArgStdString: {
      const std::string* text = va_arg(*args, const std::string*);
      if (text) out->append(*text);
      break;
    }
    case kCheckArgVoidPointer:
      append_format(out, "%p", va_arg(*args, const void*));
      break;
    default:
      out->append("[Invalid CheckArgType]");
      return false;
  }
  ++*codes;
  return true;
}

}  // namespace

void append_format(std::string* target, const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_vformat(target, format, args);
  va_end(args);
}

void fatal_log(const char* file, int32_t line, const char* message, const uint8_t* type_codes,
               ...) {
  // Before anything else can change it.
  const unsigned last_error = static_cast<unsigned>(errno);

  va_list args;
  va_start(args, type_codes);

  std::string report;
  append_format(&report,
                "\n\n#\n# Fatal error in: %s, line %d\n# last system error: %u\n# Check failed: %s",
                file ? file : "", line, last_error, message ? message : "");

  const uint8_t* codes = type_codes;
  if (codes && *codes == kCheckArgCheckOp) {
    ++codes;
    std::string left, right;
    if (format_arg(&args, &codes, &left) && format_arg(&args, &codes, &right)) {
      append_format(&report, " (%s vs. %s)\n# ", left.c_str(), right.c_str());
    }
  } else {
    report.append("\n# ");
  }
  if (codes) {
    while (format_arg(&args, &codes, &report)) {
    }
  }
  va_end(args);

  RTC_LOG(LS_ERROR) << report;

  std::fflush(stdout);
  std::fprintf(stderr, "%s", report.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace vx_checks_impl
}  // namespace vexa
