// What a call costs, measured so that a bound on it holds on a loaded
// machine: the processor time of the calling thread, which (unlike the wall
// clock) does not run while the thread waits for a processor, and the rise
// of the process's peak resident memory.  A test that guards against
// pathological work (a loop over the int32 range, storage for a huge
// announced count) bounds these with a generous factor:
//   TWorkMeter meter;
//   Call();
//   EXPECT_LT(meter.CpuSeconds(), 1.0);
//   EXPECT_LT(meter.PeakRiseMiB(), 32);
#pragma once

#include <time.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>

// The processor time this thread has used, in seconds.
inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The process's peak resident memory in KiB (the kernel's high-water mark;
// -1 where it cannot be read).
inline int64_t PeakResidentKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) {
      const size_t p = line.find_first_of("0123456789");
      int64_t v = -1;
      if (p != std::string::npos) std::from_chars(line.data() + p, line.data() + line.size(), v);
      return v;
    }
  return -1;
}

// Restarts the high-water mark from the memory resident now, where the
// kernel allows it (elsewhere a rise is measured from the old peak, which
// can only make it smaller).
inline void RestartPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

class TWorkMeter {
 public:
  TWorkMeter() { Restart(); }
  void Restart() {
    RestartPeakResident();
    FPeak = PeakResidentKiB();
    FCpu = ThreadCpuSeconds();
  }
  // The thread's processor time since the start.
  double CpuSeconds() const { return ThreadCpuSeconds() - FCpu; }
  // How far the peak resident memory rose above what was resident at the start.
  double PeakRiseMiB() const { return static_cast<double>(PeakResidentKiB() - FPeak) / 1024.0; }

 private:
  double FCpu = 0;
  int64_t FPeak = 0;
};
