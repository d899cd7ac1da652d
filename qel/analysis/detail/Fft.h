// The complex FFT engine behind TFastFourier.  Hand-written: the fastest
// packaged FFT library may not be linked into a library free for any use,
// and the speed target is set against it.  Decimation in time with
// twiddles computed directly in long double (never by recurrence).  The
// vector path transforms up to 32 points in registers; above, a first pass
// of radix 8 or 16 reads the natural-order input and writes bit-reversed
// blocks to a work buffer (cache-line aligned), then radix-16 passes and,
// where the exponent needs it, one radix-4 pass (second after radix 16,
// last after radix 8): passes that fit 1024-point blocks run block by
// block, wide ones through a small buffer, and the last writes back.  The
// plain path does the same with radix-2/4 first and radix-4 passes.
// Above 2^DirectLog2Max points N = N1 N2 runs as two passes (the
// "four-step" scheme): N1-point transforms of blocks of columns side by side
// with the twiddles W^(j k1), then N2-point transforms of the rows, written
// back transposed in blocks of 4 x 4 points (whole lines of four rows, on
// the vector paths); every access outside the cache moves whole row chunks.
// AVX-512 kernels (four points to a register: a load is a whole cache line)
// for the first pass, the radix-16 passes, the columns' radix-16 stages with
// the twiddles W^(j k1) on the way out, and the transposing copy; AVX2+FMA
// for the rest and where the processor has no AVX-512; plain C++ otherwise
// (qel/platform/Cpu.h decides per call).
//
// Threads: a plan keeps its work buffers, so one caller at a time per plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::detail {

class TFftPlan {
 public:
  // 2^Log2N points, 0 <= Log2N <= 26.  Allocates everything the transform
  // needs (std::bad_alloc when it cannot).
  explicit TFftPlan(int32_t Log2N);

  int64_t Size() const { return FN; }
  int32_t Log2Size() const { return FLog2N; }

  // In place on Data[0..2N) = (re, im) pairs, unscaled:
  //   X_k = sum_j x_j exp(Sign * 2 pi i j k / N),  Sign = +1 or -1.
  void Execute(double* Data, int32_t Sign);

  // Sizes up to 2^DirectLog2Max are transformed in place in one piece.
  static constexpr int32_t DirectLog2Max = 17;

  // A transform of 2^Log2 points: its bit reversal and twiddles.
  struct TStages {
    int32_t Log2 = 0;
    std::vector<double> Tw;     // per radix-4 stage: twiddle triples, pairs of k
    std::vector<uint32_t> Rev;  // bit reversal of 0..2^Log2-1
    std::vector<double> Small;  // up to 32 points: the register transform's twiddles
    std::vector<double> Tw16;   // the vector path's radix-16 passes
    void Build(int32_t Log2);
    // In place on Data (natural order) through Work (2^Log2 points).
    void Run(double* Data, double* Work, int32_t Sign, bool Avx, bool Wide) const;
  };

 private:
  void ExecuteTwoPass(double* Data, int32_t Sign, bool Avx, bool Wide);

  int32_t FLog2N = 0;
  int64_t FN = 1;
  TStages FDirect;  // also the first pass's row transform in the two-pass case
  TStages FSecond;  // the second pass's row transform
  // Two-pass case: W_N^m = FTwLo[m mod T] * FTwHi[m / T].
  int32_t FLog2T = 0;
  std::vector<double> FTwLo, FTwHi;
  // The wide path: pass 1's radix-16 stages, W^(c r) of a block's rows,
  // W^(l r) for its lanes l.
  std::vector<double> FBatch16, FBase, FLaneTw;
  std::vector<double> FWork;         // N points: the stages' buffer (direct) or between the passes
  int64_t FLanes1 = 0, FLanes2 = 0;  // columns (pass 1) and rows (pass 2) per block
  std::vector<double> FBlock;        // pass 1's block of columns, pass 2's stage buffer
};

// e^(2 pi i q / L) for 0 <= q, 1 <= L, computed in long double with octant
// symmetry, so the values at multiples of pi/2 are exact.
void UnitRoot(uint64_t q, uint64_t L, double& Re, double& Im);

}  // namespace qel::detail
