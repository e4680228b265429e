// An importer library for the end-to-end tests, registered in a test's registry
// file like the real one. What it does is told by the environment:
//   SKYVARN_TEST_IMPORTER=refuse        the factory refuses the class
//   SKYVARN_TEST_IMPORTER=no-import     "Import" is not a known name
//   SKYVARN_TEST_IMPORTER=error:TEXT    Import answers TEXT as its error
//   SKYVARN_TEST_IMPORTER=fail          Import fails with DISP_E_EXCEPTION
//   SKYVARN_TEST_IMPORTER_LOG=FILE      each Import call appends "directory\tdocument" to FILE

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dispatch.h"
#include "platform/dispatch_object.h"

namespace {

std::string Mode() {
  const char* mode = getenv("SKYVARN_TEST_IMPORTER");
  return mode ? mode : "";
}

class TestImporter : public CDispatchObject {
 public:
  HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, LCID,
                        DISPID* ids) override {
    for (uint32_t i = 0; i < count; ++i) {
      if (Mode() == "no-import" || std::u16string(names[i]) != u"Import") {
        return DISP_E_UNKNOWNNAME;
      }
      ids[i] = 1;
    }
    return S_OK;
  }

  HRESULT Invoke(DISPID member, LCID lcid, uint16_t flags, const std::u16string* args,
                 uint32_t argc, std::u16string* result) override {
    if (member != 1) return DISP_E_MEMBERNOTFOUND;
    if (flags != DISPATCH_METHOD || lcid != LOCALE_SYSTEM_DEFAULT) return E_INVALIDARG;
    if (argc != 2) return DISP_E_BADPARAMCOUNT;
    result->clear();
    if (const char* log = getenv("SKYVARN_TEST_IMPORTER_LOG")) {
      if (FILE* f = fopen(log, "ab")) {
        std::string line = Utf8FromWide(args[1]) + "\t" + Utf8FromWide(args[0]) + "\n";
        fwrite(line.data(), 1, line.size(), f);
        fclose(f);
      }
    }
    std::string mode = Mode();
    if (mode == "fail") return DISP_E_EXCEPTION;
    if (mode.rfind("error:", 0) == 0) *result = WideFromUtf8(mode.substr(6));
    return S_OK;
  }

 private:
  ~TestImporter() override = default;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllCreateObject(const char* clsid,
                                                                          IDispatch** object) {
  if (Mode() == "refuse") return CLASS_E_CLASSNOTAVAILABLE;
  *object = new TestImporter;
  return S_OK;
}
