/*
 * Lists network adapters from a replaceable process-wide source, or from the system when that
 * source is empty. SystemAdapters turns each link-level getifaddrs entry into one record and asks
 * sysfs whether it gets a friendly name. Errors travel as errno values, and ListNetworkAdapters
 * empties the list on failure.
 */
#include "qel/platform/Network.h"

#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

namespace qel {

namespace {

TNetworkAdapterSource& Source() {
  static TNetworkAdapterSource source;
  return source;
}

bool SysNetEntry(const std::string& name, const char* entry) {
  const std::string path = "/sys/class/net/" + name + "/" + entry;
  return access(path.c_str(), F_OK) == 0;
}

int SystemAdapters(std::vector<TNetworkAdapter>& Adapters) {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return errno != 0 ? errno : EIO;
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, freeifaddrs);
  try {
    for (const ifaddrs* a = list.get(); a; a = a->ifa_next) {
      // An interface may also appear once per IP address; its AF_PACKET entry is the one with the
      // hardware address. ifa_addr can be null.
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || !a->ifa_name) continue;
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      TNetworkAdapter adapter;
      adapter.FriendlyName = a->ifa_name;
      const size_t len = ll->sll_halen <= sizeof ll->sll_addr ? ll->sll_halen : sizeof ll->sll_addr;
      adapter.PhysicalAddress.assign(ll->sll_addr, ll->sll_addr + len);
      // Wireless is tested first, since such adapters usually report ARPHRD_ETHER as well. A
      // bridge like docker0 has that type but no device entry, so it keeps its kernel name.
      if (SysNetEntry(a->ifa_name, "wireless") || SysNetEntry(a->ifa_name, "phy80211"))
        adapter.FriendlyName = "WiFi";
      else if (ll->sll_hatype == ARPHRD_ETHER && SysNetEntry(a->ifa_name, "device"))
        adapter.FriendlyName = "Ethernet";
      Adapters.push_back(std::move(adapter));
    }
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

}  // namespace

int ListNetworkAdapters(std::vector<TNetworkAdapter>& Adapters) {
  Adapters.clear();
  const int err = Source() ? Source()(Adapters) : SystemAdapters(Adapters);
  // A source may have added entries before it failed.
  if (err != 0) Adapters.clear();
  return err;
}

void SetNetworkAdapterSource(TNetworkAdapterSource Source_) { Source() = std::move(Source_); }

}  // namespace qel
