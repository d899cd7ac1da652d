// TMat4D: storage, assignment and copies of the whole, cutting, resampling,
// transposition, mirrors, linear addresses, fills, search, statistics,
// percentiles and the checksum text.  The public routines run through the
// entry (core/detail/Entry.h) with the matrix's "not enough memory on heap",
// all but the range repairs and the address arithmetic.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "qel/core/Qel_univconst.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/detail/NoMemory.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Matrix.h"

namespace qel {

using detail::TPercentProgress;

TMat4D::TMat4D(TComponent* AOwner) {
  detail::Entry(this, [&] {
    JoinOwner(AOwner);
    // The smallest matrix is one zeroed element; Resize and the setters never go below 1 in any
    // dimension.
    FData = NewStorage(1, 1, 1, 1, true);
  });
}

TMat4D::~TMat4D() {
  const detail::TNoCancel hold;
  FData.reset();
}

void TMat4D::RaiseNoMemory() const { throw EQELMatrixError(ComponentMessage(this, "not enough memory on heap")); }
void TMat4D::RaiseLayer() const {
  throw EQELMatrixError(ComponentMessage(this, "specified layer beyond data range"));
}
void TMat4D::RaiseTimeSlot() const {
  throw EQELMatrixError(ComponentMessage(this, "specified time slot beyond data range"));
}

// Returns storage that the matrix does not own yet: callers fill it and hand it to Adopt, so an
// exception in between leaves the matrix unchanged. Zeroed may be false only where every element
// is written before the Adopt, as in Assign, Cut, Resample and Transpose.
TMatrix::TStorage TMat4D::NewStorage(int64_t Nx, int64_t Ny, int64_t Nz, int64_t Nt, bool Zeroed) const {
  TMatrix::TStorage data(detail::AllocateElements<double>(detail::CheckedCount({Nx, Ny, Nz, Nt}), Zeroed).release());
  if (!data) RaiseNoMemory();
  return data;
}

// Data must hold Nx * Ny * Nz * Nt elements in column-fastest order, since nothing is checked
// here. Calling Changed is left to the callers, once the matrix is complete.
void TMat4D::Adopt(TMatrix::TStorage Data, int32_t Nx, int32_t Ny, int32_t Nz, int32_t Nt) {
  FData = std::move(Data);
  FNumX = Nx;
  FNumY = Ny;
  FNumZ = Nz;
  FNumT = Nt;
}

void TMat4D::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    const auto* src = dynamic_cast<const TMat4D*>(Source);
    if (!src) {
      TPersistent::Assign(Source);
      return;
    }
    if (src == this) return;
    // Copied whole before anything changes, so a lack of storage leaves the
    // matrix as it was.
    std::string dataID = src->FDataID;
    TNotifyEvent onChange = src->OnChange;
    TOnPercentDoneEvent onPercentDone = src->OnPercentDone;
    TOnReadMat4DElementEvent onReadElement = src->OnReadElement;
    TMatrix::TStorage data = NewStorage(src->FNumX, src->FNumY, src->FNumZ, src->FNumT, false);
    std::memcpy(data.get(), src->FData.get(), sizeof(double) * src->Count());
    // The steps that need storage lie above; from here on the values are only moved in. The
    // handlers come along, so later changes of this matrix call the source's OnChange with this
    // matrix as the sender.
    Adopt(std::move(data), src->FNumX, src->FNumY, src->FNumZ, src->FNumT);
    FDataID = std::move(dataID);
    OnChange = std::move(onChange);
    OnPercentDone = std::move(onPercentDone);
    OnReadElement = std::move(onReadElement);
  });
}

void TMat4D::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    if (auto* m = dynamic_cast<TMat4D*>(Dest)) {
      m->Assign(this);
      return;
    }
    TPersistent::AssignTo(Dest);
  });
}

void TMat4D::SetNrOfColumns(int32_t Value) {
  detail::Entry(this, [&] { Resize(std::max(Value, 1), FNumY, FNumZ, FNumT); });
}
void TMat4D::SetNrOfRows(int32_t Value) {
  detail::Entry(this, [&] { Resize(FNumX, std::max(Value, 1), FNumZ, FNumT); });
}
void TMat4D::SetNrOfLayers(int32_t Value) {
  detail::Entry(this, [&] { Resize(FNumX, FNumY, std::max(Value, 1), FNumT); });
}
void TMat4D::SetNrOfTimeSlots(int32_t Value) {
  detail::Entry(this, [&] { Resize(FNumX, FNumY, FNumZ, std::max(Value, 1)); });
}

void TMat4D::MakeValidColRange(int32_t& LowCol, int32_t& HighCol) const {
  detail::MakeValidRange(FNumX, LowCol, HighCol);
}
void TMat4D::MakeValidRowRange(int32_t& LowRow, int32_t& HighRow) const {
  detail::MakeValidRange(FNumY, LowRow, HighRow);
}
void TMat4D::MakeValidLayerRange(int32_t& LowLayer, int32_t& HighLayer) const {
  detail::MakeValidRange(FNumZ, LowLayer, HighLayer);
}
void TMat4D::MakeValidTSlotRange(int32_t& LowTimeSlot, int32_t& HighTimeSlot) const {
  detail::MakeValidRange(FNumT, LowTimeSlot, HighTimeSlot);
}

