/*
 * Implements the automation runtime over the registry store. A ProgID becomes a class id by
 * reading the default value of its CLSID key under HKEY_CLASSES_ROOT. An object is created by
 * reading the class's InprocServer32 path, loading that library with dlopen and calling its
 * exported factory. Loaded libraries are cached by path and closed together when the
 * initialisation count falls back to zero or the runtime is destroyed, so objects must be released
 * before that.
 */
#include <dlfcn.h>

#include <map>
#include <memory>

#include "platform/dispatch.h"
#include "platform/registry.h"

namespace {

constexpr size_t kValueSize = 4096;

class RegistryComRuntime : public CComRuntime {
 public:
  explicit RegistryComRuntime(CRegistryStore& registry) : m_registry(registry) {}
  ~RegistryComRuntime() override { UnloadAll(); }

  // Counts nested calls: the first returns S_OK, later ones 1 (S_FALSE), and each needs its own
  // CoUninitialize.
  HRESULT CoInitialize() override { return m_initCount++ == 0 ? S_OK : 1; }

  void CoUninitialize() override {
    // A call at count zero is ignored, so the count never goes negative.
    if (m_initCount > 0 && --m_initCount == 0) UnloadAll();
  }

  HRESULT CLSIDFromProgID(const std::u16string& progid, std::string* clsid) override {
    std::string name = Utf8FromWide(progid);
    if (name.empty()) return CO_E_CLASSSTRING;
    char value[kValueSize];
    if (m_registry.QueryValue("HKEY_CLASSES_ROOT\\" + name + "\\CLSID", "", value,
                              sizeof value) != ERROR_SUCCESS ||
        value[0] == '\0') {
      return CO_E_CLASSSTRING;
    }
    *clsid = value;
    return S_OK;
  }

  HRESULT CoCreateInstance(const std::string& clsid, uint32_t clsctx,
                           IDispatch** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (m_initCount == 0) return CO_E_NOTINITIALIZED;
    char path[kValueSize];
    if (m_registry.QueryValue("HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\InprocServer32", "", path,
                              sizeof path) != ERROR_SUCCESS ||
        path[0] == '\0') {
      return REGDB_E_CLASSNOTREG;
    }
    void* library = Load(path);
    if (library == nullptr) return CO_E_DLLNOTFOUND;
    auto create = reinterpret_cast<DllCreateObjectFn>(dlsym(library, SKYVARN_DLL_CREATE_OBJECT));
    if (create == nullptr) return CO_E_ERRORINDLL;
    IDispatch* created = nullptr;
    HRESULT hr = create(clsid.c_str(), &created);
    if (FAILED(hr)) return hr;
    // A factory that reports success without an object still fails, so callers never get null with
    // S_OK.
    if (created == nullptr) return E_NOINTERFACE;
    *object = created;
    return S_OK;
  }

 private:
  void* Load(const std::string& path) {
    auto it = m_libraries.find(path);
    if (it != m_libraries.end()) return it->second;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Only successful loads are cached, so a library that failed to load is tried again on the
    // next creation.
    if (handle != nullptr) m_libraries[path] = handle;
    return handle;
  }

  void UnloadAll() {
    for (auto& entry : m_libraries) dlclose(entry.second);
    m_libraries.clear();
  }

  CRegistryStore& m_registry;
  int m_initCount = 0;
  std::map<std::string, void*> m_libraries;
};

}  // namespace

CComRuntime* NewRegistryComRuntime(CRegistryStore& registry) {
  return new RegistryComRuntime(registry);
}
