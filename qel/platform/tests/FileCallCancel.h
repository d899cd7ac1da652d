// A thread's cancellation that comes as the thread makes its k-th file call,
// for sweeps over every place where a reader or writer meets one.
//
// This header defines the C library's file calls (open, read, write, close,
// fread, fwrite, ... as the libraries import them) in the test program, where
// they come before the C library's: include it in one source file of a
// program only.  Each passes the call on unchanged; on a thread armed with
// CancelAtFileCall(k) the k-th of them first makes the thread's deferred
// cancellation pending, so that it acts there when the call is a
// cancellation point (a read, a write, an open) and else at the thread's
// next one.  No timing: the thread cancels itself.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "qel/platform/tests/Cancelled.h"

namespace file_call_cancel {
inline thread_local int CallsLeft = 0;
inline thread_local int Calls = 0;

inline void Count() {
  ++Calls;
  if (CallsLeft > 0 && --CallsLeft == 0) pthread_cancel(pthread_self());
}

template <class F>
F* Next(const char* Name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, Name));
}
}  // namespace file_call_cancel

// The calling thread's cancellation comes at its K-th file call from now (0:
// never); the calls counted so far go back to 0.
inline void CancelAtFileCall(int K) {
  file_call_cancel::CallsLeft = K;
  file_call_cancel::Calls = 0;
}
// The file calls the thread made since CancelAtFileCall.
inline int FileCallsMade() { return file_call_cancel::Calls; }

#define QEL_FILE_CALL(Ret, Name, Params, Args)                                  \
  extern "C" Ret Name Params {                                                  \
    static auto* const next = file_call_cancel::Next<Ret Params>(#Name);        \
    file_call_cancel::Count();                                                  \
    return next Args;                                                           \
  }

QEL_FILE_CALL(ssize_t, read, (int fd, void* buf, size_t n), (fd, buf, n))
QEL_FILE_CALL(ssize_t, write, (int fd, const void* buf, size_t n), (fd, buf, n))
QEL_FILE_CALL(ssize_t, pread, (int fd, void* buf, size_t n, off_t off), (fd, buf, n, off))
QEL_FILE_CALL(ssize_t, pwrite, (int fd, const void* buf, size_t n, off_t off), (fd, buf, n, off))
QEL_FILE_CALL(int, close, (int fd), (fd))
QEL_FILE_CALL(int, fsync, (int fd), (fd))
QEL_FILE_CALL(int, fdatasync, (int fd), (fd))
QEL_FILE_CALL(FILE*, fopen, (const char* path, const char* mode), (path, mode))
QEL_FILE_CALL(size_t, fread, (void* p, size_t size, size_t n, FILE* f), (p, size, n, f))
QEL_FILE_CALL(size_t, fwrite, (const void* p, size_t size, size_t n, FILE* f), (p, size, n, f))
QEL_FILE_CALL(int, fflush, (FILE * f), (f))
QEL_FILE_CALL(int, fclose, (FILE * f), (f))
QEL_FILE_CALL(ssize_t, sendfile, (int out, int in, off_t* off, size_t n), (out, in, off, n))
QEL_FILE_CALL(ssize_t, copy_file_range, (int in, off_t* inOff, int out, off_t* outOff, size_t n, unsigned flags),
              (in, inOff, out, outOff, n, flags))
#undef QEL_FILE_CALL

extern "C" int open(const char* path, int flags, ...) {
  static auto* const next = file_call_cancel::Next<int(const char*, int, ...)>("open");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list a;
    va_start(a, flags);
    mode = static_cast<mode_t>(va_arg(a, int));
    va_end(a);
  }
  file_call_cancel::Count();
  return next(path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
  static auto* const next = file_call_cancel::Next<int(int, const char*, int, ...)>("openat");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list a;
    va_start(a, flags);
    mode = static_cast<mode_t>(va_arg(a, int));
    va_end(a);
  }
  file_call_cancel::Count();
  return next(dir, path, flags, mode);
}

// What one place of a sweep saw.
struct TSweepStep {
  int K = 0;            // the file call the cancellation came at
  TThreadEnd End;       // how the thread ended
};

// Runs Call on a thread of its own with its cancellation coming at the K-th
// file call; Made gets the file calls the run made.
inline TThreadEnd RunCancelledAtFileCall(int K, const std::function<void()>& Call, int& Made) {
  return RunOnThread(
      [&] {
        CancelAtFileCall(K);
        try {
          Call();
        } catch (...) {
          Made = FileCallsMade();
          CancelAtFileCall(0);
          throw;
        }
        Made = FileCallsMade();
        CancelAtFileCall(0);
      },
      false);
}

// Runs Call on a thread of its own with its cancellation coming at the k-th
// file call, for k = 1, 2, ... until a run makes fewer than k calls (the
// call then completes untouched); After(step) sees each run (the thread
// ended, the objects as the run left them).  The number of places swept.
inline int SweepFileCalls(const std::function<void()>& Call, const std::function<void(const TSweepStep&)>& After,
                          int Limit = 100000) {
  for (int k = 1; k <= Limit; ++k) {
    TSweepStep step;
    step.K = k;
    int made = 0;
    step.End = RunCancelledAtFileCall(k, Call, made);
    if (made < k && step.End.Returned && !step.End.Cancelled) return k - 1;
    After(step);
  }
  return Limit;
}
