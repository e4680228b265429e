/*
 * A recursive-descent JSON parser into CJsonValue trees, plus JsonQuote for the other direction.
 * ParseJson resets the value and runs one Parser over the text. ParseValue picks the object,
 * array, string, literal or number reader by the first character. These readers share one position
 * and call back into ParseValue one level deeper for their members. The first failure's message is
 * kept and reported with the offset where reading stopped.
 */
#include "json.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Any value more than 32 levels below the top fails, which bounds the recursion depth.
constexpr int kMaxDepth = 32;

class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  // The whole text must be one value, with only blanks after it. The offset in the message is the
  // position where reading stopped.
  bool ParseDocument(CJsonValue* value, std::string* err) {
    bool ok = ParseValue(value, 0);
    SkipBlanks();
    if (ok && m_pos != m_text.size()) ok = Fail("text after the value");
    if (!ok) *err = "Bad JSON at offset " + std::to_string(m_pos) + ": " + m_err;
    return ok;
  }

 private:
  // Keeps only the first message and returns false, so a reader can return Fail(...) directly.
  bool Fail(const char* what) {
    if (m_err.empty()) m_err = what;
    return false;
  }
  void SkipBlanks() {
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                     m_text[m_pos] == '\n' || m_text[m_pos] == '\r')) {
      ++m_pos;
    }
  }
  // Compares the exact word at the position. substr clips at the end of the text, so a cut-off
  // word fails as unknown word.
  bool Literal(std::string_view word) {
    if (m_text.substr(m_pos, word.size()) != word) return Fail("unknown word");
    m_pos += word.size();
    return true;
  }

  // The first character picks the reader. Anything not recognised goes to ParseNumber, which
  // reports value expected.
  bool ParseValue(CJsonValue* value, int depth) {
    if (depth > kMaxDepth) return Fail("nested too deeply");
    SkipBlanks();
    if (m_pos >= m_text.size()) return Fail("value expected");
    char c = m_text[m_pos];
    if (c == '{') return ParseObject(value, depth);
    if (c == '[') return ParseArray(value, depth);
    if (c == '"') {
      value->m_type = CJsonValue::Type::kString;
      return ParseString(&value->m_string);
    }
    if (c == 't' || c == 'f') {
      value->m_type = CJsonValue::Type::kBool;
      value->m_bool = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      value->m_type = CJsonValue::Type::kNull;
      return Literal("null");
    }
    return ParseNumber(value);
  }

  // Checks the shape of a number: an optional minus, digits, an optional fraction and an optional
  // exponent. It then converts the span with strtod, and the copy gives strtod a terminated
  // string. For example, 1. fails for lack of fraction digits, and a lone - fails as value
  // expected.
  bool ParseNumber(CJsonValue* value) {
    size_t start = m_pos;
    if (m_pos < m_text.size() && m_text[m_pos] == '-') ++m_pos;
    size_t digits = m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') ++m_pos;
    if (m_pos == digits) return Fail("value expected");
    if (m_pos < m_text.size() && m_text[m_pos] == '.') {
      ++m_pos;
      size_t frac = m_pos;
      while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') ++m_pos;
      if (m_pos == frac) return Fail("digits expected after '.'");
    }
    if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
      ++m_pos;
      if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
      size_t exp = m_pos;
      while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') ++m_pos;
      if (m_pos == exp) return Fail("digits expected in the exponent");
    }
    value->m_type = CJsonValue::Type::kNumber;
    value->m_number = strtod(std::string(m_text.substr(start, m_pos - start)).c_str(), nullptr);
    return true;
  }

  bool Hex4(unsigned* out) {
    if (m_pos + 4 > m_text.size()) return Fail("short \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = m_text[m_pos++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return Fail("bad \\u escape");
    }
    *out = v;
    return true;
  }

  // Encodes a code point as UTF-8 in one to four bytes, chosen by range. For example, 0xE9 becomes
  // 0xC3 (0xC0 | 3) followed by 0xA9 (0x80 | 0x29).
  static void AppendUtf8(unsigned cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Called with m_pos on the opening quote; it decodes escapes into out and stops after the
  // closing quote. Raw control characters below 0x20 are refused.
  bool ParseString(std::string* out) {
    ++m_pos;  // the opening quote
    out->clear();
    while (true) {
      if (m_pos >= m_text.size()) return Fail("unterminated string");
      char c = m_text[m_pos++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (m_pos >= m_text.size()) return Fail("unterminated string");
      char e = m_text[m_pos++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!Hex4(&cp)) return false;
          // A low surrogate is accepted only after a high one.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail("lone surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (m_text.substr(m_pos, 2) != "\\u") return Fail("lone surrogate");
            m_pos += 2;
            if (!Hex4(&low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("lone surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(cp, out);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
  }

  // Called on the '['. The empty array is handled first, so the loop always parses a value after
  // '[' or ','. A trailing comma therefore fails in ParseValue.
  bool ParseArray(CJsonValue* value, int depth) {
    ++m_pos;
    value->m_type = CJsonValue::Type::kArray;
    SkipBlanks();
    if (m_pos < m_text.size() && m_text[m_pos] == ']') {
      ++m_pos;
      return true;
    }
    while (true) {
      // The element is added before it is parsed, so ParseValue fills it in place.
      value->m_array.emplace_back();
      if (!ParseValue(&value->m_array.back(), depth + 1)) return false;
      SkipBlanks();
      if (m_pos < m_text.size() && m_text[m_pos] == ',') {
        ++m_pos;
        continue;
      }
      if (m_pos < m_text.size() && m_text[m_pos] == ']') {
        ++m_pos;
        return true;
      }
      return Fail("',' or ']' expected");
    }
  }

  // Called on the '{'. Member names must be strings, and a repeated name keeps its last value
  // because the assignment replaces the earlier one.
  bool ParseObject(CJsonValue* value, int depth) {
    ++m_pos;
    value->m_type = CJsonValue::Type::kObject;
    SkipBlanks();
    if (m_pos < m_text.size() && m_text[m_pos] == '}') {
      ++m_pos;
      return true;
    }
    while (true) {
      SkipBlanks();
      if (m_pos >= m_text.size() || m_text[m_pos] != '"') return Fail("name expected");
      std::string name;
      if (!ParseString(&name)) return false;
      SkipBlanks();
      if (m_pos >= m_text.size() || m_text[m_pos] != ':') return Fail("':' expected");
      ++m_pos;
      CJsonValue member;
      if (!ParseValue(&member, depth + 1)) return false;
      value->m_object[name] = std::move(member);
      SkipBlanks();
      if (m_pos < m_text.size() && m_text[m_pos] == ',') {
        ++m_pos;
        continue;
      }
      if (m_pos < m_text.size() && m_text[m_pos] == '}') {
        ++m_pos;
        return true;
      }
      return Fail("',' or '}' expected");
    }
  }

  std::string_view m_text;
  size_t m_pos = 0;
  std::string m_err;
};

}  // namespace

// Returns nullptr when the value is not an object or has no member of that name.
const CJsonValue* CJsonValue::Find(const std::string& name) const {
  if (m_type != Type::kObject) return nullptr;
  auto it = m_object.find(name);
  return it == m_object.end() ? nullptr : &it->second;
}

// Resetting first drops whatever *value held. After a failure it holds whatever part of the tree
// was built before the error.
bool ParseJson(std::string_view text, CJsonValue* value, std::string* err) {
  *value = CJsonValue();
  return Parser(text).ParseDocument(value, err);
}

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else if (c == '<') {
          out += "\\u003c";  // never closes a script element
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}
