#include "host/epg_import.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <bit>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/guide_database.h"
#include "host/host_text.h"

using namespace xercesc;

namespace {

// Thrown by the handler to end the parse once the import has failed; caught
// around the parse.
struct CStopParse {};

enum ShowField {
  kStartTime, kEndTime, kChannelId, kTitle, kOrigAirDate, kEpisode, kExtendedCategory,
  kCategory, kCredits, kHdtv, kTvRating, kMpaaRating, kStarRating, kLanguage, kNudity, kSex,
  kViolence, kRepeat, kShowFieldCount
};

const char16_t* const kShowNames[kShowFieldCount] = {
    u"StartTime", u"EndTime",  u"ChannelID",  u"Title",      u"OrigAirDate", u"Episode",
    u"ExtendedCategory", u"Category", u"Credits", u"HDTV", u"TVRating", u"MPAARating",
    u"StarRating", u"Language", u"Nudity", u"Sex", u"Violence", u"Repeat"};

bool IsFlag(int field) {
  return field == kHdtv || field == kLanguage || field == kNudity || field == kSex ||
         field == kViolence || field == kRepeat;
}

enum ChannelField {
  kId, kCallSign, kRfChannel, kReferenceChannel, kSubChannel, kChannelType, kNetwork,
  kChannelFieldCount
};

const char16_t* const kChannelNames[kChannelFieldCount] = {
    u"ID", u"CallSign", u"RfChannel", u"ReferenceChannel", u"SubChannel", u"ChannelType",
    u"Network"};

// Attribute values of one element, by field; absent ones are marked.
template <int N>
struct CFields {
  std::u16string value[N];
  bool present[N] = {};

  void Read(const Attributes& attrs, const char16_t* const* names) {
    for (int f = 0; f < N; ++f) present[f] = false;
    const XMLSize_t count = attrs.getLength();
    for (XMLSize_t i = 0; i < count; ++i) {
      std::u16string_view name(attrs.getQName(i));
      for (int f = 0; f < N; ++f) {
        if (name == names[f]) {
          value[f].assign(attrs.getValue(i));
          present[f] = true;
          break;
        }
      }
    }
  }
};

bool IsTrue(const std::u16string& v) {
  if (v.size() != 4) return false;
  static const char16_t kTrue[] = u"true";
  for (int i = 0; i < 4; ++i) {
    char16_t c = v[i] >= u'A' && v[i] <= u'Z' ? static_cast<char16_t>(v[i] + 32) : v[i];
    if (c != kTrue[i]) return false;
  }
  return true;
}

void BindText(sqlite3_stmt* stmt, int index, const std::u16string& text, bool present) {
  if (!present) {
    sqlite3_bind_null(stmt, index);
  } else {
    sqlite3_bind_text16(stmt, index, text.data(), static_cast<int>(text.size() * 2),
                        SQLITE_STATIC);
  }
}

std::u16string_view Attr(const Attributes& attrs, const char16_t* name) {
  const XMLCh* v = attrs.getValue(name);
  return v == nullptr ? std::u16string_view() : std::u16string_view(v);
}

class CImportHandler : public DefaultHandler {
 public:
  CImportHandler(sqlite3* db, int64_t generation) : m_db(db), m_generation(generation) {}

  bool Prepare(std::string* err) {
    const struct {
      CStatement* stmt;
      const char* sql;
    } kStatements[] = {
        {&m_provider,
         "INSERT INTO providers(provider_id, name, provider_type, epg_namespace, epg_version,"
         " capture_time, imported_generation) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
         " ON CONFLICT(provider_id) DO UPDATE SET name = excluded.name,"
         " provider_type = excluded.provider_type, epg_namespace = excluded.epg_namespace,"
         " epg_version = excluded.epg_version, capture_time = excluded.capture_time,"
         " imported_generation = excluded.imported_generation"},
        {&m_channel,
         "INSERT INTO channels(provider_id, channel_id, call_sign, rf_channel,"
         " reference_channel, sub_channel, channel_type, network)"
         " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
         " ON CONFLICT(provider_id, channel_id) DO UPDATE SET call_sign = excluded.call_sign,"
         " rf_channel = excluded.rf_channel, reference_channel = excluded.reference_channel,"
         " sub_channel = excluded.sub_channel, channel_type = excluded.channel_type,"
         " network = excluded.network"},
        {&m_show,
         "INSERT OR REPLACE INTO shows(provider_id, channel_id, start_time, end_time, title,"
         " orig_air_date, episode, extended_category, category, credits, hdtv, tv_rating,"
         " mpaa_rating, star_rating, language, nudity, sex, violence, repeat, description,"
         " generation) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14,"
         " ?15, ?16, ?17, ?18, ?19, ?20, ?21)"},
    };
    for (const auto& s : kStatements) {
      int rc = s.stmt->Prepare(m_db, s.sql);
      if (rc != SQLITE_OK) {
        *err = GuideErrorText(m_db, rc);
        return false;
      }
    }
    return true;
  }

