// The processor feature probe's rules, apart from the processor they run on:
// tests apply them to the leaves other processors report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel/platform/Cpu.h"

namespace qel::detail {

// What the probe reads: CPUID leaves 1 and 7 (sub-leaf 0), where the
// processor has them, and XCR0 (read only where leaf 1 says the OS enabled
// XSAVE: XGETBV faults otherwise).
struct TCpuLeaves {
  bool HasLeaf1 = false, HasLeaf7 = false;
  TCpuIdRegs Leaf1, Leaf7;
  uint64_t XCR0 = 0;
};

using TCpuFeatures = std::array<bool, CpuFeatureCount>;  // indexed by TCpuFeature

// The features those leaves give.
TCpuFeatures CpuFeaturesOf(const TCpuLeaves& Leaves);

// The leaves of the processor this runs on.
TCpuLeaves ReadCpuLeaves();

// The feature's name as the kernel lists it in /proc/cpuinfo ("avx512f").
const char* CpuFeatureName(TCpuFeature Feature);

// Features without those Names lists (separated by commas or blanks) and
// without every feature that needs one of them (AVX takes AVX2, FMA,
// AVX-512 and VPCLMULQDQ): the probe takes the process's QEL_CPU_WITHOUT
// so, to run as on a processor without them.  The names it does not know go
// to *Unknown, separated by commas ("" when none).
TCpuFeatures WithoutFeatures(TCpuFeatures Features, std::string_view Names, std::string* Unknown = nullptr);

// The line the probe writes on standard error for the names of
// QEL_CPU_WITHOUT it does not know.
std::string CpuSwitchReport(std::string_view Unknown);

}  // namespace qel::detail
