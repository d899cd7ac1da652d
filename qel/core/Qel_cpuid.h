// Processor identification through the CPUID instruction and the time-stamp
// counter: vendor, signature fields, feature flags, brand text, a clock
// estimate in MHz, the old division-error test, and a machine identification
// text of 16 hexadecimal digits with check digits.
//
// The identification text is a convenience, not a secret: its check digits are
// a public checksum that catches typing errors, and anyone can compute a text
// that passes CheckGeneratedCPUID.  To tell whether a program runs on a given
// machine, generate the text there and compare; a licence needs a signature
// made with a key the client does not hold.
//
// Failures: every routine that executes CPUID raises EQELCpuIdError "Cannot
// acquire CPU information (CPUID not supported)" or "CPUID: execution level not
// supported"; CPU_IDSupport, CPU_Count, CPU_FDIVBugPresent, CPU_Speed and
// CheckGeneratedCPUID never raise.
//
// Threads: the routines keep no state and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// The bits of the feature register (EDX of leaf 1), in bit order.
enum TCPUFeatures : uint8_t {
  cpuft_fpu, cpuft_vme, cpuft_de, cpuft_pse, cpuft_tsc, cpuft_msr, cpuft_pae, cpuft_mce,
  cpuft_cx8, cpuft_apic, cpuft_sepamd, cpuft_sep, cpuft_mtrr, cpuft_pge, cpuft_mca, cpuft_cmov,
  cpuft_pat, cpuft_pse36, cpuft_serial, cpuft_clflush, cpuft_reserved1, cpuft_dts, cpuft_acpi, cpuft_mmx,
  cpuft_xsr, cpuft_simd, cpuft_simd2, cpuft_ss, cpuft_reserved2, cpuft_tm, cpuft_ia64, cpuft_3dnow
};

inline constexpr std::array<std::string_view, 32> CPUFeatureNames{
    "Floating Point Unit",
    "V86 Mode Extensions",
    "Debug Extensions - I/O breakpoints supported",
    "Page Size Extensions (4 MB pages supported)",
    "Time Stamp Counter and RDTSC instruction are available",
    "Model Specific Registers",
    "Physical Address Extensions (36-bit address, 2MB pages)",
    "Machine Check Exception supported",
    "Compare Exchange Eight Byte instruction available",
    "Local APIC present (multiprocessor operation support)",
    "Fast system calls (AMD only)",
    "Fast system calls",
    "Memory Type Range Registers",
    "Page Global Enable",
    "Machine Check Architecture",
    "Conditional MOVe instructions",
    "Page Attribute Table",
    "36 bit Page Size Extensions",
    "Processor Serial Number",
    "Cache Flush",
    "reserved",
    "Debug Trace Store",
    "ACPI support",
    "MultiMedia Extensions",
    "FXSAVE and FXRSTOR instructions",
    "SSE instructions",
    "SSE2 (WNI) instructions",
    "self snoop",
    "reserved",
    "Automatic clock control",
    "IA64 instructions",
    "3DNow! instructions available"};

// The ID bit (0x200000) of the flags register can be toggled: CPUID exists.
bool CPU_IDSupport();
// The number of logical processors the operating system reports as online.
int32_t CPU_Count();
// EBX, EDX, ECX of leaf 0 as 12 characters, "Unknown" when they hold a NUL.
std::string CPU_VendorString();
uint32_t CPU_Signature();           // EAX of leaf 1
uint32_t CPU_FeatureSet();          // EDX of leaf 1 (bits as TCPUFeatures)
uint32_t CPU_ExtendedFeatureSet();  // EDX of leaf 0x80000001
int32_t CPU_BrandID();              // the lowest byte of EBX of leaf 1
// Fields of the signature (all 0 when the signature is 0).
int32_t CPU_Type();      // bits 12-13
bool CPU_OverDrive();    // type 1
int32_t CPU_Family();    // bits 8-11
int32_t CPU_ExFamily();  // bits 20-27
int32_t CPU_Model();     // bits 4-7
int32_t CPU_ExModel();   // bits 16-19
int32_t CPU_Stepping();  // bits 0-3
// EAX of leaf 1, then EDX and ECX of leaf 1 again: 24 upper-case hexadecimal
// digits.
std::string CPU_SerialNumber();
// The brand text of leaves 0x80000002..4 without control characters and
// blanks at either end; "unknown" when a control character remains inside.
std::string CPU_MarketName();
// 4195835 - (4195835 / 3145727) * 3145727 is not exactly 0 in the floating-point
// unit's full precision: the division error of early Pentium processors.
bool CPU_FDIVBugPresent();
// The time-stamp counter's rate in MHz, counted over Interval milliseconds of
// the monotonic clock (busy waiting, at the thread's normal priority) and
// divided by the time that really passed; 0 for Interval 0.
float CPU_Speed(uint32_t Interval);

// "XXXX-XXXX-XXXX-CCCC": four hexadecimal digits of the CRC-32 of the vendor,
// processor count, market name, brand index, signature and feature set (the
// numbers in decimal), eight of the CRC-32 of the serial-number text, and four
// check digits from the CRC-32 of those twelve.
std::string GenerateCPUID();
// The same with the hardware address of the wired adapter (of the wireless one
// when the wired query fails) in front of the processor facts; also raises
// what GetMacAddress raises.
std::string GenerateCPUIDEx();
// Whether S holds 16 hexadecimal digits (any case; other characters are
// ignored) whose last four are the check digits of the first twelve.  A typing
// check only, see above.
bool CheckGeneratedCPUID(std::string_view S);

}  // namespace qel