  // After a clean parse: the checks that need the whole document, then the
  // replacement of the covered range.
  bool Finish(std::string* err) {
    if (!m_error.empty()) {
      *err = m_error;
      return false;
    }
    if (!m_sawProvider) {
      *err = "document has no Provider";
      return false;
    }
    for (const auto& [id, where] : m_unknownChannels) {
      if (m_channels.count(id) == 0) {
        *err = where + "Show on channel \"" + Utf8FromUtf16(id) + "\", which the document does not list";
        return false;
      }
    }
    if (m_showCount == 0) return true;
    CStatement remove;
    int rc = remove.Prepare(m_db,
                            "DELETE FROM shows WHERE provider_id = ?1 AND channel_id = ?2"
                            " AND start_time >= ?3 AND start_time < ?4 AND generation <> ?5");
    if (rc != SQLITE_OK) return Failed(rc, err);
    sqlite3_stmt* s = remove.get();
    BindText(s, 1, m_providerId, true);
    sqlite3_bind_int64(s, 3, m_earliest);
    sqlite3_bind_int64(s, 4, m_latest);
    sqlite3_bind_int64(s, 5, m_generation);
    for (const std::u16string& channel : m_channels) {
      BindText(s, 2, channel, true);
      rc = sqlite3_step(s);
      if (rc != SQLITE_DONE) return Failed(rc, err);
      sqlite3_reset(s);
    }
    return true;
  }

  int64_t longest() const { return m_longest; }
  int64_t showCount() const { return m_showCount; }

  void setDocumentLocator(const Locator* const locator) override { m_locator = locator; }

  void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                    const Attributes& attrs) override {
    ++m_depth;
    std::u16string_view name(qname);
    if (m_depth == 1) {
      if (name != u"corvanaEPG") {
        Fail(Where() + "the root element is <" + Utf8FromUtf16(name) + ">, not <corvanaEPG>");
      }
      m_namespace = Attr(attrs, u"xmlns");
      m_version = Attr(attrs, u"Version");
      m_captureTime = Attr(attrs, u"CaptureTime");
    } else if (m_depth == 2 && name == u"Provider") {
      StartProvider(attrs);
    } else if (m_depth == 3 && m_inProvider && name == u"Channel") {
      AddChannel(attrs);
    } else if (m_depth == 3 && m_inProvider && name == u"Show") {
      m_showFields.Read(attrs, kShowNames);
      m_description.clear();
      m_inShow = true;
      m_showLine = Where();
    } else if (name == u"Channel" || name == u"Show") {
      Fail(Where() + "<" + Utf8FromUtf16(name) + "> not directly inside the Provider");
    }
  }