// Repairs the eight bounds in place. The callers pass their own by-value parameters, so the repair
// does not reach the arguments of whoever called them. The result is constantly true.
bool TMat4D::ValidBox(int32_t& LowCol, int32_t& HighCol, int32_t& LowRow, int32_t& HighRow, int32_t& LowLayer,
                      int32_t& HighLayer, int32_t& LowTimeSlot, int32_t& HighTimeSlot) const {
  MakeValidColRange(LowCol, HighCol);
  MakeValidRowRange(LowRow, HighRow);
  MakeValidLayerRange(LowLayer, HighLayer);
  MakeValidTSlotRange(LowTimeSlot, HighTimeSlot);
  return true;
}

// ---- size and copies of the whole ---------------------------------------------------------

bool TMat4D::Resize(int32_t Nc, int32_t Nr, int32_t Nl, int32_t Nt) {
  return detail::Entry(this, [&] {
    if (Nc < 1 || Nr < 1 || Nl < 1 || Nt < 1 || (Nc == FNumX && Nr == FNumY && Nl == FNumZ && Nt == FNumT))
      return true;
    // Zeroed, because only the common box is copied: elements that growth adds read as 0.
    TMatrix::TStorage data = NewStorage(Nc, Nr, Nl, Nt, true);
    const int32_t kx = std::min(Nc, FNumX), ky = std::min(Nr, FNumY), kz = std::min(Nl, FNumZ),
                  kt = std::min(Nt, FNumT);
    // Columns run fastest here, unlike in TMat3D, so the copy unit is one row of kx values. In a
    // new 4 x 3 x 2 x 1 matrix the row y = 2, z = 2 starts at ((0 * 2 + 1) * 3 + 1) * 4 = 16.
    for (int32_t t = 1; t <= kt; ++t)
      for (int32_t z = 1; z <= kz; ++z)
        for (int32_t y = 1; y <= ky; ++y)
          std::memcpy(&data[(((int64_t{t} - 1) * Nl + (z - 1)) * Nr + (y - 1)) * Nc], &FData[Ix(1, y, z, t)],
                      sizeof(double) * kx);
    Adopt(std::move(data), Nc, Nr, Nl, Nt);
    Changed();
    return true;
  });
}

bool TMat4D::ResizeAndClear(int32_t Nc, int32_t Nr, int32_t Nl, int32_t Nt) {
  return detail::Entry(this, [&] {
    const bool result = Resize(Nc, Nr, Nl, Nt);
    // Fill calls Changed itself, so after a change of size the handler runs twice, first with the
    // kept values and then with zeros. Counts that Resize ignores still clear the matrix at its
    // old size.
    Fill(0);
    return result;
  });
}

void TMat4D::Clone(const TMat4D* MatSource) {
  detail::Entry(this, [&] {
    if (!MatSource) return;
    // Only the size and the elements are cloned; the handlers and FDataID stay, unlike in Assign.
    // Cloning the matrix onto itself copies nothing but still steps the progress and calls
    // Changed.
    if (MatSource != this) Resize(MatSource->FNumX, MatSource->FNumY, MatSource->FNumZ, MatSource->FNumT);
    detail::TPairProgress progress(int64_t{FNumX} * FNumY);
    // Row by row through every layer and time slot; the copy order does not
    // show, the progress does.
    for (int32_t y = 1; y <= FNumY; ++y) {
      if (MatSource != this)
        for (int32_t t = 1; t <= FNumT; ++t)
          for (int32_t z = 1; z <= FNumZ; ++z)
            std::memcpy(&FData[Ix(1, y, z, t)], &MatSource->FData[Ix(1, y, z, t)], sizeof(double) * FNumX);
      for (int32_t x = 1; x <= FNumX; ++x) progress.Next();
    }
    Changed();
  });
}

