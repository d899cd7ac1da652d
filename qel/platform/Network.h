// The network adapters of the machine: a name and the hardware address of each.
// On Linux the list comes from getifaddrs; a physical wired Ethernet adapter is
// named "Ethernet" and a wireless one "WiFi" (the names the adapter queries of
// the library look for), every other adapter keeps its kernel name ("lo",
// "docker0", ...).  The source can be replaced, so that callers can be tested
// with a fixed list.
//
// Threads: the source is process-wide and unlocked (replace it while no other
// thread lists adapters).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel {

struct TNetworkAdapter {
  std::string FriendlyName;
  std::vector<uint8_t> PhysicalAddress;  // empty when the adapter has none
};

// Fills Adapters in the system's order and returns 0, or an errno value (the
// list is then empty).
using TNetworkAdapterSource = std::function<int(std::vector<TNetworkAdapter>& Adapters)>;
int ListNetworkAdapters(std::vector<TNetworkAdapter>& Adapters);
// An empty source restores the system's list.
void SetNetworkAdapterSource(TNetworkAdapterSource Source);

}  // namespace qel
