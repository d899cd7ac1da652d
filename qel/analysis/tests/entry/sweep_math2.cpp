// Sweep cases of Qel_math2 (filters, convolution, least squares,
// eigenvectors, clustering, curve fitting, geometry), TKohonen, TFastFourier
// and TWavelet1D (qel/numerics/tests/entry/Sweep.h).
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel/analysis/Qel_fourier.h"
#include "qel/analysis/Qel_kohonen.h"
#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/Qel_sline.h"
#include "qel/analysis/Qel_wavelet.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/tests/entry/Sweep.h"
#include "qel/platform/Classes.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/Streams.h"
#include "qel/platform/StringList.h"
#include "qel/platform/System.h"
#include "qel/platform/TextFile.h"

using namespace qel;
using qel::test::sweep::TRun;

namespace {

// A small matrix whose element (c, r) is f(c, r).
template <class F>
void Fill(TMatrix& m, int32_t cols, int32_t rows, F f) {
  // The size is set before the first write. Both indices count from 1 and the column comes first,
  // so f is called as f(1, 1), f(1, 2) and so on down a column before the next column starts.
  m.Resize(cols, rows);
  for (int32_t c = 1; c <= cols; ++c)
    for (int32_t r = 1; r <= rows; ++r) m.SetVal(c, r, f(c, r));
}

// Six observations of three variables, not collinear.
void Data(TMatrix& m) {
  // Rows are observations and columns are variables. The squared r makes the phase step uneven
  // from row to row; element (1, 1) is sin(2.0) + 0.1, about 1.009. Changing the formula changes
  // the input of the cases that call Data(), from least squares to clustering.
  Fill(m, 3, 6, [](int32_t c, int32_t r) { return std::sin(1.3 * c + 0.7 * r * r) + c * 0.1 * r; });
}

// Copies a zero-based list into a one-based vector: x[0] lands at position 1. The vector takes the
// length of the list, so callers need no Resize of their own for inputs.
void Vec(TVector& v, const std::vector<double>& x) {
  v.Resize(static_cast<int32_t>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) v.SetVal(static_cast<int32_t>(i + 1), x[i]);
}

// The twenty values are the numbers 1 to 20 out of order, and the first sixteen are exactly 1 to
// 16. The Fourier and wavelet inputs use only those sixteen, with sum 136 and mean 8.5. Shortening
// the list below 20 would break the ranges passed to the filters.
const std::vector<double> Signal = {1, 3, 2, 5, 4, 6, 8, 7, 9, 12, 10, 11, 15, 13, 14, 16, 18, 17, 20, 19};

// A curve fit of eight positive pairs near a parabola.
std::unique_ptr<TCurveFit> Pairs() {
  // A null owner means that no component list holds the object; the returned pointer alone decides
  // when it dies.
  auto cf = std::make_unique<TCurveFit>(nullptr);
  // The last term repeats 0.1, 0.2, 0 and keeps the points slightly off the parabola: y is 2.85 at
  // x = 1, 4.2 at x = 2 and 5.75 at x = 3. Every x and y is above zero, which the fits that take
  // logarithms or reciprocals depend on, and y rises strictly with x.
  for (int i = 1; i <= 8; ++i) cf->EnterStatValue(i, 2 + 0.5 * i + 0.25 * i * i + ((i * 7) % 3) * 0.1);
  return cf;
}

// Writes the count before the pairs, so a lost or added pair shows up at once, and then four
// figures derived from the pairs. A case that changes the pairs therefore also records whether the
// derived figures followed.
void Output(TRun& Run, const TCurveFit& cf) {
  Run.Output(cf.NumData());
  for (int32_t i = 1; i <= cf.NumData(); ++i) Run.Output(cf.DataX(i)), Run.Output(cf.DataY(i));
  Run.Output(cf.MeanX()), Run.Output(cf.MeanY()), Run.Output(cf.StdDevDiff()), Run.Output(cf.CorrCoeff());
}

using TPoints = std::vector<TPointDouble>;
TPoints Polygon() { return {{0, 0}, {4, 0}, {4, 0}, {5, 2}, {6, 4}, {3, 6}, {1, 5}, {2, 3}, {0, 0.5}}; }

// The leading count separates an empty list from a missing one and keeps lists of different length
// apart.
void Output(TRun& Run, const TPoints& p) {
  Run.Output(p.size());
  for (const TPointDouble& q : p) Run.Output(q.X), Run.Output(q.Y);
}

// The outer index is x, so each inner array written here is one column of the image.
void Output(TRun& Run, const TDouble2DArray& a) {
  Run.Output(a.size());
  for (const auto& col : a) Run.Output(col);
}

TDouble2DArray Image() {
  // Six columns of five rows: with unequal sides, a routine that swaps x and y cannot produce the
  // same result by accident.
  TDouble2DArray a(6, TDoubleArray(5));
  // The remainder keeps the values between 0 and 10 while breaking up any smooth slope; a[3][2] is
  // (21 + 6) % 11 = 5. The arithmetic is done in integers and converted to double only at the end,
  // so the values are exact.
  for (size_t x = 0; x < a.size(); ++x)
    for (size_t y = 0; y < a[x].size(); ++y) a[x][y] = static_cast<double>((x * 7 + y * 3) % 11);
  return a;
}

// A folder of its own for the cases that read or write files, made and
// removed outside the call.
struct TFolder {
  // Stays empty when the folder could not be created, and the destructor uses that to decide
  // whether there is anything to remove.
  std::string Path;
  TFolder() {
    // A TMPDIR that is unset and one that is set to an empty string are treated alike; both fall
    // back to /tmp.
    const char* tmp = getenv("TMPDIR");
    // mkdtemp overwrites the six trailing X characters in place, so the pattern has to be a
    // writable string and has to end in them. The finished name is copied to Path only on success.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sweep_math2_XXXXXX";
    if (mkdtemp(pattern.data())) Path = pattern;
  }
  ~TFolder() {
    std::error_code ec;
    // The overload with an error code reports a failed removal through ec instead of throwing,
    // which matters because an exception leaving a destructor would end the program.
    if (!Path.empty()) std::filesystem::remove_all(Path, ec);
  }
  std::string File(const char* Name) const { return Path + "/" + Name; }
};

// The bytes of a file the call wrote (it may have written none).
void OutputFile(TRun& Run, const std::string& Name) {
  // An error while looking the file up also makes exists return false, so it is reported in the
  // same way as an absent file.
  std::error_code ec;
  if (!std::filesystem::exists(Name, ec)) {
    // The marker keeps a file that was never written apart from one that was written but is empty.
    Run.Output("no file");
    return;
  }
  TMemoryStream written;
  written.LoadFromFile(Name);
  Run.Bytes(written.Memory(), static_cast<size_t>(written.Size()));
}

// Sizes and step count come first, since they set the bounds of the weight loops. The weights
// follow with the input index running fastest, then y, then x, all counted from 1.
void Output(TRun& Run, const TKohonen& k) {
  Run.Output(k.SizeX()), Run.Output(k.SizeY()), Run.Output(k.NrOfInSens()), Run.Output(k.CurStep());
  for (int32_t x = 1; x <= k.SizeX(); ++x)
    for (int32_t y = 1; y <= k.SizeY(); ++y)
      for (int32_t w = 1; w <= k.NrOfInSens(); ++w) Run.Output(k.GetWeight(x, y, w));
  // A map without training data returns null here, so the matrix is written only if there is one.
  if (k.TrainData()) Run.Output(*k.TrainData());
}

// A map of 3 x 2 cells on 5 objects of two inputs, its weights drawn after
// the generator was seeded.
std::unique_ptr<TKohonen> Map() {
  // RandSeed is global and shared by the cases. Setting it before the map is constructed makes the
  // draws repeatable whatever ran before. It also means that a call of Map() discards a seed set
  // earlier by the caller.
  RandSeed = 17;
  auto k = std::make_unique<TKohonen>(nullptr);
  TMatrix d(nullptr);
  // Element (1, 1) is 1.5 + 0.25 = 1.75 and element (2, 5) is 3 + 6.25 = 9.25. The two columns
  // differ by a constant 1.5, so both inputs have the same spread.
  Fill(d, 2, 5, [](int32_t c, int32_t r) { return c * 1.5 + r * r * 0.25; });
  // The grid size and the data are set before the weights are drawn, so that the random weights
  // belong to the final shape of 3 x 2 cells with two inputs each.
  k->SetSizeX(3);
  k->SetSizeY(2);
  k->SetDataMat(&d);
  k->SetNrOfTrnSteps(4);
  k->SetWeigtsToRandom();
  return k;
}

// Writes the raw data and then the power values from index 0 up to and including half the spectrum
// size; a size of 16 would give nine values. Even a size of zero reads index 0 once.
void Output(TRun& Run, const TFastFourier& f) {
  Run.Output(f.FData);
  for (int32_t k = 0; k <= f.SpectrumSize() / 2; ++k) Run.Output(f.GetPowerSpec(k));
}

std::unique_ptr<TFastFourier> Fourier() {
  auto f = std::make_unique<TFastFourier>(nullptr);
  // The length is set before any value is written. The loop then shifts from the one-based
  // positions of the transform to the zero-based Signal.
  f->SetNumData(16);
  for (int32_t i = 1; i <= 16; ++i) f->SetRealVal(i, Signal[static_cast<size_t>(i - 1)]);
  return f;
}

std::unique_ptr<TWavelet1D> Wavelet() {
  auto w = std::make_unique<TWavelet1D>(nullptr);
  // Sixteen is a power of two, so the data can be halved repeatedly down to one value, which
  // wavelet levels rely on.
  w->SetNumData(16);
  for (int32_t i = 1; i <= 16; ++i) w->SetDataVal(i, Signal[static_cast<size_t>(i - 1)]);
  return w;
}

// Only the data values are written, without a count or the filter coefficients; a case about the
// coefficients has to output them itself.
void Output(TRun& Run, const TWavelet1D& w) {
  for (int32_t i = 1; i <= w.Size(); ++i) Run.Output(w.GetDataVal(i));
}

}  // namespace

