#include "host/epg_scan.h"

#include <array>
#include <cstdint>

namespace {

// What a UTF-16 unit below 0x100 is to the scanner.
enum : uint8_t {
  kPlain,    // an ordinary character wherever it stands
  kSpecial,  // tab, line feed, carriage return, < > & " ' ]: depends on where it stands
  kRefused,  // not a character of an XML 1.0 document, or a C1 control (left to the parser)
};

constexpr std::array<uint8_t, 256> kUnitClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || (c >= 0x7F && c <= 0x9F) ? kRefused : kPlain;
  for (char c : {'\t', '\n', '\r', '<', '>', '&', '"', '\'', ']'}) t[c] = kSpecial;
  return t;
}();

// Name characters the scanner takes: ASCII letters, digits, '.', '-', '_' and
// ':' (bit 2: may start a name).
constexpr std::array<uint8_t, 128> kNameUnit = [] {
  std::array<uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (letter) t[c] = 3;
    if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':') t[c] = 1;
  }
  return t;
}();

// A UTF-16 unit at or above 0x100 that stands for itself: not a surrogate, not
// U+FFFE or U+FFFF.
bool IsPlainWide(char16_t c) { return c < 0xD800 || (c >= 0xE000 && c <= 0xFFFD); }

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

}  // namespace

class CDocumentScanner {
 public:
  CDocumentScanner(std::u16string_view document, CScanHandler* handler)
      : m_begin(document.data()),
        m_p(document.data()),
        m_end(document.data() + document.size()),
        m_handler(handler) {}

  bool Run() {
    if (Ahead(u"<?xml") && !XmlDeclaration()) return false;
    SkipSpace();
    if (m_p == m_end || *m_p != u'<') return false;
    ++m_p;
    if (!StartTag()) return false;
    while (!m_open.empty()) {
      if (!Text()) return false;
      // At a '<' (Text stops at the end only to decline).
      ++m_p;
      if (m_p == m_end) return false;
      if (*m_p == u'/') {
        ++m_p;
        if (!EndTag()) return false;
      } else if (!StartTag()) {
        return false;
      }
    }
    SkipSpace();
    return m_p == m_end;
  }

 private:
  // An attribute read and not yet handed over: its value is in the document or,
  // when it had to be rewritten, in m_scratch from offset on.
  struct CPending {
    std::u16string_view name;
    const char16_t* text;  // nullptr: in m_scratch
    size_t offset, length;
  };

  bool Ahead(std::u16string_view text) const {
    return static_cast<size_t>(m_end - m_p) >= text.size() &&
           std::u16string_view(m_p, text.size()) == text;
  }

  bool Take(std::u16string_view text) {
    if (!Ahead(text)) return false;
    m_p += text.size();
    return true;
  }

  // Skips blanks; whether there were any.
  bool SkipSpace() {
    const char16_t* from = m_p;
    while (m_p < m_end && IsSpace(*m_p)) ++m_p;
    return m_p != from;
  }

  // "<?xml" S "version" Eq "1.0" [S "encoding" Eq ("ISO-8859-1" | "UTF-16")] S? "?>",
  // the values in either quote.
  bool XmlDeclaration() {
    m_p += 5;
    if (!SkipSpace() || !Take(u"version") || !Equals()) return false;
    std::u16string_view version;
    if (!Quoted(&version) || version != u"1.0") return false;
    if (SkipSpace() && Take(u"encoding")) {
      std::u16string_view encoding;
      if (!Equals() || !Quoted(&encoding)) return false;
      if (encoding != u"ISO-8859-1" && encoding != u"UTF-16") return false;
      SkipSpace();
    }
    return Take(u"?>");
  }

  bool Equals() {
    SkipSpace();
    if (!Take(u"=")) return false;
    SkipSpace();
    return true;
  }

  // A quoted value of the declaration: letters, digits, '.', '-', '_'.
  bool Quoted(std::u16string_view* value) {
    if (m_p == m_end || (*m_p != u'"' && *m_p != u'\'')) return false;
    const char16_t quote = *m_p++;
    const char16_t* from = m_p;
    while (m_p < m_end && *m_p < 0x80 && kNameUnit[*m_p] != 0 && *m_p != u':') ++m_p;
    if (m_p == m_end || *m_p != quote) return false;
    *value = std::u16string_view(from, static_cast<size_t>(m_p - from));
    ++m_p;
    return true;
  }

