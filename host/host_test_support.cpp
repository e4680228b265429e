// Helpers of the stand-in's tests (see host_test_support.h).

#include "host/host_test_support.h"

#include <sqlite3.h>

#include <cstdlib>

#include "host/guide_database.h"
#include "host/importer_class.h"
#include "testing/fakes.h"

// Values are inserted as given, without escaping. Provider 2 is marked Digital and any other
// provider Analog, and each channel is Digital when its sub-channel is not 0.
std::string EpgDocument(int providerId, const std::vector<TestChannel>& channels,
                        const std::vector<TestShow>& shows) {
  std::string d =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<corvanaEPG xmlns=\"urn:corvana:epg\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\""
      " Version=\"2\" CaptureTime=\"0105-02-03T18:54:50\">\n";
  d += "  <Provider ID=\"" + std::to_string(providerId) +
       "\" Name=\"Zap2it DataDirect\" ProviderType=\"" + (providerId == 2 ? "Digital" : "Analog") +
       "\">\n";
  for (const TestChannel& c : channels) {
    d += "    <Channel ID=\"" + c.id + "\" CallSign=\"" + c.callSign +
         "\" RfChannel=\"7\" ReferenceChannel=\"7\" SubChannel=\"" + std::to_string(c.sub) +
         "\" ChannelType=\"" + (c.sub != 0 ? "Digital" : "Analog") + "\" Network=\"NET\"/>\n";
  }
  for (const TestShow& s : shows) {
    d += "    <Show StartTime=\"" + s.start + "\" EndTime=\"" + s.end + "\" ChannelID=\"" +
         s.channel + "\" Title=\"" + s.title + "\" Episode=\"\"" + s.extra;
    // A show with no description is a self-closing element; otherwise the description becomes its
    // content.
    d += s.description.empty() ? "/>\n" : ">" + s.description + "</Show>\n";
  }
  d += "  </Provider>\n</corvanaEPG>";
  return d;
}

std::string ImporterRegistration(const std::string& libraryPath) {
  // Two keys: under the ProgID, a CLSID default value holding the class id, and under that class
  // id, an InprocServer32 default value naming the library file.
  return std::string("REGEDIT4\n\n[HKEY_CLASSES_ROOT\\") + kImporterProgId + "\\CLSID]\n@=\"" +
         kImporterClsid + "\"\n\n[HKEY_CLASSES_ROOT\\CLSID\\" + kImporterClsid +
         "\\InprocServer32]\n@=" + RegistryQuote(libraryPath) + "\n";
}

std::string BuiltImporterPath() {
  // The build directory comes from SKYVARN_BUILD_DIR, or is the current directory when that is
  // unset.
  const char* build = getenv("SKYVARN_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/" + kImporterLibraryName;
}

CLoadedImporter::CLoadedImporter(const std::string& registryPath) {
  // The COM runtime is built over the registry store, so m_registry is declared first and is
  // destroyed after m_com.
  m_registry.reset(NewFileRegistry(registryPath));
  m_com.reset(NewRegistryComRuntime(*m_registry));
  m_com->CoInitialize();
  std::string clsid;
  // This is the same ProgID as kImporterProgId, in UTF-16. Each later step runs only while hr
  // still reports success, and the DISPID of Import is looked up once here for every later call.
  HRESULT hr = m_com->CLSIDFromProgID(u"Zaz.XmlImporter", &clsid);
  if (SUCCEEDED(hr)) hr = m_com->CoCreateInstance(clsid, 7, &m_importer);
  if (SUCCEEDED(hr)) {
    const char16_t* name = u"Import";
    hr = m_importer->GetIDsOfNames(&name, 1, LOCALE_SYSTEM_DEFAULT, &m_importId);
  }
  // Any failed step leaves ok() false, with the HRESULT in m_error and no object held, so the
  // destructor has nothing to release.
  if (FAILED(hr)) {
    m_error = "cannot load the importer: HRESULT " + std::to_string(hr);
    if (m_importer != nullptr) m_importer->Release();
    m_importer = nullptr;
  }
}

CLoadedImporter::~CLoadedImporter() {
  // The object is released before CoUninitialize ends the runtime's session.
  if (m_importer != nullptr) m_importer->Release();
  m_com->CoUninitialize();
}

std::string CLoadedImporter::Import(const std::string& directory,
                                    const std::string& latin1Document) {
  // The ISO-8859-1 document is widened as Latin-1 and the directory is read as UTF-8, passed in
  // that order. m_importer is used directly, so call this only when ok() is true.
  std::u16string args[2] = {WideFromLatin1(latin1Document), WideFromUtf8(directory)};
  std::u16string result;
  HRESULT hr = m_importer->Invoke(m_importId, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, args, 2,
                                  &result);
  if (FAILED(hr)) return "HRESULT " + std::to_string(hr);
  return Utf8FromWide(result);
}

namespace {

// Uses its own read-only connection, so it sees only committed rows. It returns "<cannot open>" if
// opening fails, or only "<message>" if the query cannot be prepared, because the row loop is then
// skipped.
std::string Dump(const std::string& directory, const char* sql, const int* timeColumns) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(GuideFilePath(directory).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return "<cannot open>";
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    out = std::string("<") + sqlite3_errmsg(db) + ">";
  }
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i > 0) out += "|";
      bool isTime = false;
      // timeColumns lists column indexes ended by -1. Each listed column prints as a guide time,
      // so a start_time of 3600 shows as 1970-01-01T01:00:00.
      for (const int* t = timeColumns; *t >= 0; ++t) isTime |= *t == i;
      // NULL prints as "-" in any column, and other values print as SQLite's text of them, joined
      // by "|".
      if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
        out += "-";
      } else if (isTime) {
        out += FormatGuideTime(sqlite3_column_int64(stmt, i));
      } else {
        out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      }
    }
    out += "\n";
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

}  // namespace

std::string DumpShows(const std::string& directory) {
  static const int kTimes[] = {2, 3, -1};
  return Dump(directory,
              "SELECT provider_id, channel_id, start_time, end_time, title, orig_air_date,"
              " episode, extended_category, category, credits, hdtv, tv_rating, mpaa_rating,"
              " star_rating, language, nudity, sex, violence, repeat, description FROM shows"
              " ORDER BY provider_id, channel_id, start_time",
              kTimes);
}

std::string DumpChannels(const std::string& directory) {
  static const int kNone[] = {-1};
  return Dump(directory,
              "SELECT provider_id, channel_id, call_sign, typeof(rf_channel), rf_channel,"
              " reference_channel, sub_channel, channel_type, network FROM channels"
              " ORDER BY provider_id, channel_id",
              kNone);
}

std::string DumpShowGenerations(const std::string& directory) {
  static const int kStart[] = {1, -1};
  return Dump(directory,
              "SELECT channel_id, start_time, title, generation FROM shows"
              " ORDER BY provider_id, channel_id, start_time",
              kStart);
}

std::string DumpProviders(const std::string& directory) {
  static const int kNone[] = {-1};
  return Dump(directory,
              "SELECT provider_id, name, provider_type, epg_namespace, epg_version, capture_time"
              " FROM providers ORDER BY provider_id",
              kNone);
}
