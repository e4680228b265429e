#pragma once
// The little JSON the page and the launcher exchange.

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct CJsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type m_type = Type::kNull;
  bool m_bool = false;
  double m_number = 0;
  std::string m_string;
  std::vector<CJsonValue> m_array;
  std::map<std::string, CJsonValue> m_object;

  // The member name of an object, or nullptr when this is no object or lacks it.
  const CJsonValue* Find(const std::string& name) const;
};

// Parses one JSON text (RFC 8259; \u escapes become UTF-8, a lone surrogate is an
// error). Nesting deeper than 32 levels is refused. On failure returns false with
// *err giving the offset; *value is then unspecified.
bool ParseJson(std::string_view text, CJsonValue* value, std::string* err);

// text as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view text);