void TMat4D::CopyFrom(const TMat4D* MatSource, int32_t SrcLowCol, int32_t SrcHighCol, int32_t SrcLowRow,
                      int32_t SrcHighRow, int32_t SrcLowLayer, int32_t SrcHighLayer, int32_t SrcLowTSlot,
                      int32_t SrcHighTSlot, int32_t DestCol, int32_t DestRow, int32_t DestLayer, int32_t DestTSlot) {
  detail::Entry(this, [&] {
    if (!MatSource) return;
    if (MatSource == this) {
      // A source overlapping the destination is copied as it was.
      TMat4D snapshot(nullptr);
      snapshot.Assign(this);
      CopyFrom(&snapshot, SrcLowCol, SrcHighCol, SrcLowRow, SrcHighRow, SrcLowLayer, SrcHighLayer, SrcLowTSlot,
               SrcHighTSlot, DestCol, DestRow, DestLayer, DestTSlot);
      return;
    }
    MatSource->ValidBox(SrcLowCol, SrcHighCol, SrcLowRow, SrcHighRow, SrcLowLayer, SrcHighLayer, SrcLowTSlot,
                        SrcHighTSlot);
    detail::TPairProgress progress(int64_t{SrcHighCol - SrcLowCol + 1} * (SrcHighRow - SrcLowRow + 1));
    // Targets count from the repaired lower bounds of the source and are skipped, not repaired,
    // when they fall outside this matrix: source layers 2 to 4 with DestLayer = 0 aim at 0, 1 and
    // 2, so layer 2 is dropped. The 64-bit result keeps large destination indices from
    // overflowing.
    auto dest = [](int32_t v, int32_t lo, int32_t d) { return int64_t{v} - lo + d; };
    for (int32_t x = SrcLowCol; x <= SrcHighCol; ++x)
      for (int32_t y = SrcLowRow; y <= SrcHighRow; ++y) {
        const int64_t dx = dest(x, SrcLowCol, DestCol), dy = dest(y, SrcLowRow, DestRow);
        if (dx >= 1 && dx <= FNumX && dy >= 1 && dy <= FNumY)
          for (int32_t z = SrcLowLayer; z <= SrcHighLayer; ++z) {
            const int64_t dz = dest(z, SrcLowLayer, DestLayer);
            if (dz < 1 || dz > FNumZ) continue;
            for (int32_t t = SrcLowTSlot; t <= SrcHighTSlot; ++t) {
              const int64_t dt = dest(t, SrcLowTSlot, DestTSlot);
              if (dt >= 1 && dt <= FNumT)
                FData[Ix(static_cast<int32_t>(dx), static_cast<int32_t>(dy), static_cast<int32_t>(dz),
                         static_cast<int32_t>(dt))] = MatSource->FData[MatSource->Ix(x, y, z, t)];
            }
          }
        progress.Next();
      }
    Changed();
  });
}

void TMat4D::Cut(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
                 int32_t HighLayer, int32_t LowTimeslot, int32_t HighTimeslot) {
  detail::Entry(this, [&] {
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeslot, HighTimeslot);
    const int32_t nx = HighCol - LowCol + 1, ny = HighRow - LowRow + 1, nz = HighLayer - LowLayer + 1,
                  nt = HighTimeslot - LowTimeslot + 1;
    TMatrix::TStorage data = NewStorage(nx, ny, nz, nt, false);
    // A box of 4 layers and 3 time slots makes 24 steps, 12 while copying and 12 after it. During
    // both halves a handler called through PercDone still sees the uncut matrix.
    TPercentProgress progress(int64_t{nt} * nz * 2, [this](int32_t p) { PercDone(p); });
    double* out = data.get();
    for (int32_t t = LowTimeslot; t <= HighTimeslot; ++t)
      for (int32_t z = LowLayer; z <= HighLayer; ++z) {
        for (int32_t y = LowRow; y <= HighRow; ++y, out += nx)
          std::memcpy(out, &FData[Ix(LowCol, y, z, t)], sizeof(double) * nx);
        progress.Next();
      }
    // The box is taken over as it is; the second half of the progress stands
    // for the copy back that this saves.
    for (int64_t i = int64_t{nt} * nz; i > 0; --i) progress.Next();
    Adopt(std::move(data), nx, ny, nz, nt);
    Changed();
  });
}

void TMat4D::Resample(int32_t XDiv, int32_t XOffset, int32_t YDiv, int32_t YOffset, int32_t ZDiv, int32_t ZOffset,
                      int32_t TDiv, int32_t TOffset, bool Average) {
  detail::Entry(this, [&] {
    if (XDiv < 1 || YDiv < 1 || ZDiv < 1 || TDiv < 1 || XOffset < 0 || YOffset < 0 || ZOffset < 0 || TOffset < 0)
      return;
    // An offset of a whole block or more is reduced to its remainder: XDiv = 4 with XOffset = 6
    // gives offset 2, so the first block starts at column 3.
    XOffset %= XDiv;
    YOffset %= YDiv;
    ZOffset %= ZDiv;
    TOffset %= TDiv;
    // Counts the blocks that start inside the extent, the last of which may be cut off: n = 10,
    // off = 1, div = 4 gives 8 / 4 + 1 = 3 blocks, starting at 2, 6 and 10. With n = 3, off = 4,
    // div = 5 the quotient -2 / 5 truncates to 0, so one block remains. As off is below div, the
    // count never drops under 1.
    auto blocks = [](int32_t n, int32_t off, int32_t div) { return (n - off - 1) / div + 1; };
    const int32_t nx = blocks(FNumX, XOffset, XDiv), ny = blocks(FNumY, YOffset, YDiv),
                  nz = blocks(FNumZ, ZOffset, ZDiv), nt = blocks(FNumT, TOffset, TDiv);
    TMatrix::TStorage data = NewStorage(nx, ny, nz, nt, false);
    // The divisor is the full block size also for a block cut off at the edge, so the cells it
    // lacks weigh as zeros: a lone value 8 in a block of 4 gives 2.
    const double size = static_cast<double>(XDiv) * YDiv * ZDiv * TDiv;
    TPercentProgress progress(int64_t{nt} * nz, [this](int32_t p) { PercDone(p); });
    double* out = data.get();
    for (int32_t bt = 0; bt < nt; ++bt)
      for (int32_t bz = 0; bz < nz; ++bz) {
        for (int32_t by = 0; by < ny; ++by)
          for (int32_t bx = 0; bx < nx; ++bx, ++out) {
            // First source index (1-based) of the block in each dimension.
            const int64_t x0 = int64_t{bx} * XDiv + XOffset + 1, y0 = int64_t{by} * YDiv + YOffset + 1,
                          z0 = int64_t{bz} * ZDiv + ZOffset + 1, t0 = int64_t{bt} * TDiv + TOffset + 1;
            // Without averaging, the first element of a block stands for it. A start beyond the
            // extent occurs only when the offset is at least as large as the extent, as with 3
            // columns and offset 4; that single block gets 0.
            if (!Average) {
              *out = (x0 <= FNumX && y0 <= FNumY && z0 <= FNumZ && t0 <= FNumT)
                         ? FData[Ix(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(z0),
                                    static_cast<int32_t>(t0))]
                         : 0.0;
              continue;
            }
            double sum = 0;
            // The block ends are 64-bit because t0 + TDiv can pass the int32_t range; the test
            // against the extent cuts the block off at the edge.
            for (int64_t t = t0; t < t0 + TDiv && t <= FNumT; ++t)
              for (int64_t z = z0; z < z0 + ZDiv && z <= FNumZ; ++z)
                for (int64_t y = y0; y < y0 + YDiv && y <= FNumY; ++y)
                  for (int64_t x = x0; x < x0 + XDiv && x <= FNumX; ++x)
                    sum += FData[Ix(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z),
                                    static_cast<int32_t>(t))];
            *out = sum / size;
          }
        progress.Next();
      }
    Adopt(std::move(data), nx, ny, nz, nt);
    Changed();
  });
}

