#pragma once
// The automation (COM) layer: start-up and shut-down, ProgID to class id, and
// creation of an in-process object registered in the registry store.

#include <string>

#include "platform/dispatch_abi.h"

class CRegistryStore;

// Abstract so tests can hand in objects without libraries. The real
// implementation (NewRegistryComRuntime) resolves classes in the registry store:
//   [HKEY_CLASSES_ROOT\<ProgID>\CLSID]                 @="{clsid}"
//   [HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32]    @="/path/to/library.so"
// and loads the library with dlopen, asking its exported DllCreateObject.
class CComRuntime {
 public:
  virtual ~CComRuntime() = default;
  // S_OK the first time, S_FALSE (1) when already initialised.
  virtual HRESULT CoInitialize() = 0;
  // Ends the matching CoInitialize; the last one unloads the libraries, so every
  // object must have been released before.
  virtual void CoUninitialize() = 0;
  // The class id registered for progid. CO_E_CLASSSTRING when none is.
  virtual HRESULT CLSIDFromProgID(const std::u16string& progid, std::string* clsid) = 0;
  // Creates an object of class clsid and returns its dispatch interface with one
  // reference. CO_E_NOTINITIALIZED before CoInitialize; REGDB_E_CLASSNOTREG when
  // the class has no InprocServer32; CO_E_DLLNOTFOUND when the library cannot be
  // loaded; CO_E_ERRORINDLL when it lacks the factory; otherwise the factory's code.
  virtual HRESULT CoCreateInstance(const std::string& clsid, uint32_t clsctx,
                                   IDispatch** object) = 0;
};

// The runtime over registry. registry must outlive it.
CComRuntime* NewRegistryComRuntime(CRegistryStore& registry);

// UTF-16 from UTF-8 and back; invalid sequences become U+FFFD.
std::u16string WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::u16string_view text);
