// What the matrix file targets share: a fingerprint of a matrix of any of
// the four classes (its size, DataID and the checksum of every element's
// bits), matrices filled from the input, and the bound on what a file may
// make a reader hold.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>

#include "fuzz/FuzzSupport.h"
#include "qel/numerics/Qel_matrix.h"

namespace qelfuzz {

using TPrint = std::tuple<int32_t, int32_t, int32_t, int32_t, std::string, std::string>;

inline TPrint Print(const qel::TMatrix& m) { return {m.NrOfColumns(), m.NrOfRows(), 0, 0, m.DataID(), m.CRCofData()}; }
inline TPrint Print(const qel::TIntMatrix& m) {
  return {m.NrOfColumns(), m.NrOfRows(), m.IsSparse(), m.NrOfEntries(), m.DataID(), m.CRCofData()};
}
inline TPrint Print(const qel::TMat3D& m) {
  return {m.NrOfColumns(), m.NrOfRows(), m.NrOfLayers(), 0, m.DataID(), m.CRCofData()};
}
inline TPrint Print(const qel::TMat4D& m) {
  return {m.NrOfColumns(), m.NrOfRows(), m.NrOfLayers(), m.NrOfTimeSlots(), m.DataID(), m.CRCofData()};
}

// Elements a reader may hold after reading Bytes bytes: every element takes
// at least one byte of its file (four and eight in the binary file), plus a
// small allowance for the cells of a matrix that starts with one.
inline bool Justified(int64_t Elements, size_t Bytes) { return Elements <= static_cast<int64_t>(Bytes) + 64; }

inline int64_t Elements(const qel::TMatrix& m) { return int64_t{m.NrOfColumns()} * m.NrOfRows(); }
inline int64_t Elements(const qel::TIntMatrix& m) { return int64_t{m.NrOfColumns()} * m.NrOfRows(); }
inline int64_t Elements(const qel::TMat3D& m) { return int64_t{m.NrOfColumns()} * m.NrOfRows() * m.NrOfLayers(); }
inline int64_t Elements(const qel::TMat4D& m) {
  return int64_t{m.NrOfColumns()} * m.NrOfRows() * m.NrOfLayers() * m.NrOfTimeSlots();
}

// Matrices of a few elements taken from the input (any bits).
inline void Fill(qel::TMatrix& m, TInput& In) {
  m.Resize(In.Small(0, 5), In.Small(0, 5));
  for (int32_t c = 1; c <= m.NrOfColumns(); ++c)
    for (int32_t r = 1; r <= m.NrOfRows(); ++r) m.SetVal(c, r, In.Double());
  m.SetDataID(std::string(In.Field()));
}
inline void Fill(qel::TIntMatrix& m, TInput& In) {
  m.Resize(In.Small(0, 5), In.Small(0, 5));
  for (int32_t c = 1; c <= m.NrOfColumns(); ++c)
    for (int32_t r = 1; r <= m.NrOfRows(); ++r)
      if (In.Bool()) m.SetVal(c, r, In.Int32());
  m.SetDataID(std::string(In.Field()));
}
inline void Fill(qel::TMat3D& m, TInput& In) {
  m.Resize(In.Small(1, 4), In.Small(1, 4), In.Small(1, 3));
  for (int32_t x = 1; x <= m.NrOfColumns(); ++x)
    for (int32_t y = 1; y <= m.NrOfRows(); ++y)
      for (int32_t z = 1; z <= m.NrOfLayers(); ++z) m.SetVal(x, y, z, In.Double());
  m.SetDataID(std::string(In.Field()));
}
inline void Fill(qel::TMat4D& m, TInput& In) {
  m.Resize(In.Small(1, 3), In.Small(1, 3), In.Small(1, 3), In.Small(1, 3));
  for (int32_t x = 1; x <= m.NrOfColumns(); ++x)
    for (int32_t y = 1; y <= m.NrOfRows(); ++y)
      for (int32_t z = 1; z <= m.NrOfLayers(); ++z)
        for (int32_t t = 1; t <= m.NrOfTimeSlots(); ++t) m.SetVal(x, y, z, t, In.Double());
  m.SetDataID(std::string(In.Field()));
}

// Text forms keep that a value is NaN, not its sign and payload: the NaNs of
// a matrix that goes through them become the one quiet NaN the readers give.
inline double OneNaN(double x) { return x != x ? std::numeric_limits<double>::quiet_NaN() : x; }
inline void CanonicalNaN(qel::TMatrix& m) {
  for (int32_t c = 1; c <= m.NrOfColumns(); ++c)
    for (int32_t r = 1; r <= m.NrOfRows(); ++r) m.SetVal(c, r, OneNaN(m.GetVal(c, r)));
}
inline void CanonicalNaN(qel::TIntMatrix&) {}
inline void CanonicalNaN(qel::TMat3D& m) {
  for (int32_t x = 1; x <= m.NrOfColumns(); ++x)
    for (int32_t y = 1; y <= m.NrOfRows(); ++y)
      for (int32_t z = 1; z <= m.NrOfLayers(); ++z) m.SetVal(x, y, z, OneNaN(m.GetVal(x, y, z)));
}
inline void CanonicalNaN(qel::TMat4D& m) {
  for (int32_t x = 1; x <= m.NrOfColumns(); ++x)
    for (int32_t y = 1; y <= m.NrOfRows(); ++y)
      for (int32_t z = 1; z <= m.NrOfLayers(); ++z)
        for (int32_t t = 1; t <= m.NrOfTimeSlots(); ++t) m.SetVal(x, y, z, t, OneNaN(m.GetVal(x, y, z, t)));
}

}  // namespace qelfuzz
