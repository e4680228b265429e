// The checks of the values the page edits, with the messages the user sees.

#include "setting_checks.h"

#include <functional>

#include "ini_text.h"

namespace {

// With a channel of at most 6 digits and the '|', a key is at most 47 characters.
constexpr size_t kMaxCallSign = 40;  // keeps every key within 49 characters
// The messages below spell out 6, so they must change with this constant.
constexpr size_t kMaxDigits = 6;

// Blanks around the number are trimmed first, so " 52 " passes, and leading zeros are allowed here
// unlike in the channel; "-1" fails as not whole, "1234567" as seven digits.
bool CheckNumberField(std::string_view field, const char* what, std::string* err) {
  field = TrimBlanks(field);
  if (!IsDigits(field)) {
    *err = std::string(what) + " must be a whole number";
    return false;
  }
  if (field.size() > kMaxDigits) {
    *err = std::string(what) + " has more than 6 digits";
    return false;
  }
  return true;
}

// Not trimmed, and only a lone "0" may start with 0: "07" gets the leading-zero message, while
// "0x" fails the digit test first and gets the whole-number one.
bool CheckChannelNumber(std::string_view channel, std::string* err) {
  if (!IsDigits(channel)) {
    *err = "The channel must be a whole number";
    return false;
  }
  if (channel.size() > 1 && channel.front() == '0') {
    *err = "Write the channel without leading zeros";
    return false;
  }
  if (channel.size() > kMaxDigits) {
    *err = "The channel has more than 6 digits";
    return false;
  }
  return true;
}

// The checks stop at the first failure, so "WX=YZ " reports the '=' rather than the blank; blanks
// inside, as in "W XYZ", pass, and the 40 is counted in bytes.
bool CheckCallSign(std::string_view callSign, std::string* err) {
  if (callSign.empty()) {
    *err = "The call sign after | is empty";
    return false;
  }
  if (callSign.find_first_of("=\r\n") != std::string_view::npos) {
    *err = "A call sign cannot hold =, or a line break";
    return false;
  }
  if (TrimBlanks(callSign) != callSign || callSign.back() == '\r') {
    *err = "A call sign cannot start or end with a blank";
    return false;
  }
  if (callSign.size() > kMaxCallSign) {
    *err = "A call sign has at most 40 characters";
    return false;
  }
  return true;
}

}  // namespace

bool CheckChannelKey(std::string_view key, std::string* err) {
  // Without '|', bar is npos: substr(0, npos) takes the whole key and the call-sign check is
  // skipped; "7|" passes the channel and fails on the empty call sign.
  size_t bar = key.find('|');
  if (!CheckChannelNumber(key.substr(0, bar), err)) return false;
  return bar == std::string_view::npos || CheckCallSign(key.substr(bar + 1), err);
}

// Joins the fields as they are, with no checks or trimming: {"7", "W XYZ", "52", "11", "1"} makes
// key "7|W XYZ" and value "52,11,1".
CIniEntry EntryOfRow(const CChannelRow& row) {
  CIniEntry e;
  e.m_key = row.m_callSign.empty() ? row.m_channel : row.m_channel + "|" + row.m_callSign;
  e.m_value = row.m_reference.empty() ? row.m_rf + "," + row.m_sub
                                      : row.m_rf + "," + row.m_reference + "," + row.m_sub;
  return e;
}

std::vector<CChannelRowChecks> CheckChannelRows(const std::vector<CChannelRow>& rows) {
  // A field's message: "" when it is valid, or may be left empty and is.
  auto check = [](std::string_view text, bool needed, const char* what,
                  const std::function<bool(std::string_view, std::string*)>& rule) {
    std::string msg;
    // An empty needed field gets "<what> is needed"; an empty optional field is valid without
    // calling its rule.
    if (text.empty()) return needed ? std::string(what) + " is needed" : msg;
    return rule(text, &msg) ? std::string() : msg;
  };
  // Binds the label into a rule of the shape check takes, so each number field reports under its
  // own name.
  auto number = [](const char* what) {
    return [what](std::string_view text, std::string* msg) {
      return CheckNumberField(text, what, msg);
    };
  };
  std::vector<CChannelRowChecks> out;
  std::vector<std::string> keys;  // of the rows before with a valid key
  for (const CChannelRow& row : rows) {
    CChannelRowChecks c;
    c.m_channel = check(row.m_channel, true, "The channel", CheckChannelNumber);
    c.m_callSign = check(row.m_callSign, false, "The call sign", CheckCallSign);
    c.m_rf = check(row.m_rf, true, "The RF channel", number("The RF channel"));
    c.m_reference = check(row.m_reference, false, "The reference channel",
                          number("The reference channel"));
    c.m_sub = check(row.m_sub, true, "The sub-channel", number("The sub-channel"));
    // Only a row whose channel and call sign both pass takes part, so a row with key 07 neither
    // gets nor causes the duplicate message.
    if (c.m_channel.empty() && c.m_callSign.empty()) {
      std::string key = EntryOfRow(row).m_key;
      for (const std::string& k : keys) {
        // Compared ignoring case with every earlier valid key; the message lands on the channel
        // field, which is empty at this point.
        if (EqualsNoCase(k, key)) c.m_channel = "Another entry has this channel and call sign";
      }
      keys.push_back(key);
    }
    out.push_back(std::move(c));
  }
  return out;
}