// ---- smoothing and filters ----

#define QEL_SWEEP_SMOOTHER(Name, Window)                     \
  QEL_SWEEP("qel::" #Name) {                                 \
    TVector x(nullptr), y(nullptr);                          \
    Vec(x, Signal);                                          \
    y.Resize(20);                                            \
    Run.Call([&] { Name(&x, 2, 19, &y, Window); });          \
    Run.Output(y);                                           \
  }
// In these cases the output vector is sized to 20 beforehand, while the range passed is 2 to 19,
// so positions 1 and 20 of y lie outside it. The inputs are built before Run.Call and the results
// written after it, which keeps the lambda down to the entry itself. The window lengths are odd,
// giving each window a middle point.
QEL_SWEEP_SMOOTHER(MovingAverageSmooth, 5)
QEL_SWEEP_SMOOTHER(WeightedAverageSmooth, 5)
QEL_SWEEP_SMOOTHER(MovingMedianSmooth, 5)
QEL_SWEEP_SMOOTHER(PolynomialSmooth, 7)
QEL_SWEEP_SMOOTHER(FirstDeriv, 5)
QEL_SWEEP_SMOOTHER(SecondDeriv, 5)

QEL_SWEEP("qel::MovingKernelFilter") {
  // Unlike in the smoothing cases, y is passed without a size and the range covers the whole
  // signal, 1 to 20.
  TVector x(nullptr), y(nullptr), k(nullptr);
  Vec(x, Signal);
  // The three weights add up to 1, so a constant signal would keep its level wherever the whole
  // kernel fits.
  Vec(k, {0.25, 0.5, 0.25});
  Run.Call([&] { MovingKernelFilter(&x, 1, 20, &y, &k); });
  Run.Output(y);
}

// The variable arguments sit in the middle of the call, so one macro serves kernels with one value
// and kernels with two: the band-stop line becomes CalcSincBSKernel(9, 0.1, 0.3, 1, &k).
#define QEL_SWEEP_SINC(Name, ...)                              \
  QEL_SWEEP("qel::" #Name) {                                   \
    TVector k(nullptr);                                        \
    Run.Call([&] { Name(9, __VA_ARGS__, 1, &k); });            \
    Run.Output(k);                                             \
  }
QEL_SWEEP_SINC(CalcSincLPKernel, 0.2)
QEL_SWEEP_SINC(CalcSincHPKernel, 0.2)
QEL_SWEEP_SINC(CalcSincBSKernel, 0.1, 0.3)
QEL_SWEEP_SINC(CalcSincBPKernel, 0.1, 0.3)

QEL_SWEEP("qel::CalcChebFilterCoeffs") {
  TMatrix c(nullptr);
  double a0 = 0;
  // The result comes in two parts, a0 by reference and the rest in the matrix; ChebychevFilter
  // needs both, so both are written.
  Run.Call([&] { CalcChebFilterCoeffs(4, false, 0.1, 0.5, a0, &c); });
  Run.Output(a0);
  Run.Output(c);
}

QEL_SWEEP("qel::ChebychevFilter") {
  TMatrix c(nullptr);
  double a0 = 0;
  // The coefficients are computed outside the call, so that only the filtering runs inside it. a0
  // and c have to come from the same computation. The fourth argument is 0 here, against 0.5 in
  // the case above.
  CalcChebFilterCoeffs(4, false, 0.1, 0, a0, &c);
  TVector x(nullptr), y(nullptr);
  Vec(x, Signal);
  y.Resize(20);
  Run.Call([&] { ChebychevFilter(&x, 1, 20, &y, a0, &c); });
  Run.Output(y);
}

QEL_SWEEP("qel::CreateGaussianPeaks") {
  TDoubleArray curve(12);
  const TPeakParamsList peaks = {{4, 2, 1}, {9, 1.5, 0.5}};
  int32_t r = 0;
  Run.Call([&] { r = CreateGaussianPeaks(peaks, curve); });
  Run.Output(r);
  Run.Output(curve);
}

QEL_SWEEP("qel::CreateSigmoidArray") {
  TDoubleArray curve(12);
  int32_t r = 0;
  Run.Call([&] { r = CreateSigmoidArray(curve, 0.8, 1, 3, 6); });
  Run.Output(r);
  Run.Output(curve);
}

