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

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/epg_reader.h"
#include "host/epg_scan.h"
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

constexpr std::u16string_view kShowNames[kShowFieldCount] = {
    u"StartTime", u"EndTime",  u"ChannelID",  u"Title",      u"OrigAirDate", u"Episode",
    u"ExtendedCategory", u"Category", u"Credits", u"HDTV", u"TVRating", u"MPAARating",
    u"StarRating", u"Language", u"Nudity", u"Sex", u"Violence", u"Repeat"};

enum ChannelField {
  kId, kCallSign, kRfChannel, kReferenceChannel, kSubChannel, kChannelType, kNetwork,
  kChannelFieldCount
};

constexpr std::u16string_view kChannelNames[kChannelFieldCount] = {
    u"ID", u"CallSign", u"RfChannel", u"ReferenceChannel", u"SubChannel", u"ChannelType",
    u"Network"};

// The attributes of a start tag as the XML parser gives them, read as the
// quick reader's are (CScanAttributes).
class CParserAttributes {
 public:
  explicit CParserAttributes(const Attributes& attrs) : m_attrs(attrs) {}
  size_t size() const { return m_attrs.getLength(); }
  std::u16string_view Name(size_t i) const { return m_attrs.getQName(i); }
  std::u16string_view Value(size_t i) const { return m_attrs.getValue(i); }
  bool Find(const char16_t* name, std::u16string_view* value) const {
    const XMLCh* v = m_attrs.getValue(name);
    if (v == nullptr) return false;
    *value = v;
    return true;
  }

 private:
  const Attributes& m_attrs;
};

// Attribute values of one element, by field; absent ones are marked.
template <int N>
struct CFields {
  std::u16string value[N];
  bool present[N] = {};

  template <class A>
  void Read(const A& attrs, const std::u16string_view* names) {
    for (int f = 0; f < N; ++f) present[f] = false;
    const size_t count = attrs.size();
    // Documents list the attributes in one order: the search starts after the
    // field found last.
    int next = 0;
    for (size_t i = 0; i < count; ++i) {
      std::u16string_view name = attrs.Name(i);
      for (int k = 0; k < N; ++k) {
        const int f = (next + k) % N;
        if (name == names[f]) {
          value[f].assign(attrs.Value(i));
          present[f] = true;
          next = f + 1;
          break;
        }
      }
    }
  }
};

bool IsTrue(std::u16string_view v) {
  if (v.size() != 4) return false;
  static const char16_t kTrue[] = u"true";
  for (int i = 0; i < 4; ++i) {
    char16_t c = v[i] >= u'A' && v[i] <= u'Z' ? static_cast<char16_t>(v[i] + 32) : v[i];
    if (c != kTrue[i]) return false;
  }
  return true;
}

void BindText(sqlite3_stmt* stmt, int index, std::u16string_view text, bool present) {
  if (!present) {
    sqlite3_bind_null(stmt, index);
  } else {
    sqlite3_bind_text16(stmt, index, text.data(), static_cast<int>(text.size() * 2),
                        SQLITE_STATIC);
  }
}

// The field a Show attribute is, by its name; -1 for none.
int ShowFieldOf(std::u16string_view name) {
  auto is = [&](int field) { return name == kShowNames[field] ? field : -1; };
  switch (name.size()) {
    case 3: return is(kSex);
    case 4: return is(kHdtv);
    case 5: return is(kTitle);
    case 6: return name[0] == u'N' ? is(kNudity) : is(kRepeat);
    case 7: return name[0] == u'C' ? is(kCredits) : name[1] == u'n' ? is(kEndTime) : is(kEpisode);
    case 8:
      switch (name[0]) {
        case u'C': return is(kCategory);
        case u'T': return is(kTvRating);
        case u'L': return is(kLanguage);
        default: return is(kViolence);
      }
    case 9: return name[0] == u'S' ? is(kStartTime) : is(kChannelId);
    case 10: return name[0] == u'M' ? is(kMpaaRating) : is(kStarRating);
    case 11: return is(kOrigAirDate);
    case 16: return is(kExtendedCategory);
    default: return -1;
  }
}

