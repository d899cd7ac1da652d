// Every routine of the data analysis that allocates, under address-space
// limits from what the process maps upward: each call gives the right
// result, its failure value or its unit's memory error, never
// std::bad_alloc (MemoryLimit.h runs each routine in a child of fork).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/Qel_fourier.h"
#include "qel/analysis/Qel_kohonen.h"
#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/Qel_membl.h"
#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/Qel_wavelet.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/numerics/tests/MemoryLimit.h"
#include "qel/platform/System.h"

using namespace qel;
using namespace qel::test;

namespace {

// The inputs, made once: a data matrix of 3000 rows and 8 columns (with a
// column of ones), 6000 values in 3 groups, a 2-D array.
struct TInputs {
  TMatrix X{nullptr}, Points{nullptr};
  TVector Y{nullptr}, Data{nullptr};
  TIntVector Groups{nullptr};
  TDouble2DArray Image;
  TInputs() {
    // The seed is fixed and the draws come in a fixed order, so adding or moving one changes all
    // values made after it, including those of Points, Data and Image.
    TLcg g{17};
    // The column comes before the row and both count from 1: this makes 8 columns of 3000 rows.
    X.Resize(8, 3000);
    Y.Resize(3000);
    for (int32_t r = 1; r <= 3000; ++r) {
      double y = 0;
      for (int32_t c = 1; c <= 8; ++c) {
        // Column 8 takes no draw. The others add a shift that repeats every 7 rows; in row 10 it
        // is 0.1 * (10 % 7) = 0.3.
        const double v = c == 8 ? 1 : g.Next() + 0.1 * (r % 7);
        X.SetVal(c, r, v);
        // Y is linear in the columns with the coefficients 1 to 8; the 8 belongs to the column of
        // ones and acts as the intercept. The small noise added to the sum keeps a regression from
        // fitting exactly.
        y += c * v;
      }
      Y.SetVal(r, y + 0.1 * g.Next());
    }
    Points.Resize(8, 600);
    for (int32_t c = 1; c <= 8; ++c)
      for (int32_t r = 1; r <= 600; ++r) Points.SetVal(c, r, g.Next());
    Data.Resize(6000);
    Groups.Resize(6000);
    for (int32_t i = 1; i <= 6000; ++i) {
      // Groups run 2, 3, 1, 2 and so on, 2000 values each. The shift of the data follows the
      // group: 0 for group 1, 0.2 for group 2, 0.4 for group 3, so the tests on groups have a
      // difference to find.
      Groups.SetVal(i, 1 + i % 3);
      Data.SetVal(i, g.Next() + 0.2 * (i % 3));
    }
    Image.assign(120, TDoubleArray(120));
    for (auto& col : Image)
      for (double& v : col) v = g.Next();
  }
};

// Built at the first call and shared from then on; const, because fixtures copy from it and some
// cases read In().Points in place.
const TInputs& In() {
  static const TInputs inputs;
  return inputs;
}

// Fresh copies of the inputs and empty outputs for one call.
struct TFix {
  TMatrix X{nullptr}, R{nullptr}, R2{nullptr};
  TMatrix Unhashed{nullptr}, Unhashed2{nullptr};  // drawn by a generator with state of its own
  TVector Y{nullptr}, Data{nullptr}, V{nullptr}, V2{nullptr};
  TIntVector Groups{nullptr}, IV{nullptr};
  TIntMatrix IM{nullptr};
  TDouble2DArray Image, A2, Kernel{{0, 1, 0}, {1, -4, 1}, {0, 1, 0}};
  TDoubleArray A1, A1b, Sensor;
  TPDblArray Poly;
  // Declared after the matrices, these objects are destroyed before them, so a Kohonen net given
  // &X does not outlive it. Hash does not look into them: a case has to copy a result into D or N
  // to have it compared.
  std::unique_ptr<TDataTable> Table;
  std::unique_ptr<TFastFourier> Fourier;
  std::unique_ptr<TWavelet1D> Wavelet;
  std::unique_ptr<TKohonen> Kohonen;
  std::unique_ptr<TMemBasedLearner> Learner;
  double D[6] = {0, 0, 0, 0, 0, 0};
  int32_t N[6] = {0, 0, 0, 0, 0, 0};
  bool B = false;
  TFix() {
    const TInputs& in = In();
    // Copies let a call change its inputs without touching the next case.
    X.Assign(&in.X);
    Y.Assign(&in.Y);
    Data.Assign(&in.Data);
    Groups.Assign(&in.Groups);
    Image = in.Image;
  }
  // Folds inputs and outputs into one number, each step seeded with the result of the one before.
  // The inputs take part so that a call which disturbs them shows up too. A new output member
  // counts only once it is added here.
  uint64_t Hash() const {
    // The qualified name is needed: inside the struct, Hash alone finds this member, which takes
    // no arguments.
    uint64_t h = qel::test::Hash(X);
    for (const TMatrix* m : {&R, &R2}) h = qel::test::Hash(*m, h);
    for (const TVector* v : {&Y, &Data, &V, &V2}) h = qel::test::Hash(*v, h);
    // Integers and the flag go through double, which represents each int32_t exactly.
    auto add = [&h](double x) { h = qel::test::Hash({&x, 1}, h); };
    for (const TIntVector* v : {&Groups, &IV})
      for (int32_t i = 1; i <= v->NrOfElem(); ++i) add(v->GetVal(i));
    for (int32_t c = 1; c <= IM.NrOfColumns(); ++c)
      for (int32_t r = 1; r <= IM.NrOfRows(); ++r) add(IM.GetVal(c, r));
    for (const auto* a : {&Image, &A2})
      for (const auto& col : *a) h = qel::test::Hash(col, h);
    h = qel::test::Hash(A1, h);
    for (const double d : D) add(d);
    for (const int32_t n : N) add(n);
    add(B);
    return h;
  }
};

// A case: Prepare (without the limit) and Call (under it) on a fresh fixture.
TLimitCase Case(std::string Name, std::function<void(TFix&)> Call, std::function<void(TFix&)> Prepare = {}) {
  // The wrapper returns true whenever Call comes back, even if the routine reported a failure; a
  // failure value counts only if the case stores it in the fixture, where the hash picks it up.
  return FixtureCase<TFix>(
      std::move(Name),
      [Call](TFix& f) {
        Call(f);
        return true;
      },
      std::move(Prepare));
}

void Sweep(const std::vector<TLimitCase>& Cases) {
  // Builds the shared inputs before any case runs, so that they are not first allocated under a
  // limit.
  In();
  ExpectEveryLimitHandled(Cases);
}

}  // namespace

