// The discrete wavelet transform component, TWavelet1D: a signal of N = 2^k
// values (1 <= N <= 2^23) transformed in place by the orthonormal Daubechies
// wavelets of order 1 to 3 (2, 4 and 6 taps) over a number of levels, and
// reconstructed from its coefficients.
//
// Method: one step filters the Len values from Start on with the low-pass
// filter h and the high-pass filter g[j] = (-1)^j h[2p-1-j], keeping every
// second output: a[l] = sum_j h[j] x[2l + j - (2p - 2)] goes to the first
// half, the details to the second.  Positions left of the border are wrapped
// (wseWrap), dropped (wseZeroPad) or mirrored with the border value repeated
// (wseSymmetric).  With wseWrap one step is PyWavelets' "periodization" step
// (whose decomposition filters are h and g reversed) applied to the values
// shifted circularly by p - 1 places (x[i - p + 1]); the tests hold it to
// that within 1e-13 over full depth.  The filters are kept to 20 digits
// (Extended); the arithmetic is double, as in the library's 64-bit build of
// every transform; a full-depth wrap round trip restores the data to a few
// ulp and preserves the energy to rounding.  The forward step's interior
// runs four outputs at a time with AVX2 where the processor has it, with the
// same operations in the same order as the plain path (the same bits).
//
// Levels: the forward transform halves the length Level times (while it is
// above 1); the inverse always starts at length 2 and doubles it Level times
// (while it is at most N), so it undoes a forward transform only when that
// reached length 2.
//
// Failure values: reads outside 1..N give 0, writes outside are ignored; a
// PartialWLT whose range leaves the data does nothing.  EQELWaveletError
// "Component "<Name>": data length must be power of 2" for a size outside
// 2^0..2^23, "...: invalid order of Daubechies wavelet family" for an order
// outside 1..3 and "...: not enough memory on heap"; the object is unchanged
// after each of them.  NaN values spread through the filters.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Types.h"

namespace qel {

enum TWLSigExtMode : uint8_t { wseWrap, wseZeroPad, wseSymmetric };
enum TWaveletFamily : uint8_t { wlfDaubechies };

QEL_DECLARE_EXCEPTION(EQELWaveletError, EQELError);

class TWavelet1D : public TComponent {
 public:
  // Daubechies order 2, 256 zeros, wseWrap.
  explicit TWavelet1D(TComponent* AOwner);
  ~TWavelet1D() override;

  int32_t Size() const { return FNumData; }
  // count = 2^k, 1 <= count <= 2^23: the data become count zeros.
  void SetSize(int32_t count) { SetNumData(count); }
  void SetNumData(int32_t count);
  int32_t Order() const { return FOrder; }
  // 1..3; builds both filters.
  void SetOrder(int32_t a);
  TWLSigExtMode SignalExtMode() const { return FWLSigExtMode; }
  void SetSignalExtMode(TWLSigExtMode Value) { SetSigExtMode(Value); }
  void SetSigExtMode(TWLSigExtMode Value);
  TWaveletFamily WaveletFamily() const { return FWaveletFam; }
  void SetWaveletFamily(TWaveletFamily Value) { SetWaveletFam(Value); }
  void SetWaveletFam(TWaveletFamily Value);

  // Value ix = 1..N.
  double Data(int32_t ix) const { return GetDataVal(ix); }
  void SetData(int32_t ix, double v) { SetDataVal(ix, v); }
  double GetDataVal(int32_t ix) const;
  void SetDataVal(int32_t ix, double v);
  void Clear();

  // The filters h[0..2p-1] and g[0..2p-1].
  const std::vector<Extended>& CoeffsLP() const { return FCoeffsLP; }
  const std::vector<Extended>& CoeffsHP() const { return FCoeffsHP; }

  void Transform(int32_t Level);
  void InverseTransform(int32_t Level);
  // One forward or inverse step over all N values.
  void SingleStep(bool inverse);
  // The level loop; Level <= 0 counts as 1.
  void DoWLT(int32_t Level, bool inverse);
  // One step on the Len values from 0-based position Start on.
  void PartialWLT(int32_t Len, int32_t Start, bool inverse);

 private:
  [[noreturn]] void NoMemory() const;

  int32_t FNumData = 256;
  std::vector<double> FData;
  int32_t FOrder = 2;
  std::vector<Extended> FCoeffsLP, FCoeffsHP;
  TWLSigExtMode FWLSigExtMode = wseWrap;
  TWaveletFamily FWaveletFam = wlfDaubechies;
  std::vector<double> FWork;  // N values for the steps
};

}  // namespace qel
