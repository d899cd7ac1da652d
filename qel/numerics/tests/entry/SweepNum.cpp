// The numerical library's part of the sweep's runner (Sweep.h): the outputs
// of its containers, and one thread for every call, so that a call's
// allocations are the same every time.
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/numerics/tests/entry/Sweep.h"

namespace qel::test::sweep {

namespace {
const TSetUp OneThread([] { qel::detail::ForceThreads(1); });
}  // namespace

void TRun::Output(const TMatrix& m) {
  Output(m.NrOfColumns()), Output(m.NrOfRows());
  for (int32_t c = 1; c <= m.NrOfColumns(); ++c)
    for (int32_t r = 1; r <= m.NrOfRows(); ++r) Output(m.GetVal(c, r));
}
void TRun::Output(const TIntMatrix& m) {
  Output(m.NrOfColumns()), Output(m.NrOfRows());
  for (int32_t c = 1; c <= m.NrOfColumns(); ++c)
    for (int32_t r = 1; r <= m.NrOfRows(); ++r) Output(m.GetVal(c, r));
}
void TRun::Output(const TVector& v) {
  Output(v.NrOfElem());
  for (int32_t i = 1; i <= v.NrOfElem(); ++i) Output(v.GetVal(i));
}
void TRun::Output(const TIntVector& v) {
  Output(v.NrOfElem());
  for (int32_t i = 1; i <= v.NrOfElem(); ++i) Output(v.GetVal(i));
}
void TRun::Output(const TMat3D& m) {
  Output(m.NrOfColumns()), Output(m.NrOfRows()), Output(m.NrOfLayers());
  for (int32_t l = 1; l <= m.NrOfLayers(); ++l)
    for (int32_t c = 1; c <= m.NrOfColumns(); ++c)
      for (int32_t r = 1; r <= m.NrOfRows(); ++r) Output(m.GetVal(c, r, l));
}
void TRun::Output(const TMat4D& m) {
  Output(m.NrOfColumns()), Output(m.NrOfRows()), Output(m.NrOfLayers()), Output(m.NrOfTimeSlots());
  for (int32_t t = 1; t <= m.NrOfTimeSlots(); ++t)
    for (int32_t l = 1; l <= m.NrOfLayers(); ++l)
      for (int32_t c = 1; c <= m.NrOfColumns(); ++c)
        for (int32_t r = 1; r <= m.NrOfRows(); ++r) Output(m.GetVal(c, r, l, t));
}

}  // namespace qel::test::sweep
