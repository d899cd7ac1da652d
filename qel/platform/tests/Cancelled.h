// Threads with a deferred cancellation pending, for the tests of how the
// libraries let a thread's cancellation pass: no timing, the thread cancels
// itself (pthread_cancel(pthread_self())) where the test wants it.
#pragma once

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cxxabi.h>
#include <filesystem>
#include <functional>

struct TThreadEnd {
  bool Started = false;
  bool Cancelled = false;  // pthread_join gave PTHREAD_CANCELED
  bool Returned = false;   // the code returned (the thread then ended at the test after it)
  bool Raised = false;     // the code raised an exception of its own
};

// This compiler's address sanitizer reports its own sigaltstack call (made
// by its no-return hook on a stack that a cancellation's unwind left
// poisoned) as a stack overflow, or fails one of its own checks: tests whose
// cancellations unwind through rethrowing code cannot run under it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UnwindTripsAddressSanitizer = true;
#else
inline constexpr bool UnwindTripsAddressSanitizer = false;
#endif
#define QEL_SKIP_CANCEL_UNDER_ADDRESS_SANITIZER() \
  if (UnwindTripsAddressSanitizer) GTEST_SKIP() << "the address sanitizer cannot follow a cancellation's unwind"

namespace cancelled_detail {
struct TRun {
  const std::function<void()>* Code;
  bool Pending;
  TThreadEnd* End;
};
__attribute__((no_sanitize("null"))) inline void* Body(void* P) {
  auto& run = *static_cast<TRun*>(P);
  if (run.Pending) pthread_cancel(pthread_self());
  try {
    (*run.Code)();
    run.End->Returned = true;
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    run.End->Raised = true;
  }
  pthread_testcancel();
  return nullptr;
}
}  // namespace cancelled_detail

// Runs Code on a thread of its own, with the thread's cancellation pending
// from the start when Pending (the code may also cancel its thread itself).
inline TThreadEnd RunOnThread(const std::function<void()>& Code, bool Pending) {
  TThreadEnd end;
  cancelled_detail::TRun run{&Code, Pending, &end};
  pthread_t t;
  if (pthread_create(&t, nullptr, &cancelled_detail::Body, &run) != 0) return end;
  end.Started = true;
  void* result = nullptr;
  pthread_join(t, &result);
  end.Cancelled = result == PTHREAD_CANCELED;
  return end;
}

// Code on a thread whose cancellation is pending as it calls.
inline TThreadEnd RunCancelled(const std::function<void()>& Code) { return RunOnThread(Code, true); }

// Makes the calling thread's cancellation pending while its state is
// disabled, then enables the state: the cancellation acts at the thread's
// next cancellation point, wherever that is (a destructor's close, say).
inline void CancelAtNextPoint() {
  int old;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
  pthread_cancel(pthread_self());
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &old);
}

// The descriptors the process has open.
inline int OpenDescriptors() {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::end(it);
       it.increment(ec))
    ++n;
  return n;
}

// Runs Scene in a child of fork: its exit code, or 128 + the signal that
// ended it (a child that hangs keeps the test waiting until ctest's timeout).
template <class F>
int InChild(F&& Scene) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(Scene());
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}