bool TMat4D::Transpose() {
  return detail::Entry<detail::TCallWatch>(this, [&] {
    const int32_t nx = FNumY, ny = FNumX;  // the new counts
    TMatrix::TStorage data = NewStorage(nx, ny, FNumZ, FNumT, false);
    TPercentProgress progress(int64_t{FNumX} * FNumY * 2, [this](int32_t p) { PercDone(p); });
    // Elements of the same column and row lie one plane apart from layer to layer, and the first
    // layer of a time slot follows the last layer of the slot before, so a single index p runs
    // over both. A plane keeps its size when columns and rows change places, so the same step
    // serves source and target.
    const int64_t plane = int64_t{FNumX} * FNumY, planes = int64_t{FNumZ} * FNumT;
    for (int32_t x = 1; x <= FNumX; ++x) {
      // A stopped transposition leaves the matrix as it was.
      if (detail::Aborted()) return false;
      for (int32_t y = 1; y <= FNumY; ++y) {
        const double* src = &FData[Ix(x, y, 1, 1)];
        // Old row y becomes the new column and old column x the new row. For a 3 x 2 matrix nx is
        // 2, and element (3, 1) goes to 2 * 2 + 0 = 4, which is column 1, row 3.
        double* dst = &data[(int64_t{x} - 1) * nx + (y - 1)];
        for (int64_t p = 0; p < planes; ++p) dst[p * plane] = src[p * plane];
        progress.Next();
      }
    }
    // The second half of the progress stands for the copy back that taking the
    // new storage saves; the abort test stays where it was.
    for (int32_t x = 1; x <= nx; ++x) {
      if (detail::Aborted()) return false;
      for (int32_t y = 1; y <= ny; ++y) progress.Next();
    }
    // The last point at which the call can stop: the new storage is dropped on return and the
    // counts are still the old ones.
    if (detail::StepAborted()) return false;
    Adopt(std::move(data), nx, ny, FNumZ, FNumT);
    Changed();
    return true;
  });
}

namespace {
// Mirrors along dimension D (0 column .. 3 time slot) of an array with the
// extents N (column fastest): the pair (i, N[D] + 1 - i) is exchanged for
// every i below the middle and every combination of the other indices.  The
// global progress counts once per pair and combination of the first two
// other dimensions (of x, y, z, t in this order); the third runs innermost.
void MirrorDim(double* a, const int64_t (&N)[4], int D) {
  const int64_t stride[4] = {1, N[0], N[0] * N[1], N[0] * N[1] * N[2]};
  int others[3], k = 0;
  // Collects the remaining dimensions in ascending order. For D = 1 they are 0, 2 and 3, so
  // columns and layers form the outer loops and time slots run innermost.
  for (int d = 0; d < 4; ++d)
    if (d != D) others[k++] = d;
  const int o1 = others[0], o2 = others[1], in = others[2];
  // The product is formed in double, so large extents cannot overflow it, and the added 1 keeps
  // the modulus below from being 0: 4 x 4 x 4 gives Trunc(0.32) + 1 = 1, a report at every count.
  const int64_t step = Trunc(static_cast<double>(N[0]) * 0.005 * static_cast<double>(N[1]) *
                             static_cast<double>(N[2])) + 1;
  int64_t count = 0;
  // Going past the middle would exchange the pairs back. With an extent of 5, offsets 0 and 1
  // change places with 4 and 3 while offset 2 stays; an extent of 1 exchanges nothing.
  for (int64_t i = 0; i < N[D] / 2; ++i)
    for (int64_t p = 0; p < N[o1]; ++p)
      for (int64_t q = 0; q < N[o2]; ++q) {
        if (++count % step == 0) ReportProgress(1.0);
        double* lo = a + i * stride[D] + p * stride[o1] + q * stride[o2];
        double* hi = a + (N[D] - 1 - i) * stride[D] + p * stride[o1] + q * stride[o2];
        for (int64_t r = 0; r < N[in]; ++r) std::swap(lo[r * stride[in]], hi[r * stride[in]]);
      }
}
}  // namespace

