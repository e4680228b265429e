// The importer library: the automation object behind "Zaz.XmlImporter", whose one
// method Import(directory, document) imports an EPG document into the guide
// database of a directory.

#include <strings.h>

#include <cstring>
#include <new>
#include <string>

#include "host/epg_import.h"
#include "platform/wide_text.h"
#include "host/importer_class.h"
#include "platform/dispatch_object.h"

namespace {

// Provides one automation object whose only member, Import, passes a directory and an EPG document
// to ImportEpgDocument and returns its answer as the wide-string result. DllCreateObject creates
// the object for the importer's class id. Callers then resolve "Import" to kImportId with
// GetIDsOfNames and call Invoke with that id.
constexpr DISPID kImportId = 1;

// Only ASCII A–Z are lowered, by adding 32, and every other code unit must match exactly; strings
// of different lengths fail at once.
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

class CXmlImporter final : public CDispatchObject {
 public:
  HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, LCID,
                        DISPID* ids) override {
    if (names == nullptr || ids == nullptr) return E_POINTER;
    // One unknown name fails the whole call, but every known name still gets its id.
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < count; ++i) {
      if (names[i] != nullptr && SameNameIgnoringCase(names[i], u"Import")) {
        ids[i] = kImportId;
      } else {
        ids[i] = -1;  // DISPID_UNKNOWN
        hr = DISP_E_UNKNOWNNAME;
      }
    }
    return hr;
  }

  // Import(directory, document): args[1] is the directory, args[0] the document.
  HRESULT Invoke(DISPID member, LCID, uint16_t flags, const std::u16string* args, uint32_t argc,
                 std::u16string* result) override {
    if (result == nullptr) return E_POINTER;
    // Cleared first so that every error return leaves the result empty.
    result->clear();
    if (member != kImportId) return DISP_E_MEMBERNOTFOUND;
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    if (argc != 2) return DISP_E_BADPARAMCOUNT;
    if (args == nullptr) return E_POINTER;
    try {
      std::string answer =
          ImportEpgDocument(Utf8FromWide(args[1]), args[0], ImportBusyTimeoutMs());
      *result = WideFromUtf8(answer);
    } catch (...) {
      result->clear();
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  // A private destructor stops outside code from creating the object on the stack or deleting it
  // through a CXmlImporter pointer.
  ~CXmlImporter() override = default;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllCreateObject(const char* clsid,
                                                                          IDispatch** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The class id is compared ignoring case.
  if (clsid == nullptr || strcasecmp(clsid, kImporterClsid) != 0) {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  // A nothrow new turns allocation failure into E_OUTOFMEMORY instead of letting an exception
  // leave the extern "C" function.
  CXmlImporter* importer = new (std::nothrow) CXmlImporter();
  if (importer == nullptr) return E_OUTOFMEMORY;
  *object = importer;
  return S_OK;
}
