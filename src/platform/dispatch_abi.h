#pragma once
// The binary contract between the program and an in-process automation server
// (a shared library registered under InprocServer32 in the registry file): a
// minimal dispatch interface and the factory that the library exports. The
// importer library of host/ and the test importers implement it.

#include <cstdint>
#include <string>

#include "platform/win32_codes.h"

using DISPID = int32_t;
using LCID = uint32_t;

constexpr uint16_t DISPATCH_METHOD = 1;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// A reference-counted object reached by late binding, like IDispatch: names are
// looked up once, then members are called by id with string arguments.
class IDispatch {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // Resolves count names (UTF-16) to ids. DISP_E_UNKNOWNNAME for an unknown name.
  virtual HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, LCID lcid,
                                DISPID* ids) = 0;
  // Calls member with argc string arguments, given in reverse order (args[0] is the
  // last argument), as in a DISPPARAMS. *result receives the string result (empty
  // for none). A failure is an HRESULT (DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT,
  // DISP_E_EXCEPTION, ...); *result is then left empty.
  virtual HRESULT Invoke(DISPID member, LCID lcid, uint16_t flags, const std::u16string* args,
                         uint32_t argc, std::u16string* result) = 0;

 protected:
  ~IDispatch() = default;
};

// The factory every server library exports under this name: creates a new object
// of the class clsid ("{...}", as registered) with one reference in *object.
// CLASS_E_CLASSNOTAVAILABLE when the library does not serve that class.
extern "C" {
typedef HRESULT (*DllCreateObjectFn)(const char* clsid, IDispatch** object);
}
#define SKYVARN_DLL_CREATE_OBJECT "DllCreateObject"