// The exchange works within FData, so no second storage is needed. The last argument picks the
// dimension, counted from 0 in the order of the extents.
void TMat4D::MirrorColumns() {
  detail::Entry(this, [&] {
    MirrorDim(FData.get(), {FNumX, FNumY, FNumZ, FNumT}, 0);
    Changed();
  });
}
void TMat4D::MirrorRows() {
  detail::Entry(this, [&] {
    MirrorDim(FData.get(), {FNumX, FNumY, FNumZ, FNumT}, 1);
    Changed();
  });
}
void TMat4D::MirrorLayers() {
  detail::Entry(this, [&] {
    MirrorDim(FData.get(), {FNumX, FNumY, FNumZ, FNumT}, 2);
    Changed();
  });
}
void TMat4D::MirrorTimeSlots() {
  detail::Entry(this, [&] {
    MirrorDim(FData.get(), {FNumX, FNumY, FNumZ, FNumT}, 3);
    Changed();
  });
}

double TMat4D::MemoryConsumed() const {
  // The size in units of 1048576 bytes, at 8 bytes per element: 1024 x 1024 x 1 x 1 gives 8.
  // Dividing first makes the whole product floating point, so the counts cannot overflow int32_t.
  return FNumX / 1048576.0 * FNumY * FNumZ * FNumT * 8;
}

// The address is zero-based and has an order of its own, layer fastest, then column, then row,
// which is not the storage order; time slots are left out. With FNumX = 4 and FNumZ = 3, the
// element ix = 2, iy = 3, il = 1 gives (2 * 4 + 1) * 3 + 0 = 27.
int32_t TMat4D::Lin3DAddr(int32_t ix, int32_t iy, int32_t il) const {
  // Tested first and in double, so a volume too large for 32-bit addresses gives -2 whatever the
  // indices are.
  if (static_cast<double>(FNumX) * FNumY * FNumZ > 2147483647.0) return -2;
  if (ix < 1 || ix > FNumX || iy < 1 || iy > FNumY || il < 1 || il > FNumZ) return -1;
  return static_cast<int32_t>(((int64_t{iy} - 1) * FNumX + (ix - 1)) * FNumZ + (il - 1));
}

// Undoes Lin3DAddr: with 4 columns and 3 layers, address 27 gives il = 27 % 3 + 1 = 1, ix = 9 % 4
// + 1 = 2 and iy = 9 / 4 + 1 = 3. On false the outputs keep what they held.
bool TMat4D::ConvertLinTo3DAddr(int32_t LinAddr, int32_t& ix, int32_t& iy, int32_t& il) const {
  if (LinAddr < 0 || LinAddr >= int64_t{FNumX} * FNumY * FNumZ) return false;
  il = LinAddr % FNumZ + 1;
  ix = (LinAddr / FNumZ) % FNumX + 1;
  iy = LinAddr / FNumZ / FNumX + 1;
  return true;
}

// ---- fills -------------------------------------------------------------------------------

void TMat4D::Fill(double value) {
  detail::Entry(this, [&] {
    std::fill_n(FData.get(), Count(), value);
    Changed();
  });
}

void TMat4D::FillDiag(double value) {
  detail::Entry(this, [&] {
    for (int32_t i = 1, n = std::min({FNumX, FNumY, FNumZ, FNumT}); i <= n; ++i) FData[Ix(i, i, i, i)] = value;
    Changed();
  });
}

void TMat4D::FillLayer(int32_t Layer, double value) {
  detail::Entry(this, [&] {
    if (Layer < 1 || Layer > FNumZ) return;
    for (int32_t t = 1; t <= FNumT; ++t) std::fill_n(&FData[Ix(1, 1, Layer, t)], int64_t{FNumX} * FNumY, value);
  });
}

