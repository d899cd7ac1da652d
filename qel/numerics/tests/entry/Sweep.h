// The sweep over the numerical library's public routines: each case calls
// one routine on small inputs, and the sweep runs that call
//   - once as it is (its outputs and the allocations it makes),
//   - with operator new failing at its k-th allocation, for every k: the call
//     gives its result or its documented failure (a qel::Exception or a
//     failure value), never std::bad_alloc,
//   - on a thread whose cancellation is asynchronous and enabled, cancelled
//     at the call's first allocation: the call runs to its end (every
//     allocation made) and the thread ends as it returns,
//   - on a thread with a deferred cancellation pending as it starts: the call
//     runs to its end, returns, and the thread ends at its next cancellation
//     point,
// and after each, the same call again: the same bits.  Every case runs in a
// child of fork, so a case that ends the process fails alone.
//
// A case:
//
//   QEL_SWEEP("qel::TMatrix::Invert") {
//     TMatrix a(nullptr, 3, 3);            // inputs: not counted
//     ...
//     bool ok = false;
//     Run.Call([&] { ok = a.Invert(); });  // the routine's call
//     Run.Output(ok);                      // what it computed
//     Run.Output(a);
//   }
//
// A callback the case gives the routine runs its body through
// Run.Application([&] { ... }).
//
// The name is the routine's as the library exports it (without parameters):
// check_entries.py asks for a case of every routine that opens the entry.
#pragma once

#include <cxxabi.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qel/platform/Exceptions.h"

namespace qel {
class TMatrix;
class TIntMatrix;
class TVector;
class TIntVector;
class TMat3D;
class TMat4D;
}  // namespace qel

namespace qel::test::sweep {

class TRun {
 public:
  // Runs the routine's call: the allocations, failures and cancellations of
  // the sweep happen inside it.  A qel::Exception it raises is an outcome
  // (part of its outputs); anything else leaves the case.
  void Call(const std::function<void()>& Routine);

  // Runs the application's code that the routine calls (an event, a
  // callback): its allocations are not the routine's, and a cancellation
  // that acts in it acts where the application's own settings allow.
  template <class F>
  void Application(F&& Code) {
    const bool armed = EnterApplication();
    try {
      Code();
    } catch (abi::__forced_unwind&) {
      LeaveApplication(armed, true);
      throw;
    } catch (...) {
      LeaveApplication(armed, false);
      throw;
    }
    LeaveApplication(armed, false);
  }

  // What the call computed, by bits.
  void Output(std::span<const double> x);
  void Output(std::span<const float> x);
  void Output(std::string_view s) { Bytes(s.data(), s.size()); }
  void Output(const char* s) { Output(std::string_view(s)); }
  void Output(const std::string& s) { Output(std::string_view(s)); }
  void Output(long double x);
  void Output(const TMatrix& m);
  void Output(const TIntMatrix& m);
  void Output(const TVector& v);
  void Output(const TIntVector& v);
  void Output(const TMat3D& m);
  void Output(const TMat4D& m);
  template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
  void Output(T x) {
    if constexpr (std::is_floating_point_v<T> && !std::is_same_v<T, long double>)
      Bytes(&x, sizeof x);
    else if constexpr (std::is_same_v<T, long double>)
      Output(static_cast<long double>(x));
    else {
      const int64_t v = static_cast<int64_t>(x);
      Bytes(&v, sizeof v);
    }
  }
  template <class T>
  void Output(const std::vector<T>& v) {
    const uint64_t n = v.size();
    Bytes(&n, sizeof n);
    for (const T& x : v) Output(x);
  }

  void Bytes(const void* p, size_t n);
  // The allocation count's state around the application's code.
  static bool EnterApplication();
  static void LeaveApplication(bool Armed, bool Cancelled);
  uint64_t Hash() const { return FHash; }

 private:
  friend struct TSweeper;
  uint64_t FHash = 14695981039346656037ull;
  bool FCalled = false;
};

using TCase = void (*)(TRun&);

// A step each case's process takes before its sweep starts (a library's
// setting that makes its calls' allocations the same every time).
struct TSetUp {
  explicit TSetUp(void (*Step)());
};

struct TRegistrar {
  TRegistrar(const char* Routine, TCase Case, const char* File, int Line);
};

// A folder of the case's own for its files, removed with it.
class TFolder {
 public:
  TFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qel_sweep_XXXXXX";
    if (mkdtemp(pattern.data())) FPath = pattern;
  }
  ~TFolder() {
    for (const std::string& f : FFiles) std::remove(f.c_str());
    if (!FPath.empty()) rmdir(FPath.c_str());
  }
  std::string File(const std::string& Name) {
    FFiles.push_back(FPath + "/" + Name);
    return FFiles.back();
  }

 private:
  std::string FPath;
  std::vector<std::string> FFiles;
};

}  // namespace qel::test::sweep

#define QEL_SWEEP_CAT2(a, b) a##b
#define QEL_SWEEP_CAT(a, b) QEL_SWEEP_CAT2(a, b)
#define QEL_SWEEP(Routine)                                                                                  \
  static void QEL_SWEEP_CAT(SweepCase, __LINE__)(::qel::test::sweep::TRun & Run);                         \
  static const ::qel::test::sweep::TRegistrar QEL_SWEEP_CAT(SweepRegistrar, __LINE__)(                    \
      Routine, &QEL_SWEEP_CAT(SweepCase, __LINE__), __FILE__, __LINE__);                                    \
  static void QEL_SWEEP_CAT(SweepCase, __LINE__)([[maybe_unused]] ::qel::test::sweep::TRun & Run)