// (FindNearestNeighbors of a matrix of points let std::bad_alloc out at
// 160 MB in a fresh process, its header saying it raised nothing.)
TEST(MemoryLimits, Math2) {
  const qel::test::TThreads forced(2);  // the same work on every machine
  Sweep({
      Case("FindNearestNeighbors(TVector)",
           [](TFix& f) {
             // Outputs that are sized by the caller are resized inside Call, so this allocation
             // falls under the limit as well.
             f.V.Resize(8);
             f.R.Resize(2, 50);
             FindNearestNeighbors(50, &f.X, 1, 3000, &f.V, &f.R, {});
           }),
      Case("FindNearestNeighbors(TMatrix)",
           [](TFix& f) { FindNearestNeighbors(20, &f.X, 1, 3000, &In().Points, &f.IM, &f.R); }),
      Case("FindNearestNeighbors(TMatrix) outside",
           [](TFix& f) { FindNearestNeighbors(20, &f.X, 0, 3000, &In().Points, &f.IM, &f.R); }),
      Case("EstimateByKNN",
           [](TFix& f) {
             f.V.Resize(8);
             EstimateByKNN(&f.X, &f.Y, 60, kwmBiQuad, 1, &f.V, f.D[0], f.D[1]);
           }),
      Case("MeanDistanceKNN",
           [](TFix& f) {
             f.V.Resize(3000);
             MeanDistanceKNN(&f.X, 5, 1, 800, &f.V);
           }),
      Case("FindCenters",
           [](TFix& f) {
             f.R.Resize(8, 4);
             FindCenters(&f.X, 1, 120, 4, &f.R, f.D[0]);
           }),
      Case("kMeansClustering", [](TFix& f) { f.D[0] = kMeansClustering(&f.X, 0, 0, 5, 0, &f.R, &f.IV, &f.Groups); }),
      Case("AgglomClustering",
           [](TFix& f) {
             // Clustering by merging looks at pairs of rows, and their number grows with the
             // square: 400 * 399 / 2 = 79800 pairs here against 4498500 for all 3000 rows.
             f.X.Resize(8, 400);
             f.N[0] = AgglomClustering(nullptr, &f.X, dmEuclid, cmWard, 0.5, &f.IM, &f.V, &f.V2, {}, {});
           }),
      Case("CalcCovar",
           [](TFix& f) {
             f.R.Resize(8, 8);
             f.B = CalcCovar(&f.X, &f.R, 0, 0, 0, 0, 2);
           }),
      Case("CalcPrincComp", [](TFix& f) { f.B = CalcPrincComp(&f.X, 1, 7, 0, 0, 1, true); }),
      Case("CalcRanks", [](TFix& f) { f.D[0] = CalcRanks(&f.Data, &f.V); }),
      Case("SVDSolve",
           [](TFix& f) {
             f.V.Resize(8);
             f.V2.Resize(8);
             // B goes in as the last argument and is then overwritten by the return value, which
             // is what the hash sees.
             f.B = SVDSolve(&f.X, &f.Y, &f.V, &f.V2, f.B);
           }),
      Case("MultiLinReg", [](TFix& f) { f.B = MultiLinReg(&f.X, &f.Y, &f.V, &f.V2, f.B); }),
      Case("RidgeRegStd", [](TFix& f) { f.B = RidgeRegStd(&f.X, &f.Y, 0.3, &f.V, &f.V2, nullptr, nullptr, f.B); }),
      Case("SingValDecomp", [](TFix& f) { SingValDecomp(&f.X, &f.R, &f.V); }),
      Case("PseudoInverse", [](TFix& f) { f.B = PseudoInverse(&f.X, &f.R, 0); }),
      Case("SimPLS",
           [](TFix& f) {
             f.R2.Resize(2, 3000);
             f.R2.CopyFromVec(&f.Y, 1, 3000, 1, 1);
             f.R2.CopyFromVec(&f.Y, 1, 3000, 2, 1);
             SimPLS(&f.X, &f.R2, 3, true, &f.R, nullptr, nullptr, nullptr, nullptr, nullptr, &f.V, &f.V2, nullptr);
           }),
      Case("VertexCompAnalysis",
           [](TFix& f) { VertexCompAnalysis(&f.X, 3, false, &f.Unhashed, nullptr, &f.Unhashed2); }),
      Case("MovingMedianSmooth", [](TFix& f) { MovingMedianSmooth(&f.Data, 1, 6000, &f.V, 31); }),
      Case("PolynomialSmooth", [](TFix& f) { PolynomialSmooth(&f.Data, 1, 6000, &f.V, 11); }),
      Case("KernelConvolve", [](TFix& f) { f.N[0] = KernelConvolve(f.Kernel, f.Image, f.A2, {}); }),
      Case(
          "PolygonArea", [](TFix& f) { f.D[0] = PolygonArea(f.Poly, f.N[0]); },
          [](TFix& f) {
            // The steps 0.01 and 0.013 make x and y run at different speeds, so the outline
            // crosses itself.
            for (int i = 0; i < 1500; ++i) f.Poly.push_back({std::cos(i * 0.01), std::sin(i * 0.013)});
          }),
  });
}

