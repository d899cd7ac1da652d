// Scoped changes of process-wide state for tests: the old value comes back
// when the guard goes, even when an assertion fails in between.
//   TRestore keep(qel::FormatSettings);  qel::FormatSettings.DecimalSeparator = ',';
#pragma once

#include <atomic>
#include <utility>

#include "qel/platform/System.h"

template <class T>
class TRestore {
 public:
  explicit TRestore(T& Ref) : FRef(Ref), FSaved(Ref) {}
  TRestore(T& Ref, T NewValue) : FRef(Ref), FSaved(Ref) { FRef = std::move(NewValue); }
  ~TRestore() { FRef = std::move(FSaved); }
  TRestore(const TRestore&) = delete;
  TRestore& operator=(const TRestore&) = delete;

 private:
  T& FRef;
  T FSaved;
};

template <class T>
class TRestore<std::atomic<T>> {
 public:
  explicit TRestore(std::atomic<T>& Ref) : FRef(Ref), FSaved(Ref.load()) {}
  TRestore(std::atomic<T>& Ref, T NewValue) : FRef(Ref), FSaved(Ref.load()) { FRef.store(NewValue); }
  ~TRestore() { FRef.store(FSaved); }
  TRestore(const TRestore&) = delete;
  TRestore& operator=(const TRestore&) = delete;

 private:
  std::atomic<T>& FRef;
  T FSaved;
};

template <class T>
TRestore(T&) -> TRestore<T>;
template <class T, class U>
TRestore(T&, U) -> TRestore<T>;

// Replaces the clock that Now, Date and Randomize read; the system clock comes
// back at the end.
class TClockGuard {
 public:
  explicit TClockGuard(qel::TClockSource Source) { qel::SetClockSource(std::move(Source)); }
  ~TClockGuard() { qel::SetClockSource(nullptr); }
  TClockGuard(const TClockGuard&) = delete;
  TClockGuard& operator=(const TClockGuard&) = delete;
};

// A process-wide setting changed through its getter and setter; the old value
// is set again at the end.
//   TSetting limit(qel::MaxImagePixels, qel::SetMaxImagePixels, uint64_t{200});
template <class T>
class TSetting {
 public:
  TSetting(T (*Get)(), void (*Set)(T), T Value) : FSet(Set), FSaved(Get()) { FSet(Value); }
  ~TSetting() { FSet(FSaved); }
  TSetting(const TSetting&) = delete;
  TSetting& operator=(const TSetting&) = delete;

 private:
  void (*FSet)(T);
  T FSaved;
};
