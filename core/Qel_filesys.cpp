/*
 * Finds the hardware address of the first wired or wireless adapter by comparing lower-cased
 * friendly names with two fixed names per kind, and turns its bytes into text.
 */
#include "core/Qel_filesys.h"

#include <cerrno>
#include <vector>

#include "core/Qel_qelbase.h"
#include "platform/Network.h"
#include "platform/SysUtils.h"

namespace qel {

int32_t GetMacAddress(int32_t Kind, std::string& MAC) {
  // Set before the checks, so each early return and the exception leave this placeholder.
  MAC = "00-00-00-00-00-00";
  if (Kind != 1 && Kind != 2) return -1;
  std::vector<TNetworkAdapter> adapters;
  const int err = ListNetworkAdapters(adapters);
  if (err == ENOMEM) return -2;
  if (err != 0) throw EQELFileSysError(SysErrorMessage(err));
  if (adapters.empty()) return -3;
  for (const TNetworkAdapter& a : adapters) {
    if (a.PhysicalAddress.empty()) continue;
    const std::string name = LowerCase(a.FriendlyName);
    const bool fits = Kind == 1 ? name == "ethernet" || name == "local area connection"
                                : name == "wifi" || name == "wireless network connection";
    if (!fits) continue;
    std::string text;
    for (const uint8_t b : a.PhysicalAddress) {
      // Bytes 0x0A and 0x1B give "0A-1B".
      if (!text.empty()) text += '-';
      text += IntToHex(b, 2);
    }
    MAC = text;
    break;
  }
  return 0;
}

}  // namespace qel
