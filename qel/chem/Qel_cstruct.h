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
// as a single bond and also gives false.  A bond listed at one of its atoms
// only is completed at the other (every reader, the clear-text ones too); a
// bond that finds no room there refuses the record.  The free-format readers
// (SD, CONTAB, CTABG) raise EInOutError (code 106) for a field that is no
// number, as the text file's own number reads do, and leave the table
// unchanged.
// MDL and SD coordinates are scaled to whole numbers 0..32767 (ScaleCoords);
// an SD record whose input ends with its bond block keeps them at 0.
// OnChange fires once when a record is taken; the SD and clear-text readers
// also fire it once when they refuse a record.
// The MDL readers go on through the V2000 properties block up to "M  END";
// its "M  CHG" and "M  ISO" lines supersede the charges and mass numbers of
// the atom block, as the format defines (the SD reader takes them from the
// lines before the first data item).
//
// Rings: FindShortestRings lists every smallest ring through an atom, by a
// depth-first search bounded by the smallest ring length (found first by a
// breadth-first search) that never enters a bond lying on no cycle.
// FindSSSR collects these rings atom by atom, skipping atoms of at most two
// bonds already in a listed ring.  This heuristic may list more rings than
// the cyclomatic number (cubane gives its 6 faces), and misses a ring that is
// the smallest through none of its atoms.  A list holds at most 100 rings;
// further rings are not listed.  Every ring search leaves all AtFlag at 0.
// CalcAttributes: an atom in a second ring gets that ring's size bits with
// 0x80 in place of its earlier ones.
//
// Hydrogens: implicit hydrogens from the standard valences H 1, B 3, C 4,
// N 3, O 2, F 1, Si 4, P 3, S 2, Cl 1, Ge 4, Br 1, I 1 (other elements have
// none): valence - bond orders (aromatic 1) - 1 for an atom with an aromatic
// bond + charge, when positive.
//
// Substructure search: a complete back-tracking search for an injective
// mapping of the pattern's atoms onto this table's (same element, at least as
// many bonds, the required attribute bits, and with CompareBonds the same
// bond types), every pattern bond present between the paired atoms.  It
// starts at the pattern's first atom that is not carbon, after checking that
// the pattern has no more atoms of any element and no more independent rings
// (bonds - atoms + fragments) than this table.  Each pair tried is
// traced to the file SubstructTraceFile() (default "substrct.txt" in the
// current folder; an empty name writes no trace), opened for appending
// without following a symbolic link; a failure to write raises EInOutError.
// The search tries at most 10^6 pairs and then reports false.
//
// Accuracy: on 300 NCI structures (tests/data/nci_rings.sdf) ring counts,
// smallest ring sizes, hydrogen counts, formulae and the hits of 16 queries
// with and without bond types agree with RDKit throughout.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time; the trace file name is process-wide.  A
// thread's deferred cancellation acting at a reader's read leaves the table
// as it was, and one at the trace's write leaves the trace file closed.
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

constexpr int32_t kMaxRingSize = 64;
constexpr int32_t kMaxRingsInList = 100;

struct RingType {
  uint8_t RingSize = 0;
  std::array<uint8_t, kMaxRingSize> AtList{};  // AtList[k - 1] is entry k, in path order
};

struct RingListType {
  int32_t NrOfRings = 0;
  std::array<RingType, kMaxRingsInList> RList{};  // RList[k - 1] is ring k
};

// Attribute bits written by TCTab::CalcAttributes.
constexpr uint8_t atbChain = 0x01;
constexpr uint8_t atbOtherRing = 0x02;  // ring of 3, 4 or 7 and more atoms
constexpr uint8_t atbRing5 = 0x04;
constexpr uint8_t atbRing6 = 0x08;
constexpr uint8_t atbBranch = 0x10;  // more than two bonds
constexpr uint8_t atbRing = 0x20;
constexpr uint8_t atbTerminal = 0x40;
constexpr uint8_t atbMultiRing = 0x80;

// True when every atom of Ring lies in one and the same ring of the list.
bool RingInRingList(const RingType& Ring, const RingListType& RingList);

// The fragment counters of TCTab::FragmentCount.
enum FrgType : uint8_t {
  NSglBnd, NCCSgl, NDblBnd, NCCDbl, NTrplBnd, NCCTrpl, NAroBnd, NBranch, XCnt, COOH, COO, NO2, AnyCO, AroCl,
  AroBr, AnyOH, PhOH, NH2, NHR, NR2, NCON, CN, CONR2, CHO, COX, AnySO, OCH3, NO, NNH2
};

