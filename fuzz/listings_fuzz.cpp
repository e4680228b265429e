// The listings reply: any bytes go through the document walk and the section
// parsers into the model and out as both EPG documents. Whatever the reply held,
// a document that was written is well-formed XML, and a reply that did not parse
// leaves the model as it was.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "listings/process_data.h"
#include "testing/fakes.h"

namespace {

const char kIni[] =
    "[Channels]\n"
    "11|WCCC=44,11,3\n"
    "7=52,0\n"
    "9=9,1\n";

// True when the file at path is a well-formed XML document (no DTD fetched).
bool WellFormed(const std::string& path) {
  xercesc::SAXParser parser;
  parser.setValidationScheme(xercesc::SAXParser::Val_Never);
  parser.setDoNamespaces(false);
  parser.setLoadExternalDTD(false);
  xercesc::HandlerBase handler;  // throws on fatal errors
  parser.setErrorHandler(&handler);
  XMLCh* name = xercesc::XMLString::transcode(path.c_str());
  bool ok = true;
  try {
    parser.parse(xercesc::LocalFileInputSource(name));
  } catch (...) {
    ok = false;
  }
  xercesc::XMLString::release(&name);
  return ok && parser.getErrorCount() == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static CTempDir* dir = [] {
    xercesc::XMLPlatformUtils::Initialize();
    return new CTempDir;
  }();
  dir->Write("SkyvarnEPGData.xml", std::string(reinterpret_cast<const char*>(bytes), size));
  const std::string iniPath = dir->path() + "/Skyvarn.ini";

  CFakePlatform fakes;
  fakes.profile.m_files[iniPath] = kIni;
  {
    CProcessData model(fakes.platform);
    bool parsed = model.ConvertDataDirectData(dir->path(), iniPath);
    if (!parsed && (!model.m_stations.empty() || !model.m_schedules.empty() ||
                    !model.m_programs.empty())) {
      abort();  // a failed parse filled the model
    }
    if (parsed) {
      for (bool hd : {true, false}) {
        const std::string name = hd ? "hd.xml" : "sd.xml";
        const std::string path = dir->path() + "/" + name;
        remove(path.c_str());
        model.GenerateXMLOutput(dir->path(), name, hd ? 2 : 3, hd);
        FILE* written = fopen(path.c_str(), "rb");
        if (written) {
          fclose(written);
          if (!WellFormed(path)) abort();
        }
      }
    }
    model.Cleanup();
  }
  return 0;
}