int32_t TMat4D::FillLayer(int32_t Layer, int32_t TimeSlot, int32_t Mode, double par1, double par2) {
  return detail::Entry(this, [&]() -> int32_t {
    int32_t result = 0;
    // Later tests override earlier ones, so a wrong mode gives -3 even when the layer is wrong
    // too. Nothing is written unless all three pass.
    if (Layer < 1 || Layer > FNumZ) result = -1;
    if (TimeSlot < 1 || TimeSlot > FNumT) result = -2;
    if (Mode < 0 || Mode > 2) result = -3;
    if (result != 0) return result;
    for (int32_t x = 1; x <= FNumX; ++x)
      for (int32_t y = 1; y <= FNumY; ++y) {
        // Mode 0 keeps par1 as a constant, mode 1 takes par1 and par2 as the two ends of a uniform
        // range, and mode 2 takes them as mean and standard deviation. The random modes draw anew
        // for each element.
        double v = par1;
        if (Mode == 1) v = par1 + Random() * (par2 - par1);
        if (Mode == 2) v = par1 + par2 * GRandom();
        FData[Ix(x, y, Layer, TimeSlot)] = v;
      }
    Changed();
    return 0;
  });
}

int32_t TMat4D::AccumulateLayer(int32_t Layer, int32_t TimeSlot, const TDouble2DArray& Src) {
  return detail::Entry(this, [&]() -> int32_t {
    int32_t result = 0;
    // Every column is measured, so a ragged array is refused rather than read
    // beyond its end.
    const bool fits = static_cast<int64_t>(Src.size()) == FNumX &&
                      std::all_of(Src.begin(), Src.end(), [&](const TDoubleArray& c) {
                        return static_cast<int64_t>(c.size()) == FNumY;
                      });
    // The shape of the array has the weakest say: a wrong layer turns the -1 into -2, and a wrong
    // time slot turns either into -3. Src is indexed by column, then row, both from 0.
    if (!fits) result = -1;
    if (Layer < 1 || Layer > FNumZ) result = -2;
    if (TimeSlot < 1 || TimeSlot > FNumT) result = -3;
    if (result != 0) return result;
    for (int32_t x = 1; x <= FNumX; ++x)
      for (int32_t y = 1; y <= FNumY; ++y) FData[Ix(x, y, Layer, TimeSlot)] += Src[x - 1][y - 1];
    return 0;
  });
}

void TMat4D::FillRandomUniform(double RangeLow, double RangeHigh) {
  detail::Entry(this, [&] {
    const double width = RangeHigh - RangeLow;
    // The loops fix which element receives which draw. Visiting in storage order would hand the
    // same draws to other elements; with one time slot the order equals that of TMat3D.
    for (int32_t x = 1; x <= FNumX; ++x)
      for (int32_t y = 1; y <= FNumY; ++y)
        for (int32_t z = 1; z <= FNumZ; ++z)
          for (int32_t t = 1; t <= FNumT; ++t) FData[Ix(x, y, z, t)] = RangeLow + Random() * width;
    Changed();
  });
}

void TMat4D::FillRandomGauss(double Mean, double StdDev) {
  detail::Entry(this, [&] {
    for (int32_t x = 1; x <= FNumX; ++x)
      for (int32_t y = 1; y <= FNumY; ++y)
        for (int32_t z = 1; z <= FNumZ; ++z)
          for (int32_t t = 1; t <= FNumT; ++t) FData[Ix(x, y, z, t)] = GRandom() * StdDev + Mean;
    Changed();
  });
}

// ---- search and statistics of a box ----------------------------------------------------------

namespace {
// A repaired box of a 4-D array with the extents Nx, Ny, Nz (column fastest).
struct TBox {
  // The bounds are 1-based and inclusive. Callers fill the struct by position, so the fields must
  // keep this order.
  int32_t LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot;
  // Equals the number of AfterPair calls that ForBox makes, which is why it serves as the progress
  // total. Widening the first factor makes the product 64-bit.
  int64_t Pairs() const { return int64_t{HighCol - LowCol + 1} * (HighRow - LowRow + 1); }
};

// Visits the box by column, row, layer and time slot (time slot innermost),
// calling Pair after every (column, row) pair.
template <class Body, class Pair>
void ForBox(const double* a, int32_t Nx, int32_t Ny, int32_t Nz, const TBox& B, Body&& Visit, Pair&& AfterPair) {
  // This order jumps through the column-fastest storage, but results depend on it: Find keeps the
  // first of equally near elements, and Sum rounds in the order of adding.
  for (int32_t x = B.LowCol; x <= B.HighCol; ++x)
    for (int32_t y = B.LowRow; y <= B.HighRow; ++y) {
      for (int32_t z = B.LowLayer; z <= B.HighLayer; ++z)
        for (int32_t t = B.LowTimeSlot; t <= B.HighTimeSlot; ++t)
          Visit(x, y, z, t, a[(((int64_t{t} - 1) * Nz + (z - 1)) * Ny + (y - 1)) * Nx + (x - 1)]);
      AfterPair();
    }
}
}  // namespace

void TMat4D::Find(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
                  int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot, double Value, int32_t& ColIx,
                  int32_t& RowIx, int32_t& LayerIx, int32_t& TimeSlotIx) const {
  detail::Entry(this, [&] {
    ColIx = RowIx = LayerIx = TimeSlotIx = 0;
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot);
    const TBox box{LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot};
    double best = static_cast<double>(uc_MaxDouble);
    ForBox(
        FData.get(), FNumX, FNumY, FNumZ, box,
        [&](int32_t x, int32_t y, int32_t z, int32_t t, double v) {
          const double d = std::fabs(v - Value);
          if (d < best) {
            best = d;
            ColIx = x;
            RowIx = y;
            LayerIx = z;
            TimeSlotIx = t;
          }
        },
        [] {});
  });
}