TEST(MemoryLimits, Statistics) {
  Sweep({
      Case("Perform2SampleTTest", [](TFix& f) { f.D[0] = Perform2SampleTTest(f.Data, f.Y, ttHeteroScedastic, true); }),
      Case("PerformMannWhitneyUTest", [](TFix& f) { f.D[0] = PerformMannWhitneyUTest(f.Data, f.Y, true, f.D[1]); }),
      Case("ShapiroWilkTest", [](TFix& f) { f.N[0] = ShapiroWilkTest(f.Y, 0, f.D[0], f.D[1]); }),
      Case("LeveneTest", [](TFix& f) { f.D[0] = LeveneTest(f.Data, f.Groups, f.D[1]); }),
      Case("Anova1F",
           [](TFix& f) { f.D[0] = Anova1F(f.Data, f.Groups, f.D[1], f.D[2], f.D[3], f.N[0], f.N[1], f.N[2], f.D[4]); }),
      Case("RunsTestSerial", [](TFix& f) { f.B = RunsTestSerial(f.Data, f.D[0]); }),
      Case("EstimateProbDensity",
           [](TFix& f) { EstimateProbDensity(f.Data, f.V, -1, 2, 1, 0.1, 300, f.N[0], f.N[1], {}); }),
      Case(
          "MedianTest", [](TFix& f) { f.N[0] = MedianTest(f.A1, f.A1b, f.D[0], f.D[1], f.D[2], f.D[3], f.D[4]); },
          [](TFix& f) {
            // The test takes plain arrays, so the values are copied out beforehand: the first 3000
            // of the 6000 in Data and all 3000 of Y.
            f.A1.assign(f.Data.Data(), f.Data.Data() + 3000);
            f.A1b.assign(f.Y.Data(), f.Y.Data() + 3000);
          }),
      Case("PerformLillieforsTest", [](TFix& f) { f.D[0] = PerformLillieforsTest(&f.Data, false); }),
      Case("FriedmanTest", [](TFix& f) { f.D[0] = FriedmanTest(&f.X, f.D[1]); }),
  });
}