// The text fields of a show kept for the insert, in the order they are stored.
constexpr int kShowTexts[] = {kTitle,     kOrigAirDate, kEpisode,    kExtendedCategory, kCategory,
                              kCredits,   kTvRating,    kMpaaRating, kStarRating};
constexpr int kShowTextCount = sizeof kShowTexts / sizeof kShowTexts[0];
constexpr int kShowFlags[] = {kHdtv, kLanguage, kNudity, kSex, kViolence, kRepeat};
constexpr int kDescriptionBit = kShowTextCount;  // presence bit of the description

// For each field of a show, its place among kShowTexts or kShowFlags (-1: none).
struct CShowSlots {
  int8_t text[kShowFieldCount];
  int8_t flag[kShowFieldCount];
};
constexpr CShowSlots kShowSlots = [] {
  CShowSlots slots{};
  for (int f = 0; f < kShowFieldCount; ++f) slots.text[f] = slots.flag[f] = -1;
  for (int t = 0; t < kShowTextCount; ++t) slots.text[kShowTexts[t]] = static_cast<int8_t>(t);
  for (size_t b = 0; b < std::size(kShowFlags); ++b) {
    slots.flag[kShowFlags[b]] = static_cast<int8_t>(b);
  }
  return slots;
}();

// A show of the document, held until its batch is stored. Its texts are in the
// handler's text store from offset on, in the order of the document: for each
// present text its number (i of kShowTexts[i], or kDescriptionBit), its length
// as a base-128 number and its UTF-8 bytes.
struct CShowRow {
  int64_t start;
  int64_t end;
  uint32_t channel;  // index into the channels the document names
  uint32_t offset;   // of the show's first text in the text store
  uint16_t present;  // bit i: text i present (kDescriptionBit: a description)
  uint8_t flags;     // bit i: kShowFlags[i] is true
};

void AppendLength(size_t length, std::string* out) {
  while (length >= 0x80) {
    out->push_back(static_cast<char>(0x80 | (length & 0x7F)));
    length >>= 7;
  }
  out->push_back(static_cast<char>(length));
}

size_t ReadLength(const char** p) {
  size_t length = 0;
  int shift = 0;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*(*p)++);
    length |= static_cast<size_t>(c & 0x7F) << shift;
    if ((c & 0x80) == 0) return length;
    shift += 7;
  }
}

// Shows are stored kShowBatch to a statement: the statement's own work is shared
// by the rows.
constexpr int kShowBatch = 32;
// The parameters of an insert of shows: ?1 the provider and ?2 the generation
// for every row; columns 2 to 20 (channel_id to description) of row r are the
// parameters r * kShowRowParameters + 1 + column.
constexpr int kShowRowParameters = 19;

