/*
 * Builds a synthetic listings reply: a SOAP envelope around an XTVD document with stations, one
 * lineup, schedules, programs, crews and genres, streamed in that order through a buffered writer
 * to a caller's sink. Every random choice comes from a fresh CRandom keyed by the seed, a
 * per-section tag and an element index. An element's content therefore never depends on what was
 * generated before it, and the same options give the same bytes. Program kinds and IDs are
 * recomputed from the seed wherever they are needed, which keeps airings, programs, crews and
 * genres consistent with each other. Small helpers write the reply to a file or stdout, zip a
 * file, and parse and count dates.
 */
#include "xtvd_generator.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/civil_date.h"

namespace {

// splitmix64: one well-mixed value per key, so every element is independent of
// the order in which the others were generated.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A small deterministic generator whose stream is fixed by three keys, nested through Mix so that
// changing any one of them gives an unrelated stream. The keys are the global seed, a tag a that
// separates uses (1 call signs, 2 program kinds, 3 stations, 4 airings, 5 programs, 6 crews, 7
// genres) and an index b.
class CRandom {
 public:
  CRandom(uint64_t seed, uint64_t a, uint64_t b = 0) : m_state(Mix(seed ^ Mix(a ^ Mix(b)))) {}
  uint64_t Next() { return m_state = Mix(m_state); }
  // Returns a value in 0..n-1 by taking the next output modulo n; n must be positive.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // True with about percent-in-100 odds: Chance(70) succeeds when Below(100) gives 0..69.
  bool Chance(int percent) { return Below(100) < percent; }
  // Takes the array by reference so that N is its element count, then returns one entry chosen
  // uniformly by index.
  template <size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