// ---- convolution and matrix utilities ----

QEL_SWEEP("qel::KernelConvolve") {
  // The weights add up to zero, so a flat area gives 0. At x = 1, y = 1 the plain weighted sum is
  // 3 + 6 + 7 + 2 - 4 * 10 = -22. The kernel is symmetric, so turning it round, as a strict
  // convolution does, changes nothing.
  const TDouble2DArray k = {{0, 1, 0}, {1, -4, 1}, {0, 1, 0}}, data = Image();
  TDouble2DArray out;
  int32_t r = 0;
  Run.Call([&] { r = KernelConvolve(k, data, out, {}); });
  Run.Output(r);
  Output(Run, out);
}

QEL_SWEEP("qel::ApplyCompassKernel") {
  const TDouble2DArray data = Image();
  TDouble2DArray out;
  int32_t r = 0;
  Run.Call([&] { r = ApplyCompassKernel(3, data, out, {}); });
  Run.Output(r);
  Output(Run, out);
}

QEL_SWEEP("qel::ApplyKirschKernel") {
  const TDouble2DArray data = Image();
  TDouble2DArray out;
  int32_t r = 0;
  Run.Call([&] { r = ApplyKirschKernel(5, data, out, {}); });
  Run.Output(r);
  Output(Run, out);
}

QEL_SWEEP("qel::Gauss2D") {
  // The array is given its size of 5 by 4 before the call, with unequal sides so that swapped axes
  // would show.
  TDouble2DArray k(5, TDoubleArray(4));
  int32_t r = 0;
  Run.Call([&] { r = Gauss2D(3, 2, 1.5, 2, k); });
  Run.Output(r);
  Output(Run, k);
}

QEL_SWEEP("qel::PseudoInverse") {
  TMatrix a(nullptr), p(nullptr);
  Data(a);
  bool ok = false;
  Run.Call([&] { ok = PseudoInverse(&a, &p, 0); });
  Run.Output(ok);
  Run.Output(p);
}

QEL_SWEEP("qel::MahalanobisDistance") {
  TVector x(nullptr), y(nullptr);
  Vec(x, {1, 2, 3});
  Vec(y, {0.5, 2.5, 1});
  TMatrix c(nullptr);
  // The matrix is symmetric and each diagonal element, 2, exceeds the 0.5 that the rest of its row
  // adds up to. It is therefore positive definite and has an inverse. The difference of the two
  // vectors is (0.5, -0.5, 2).
  Fill(c, 3, 3, [](int32_t i, int32_t j) { return i == j ? 2.0 : 0.25; });
  double d = 0;
  Run.Call([&] { d = MahalanobisDistance(&x, &y, &c); });
  Run.Output(d);
}

QEL_SWEEP("qel::CalcImgCorrelation") {
  TBitmap a(6, 5), b(6, 5);
  for (int32_t x = 0; x < 6; ++x)
    for (int32_t y = 0; y < 5; ++y) {
      // Two color channels are packed into one value. The low byte reaches at most 200 + 28 = 228
      // here and 175 + 44 = 219 in the second image, so it never spills into the next byte, which
      // starts at bit 8.
      a.SetPixel(x, y, static_cast<TColor>((x * 40 + y * 7) | ((y * 30) << 8)));
      b.SetPixel(x, y, static_cast<TColor>((x * 35 + y * 11) | ((x * 20) << 8)));
    }
  double r = 0;
  // The two rectangles have the same size and are shifted by one pixel in each direction. Their
  // largest coordinates, 5 and 4, are still valid pixels of the 6 x 5 images, whether or not the
  // far edge counts as part of a rectangle.
  Run.Call([&] { r = CalcImgCorrelation(&a, &b, TRect{0, 0, 4, 3}, TRect{1, 1, 5, 4}, icmHue); });
  Run.Output(r);
}

QEL_SWEEP("qel::CheckParanthInExp") {
  int32_t r = 0;
  // The expression opens four parentheses and closes three, so the check has an imbalance to find
  // near the end.
  Run.Call([&] { r = CheckParanthInExp("(a + (b * c)) - ((d)"); });
  Run.Output(r);
}

// ---- least squares ----

QEL_SWEEP("qel::SVDSolve") {
  TMatrix a(nullptr);
  Data(a);
  TVector b(nullptr), x(nullptr), s(nullptr);
  // One right-hand value for each of the six rows of the matrix. x and s are sized to three, one
  // for each column.
  Vec(b, {1, 2, 0.5, 3, 2.5, 1.5});
  x.Resize(3);
  s.Resize(3);
  bool ok = false, near = false;
  Run.Call([&] { ok = SVDSolve(&a, &b, &x, &s, near); });
  // The matrix is written along with the solution because the routine receives it through a
  // pointer; a change to what it leaves in there is recorded too.
  Run.Output(ok), Run.Output(near), Run.Output(a), Run.Output(x), Run.Output(s);
}

QEL_SWEEP("qel::SVDBackSubst") {
  TMatrix u(nullptr), v(nullptr);
  Data(u);
  TVector w(nullptr);
  // The decomposition is made outside the call. The matrix u goes in as data and is passed on
  // afterwards as the left factor, so u, v and w have to be kept together and in this order.
  SingValDecomp(&u, &v, &w);
  TVector b(nullptr), x(nullptr), s(nullptr);
  Vec(b, {1, 2, 0.5, 3, 2.5, 1.5});
  x.Resize(3);
  s.Resize(3);
  bool ok = false;
  Run.Call([&] { ok = SVDBackSubst(&u, &v, &w, &b, &x, &s); });
  Run.Output(ok), Run.Output(x), Run.Output(s);
}

QEL_SWEEP("qel::SingValDecomp") {
  TMatrix a(nullptr), v(nullptr);
  Data(a);
  TVector w(nullptr);
  Run.Call([&] { SingValDecomp(&a, &v, &w); });
  Run.Output(a), Run.Output(v), Run.Output(w);
}

QEL_SWEEP("qel::SingValEquSolve") {
  TMatrix u(nullptr), v(nullptr);
  Data(u);
  TVector w(nullptr);
  SingValDecomp(&u, &v, &w);
  TVector b(nullptr), x(nullptr), s(nullptr);
  Vec(b, {1, 2, 0.5, 3, 2.5, 1.5});
  // x and s are handed over without a size here, whereas the SVDBackSubst case sizes them to three
  // first.
  Run.Call([&] { SingValEquSolve(&u, &v, &w, &b, &x, &s); });
  Run.Output(x), Run.Output(s);
}

QEL_SWEEP("qel::MultiLinReg") {
  TMatrix a(nullptr);
  Data(a);
  TVector y(nullptr), b(nullptr), s(nullptr);
  Vec(y, {1, 2, 0.5, 3, 2.5, 1.5});
  bool ok = false, near = false;
  Run.Call([&] { ok = MultiLinReg(&a, &y, &b, &s, near); });
  Run.Output(ok), Run.Output(near), Run.Output(b), Run.Output(s);
}