  // A name of ASCII name characters with at most one ':', neither first nor last.
  bool Name(std::u16string_view* name) {
    const char16_t* from = m_p;
    if (m_p == m_end || *m_p >= 0x80 || (kNameUnit[*m_p] & 2) == 0) return false;
    int colons = 0;
    for (++m_p; m_p < m_end && *m_p < 0x80 && kNameUnit[*m_p] != 0; ++m_p) {
      if (*m_p == u':') ++colons;
    }
    if (colons > 1 || m_p[-1] == u':') return false;
    if (m_p < m_end && *m_p >= 0x80) return false;  // a name going on past ASCII
    *name = std::u16string_view(from, static_cast<size_t>(m_p - from));
    return true;
  }

  // After '<': a start tag or an empty-element tag.
  bool StartTag() {
    std::u16string_view name;
    if (!Name(&name)) return false;  // also "<!", "<?" and "</" where not expected
    m_pending.clear();
    m_scratch.clear();
    for (;;) {
      const bool spaced = SkipSpace();
      if (m_p == m_end) return false;
      if (*m_p == u'>') {
        ++m_p;
        Start(name);
        m_open.push_back(name);
        return true;
      }
      if (*m_p == u'/') {
        ++m_p;
        if (m_p == m_end || *m_p != u'>') return false;
        ++m_p;
        Start(name);
        m_handler->EndElement();
        return true;
      }
      CPending attr;
      if (!spaced || !Name(&attr.name) || !Equals()) return false;
      if (m_p == m_end || (*m_p != u'"' && *m_p != u'\'')) return false;
      if (!AttributeValue(*m_p++, &attr)) return false;
      for (const CPending& other : m_pending) {
        if (other.name == attr.name) return false;  // an attribute given twice
      }
      m_pending.push_back(attr);
    }
  }

  void Start(std::u16string_view name) {
    m_attrs.m_items.resize(m_pending.size());
    for (size_t i = 0; i < m_pending.size(); ++i) {
      const CPending& a = m_pending[i];
      const char16_t* text = a.text != nullptr ? a.text : m_scratch.data() + a.offset;
      m_attrs.m_items[i] = {a.name, std::u16string_view(text, a.length)};
    }
    m_handler->StartElement(name, m_attrs);
  }

  // After "</": the name of the open element, blanks, '>'.
  bool EndTag() {
    std::u16string_view name;
    if (!Name(&name)) return false;
    SkipSpace();
    if (!Take(u">")) return false;
    if (m_open.empty() || m_open.back() != name) return false;
    m_open.pop_back();
    m_handler->EndElement();
    return true;
  }

  // Past the units that stand for themselves (ASCII and Latin-1 of the plain
  // class, and plain units beyond Latin-1), to the next one that needs a look or
  // the end. False at a unit beyond Latin-1 that is not plain.
  bool SkipPlain() {
    for (; m_p < m_end; ++m_p) {
      const char16_t c = *m_p;
      if (c >= 0x100) {
        if (!IsPlainWide(c)) return false;
      } else if (kUnitClass[c] != kPlain) {
        return true;
      }
    }
    return true;
  }

  // After the opening quote: the value up to the closing one, normalized.
  bool AttributeValue(char16_t quote, CPending* attr) {
    const char16_t* from = m_p;
    const char16_t* run = m_p;  // not yet copied, when copying
    bool copied = false;
    for (;;) {
      if (!SkipPlain()) return false;
      if (m_p == m_end) break;
      const char16_t c = *m_p;
      const uint8_t kind = kUnitClass[c];
      if (kind == kRefused || c == u'<') return false;
      if (c == quote) break;
      if (c != u'&' && c != u'\t' && c != u'\n' && c != u'\r') {
        ++m_p;  // the other quote, '>' or ']'
        continue;
      }
      if (!copied) {
        copied = true;
        attr->offset = m_scratch.size();
      }
      m_scratch.append(run, static_cast<size_t>(m_p - run));
      if (c == u'&') {
        char16_t units[2];
        size_t count = 0;
        if (!Reference(units, &count)) return false;
        m_scratch.append(units, count);
      } else {
        m_scratch.push_back(u' ');
        ++m_p;
        if (c == u'\r' && m_p < m_end && *m_p == u'\n') ++m_p;
      }
      run = m_p;
    }
    if (m_p == m_end) return false;
    if (copied) {
      m_scratch.append(run, static_cast<size_t>(m_p - run));
      attr->text = nullptr;
      attr->length = m_scratch.size() - attr->offset;
    } else {
      attr->text = from;
      attr->offset = 0;
      attr->length = static_cast<size_t>(m_p - from);
    }
    ++m_p;
    return true;
  }