// The insert of rows shows. A show already stored exactly so is left as it is.
std::string ShowInsertSql(int rows) {
  std::string sql =
      "INSERT INTO shows(provider_id, channel_id, start_time, end_time, title,"
      " orig_air_date, episode, extended_category, category, credits, hdtv, tv_rating,"
      " mpaa_rating, star_rating, language, nudity, sex, violence, repeat, description,"
      " generation) VALUES";
  for (int r = 0; r < rows; ++r) {
    sql += r == 0 ? "(?1" : ",(?1";
    for (int c = 2; c <= 20; ++c) sql += ",?" + std::to_string(r * kShowRowParameters + 1 + c);
    sql += ",?2)";
  }
  sql +=
      " ON CONFLICT(provider_id, channel_id, start_time) DO UPDATE SET"
      " end_time = excluded.end_time, title = excluded.title, orig_air_date ="
      " excluded.orig_air_date, episode = excluded.episode, extended_category ="
      " excluded.extended_category, category = excluded.category, credits ="
      " excluded.credits, hdtv = excluded.hdtv, tv_rating = excluded.tv_rating,"
      " mpaa_rating = excluded.mpaa_rating, star_rating = excluded.star_rating,"
      " language = excluded.language, nudity = excluded.nudity, sex = excluded.sex,"
      " violence = excluded.violence, repeat = excluded.repeat, description ="
      " excluded.description, generation = excluded.generation"
      " WHERE"
      " shows.end_time IS NOT excluded.end_time OR shows.title IS NOT excluded.title"
      " OR shows.orig_air_date IS NOT excluded.orig_air_date OR shows.episode IS NOT"
      " excluded.episode OR shows.extended_category IS NOT excluded.extended_category"
      " OR shows.category IS NOT excluded.category OR shows.credits IS NOT"
      " excluded.credits OR shows.hdtv IS NOT excluded.hdtv OR shows.tv_rating IS NOT"
      " excluded.tv_rating OR shows.mpaa_rating IS NOT excluded.mpaa_rating OR"
      " shows.star_rating IS NOT excluded.star_rating OR shows.language IS NOT"
      " excluded.language OR shows.nudity IS NOT excluded.nudity OR shows.sex IS NOT"
      " excluded.sex OR shows.violence IS NOT excluded.violence OR shows.repeat IS NOT"
      " excluded.repeat OR shows.description IS NOT excluded.description";
  return sql;
}

// The value of attribute name, empty when absent.
template <class A>
std::u16string_view Attr(const A& attrs, const char16_t* name) {
  std::u16string_view value;
  return attrs.Find(name, &value) ? value : std::u16string_view();
}