QEL_SWEEP("qel::RidgeReg") {
  TMatrix a(nullptr);
  Data(a);
  TVector y(nullptr), b(nullptr), f(nullptr);
  Vec(y, {1, 2, 0.5, 3, 2.5, 1.5});
  bool ok = false, near = false;
  Run.Call([&] { ok = RidgeReg(&a, &y, 0.1, &b, &f, near); });
  Run.Output(ok), Run.Output(near), Run.Output(b), Run.Output(f);
}

QEL_SWEEP("qel::RidgeRegStd") {
  TMatrix a(nullptr);
  Data(a);
  TVector y(nullptr), b(nullptr), i(nullptr), m(nullptr), s(nullptr);
  Vec(y, {1, 2, 0.5, 3, 2.5, 1.5});
  bool ok = false, near = false;
  Run.Call([&] { ok = RidgeRegStd(&a, &y, 0.1, &b, &i, &m, &s, near); });
  Run.Output(ok), Run.Output(near), Run.Output(b), Run.Output(i), Run.Output(m), Run.Output(s);
}

QEL_SWEEP("qel::SimPLS") {
  TMatrix x(nullptr), y(nullptr), r(nullptr), t(nullptr), p(nullptr), q(nullptr), u(nullptr), v(nullptr), b(nullptr);
  Data(x);
  // Two responses on the same six rows as x; the row counts of the two matrices have to agree. The
  // lambda's k is the row, and element (1, 1) is cos(0.9) + 1, about 1.62.
  Fill(y, 2, 6, [](int32_t c, int32_t k) { return std::cos(0.9 * c * k) + k; });
  TVector xm(nullptr), ym(nullptr);
  Run.Call([&] { SimPLS(&x, &y, 2, true, &r, &t, &p, &q, &u, &v, &xm, &ym, &b); });
  Run.Output(r), Run.Output(t), Run.Output(p), Run.Output(q), Run.Output(u), Run.Output(v), Run.Output(xm),
      Run.Output(ym), Run.Output(b);
}

QEL_SWEEP("qel::VertexCompAnalysis") {
  TMatrix d(nullptr), e(nullptr), p(nullptr);
  Data(d);
  TIntVector ix(nullptr);
  // Seeding directly before the call fixes any random draws made inside it, independent of the
  // cases that ran earlier.
  RandSeed = 5;
  Run.Call([&] { VertexCompAnalysis(&d, 2, false, &e, &ix, &p); });
  Run.Output(e), Run.Output(ix), Run.Output(p);
}

// ---- covariance and eigenvectors ----

QEL_SWEEP("qel::CalcCovar") {
  TMatrix d(nullptr), c(nullptr);
  Data(d);
  c.Resize(3, 3);
  bool ok = false;
  Run.Call([&] { ok = CalcCovar(&d, &c, 0, 0, 0, 0, 2); });
  Run.Output(ok), Run.Output(c);
}

QEL_SWEEP("qel::CalcEigVec") {
  TMatrix a(nullptr);
  // The diagonal is 4, 5, 6 and the other elements are 1/3, 1/4 and 1/5. As c + r does not depend
  // on the order, the matrix is symmetric and its eigenvalues are real.
  Fill(a, 3, 3, [](int32_t c, int32_t r) { return c == r ? 3.0 + c : 1.0 / (c + r); });
  bool ok = false;
  Run.Call([&] { ok = CalcEigVec(&a); });
  // The eigenvectors are fetched through free functions instead of an object, so the result is
  // shared state that another computation can replace. It has to be read before the next one runs.
  // The second index starts at 0, which gives four values for each i.
  Run.Output(ok), Run.Output(a), Run.Output(GetEigenSize());
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 0; j <= 3; ++j) Run.Output(GetEigenResult(i, j));
}

QEL_SWEEP("qel::CalcPrincComp") {
  TMatrix d(nullptr);
  Data(d);
  bool ok = false;
  // The ranges 1 to 3 and 1 to 6 cover the three columns and six rows of the data completely.
  Run.Call([&] { ok = CalcPrincComp(&d, 1, 3, 1, 6, 1, true); });
  Run.Output(ok), Run.Output(GetEigenSize());
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 0; j <= 3; ++j) Run.Output(GetEigenResult(i, j));
}

QEL_SWEEP("qel::RemoveEigenMatrix") {
  TMatrix a(nullptr);
  Fill(a, 2, 2, [](int32_t c, int32_t r) { return c == r ? 2.0 : 0.5; });
  // Creates a shared eigenvector result first, so that the removal has something to act on; the
  // size read afterwards shows what is left.
  CalcEigVec(&a);
  Run.Call([&] { RemoveEigenMatrix(); });
  Run.Output(GetEigenSize());
}

QEL_SWEEP("qel::CalcRanks") {
  TVector x(nullptr), r(nullptr);
  // The values 1, 3 and 5 each occur twice. In sorted order they take places 1 and 2, 4 and 5, and
  // 7 and 8, so three separate ties have to be handled.
  Vec(x, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3});
  double ties = 0;
  Run.Call([&] { ties = CalcRanks(&x, &r); });
  Run.Output(ties), Run.Output(r);
}

// ---- nearest neighbours and clustering ----

QEL_SWEEP("qel::FindNearestNeighbors") {
  TMatrix d(nullptr), knn(nullptr);
  Data(d);
  // Three rows match the three neighbors asked for. This matrix is sized in advance, while ix and
  // dist in the next case are not.
  knn.Resize(2, 3);
  TVector p(nullptr);
  Vec(p, {0.2, -0.3, 0.5});
  Run.Call([&] { FindNearestNeighbors(3, &d, 1, 6, &p, &knn, {}); });
  Run.Output(knn);
}

QEL_SWEEP("qel::FindNearestNeighbors") {
  TMatrix d(nullptr), pts(nullptr), dist(nullptr);
  Data(d);
  // Two query points of three coordinates, one per row. This form of the function takes several
  // points at once and returns indices and distances in separate matrices.
  Fill(pts, 3, 2, [](int32_t c, int32_t r) { return 0.3 * c - 0.2 * r; });
  TIntMatrix ix(nullptr);
  Run.Call([&] { FindNearestNeighbors(2, &d, 1, 6, &pts, &ix, &dist); });
  Run.Output(ix), Run.Output(dist);
}

QEL_SWEEP("qel::EstimateByKNN") {
  TMatrix d(nullptr);
  Data(d);
  TVector t(nullptr), p(nullptr);
  Vec(t, {1, 2, 0.5, 3, 2.5, 1.5});
  Vec(p, {0.2, -0.3, 0.5});
  double e = 0, m = 0;
  Run.Call([&] { EstimateByKNN(&d, &t, 4, kwmGauss, 1.5, &p, e, m); });
  Run.Output(e), Run.Output(m);
}

QEL_SWEEP("qel::MeanDistanceKNN") {
  TMatrix d(nullptr);
  Data(d);
  TVector m(nullptr);
  m.Resize(6);
  Run.Call([&] { MeanDistanceKNN(&d, 2, 1, 6, &m); });
  Run.Output(m);
}

QEL_SWEEP("qel::FindCenters") {
  TMatrix d(nullptr), c(nullptr);
  Data(d);
  // Three columns for the variables and two rows for the two centers requested.
  c.Resize(3, 2);
  double m = 0;
  Run.Call([&] { FindCenters(&d, 1, 6, 2, &c, m); });
  Run.Output(c), Run.Output(m);
}

