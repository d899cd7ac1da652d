/*
 * Reads processor facts through an exchangeable CPUID source and condenses them into a machine
 * text with check digits. Calls that need a leaf pass through Leaf, which picks the source, checks
 * that the leaf exists and only then executes it. The small CPU_ functions cut fields or
 * characters out of the returned registers, and MachineId joins several of them and hashes the
 * result. The one piece of mutable shared state is the atomic source pointer; while it is null,
 * the real processor answers.
 */
#include "qel/core/Qel_cpuid.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <span>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/CpuIdSource.h"
#include "qel/platform/SysUtils.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
// Set for x86 builds only; elsewhere IdSupported answers false, so Leaf throws, and CPU_Speed
// returns 0.
#define QEL_X86 1
#endif

namespace qel {

namespace detail {

namespace {

class TProcessorSource : public TCpuIdSource {
 public:
  bool IdSupported() const override {
#ifdef QEL_X86
    const auto before = __readeflags();
    // Flips bit 21 alone; if the flip is still there when the flags are read back, CPUID exists.
    // The saved flags are then restored.
    __writeeflags(before ^ 0x200000u);
    const auto after = __readeflags();
    __writeeflags(before);
    return ((before ^ after) & 0x200000u) != 0;
#else
    return false;
#endif
  }
  TCpuIdRegs Execute(uint32_t Leaf) const override {
    TCpuIdRegs r;
    CpuId(Leaf, 0, r);
    return r;
  }
  int32_t LogicalProcessors() const override {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 1 here, so callers get a count of at least one.
    return n < 1 ? 1 : n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  }
};

// Not owned: an installed source must stay alive until it is replaced and no call is still using
// it.
std::atomic<const TCpuIdSource*> Current{nullptr};

}  // namespace

const TCpuIdSource& ProcessorCpuIdSource() {
  static const TProcessorSource source;
  return source;
}

// Returns the previous source so that a caller can put it back; nullptr returns to the real
// processor.
const TCpuIdSource* SetCpuIdSource(const TCpuIdSource* Source) { return Current.exchange(Source); }

}  // namespace detail

namespace {

const detail::TCpuIdSource& Source() {
  // Loaded once, so the null test and the dereference see the same pointer even if another thread
  // exchanges it in between.
  const detail::TCpuIdSource* s = detail::Current.load();
  return s ? *s : detail::ProcessorCpuIdSource();
}

// Executes a leaf after checking it: standard leaves against the highest
// standard leaf, extended ones against the highest extended leaf.
TCpuIdRegs Leaf(uint32_t leaf) {
  const detail::TCpuIdSource& src = Source();
  if (!src.IdSupported()) throw EQELCpuIdError("Cannot acquire CPU information (CPUID not supported)");
  const uint32_t base = leaf >= 0x80000000u ? 0x80000000u : 0;
  // The base leaf itself reports the highest leaf of its range, so it needs no check. For
  // 0x80000002 the base is 0x80000000, and an EAX of 0x80000001 there makes this throw.
  if (leaf != base && leaf > src.Execute(base).EAX)
    throw EQELCpuIdError("CPUID: execution level not supported");
  return src.Execute(leaf);
}

// Four characters per register, lowest byte first.
void AppendRegister(std::string& s, uint32_t r) {
  // 0x756E6547 appends 47, 65, 6E, 75 in hexadecimal, which reads "Genu".
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((r >> (8 * i)) & 0xFF));
}

uint32_t CRC32ofText(std::string_view s) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return CRC32ofBuffer(bytes, static_cast<int32_t>(std::min<size_t>(s.size(), INT32_MAX)));
}

std::string Hex32(uint32_t v, int32_t digits) { return Hex(static_cast<int32_t>(v), digits); }

// Fields come back raw, with family and model not merged with their extended parts. A signature of
// 0x906EA gives stepping 10, model 14, family 6 and extended model 9.
int32_t SignatureBits(int shift, uint32_t mask) { return static_cast<int32_t>((CPU_Signature() >> shift) & mask); }

std::string MachineId(const std::string& prefix) {
  // The order and decimal form of these facts are part of the result: changing either changes the
  // texts generated for existing machines. The count covers online processors, so taking one
  // offline changes the text too.
  const std::string d = prefix + CPU_VendorString() + IntToStr(CPU_Count()) + CPU_MarketName() +
                        IntToStr(CPU_BrandID()) + IntToStr(static_cast<int32_t>(CPU_Signature())) +
                        IntToStr(static_cast<int32_t>(CPU_FeatureSet()));
  const std::string serial = CPU_SerialNumber();
  const bool noSerial = serial.empty();
  const std::string r = Hex32(CRC32ofText(d), noSerial ? 8 : 4) + Hex32(CRC32ofText(serial), noSerial ? 4 : 8);
  // Computed over the twelve digits before the dashes go in, exactly as CheckGeneratedCPUID
  // recomputes it; the two must stay in step.
  const std::string k = Hex32(CRC32ofText(r), 4);
  return r.substr(0, 4) + "-" + r.substr(4, 4) + "-" + r.substr(8, 4) + "-" + k;
}

}  // namespace

