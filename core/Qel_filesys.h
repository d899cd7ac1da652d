// File, folder and system utilities of the foundation.  So far it holds the
// hardware address query of the network adapters (platform/Network.h lists
// them).
//
// Threads: the routines keep no state of their own.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

// The hardware address of the first wired (Kind 1: named "Ethernet" or "Local
// Area Connection") or wireless (Kind 2: "WiFi" or "Wireless Network
// Connection") adapter with an address, names compared without regard to
// case; MAC is written as two upper-case hexadecimal digits per byte joined
// by '-'.  MAC starts as "00-00-00-00-00-00" and stays so when no adapter
// fits; the result is then 0 as well.  -1 for another Kind, -2 when memory ran
// out, -3 when the system lists no adapter at all; any other failure of the
// adapter list raises EQELFileSysError with the system's text.
int32_t GetMacAddress(int32_t Kind, std::string& MAC);

}  // namespace qel