QEL_SWEEP("qel::kMeansClustering") {
  TMatrix d(nullptr), c(nullptr);
  Data(d);
  TIntVector ix(nullptr), size(nullptr);
  double r = 0;
  Run.Call([&] { r = kMeansClustering(&d, 0, 0, 2, 3, &c, &ix, &size); });
  Run.Output(r), Run.Output(c), Run.Output(ix), Run.Output(size);
}

QEL_SWEEP("qel::AgglomClustering") {
  TMatrix d(nullptr);
  Data(d);
  TIntMatrix link(nullptr);
  // Joining six objects into a single cluster takes five merges, as each one lowers the number of
  // clusters by one.
  TVector dist(nullptr), pos(nullptr);
  int32_t r = 0;
  Run.Call([&] { r = AgglomClustering(nullptr, &d, dmEuclid, cmWard, 0.5, &link, &dist, &pos, {}, {}); });
  Run.Output(r), Run.Output(link), Run.Output(dist), Run.Output(pos);
}

QEL_SWEEP("qel::CalcGaussKernel") {
  TVector a(nullptr), b(nullptr);
  Vec(a, {1, 2, 3});
  // The differences are -0.5, 1 and 1, so the squared distance that a Gaussian kernel works from
  // is 2.25.
  Vec(b, {1.5, 1, 2});
  double g = 0;
  Run.Call([&] { g = CalcGaussKernel(&a, &b, 2); });
  Run.Output(g);
}

QEL_SWEEP("qel::CalcGaussKernelMat") {
  TVector a(nullptr);
  Vec(a, {1, 2, 3});
  TMatrix d(nullptr);
  Data(d);
  double g = 0;
  Run.Call([&] { g = CalcGaussKernelMat(&a, &d, 4, 2); });
  Run.Output(g);
}

// ---- geometry ----

QEL_SWEEP("qel::ReducePolygon") {
  // The copy is not const because the function shortens the list in place; the returned number and
  // the remaining points are both recorded.
  TPoints p = Polygon();
  int32_t n = 0;
  Run.Call([&] { n = ReducePolygon(p); });
  Run.Output(n);
  Output(Run, p);
}

QEL_SWEEP("qel::PointIsInsidePolygon") {
  const TPoints p = Polygon();
  bool in = false;
  // The point lies inside: a ray from it to the right meets the outline once, at x = 5.5 on the
  // edge from (5, 2) to (6, 4).
  Run.Call([&] { in = PointIsInsidePolygon(3, 3, p); });
  Run.Output(in);
}

QEL_SWEEP("qel::PolygonArea") {
  const TPoints p = Polygon();
  double a = 0;
  int32_t crossings = 0;
  Run.Call([&] { a = PolygonArea(p, crossings); });
  Run.Output(a), Run.Output(crossings);
}

QEL_SWEEP("qel::PolygonLength") {
  const TPoints p = Polygon();
  double l = 0;
  Run.Call([&] { l = PolygonLength(p, true); });
  Run.Output(l);
}

QEL_SWEEP("qel::OuterRectOfPolygon") {
  const TPoints p = Polygon();
  double a = 0, b = 0, c = 0, d = 0;
  Run.Call([&] { OuterRectOfPolygon(p, a, b, c, d); });
  Run.Output(a), Run.Output(b), Run.Output(c), Run.Output(d);
}

QEL_SWEEP("qel::ConvertToDiffPolygon") {
  const TPoints p = Polygon();
  TPoints d;
  int32_t n = 0;
  Run.Call([&] { n = ConvertToDiffPolygon(p, d, 2); });
  Run.Output(n);
  Output(Run, d);
}

QEL_SWEEP("qel::ConvertFromDiffPolygon") {
  // The same points are read here as differences that start from (1, 1). They are not the output
  // of ConvertToDiffPolygon, so the result is not expected to be the original polygon.
  const TPoints d = Polygon();
  TPoints p;
  int32_t n = 0;
  Run.Call([&] { n = ConvertFromDiffPolygon({1, 1}, d, p); });
  Run.Output(n);
  Output(Run, p);
}

QEL_SWEEP("qel::DistanceToPolygon") {
  const TPoints p = Polygon();
  double d = 0;
  // The point is outside, to the right of the slanted edge. The nearest spot on the outline is the
  // vertex (5, 2), at a distance of the square root of 5, about 2.236.
  Run.Call([&] { d = DistanceToPolygon({7, 1}, p, true); });
  Run.Output(d);
}

QEL_SWEEP("qel::PointIsInsideConvexHull") {
  // The corners run counterclockwise and turn left at each one, so the outline is convex, as the
  // function's name demands; the dented Polygon() would not do.
  const TPoints h = {{0, 0}, {4, 0}, {5, 3}, {2, 5}, {-1, 2}};
  bool in = false;
  Run.Call([&] { in = PointIsInsideConvexHull(2, 2, h); });
  Run.Output(in);
}

QEL_SWEEP("qel::Convex2DHull") {
  // A strict hull drops the second (4, 0), the point (5, 2) on a straight edge and the dent at (2,
  // 3), so this input covers three reasons for leaving a point out.
  const TPoints p = Polygon();
  TPoints h;
  Run.Call([&] { h = Convex2DHull(p); });
  Output(Run, h);
}

// ---- curve fitting ----

QEL_SWEEP("qel::TCurveFit::TCurveFit") {
  // The owner is declared first and so destroyed last: the component goes away while the owner
  // that lists it still exists. If construction does not complete, the optional stays empty, hence
  // the check before the output.
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  std::optional<TCurveFit> cf;  // in place: the object's own storage is the case's
  Run.Call([&] { cf.emplace(&owner); });
  Run.Output(owner.ComponentCount());
  if (cf) Output(Run, *cf);
}

QEL_SWEEP("qel::TCurveFit::Init") {
  auto cf = Pairs();
  Run.Call([&] { cf->Init(); });
  Output(Run, *cf);
}

QEL_SWEEP("qel::TCurveFit::EnterStatValue") {
  // The pairs are topped up until they fill the rows the matrix has, outside the call. The fillers
  // are derived from the current count; with eight pairs present the next one is (8 % 7, 8 % 5) =
  // (1, 3).
  auto cf = Pairs();
  while (cf->NumData() < cf->Data().NrOfRows()) cf->EnterStatValue(cf->NumData() % 7, cf->NumData() % 5);
  int32_t n = 0;  // the pair the rows lack: the matrix grows
  Run.Call([&] { n = cf->EnterStatValue(9.5, 31.25); });
  Run.Output(n);
  Output(Run, *cf);
}

QEL_SWEEP("qel::TCurveFit::RemoveStatValue") {
  auto cf = Pairs();
  Run.Call([&] { cf->RemoveStatValue(3); });
  Output(Run, *cf);
}

QEL_SWEEP("qel::TCurveFit::FlipXY") {
  auto cf = Pairs();
  Run.Call([&] { cf->FlipXY(); });
  Output(Run, *cf);
}

