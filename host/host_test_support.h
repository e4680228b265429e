#pragma once
// Helpers of the stand-in's tests: EPG documents, the importer loaded through the
// dispatch layer, and readable dumps of a guide database.

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/registry.h"

struct TestChannel {
  std::string id;
  std::string callSign;
  int sub = 0;
};

struct TestShow {
  std::string channel;
  std::string start;  // YYYY-MM-DDTHH:MM:SS
  std::string end;
  std::string title;
  std::string extra;  // attributes after Episode, each with its leading blank
  std::string description;  // written as element content when not empty
};

// An EPG document as the program writes it (ISO-8859-1 bytes).
std::string EpgDocument(int providerId, const std::vector<TestChannel>& channels,
                        const std::vector<TestShow>& shows);

// The importer loaded through the registry and the dispatch layer, from a
// registry file that names the library.
class CLoadedImporter {
 public:
  // registryPath: an existing REGEDIT4 file with the class registration.
  explicit CLoadedImporter(const std::string& registryPath);
  ~CLoadedImporter();
  bool ok() const { return m_importer != nullptr; }
  const std::string& error() const { return m_error; }
  // Import(directory, document): the importer's answer as UTF-8 ("" for success),
  // or "HRESULT <code>" when the call fails.
  std::string Import(const std::string& directory, const std::string& latin1Document);

 private:
  std::unique_ptr<CRegistryStore> m_registry;
  std::unique_ptr<CComRuntime> m_com;
  IDispatch* m_importer = nullptr;
  DISPID m_importId = 0;
  std::string m_error;
};

// The class registration of the importer library, as REGEDIT4 text.
std::string ImporterRegistration(const std::string& libraryPath);
// The importer library of this build.
std::string BuiltImporterPath();

// Rows of the guide database of directory, one line each, ordered.
std::string DumpShows(const std::string& directory);
std::string DumpChannels(const std::string& directory);
std::string DumpProviders(const std::string& directory);
// channel|start|title|generation of every show, ordered: which import stored it.
std::string DumpShowGenerations(const std::string& directory);
