#include "rtc/util/logsdk/event_text_redaction.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace vedodado {
namespace {

constexpr std::array<std::string_view, 7> kRedactedKeySuffixes = {
    "token", "authorization", "signature", "password", "passwd", "pwd", "secret"};
constexpr char kRedactionMask[] = "***";

bool RedactionIsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

char RedactionLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool RedactionEndsWithCaseless(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const size_t offset = name.size() - suffix.size();
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (RedactionLower(name[offset + i]) != suffix[i]) return false;
  }
  return true;
}

bool RedactionIsSecretName(std::string_view name) {
  for (std::string_view suffix : kRedactedKeySuffixes) {
    if (RedactionEndsWithCaseless(name, suffix)) return true;
  }
  return false;
}

bool RedactionIsSdesName(std::string_view name) {
  return name.size() == 6 && RedactionEndsWithCaseless(name, "inline");
}

// Skips the separator after a key name: optional closing quote (plain or
// escaped), blanks, ':' or '=', blanks. Returns npos when no separator follows.
size_t RedactionSkipSeparator(const std::string& text, size_t pos) {
  if (pos + 1 < text.size() && text[pos] == '\\' && text[pos + 1] == '"') pos += 2;
  else if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) ++pos;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos >= text.size() || (text[pos] != ':' && text[pos] != '=')) return std::string::npos;
  ++pos;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

}  // namespace

std::string RedactEventText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!RedactionIsNameChar(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = i;
    while (end < text.size() && RedactionIsNameChar(text[end])) ++end;
    const std::string_view name(text.data() + i, end - i);
    out.append(name);
    i = end;
    const bool sdes = RedactionIsSdesName(name);
    if (!sdes && !RedactionIsSecretName(name)) continue;
    const size_t value = RedactionSkipSeparator(text, i);
    if (value == std::string::npos) continue;
    out.append(text, i, value - i);
    i = value;
    if (sdes) {
      // inline:KEY[|lifetime][|MKI]: the key ends at '|' or a blank.
      while (i < text.size() && text[i] != '|' && text[i] != ' ' && text[i] != '\r' &&
             text[i] != '\n' && text[i] != '"' && text[i] != '\\') {
        ++i;
      }
      out.append(kRedactionMask);
      continue;
    }
    if (i + 1 < text.size() && text[i] == '\\' && text[i + 1] == '"') {
      // Escaped JSON inside a text: the value runs to the next escaped quote.
      out.append("\\\"");
      i += 2;
      const size_t close = text.find("\\\"", i);
      i = close == std::string::npos ? text.size() : close;
      out.append(kRedactionMask);
      continue;
    }
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i];
      out.push_back(quote);
      ++i;
      while (i < text.size() && text[i] != quote) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        ++i;
      }
      out.append(kRedactionMask);
      continue;
    }
    // An unquoted value: up to the end of the line for Authorization-like
    // values ("Bearer x"), else up to a delimiter.
    const bool whole_line = RedactionEndsWithCaseless(name, "authorization");
    while (i < text.size()) {
      const char c = text[i];
      if (c == '\r' || c == '\n' || c == ',' || c == '&' || c == ';' || c == '}' || c == ']' ||
          c == '"' || c == '\\') {
        break;
      }
      if (c == ' ' && !whole_line) break;
      ++i;
    }
    out.append(kRedactionMask);
  }
  return out;
}

}  // namespace vedodado
