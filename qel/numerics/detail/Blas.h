// The one place that decides how the library's BLAS and LAPACK calls run: on
// the calling thread, whatever the host has set for its own calls (internal to
// qelnum).
#pragma once

namespace qel::detail {

// Held around a routine's BLAS and LAPACK calls: OpenBLAS runs on one thread
// while any such routine runs, and the host's thread count is set back when
// the last one ends.  OpenBLAS keeps the count process-wide, so a host BLAS
// call made on another thread meanwhile also runs on one thread.
class TBlasOnCaller {
 public:
  TBlasOnCaller();
  ~TBlasOnCaller();
  TBlasOnCaller(const TBlasOnCaller&) = delete;
  TBlasOnCaller& operator=(const TBlasOnCaller&) = delete;
};

}  // namespace qel::detail
