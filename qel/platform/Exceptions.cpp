/*
 * Translates error numbers into message texts, and errno values into the run-time codes those
 * texts are keyed by.
 */
#include "qel/platform/Exceptions.h"

#include <locale.h>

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

// Several errno values share code 5, so the mapping cannot be reversed. Call it only after a
// failure: 0 falls to the default and gives 101.
int InOutErrorCodeOfErrno(int err) {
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

std::string SysErrorMessage(int err) {
  // the texts of the "C" locale, whatever locale the host program has set
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // Without the locale object, error 2 reads "Unknown error 2". The text is copied into a string
  // before returning.
  const char* msg = c ? strerror_l(err, c) : nullptr;
  return msg ? std::string(msg) : std::string("Unknown error ") + std::to_string(err);
}

}  // namespace qel