TEST(MemoryLimits, TablesTransformsAndLearners) {
  Sweep({
      Case(
          "TDataTable::CalcCovar",
          [](TFix& f) {
            f.R.Resize(8, 8);
            f.B = f.Table->CalcCovar(&f.R, 1, 8, 1, 3000, 1);
          },
          [](TFix& f) {
            f.Table = std::make_unique<TDataTable>(nullptr);
            f.Table->Resize(8, 3000);
            f.Table->NumericData()->Assign(&f.X);
          }),
      Case(
          "TFastFourier::Transform",
          [](TFix& f) {
            f.Fourier->Transform();
            f.D[0] = f.Fourier->GetRealVal(7);
          },
          [](TFix& f) {
            f.Fourier = std::make_unique<TFastFourier>(nullptr);
            f.Fourier->SetSpectrumSize(4096);
            for (int32_t i = 1; i <= 4096; ++i) f.Fourier->SetRealVal(i, f.Data.GetVal(i));
          }),
      Case(
          "TWavelet1D::Transform",
          [](TFix& f) {
            f.Wavelet->Transform(3);
            f.D[0] = f.Wavelet->GetDataVal(9);
          },
          [](TFix& f) {
            f.Wavelet = std::make_unique<TWavelet1D>(nullptr);
            f.Wavelet->SetNumData(4096);
            for (int32_t i = 1; i <= 4096; ++i) f.Wavelet->SetDataVal(i, f.Data.GetVal(i));
          }),
      Case(
          "TKohonen::Trainit",
          [](TFix& f) {
            // The global seed is set inside Call, right before training, so each repetition starts
            // from the same state.
            RandSeed = 9;
            f.Kohonen->Trainit();
            f.D[0] = f.Kohonen->GetWeight(2, 3, 4);
          },
          [](TFix& f) {
            f.Kohonen = std::make_unique<TKohonen>(nullptr);
            f.Kohonen->SetSizeX(6);
            f.Kohonen->SetSizeY(5);
            f.Kohonen->SetNrOfTrnSteps(40);
            f.Kohonen->SetDataMat(&f.X);
          }),
      Case(
          "TMemBasedLearner::ApplyModel",
          [](TFix& f) {
            f.N[0] = f.Learner->ApplyModel(f.Sensor, 0, 0);
            // Sensor counts from 0, so element 2 belongs to column 3 of the table, the one given
            // type 2 below. It goes in as 0 and is read back after the call.
            f.D[0] = f.Sensor[2];
          },
          [](TFix& f) {
            f.Learner = std::make_unique<TMemBasedLearner>(nullptr);
            TDataTable& t = *f.Learner->ModelData();
            t.Resize(3, 2000);
            for (int32_t r = 1; r <= 2000; ++r)
              for (int32_t c = 1; c <= 3; ++c) t.SetElem(c, r, f.X.GetVal(c, r));
            for (int32_t c = 1; c <= 3; ++c) f.Learner->SetVarType(c, static_cast<TMBLVarType>(c < 3 ? 1 : 2));
            f.Learner->SetLocalModel(mblLMRegress);
            f.Learner->SetNumNearestNb(20);
            f.Sensor = {0.1, 0.2, 0};
          }),
  });
}