  void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    if (m_depth == 3 && m_inShow) {
      AddShow();
      m_inShow = false;
    } else if (m_depth == 2) {
      m_inProvider = false;
    }
    --m_depth;
  }

  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    if (m_inShow && m_depth == 3) m_description.append(chars, length);
  }

  void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    Fail(Where() + "document type declarations are not accepted");
  }

  void fatalError(const SAXParseException& e) override { ParseError(e); }
  void error(const SAXParseException& e) override { ParseError(e); }
  void warning(const SAXParseException&) override {}

 private:
  [[noreturn]] void Fail(const std::string& text) {
    if (m_error.empty()) m_error = text;
    throw CStopParse();
  }

  bool Failed(int rc, std::string* err) {
    *err = GuideErrorText(m_db, rc);
    return false;
  }

  void Step(sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
      std::string reason = GuideErrorText(m_db, rc);
      sqlite3_reset(stmt);
      Fail(reason);
    }
    sqlite3_reset(stmt);
  }

  std::string Where() const {
    if (m_locator == nullptr) return "document: ";
    return "document line " + std::to_string(m_locator->getLineNumber()) + ", column " +
           std::to_string(m_locator->getColumnNumber()) + ": ";
  }

  void ParseError(const SAXParseException& e) {
    std::string message = Utf8FromUtf16(e.getMessage());
    for (char& c : message) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    Fail("document line " + std::to_string(e.getLineNumber()) + ", column " +
         std::to_string(e.getColumnNumber()) + ": " + message);
  }

  void StartProvider(const Attributes& attrs) {
    if (m_sawProvider) Fail(Where() + "a second Provider");
    m_sawProvider = true;
    m_inProvider = true;
    const XMLCh* id = attrs.getValue(u"ID");
    if (id == nullptr || *id == 0) Fail(Where() + "Provider without an ID");
    m_providerId = id;
    sqlite3_stmt* s = m_provider.get();
    std::u16string name(Attr(attrs, u"Name")), type(Attr(attrs, u"ProviderType"));
    BindText(s, 1, m_providerId, true);
    BindText(s, 2, name, attrs.getValue(u"Name") != nullptr);
    BindText(s, 3, type, attrs.getValue(u"ProviderType") != nullptr);
    BindText(s, 4, m_namespace, true);
    BindText(s, 5, m_version, true);
    BindText(s, 6, m_captureTime, true);
    sqlite3_bind_int64(s, 7, m_generation);
    Step(s);
  }

  void AddChannel(const Attributes& attrs) {
    m_channelFields.Read(attrs, kChannelNames);
    if (!m_channelFields.present[kId] || m_channelFields.value[kId].empty()) {
      Fail(Where() + "Channel without an ID");
    }
    sqlite3_stmt* s = m_channel.get();
    BindText(s, 1, m_providerId, true);
    for (int f = 0; f < kChannelFieldCount; ++f) {
      BindText(s, f + 2, m_channelFields.value[f], m_channelFields.present[f]);
    }
    Step(s);
    m_channels.insert(m_channelFields.value[kId]);
  }

  void AddShow() {
    auto& v = m_showFields.value;
    auto& present = m_showFields.present;
    int64_t start = 0, end = 0;
    if (!present[kStartTime] || !ParseGuideTime(std::u16string_view(v[kStartTime]), &start)) {
      Fail(m_showLine + "Show without a StartTime of the form YYYY-MM-DDTHH:MM:SS");
    }
    if (!present[kEndTime] || !ParseGuideTime(std::u16string_view(v[kEndTime]), &end)) {
      Fail(m_showLine + "Show without an EndTime of the form YYYY-MM-DDTHH:MM:SS");
    }
    if (end < start) Fail(m_showLine + "Show ends before it starts");
    if (!present[kChannelId] || v[kChannelId].empty()) Fail(m_showLine + "Show without a ChannelID");
    if (m_channels.count(v[kChannelId]) == 0 && m_unknownChannels.count(v[kChannelId]) == 0) {
      m_unknownChannels.emplace(v[kChannelId], m_showLine);
    }

    sqlite3_stmt* s = m_show.get();
    BindText(s, 1, m_providerId, true);
    BindText(s, 2, v[kChannelId], true);
    sqlite3_bind_int64(s, 3, start);
    sqlite3_bind_int64(s, 4, end);
    for (int f = kTitle; f < kShowFieldCount; ++f) {
      if (IsFlag(f)) {
        sqlite3_bind_int(s, f + 2, present[f] && IsTrue(v[f]) ? 1 : 0);
      } else {
        BindText(s, f + 2, v[f], present[f]);
      }
    }
    BindText(s, 20, m_description, !m_description.empty());
    sqlite3_bind_int64(s, 21, m_generation);
    Step(s);

    if (m_showCount == 0 || start < m_earliest) m_earliest = start;
    if (m_showCount == 0 || end > m_latest) m_latest = end;
    if (end - start > m_longest) m_longest = end - start;
    ++m_showCount;
  }

  sqlite3* m_db;
  int64_t m_generation;
  CStatement m_provider, m_channel, m_show;
  const Locator* m_locator = nullptr;
  std::string m_error;

  int m_depth = 0;
  bool m_sawProvider = false;
  bool m_inProvider = false;
  bool m_inShow = false;
  std::u16string m_namespace, m_version, m_captureTime, m_providerId;
  CFields<kChannelFieldCount> m_channelFields;
  CFields<kShowFieldCount> m_showFields;
  std::u16string m_description;
  std::string m_showLine;

  std::unordered_set<std::u16string> m_channels;
  std::unordered_map<std::u16string, std::string> m_unknownChannels;
  int64_t m_showCount = 0;
  int64_t m_earliest = 0, m_latest = 0, m_longest = 0;
};

