// TFastFourier: sizes, the worked examples, spectra and windows against
// numpy/scipy values (tests/data/fourier_reference.txt), round trips on both
// kernel paths, extremes and the failure values.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "qel/analysis/Qel_fourier.h"
#include "qel/platform/Cpu.h"
#include "qel/analysis/tests/ReferenceFile.h"

namespace {

using namespace qel;

using test::ReferenceFile;

// The bad sizes include two with a single bit set, 2^24 and 0x80000000: the first lies above the
// limit and the second is negative as an int32_t, so a bare power-of-two bit test would let both
// through. A rejected size must leave the object as it was, with 256 points in 512 doubles, a real
// and an imaginary part for each point.
TEST(FastFourier, SizeAcceptsPowersOfTwoUpTo2To23Only) {
  TFastFourier f(nullptr);
  f.SetName("Fft");
  EXPECT_EQ(f.SpectrumSize(), 256);
  EXPECT_EQ(f.WgtFunction(256), 1.0);
  for (const int32_t bad : {100, 0, -1, -8, 3, 1 << 24, (1 << 24) + 1, (1 << 25) + 2, int32_t(0x80000000)}) {
    try {
      f.SetSpectrumSize(bad);
      ADD_FAILURE() << bad << " accepted";
    } catch (const EQELFourierError& e) {
      EXPECT_EQ(e.Message(), "Component \"Fft\": data length must be power of 2");
    }
    EXPECT_EQ(f.SpectrumSize(), 256);
    EXPECT_EQ(f.FData.size(), 512u);
  }
  for (const int32_t good : {1, 2, 1024, 1 << 15}) {
    // The 5 is there so that the zero read after the resize shows that the data were cleared, not
    // merely that they had never been set.
    f.SetRealSpec(1, 5);
    f.SetSpectrumSize(good);
    EXPECT_EQ(f.SpectrumSize(), good);
    EXPECT_EQ(f.FData.size(), 2u * good);
    EXPECT_EQ(f.RealSpec(1), 0.0);
    EXPECT_EQ(f.WgtFunction(1), 0.0);  // user weights become zeros
  }
}

TEST(FastFourier, WorkedExamples) {
  TFastFourier f(nullptr);
  f.SetSpectrumSize(8);
  for (int32_t i = 1; i <= 8; ++i) f.SetRealSpec(i, 1.0);
  f.Transform();
  EXPECT_DOUBLE_EQ(f.RealSpec(1), 8.0);
  for (int32_t i = 2; i <= 8; ++i) EXPECT_NEAR(std::hypot(f.RealSpec(i), f.ImagSpec(i)), 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(f.PowerSpec(0), 8.0);
  EXPECT_DOUBLE_EQ(f.Magnitude(0), 1.0);
  EXPECT_DOUBLE_EQ(f.FourSerCosCoeff(0), 1.0);

  for (int32_t j = 0; j < 8; ++j) {
    f.SetRealSpec(j + 1, std::cos(2 * std::numbers::pi * j / 8));
    // The transform works in place, so the imaginary parts still hold the previous spectrum and
    // have to be reset along with the real ones.
    f.SetImagSpec(j + 1, 0.0);
  }
  f.Transform();
  EXPECT_NEAR(f.RealSpec(2), 4.0, 1e-14);
  EXPECT_NEAR(f.RealSpec(8), 4.0, 1e-14);
  EXPECT_NEAR(f.FourSerCosCoeff(1), 1.0, 1e-15);
  EXPECT_NEAR(f.Magnitude(1), 1.0, 1e-15);
  EXPECT_NEAR(f.FourSerSinCoeff(1), 0.0, 1e-15);

  // A sine: the positive sign puts +N/2 i at line 1, -N/2 i at its mirror
  for (int32_t j = 0; j < 8; ++j) f.SetRealSpec(j + 1, std::sin(2 * std::numbers::pi * j / 8));
  // The imaginary parts are left over from the cosine's spectrum, which is zero there up to
  // rounding; the tolerances below absorb that.
  f.Transform();
  EXPECT_NEAR(f.ImagSpec(2), 4.0, 1e-14);
  EXPECT_NEAR(f.ImagSpec(8), -4.0, 1e-14);
  EXPECT_NEAR(f.FourSerSinCoeff(1), 1.0, 1e-15);

  // Size 1: the transform is the identity
  f.SetSpectrumSize(1);
  f.SetRealSpec(1, 3);
  f.SetImagSpec(1, -2);
  f.Transform();
  f.InverseTransform();
  EXPECT_EQ(f.RealSpec(1), 3.0);
  EXPECT_EQ(f.ImagSpec(1), -2.0);
  EXPECT_EQ(f.PowerSpec(0), 13.0);
  EXPECT_EQ(f.PowerMax(), 0.0);
  EXPECT_EQ(f.MagniMax(), 0.0);
}

TEST(FastFourier, WindowsAndSpectraMatchNumpyAndScipy) {
  const auto& ref = ReferenceFile("fourier_reference.txt");
  const auto& re = ref.at("input_re");
  const auto& im = ref.at("input_im");
  const int32_t n = static_cast<int32_t>(re.size());
  const std::pair<const char*, TFastFourierWgtWin> wins[] = {
      {"rectangle", fwRectangle},   {"triangle", fwTriangle},       {"cos2", fwCos2},
      {"gauss", fwGauss},           {"hamming", fwHamming},         {"blackman", fwBlackman},
      {"blkmharris", fwBlkmHarris}, {"blkmnuttall", fwBlkmNuttall}, {"userdef", fwUserDef}};
  for (const bool portable : {false, true}) {
    std::optional<TForcePortableKernels> force;
    // The optional keeps the portable kernels forced until the end of this loop pass; on the first
    // pass it stays empty and the default path runs.
    if (portable) force.emplace();
    TFastFourier f(nullptr);
    f.SetSpectrumSize(n);
    for (const auto& [name, win] : wins) {
      // Transform overwrites its input, so each window needs the reference data loaded again.
      for (int32_t i = 1; i <= n; ++i) {
        f.SetRealSpec(i, re[i - 1]);
        f.SetImagSpec(i, im[i - 1]);
        f.SetWgtFunction(i, ref.at("user")[i - 1]);
      }
      f.SetWeightingWindow(win);
      f.Transform();
      for (int32_t i = 1; i <= n; ++i) {
        EXPECT_NEAR(f.RealSpec(i), ref.at(std::string(name) + "_re")[i - 1], 1e-13) << name << " " << i;
        EXPECT_NEAR(f.ImagSpec(i), ref.at(std::string(name) + "_im")[i - 1], 1e-13) << name << " " << i;
      }
    }
    // the rectangle spectrum and everything derived from it
    for (int32_t i = 1; i <= n; ++i) {
      f.SetRealSpec(i, re[i - 1]);
      f.SetImagSpec(i, im[i - 1]);
    }
    f.SetWeightingWindow(fwRectangle);
    f.Transform();
    for (int32_t k = 0; k <= n / 2; ++k) {
      EXPECT_NEAR(f.PowerSpec(k), ref.at("power")[k], 1e-13) << k;
      EXPECT_NEAR(f.Magnitude(k), ref.at("magnitude")[k], 1e-14) << k;
      EXPECT_NEAR(f.Phase(k), ref.at("phase")[k], 1e-14) << k;
      EXPECT_NEAR(f.FourSerCosCoeff(k), ref.at("fourcos")[k], 1e-14) << k;
      EXPECT_NEAR(f.FourSerSinCoeff(k), ref.at("foursin")[k], 1e-14) << k;
    }
    // The limits may come in either order, and limits outside the spectrum are clipped to it: -3
    // to 99 gives the value over all lines.
    EXPECT_NEAR(f.RMS(2, 5), ref.at("rms_2_5")[0], 1e-14);
    EXPECT_NEAR(f.RMS(5, 2), ref.at("rms_2_5")[0], 1e-14);
    EXPECT_NEAR(f.RMS(-3, 99), ref.at("rms_all")[0], 1e-14);
    EXPECT_NEAR(f.PowerMax(), ref.at("powermax")[0], 1e-13);
    EXPECT_NEAR(f.MagniMax(), ref.at("magnimax")[0], 1e-14);
    // and back: the inverse restores the input
    f.InverseTransform();
    for (int32_t i = 1; i <= n; ++i) {
      EXPECT_NEAR(f.RealSpec(i), re[i - 1], 1e-15);
      EXPECT_NEAR(f.ImagSpec(i), im[i - 1], 1e-15);
    }
  }
}

TEST(FastFourier, RoundTripRestoresDataOrWindowedData) {
  for (const int32_t n : {2, 4, 32, 1 << 13, 1 << 16}) {
    for (const bool portable : {false, true}) {
      std::optional<TForcePortableKernels> force;
      if (portable) force.emplace();
      TFastFourier f(nullptr);
      f.SetSpectrumSize(n);
      for (int32_t i = 1; i <= n; ++i) {
        f.SetRealSpec(i, std::sin(0.37 * i) + 0.1 * i / n);
        f.SetImagSpec(i, std::cos(1.3 * i));
      }
      // The copy interleaves the parts: point i has its real part at index 2 * (i - 1) and its
      // imaginary part just after it.
      const std::vector<double> x = f.FData;
      f.Transform();
      f.InverseTransform();
      for (size_t j = 0; j < x.size(); ++j) ASSERT_NEAR(f.FData[j], x[j], 1e-14) << n << " " << j;
      f.SetWeightingWindow(fwGauss);
      f.Transform();
      // The inverse undoes the transform but not the window, so what comes back is the data times
      // the weights.
      f.InverseTransform();
      for (int32_t i = 1; i <= n; ++i) {
        // The Gauss weight is 1 at i = n / 2 and falls off to both sides: for n = 4 and i = 4, xi
        // = 2 / 4 = 0.5 and w = exp(-4.5), about 0.011.
        const double xi = (i - n / 2.0) / n, w = std::exp(-0.5 * 36 * xi * xi);
        ASSERT_NEAR(f.RealSpec(i), w * x[2 * (i - 1)], 1e-14) << n << " " << i;
      }
    }
  }
}

TEST(FastFourier, UserWindowStartsAtZeroAfterResize) {
  TFastFourier f(nullptr);
  f.SetSpectrumSize(16);
  // Nonzero data make the result depend on the weights alone: only zero weights can turn this ramp
  // into an all-zero spectrum.
  for (int32_t i = 1; i <= 16; ++i) f.SetRealSpec(i, i);
  f.SetWeightingWindow(fwUserDef);
  f.Transform();
  for (const double v : f.FData) EXPECT_EQ(v, 0.0);
}

TEST(FastFourier, LinesFrequenciesAndOutOfRange) {
  TFastFourier f(nullptr);
  f.SetSpectrumSize(64);
  EXPECT_EQ(f.FreqOfLine(0, 0.01), 0.0);
  EXPECT_DOUBLE_EQ(f.FreqOfLine(1, 0.01), 1 / 0.64);
  EXPECT_DOUBLE_EQ(f.FreqOfLine(32, 0.01), 50.0);
  EXPECT_EQ(f.FreqOfLine(33, 0.01), 0.0);
  EXPECT_EQ(f.LineOfFreq(50.0, 0.01), 32);
  // A result of 0 is ambiguous: it stands for the frequency 0 as well as for one above the range
  // or NaN.
  EXPECT_EQ(f.LineOfFreq(51.0, 0.01), 0);
  EXPECT_EQ(f.LineOfFreq(0.0, 0.01), 0);
  EXPECT_EQ(f.LineOfFreq(2.5 / 0.64, 0.01), 2);  // 2.5 rounds to even
  EXPECT_EQ(f.LineOfFreq(std::nan(""), 0.01), 0);
  EXPECT_EQ(f.RealSpec(0), 0.0);
  EXPECT_EQ(f.RealSpec(65), 0.0);
  // Writes outside points 1 to 64 are dropped. Unchecked, point 65 would land at index 128, just
  // past the 128 doubles, and the imaginary part of point 0 at index -1.
  f.SetRealSpec(65, 1.0);
  f.SetImagSpec(0, 1.0);
  f.SetWgtFunction(0, 1.0);
  for (const double v : f.FData) EXPECT_EQ(v, 0.0);
  for (const int32_t k : {-1, 33}) {
    EXPECT_EQ(f.PowerSpec(k), 0.0);
    EXPECT_EQ(f.Magnitude(k), 0.0);
    EXPECT_EQ(f.Phase(k), 0.0);
    EXPECT_EQ(f.FourSerCosCoeff(k), 0.0);
    EXPECT_EQ(f.FourSerSinCoeff(k), 0.0);
  }
  f.SetImagSpec(5, 2.0);  // re = 0: phase is +-pi/2
  f.SetImagSpec(6, -2.0);
  EXPECT_DOUBLE_EQ(f.Phase(4), std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(f.Phase(5), -std::numbers::pi / 2);
}

TEST(FastFourier, ExtremesAreCachedUntilDataChange) {
  TFastFourier f(nullptr);
  f.SetSpectrumSize(8);
  for (int32_t i = 1; i <= 8; ++i) {
    f.SetRealSpec(i, i - 4.5);
    f.SetImagSpec(i, 2.0 * (i % 3));
  }
  EXPECT_EQ(f.RealMax(), 3.5);
  EXPECT_EQ(f.RealMin(), -3.5);
  EXPECT_EQ(f.ImagMax(), 4.0);
  EXPECT_EQ(f.ImagMin(), 0.0);
  // A setter invalidates the cached extremes, unlike the direct write to FData below.
  f.SetRealSpec(2, 10.0);
  EXPECT_EQ(f.RealMax(), 10.0);
  f.FData[0] = 20.0;  // direct writes keep the cache until CalcMaxValues
  EXPECT_EQ(f.RealMax(), 10.0);
  f.CalcMaxValues();
  EXPECT_EQ(f.RealMax(), 20.0);
  f.ClearReal();
  EXPECT_EQ(f.RealMax(), 0.0);
  // Clearing one part must leave the extremes of the other intact.
  EXPECT_EQ(f.ImagMax(), 4.0);
  f.ClearImag();
  EXPECT_EQ(f.ImagMax(), 0.0);
  // NaN data: the transform spreads them, nothing crashes, extremes skip them
  f.SetRealSpec(3, std::nan(""));
  f.SetRealSpec(4, 1.0);
  f.Transform();
  EXPECT_TRUE(std::isnan(f.RealSpec(1)));
  // A NaN fails each comparison, so with no number among the real parts the search ends on its
  // start value, -1.7e308.
  EXPECT_EQ(f.RealMax(), -1.7e308);
  f.Clear();
  EXPECT_EQ(f.PowerMax(), 0.0);
}

TEST(FastFourier, DataVectorResizedFromOutsideIsRepaired) {
  TFastFourier f(nullptr);
  f.SetSpectrumSize(64);
  f.SetRealSpec(1, 2.0);
  f.FData.resize(10);
  // The 2.0 is still in FData[0], but with the wrong vector size the reading methods return 0
  // rather than index into it.
  EXPECT_EQ(f.RealSpec(1), 0.0);
  EXPECT_EQ(f.PowerSpec(1), 0.0);
  EXPECT_EQ(f.RMS(0, 32), 0.0);
  // Transform restores the size to 128 doubles and keeps the surviving values. The single 2.0 at
  // point 1 then spreads evenly, giving 2 at each point up to the last.
  f.Transform();
  ASSERT_EQ(f.FData.size(), 128u);
  EXPECT_EQ(f.RealSpec(64), 2.0);
  // One extra double makes the vector too long this time. The inverse trims it and gets the
  // impulse back: 64 * 2 / 64 = 2 at point 1.
  f.FData.push_back(1.0);
  f.InverseTransform();
  EXPECT_EQ(f.FData.size(), 128u);
  EXPECT_EQ(f.RealSpec(1), 2.0);
}

}  // namespace
