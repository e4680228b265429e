#pragma once
// The reference count of an automation server's object, written once for the
// servers (the importer library of host/ and the test importer).

#include <atomic>
#include <cstdint>

#include "platform/dispatch_abi.h"

// An IDispatch object that starts with one reference and deletes itself at its
// last Release. The servers' classes derive from it and implement
// GetIDsOfNames and Invoke.
class CDispatchObject : public IDispatch {
 public:
  uint32_t AddRef() override { return ++m_refs; }
  uint32_t Release() override {
    uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~CDispatchObject() = default;

 private:
  std::atomic<uint32_t> m_refs{1};
};