// Each use builds its own pairs, so no case sees changes made by another. The argument list may be
// empty, and the result is widened to double whatever the method returns.
#define QEL_SWEEP_CURVEFIT_VALUE(Name, ...)          \
  QEL_SWEEP("qel::TCurveFit::" #Name) {              \
    auto cf = Pairs();                               \
    double v = 0;                                    \
    Run.Call([&] { v = cf->Name(__VA_ARGS__); });    \
    Run.Output(v);                                   \
  }
// The spline is evaluated at 4.5, between the entered points (4, 8.1) and (5, 10.95), so it has to
// interpolate instead of returning a stored value.
QEL_SWEEP_CURVEFIT_VALUE(SkewnessX)
QEL_SWEEP_CURVEFIT_VALUE(SkewnessY)
QEL_SWEEP_CURVEFIT_VALUE(KurtosisX)
QEL_SWEEP_CURVEFIT_VALUE(KurtosisY)
QEL_SWEEP_CURVEFIT_VALUE(MeanAngleX)
QEL_SWEEP_CURVEFIT_VALUE(MeanAngleY)
QEL_SWEEP_CURVEFIT_VALUE(PercentileX, 40)
QEL_SWEEP_CURVEFIT_VALUE(PercentileY, 40)
QEL_SWEEP_CURVEFIT_VALUE(KruskalGamma)
QEL_SWEEP_CURVEFIT_VALUE(SpearmanRankCorr)
QEL_SWEEP_CURVEFIT_VALUE(AnovaRegPValue, 1, true)
QEL_SWEEP_CURVEFIT_VALUE(CubicSpline, 4.5)

#define QEL_SWEEP_CURVEFIT_QUARTILES(Name)                 \
  QEL_SWEEP("qel::TCurveFit::" #Name) {                    \
    auto cf = Pairs();                                     \
    double q1 = 0, q2 = 0, q3 = 0;                         \
    bool ok = false;                                       \
    Run.Call([&] { ok = cf->Name(q1, q2, q3); });          \
    Run.Output(ok), Run.Output(q1), Run.Output(q2), Run.Output(q3); \
  }
QEL_SWEEP_CURVEFIT_QUARTILES(QuartilesX)
QEL_SWEEP_CURVEFIT_QUARTILES(QuartilesY)

QEL_SWEEP("qel::TCurveFit::KendallsTau") {
  // As y rises strictly with x, all 28 ways to pick two points agree in direction, and tau is 1 by
  // its definition. The probability comes back through the reference.
  auto cf = Pairs();
  double t = 0, p = 0;
  Run.Call([&] { t = cf->KendallsTau(p); });
  Run.Output(t), Run.Output(p);
}

// For methods that return two coefficients and a quality figure by reference. The variables start
// at zero, so a method that leaves one untouched shows a 0.
#define QEL_SWEEP_CURVEFIT_FIT2(Name)                \
  QEL_SWEEP("qel::TCurveFit::" #Name) {              \
    auto cf = Pairs();                               \
    double k0 = 0, k1 = 0, q = 0;                    \
    Run.Call([&] { cf->Name(k0, k1, q); });          \
    Run.Output(k0), Run.Output(k1), Run.Output(q);   \
  }
// Several of these models are fitted through logarithms or reciprocals of the data, so they rest
// on Pairs() holding neither zeros nor negative values.
QEL_SWEEP_CURVEFIT_FIT2(CalcReciLinFit)
QEL_SWEEP_CURVEFIT_FIT2(CalcHyperbolFit)
QEL_SWEEP_CURVEFIT_FIT2(CalcReciHyperbolFit)
QEL_SWEEP_CURVEFIT_FIT2(CalcLogFit)
QEL_SWEEP_CURVEFIT_FIT2(CalcReciLogFit)
QEL_SWEEP_CURVEFIT_FIT2(CalcPowerFit)
QEL_SWEEP_CURVEFIT_FIT2(CalcExponentialFit)
QEL_SWEEP_CURVEFIT_FIT2(CalcCircleFit)

#define QEL_SWEEP_CURVEFIT_FIT3(Name)                               \
  QEL_SWEEP("qel::TCurveFit::" #Name) {                             \
    auto cf = Pairs();                                              \
    double k0 = 0, k1 = 0, k2 = 0, q = 0;                           \
    Run.Call([&] { cf->Name(k0, k1, k2, q); });                     \
    Run.Output(k0), Run.Output(k1), Run.Output(k2), Run.Output(q);  \
  }
QEL_SWEEP_CURVEFIT_FIT3(CalcParabolFit)
QEL_SWEEP_CURVEFIT_FIT3(CalcHoerlFit)

// The fit takes no storage but for the error it raises: the asynchronous
// cancellation lands there.
QEL_SWEEP("qel::TCurveFit::CalcParabolFit") {
  // Two points cannot determine the three coefficients of a parabola. The object is built without
  // a heap allocation of its own here, unlike the one from Pairs().
  TCurveFit cf(nullptr);
  cf.EnterStatValue(1, 2);
  cf.EnterStatValue(2, 3);
  double k0 = 0, k1 = 0, k2 = 0, q = 0;
  Run.Call([&] { cf.CalcParabolFit(k0, k1, k2, q); });
  Run.Output(k0), Run.Output(k1), Run.Output(k2), Run.Output(q);
}

QEL_SWEEP("qel::TCurveFit::CalcGaussFit") {
  TCurveFit cf(nullptr);
  // A bell curve of height 3 centered at 0.5, with 8 as twice the variance, which makes the
  // standard deviation 2. In C++ the remainder takes the sign of i, so the disturbance runs from
  // -0.02 to 0.02. The smallest value, at i = -4, is about 0.23 and thus still positive, so its
  // logarithm exists.
  for (int i = -4; i <= 4; ++i) cf.EnterStatValue(i, 3 * std::exp(-(i - 0.5) * (i - 0.5) / 8) + (i % 3) * 0.01);
  double k0 = 0, k1 = 0, k2 = 0, q = 0;
  Run.Call([&] { cf.CalcGaussFit(k0, k1, k2, q); });
  Run.Output(k0), Run.Output(k1), Run.Output(k2), Run.Output(q);
}

QEL_SWEEP("qel::TCurveFit::CalcPolyFit") {
  auto cf = Pairs();
  TDoubleArray k, alpha;
  double q = 0;
  bool near = false, ok = false;
  Run.Call([&] { ok = cf->CalcPolyFit(2, k, alpha, q, near); });
  Run.Output(ok), Run.Output(near), Run.Output(q), Run.Output(k), Run.Output(alpha);
}

QEL_SWEEP("qel::TCurveFit::CalcCenteredPolyFit") {
  auto cf = Pairs();
  TDoubleArray k, alpha;
  double shift = 0, q = 0;
  bool near = false, ok = false;
  Run.Call([&] { ok = cf->CalcCenteredPolyFit(3, k, alpha, shift, q, near); });
  Run.Output(ok), Run.Output(near), Run.Output(shift), Run.Output(q), Run.Output(k), Run.Output(alpha);
}

QEL_SWEEP("qel::TCurveFit::SmoothedSpline") {
  auto cf = Pairs();
  double v = 0, q = 0;
  bool valid = false;
  Run.Call([&] { v = cf->SmoothedSpline(4.5, q, valid); });
  Run.Output(v), Run.Output(q), Run.Output(valid);
}

