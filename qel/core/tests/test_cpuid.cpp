/*
 * Checks the CPU identification calls, the identifier built from them and the lookup of a network
 * address, against made-up hardware as well as the machine that runs the tests. A table of
 * registers stands in for the processor and a list of adapters for the network; guard objects put
 * them in place and take them out at the end of a scope. These sources are shared by the calls
 * under test, so a guard must exist before the first call that is to see its source. Tests also
 * edit the table between calls and expect the next call to read the new values.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qel/core/Qel_cpuid.h"
#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/core/detail/CpuIdSource.h"
#include "qel/platform/Network.h"

using namespace qel;

namespace {

// A fixed processor: leaves as a table, the brand text with blanks in front
// and NULs behind.
class TFixedCpu : public detail::TCpuIdSource {
 public:
  TFixedCpu() {
    // Registers stand in the order EAX, EBX, ECX, EDX. EAX is the highest standard leaf, and the
    // vendor text is read from EBX, EDX, ECX in that order: "Genu", "ineI", "ntel".
    Leaves[0] = {0x16, 0x756E6547, 0x6C65746E, 0x49656E69};  // "GenuineIntel"
    // The hex digits of EAX, from the right, give stepping A, model E, family 6, type 0 and
    // extended model 9. The low byte of EBX, 0x0B, is the brand number 11.
    Leaves[1] = {0x000906EA, 0x0C10080B, 0x7FFAFBBF, 0xBFEBFBFF};
    Leaves[0x80000000u] = {0x80000008u, 0, 0, 0};
    Leaves[0x80000001u] = {0, 0, 0x121, 0x2C100800};
    SetBrand("      Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
  }
  void SetBrand(const std::string& text) {
    char b[48] = {};
    // The three brand leaves hold 3 * 16 = 48 bytes, so longer text is cut off there.
    std::memcpy(b, text.data(), std::min<size_t>(text.size(), 48));
    for (uint32_t i = 0; i < 3; ++i) {
      uint32_t r[4];
      std::memcpy(r, b + 16 * i, 16);
      Leaves[0x80000002u + i] = {r[0], r[1], r[2], r[3]};
    }
  }
  bool IdSupported() const override { return Supported; }
  TCpuIdRegs Execute(uint32_t Leaf) const override {
    const auto it = Leaves.find(Leaf);
    // A leaf missing from the table reads as zeros instead of failing, so the limits in leaves 0
    // and 0x80000000 alone decide what counts as unsupported.
    return it == Leaves.end() ? TCpuIdRegs{} : it->second;
  }
  int32_t LogicalProcessors() const override { return 12; }

  std::map<uint32_t, TCpuIdRegs> Leaves;
  bool Supported = true;
};

// Puts a source in place for the length of a test.
class TUseCpu {
 public:
  // Only the address of s is handed over, so the source must outlive this object. Declaring the
  // source first in a test ensures that, as locals are destroyed in reverse order.
  explicit TUseCpu(const detail::TCpuIdSource& s) : FOld(detail::SetCpuIdSource(&s)) {}
  ~TUseCpu() { detail::SetCpuIdSource(FOld); }
  TUseCpu(const TUseCpu&) = delete;
  TUseCpu& operator=(const TUseCpu&) = delete;

 private:
  const detail::TCpuIdSource* FOld;
};

class TUseAdapters {
 public:
  explicit TUseAdapters(TNetworkAdapterSource s) { SetNetworkAdapterSource(std::move(s)); }
  // This sets a null source and not the one that was there before. After a nested guard ends, the
  // list of the outer guard is therefore no longer in use.
  ~TUseAdapters() { SetNetworkAdapterSource(nullptr); }
  TUseAdapters(const TUseAdapters&) = delete;
  TUseAdapters& operator=(const TUseAdapters&) = delete;
};

TNetworkAdapterSource Adapters(std::vector<TNetworkAdapter> list, int err = 0) {
  return [list, err](std::vector<TNetworkAdapter>& out) {
    out = list;
    return err;
  };
}

// Gives the text of the EQELCpuIdError that f throws, or an empty string when f returns normally;
// other exceptions pass through to the test. A plain function pointer takes only lambdas without
// captures.
std::string MessageOf(void (*f)()) {
  try {
    f();
  } catch (const EQELCpuIdError& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(CpuId, FixedProcessor) {
  TFixedCpu cpu;
  TUseCpu use(cpu);
  EXPECT_TRUE(CPU_IDSupport());
  EXPECT_EQ(CPU_Count(), 12);
  EXPECT_EQ(CPU_VendorString(), "GenuineIntel");
  EXPECT_EQ(CPU_Signature(), 0x000906EAu);
  EXPECT_EQ(CPU_FeatureSet(), 0xBFEBFBFFu);
  EXPECT_EQ(CPU_ExtendedFeatureSet(), 0x2C100800u);
  EXPECT_EQ(CPU_BrandID(), 11);
  EXPECT_EQ(CPU_Type(), 0);
  EXPECT_FALSE(CPU_OverDrive());
  EXPECT_EQ(CPU_Family(), 6);
  EXPECT_EQ(CPU_ExFamily(), 0);
  EXPECT_EQ(CPU_Model(), 0xE);
  EXPECT_EQ(CPU_ExModel(), 9);
  EXPECT_EQ(CPU_Stepping(), 0xA);
  // The serial number is EAX, EDX and ECX of leaf 1, in that order, as eight hex digits each.
  EXPECT_EQ(CPU_SerialNumber(), "000906EABFEBFBFF7FFAFBBF");
  EXPECT_EQ(CPU_MarketName(), "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");

  // Values from tests/data/cpuid_cases.py (zlib's CRC-32).
  EXPECT_EQ(GenerateCPUID(), "AA40-02A2-CD02-79DA");
  TUseAdapters net(Adapters({{"lo", {0, 0, 0, 0, 0, 0}}, {"Ethernet", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}}));
  // The adapter's address changes the first and last groups against GenerateCPUID, while the two
  // middle groups stay the same.
  EXPECT_EQ(GenerateCPUIDEx(), "3A46-02A2-CD02-1F3B");

  // From the right the digits now read stepping 1, model 2, family F, type 1, extended model 0 and
  // extended family 3.
  cpu.Leaves[1].EAX = 0x00301F21;  // overdrive type, extended family 3
  EXPECT_EQ(CPU_Type(), 1);
  EXPECT_TRUE(CPU_OverDrive());
  EXPECT_EQ(CPU_ExFamily(), 3);
  EXPECT_EQ(CPU_Family(), 0xF);
  EXPECT_EQ(CPU_Model(), 2);
  EXPECT_EQ(CPU_Stepping(), 1);
  cpu.Leaves[1].EAX = 0;
  EXPECT_EQ(CPU_Family() + CPU_Model() + CPU_Stepping() + CPU_Type() + CPU_ExFamily() + CPU_ExModel(), 0);
}

TEST(CpuId, OddTextsAndFailures) {
  TFixedCpu cpu;
  TUseCpu use(cpu);
  cpu.SetBrand(" \t Name\x01with control ");
  EXPECT_EQ(CPU_MarketName(), "unknown");
  cpu.SetBrand("");
  EXPECT_EQ(CPU_MarketName(), "");
  cpu.Leaves[0].ECX = 0x006C6574;  // a NUL in the vendor text
  EXPECT_EQ(CPU_VendorString(), "Unknown");

  // Leaves beyond the highest one, standard and extended.
  cpu.Leaves[0].EAX = 0;
  // Leaf 1 now lies above the limit of 0, while the vendor text needs only leaf 0 and still works.
  EXPECT_EQ(MessageOf([] { CPU_Signature(); }), "CPUID: execution level not supported");
  EXPECT_NO_THROW(CPU_VendorString());
  // The limit still covers the feature leaf 0x80000001 but not the brand leaves that start at
  // 0x80000002.
  cpu.Leaves[0x80000000u].EAX = 0x80000001u;
  EXPECT_EQ(MessageOf([] { CPU_MarketName(); }), "CPUID: execution level not supported");
  EXPECT_NO_THROW(CPU_ExtendedFeatureSet());
  cpu.Leaves[0x80000000u].EAX = 0x16;  // no extended leaves at all
  EXPECT_EQ(MessageOf([] { CPU_ExtendedFeatureSet(); }), "CPUID: execution level not supported");

  cpu.Supported = false;
  EXPECT_FALSE(CPU_IDSupport());
  // The unary plus turns each lambda into a function pointer, which gives the list one common
  // element type.
  for (void (*f)() : {+[] { CPU_VendorString(); }, +[] { GenerateCPUID(); }, +[] { CPU_Stepping(); }})
    EXPECT_EQ(MessageOf(f), "Cannot acquire CPU information (CPUID not supported)");
  EXPECT_EQ(CPU_Count(), 12);
  EXPECT_NO_THROW(CPU_FDIVBugPresent());
}

TEST(CpuId, CheckGeneratedCPUID) {
  const std::string id = "AA40-02A2-CD02-79DA";
  EXPECT_TRUE(CheckGeneratedCPUID(id));
  EXPECT_TRUE(CheckGeneratedCPUID("AA4002A2CD0279DA"));
  EXPECT_TRUE(CheckGeneratedCPUID("aa40 02a2 cd02 79da"));
  EXPECT_TRUE(CheckGeneratedCPUID("no. AA40-02A2-CD02-79DA!"));
  EXPECT_FALSE(CheckGeneratedCPUID("AA40-02A2-CD02-79D"));    // 15 digits
  EXPECT_FALSE(CheckGeneratedCPUID("AA40-02A2-CD02-79DA0"));  // 17 digits
  EXPECT_FALSE(CheckGeneratedCPUID(""));
  // Changing any one digit is caught (for these digits every change is).
  const std::string digits = "0123456789ABCDEF";
  // Sixteen digits with fifteen wrong values each make 240 changed identifiers.
  for (size_t i = 0; i < id.size(); ++i) {
    if (id[i] == '-') continue;
    for (const char d : digits) {
      if (d == id[i]) continue;
      std::string changed = id;
      changed[i] = d;
      EXPECT_FALSE(CheckGeneratedCPUID(changed)) << changed;
    }
  }
}

TEST(CpuId, ThisProcessor) {
  ASSERT_TRUE(CPU_IDSupport());
  const uint32_t sig = CPU_Signature();
  EXPECT_EQ(sig & 0xFFFu, static_cast<uint32_t>(CPU_Family() << 8 | CPU_Model() << 4 | CPU_Stepping()));
  const std::string name = CPU_MarketName();
  EXPECT_FALSE(name.empty());
  EXPECT_NE(name.front(), ' ');
  EXPECT_NE(name.back(), ' ');
  // The length also rules out the fallback "Unknown", which has only seven characters.
  EXPECT_EQ(CPU_VendorString().size(), 12u);
  EXPECT_TRUE(CPU_FeatureSet() & (1u << cpuft_tsc));
  EXPECT_TRUE(CPU_FeatureSet() & (1u << cpuft_simd2));  // every x86-64 has SSE2
  EXPECT_EQ(CPU_SerialNumber().size(), 24u);
  EXPECT_GE(CPU_Count(), 1);
  EXPECT_FALSE(CPU_FDIVBugPresent());
  const std::string id = GenerateCPUID();
  EXPECT_EQ(id, GenerateCPUID());
  EXPECT_TRUE(CheckGeneratedCPUID(id));
  EXPECT_TRUE(CheckGeneratedCPUID(GenerateCPUIDEx()));

  // Two measurements of the counter's rate agree, at a plausible value.
  EXPECT_EQ(CPU_Speed(0), 0.0f);
  const float a = CPU_Speed(20), b = CPU_Speed(40);
  EXPECT_GT(a, 100.0f);
  EXPECT_LT(a, 10000.0f);
  EXPECT_NEAR(a, b, 0.1 * b);

  EXPECT_EQ(CPUFeatureNames[cpuft_fpu], "Floating Point Unit");
  EXPECT_EQ(CPUFeatureNames[cpuft_3dnow], "3DNow! instructions available");
}

TEST(FileSys, GetMacAddress) {
  const std::vector<TNetworkAdapter> list{{"lo", {}},
                                          {"docker0", {2, 0, 0, 0, 0, 1}},
                                          {"Wireless Network Connection", {0xAA, 0xBB, 0xCC, 0x0D, 0x0E, 0x0F}},
                                          {"ETHERNET", {}},
                                          {"Local Area Connection", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
                                          {"Ethernet", {1, 2, 3, 4, 5, 6}}};
  TUseAdapters net(Adapters(list));
  std::string mac;
  // Kind 1 looks for a wired adapter, kind 2 for a wireless one. docker0 is passed over although
  // it has an address, and ETHERNET because its address is all zeros.
  EXPECT_EQ(GetMacAddress(1, mac), 0);
  EXPECT_EQ(mac, "00-11-22-33-44-55");  // the first wired one that has an address
  EXPECT_EQ(GetMacAddress(2, mac), 0);
  EXPECT_EQ(mac, "AA-BB-CC-0D-0E-0F");
  // An unknown kind is an error, yet the text is still overwritten with zeros and does not keep
  // the address found before.
  EXPECT_EQ(GetMacAddress(3, mac), -1);
  EXPECT_EQ(mac, "00-00-00-00-00-00");
  {
    TUseAdapters none(Adapters({{"lo", {0, 0, 0, 0, 0, 0}}}));
    mac = "x";
    // Adapters without a match are no error: the result is 0 and the old "x" gives way to the zero
    // address. Only an empty list yields -3.
    EXPECT_EQ(GetMacAddress(2, mac), 0);
    EXPECT_EQ(mac, "00-00-00-00-00-00");
  }
  {
    TUseAdapters empty(Adapters({}));
    EXPECT_EQ(GetMacAddress(1, mac), -3);
  }
  {
    TUseAdapters oom(Adapters({}, ENOMEM));
    EXPECT_EQ(GetMacAddress(1, mac), -2);
  }
  {
    TUseAdapters broken(Adapters({}, EACCES));
    EXPECT_THROW(GetMacAddress(1, mac), EQELFileSysError);
  }
}

TEST(FileSys, SystemAdapterList) {
  std::vector<TNetworkAdapter> list;
  ASSERT_EQ(ListNetworkAdapters(list), 0);
  ASSERT_FALSE(list.empty());  // the loopback adapter at least
  std::string mac;
  EXPECT_EQ(GetMacAddress(1, mac), 0);
  EXPECT_EQ(mac.size(), 17u);
}