bool CheckChannelValue(std::string_view value, std::string* err) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t comma = value.find(',', start);
    // Splits at every comma, with npos as length taking the rest: "36,3" gives "36" and "3", and
    // "1,2,3,4" gives four fields and the format message.
    fields.push_back(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (fields.size() < 2 || fields.size() > 3) {
    *err = "Write RF channel,sub-channel or RF channel,reference channel,sub-channel";
    return false;
  }
  if (!CheckNumberField(fields[0], "The RF channel", err)) return false;
  // The middle field is the reference only when there are three; in both forms the sub-channel is
  // the last field.
  if (fields.size() == 3 && !CheckNumberField(fields[1], "The reference channel", err)) {
    return false;
  }
  return CheckNumberField(fields.back(), "The sub-channel", err);
}

bool CheckHost(std::string_view value, std::string* err) {
  if (value.empty()) return true;
  // Tested before any character rule, so a whole address gets the message pointing to Service URL.
  if (value.find("://") != std::string_view::npos || StartsNoCase(value, "http:") ||
      StartsNoCase(value, "https:")) {
    *err = "This takes a host name and an optional :port only; a whole address such as "
           "https://host/path goes in Service URL";
    return false;
  }
  std::string_view host = value;
  std::string_view port;
  // For a bracketed address, "[]" (close at 1) and a missing ']' are refused; after ']' only
  // nothing or ':port' may follow.
  if (host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) {
      *err = "An IPv6 address is written in brackets, like [::1]";
      return false;
    }
    for (char c : host.substr(1, close - 1)) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                c == ':' || c == '.';
      if (!ok) {
        *err = "An IPv6 address holds hex digits, ':' and '.' only";
        return false;
      }
    }
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      *err = "Only :port may follow the address";
      return false;
    }
    if (!rest.empty()) port = rest.substr(1);
    host = {};
    if (rest.empty()) return true;
  } else {
    // Splits at the first ':', so an unbracketed IPv6 address such as "::1" leaves an empty host
    // and is refused as missing.
    size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (port.empty()) {
        *err = "A port number must follow ':'";
        return false;
      }
    }
    if (host.empty()) {
      *err = "The host name is missing";
      return false;
    }
    for (char c : host) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                c == '.' || c == '-' || c == '_';
      if (!ok) {
        *err = "A host name holds letters, digits, '.', '-' and '_' only";
        return false;
      }
    }
    if (port.empty() && colon == std::string_view::npos) return true;
  }
  // The digit and length tests come first, so stoul only sees up to five digits: "65536" fails the
  // range and "8a" the digit test.
  if (!IsDigits(port) || port.size() > 5 || std::stoul(std::string(port)) == 0 ||
      std::stoul(std::string(port)) > 65535) {
    *err = "The port must be a whole number from 1 to 65535";
    return false;
  }
  return true;
}

bool CheckServiceUrl(std::string_view value, std::string* err) {
  if (value.empty()) return true;
  std::string_view rest;
  if (StartsNoCase(value, "http://")) {
    rest = value.substr(7);
  } else if (StartsNoCase(value, "https://")) {
    rest = value.substr(8);
  } else {
    *err = "A service URL starts with http:// or https://";
    return false;
  }
  if (value.size() >= kValueBuffer) {
    *err = "A service URL has at most " + std::to_string(kValueBuffer - 1) + " characters";
    return false;
  }
  size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (host.empty()) {
    *err = "The service URL needs a host name after //";
    return false;
  }
  if (host.find('@') != std::string_view::npos) {
    *err = "A service URL holds no user name or password: the run passes the login itself";
    return false;
  }
  if (!CheckHost(host, err)) return false;
  // With a signed char, bytes from 0x80 are negative and meet c <= ' '; with an unsigned char they
  // meet c >= 0x7F; either way they are refused.
  for (char c : path) {
    if (c <= ' ' || c >= 0x7F || c == '#') {
      *err = "The path of a service URL holds no blanks, '#' or characters beyond ASCII "
             "(write them %-encoded)";
      return false;
    }
  }
  return true;
}

bool CheckXmltvFile(std::string_view value, std::string* err) {
  if (value.empty()) return true;
  if (value.size() >= kValueBuffer) {
    *err = "The XMLTV file's path has at most " + std::to_string(kValueBuffer - 1) + " bytes";
    return false;
  }
  for (char c : value) {
    // The cast keeps bytes from 0x80, as in UTF-8 names, out of the control test; only bytes below
    // space and 0x7F are refused.
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) {
      *err = "The XMLTV file's path cannot hold a line break or another control character";
      return false;
    }
  }
  if (value.front() == ' ' || value.back() == ' ') {
    *err = "The XMLTV file's path cannot start or end with a blank";
    return false;
  }
  // Two characters are needed, so a lone quote, which is both first and last, is not taken as
  // enclosing quotes.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    *err = "Write the XMLTV file's path without enclosing quotes";
    return false;
  }
  if (value.back() == '/') {
    *err = "The XMLTV file's path names a folder: add the file's name";
    return false;
  }
  return true;
}
