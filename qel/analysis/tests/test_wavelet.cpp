// TWavelet1D: the Haar example, the three border modes and the level loop
// against PyWavelets' periodization and the modes' definition
// (tests/data/wavelet_reference.txt), round trips, energy and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "qel/analysis/Qel_wavelet.h"
#include "qel/platform/Cpu.h"
#include "qel/analysis/tests/ReferenceFile.h"

namespace {

using namespace qel;

using test::ReferenceFile;

// Indexes are 1-based, so x[0] lands in Data(1). The size is set first; for a length SetSize
// refuses, it throws before any sample is written.
void Load(TWavelet1D& w, const std::vector<double>& x) {
  w.SetSize(static_cast<int32_t>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) w.SetData(static_cast<int32_t>(i + 1), x[i]);
}

// Fixes the output layout for later tests: sums come first, then differences. (1+2)/√2 and
// (3+4)/√2 fill elements 1 and 2, and (1-2)/√2 and (3-4)/√2 fill 3 and 4.
TEST(Wavelet, HaarExample) {
  TWavelet1D w(nullptr);
  w.SetOrder(1);
  Load(w, {1, 2, 3, 4});
  w.Transform(1);
  const double r2 = std::sqrt(2.0);
  EXPECT_NEAR(w.Data(1), 3 / r2, 1e-15);
  EXPECT_NEAR(w.Data(2), 7 / r2, 1e-15);
  EXPECT_NEAR(w.Data(3), -1 / r2, 1e-15);
  EXPECT_NEAR(w.Data(4), -1 / r2, 1e-15);
}

TEST(Wavelet, MatchesPyWaveletsAndModeDefinitions) {
  const auto& ref = ReferenceFile("wavelet_reference.txt");
  const auto& s = ref.at("signal");
  TWavelet1D w(nullptr);
  EXPECT_EQ(w.Order(), 2);
  EXPECT_EQ(w.SignalExtMode(), wseWrap);
  for (const int32_t p : {1, 2, 3}) {
    w.SetOrder(p);
    const std::string tag = std::to_string(p);
    // Order p has 2p low-pass coefficients, so the orders 1, 2 and 3 are compared over 2, 4 and 6
    // values.
    for (int32_t j = 0; j < 2 * p; ++j) EXPECT_NEAR(double(w.CoeffsLP()[j]), ref.at("filter_" + tag)[j], 1e-16);
    const std::pair<TWLSigExtMode, std::string> cases[] = {
        {wseWrap, "wrap_one_"}, {wseZeroPad, "zero_one_"}, {wseSymmetric, "sym_one_"}};
    for (const auto& [mode, key] : cases) {
      w.SetSignalExtMode(mode);
      Load(w, s);
      w.Transform(1);
      for (int32_t i = 0; i < 32; ++i) EXPECT_NEAR(w.Data(i + 1), ref.at(key + tag)[i], 1e-13) << key << p << " " << i;
    }
    // The mode loop ends on wseSymmetric, so wrapping has to be restored before the full transform
    // is compared with the wrapped reference.
    w.SetSignalExtMode(wseWrap);
    Load(w, s);
    // 32 is 2^5, so five levels shorten the smooth part through 16, 8, 4 and 2 down to one
    // element.
    w.Transform(5);
    double energy = 0, energy0 = 0;
    for (int32_t i = 0; i < 32; ++i) {
      EXPECT_NEAR(w.Data(i + 1), ref.at("wrap_full_" + tag)[i], 1e-13) << p << " " << i;
      energy += w.Data(i + 1) * w.Data(i + 1);
      energy0 += s[i] * s[i];
    }
    // With wrapping the transform is orthogonal, so the sum of squares is kept. The tolerance
    // scales with the signal's own energy.
    EXPECT_NEAR(energy, energy0, 1e-13 * energy0);
    w.InverseTransform(5);
    for (int32_t i = 0; i < 32; ++i) EXPECT_NEAR(w.Data(i + 1), s[i], 1e-14);
  }
}

TEST(Wavelet, KernelPathsGiveTheSameBits) {
  std::vector<double> x(1 << 11);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.37 * i) * (1 + 0.001 * i);
  for (const int32_t p : {1, 2, 3}) {
    for (const TWLSigExtMode mode : {wseWrap, wseZeroPad, wseSymmetric}) {
      std::vector<double> out[2];
      for (const bool portable : {false, true}) {
        // The optional is declared inside the loop body, so the forced state ends with each pass
        // and cannot leak into the next mode or order. It is set before the transform object is
        // built.
        std::optional<TForcePortableKernels> force;
        if (portable) force.emplace();
        TWavelet1D w(nullptr);
        w.SetOrder(p);
        w.SetSignalExtMode(mode);
        Load(w, x);
        w.Transform(11);
        for (int32_t i = 1; i <= w.Size(); ++i) out[portable].push_back(w.Data(i));
      }
      // Both vectors are compared exactly, without a tolerance: index 0 holds the default kernels,
      // index 1 the portable ones.
      EXPECT_EQ(out[0], out[1]) << p << " " << int(mode);
    }
  }
}

