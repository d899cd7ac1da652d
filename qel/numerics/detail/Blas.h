// The one place that decides how many threads the library's BLAS and LAPACK
// calls run on (internal to qelnum).
//
// A routine the application calls runs the BLAS with the host's thread count
// (OpenBLAS's own default unless the host set one): it holds nothing.  A
// routine that runs BLAS calls on worker threads of its own (the pools)
// holds TBlasOnePerWorker, so that N workers keep N processors busy rather
// than N times the host's count.
#pragma once

namespace qel::detail {

// Held around a pool's run: while any such holder lives, OpenBLAS runs every
// call on the thread that makes it, and the host's thread count is set back
// when the last one ends.  OpenBLAS keeps the count process-wide, so a BLAS
// call made on another thread meanwhile also runs on one thread.
class TBlasOnePerWorker {
 public:
  TBlasOnePerWorker();
  ~TBlasOnePerWorker();
  TBlasOnePerWorker(const TBlasOnePerWorker&) = delete;
  TBlasOnePerWorker& operator=(const TBlasOnePerWorker&) = delete;
};

}  // namespace qel::detail