QEL_SWEEP("qel::TCurveFit::ExportAsASC") {
  // Declared before everything else in the case, so that it is destroyed last and the file still
  // exists when OutputFile reads it.
  const TFolder folder;
  auto cf = Pairs();
  const std::string name = folder.File("pairs.asc");
  std::string r;
  Run.Call([&] { r = cf->ExportAsASC(name, "pairs", 6); });
  Run.Output(r);
  OutputFile(Run, name);
}

QEL_SWEEP("qel::TCurveFit::ImportASC") {
  const TFolder folder;
  const std::string name = folder.File("pairs.asc");
  // The exporting object is a temporary that is gone by the end of this line. The object below
  // starts without these pairs and can obtain them only from the file.
  Pairs()->ExportAsASC(name, "", 6);
  TCurveFit cf(nullptr);
  int32_t r = 0;
  Run.Call([&] { r = cf.ImportASC(name); });
  Run.Output(r);
  Output(Run, cf);
}

QEL_SWEEP("qel::LinearFit") {
  // The least squares line can be checked by hand: the means are 3 and 6.02, the sums of products
  // 19.9 and 10, so the slope is 1.99 and the intercept 6.02 - 5.97 = 0.05.
  const std::vector<double> x = {1, 2, 3, 4, 5}, y = {2.1, 3.9, 6.2, 7.8, 10.1};
  double k = 0, d = 0, q = 0;
  bool ok = false;
  Run.Call([&] { ok = LinearFit(x, y, k, d, q); });
  Run.Output(ok), Run.Output(k), Run.Output(d), Run.Output(q);
}

QEL_SWEEP("qel::PenalizedCubicSpline") {
  const std::vector<double> x = {1, 2, 3, 4, 5, 6}, y = {1, 3, 2, 5, 4, 6}, w = {1, 1, 2, 1, 1, 1};
  // The four coefficient arrays are sized to the six points beforehand. This function works on
  // plain vectors, and the range 0 to 5 counts from zero, unlike the TVector ranges elsewhere.
  std::vector<double> a(6), b(6), c(6), d(6);
  Run.Call([&] { PenalizedCubicSpline(0, 5, 0.7, x, y, w, a, b, c, d); });
  Run.Output(a), Run.Output(b), Run.Output(c), Run.Output(d);
}

QEL_SWEEP("qel::ExtractVarNames") {
  TStringList names;
  // The text mixes names containing digits, the function name ln, a number whose e could pass for
  // a name, and a second use of a.
  Run.Call([&] { ExtractVarNames("y = a + b*x1 + c*ln(x2) - 1e5*a", &names); });
  Run.Output(names.Text());
}

// ---- the self-organising map ----

QEL_SWEEP("qel::TKohonen::TKohonen") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  // Set before the construction, so that any draw in the constructor gives the same numbers each
  // time.
  RandSeed = 3;
  std::optional<TKohonen> k;  // in place: the object's own storage is the case's
  Run.Call([&] { k.emplace(&owner); });
  Run.Output(owner.ComponentCount());
  if (k) Output(Run, *k);
}

QEL_SWEEP("qel::TKohonen::SetSizeX") {
  auto k = Map();
  Run.Call([&] { k->SetSizeX(4); });
  Output(Run, *k);
}

QEL_SWEEP("qel::TKohonen::SetSizeY") {
  auto k = Map();
  Run.Call([&] { k->SetSizeY(3); });
  Output(Run, *k);
}

QEL_SWEEP("qel::TKohonen::SetNumInsens") {
  auto k = Map();
  Run.Call([&] { k->SetNumInsens(3); });
  Output(Run, *k);
}

QEL_SWEEP("qel::TKohonen::SetDataMat") {
  auto k = Map();
  TMatrix d(nullptr);
  // Three columns and six rows replace the two columns and five rows that Map() supplied, so both
  // the number of inputs and the number of objects change.
  Data(d);
  Run.Call([&] { k->SetDataMat(&d); });
  Output(Run, *k);
}

QEL_SWEEP("qel::TKohonen::StandardizeData") {
  auto k = Map();
  Run.Call([&] { k->StandardizeData(); });
  Output(Run, *k);
  Run.Output(k->Mean(1)), Run.Output(k->StdDev(2));
}

QEL_SWEEP("qel::TKohonen::SetWeigtsToRandom") {
  auto k = Map();
  // The new seed has to come after Map(), which sets the generator to 17 itself. Cases that do not
  // reseed simply continue the sequence begun there and are repeatable as well.
  RandSeed = 11;
  Run.Call([&] { k->SetWeigtsToRandom(); });
  Output(Run, *k);
}

QEL_SWEEP("qel::TKohonen::Trainit") {
  auto k = Map();
  RandSeed = 11;
  Run.Call([&] { k->Trainit(); });
  Output(Run, *k);
}

QEL_SWEEP("qel::TKohonen::ContinueTraining") {
  auto k = Map();
  // The map has random weights but no training behind it, so this covers continuing from the very
  // start.
  Run.Call([&] { k->ContinueTraining(); });
  Output(Run, *k);
}

QEL_SWEEP("qel::TKohonen::ApplyIt") {
  auto k = Map();
  TVector x(nullptr);
  // Two values, one for each input of the map.
  Vec(x, {2, 3});
  int32_t ix = 0, iy = 0;
  double d = 0;
  Run.Call([&] { k->ApplyIt(x, ix, iy, d); });
  Run.Output(ix), Run.Output(iy), Run.Output(d);
}

QEL_SWEEP("qel::TKohonen::DoFeedback") {
  auto k = Map();
  Run.Call([&] { k->DoFeedback(50); });
  Output(Run, *k);
}

QEL_SWEEP("qel::TKohonen::WriteToXMLStream") {
  auto k = Map();
  TStringStream s;
  Run.Call([&] { k->WriteToXMLStream(s, true, "map"); });
  Run.Output(s.DataString());
}

QEL_SWEEP("qel::TKohonen::ReadFromXMLStream") {
  TStringStream s;
  Map()->WriteToXMLStream(s, true, "map");
  // Writing leaves the stream positioned at its end; without going back to the start, the reader
  // would find nothing to read.
  s.Seek(0, soBeginning);
  // Map() has just changed the generator, so it is set again before the empty map is constructed.
  RandSeed = 1;
  TKohonen k(nullptr);
  bool ok = false;
  Run.Call([&] { ok = k.ReadFromXMLStream(&s, "map"); });
  Run.Output(ok);
  Output(Run, k);
}

QEL_SWEEP("qel::TKohonen::SaveAsXMLFile") {
  const TFolder folder;
  const std::string name = folder.File("map.xml");
  auto k = Map();
  Run.Call([&] { k->SaveAsXMLFile(name, "map"); });
  OutputFile(Run, name);
}

QEL_SWEEP("qel::TKohonen::WriteToOpenXMLFile") {
  const TFolder folder;
  const std::string name = folder.File("map.xml");
  auto k = Map();
  {
    // The inner block closes and destroys the text file before OutputFile opens it by name, so
    // text still held in a buffer has reached the disk by then.
    TTextFile f(name);
    f.Rewrite();
    Run.Call([&] { k->WriteToOpenXMLFile(f, true, "map"); });
    f.Close();
  }
  OutputFile(Run, name);
}

