// The form check of the channel mapping's INI lines (see channel_line_check.h).

#include "listings/channel_line_check.h"

#include "platform/profile.h"

namespace {

// A number field of the value: blanks around an optional sign and digits.
bool IsNumberField(std::string_view field) {
  field = TrimBlanks(field);
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) field.remove_prefix(1);
  return IsDigits(field);
}

bool HasMappingForm(std::string_view line) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  std::string_view key = TrimBlanks(line.substr(0, equals));
  std::string_view value = TrimBlanks(line.substr(equals + 1));
  // The key: the channel, and a call sign after '|'.
  const size_t bar = key.find('|');
  if (bar != std::string_view::npos) {
    if (TrimBlanks(key.substr(bar + 1)).empty()) return false;
    key = key.substr(0, bar);
  }
  if (!IsDigits(TrimBlanks(key))) return false;
  // The value, without one pair of enclosing quotes as the profile reader reads
  // it: two or three numbers.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  int fields = 0;
  for (;;) {
    const size_t comma = value.find(',');
    if (!IsNumberField(value.substr(0, comma))) return false;
    ++fields;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return fields == 2 || fields == 3;
}

}  // namespace

std::string ChannelLineWarning(std::string_view iniName, std::string_view line) {
  const std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() == ';' || HasMappingForm(trimmed)) return {};
  std::string warning(iniName);
  warning += " [Channels]: \"";
  warning += trimmed;
  warning +=
      "\" is not {channel}[|{call sign}]={RF channel}[,{reference channel}],{sub-channel}\n";
  return warning;
}
