// The distribution routines of Qel_statis on arbitrary arguments: every
// probability they return lies in [0, 1] or is a documented failure value,
// quantiles and distribution functions agree, and the PLS model comment
// reader takes any file.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/analysis/Qel_statis.h"

using namespace qel;

namespace {

bool Prob(double p) { return p >= 0 && p <= 1; }
bool ProbOrFailure(double p) { return Prob(p) || p == -1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput In(Data, Size);
  const double x = In.Double(), p = In.Double();
  const int32_t n = In.Small(-2, 60), df = In.Small(-1, 40), df2 = In.Small(-1, 40);
  const double dfr = In.Double();

  FUZZ_CHECK(std::isnan(x) || Prob(nDistriIntegral(x)));
  FUZZ_CHECK(ProbOrFailure(chi2DistriIntegral(x, df)));
  FUZZ_CHECK(ProbOrFailure(chi2DistriUpperTail(x, dfr)));
  FUZZ_CHECK(ProbOrFailure(tDistriIntegral(x, dfr)));
  FUZZ_CHECK(ProbOrFailure(FDistriIntegral(x, df, df2)));
  FUZZ_CHECK(Prob(IncompleteGamma(x, p)));
  FUZZ_CHECK(Prob(IncompleteBeta(p, x, dfr)));
  FUZZ_CHECK(ProbOrFailure(BinomDistriIntegral(n, p, df)));
  FUZZ_CHECK(ProbOrFailure(BinomDistriDensity(n, p, df)));
  FUZZ_CHECK(ProbOrFailure(KSPValue(n, x)));
  FUZZ_CHECK(ProbOrFailure(LillieforsPValue(n, x)));
  FUZZ_CHECK(ShapiroWilkIntegral(x, n, df) == -1 || Prob(ShapiroWilkIntegral(x, n, df)));
  const double u = UDistriIntegral(n, df, df2);
  FUZZ_CHECK(Prob(u) || u == -1 || u == -2);

  // Quantiles invert the distribution functions where the density is not tiny.
  if (p > 1e-6 && p < 1 - 1e-6 && df > 0) {
    FUZZ_CHECK(std::fabs(tDistriIntegral(tDistriQuantile(p, df), df) - p) <= 1e-12);
    FUZZ_CHECK(std::fabs(chi2DistriIntegral(chi2DistriQuantile(p, df), df) - p) <= 1e-12);
    if (df2 > 0) FUZZ_CHECK(std::fabs(FDistriIntegral(FDistriQuantile(p, df, df2), df, df2) - p) <= 1e-12);
    FUZZ_CHECK(std::fabs(nDistriIntegral(nDistriQuantile(p)) - p) <= 1e-15);
  }
  double k = 0;
  if (BinomDistriQuantile(n, p, std::fabs(std::fmod(x, 1.0)), k) == 0) FUZZ_CHECK(k >= 0 && k <= n);

  // Any file: the comment is found exactly when both tags are there.
  const std::string_view bytes = In.Rest();
  std::string comment = "old";
  const int32_t st = LoadPLSModelComment(qelfuzz::ScratchFile("model.pls", bytes), comment);
  const size_t open = bytes.find("<comment>");
  const bool whole = open != std::string_view::npos && bytes.find("</comment>", open + 9) != std::string_view::npos;
  if (bytes.size() < (1u << 20)) FUZZ_CHECK(st == (whole ? 0 : -2));
  if (st != 0) FUZZ_CHECK(comment.empty());
  return 0;
}