QEL_SWEEP("qel::TKohonen::LoadFromXMLFile") {
  const TFolder folder;
  const std::string name = folder.File("map.xml");
  Map()->SaveAsXMLFile(name, "map");
  RandSeed = 1;
  TKohonen k(nullptr);
  bool ok = false;
  Run.Call([&] { ok = k.LoadFromXMLFile(name, "map"); });
  Run.Output(ok);
  Output(Run, k);
}

QEL_SWEEP("qel::TKohonen::ReadFromOpenXMLFile") {
  const TFolder folder;
  const std::string name = folder.File("map.xml");
  Map()->SaveAsXMLFile(name, "map");
  RandSeed = 1;
  TKohonen k(nullptr);
  bool ok = false;
  TTextFile f(name);
  // The method expects a file that is already open for reading, so opening and closing stay with
  // the case and outside the call.
  f.Reset();
  Run.Call([&] { ok = k.ReadFromOpenXMLFile(f, "map"); });
  f.Close();
  Run.Output(ok);
  Output(Run, k);
}

// ---- the Fourier transform ----

QEL_SWEEP("qel::TSLine::TSLine") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  std::optional<TSLine> line;
  Run.Call([&] { line.emplace(&owner); });
  Run.Output(owner.ComponentCount());
  if (line) Run.Output(line->ParA()), Run.Output(line->ParB()), Run.Output(line->ParC());
}

QEL_SWEEP("qel::TFastFourier::TFastFourier") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  std::optional<TFastFourier> f;  // in place: the object's own storage is the case's
  Run.Call([&] { f.emplace(&owner); });
  Run.Output(owner.ComponentCount());
  if (f) Output(Run, *f);
}

QEL_SWEEP("qel::TFastFourier::SetNumData") {
  auto f = Fourier();
  Run.Call([&] { f->SetNumData(32); });
  Output(Run, *f);
}

// Each method starts from fresh sample values with the window already chosen. InverseTransform
// therefore works on the plain signal here, not on the output of an earlier Transform.
#define QEL_SWEEP_FOURIER(Name)               \
  QEL_SWEEP("qel::TFastFourier::" #Name) {    \
    auto f = Fourier();                       \
    f->SetWgtWin(fwHamming);                  \
    Run.Call([&] { f->Name(); });             \
    Output(Run, *f);                          \
  }
QEL_SWEEP_FOURIER(Transform)
QEL_SWEEP_FOURIER(InverseTransform)
QEL_SWEEP_FOURIER(Clear)
QEL_SWEEP_FOURIER(ClearReal)
QEL_SWEEP_FOURIER(ClearImag)
QEL_SWEEP_FOURIER(CalcMaxValues)

// A transform that first mends data whose length was changed.
QEL_SWEEP("qel::TFastFourier::Transform") {
  auto f = Fourier();
  // Resizing the public array directly bypasses SetNumData, so the array no longer fits the length
  // of 16 the object was given.
  f->FData.resize(24);
  Run.Call([&] { f->Transform(); });
  Output(Run, *f);
}

QEL_SWEEP("qel::TFastFourier::DoFFT") {
  auto f = Fourier();
  Run.Call([&] { f->DoFFT(1); });
  Output(Run, *f);
}

QEL_SWEEP("qel::TFastFourier::SetRealVal") {
  auto f = Fourier();
  f->FData.resize(10);  // the data's length changed: the write mends it
  Run.Call([&] { f->SetRealVal(3, 2.5); });
  Output(Run, *f);
}

QEL_SWEEP("qel::TFastFourier::SetImagVal") {
  auto f = Fourier();
  // Again a length set behind the object's back, this time 40 instead of the 10 used for
  // SetRealVal.
  f->FData.resize(40);
  Run.Call([&] { f->SetImagVal(3, 2.5); });
  Output(Run, *f);
}

QEL_SWEEP("qel::TFastFourier::RMS") {
  auto f = Fourier();
  // The transform runs first, outside the call, so that the range 1 to 6 refers to a computed
  // spectrum and not to the input signal.
  f->Transform();
  double r = 0;
  Run.Call([&] { r = f->RMS(1, 6); });
  Run.Output(r);
}

// The extremes are searched in transformed data; the preparation stays outside the call, so only
// the search itself runs in it.
#define QEL_SWEEP_FOURIER_EXTREME(Name)            \
  QEL_SWEEP("qel::TFastFourier::" #Name) {         \
    auto f = Fourier();                            \
    f->Transform();                                \
    double v = 0;                                  \
    Run.Call([&] { v = f->Name(); });              \
    Run.Output(v);                                 \
  }
QEL_SWEEP_FOURIER_EXTREME(GetMaxPower)
QEL_SWEEP_FOURIER_EXTREME(GetMaxMagni)
QEL_SWEEP_FOURIER_EXTREME(GetMaxReal)
QEL_SWEEP_FOURIER_EXTREME(GetMaxImag)
QEL_SWEEP_FOURIER_EXTREME(GetMinReal)
QEL_SWEEP_FOURIER_EXTREME(GetMinImag)

// ---- the wavelet transform ----

QEL_SWEEP("qel::TWavelet1D::TWavelet1D") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  std::optional<TWavelet1D> w;  // in place: the object's own storage is the case's
  Run.Call([&] { w.emplace(&owner); });
  Run.Output(owner.ComponentCount());
  if (w) Output(Run, *w);
}

QEL_SWEEP("qel::TWavelet1D::SetNumData") {
  auto w = Wavelet();
  Run.Call([&] { w->SetNumData(8); });
  Output(Run, *w);
}

QEL_SWEEP("qel::TWavelet1D::SetOrder") {
  auto w = Wavelet();
  Run.Call([&] { w->SetOrder(3); });
  // The order affects the filter, which the general output for wavelets does not include, so the
  // coefficients are written directly.
  for (const Extended c : w->CoeffsHP()) Run.Output(c);
}

QEL_SWEEP("qel::TWavelet1D::Clear") {
  auto w = Wavelet();
  Run.Call([&] { w->Clear(); });
  Output(Run, *w);
}

// The arguments are passed through unchanged, so methods with different parameter lists share one
// macro, and the data left in the object is taken as the result.
#define QEL_SWEEP_WAVELET(Name, ...)                 \
  QEL_SWEEP("qel::TWavelet1D::" #Name) {             \
    auto w = Wavelet();                              \
    Run.Call([&] { w->Name(__VA_ARGS__); });         \
    Output(Run, *w);                                 \
  }
// Each line starts again from the sixteen sample values. The inverse is therefore applied to
// untransformed data and does not undo the Transform of the line before it.
QEL_SWEEP_WAVELET(Transform, 2)
QEL_SWEEP_WAVELET(InverseTransform, 2)
QEL_SWEEP_WAVELET(SingleStep, false)
QEL_SWEEP_WAVELET(DoWLT, 3, false)
QEL_SWEEP_WAVELET(PartialWLT, 8, 4, false)
