// The fast Fourier transform component, TFastFourier: a complex data vector
// of N = 2^k points (1 <= N <= 2^23) that is weighted with one of nine
// windows and transformed in place, transformed back, and read as power
// spectrum, magnitude, phase, Fourier series coefficients and RMS values.
//
// Method: an iterative radix-4 FFT with twiddles computed directly in long
// double (detail/Fft.h); above 2^14 points it runs as two cache-blocked
// passes through a work buffer as large as the data (huge pages asked for).
// AVX-512 and AVX2+FMA kernels where the processor has them, plain C++
// otherwise.
//
// Sign and scaling: Transform computes X_k = sum_j w_j x_j exp(+2 pi i jk/N)
// without scaling (the opposite sign of most libraries: it is N times their
// inverse transform); InverseTransform computes sum_k X_k exp(-2 pi i jk/N)/N.
//
// Accuracy (measured against a long-double transform, random data): rms
// relative error 1.9e-16 (N = 2^10) to 3.0e-16 (2^18) forward and 2.8e-16
// to 4.4e-16 for a round trip, 3.4e-16 and 4.9e-16 at 2^22; the tests hold
// every size 2 .. 2^22 below 2 eps log2 N on every kernel path.
//
// Numbering: RealSpec/ImagSpec/WgtFunction are 1-based (point ix - 1); the
// spectral reads take the line k = 0..N/2 (point k and its mirror N - k).
// Values carry the unit of the data; FreqOfLine returns cycles per unit of
// SampleTime.
//
// Failure values: reads outside their range give 0 and writes outside are
// ignored.  A size that is not a power of two in 1..2^23 raises
// EQELFourierError "Component "<Name>": data length must be power of 2" and
// changes nothing; storage that cannot be had raises "...: not enough memory
// on heap" in every routine (the constructor, SetSpectrumSize, and the
// transforms and writes that mend data whose length was changed) and
// changes nothing.  NaN data
// propagate through the transform; the extremes skip them.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time.  A transform of up to 512 points that takes
// no storage (data of its own length, a window whose weights are made)
// takes less than ten times as long as the library's entry (some 50 ns) and
// runs without it, as the accessors do: a thread cancelled asynchronously
// may end inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qel/core/Qel_qelbase.h"

namespace qel {

namespace detail {
class TFftPlan;
}

enum TFastFourierWgtWin : uint8_t {
  fwRectangle,
  fwTriangle,
  fwCos2,
  fwGauss,
  fwHamming,
  fwBlackman,
  fwBlkmHarris,
  fwBlkmNuttall,
  fwUserDef
};

QEL_DECLARE_EXCEPTION(EQELFourierError, EQELError);

class TFastFourier : public TComponent {
 public:
  // 256 points of 0, the rectangle window, 256 user weights of 1.
  explicit TFastFourier(TComponent* AOwner);
  ~TFastFourier() override;

  // ---- size and window --------------------------------------------------------------
  int32_t SpectrumSize() const { return FNumData; }
  // a = 2^k, 1 <= a <= 2^23 (else the power-of-2 error): the data become 2a
  // zeros and the user weights a zeros, even when a equals the current size.
  void SetSpectrumSize(int32_t a) { SetNumData(a); }
  void SetNumData(int32_t a);
  TFastFourierWgtWin WeightingWindow() const { return FWgtWin; }
  void SetWeightingWindow(TFastFourierWgtWin Value) { SetWgtWin(Value); }
  void SetWgtWin(TFastFourierWgtWin Value);
  // User weights, ix = 1..N.
  double WgtFunction(int32_t ix) const { return GetWgtVal(ix); }
  void SetWgtFunction(int32_t ix, double v) { SetWgtVal(ix, v); }
  double GetWgtVal(int32_t ix) const;
  void SetWgtVal(int32_t ix, double v);

  // ---- data -------------------------------------------------------------------------
  // Point ix - 1, ix = 1..N.  Writes mark the extremes stale.
  double RealSpec(int32_t ix) const { return GetRealVal(ix); }
  void SetRealSpec(int32_t ix, double v) { SetRealVal(ix, v); }
  double ImagSpec(int32_t ix) const { return GetImagVal(ix); }
  void SetImagSpec(int32_t ix, double v) { SetImagVal(ix, v); }
  double GetRealVal(int32_t ix) const;
  void SetRealVal(int32_t ix, double v);
  double GetImagVal(int32_t ix) const;
  void SetImagVal(int32_t ix, double v);
  void Clear();
  void ClearReal();
  void ClearImag();

