// Invert, Determinant and LUdecomposition of D1 B D2 against a reference in
// quadruple precision, with LAPACK's dgetrf and dgetri beside them
// (qel/numerics/tests/InverseCheck.h): every element of a true inverse
// right to 4 n eps (|X| |A| |X|)(i, j), every determinant in range right, no
// refusal of a matrix whose pivots stay above the floor, factors that give
// A's rows back, and a singular matrix refused.  The input: the order (one
// byte: 1 to 8 from its low three bits; with bit 3 set, B's elements are
// short), each row's and then each column's exponent (two bytes,
// little-endian, two's complement, cut to -1100..1100), then B column by
// column (eight bytes a double, or short: one byte, a signed multiple of
// 1/8, whose sums and products cancel exactly, as in rank-deficient
// matrices; zeros past the end).  python3 fuzz/make_seeds.py writes the
// seeds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "qel/numerics/tests/InverseCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace qel::test::inverse;
  qelfuzz::TInput in(Data, Size);
  const uint8_t head = in.Byte();
  const int32_t n = 1 + (head & 7);
  const bool shortElements = (head & 8) != 0;
  std::vector<int32_t> rowExp(n), colExp(n);
  for (std::vector<int32_t>* exps : {&rowExp, &colExp})
    for (int32_t& e : *exps) {
      const int32_t low = in.Byte(), high = in.Byte();
      const auto bits = static_cast<int16_t>(low | high << 8);
      e = std::max(-1100, std::min(1100, static_cast<int32_t>(bits)));
    }
  std::vector<double> b(static_cast<size_t>(n) * n);
  for (double& x : b) {
    x = shortElements ? static_cast<int8_t>(in.Byte()) / 8.0 : in.Double();
    if (!std::isfinite(x)) return 0;
  }
  TProblem p;
  if (!Make(n, b, rowExp, colExp, p)) return 0;
  const TReference ref = Reference(p);
  TTally tally;
  for (const std::string& fault : Check(p, ref, &tally)) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    FUZZ_CHECK(fault.empty());
  }
  return 0;
}
