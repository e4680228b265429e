#include "stations.h"

#include <climits>
#include <map>
#include <memory>

#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

#include "platform/files.h"

namespace xc = xercesc;

namespace {

std::string Utf8(const XMLCh* text) {
  if (text == nullptr) return std::string();
  xc::TranscodeToStr out(text, "UTF-8");
  return std::string(reinterpret_cast<const char*>(out.str()), out.length());
}

// atoi as the program reads numbers: blanks, a sign, digits up to the first
// other character; clamped instead of overflowing.
int ReadNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\f' || text[i] == '\v')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i++] - '0');
    if (v > INT_MAX) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

class StationHandler : public xc::DefaultHandler {
 public:
  void startElement(const XMLCh* const, const XMLCh* const localname, const XMLCh* const,
                    const xc::Attributes& attrs) override {
    std::string name = Utf8(localname);
    std::string parent = m_path.empty() ? "" : m_path.back();
    std::string grand = m_path.size() < 2 ? "" : m_path[m_path.size() - 2];
    EndText();
    if (name == "station" && parent == "stations" && grand == "xtvd") {
      m_current = CListedStation();
      m_current.m_id = Attr(attrs, "id");
      m_inStation = true;
    } else if (m_inStation && parent == "station" && grand == "stations") {
      m_field = name;
      m_text.clear();
      m_textOpen = true;
      m_textSeen = false;
    } else if (name == "map" && parent == "lineup" && grand == "lineups") {
      std::string id = Attr(attrs, "station");
      CListedStation& s = Station(id);
      s.m_maps.emplace_back(ReadNumber(Attr(attrs, "channel")),
                            ReadNumber(Attr(attrs, "channelMinor")));
    }
    m_path.push_back(name);
  }

  void endElement(const XMLCh* const, const XMLCh* const localname, const XMLCh* const) override {
    EndText();
    if (!m_path.empty()) m_path.pop_back();
    std::string name = Utf8(localname);
    std::string parent = m_path.empty() ? "" : m_path.back();
    if (m_inStation && !m_field.empty() && name == m_field && parent == "station") {
      if (m_textSeen) {
        if (m_field == "callSign") m_current.m_callSign = m_text;
        if (m_field == "name") m_current.m_name = m_text;
        if (m_field == "affiliate") m_current.m_affiliate = m_text;
        if (m_field == "fccChannelNumber") m_current.m_fccChannel = ReadNumber(m_text);
      } else {
        if (m_field == "callSign") m_current.m_callSign.clear();
        if (m_field == "name") m_current.m_name.clear();
        if (m_field == "affiliate") m_current.m_affiliate.clear();
        if (m_field == "fccChannelNumber") m_current.m_fccChannel = 0;
      }
      m_field.clear();
    } else if (name == "station" && parent == "stations" && m_inStation) {
      CListedStation& s = Station(m_current.m_id);
      std::vector<std::pair<int, int>> maps = std::move(s.m_maps);
      s = std::move(m_current);
      s.m_maps = std::move(maps);
      m_inStation = false;
    } else if (name == "lineups" && parent == "xtvd") {
      m_done = true;
    }
  }

  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    if (!m_textOpen) return;
    std::u16string piece(reinterpret_cast<const char16_t*>(chars), length);
    m_text += Utf8(reinterpret_cast<const XMLCh*>(piece.c_str()));
    m_textSeen = true;
  }

  // The text of an element is its first child node: text stops at a child element.
  void EndText() { m_textOpen = false; }

  bool Done() const { return m_done; }
  std::vector<CListedStation> Take() {
    std::vector<CListedStation> out;
    for (size_t index : m_order) out.push_back(std::move(m_records[index]));
    return out;
  }

 private:
  static std::string Attr(const xc::Attributes& attrs, const char* name) {
    XMLCh* wide = xc::XMLString::transcode(name);
    const XMLCh* value = attrs.getValue(wide);
    xc::XMLString::release(&wide);
    return value == nullptr ? std::string() : Utf8(value);
  }

  CListedStation& Station(const std::string& id) {
    auto it = m_index.find(id);
    if (it == m_index.end()) {
      it = m_index.emplace(id, m_records.size()).first;
      m_records.emplace_back();
      m_records.back().m_id = id;
      m_order.push_back(it->second);
    }
    return m_records[it->second];
  }

  std::vector<std::string> m_path;
  bool m_inStation = false;
  CListedStation m_current;
  std::string m_field;
  std::string m_text;
  bool m_textOpen = false;
  bool m_textSeen = false;
  bool m_done = false;
  std::map<std::string, size_t> m_index;
  std::vector<CListedStation> m_records;
  std::vector<size_t> m_order;
};


}  // namespace

bool ReadListedStations(const std::string& path, std::vector<CListedStation>* stations,
                        std::string* err) {
  if (!PathExists(path)) {
    *err = "No listings document at " + path;
    return false;
  }
  bool ok = false;
  try {
    xc::XMLPlatformUtils::Initialize();
  } catch (const xc::XMLException&) {
    *err = "The XML parser cannot start";
    return false;
  }
  {
    std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
    reader->setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    StationHandler handler;
    reader->setContentHandler(&handler);
    reader->setErrorHandler(&handler);  // DefaultHandler: fatal errors throw
    try {
      xc::XMLPScanToken token;
      if (!reader->parseFirst(path.c_str(), token)) {
        *err = "Cannot read the listings document " + path;
      } else {
        while (!handler.Done() && reader->parseNext(token)) {
        }
        reader->parseReset(token);
        ok = true;
      }
    } catch (const xc::SAXParseException& e) {
      *err = "The listings document " + path + " is not well-formed at line " +
             std::to_string(e.getLineNumber()) + ": " + Utf8(e.getMessage());
    } catch (const xc::XMLException& e) {
      *err = "Cannot read the listings document " + path + ": " + Utf8(e.getMessage());
    } catch (...) {
      *err = "Cannot read the listings document " + path;
    }
    if (ok) *stations = handler.Take();
  }
  xc::XMLPlatformUtils::Terminate();
  return ok;
}