TEST(Wavelet, LevelLoopAndRoundTrips) {
  TWavelet1D w(nullptr);
  for (const int32_t p : {1, 2, 3}) {
    w.SetOrder(p);
    std::vector<double> x(1 << 12);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * i * i) + 0.001 * i;
    Load(w, x);
    w.Transform(12);
    w.InverseTransform(12);
    double err = 0;
    for (size_t i = 0; i < x.size(); ++i) err = std::max(err, std::abs(w.Data(int32_t(i + 1)) - x[i]));
    EXPECT_LT(err, 1e-13) << p;
    // more levels than the size allows stop at length 1 (forward) and N (inverse)
    w.Transform(100);
    // The data is not reloaded after the first round trip, so this second one starts from restored
    // values and still has to come back to x.
    w.InverseTransform(100);
    for (size_t i = 0; i < x.size(); i += 97) EXPECT_NEAR(w.Data(int32_t(i + 1)), x[i], 1e-13);
    // one level each way does not restore: the inverse starts at length 2
    Load(w, x);
    w.Transform(1);
    // With 4096 samples the forward level works on the full length while the inverse level works
    // on length 2, so most of the signal stays transformed.
    w.InverseTransform(1);
    double diff = 0;
    for (size_t i = 0; i < x.size(); ++i) diff = std::max(diff, std::abs(w.Data(int32_t(i + 1)) - x[i]));
    EXPECT_GT(diff, 0.1) << p;
    // Level 0 counts as 1, SingleStep is one step over everything
    Load(w, x);
    w.Transform(0);
    TWavelet1D v(nullptr);
    v.SetOrder(p);
    Load(v, x);
    v.SingleStep(false);
    for (int32_t i = 1; i <= 4096; i += 101) EXPECT_EQ(w.Data(i), v.Data(i));
  }
}

// Detail filters sum to zero, so a constant gives zero wherever the filter lies inside the data.
// Order 3 uses six coefficients in steps of two; just the first two details, elements 9 and 10,
// take in padded zeros.
TEST(Wavelet, ZeroPadDetailsOfAConstantOnlyAtTheBorder) {
  TWavelet1D w(nullptr);
  w.SetOrder(3);
  w.SetSignalExtMode(wseZeroPad);
  Load(w, std::vector<double>(16, 1.0));
  w.Transform(1);
  EXPECT_GT(std::abs(w.Data(9)), 1e-3);
  EXPECT_GT(std::abs(w.Data(10)), 1e-3);
  for (int32_t i = 11; i <= 16; ++i) EXPECT_NEAR(w.Data(i), 0.0, 1e-15) << i;
}

TEST(Wavelet, PartialStepOnASubrange) {
  TWavelet1D w(nullptr);
  w.SetOrder(1);
  EXPECT_THROW(Load(w, {5, 1, 2, 3, 4, 9}), EQELWaveletError);
  EXPECT_EQ(w.Size(), 256);
  Load(w, {5, 1, 2, 3, 4, 9, 0, 0});
  // Length 4 at offset 1 covers elements 2 to 5, the values 1, 2, 3, 4. They give the Haar sums
  // 3/√2 and 7/√2, while the neighbours 5 and 9 stay as they were.
  w.PartialWLT(4, 1, false);
  const double r2 = std::sqrt(2.0);
  EXPECT_EQ(w.Data(1), 5.0);
  EXPECT_NEAR(w.Data(2), 3 / r2, 1e-15);
  EXPECT_NEAR(w.Data(3), 7 / r2, 1e-15);
  EXPECT_EQ(w.Data(6), 9.0);
  // ranges that leave the data do nothing
  const std::vector<double> before = {w.Data(1), w.Data(2), w.Data(8)};
  // Offset 1 plus length 8 passes the end, offset -1 starts before the data, and length 1 has no
  // pair to filter.
  w.PartialWLT(8, 1, false);
  w.PartialWLT(4, -1, true);
  w.PartialWLT(1, 0, false);
  EXPECT_EQ(w.Data(1), before[0]);
  EXPECT_EQ(w.Data(2), before[1]);
  EXPECT_EQ(w.Data(8), before[2]);
}

TEST(Wavelet, FailuresLeaveTheObjectUnchanged) {
  TWavelet1D w(nullptr);
  w.SetName("Wl");
  Load(w, {1, 2, 3, 4});
  // Valid orders are 1 to 3; these values lie on both sides of that range. ADD_FAILURE reports a
  // value that was accepted without a throw.
  for (const int32_t bad : {0, 4, -1}) {
    try {
      w.SetOrder(bad);
      ADD_FAILURE() << bad;
    } catch (const EQELWaveletError& e) {
      EXPECT_EQ(e.Message(), "Component \"Wl\": invalid order of Daubechies wavelet family");
    }
  }
  EXPECT_EQ(w.Order(), 2);
  EXPECT_EQ(w.CoeffsLP().size(), 4u);
  // 1 << 24 is a power of two and is refused as well, so the length also has an upper limit,
  // reported with the same message.
  for (const int32_t bad : {100, 0, -4, (1 << 24) + 1, 1 << 24}) {
    try {
      w.SetSize(bad);
      ADD_FAILURE() << bad;
    } catch (const EQELWaveletError& e) {
      EXPECT_EQ(e.Message(), "Component \"Wl\": data length must be power of 2");
    }
  }
  EXPECT_EQ(w.Size(), 4);
  EXPECT_EQ(w.Data(3), 3.0);
  // Element 0 and element 5 lie outside the four loaded samples. Reading them yields 0 instead of
  // throwing, and the write to element 5 must not throw either.
  EXPECT_EQ(w.Data(0), 0.0);
  EXPECT_EQ(w.Data(5), 0.0);
  w.SetData(5, 7.0);
  // NaN spreads through the filters, nothing else happens
  w.SetData(2, std::nan(""));
  w.Transform(2);
  EXPECT_TRUE(std::isnan(w.Data(1)));
  w.InverseTransform(2);
  // Size 1 changes nothing
  w.SetSize(1);
  // The shortest step works on two elements, so a single value passes through both directions
  // untouched.
  w.SetData(1, 2.5);
  w.Transform(3);
  w.InverseTransform(3);
  EXPECT_EQ(w.Data(1), 2.5);
  w.Clear();
  EXPECT_EQ(w.Data(1), 0.0);
}

}  // namespace