  // At '&': a character reference or one of the five predefined entities, its
  // UTF-16 units into units.
  bool Reference(char16_t* units, size_t* count) {
    ++m_p;
    if (m_p < m_end && *m_p == u'#') {
      ++m_p;
      uint32_t value = 0;
      int digits = 0;
      if (m_p < m_end && *m_p == u'x') {
        for (++m_p; m_p < m_end; ++m_p) {
          const char16_t c = *m_p;
          uint32_t d;
          if (c >= u'0' && c <= u'9') {
            d = c - u'0';
          } else if (c >= u'a' && c <= u'f') {
            d = c - u'a' + 10;
          } else if (c >= u'A' && c <= u'F') {
            d = c - u'A' + 10;
          } else {
            break;
          }
          if (++digits > 6) return false;
          value = value * 16 + d;
        }
      } else {
        for (; m_p < m_end && *m_p >= u'0' && *m_p <= u'9'; ++m_p) {
          if (++digits > 7) return false;
          value = value * 10 + (*m_p - u'0');
        }
      }
      if (digits == 0 || !Take(u";")) return false;
      const bool ok = value == 0x9 || value == 0xA || value == 0xD ||
                      (value >= 0x20 && value < 0x7F) || (value >= 0xA0 && value < 0xD800) ||
                      (value >= 0xE000 && value <= 0xFFFD) ||
                      (value >= 0x10000 && value <= 0x10FFFF);
      if (!ok) return false;
      if (value < 0x10000) {
        units[0] = static_cast<char16_t>(value);
        *count = 1;
      } else {
        value -= 0x10000;
        units[0] = static_cast<char16_t>(0xD800 + (value >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
        *count = 2;
      }
      return true;
    }
    static const struct {
      std::u16string_view name;
      char16_t unit;
    } kEntities[] = {{u"lt;", u'<'}, {u"gt;", u'>'}, {u"amp;", u'&'}, {u"apos;", u'\''},
                     {u"quot;", u'"'}};
    for (const auto& e : kEntities) {
      if (Take(e.name)) {
        units[0] = e.unit;
        *count = 1;
        return true;
      }
    }
    return false;
  }

  // Character data up to the next '<', handed over; false when it is not
  // plain or the document ends first.
  bool Text() {
    const char16_t* run = m_p;
    for (;;) {
      if (!SkipPlain()) return false;
      if (m_p == m_end) break;
      const char16_t c = *m_p;
      const uint8_t kind = kUnitClass[c];
      if (kind == kRefused) return false;
      if (c == u'<') {
        Flush(run);
        return true;
      }
      if (c == u'>') {
        // "]]>" may not stand in text.
        if (m_p - m_begin >= 2 && m_p[-1] == u']' && m_p[-2] == u']') return false;
        ++m_p;
      } else if (c == u'&') {
        Flush(run);
        char16_t units[2];
        size_t count = 0;
        if (!Reference(units, &count)) return false;
        m_handler->Characters(std::u16string_view(units, count));
        run = m_p;
      } else if (c == u'\r') {
        Flush(run);
        m_handler->Characters(u"\n");
        ++m_p;
        if (m_p < m_end && *m_p == u'\n') ++m_p;
        run = m_p;
      } else {
        ++m_p;  // tab, line feed, quotes, ']'
      }
    }
    return false;
  }

  void Flush(const char16_t* run) {
    if (m_p > run) m_handler->Characters(std::u16string_view(run, static_cast<size_t>(m_p - run)));
  }

  const char16_t* m_begin;
  const char16_t* m_p;
  const char16_t* m_end;
  CScanHandler* m_handler;
  std::vector<std::u16string_view> m_open;  // names of the open elements
  std::vector<CPending> m_pending;
  std::u16string m_scratch;
  CScanAttributes m_attrs;
};

bool ScanEpgDocument(std::u16string_view document, CScanHandler* handler) {
  CDocumentScanner scanner(document, handler);
  return scanner.Run();
}
