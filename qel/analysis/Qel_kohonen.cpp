// TKohonen: the map, its training and its use.
#include "qel/analysis/Qel_kohonen.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qel/core/Qel_univconst.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/numerics/detail/Scalar.h"
#include "qel/platform/System.h"
#include "qel/core/detail/Entry.h"

namespace qel {

namespace {

// The unit's answer to storage that cannot be had.
void NoMemory() { throw EOutOfMemory("Out of memory"); }

}  // namespace

TKohonen::TKohonen(TComponent* AOwner) {
  detail::Entry(NoMemory, [&] {
    JoinOwner(AOwner);
    FDataMat = std::make_unique<TMatrix>(nullptr);
    FMeanVec.assign(1, 0.0);
    FStdDevVec.assign(1, 1.0);
    FKohMat.assign(1, 0.0);
    SetWeigtsToRandom();
  });
}

TKohonen::~TKohonen() {
  const detail::TNoCancel hold;
  FDataMat.reset();
}

// Every change of a size takes its storage first: a lack of it leaves the
// map as it was.

void TKohonen::SetSizeX(int32_t a) {
  detail::Entry(NoMemory, [&] {
    if (a <= 0) return;
    std::vector<double> w(static_cast<size_t>(a) * static_cast<size_t>(FSizeY) * static_cast<size_t>(FNrInSens));
    FSizeX = a;
    FKohMat.swap(w);
  });
}

void TKohonen::SetSizeY(int32_t a) {
  detail::Entry(NoMemory, [&] {
    if (a <= 0) return;
    std::vector<double> w(static_cast<size_t>(FSizeX) * static_cast<size_t>(a) * static_cast<size_t>(FNrInSens));
    FSizeY = a;
    FKohMat.swap(w);
  });
}

void TKohonen::SetNumInsens(int32_t a) {
  detail::Entry(NoMemory, [&] {
    if (a <= 0) return;
    const size_t n = static_cast<size_t>(a);
    std::vector<double> w(static_cast<size_t>(FSizeX) * static_cast<size_t>(FSizeY) * n), means(n, 0.0),
        devs(n, 1.0);
    auto data = std::make_unique<TMatrix>(nullptr);
    data->Resize(a, FNrTrnObj);
    FNrInSens = a;
    FKohMat.swap(w);
    FDataMat = std::move(data);
    FMeanVec.swap(means);
    FStdDevVec.swap(devs);
    FMeanRest.clear();
  });
}

void TKohonen::SetDataMat(const TMatrix* Value) {
  detail::Entry(NoMemory, [&] {
    if (!Value || Value->NrOfColumns() < 1) return;
    const int32_t cols = Value->NrOfColumns(), rows = Value->NrOfRows();
    const size_t n = static_cast<size_t>(cols);
    auto data = std::make_unique<TMatrix>(nullptr);
    data->Resize(cols, rows);
    for (int32_t c = 1; c <= cols; ++c)
      for (int32_t r = 1; r <= rows; ++r) data->SetVal(c, r, Value->GetVal(c, r));
    std::vector<double> w(static_cast<size_t>(FSizeX) * static_cast<size_t>(FSizeY) * n), means(n, 0.0),
        devs(n, 1.0);
    FDataMat = std::move(data);
    FNrInSens = cols;
    FNrTrnObj = rows;
    FKohMat.swap(w);
    FMeanVec.swap(means);
    FStdDevVec.swap(devs);
    FMeanRest.clear();
  });
}

void TKohonen::StandardizeData() {
  detail::Entry(NoMemory, [&] {
    // The standardisation writes one mean and deviation per column of the
    // data, into vectors that must hold them.
    TVector means(nullptr), devs(nullptr);
    const int32_t cols = FDataMat->NrOfColumns();
    means.Resize(std::max(cols, 1));
    devs.Resize(std::max(cols, 1));
    devs.Fill(1);
    // StandardizeColumns centres on the means as the centred sums keep them;
    // their rests beyond the rounded means standardise the inputs alike.
    std::vector<double> rest(static_cast<size_t>(FNrInSens), 0.0);
    for (int32_t c = 1; c <= std::min(cols, FNrInSens); ++c) {
      const detail::TMoments<2> m = detail::MomentsOf<2>(FDataMat->Column(c).data(), FDataMat->NrOfRows());
      rest[static_cast<size_t>(c - 1)] = static_cast<double>(-m.Deviation(static_cast<double>(m.Mean())));
    }
    FDataMat->StandardizeColumns(&means, &devs);
    for (int32_t i = 1; i <= FNrInSens; ++i) {
      FMeanVec[i - 1] = i <= cols ? means.GetVal(i) : 0.0;
      FStdDevVec[i - 1] = i <= cols ? devs.GetVal(i) : 1.0;
    }
    FMeanRest.swap(rest);
  });
}

double TKohonen::Mean(int32_t wi) const { return wi >= 1 && wi <= FNrInSens ? FMeanVec[wi - 1] : 0.0; }

double TKohonen::StdDev(int32_t wi) const { return wi >= 1 && wi <= FNrInSens ? FStdDevVec[wi - 1] : 1.0; }

void TKohonen::SetWeigtsToRandom() {
  detail::Entry(NoMemory, [&] {
    for (double& w : FKohMat) w = (Random() - 0.5) * 0.2;
  });
}

void TKohonen::Trainit() {
  detail::Entry(NoMemory, [&] {
    FCurStep = 1;
    SetWeigtsToRandom();
    ContinueTraining();
  });
}

void TKohonen::DoFeedback(int32_t a) {
  detail::Entry(NoMemory, [&] { detail::CallApplication(OnFeedback, this, a); });
}

namespace {

// The e of the power of two 2^-e that brings the largest magnitude of the
// data and the weights near 1; 0 while their squares are safe as they are.
int ScaleExponent(const std::vector<double>& Data, const std::vector<double>& Weights) {
  double big = 0;
  for (const std::vector<double>* v : {&Data, &Weights})
    for (const double x : *v) big = std::max(big, std::fabs(x));
  const int e = detail::BinaryExponent(big);
  return e > -400 && e < 400 ? 0 : e;
}

}  // namespace

void TKohonen::ContinueTraining() {
  detail::Entry(NoMemory, [&] {
    FAbort = false;
    const int32_t T = std::max(FMaxSteps, 1);
    const size_t nIn = static_cast<size_t>(FNrInSens);
    // The objects as rows of nIn values (missing columns read 0); rows with a
    // value that is not finite would spoil every cell they reach.
    std::vector<double> objects;
    const int32_t rows = FDataMat->NrOfRows();
    objects.reserve(static_cast<size_t>(std::max(rows, 0)) * nIn);
    for (int32_t r = 1; r <= rows; ++r) {
      const size_t start = objects.size();
      bool finite = true;
      for (int32_t c = 1; c <= FNrInSens; ++c) {
        const double v = FDataMat->GetVal(c, r);
        finite &= std::isfinite(v);
        objects.push_back(v);
      }
      if (!finite) objects.resize(start);
    }
    const size_t nObj = nIn ? objects.size() / nIn : 0;
    // Data far from 1 (times 2^600 or 2^-600, not standardised) would give
    // squared distances that overflow or vanish, and every cell would tie:
    // they are compared scaled by one power of two 2^-e that brings data and
    // weights near 1 (exact, so the order of the distances is the data's).
    int e = 0;
    double inv = 1;
    const auto dist2 = [nIn, &inv](const double* w, const double* x) {
      double s = 0;
      for (size_t k = 0; k < nIn; ++k) {
        const double d = (w[k] - x[k]) * inv;
        s += d * d;
      }
      return s;
    };
    do {
      e = ScaleExponent(objects, FKohMat);
      inv = detail::PowerOfTwo(-e);
      const double f = static_cast<double>(T - FCurStep) / T, q = f * f;
      FCurNeighb = static_cast<int32_t>(Round(q * (FMaxNeighb - 1) + 1));
      FCurAlpha = q * FMaxAlpha;
      for (size_t o = 0; o < nObj; ++o) {
        const double* x = objects.data() + o * nIn;
        int32_t bx = 1, by = 1;
        double D = dist2(FKohMat.data(), x);
        for (int32_t ix = 1; ix <= FSizeX; ++ix)
          for (int32_t iy = 1; iy <= FSizeY; ++iy) {
            const double d = dist2(FKohMat.data() + At(ix, iy), x);
            if (d < D) D = d, bx = ix, by = iy;
          }
        int32_t rx = FCurNeighb, ry = FCurNeighb;
        if (FCyclic) {
          if (rx >= FSizeX / 2) rx = FSizeX / 2 - 1;
          if (ry >= FSizeY / 2) ry = FSizeY / 2 - 1;
        }
        rx = std::max(rx, 0), ry = std::max(ry, 0);
        int32_t x0 = bx - rx, x1 = bx + rx, y0 = by - ry, y1 = by + ry;
        if (!FCyclic) x0 = std::max(x0, 1), x1 = std::min(x1, FSizeX), y0 = std::max(y0, 1), y1 = std::min(y1, FSizeY);
        for (int32_t gx = x0; gx <= x1; ++gx) {
          const int32_t cx = gx < 1 ? gx + FSizeX : (gx > FSizeX ? gx - FSizeX : gx);
          for (int32_t gy = y0; gy <= y1; ++gy) {
            const int32_t cy = gy < 1 ? gy + FSizeY : (gy > FSizeY ? gy - FSizeY : gy);
            double* w = FKohMat.data() + At(cx, cy);
            const double h = FCurAlpha / (1 + detail::TimesPowerOfTwo(std::sqrt(std::max(0.0, dist2(w, x) - D)), e));
            for (size_t k = 0; k < nIn; ++k) w[k] += (x[k] - w[k]) * h;
          }
        }
      }
      DoFeedback(static_cast<int32_t>(Round(100.0 * FCurStep / T)));
      ++FCurStep;
    } while (!FAbort && FCurStep < T);
    FAbort = false;
  });
}

void TKohonen::ApplyIt(const TVector& InData, int32_t& BestIx, int32_t& BestIy, double& Distance) const {
  detail::Entry(NoMemory, [&] {
    const size_t nIn = static_cast<size_t>(FNrInSens);
    std::vector<double> z(nIn);
    for (size_t k = 0; k < nIn; ++k) {
      const double v = (InData.GetVal(static_cast<int32_t>(k + 1)) - FMeanVec[k]) -
                       (k < FMeanRest.size() ? FMeanRest[k] : 0.0);
      z[k] = FStdDevVec[k] != 0 ? v / FStdDevVec[k] : v;
    }
    // Compared scaled as in training; the distance is given back in the
    // data's units (+inf where its square overflows).
    const int e = ScaleExponent(z, FKohMat);
    const double inv = detail::PowerOfTwo(-e);
    double best = static_cast<double>(uc_MaxDouble);
    BestIx = BestIy = 1;
    for (int32_t ix = 1; ix <= FSizeX; ++ix)
      for (int32_t iy = 1; iy <= FSizeY; ++iy) {
        const double* w = FKohMat.data() + At(ix, iy);
        double s = 0;
        for (size_t k = 0; k < nIn; ++k) {
          const double d = (w[k] - z[k]) * inv;
          s += d * d;
        }
        if (s < best) best = s, BestIx = ix, BestIy = iy;
      }
    Distance = best == static_cast<double>(uc_MaxDouble) ? best : detail::TimesPowerOfTwo(best, 2 * e);
  });
}

double TKohonen::GetWeight(int32_t ix, int32_t iy, int32_t wi) const {
  if (ix < 1 || ix > FSizeX || iy < 1 || iy > FSizeY || wi < 1 || wi > FNrInSens) return 0;
  return FKohMat[At(ix, iy) + static_cast<size_t>(wi - 1)] * FStdDevVec[wi - 1] + FMeanVec[wi - 1];
}

}  // namespace qel