int32_t TMat4D::CountValues(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
                            int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot, double RangeLow,
                            double RangeHigh) const {
  return detail::Entry(this, [&]() -> int32_t {
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot);
    const TBox box{LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot};
    // Counted in 64 bits because a box can hold more elements than int32_t can express; the result
    // stops at INT32_MAX. Both range ends are inclusive, and a NaN fails both comparisons.
    int64_t count = 0;
    ForBox(
        FData.get(), FNumX, FNumY, FNumZ, box,
        [&](int32_t, int32_t, int32_t, int32_t, double v) { count += (v >= RangeLow) & (v <= RangeHigh); }, [] {});
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
  });
}

void TMat4D::MinMax(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
                    int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot, double& Minimum,
                    double& Maximum) const {
  detail::Entry(this, [&] {
    Minimum = static_cast<double>(uc_MaxReal);
    Maximum = -static_cast<double>(uc_MaxReal);
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot);
    const TBox box{LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot};
    detail::TPairProgress progress(box.Pairs());
    // The extremes start from the first number, so values beyond +-1.7e38 are
    // reported as they are.
    double lo = INFINITY, hi = -INFINITY;
    bool found = false;
    ForBox(
        FData.get(), FNumX, FNumY, FNumZ, box,
        [&](int32_t, int32_t, int32_t, int32_t, double v) {
          // Leaves only the visitor, so a NaN is skipped while the scan goes on and the pair is
          // still counted in the progress.
          if (v != v) return;
          found = true;
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        },
        [&] { progress.Next(); });
    if (found) {
      Minimum = lo;
      Maximum = hi;
    }
  });
}

void TMat4D::MeanVar(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
                     int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot, double& Mean,
                     double& Variance) const {
  detail::Entry(this, [&] {
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot);
    const TBox box{LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot};
    detail::TPairProgress progress(box.Pairs());
    // Each (column, row) pair's values over the layers and time slots, merged.
    const int64_t nt = HighTimeSlot - LowTimeSlot + 1, planeStep = int64_t{FNumX} * FNumY,
                  slotStep = planeStep * FNumZ;
    detail::TMoments<2> m;
    for (int32_t x = LowCol; x <= HighCol; ++x)
      for (int32_t y = LowRow; y <= HighRow; ++y) {
        const double* first = &FData[Ix(x, y, LowLayer, LowTimeSlot)];
        // i runs through the time slots fastest: i / nt is the layer offset and i % nt the slot
        // offset, so with nt = 3, i = 7 reads layer offset 2 and slot offset 1. The values are not
        // contiguous, hence an index function instead of the pointer used in TMat3D.
        m.Merge(detail::MomentsOf<2>((HighLayer - LowLayer + 1) * nt, [=](int64_t i) {
          return first[i / nt * planeStep + i % nt * slotStep];
        }));
        progress.Next();
      }
    Mean = static_cast<double>(m.Mean());
    Variance = static_cast<double>(detail::VarianceOrOne(m));
  });
}

double TMat4D::Sum(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
                   int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot) const {
  return detail::Entry(this, [&] {
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot);
    const TBox box{LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot};
    detail::TPairProgress progress(box.Pairs());
    // Unlike in MinMax, a NaN is not skipped, so a single one in the box makes the sum NaN.
    double sum = 0;
    ForBox(
        FData.get(), FNumX, FNumY, FNumZ, box, [&](int32_t, int32_t, int32_t, int32_t, double v) { sum += v; },
        [&] { progress.Next(); });
    return sum;
  });
}

double TMat4D::SquaredSum(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
                          int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot) const {
  return detail::Entry(this, [&] {
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot);
    const TBox box{LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot};
    detail::TPairProgress progress(box.Pairs());
    // The squares are taken about zero, not about the mean, and a NaN carries through to the
    // result.
    double sum = 0;
    ForBox(
        FData.get(), FNumX, FNumY, FNumZ, box, [&](int32_t, int32_t, int32_t, int32_t, double v) { sum += v * v; },
        [&] { progress.Next(); });
    return sum;
  });
}