// Parses document into handler. Returns false with *err on any failure.
bool ParseDocument(std::u16string_view document, CImportHandler* handler, std::string* err) {
  std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
  reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
  reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
  reader->setFeature(XMLUni::fgXercesSchema, false);
  reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
  reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
  SecurityManager security;
  security.setEntityExpansionLimit(100);
  reader->setProperty(XMLUni::fgXercesSecurityManager, &security);
  reader->setContentHandler(handler);
  reader->setErrorHandler(handler);
  reader->setLexicalHandler(handler);
  reader->setEntityResolver(handler);

  MemBufInputSource source(reinterpret_cast<const XMLByte*>(document.data()),
                           document.size() * sizeof(char16_t), "EPG document");
  source.setEncoding(std::endian::native == std::endian::little ? XMLUni::fgUTF16LEncodingString
                                                                : XMLUni::fgUTF16BEncodingString);
  try {
    reader->parse(source);
  } catch (const CStopParse&) {
  } catch (const XMLException& e) {
    *err = "document: " + Utf8FromUtf16(e.getMessage());
    return false;
  } catch (const SAXException& e) {
    *err = "document: " + Utf8FromUtf16(e.getMessage());
    return false;
  }
  return handler->Finish(err);
}

int ExecStatus(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

std::string ImportInto(const std::string& directory, std::u16string_view document,
                       int busyTimeoutMs) {
  CGuideDatabase guide;
  std::string err;
  if (!guide.Open(directory, true, busyTimeoutMs, &err)) return err;
  sqlite3* db = guide.handle();
  // Room for a whole 14-day import in the page cache, so pages are not spilled
  // to the file before the commit.
  ExecStatus(db, "PRAGMA cache_size = -262144; PRAGMA temp_store = MEMORY");

  int rc = ExecStatus(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return GuideErrorText(db, rc);

  auto rollback = [&](const std::string& reason) {
    if (!sqlite3_get_autocommit(db)) ExecStatus(db, "ROLLBACK");
    return reason;
  };

  int64_t generation = 0;
  {
    CStatement next;
    rc = next.Prepare(db, "UPDATE guide_info SET value = value + 1 WHERE key = 'generation'"
                          " RETURNING value");
    if (rc == SQLITE_OK) rc = sqlite3_step(next.get());
    if (rc != SQLITE_ROW) return rollback(GuideErrorText(db, rc));
    generation = sqlite3_column_int64(next.get(), 0);
    rc = sqlite3_step(next.get());
    if (rc != SQLITE_DONE) return rollback(GuideErrorText(db, rc));
  }

  CImportHandler handler(db, generation);
  if (!handler.Prepare(&err) || !ParseDocument(document, &handler, &err)) return rollback(err);

  {
    CStatement longest;
    rc = longest.Prepare(db, "UPDATE guide_info SET value = max(value, ?1) WHERE key = 'longest_show'");
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(longest.get(), 1, handler.longest());
      rc = sqlite3_step(longest.get());
    }
    if (rc != SQLITE_DONE) return rollback(GuideErrorText(db, rc));
  }
  {
    // The reason is taken before the statement is finalized, which would
    // clear the system error behind it.
    CStatement commit;
    rc = commit.Prepare(db, "COMMIT");
    if (rc == SQLITE_OK) rc = sqlite3_step(commit.get());
    if (rc != SQLITE_DONE) return rollback(GuideErrorText(db, rc));
  }
  return "";
}

}  // namespace

int ImportBusyTimeoutMs() {
  const char* text = getenv("CORVANA_IMPORT_BUSY_TIMEOUT_MS");
  if (text == nullptr || *text == '\0') return kDefaultBusyTimeoutMs;
  char* end = nullptr;
  long ms = strtol(text, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 3600000) return kDefaultBusyTimeoutMs;
  return static_cast<int>(ms);
}

std::string ImportEpgDocument(const std::string& directory, std::u16string_view document,
                              int busyTimeoutMs) {
  std::string reason;
  try {
    XMLPlatformUtils::Initialize();
  } catch (const XMLException& e) {
    return "Guide database " + GuideFilePath(directory) +
           ": the XML parser cannot start: " + Utf8FromUtf16(e.getMessage());
  }
  try {
    reason = ImportInto(directory, document, busyTimeoutMs);
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (...) {
    reason = "unexpected failure in the importer";
  }
  XMLPlatformUtils::Terminate();
  if (reason.empty()) return "";
  return "Guide database " + GuideFilePath(directory) + ": " + reason;
}