// Takes the document from the XML parser or from the quick reader.
class CImportHandler : public DefaultHandler, public CScanHandler {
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
    };
    for (const auto& s : kStatements) {
      int rc = s.stmt->Prepare(m_db, s.sql);
      if (rc != SQLITE_OK) {
        *err = GuideErrorText(m_db, rc);
        return false;
      }
    }
    for (CStatement* stmt : {&m_show, &m_showBatch}) {
      int rc = stmt->Prepare(m_db, ShowInsertSql(stmt == &m_show ? 1 : kShowBatch).c_str());
      if (rc != SQLITE_OK) {
        *err = GuideErrorText(m_db, rc);
        return false;
      }
    }
    return true;
  }

  // After a clean parse: the checks that need the whole document, the last
  // shows stored, and the stale shows of the covered range removed.
  bool Finish(std::string* err) {
    if (!m_error.empty()) {
      *err = m_error;
      return false;
    }
    if (!m_sawProvider) {
      *err = "document has no Provider";
      return false;
    }
    for (const CChannelRef& channel : m_channelRefs) {
      if (!channel.listed) {
        *err = Where(channel.firstShowLine, channel.firstShowColumn) + "Show on channel \"" +
               channel.id + "\", which the document does not list";
        return false;
      }
    }
    if (m_showCount == 0) return true;
    return FlushShows(err) && RemoveStaleShows(err);
  }

  int64_t longest() const { return m_longest; }
  int64_t showCount() const { return m_showCount; }

  void setDocumentLocator(const Locator* const locator) override { m_locator = locator; }

  void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                    const Attributes& attrs) override {
    Start(std::u16string_view(qname), CParserAttributes(attrs));
  }
  void StartElement(std::u16string_view name, const CScanAttributes& attrs) override {
    Start(name, attrs);
  }

  void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override { End(); }
  void EndElement() override { End(); }

  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    if (m_inShow && m_depth == 3) m_description.append(chars, length);
  }
  void Characters(std::u16string_view text) override {
    if (m_inShow && m_depth == 3) m_description.append(text);
  }

  void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    Fail(Where() + "document type declarations are not accepted");
  }

  void fatalError(const SAXParseException& e) override { ParseError(e); }
  void error(const SAXParseException& e) override { ParseError(e); }
  void warning(const SAXParseException&) override {}

 private:
  template <class A>
  void Start(std::u16string_view name, const A& attrs) {
    ++m_depth;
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
      m_inShow = true;
      m_showLine = m_locator != nullptr ? m_locator->getLineNumber() : 0;
      m_showColumn = m_locator != nullptr ? m_locator->getColumnNumber() : 0;
      StartShow(attrs);
    } else if (name == u"Channel" || name == u"Show") {
      Fail(Where() + "<" + Utf8FromUtf16(name) + "> not directly inside the Provider");
    }
  }

  void End() {
    if (m_depth == 3 && m_inShow) {
      AddShow();
      m_inShow = false;
    } else if (m_depth == 2) {
      m_inProvider = false;
    }
    --m_depth;
  }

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
    return Where(m_locator->getLineNumber(), m_locator->getColumnNumber());
  }

  std::string Where(XMLFileLoc line, XMLFileLoc column) const {
    if (m_locator == nullptr) return "document: ";
    return "document line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
  }

  std::string ShowWhere() const { return Where(m_showLine, m_showColumn); }

  // The index of a channel id in m_channelRefs, added when new.
  uint32_t ChannelIndex(std::u16string_view id) {
    // Shows come channel by channel: most are on the channel of the one before.
    if (m_lastChannel < m_channelRefs.size() && id == m_lastChannelId) return m_lastChannel;
    m_lastChannelId.assign(id);
    auto [it, added] =
        m_channelIndex.try_emplace(m_lastChannelId, static_cast<uint32_t>(m_channelRefs.size()));
    if (added) {
      CChannelRef ref;
      ref.id = Utf8FromUtf16(id);
      m_channelRefs.push_back(std::move(ref));
    }
    m_lastChannel = it->second;
    return it->second;
  }

  // Stores the shows read since the last time, kShowBatch to a statement and
  // the rest one by one, in the order of the document (the last of two shows of
  // one channel and start replaces the one before).
  bool FlushShows(std::string* err) {
    size_t next = 0;
    while (next < m_rows.size()) {
      const bool batch = m_rows.size() - next >= kShowBatch;
      sqlite3_stmt* s = batch ? m_showBatch.get() : m_show.get();
      const size_t rows = batch ? kShowBatch : 1;
      BindText(s, 1, m_providerId, true);
      sqlite3_bind_int64(s, 2, m_generation);
      for (size_t r = 0; r < rows; ++r) {
        BindShow(s, static_cast<int>(r) * kShowRowParameters + 1, m_rows[next + r]);
      }
      next += rows;
      int rc = sqlite3_step(s);
      if (rc != SQLITE_DONE) {
        Failed(rc, err);
        sqlite3_reset(s);
        return false;
      }
      sqlite3_reset(s);
    }
    m_rows.clear();
    m_textSize = 0;
    return true;
  }

  // Once every show of the document is stored: the provider's stored shows that
  // start within the covered range on a channel of the document and that the
  // document does not have go.
  bool RemoveStaleShows(std::string* err) {
    // Documents list their shows channel by channel in time order, though not
    // in the order of their Channel elements: each channel's keys are one run,
    // found where it is. Keys in any other order are sorted first.
    std::vector<CKeyRun> runs;
    if (!FindKeyRuns(&runs)) {
      auto before = [](const CShowKey& a, const CShowKey& b) {
        return a.channel != b.channel ? a.channel < b.channel : a.start < b.start;
      };
      std::sort(m_keys.begin(), m_keys.end(), before);
      if (!FindKeyRuns(&runs)) return Failed(SQLITE_INTERNAL, err);
    }
    CStatement stored, remove;
    int rc = stored.Prepare(m_db,
                            "SELECT start_time FROM shows WHERE provider_id = ?1 AND channel_id = ?2"
                            " AND start_time >= ?3 AND start_time < ?4 ORDER BY start_time");
    if (rc == SQLITE_OK) {
      rc = remove.Prepare(m_db,
                          "DELETE FROM shows WHERE provider_id = ?1 AND channel_id = ?2"
                          " AND start_time = ?3");
    }
    if (rc != SQLITE_OK) return Failed(rc, err);
    sqlite3_stmt* s = stored.get();
    BindText(s, 1, m_providerId, true);
    sqlite3_bind_int64(s, 3, m_earliest);
    sqlite3_bind_int64(s, 4, m_latest);
    BindText(remove.get(), 1, m_providerId, true);
    std::vector<int64_t> stale;
    for (uint32_t c = 0; c < m_channelRefs.size(); ++c) {
      const size_t first = runs[c].first, last = runs[c].last;
      const std::string& channel = m_channelRefs[c].id;
      sqlite3_bind_text(s, 2, channel.data(), static_cast<int>(channel.size()), SQLITE_STATIC);
      stale.clear();
      size_t r = first;
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const int64_t start = sqlite3_column_int64(s, 0);
        while (r < last && m_keys[r].start < start) ++r;
        if (r == last || m_keys[r].start != start) stale.push_back(start);
      }
      if (rc != SQLITE_DONE) {
        Failed(rc, err);
        sqlite3_reset(s);
        return false;
      }
      sqlite3_reset(s);
      sqlite3_stmt* d = remove.get();
      sqlite3_bind_text(d, 2, channel.data(), static_cast<int>(channel.size()), SQLITE_STATIC);
      for (int64_t start : stale) {
        sqlite3_bind_int64(d, 3, start);
        rc = sqlite3_step(d);
        if (rc != SQLITE_DONE) {
          Failed(rc, err);
          sqlite3_reset(d);
          return false;
        }
        sqlite3_reset(d);
      }
    }
    return true;
  }

  // The keys of one channel: m_keys[first, last).
  struct CKeyRun {
    size_t first = 0, last = 0;
  };

  // Finds each channel's keys in m_keys when they are one run in time order;
  // false when a channel's keys are split or out of order.
  bool FindKeyRuns(std::vector<CKeyRun>* runs) const {
    runs->assign(m_channelRefs.size(), CKeyRun{});
    std::vector<bool> seen(m_channelRefs.size(), false);
    size_t i = 0;
    while (i < m_keys.size()) {
      const uint32_t c = m_keys[i].channel;
      if (seen[c]) return false;
      seen[c] = true;
      size_t last = i + 1;
      while (last < m_keys.size() && m_keys[last].channel == c) {
        if (m_keys[last].start < m_keys[last - 1].start) return false;
        ++last;
      }
      (*runs)[c] = {i, last};
      i = last;
    }
    return true;
  }

  // The parameter of text t (of kShowTexts, or kDescriptionBit) in a row of an
  // insert of shows.
  static int TextColumn(int t) { return t == kDescriptionBit ? 20 : kShowTexts[t] + 2; }

  // Binds row to the parameters of its columns 2 to 20 (base + column) in an
  // insert of shows.
  void BindShow(sqlite3_stmt* s, int base, const CShowRow& row) {
    const std::string& channel = m_channelRefs[row.channel].id;
    sqlite3_bind_text(s, base + 2, channel.data(), static_cast<int>(channel.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, base + 3, row.start);
    sqlite3_bind_int64(s, base + 4, row.end);
    for (int t = 0; t <= kShowTextCount; ++t) {
      if ((row.present & (1u << t)) == 0) sqlite3_bind_null(s, base + TextColumn(t));
    }
    const char* p = m_texts.get() + row.offset;
    for (int n = std::popcount(row.present); n > 0; --n) {
      const int t = static_cast<unsigned char>(*p++);
      size_t length = ReadLength(&p);
      sqlite3_bind_text(s, base + TextColumn(t), p, static_cast<int>(length), SQLITE_STATIC);
      p += length;
    }
    for (size_t f = 0; f < std::size(kShowFlags); ++f) {
      sqlite3_bind_int(s, base + kShowFlags[f] + 2, (row.flags >> f) & 1);
    }
  }

  void ParseError(const SAXParseException& e) {
    std::string message = Utf8FromUtf16(e.getMessage());
    for (char& c : message) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    Fail("document line " + std::to_string(e.getLineNumber()) + ", column " +
         std::to_string(e.getColumnNumber()) + ": " + message);
  }

  template <class A>
  void StartProvider(const A& attrs) {
    if (m_sawProvider) Fail(Where() + "a second Provider");
    m_sawProvider = true;
    m_inProvider = true;
    std::u16string_view id;
    if (!attrs.Find(u"ID", &id) || id.empty()) Fail(Where() + "Provider without an ID");
    m_providerId = id;
    sqlite3_stmt* s = m_provider.get();
    std::u16string_view name, type;
    const bool hasName = attrs.Find(u"Name", &name);
    const bool hasType = attrs.Find(u"ProviderType", &type);
    BindText(s, 1, m_providerId, true);
    BindText(s, 2, name, hasName);
    BindText(s, 3, type, hasType);
    BindText(s, 4, m_namespace, true);
    BindText(s, 5, m_version, true);
    BindText(s, 6, m_captureTime, true);
    sqlite3_bind_int64(s, 7, m_generation);
    Step(s);
  }

  template <class A>
  void AddChannel(const A& attrs) {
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
    m_channelRefs[ChannelIndex(m_channelFields.value[kId])].listed = true;
  }

  // A Show element starts: its attributes are read into m_pending and its texts
  // into the text store; AddShow checks them once the element ends.
  template <class A>
  void StartShow(const A& attrs) {
    if (m_textSize > UINT32_MAX) Fail("document too large");
    m_pending = CPendingShow{};
    m_pending.row.offset = static_cast<uint32_t>(m_textSize);
    m_description.clear();
    const size_t count = attrs.size();
    for (size_t i = 0; i < count; ++i) {
      const int field = ShowFieldOf(attrs.Name(i));
      if (field < 0) continue;
      const std::u16string_view value = attrs.Value(i);
      if (field == kStartTime) {
        m_pending.startOk = ParseGuideTime(value, &m_pending.row.start);
      } else if (field == kEndTime) {
        m_pending.endOk = ParseGuideTime(value, &m_pending.row.end);
      } else if (field == kChannelId) {
        m_pending.channelOk = !value.empty();
        if (m_pending.channelOk) m_pending.row.channel = ChannelIndex(value);
      } else if (kShowSlots.flag[field] >= 0) {
        if (IsTrue(value)) {
          m_pending.row.flags |= static_cast<uint8_t>(1u << kShowSlots.flag[field]);
        }
      } else {
        const int t = kShowSlots.text[field];
        m_pending.row.present |= static_cast<uint16_t>(1u << t);
        AppendText(t, value);
      }
    }
  }

  void AddShow() {
    CShowRow& row = m_pending.row;
    if (!m_pending.startOk) {
      Fail(ShowWhere() + "Show without a StartTime of the form YYYY-MM-DDTHH:MM:SS");
    }
    if (!m_pending.endOk) {
      Fail(ShowWhere() + "Show without an EndTime of the form YYYY-MM-DDTHH:MM:SS");
    }
    if (row.end < row.start) Fail(ShowWhere() + "Show ends before it starts");
    if (!m_pending.channelOk) Fail(ShowWhere() + "Show without a ChannelID");

    CChannelRef& channel = m_channelRefs[row.channel];
    if (!channel.listed && channel.firstShowLine == 0) {
      channel.firstShowLine = m_showLine;
      channel.firstShowColumn = m_showColumn;
    }
    if (!m_description.empty()) {
      row.present |= static_cast<uint16_t>(1u << kDescriptionBit);
      AppendText(kDescriptionBit, m_description);
    }
    if (m_showCount == 0 || row.start < m_earliest) m_earliest = row.start;
    if (m_showCount == 0 || row.end > m_latest) m_latest = row.end;
    if (row.end - row.start > m_longest) m_longest = row.end - row.start;
    ++m_showCount;
    m_keys.push_back({row.start, row.channel});
    m_rows.push_back(row);
    if (m_rows.size() == kShowBatch) {
      std::string reason;
      if (!FlushShows(&reason)) Fail(reason);
    }
  }

  // Appends text t of a show to the text store: t, the length, the UTF-8 bytes.
  void AppendText(int t, std::u16string_view text) {
    // Room for t, the longest length and 3 bytes a unit; the UTF-8 is written
    // after a one-byte length and moved on when its length needs more.
    const size_t room = 1 + 10 + 3 * text.size();
    if (m_textSize + room > m_textCapacity) {
      const size_t capacity = std::max({m_textCapacity * 2, m_textSize + room, size_t{65536}});
      std::unique_ptr<char[]> grown(new char[capacity]);
      if (m_textSize > 0) memcpy(grown.get(), m_texts.get(), m_textSize);
      m_texts = std::move(grown);
      m_textCapacity = capacity;
    }
    char* p = m_texts.get() + m_textSize;
    p[0] = static_cast<char>(t);
    const size_t length = EncodeUtf8(text, p + 2);
    if (length < 0x80) {
      p[1] = static_cast<char>(length);
      m_textSize += 2 + length;
      return;
    }
    std::string prefix;
    AppendLength(length, &prefix);
    memmove(p + 1 + prefix.size(), p + 2, length);
    memcpy(p + 1, prefix.data(), prefix.size());
    m_textSize += 1 + prefix.size() + length;
  }

  // A channel id met in the document: listed by a Channel element, or only
  // named by shows (an error once the whole document is read).
  struct CChannelRef {
    std::string id;  // UTF-8
    bool listed = false;
    XMLFileLoc firstShowLine = 0, firstShowColumn = 0;
  };

  sqlite3* m_db;
  int64_t m_generation;
  CStatement m_provider, m_channel, m_show, m_showBatch;
  const Locator* m_locator = nullptr;
  std::string m_error;

  int m_depth = 0;
  bool m_sawProvider = false;
  bool m_inProvider = false;
  bool m_inShow = false;
  std::u16string m_namespace, m_version, m_captureTime, m_providerId;
  CFields<kChannelFieldCount> m_channelFields;
  // The show being read: its row as far as its attributes go, and which of
  // the attributes that every show needs were there and sound.
  struct CPendingShow {
    CShowRow row{};
    bool startOk = false, endOk = false, channelOk = false;
  } m_pending;
  std::u16string m_description;
  XMLFileLoc m_showLine = 0, m_showColumn = 0;

  std::unordered_map<std::u16string, uint32_t> m_channelIndex;
  std::u16string m_lastChannelId;  // the id of m_lastChannel
  uint32_t m_lastChannel = UINT32_MAX;
  std::vector<CChannelRef> m_channelRefs;
  // Shows are stored as they are read, a batch at a time, inside the one
  // transaction; the keys of all are kept for the removal of stale shows.
  struct CShowKey {
    int64_t start;
    uint32_t channel;
  };
  std::vector<CShowRow> m_rows;  // read and not yet stored
  std::unique_ptr<char[]> m_texts;  // the texts of m_rows: m_textSize bytes
  size_t m_textSize = 0, m_textCapacity = 0;
  std::vector<CShowKey> m_keys;
  int64_t m_showCount = 0;
  int64_t m_earliest = 0, m_latest = 0, m_longest = 0;
};

