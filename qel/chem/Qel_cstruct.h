// The connection table of one molecule (TCTab): up to 63 atoms, each with its
// element, isotope, charge, coordinates and up to 10 bonds, with the editing
// operations the chemistry package builds on, and the readers and writers of
// structure files: MDL molfiles and connection tables (text file or stream),
// one SD record with its data items and CAS number, and the clear-text tables
// marked "/CONTAB" and "/CTABG".
//
// Atoms are numbered 1..NAtoms without gaps; bond lists fill slots 1, 2, ...
// without gaps, 0 marking an empty slot.  A complete table lists every bond at
// both atoms with the same type (1 single, 2 double, 3 triple, 4 aromatic).
//
// Readers: every count, atom number and bond type is checked against the data
// before it is stored; a refused record leaves the table unchanged (read into
// a temporary table, committed on success).  Failure values: false for an atom
// count outside 1..63, a truncated record, an atom number outside the table, a
// bond to the atom itself, more than 10 bonds at one atom or a field that is
// no number in the fixed-column MDL lines.  A bond type outside 1..4 is loaded
// as a single bond and also gives false.  The free-format readers (SD,
// CONTAB, CTABG) raise EInOutError (code 106) for a field that is no number,
// as the text file's own number reads do, and leave the table unchanged.
// MDL and SD coordinates are scaled to whole numbers 0..32767 (ScaleCoords);
// an SD record whose input ends with its bond block keeps them at 0.
// OnChange fires once when a record is taken; the SD and clear-text readers
// also fire it once when they refuse a record.
// The MDL readers go on through the V2000 properties block up to "M  END";
// its "M  CHG" and "M  ISO" lines supersede the charges and mass numbers of
// the atom block, as the format defines (the SD reader takes them from the
// lines before the first data item).
//
// Threads: one owner at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Classes.h"

namespace qel {

class TStream;
class TTextFile;

constexpr int32_t kMaxCTabAtoms = 63;
constexpr int32_t kMaxAtomBonds = 10;

// Slot k (1..10) is element k - 1.
using BondListType = std::array<uint8_t, kMaxAtomBonds>;
using AtFlagType = std::array<uint8_t, kMaxCTabAtoms>;

struct AtListType {
  int32_t NrAtoms = 0;
  std::array<int32_t, kMaxCTabAtoms> AtList{};  // AtList[k - 1] is entry k
};

enum CoordUnitType : uint8_t { cuUnknown, cuPixel, cuNanoM, cuPicoM, cuAngstrom };

struct CTElem {
  uint8_t AtNum = 0;
  uint8_t AtWeight = 0;
  uint8_t AtFlag = 0;
  uint8_t Attrib = 0;
  int8_t Charge = 0;
  BondListType ConnTo{};
  BondListType TypConn{};
  std::array<float, 3> Coords{};
  int32_t AtDispAtb = static_cast<int32_t>(0x80000000u);
};

// A numeric data item of an SD record.
struct TPropRec {
  std::string ID;  // up to 15 characters
  double Par = 0;
};
using TProps = std::array<TPropRec, 20>;  // entry k is element k - 1

class TCTab : public TComponent {
 public:
  explicit TCTab(TComponent* AOwner);

  // ---- properties ----
  std::string CASNr() const;
  // Accepts "<digits>-<2>-<1>" with a valid check digit; OnChange fires even
  // when the text is refused.
  void SetCASNr(std::string_view Value);
  const std::string& StrucName() const { return FStrucName; }
  void SetStrucName(std::string Value) { FStrucName = std::move(Value); }
  TNotifyEvent OnChange;
  int32_t BinCASNr() const { return FCASNr; }
  void SetBinCASNr(int32_t Value) { FCASNr = Value; }
  int32_t NAtoms() const { return FNumValidAtoms; }
  // Changes only the count (clamped to 0..63).
  void SetNAtoms(int32_t Value);
  CoordUnitType CoordUnits() const { return FCoordUnit; }
  void SetCoordUnits(CoordUnitType Value) { FCoordUnit = Value; }
  bool CoordinatesPresent() const;
  void SetCoordinatesPresent(bool Value);

  // Indexed properties: AtIx 1..NAtoms, ConnIx 1..10, DimIx 1..3; reads outside
  // give 0, writes outside are ignored; every write carried out fires OnChange.
  uint8_t AtNum(int32_t AtIx) const;
  void SetAtNum(int32_t AtIx, int32_t Value);  // 1..103 only
  uint8_t AtWeight(int32_t AtIx) const;
  void SetAtWeight(int32_t AtIx, uint8_t Value);
  uint8_t AtFlag(int32_t AtIx) const;
  void SetAtFlag(int32_t AtIx, uint8_t Value);
  uint8_t AtAttrib(int32_t AtIx) const;
  void SetAtAttrib(int32_t AtIx, uint8_t Value);
  int8_t AtCharge(int32_t AtIx) const;
  void SetAtCharge(int32_t AtIx, int8_t Value);
  uint8_t AtConnTo(int32_t AtIx, int32_t ConnIx) const;
  void SetAtConnTo(int32_t AtIx, int32_t ConnIx, uint8_t Value);
  uint8_t AtTypConn(int32_t AtIx, int32_t ConnIx) const;
  void SetAtTypConn(int32_t AtIx, int32_t ConnIx, uint8_t Value);
  float AtCoords(int32_t AtIx, int32_t DimIx) const;
  void SetAtCoords(int32_t AtIx, int32_t DimIx, float Value);
  CTElem AtomEntries(int32_t AtIx) const;
  void SetAtomEntries(int32_t AtIx, const CTElem& Value);
  int32_t NBonds(int32_t AtIx) const;

