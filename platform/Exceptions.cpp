/*
 * Words the numeric I/O codes and translates errno values into them: ENOENT becomes 2, which reads
 * "File not found".
 */
#include "platform/Exceptions.h"

#include <cerrno>
#include <cstring>

namespace qel {

std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Path not found";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk write error";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}

std::string SysErrorMessage(int err) {
  char buf[256];
  // GNU strerror_r returns the message pointer (which may not be buf).
  const char* msg = strerror_r(err, buf, sizeof buf);
  // Falls back to the bare number if the system returns no text.
  return msg ? std::string(msg) : std::string("Unknown error ") + std::to_string(err);
}

// Several causes share one code, so the original errno cannot be recovered from the result;
// whatever is not listed counts as 101.
int InOutErrorCode(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    default: return 101;
  }
}

}  // namespace qel