// Parses document into handler. Returns false with *err on any failure.
bool ParseDocument(std::u16string_view document, CImportHandler* handler, std::string* err) {
  try {
    ParseEpgDocument(document, handler);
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

// XMLPlatformUtils started on first need and stopped with the import.
class CXmlParserUse {
 public:
  CXmlParserUse() = default;
  ~CXmlParserUse() {
    if (m_started) XMLPlatformUtils::Terminate();
  }
  CXmlParserUse(const CXmlParserUse&) = delete;
  CXmlParserUse& operator=(const CXmlParserUse&) = delete;

  bool Start(std::string* err) {
    if (m_started) return true;
    try {
      XMLPlatformUtils::Initialize();
    } catch (const XMLException& e) {
      *err = "the XML parser cannot start: " + Utf8FromUtf16(e.getMessage());
      return false;
    }
    m_started = true;
    return true;
  }

 private:
  bool m_started = false;
};

// One import of document into the open guide database db, in one transaction,
// read by the quick reader (quick) or by the XML parser. Returns "" once
// committed; otherwise the reason, with the transaction rolled back. *declined
// is set when the quick reader did not take the document or the import failed
// while it was read: the XML parser's import then tells.
std::string ImportOnce(sqlite3* db, std::u16string_view document, bool quick,
                       CXmlParserUse* parser, bool* declined) {
  *declined = false;
  std::string err;
  if (!quick && !parser->Start(&err)) return err;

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
  if (!handler.Prepare(&err)) return rollback(err);
  if (quick) {
    bool read = false;
    try {
      read = ScanEpgDocument(document, &handler);
    } catch (const CStopParse&) {
    }
    if (!read || !handler.Finish(&err)) {
      *declined = true;
      return rollback("");
    }
  } else if (!ParseDocument(document, &handler, &err)) {
    return rollback(err);
  }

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

std::string ImportInto(const std::string& directory, std::u16string_view document,
                       int busyTimeoutMs, EpgReader reader, CXmlParserUse* parser) {
  CGuideDatabase guide;
  std::string err;
  if (!guide.Open(directory, true, busyTimeoutMs, &err)) return err;
  sqlite3* db = guide.handle();
  // A small page cache, whatever the size of the import: changed pages beyond
  // it are written to the file before the commit, once the journal that undoes
  // them is on the disk, so a failure or a crash still leaves the guide as it
  // was. Most are new pages at the end of the file, which need no journal.
  ExecStatus(db, "PRAGMA cache_size = -4096; PRAGMA temp_store = MEMORY");

  // A plain document is read by the quick reader. Anything else, and anything
  // wrong with the document, goes to the XML parser, which reads it again from
  // the start, in a new transaction: its answer, like its import, is the one
  // that counts.
  bool declined = true;
  if (reader == EpgReader::kQuickFirst) {
    std::string reason = ImportOnce(db, document, true, parser, &declined);
    if (!declined) return reason;
  }
  return ImportOnce(db, document, false, parser, &declined);
}

}  // namespace

void ParseEpgDocument(std::u16string_view document, DefaultHandler* handler) {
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
  // The document outlives the parse: Xerces reads it in place instead of
  // holding a copy of its own.
  source.setCopyBufToStream(false);
  source.setEncoding(std::endian::native == std::endian::little ? XMLUni::fgUTF16LEncodingString
                                                                : XMLUni::fgUTF16BEncodingString);
  reader->parse(source);
}

int ImportBusyTimeoutMs() {
  const char* text = getenv("CORVANA_IMPORT_BUSY_TIMEOUT_MS");
  if (text == nullptr || *text == '\0') return kDefaultBusyTimeoutMs;
  char* end = nullptr;
  long ms = strtol(text, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 3600000) return kDefaultBusyTimeoutMs;
  return static_cast<int>(ms);
}

std::string ImportEpgDocument(const std::string& directory, std::u16string_view document,
                              int busyTimeoutMs, EpgReader reader) {
  std::string reason;
  CXmlParserUse parser;
  try {
    reason = ImportInto(directory, document, busyTimeoutMs, reader, &parser);
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (...) {
    reason = "unexpected failure in the importer";
  }
  if (reason.empty()) return "";
  return "Guide database " + GuideFilePath(directory) + ": " + reason;
}