 private:
  uint64_t m_state;
};

// Texts are written as they appear in the document: already escaped, UTF-8.
const char* const kAffiliates[] = {"ABC Affiliate", "CBS Affiliate", "NBC Affiliate",
                                   "FOX Affiliate", "PBS Affiliate", "Independent",
                                   "Satellite",     "UPN Affiliate", "Telemundo"};
const char* const kStationWords[] = {"Metro",   "Valley", "Coast",   "Mountain",  "River",
                                     "Prairie", "Harbor", "Capital", "Lakeshore", "Canyon"};
const char* const kStationKinds[] = {
    "Television",        "Public Broadcasting", "News &amp; Weather",   "Movies",
    "Kids &amp; Family", "Sports Network",      "Télévision Française", "Classic Movies"};
const char* const kTitleFirst[] = {"Law &amp; Order",
                                   "The Chef&apos;s Table",
                                   "Nightly News",
                                   "Ocean&apos;s Edge",
                                   "Café Society",
                                   "Mystery Hour",
                                   "&quot;Live&quot; at Five",
                                   "Kids Club",
                                   "Friday Football",
                                   "Weather Watch",
                                   "Björk: Homogenic",
                                   "Über Cars",
                                   "The Tonight Talk",
                                   "Sitcom Street",
                                   "Crime &amp; Justice",
                                   "Science &lt;Now&gt;",
                                   "Planète Bleue",
                                   "Tōkyō Drift Diaries"};
const char* const kTitleSecond[] = {"",      " Special", ": Los Ángeles", " Weekend",
                                    " Live", " Classic", " Reloaded",     " Tonight"};
const char* const kSubtitles[] = {
    "Pilot", "The Return", "Smith &amp; Wesson", "Mother&apos;s Day", "A &quot;Simple&quot; Plan",
    "Noël",  "Déjà Vu",    "The €100 Question",  "Part Two"};
const char* const kDescriptionParts[] = {
    "A detective&apos;s past returns to haunt him.",
    "Tom &amp; Jerry&apos;s cousins visit for the holidays.",
    "A chef faces her toughest critic — her mother.",
    "Highlights from this week&apos;s games &amp; interviews.",
    "An unexpected guest changes everything at the café.",
    "The team investigates a murder at a &quot;haunted&quot; mansion.",
    "Les Misérables, reimagined for the 21st century.",
    "Temperatures &lt; 0°C expected across the region.",
    "Ein Klassiker: Schöne Grüße aus München.",
    "Naïve hopes meet harsh reality in São Paulo."};
const char* const kMpaa[] = {"G", "PG", "PG-13", "R", "NC-17", "NR", "AO", "X", "pg-13", "Unrated"};
const char* const kStars[] = {"+", "*", "*+", "**", "**+", "***", "***+", "****", "3.5"};
const char* const kAdvisories[] = {"Adult Situations", "Brief Nudity", "Graphic Language",
                                   "Graphic Violence", "Language",     "Mild Violence",
                                   "Nudity",           "Rape",         "Strong Sexual Content",
                                   "Violence",         "language"};
const char* const kTvRatings[] = {"TV-G", "TV-Y", "TV-Y7", "TV-PG", "TV-14", "TV-MA", "TV-Y7-FV"};
const char* const kRoles[] = {"Actor",    "Actor",      "Actor",  "Director", "Executive Producer",
                              "Producer", "Guest Star", "Writer", "Host",     "Narrator"};
const char* const kGivenNames[] = {"Ann", "Bob",   "José",     "Zoë",   "Siobhán", "Mikhail",
                                   "Li",  "Renée", "Jean-Luc", "Søren", "",        "Ngọc"};
const char* const kSurnames[] = {"Smith",  "Jones",    "O&apos;Brien", "García",
                                 "Müller", "Nguyễn",   "Dvořák",       "Lee",
                                 "Brontë", "Kowalski", "D&apos;Amato"};
const char* const kGenres[] = {
    "Sitcom",      "Drama",        "Crime drama", "Reality",   "Football",         "News",
    "Children",    "Comedy-drama", "Talk",        "Cooking",   "Documentary",      "Basketball",
    "Weather",     "Game show",    "Excercise",   "Adventure", "Historical drama", "Soap",
    "Sports talk", "Anthology"};
const char* const kShowTypes[] = {"Series",       "Feature Film",     "Sports event",
                                  "Newsmagazine", "Paid Programming", "Special"};

// A growing buffer flushed to the sink in large pieces.
class CWriter {
 public:
  // Keeps a reference to the sink, so the sink must outlive the writer; reserving a little over
  // the flush threshold usually lets the buffer reach that threshold without reallocating.
  explicit CWriter(const CXtvdSink& sink) : m_sink(sink) { m_buffer.reserve(kFlushAt + 4096); }
  CWriter& operator<<(const char* text) {
    m_buffer.append(text);
    return Check();
  }
  CWriter& operator<<(const std::string& text) {
    m_buffer.append(text);
    return Check();
  }
  CWriter& operator<<(long value) {
    char digits[24];
    int n = snprintf(digits, sizeof digits, "%ld", value);
    m_buffer.append(digits, static_cast<size_t>(n));
    return Check();
  }
  // Zero-pads to width digits: Padded(5, 2) writes 05 and Padded(2, 3) writes 002.
  CWriter& Padded(long value, int width) {
    char digits[24];
    int n = snprintf(digits, sizeof digits, "%0*ld", width, value);
    m_buffer.append(digits, static_cast<size_t>(n));
    return Check();
  }
  // Once the sink has returned false, m_ok stays false. Later flushes then skip the sink and only
  // clear the buffer, so anything written after a failure is dropped.
  bool Flush() {
    if (m_ok && !m_buffer.empty()) m_ok = m_sink(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return m_ok;
  }
  bool ok() const { return m_ok; }

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  // Runs after every append, so the buffer is handed on as soon as it holds 64 KiB or more; one
  // large piece can make a single flush bigger than that.
  CWriter& Check() {
    if (m_buffer.size() >= kFlushAt) Flush();
    return *this;
  }
  const CXtvdSink& m_sink;
  std::string m_buffer;
  bool m_ok = true;
};

// Formats a day number of the kind DaysFromCivil returns as YYYY-MM-DD, the form every date and
// time attribute of the reply starts with.
std::string DateText(long dayNumber) {
  int y, m, d;
  CivilFromDays(dayNumber, &y, &m, &d);
  char text[16];
  snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

// IDs step by 37 from 10000: index 0 gives 10000 and index 2 gives 10074. Lineups and schedules
// call this too, so their station references match the stations section.
long StationId(int index) { return 10000 + 37L * index; }

// Builds K (70%) or W, three random letters, sometimes a DT or -HD suffix, then the index. Because
// the suffix ends in a letter, the trailing digits are exactly the index, so no two stations share
// a sign.
std::string CallSign(uint64_t seed, int index) {
  CRandom r(seed, 1, static_cast<uint64_t>(index));
  std::string sign(1, r.Chance(70) ? 'K' : 'W');
  for (int i = 0; i < 3; ++i) sign += static_cast<char>('A' + r.Below(26));
  if (r.Chance(40)) sign += r.Chance(50) ? "DT" : "-HD";
  return sign + std::to_string(index);
}

enum ProgramKind { kEpisode, kMovie, kSports, kShow };

// Uses its own stream tag, so a program's kind depends only on the seed and the program number.
// Below(10) maps 0..4 to episode, 5..6 to movie, 7 to sports and 8..9 to show.
ProgramKind KindOf(uint64_t seed, int program) {
  int k = CRandom(seed, 2, static_cast<uint64_t>(program)).Below(10);
  return k < 5 ? kEpisode : k < 7 ? kMovie : k < 8 ? kSports : kShow;
}

std::string ProgramId(uint64_t seed, int program) {
  // Indexed by ProgramKind, so this order must match the enum's order.
  static const char* const kPrefix[] = {"EP", "MV", "SP", "SH"};
  char text[24];
  // The prefix, then the program number in eight digits, then program % 7919 in four: if program
  // 12 is an episode, its ID is EP000000120012.
  snprintf(text, sizeof text, "%s%08d%04d", kPrefix[KindOf(seed, program)], program,
           program % 7919);
  return text;
}

// Every duration is a multiple of 30 minutes, so with airings laid back to back from minute 0 each
// start falls on the hour or the half hour.
int DurationMinutes(ProgramKind kind, CRandom& r) {
  switch (kind) {
    case kMovie:
      return r.Chance(50) ? 120 : 90;
    case kSports:
      return r.Chance(50) ? 180 : 150;
    case kEpisode:
      return r.Chance(70) ? 30 : 60;
    default:
      return r.Chance(50) ? 30 : 60;
  }
}

// Writes one station element per index, each from its own stream; the channel number, 2..68, is
// left out for about one station in twenty.
void WriteStations(CWriter& w, const CXtvdOptions& o) {
  w << "<stations>\n";
  for (int i = 0; i < o.stations; ++i) {
    CRandom r(o.seed, 3, static_cast<uint64_t>(i));
    w << "<station id='" << StationId(i) << "'><callSign>" << CallSign(o.seed, i)
      << "</callSign><name>" << r.Pick(kStationWords) << " " << r.Pick(kStationKinds)
      << "</name><affiliate>" << r.Pick(kAffiliates) << "</affiliate>";
    if (!r.Chance(5))
      w << "<fccChannelNumber>" << static_cast<long>(2 + r.Below(67)) << "</fccChannelNumber>";
    w << "</station>\n";
  }
  w << "</stations>\n";
}

// Writes a single lineup that maps station i to channel 2 + i, padded to three digits; the
// lineup's attributes are fixed text.
void WriteLineups(CWriter& w, const CXtvdOptions& o, const std::string& from) {
  w << "<lineups>\n<lineup id='PC:10001' name='Metro Cable &amp; Digital' location='Springfield' "
       "type='CableDigital' postalCode='10001'>\n";
  for (int i = 0; i < o.stations; ++i) {
    w << "<map station='" << StationId(i) << "' channel='";
    w.Padded(2 + i, 3) << "'";
    // Stations with i % 3 == 1, the same ones schedules treat as HD, get a minor channel cycling
    // through 1..4: i = 1 gives 1, i = 4 gives 2, i = 13 gives 1 again.
    if (i % 3 == 1) w << " channelMinor='" << static_cast<long>(1 + (i / 3) % 4) << "'";
    w << " from='" << from << "'/>\n";
  }
  w << "</lineup>\n</lineups>\n";
}

// Fills each station's window with back-to-back airings from minute 0 until the window's minute
// count is reached, so the last airing starts inside the window but may run past its end. The
// w.ok() checks stop the loops once the sink has refused output.
void WriteSchedules(CWriter& w, const CXtvdOptions& o, long firstDay, int programs) {
  w << "<schedules>\n";
  // Minutes in the window: 14 days give 20160.
  const long total = static_cast<long>(o.days) * 24 * 60;
  for (int s = 0; s < o.stations && w.ok(); ++s) {
    const bool hd = s % 3 == 1;
    long minute = 0;
    long n = 0;
    while (minute < total && w.ok()) {
      // Keyed by station in the high 32 bits and the airing's ordinal in the low bits, so each
      // airing has its own stream and adding stations leaves the existing ones unchanged.
      CRandom r(o.seed, 4, (static_cast<uint64_t>(s) << 32) | static_cast<uint64_t>(n++));
      // Drawn uniformly from the same range WritePrograms emits, so every airing refers to a
      // program in the programs section.
      int program = r.Below(programs);
      ProgramKind kind = KindOf(o.seed, program);
      int duration = DurationMinutes(kind, r);
      // Splits the running minute offset into a day and a time of day: minute 1530 is day 1 at
      // 01:30.
      long day = firstDay + minute / 1440;
      long hour = (minute % 1440) / 60;
      long min = minute % 60;
      w << "<schedule program='" << ProgramId(o.seed, program) << "' station='" << StationId(s)
        << "' time='" << DateText(day) << "T";
      w.Padded(hour, 2) << ":";
      w.Padded(min, 2) << ":00Z' duration='PT";
      // Writes the duration as hours and minutes: 90 gives PT01H30M, 150 gives PT02H30M.
      w.Padded(duration / 60, 2) << "H";
      w.Padded(duration % 60, 2) << "M'";
      if (r.Chance(60)) w << " tvRating='" << r.Pick(kTvRatings) << "'";
      if (r.Chance(70)) w << " stereo='true'";
      if (r.Chance(80)) w << " closeCaptioned='true'";
      // Most repeats are written as true and one in ten of them as TRUE, so the output holds both
      // spellings.
      if (r.Chance(40)) w << " repeat='" << (r.Chance(90) ? "true" : "TRUE") << "'";
      if (hd && r.Chance(50)) w << " hdtv='true' dolby='Dolby Digital'";
      if (r.Chance(3)) w << " subtitled='true'";
      // About one airing in fifty gets a part child and a closing tag instead of being an empty
      // element.
      if (r.Chance(2)) {
        w << "><part number='" << static_cast<long>(1 + r.Below(2)) << "' total='2'/></schedule>\n";
      } else {
        w << "/>\n";
      }
      minute += duration;
    }
  }
  w << "</schedules>\n";
}

// Emits programs 0..programs-1, each with its own stream, so a program's text does not depend on
// which airings chose it; the kind from KindOf decides which optional elements appear.
void WritePrograms(CWriter& w, const CXtvdOptions& o, int programs) {
  w << "<programs>\n";
  for (int p = 0; p < programs && w.ok(); ++p) {
    CRandom r(o.seed, 5, static_cast<uint64_t>(p));
    ProgramKind kind = KindOf(o.seed, p);
    w << "<program id='" << ProgramId(o.seed, p) << "'>";
    // Episodes name a series from p % 5000, so programs 7 and 5007 share a series when both are
    // episodes.
    if (kind == kEpisode) w << "<series>SH" << static_cast<long>(p % 5000) << "</series>";
    w << "<title>" << r.Pick(kTitleFirst) << r.Pick(kTitleSecond) << "</title>";
    if (kind == kEpisode) w << "<subtitle>" << r.Pick(kSubtitles) << "</subtitle>";
    if (r.Chance(90)) {
      w << "<description>" << r.Pick(kDescriptionParts);
      if (r.Chance(50)) w << " " << r.Pick(kDescriptionParts);
      w << "</description>";
    }
    if (kind == kMovie) {
      // Movies get a rating, stars, a run time such as PT01H45M (one or two hours and 10..59
      // minutes) and a year in 1930..2005.
      w << "<mpaaRating>" << r.Pick(kMpaa) << "</mpaaRating><starRating>" << r.Pick(kStars)
        << "</starRating><runTime>PT0" << static_cast<long>(1 + r.Below(2)) << "H"
        << static_cast<long>(10 + r.Below(50)) << "M</runTime><year>"
        << static_cast<long>(1930 + r.Below(76)) << "</year>";
    }
    // Movies and sports events have fixed show types; every other kind draws any of the six,
    // including the movie and sports types.
    w << "<showType>"
      << kShowTypes[kind == kMovie    ? 1
                    : kind == kSports ? 2
                                      : r.Below(6)]
      << "</showType>";
    if (kind == kEpisode) {
      // Original air dates fall within 6000 days after the base day.
      w << "<syndicatedEpisodeNumber>" << static_cast<long>(100 + r.Below(900))
        << "</syndicatedEpisodeNumber><originalAirDate>"
        << DateText(DaysFromCivil(1990, 1, 1) + r.Below(6000)) << "</originalAirDate>";
    }
    if (kind == kMovie && r.Chance(60)) {
      w << "<advisories>";
      int count = 1 + r.Below(3);
      for (int a = 0; a < count; ++a) w << "<advisory>" << r.Pick(kAdvisories) << "</advisory>";
      w << "</advisories>";
    }
    w << "</program>\n";
  }
  w << "</programs>\n";
}

// About seven programs in ten get a crew of one to six members. A member whose drawn given name is
// empty gets no givenname element.
void WriteCrew(CWriter& w, const CXtvdOptions& o, int programs) {
  w << "<productionCrew>\n";
  for (int p = 0; p < programs && w.ok(); ++p) {
    CRandom r(o.seed, 6, static_cast<uint64_t>(p));
    // The skip comes after seeding, so whether program p has a crew depends only on the seed and
    // p.
    if (!r.Chance(70)) continue;
    w << "<crew program='" << ProgramId(o.seed, p) << "'>";
    int members = 1 + r.Below(6);
    for (int m = 0; m < members; ++m) {
      const char* given = r.Pick(kGivenNames);
      w << "<member><role>" << r.Pick(kRoles) << "</role>";
      if (*given) w << "<givenname>" << given << "</givenname>";
      w << "<surname>" << r.Pick(kSurnames) << "</surname></member>";
    }
    w << "</crew>\n";
  }
  w << "</productionCrew>\n";
}

// About nine programs in ten get one to three genres; the first always has relevance 0 and the
// others 0..3, and the same genre can be drawn twice.
void WriteGenres(CWriter& w, const CXtvdOptions& o, int programs) {
  w << "<genres>\n";
  for (int p = 0; p < programs && w.ok(); ++p) {
    CRandom r(o.seed, 7, static_cast<uint64_t>(p));
    if (!r.Chance(90)) continue;
    w << "<programGenre program='" << ProgramId(o.seed, p) << "'>";
    int genres = 1 + r.Below(3);
    for (int g = 0; g < genres; ++g) {
      w << "<genre><class>" << r.Pick(kGenres) << "</class><relevance>"
        << static_cast<long>(g == 0 ? 0 : r.Below(4)) << "</relevance></genre>";
    }
    w << "</programGenre>\n";
  }
  w << "</genres>\n";
}

}  // namespace

// Writes the envelope and header, the six sections in order, then the closing tags. It returns the
// final flush's result, which is false when the sink refused any piece.
bool GenerateXtvd(const CXtvdOptions& options, const CXtvdSink& sink) {
  CWriter w(sink);
  const long firstDay = DaysFromCivil(options.year, static_cast<unsigned>(options.month),
                                      static_cast<unsigned>(options.day));
  const std::string from = DateText(firstDay) + "T00:00:00Z";
  // The window ends at the last second of its last day, so 14 days starting on day D end on D +
  // 13.
  const std::string to = DateText(firstDay + options.days - 1) + "T23:59:59Z";
  // Most airings of a real lineup are distinct episodes: many programs per station.
  const int programs = options.stations * 150 > 50 ? options.stations * 150 : 50;

  // The expiry notice is set 90 days after the window's first day.
  w << "<?xml version='1.0' encoding='utf-8'?>\n"
       "<SOAP-ENV:Envelope xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/' "
       "xmlns:xsd='http://www.w3.org/2001/XMLSchema' "
       "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
       "xmlns:SOAP-ENC='http://schemas.xmlsoap.org/soap/encoding/'>\n"
       "<SOAP-ENV:Body>\n"
       "<ns1:downloadResponse xmlns:ns1='urn:TMSWebServices' "
       "SOAP-ENV:encodingStyle='http://schemas.xmlsoap.org/soap/encoding/'>\n"
       "<xtvdResponse xsi:type='ns1:xtvdResponse'>\n"
       "<messages xsi:type='ns1:messages'>\n<message>Your subscription will expire: "
    << DateText(firstDay + 90)
    << "T00:00:00Z</message>\n</messages>\n"
       "<xtvd from='"
    << from << "' to='" << to
    << "' schemaVersion='1.3' xmlns='urn:TMSWebServices' "
       "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
       "xsi:schemaLocation='urn:TMSWebServices "
       "http://docs.tms.tribune.com/tech/xml/schemas/tmsxtvd.xsd'>\n";
  WriteStations(w, options);
  WriteLineups(w, options, from);
  WriteSchedules(w, options, firstDay, programs);
  WritePrograms(w, options, programs);
  WriteCrew(w, options, programs);
  WriteGenres(w, options, programs);
  w << "</xtvd>\n</xtvdResponse>\n</ns1:downloadResponse>\n</SOAP-ENV:Body>\n"
       "</SOAP-ENV:Envelope>\n";
  return w.Flush();
}

// Collects every piece into one string; this sink never refuses, so the result of GenerateXtvd is
// not needed.
std::string GenerateXtvdText(const CXtvdOptions& options) {
  std::string text;
  GenerateXtvd(options, [&](const char* data, size_t size) {
    text.append(data, size);
    return true;
  });
  return text;
}

bool WriteXtvdFile(const CXtvdOptions& options, const std::string& path, std::string* error) {
  // A path of - sends the reply to standard output.
  FILE* out = path == "-" ? stdout : fopen(path.c_str(), "wb");
  if (out == nullptr) {
    *error = "cannot create " + path + ": " + strerror(errno);
    return false;
  }
  bool ok = GenerateXtvd(
      options, [&](const char* data, size_t size) { return fwrite(data, 1, size, out) == size; });
  // Standard output is only flushed, never closed. The flush or close is evaluated before ok, so
  // it still runs when generation has already failed.
  if (out == stdout) {
    ok = fflush(out) == 0 && ok;
  } else {
    ok = fclose(out) == 0 && ok;
  }
  if (!ok) *error = "cannot write " + path + ": " + strerror(errno);
  return ok;
}

// libzip reads the contents of xmlPath when the archive is closed, so that file must exist until
// zip_close returns. ZIP_TRUNCATE replaces any archive already at zipPath.
bool WriteZipOfFile(const std::string& xmlPath, const std::string& entryName,
                    const std::string& zipPath, std::string* error) {
  int code = 0;
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    *error = "cannot create " + zipPath;
    return false;
  }
  zip_source_t* source = zip_source_file(archive, xmlPath.c_str(), 0, -1);
  if (source == nullptr || zip_file_add(archive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
    // The archive takes ownership of the source only when zip_file_add succeeds, so a source that
    // was not added is freed here.
    if (source) zip_source_free(source);
    *error = std::string("cannot add the entry: ") + zip_strerror(archive);
    zip_discard(archive);
    return false;
  }
  if (zip_close(archive) != 0) {
    *error = std::string("cannot write ") + zipPath + ": " + zip_strerror(archive);
    // After a failed close, the archive handle is still open and is released here without writing.
    zip_discard(archive);
    return false;
  }
  return true;
}

// Reads a four-digit year, a month and a day separated by dashes from the start of text and
// ignores anything after them. It checks only that the month is 1..12, the day 1..31 and the year
// at least 1900, and it leaves the outputs untouched on failure. Text shorter than ten characters
// is rejected before scanning.
bool ParseXtvdDate(const std::string& text, int* year, int* month, int* day) {
  int y = 0, m = 0, d = 0;
  char dash1 = 0, dash2 = 0;
  if (text.size() < 10 || sscanf(text.c_str(), "%4d%c%2d%c%2d", &y, &dash1, &m, &dash2, &d) != 5 ||
      dash1 != '-' || dash2 != '-' || m < 1 || m > 12 || d < 1 || d > 31 || y < 1900) {
    return false;
  }
  *year = y;
  *month = m;
  *day = d;
  return true;
}

// The difference of the two day numbers plus one: the same date twice gives 1, and consecutive
// days give 2.
int DaysInclusive(int y1, int m1, int d1, int y2, int m2, int d2) {
  return static_cast<int>(DaysFromCivil(y2, static_cast<unsigned>(m2), static_cast<unsigned>(d2)) -
                          DaysFromCivil(y1, static_cast<unsigned>(m1), static_cast<unsigned>(d1))) +
         1;
}
