/*
 * Maps error codes to texts and process statuses: a fixed table of Windows-style messages for
 * common Win32 codes and HRESULTs, strerror for errno, and conversions from a program code to an
 * 8-bit exit status and from errno to a file error cause.
 */
#include "platform/messages.h"

#include <cerrno>
#include <cstring>

#include "platform/win32_codes.h"

namespace {

// Searched linearly by code; every text ends in "\r\n", and a code absent from the table gives an
// empty text.
const struct {
  long code;
  const char* text;
} kSystemMessages[] = {
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {234, "More data is available.\r\n"},
    {1009, "The configuration registry database is corrupt.\r\n"},
    {E_NOTIMPL, "Not implemented\r\n"},
    {E_NOINTERFACE, "No such interface supported\r\n"},
    {E_POINTER, "Invalid pointer\r\n"},
    {E_FAIL, "Unspecified error\r\n"},
    {E_UNEXPECTED, "Catastrophic failure\r\n"},
    {E_OUTOFMEMORY, "Not enough storage is available to complete this operation.\r\n"},
    {E_INVALIDARG, "The parameter is incorrect.\r\n"},
    {CO_E_NOTINITIALIZED, "CoInitialize has not been called.\r\n"},
    {CO_E_CLASSSTRING, "Invalid class string\r\n"},
    {CO_E_DLLNOTFOUND, "DLL for class not found\r\n"},
    {CO_E_ERRORINDLL, "Error in the DLL\r\n"},
    {REGDB_E_CLASSNOTREG, "Class not registered\r\n"},
    {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class\r\n"},
    {DISP_E_MEMBERNOTFOUND, "Member not found.\r\n"},
    {DISP_E_TYPEMISMATCH, "Type mismatch.\r\n"},
    {DISP_E_UNKNOWNNAME, "Unknown name.\r\n"},
    {DISP_E_EXCEPTION, "Exception occurred.\r\n"},
    {DISP_E_BADPARAMCOUNT, "Invalid number of parameters.\r\n"},
};

}  // namespace

std::string SystemMessageText(long code) {
  for (const auto& m : kSystemMessages) {
    if (m.code == code) return m.text;
  }
  return std::string();
}

std::string ErrnoText(int error) { return strerror(error); }

int ExitStatusFromCode(long code) {
  // Going through unsigned long takes the low byte of the two's-complement form, so negative
  // HRESULTs also land in 0..255; -1 gives 0xFF.
  int low = static_cast<int>(static_cast<unsigned long>(code) & 0xFF);
  // A non-zero code whose low byte is 0, e.g. 256, becomes 255; 0 stays 0.
  return code != 0 && low == 0 ? 255 : low;
}

int FileErrorCause(int error) {
  // Any errno not listed, such as EIO or EISDIR, gives 1; 0 means no error.
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
    case ENOTDIR:
      return 3;
    case EACCES:
    case EPERM:
    case EROFS:
      return 5;
    case EMFILE:
    case ENFILE:
      return 4;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 13;
    default:
      return 1;
  }
}