  // ---- editing ----
  void Changed();
  void Clear();
  void ClearAttributes();
  bool AddAtom(const CTElem& AtomRec);
  void DeleteAtom(int32_t AtomNr);
  void RemoveHydrogen();
  // One direction of a bond; ignored for atoms outside 1..63.
  void EnterConn(int32_t AtIx, int32_t Connto, int32_t TypConn);
  bool MakeConnection(int32_t At1, int32_t At2, uint8_t CType);
  void MakeSymmetricConnections();
  uint8_t CheckConnect(int32_t At1, int32_t At2) const;
  int32_t MaxNBonds(int32_t& AtIx) const;
  bool ContainsUnconnectedAtom() const;
  int32_t AtomCount(uint8_t AtNum) const;
  void CopyFrom(const TCTab& CTabSource);
  // False (table unchanged) when a label of the fragment names no atom here or
  // the result would pass 63 atoms.
  bool JoinFragment(const TCTab& CTabSource);
  void LinkFragment(const TCTab& CtabSource);
  // Bits: 0x0001 atom counts, 0x0002 names (case ignored), 0x0004 units,
  // 0x0008 CAS numbers, then per slot 0x0010 AtNum, 0x0020 AtWeight,
  // 0x0040 AtFlag, 0x0080 Attrib, 0x0100 Charge, 0x0200 x, 0x0400 y,
  // 0x0800 z, 0x1000 ConnTo, 0x2000 TypConn.
  uint16_t CompareWith(const TCTab& CTabSource) const;

  // Scales the coordinates of atoms 1..NAtoms as the MDL readers do: shifted to
  // the minimum, multiplied by the larger of 800 / x range and 600 / y range
  // (reduced so that nothing passes 32767), rounded to whole numbers.
  void ScaleCoords();

  // ---- readers ----
  bool ReadFromMDLMolFile(TTextFile& F);
  bool ReadFromMDLMolStream(TStream& InStream);
  bool ReadFromMDLCTabFile(TTextFile& F);
  bool ReadFromMDLCTabStream(TStream& InStream);
  bool ReadFromMDLSDFile(TTextFile& F, TProps& Props);
  // The same from a stream, which is left at the start of the next record.
  bool ReadFromMDLSDStream(TStream& InStream, TProps& Props);
  bool ReadFromClearTextFile(TTextFile& F);
  bool ReadFromClearTextFileCTABG(TTextFile& F);
  bool ReadConnTabBody(TTextFile& F);

  // ---- writers ----
  // MDL V2000.  Coordinates go out in Angstrom: as stored for cuAngstrom,
  // converted for cuPicoM and cuNanoM, otherwise scaled so that the mean bond
  // is 1.54 long.  Charges and isotopes are also written as "M  CHG" and
  // "M  ISO" lines; an atom without element is written as "*".
  void WriteToMDLCTabFile(TTextFile& F) const;
  void WriteToMDLCTabStream(TStream& OutStream) const;
  void WriteToMDLMolFile(TTextFile& F, std::string_view User, std::string_view ProgName, int32_t Regnum,
                         std::string_view comment) const;
  void WriteToMDLMolStream(TStream& OutStream, std::string_view User, std::string_view ProgName,
                           int32_t Regnum, std::string_view comment) const;
  // One SD record: the molfile, the CAS number ("> <CAS_RN>") when set, the
  // data items of Props with an ID, and "$$$$".
  void WriteToMDLSDFile(TTextFile& F, const TProps& Props) const;
  // The "/CONTAB" table that ReadFromClearTextFile reads.
  void WriteToClearTextFile(TTextFile& F) const;

 private:
  friend class TCTabReader;
  const CTElem* Entry(int32_t AtIx) const;
  CTElem* Entry(int32_t AtIx);
  bool CheckCASNr(int32_t CASNr) const;
  // Copies everything but the display attributes and events.
  void TakeContents(const TCTab& Source);

  int32_t FNumValidAtoms = 0;
  std::string FStrucName;
  int32_t FCASNr = 0;
  CoordUnitType FCoordUnit = cuUnknown;
  std::array<CTElem, kMaxCTabAtoms> FAtomEntries{};
};

// Reads the records of an SD file one after the other from a stream, keeping
// its read-ahead from one record to the next (ReadFromMDLSDStream gives back
// what it read ahead after every record, which costs a seek each time).  Each
// record is read as ReadFromMDLSDStream reads it.  When the reader is
// destroyed the stream stands just after the last line used.
//
// Threads: one owner at a time, together with its stream.
class TSDReader {
 public:
  explicit TSDReader(TStream& InStream);
  ~TSDReader();
  TSDReader(const TSDReader&) = delete;
  TSDReader& operator=(const TSDReader&) = delete;
  // True when no further line is left.
  bool Eof();
  bool ReadRecord(TCTab& Table, TProps& Props);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace qel