  // ---- transforms --------------------------------------------------------------------
  // Weighting by the window, then DoFFT(+1).
  void Transform();
  // DoFFT(-1); no window.
  void InverseTransform();
  // isign >= 0: the forward transform (exp(+...), unscaled); isign < 0: the
  // inverse (exp(-...), divided by N).
  void DoFFT(int32_t isign);

  // ---- spectra of the transformed data (line k = 0..N div 2) -------------------------
  double PowerSpec(int32_t k) const { return GetPowerSpec(k); }
  double Magnitude(int32_t k) const { return GetMagnitude(k); }
  double Phase(int32_t k) const { return GetPhase(k); }
  double FourSerSinCoeff(int32_t n) const { return GetFSerSin(n); }
  double FourSerCosCoeff(int32_t n) const { return GetFSerCos(n); }
  double GetPowerSpec(int32_t ix) const;
  double GetMagnitude(int32_t ix) const;
  // arctan(im/re) (not atan2), +-pi/2 where re = 0; 0 for line 0.
  double GetPhase(int32_t ix) const;
  double GetFSerSin(int32_t n) const;
  double GetFSerCos(int32_t n) const;
  // sqrt(sum of the power terms of lines FirstIx..LastIx) / N (summed in
  // long double: right at any scale of the data); the lines are clamped to
  // 0..N div 2 and exchanged when reversed.
  double RMS(int32_t FirstIx, int32_t LastIx) const;
  // ix / (SampleTime N) for 1 <= ix <= N div 2, else 0.
  double FreqOfLine(int32_t ix, double SampleTime) const;
  // Round(N f SampleTime) (halves to even) when it lies in 1..N div 2, else 0.
  int32_t LineOfFreq(double f, double SampleTime) const;

  // ---- cached extremes ----------------------------------------------------------------
  // Largest and smallest real and imaginary parts over all points; the largest
  // power of lines 1..N/2-1 and magnitude of lines 1..N/2.
  void CalcMaxValues();
  double PowerMax() { return GetMaxPower(); }
  double MagniMax() { return GetMaxMagni(); }
  double RealMax() { return GetMaxReal(); }
  double ImagMax() { return GetMaxImag(); }
  double RealMin() { return GetMinReal(); }
  double ImagMin() { return GetMinImag(); }
  double GetMaxPower();
  double GetMaxMagni();
  double GetMaxReal();
  double GetMaxImag();
  double GetMinReal();
  double GetMinImag();

  // The data, interleaved: point j has its real part at 2j and its imaginary
  // part at 2j + 1 (2N values).  Changing it directly leaves the cached
  // extremes as they are; CalcMaxValues renews them.  Should its length be
  // changed, the reads give 0 and the next change of the data cuts it to 2N
  // values (or pads it with zeros).
  std::vector<double> FData;

 private:
  bool DataIntact() const { return FData.size() == 2 * static_cast<size_t>(FNumData); }
  void RepairData() {
    if (!DataIntact()) FData.resize(2 * static_cast<size_t>(FNumData), 0.0);
  }
  // The power terms of line k (without the division by N), in long double,
  // which holds the square of any double.
  long double PowerTerm(int32_t k) const;
  void ApplyWindow();
  [[noreturn]] void NoMemory() const;
  bool SmallAndReady() const;
  void Forward();
  void Unweighted(int32_t isign);

  int32_t FNumData = 256;
  TFastFourierWgtWin FWgtWin = fwRectangle;
  bool MaxValuesValid = false;
  double FMaxReal = 0, FMaxImag = 0, FMinReal = 0, FMinImag = 0;
  double FMaxPower = 0, FMaxMagni = 0;
  std::vector<double> FUserWgt;
  std::unique_ptr<detail::TFftPlan> FPlan;
  // Weights of the last built-in window used, so that repeated transforms
  // compute no cosines.
  std::vector<double> FWinCache;
  TFastFourierWgtWin FWinCacheKind = fwRectangle;
};

}  // namespace qel
