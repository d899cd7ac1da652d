// Exception classes of the framework layer.  Every error of the library is a
// qel::Exception; the library's own classes (EQELError and below) sit beside the
// framework's classes declared here, never above them.
//
// Threads: plain values; safe to share once built.
#pragma once

#include <exception>
#include <string>

namespace qel {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

#define QEL_DECLARE_EXCEPTION(Name, Base)   \
  class Name : public Base {                \
   public:                                  \
    using Base::Base;                       \
  }

QEL_DECLARE_EXCEPTION(EConvertError, Exception);
QEL_DECLARE_EXCEPTION(ERangeError, Exception);
QEL_DECLARE_EXCEPTION(EListError, Exception);
QEL_DECLARE_EXCEPTION(EComponentError, Exception);
QEL_DECLARE_EXCEPTION(EOutOfMemory, Exception);
QEL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
QEL_DECLARE_EXCEPTION(EStreamError, Exception);
QEL_DECLARE_EXCEPTION(EReadError, EStreamError);
QEL_DECLARE_EXCEPTION(EWriteError, EStreamError);
QEL_DECLARE_EXCEPTION(EFOpenError, EStreamError);
QEL_DECLARE_EXCEPTION(EFCreateError, EStreamError);
QEL_DECLARE_EXCEPTION(EMathError, Exception);
QEL_DECLARE_EXCEPTION(EInvalidOp, EMathError);
QEL_DECLARE_EXCEPTION(EZeroDivide, EMathError);
QEL_DECLARE_EXCEPTION(EOverflow, EMathError);

// Input/output error of text and untyped files.  The codes are the classic
// run-time codes: 2 file not found, 3 path not found, 5 access denied,
// 100 read past end of file, 101 disk write error, 102 file not assigned,
// 103 file not open, 104 file not open for input, 105 file not open for output,
// 106 invalid numeric format.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int code) : Exception(std::move(message)), FErrorCode(code) {}
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

// Message of an EInOutError with the given run-time code.
std::string InOutErrorMessage(int code);

// Message text of a system error number (errno), as strerror gives it in the
// "C" locale (whatever locale the host program has set).
std::string SysErrorMessage(int err);

// ---- run-time codes of system errors ---------------------------------------
// The classic run-time code of an errno value: 2 not found, 3 path not found,
// 5 access denied, 101 for anything else.
int InOutErrorCodeOfErrno(int err);

}  // namespace qel