bool CPU_IDSupport() { return Source().IdSupported(); }
int32_t CPU_Count() { return Source().LogicalProcessors(); }

std::string CPU_VendorString() {
  const TCpuIdRegs r = Leaf(0);
  std::string s;
  AppendRegister(s, r.EBX);
  AppendRegister(s, r.EDX);
  AppendRegister(s, r.ECX);
  return s.find('\0') == std::string::npos ? s : "Unknown";
}

uint32_t CPU_Signature() { return Leaf(1).EAX; }
uint32_t CPU_FeatureSet() { return Leaf(1).EDX; }
uint32_t CPU_ExtendedFeatureSet() { return Leaf(0x80000001u).EDX; }
int32_t CPU_BrandID() { return static_cast<int32_t>(Leaf(1).EBX & 0xFF); }
int32_t CPU_Type() { return SignatureBits(12, 0x3); }
bool CPU_OverDrive() { return CPU_Type() == 1; }
int32_t CPU_Family() { return SignatureBits(8, 0xF); }
int32_t CPU_ExFamily() { return SignatureBits(20, 0xFF); }
int32_t CPU_Model() { return SignatureBits(4, 0xF); }
int32_t CPU_ExModel() { return SignatureBits(16, 0xF); }
int32_t CPU_Stepping() { return SignatureBits(0, 0xF); }

std::string CPU_SerialNumber() {
  const uint32_t signature = Leaf(1).EAX;
  const TCpuIdRegs again = Leaf(1);
  return Hex32(signature, 8) + Hex32(again.EDX, 8) + Hex32(again.ECX, 8);
}

std::string CPU_MarketName() {
  std::string s;
  for (uint32_t leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
    const TCpuIdRegs r = Leaf(leaf);
    AppendRegister(s, r.EAX);
    AppendRegister(s, r.EBX);
    AppendRegister(s, r.ECX);
    AppendRegister(s, r.EDX);
  }
  // The cast keeps bytes from 128 up from counting as negative and being trimmed. NUL padding is
  // trimmed like blanks, and a text of nothing else ends up empty.
  auto low = [](char c) { return static_cast<uint8_t>(c) <= 32; };
  size_t b = 0, e = s.size();
  while (b < e && low(s[b])) ++b;
  while (e > b && low(s[e - 1])) --e;
  s = s.substr(b, e - b);
  for (const char c : s)
    if (static_cast<uint8_t>(c) < 32) return "unknown";
  return s;
}

bool CPU_FDIVBugPresent() {
  // volatile keeps the compiler from working it out at build time.
  volatile double x = 4195835.0, y = 3145727.0;
  const long double a = x, b = y;
  const long double r = a - (a / b) * b;
  return r != 0.0L;  // also true for NaN
}

float CPU_Speed(uint32_t Interval) {
  if (Interval == 0) return 0.0f;
#ifdef QEL_X86
  using clock = std::chrono::steady_clock;
  const auto wait = std::chrono::milliseconds(Interval);
  const uint64_t c0 = __rdtsc();
  const auto t0 = clock::now();
  auto t1 = t0;
  while (t1 - t0 < wait) t1 = clock::now();
  const uint64_t c1 = __rdtsc();
  const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
  // Ticks per microsecond are MHz: 30,000,000 ticks in 10,000 microseconds give 3000.
  return static_cast<float>(static_cast<double>(c1 - c0) / us);
#else
  return 0.0f;
#endif
}

std::string GenerateCPUID() { return MachineId(""); }

std::string GenerateCPUIDEx() {
  std::string mac;
  if (GetMacAddress(1, mac) != 0) GetMacAddress(2, mac);
  return MachineId(mac);
}

bool CheckGeneratedCPUID(std::string_view S) {
  std::string digits;
  for (const char c : S) {
    if (!IsHexChar(c)) continue;
    // A seventeenth digit fails at once, so digits never grows beyond 16.
    if (digits.size() == 16) return false;
    // Upper case is needed because the check digits are compared as text and hashed as characters:
    // 'a' (97) becomes 'A' (65).
    digits.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c);
  }
  return digits.size() == 16 && digits.substr(12) == Hex32(CRC32ofText(std::string_view(digits).substr(0, 12)), 4);
}

}  // namespace qel