double TMat4D::Percentile(double prob, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                          int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot) const {
  return detail::Entry(this, [&]() -> double {
    prob = detail::ClampProb(prob);
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot);
    const TBox box{LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot};
    const int32_t nc = HighCol - LowCol + 1, nr = HighRow - LowRow + 1, nl = HighLayer - LowLayer + 1,
                  nt = HighTimeSlot - LowTimeSlot + 1;
    const int64_t n = int64_t{nc} * nr * nl * nt;
    if (n > INT32_MAX) RaiseNoMemory();
    // Fifteen draws name a candidate: the first value drawn at least 7 times,
    // else the smallest drawn.
    double drawn[15];
    // Fifteen draws of four coordinates each make 60 calls of Random although the result is exact,
    // so numbers drawn later depend on whether a percentile was computed before.
    for (double& d : drawn) {
      const int32_t x = LowCol + Random(nc);
      const int32_t y = LowRow + Random(nr);
      const int32_t z = LowLayer + Random(nl);
      d = FData[Ix(x, y, z, LowTimeSlot + Random(nt))];
    }
    double candidate = static_cast<double>(uc_MaxDouble);
    // std::min keeps the candidate when d is NaN, so a NaN draw never becomes the candidate.
    for (double d : drawn) candidate = std::min(candidate, d);
    for (double d : drawn)
      if (std::count(std::begin(drawn), std::end(drawn), d) >= 7) {
        candidate = d;
        break;
      }
    // One pass gathers the copy that QuickSelect may reorder and, on the way, the two facts that
    // decide whether the selection is needed.
    std::vector<double> values;
    values.reserve(static_cast<size_t>(n));
    int64_t equal = 0;
    bool smaller = false;
    ForBox(
        FData.get(), FNumX, FNumY, FNumZ, box,
        [&](int32_t, int32_t, int32_t, int32_t, double v) {
          values.push_back(v);
          equal += v == candidate;
          smaller |= v < candidate;
        },
        [] {});
    // The rank counts from 0 in sorted order. With no smaller value, the copies of the candidate
    // take ranks 0 to equal - 1, so with 600 copies rank 400 is answered without the selection,
    // while rank 700 needs it.
    const int32_t k = detail::PercentileRank(n, prob);
    // The candidate is the answer only when it is the smallest value and the
    // rank falls among its copies.
    if (k < equal && !smaller) return candidate;
    return QuickSelect(std::span<double>(values), k, 0, static_cast<int32_t>(n - 1));
  });
}

double TMat4D::Percentile(double prob, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                          int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot,
                          int32_t SampleSize) const {
  return detail::Entry(this, [&] {
    prob = detail::ClampProb(prob);
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot);
    const int32_t nc = HighCol - LowCol + 1, nr = HighRow - LowRow + 1, nl = HighLayer - LowLayer + 1,
                  nt = HighTimeSlot - LowTimeSlot + 1;
    // The product is taken in 64 bits. The exact overload still makes its own fifteen draws, so
    // this path uses the random generator too.
    if (SampleSize <= 0 || SampleSize >= int64_t{nc} * nr * nl * nt)
      return Percentile(prob, LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot);
    return detail::SampledPercentile(
        prob, SampleSize,
        [&] {
          const int32_t x = LowCol + Random(nc);
          const int32_t y = LowRow + Random(nr);
          const int32_t z = LowLayer + Random(nl);
          return FData[Ix(x, y, z, LowTimeSlot + Random(nt))];
        },
        [this] { RaiseNoMemory(); });
  });
}

std::string TMat4D::CRCofData() const {
  // A step of 1 takes in every layer. With one time slot the elements enter in the same order as
  // in TMat3D, so equal elements give equal texts.
  return detail::Entry(this, [&] { return CRCofData(1); });
}

std::string TMat4D::CRCofData(int32_t Sample) const {
  return detail::Entry(this, [&] {
    // The upper limit comes first: with one layer it yields 0, which the next line lifts to 1.
    // With more layers at least two enter: FNumZ = 10 with Sample = 8 becomes 5 and takes layers 5
    // and 10.
    if (Sample > FNumZ / 2) Sample = FNumZ / 2;
    if (Sample < 1) Sample = 1;
    detail::TLaneCRC<8> crc;
    // PercDone is not const, so the event is called directly here; the const cast serves only to
    // pass the sender.
    auto progress = TPercentProgress(int64_t{FNumX} * FNumY, [this](int32_t p) {
      detail::CallApplication(OnPercentDone, const_cast<TMat4D*>(this), p);
    });
    for (int32_t x = 1; x <= FNumX; ++x)
      for (int32_t y = 1; y <= FNumY; ++y) {
        // The scan starts at Sample, not at 1: 10 layers with Sample = 3 take layers 3, 6 and 9,
        // each with all time slots. Another loop order would change the text for the same data.
        for (int32_t z = Sample; z <= FNumZ; z += Sample)
          for (int32_t t = 1; t <= FNumT; ++t) crc.Add(std::bit_cast<uint64_t>(FData[Ix(x, y, z, t)]));
        progress.Next();
      }
    return crc.Text();
  });
}

// ---- events ----------------------------------------------------------------------------------
// Without a handler there is nothing to call.
void TMat4D::Changed() {
  if (!OnChange) return;
  detail::Entry(this, [&] { detail::CallApplication(OnChange, this); });
}

void TMat4D::PercDone(int32_t PercentDone) {
  detail::Entry(this, [&] { detail::CallApplication(OnPercentDone, this, PercentDone); });
}

// The sender handed in is dropped: the handler gets this matrix instead, with the indices and the
// value passed on unchanged.
void TMat4D::ReadElement(TObject* /*Sender*/, int32_t ix, int32_t iy, int32_t il, int32_t it, double Value) {
  detail::Entry(this, [&] { detail::CallApplication(OnReadElement, this, ix, iy, il, it, Value); });
}

}  // namespace qel