// Readable form of a fragment code: "ERROR" for a negative code, else the
// central element followed by bond character and element of every neighbour
// part ("C1O": carbon, single bond, oxygen; "4" marks an aromatic bond).
std::string FragmentStr(int32_t code);

enum SSSMode : uint8_t { smSkeleton, smAtoms, smBonds, smAtomAndBonds };

// The trace file of TCTab::SearchSubStruc; an empty name turns the trace off.
const std::string& SubstructTraceFile();
void SetSubstructTraceFile(std::string FileName);

struct TFormulaRec;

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
  // Accepts "<digits>-<2 digits>-<1 digit>" (decimal digits only) with a
  // valid check digit; OnChange fires even when the text is refused.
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

  // ---- geometry ----
  // Mean of the coordinates; all 0 for an empty table.
  void CalcMolCenter(double& spx, double& spy, double& spz) const;
  // Extents and centre in the x-y plane; result: mean x-y bond length (0
  // without bonds).  The minima start at 10000 and 7000, the maxima at 0;
  // with fewer than two atoms the box is 1..10000 by 1..7000, centre
  // 5000/3500.
  double CalcMolExtents(double& MinX, double& MinY, double& MaxX, double& MAxY, double& CentX,
                        double& CentY) const;
  // The highest-numbered atom within +-range of the point (bounds included);
  // -1 when none.
  int32_t FindAtomInBox(double x, double y, double z, double XRange, double YRange, double ZRange) const;
  // The lowest-numbered atom of smallest distance; 0 and uc_MaxDouble when
  // the table is empty.
  void FindClosestAtom(double x, double y, double z, int32_t& ClosestAtom, double& Dist) const;
  // Projects the positions (x, y, 0) onto the principal axes that
  // CalcPrincComp (covariance mode) finds for them, largest spread along x,
  // and rounds to whole numbers; the sign of each axis is CalcEigVec's.  Fewer
  // than two atoms, or a failed analysis, leave the positions unchanged.
  // Replaces the process-wide eigen result (see Qel_math2.h).  OnChange does
  // not fire.
  void RotateWithPCA();

  // ---- rings ----
  // Sum of bonds / 2 - NAtoms + 1.
  int32_t RingsInMolecule() const;
  int32_t FindShortestRings(int32_t AtomIx, RingListType& RingList);
  int32_t FindSSSR(RingListType& RingList);
  int32_t CalcAttributes();
  // Deletes the atoms with one bond until none is left; one last atom is
  // deleted too.  Result: NAtoms.
  int32_t StripfromChains();
  int32_t FindNextEndAtom(int32_t AtIx) const;

  // ---- hydrogens, formula, fragments ----
  int32_t NrHAtoms(int32_t AtIx) const;
  int32_t CalcMissingH() const;
  // False (BForm unchanged) for more than 20 distinct element and mass
  // number groups.
  bool CalcMolecularFormula(TFormulaRec& BForm) const;
  double CalcChemMolWeight() const;
  // Element index (1..14: H B C N O F Si P S Cl As Br Sn I) in bits 0..3 and
  // per bond, largest first, 4 x neighbour index + (bond type and 3) in six
  // bits from bit 4 on; -1 for an element outside the index, -2 for more
  // than four bonds.
  int32_t FragmentCode(int32_t AtIx, int32_t& NOuterBonds) const;
  int32_t FragmentCount(FrgType FrgCode) const;

  // ---- substructure search ----
  // True when the pattern has no more atoms, in total and per element.
  bool SumForContained(const TCTab& CTabSmall) const;
  // MatchedAtoms: 1 at the atoms of the match found, 0 elsewhere.
  bool SearchSubStruc(const TCTab& CTabSmall, AtFlagType& MatchedAtoms, bool CompareBonds) const;
  // An > 0 keeps atoms of that atomic number, An < 0 removes them; Nb > 0
  // keeps atoms with exactly Nb bonds, Nb < 0 removes them.  Each non-zero
  // entry of TypB must be matched by a bond of its own of that type.
  void MatchAtomTemplate(int8_t An, int8_t Nb, const BondListType& TypB, AtListType& AtomsMatched) const;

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
  // "M  ISO" lines; an atom without element is written as "*", its mass
  // number (when not 0) in "M  ISO" alone.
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
