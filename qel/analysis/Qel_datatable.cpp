// TDataTable: the model (creation, copying, adoption of a matrix, clearing),
// the size, the accessors of cells, headers, scales and labels, and the
// events.
#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/Cancel.h"
#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/detail/DataTable.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"
#include "qel/platform/detail/HugePages.h"

namespace qel {

using namespace detail;

namespace detail {

std::string DefaultColName(int32_t n) { return "C-" + std::to_string(n); }
std::string DefaultRowName(int32_t n) { return "R-" + std::to_string(n); }

}  // namespace detail

// ---- creation and destruction ----------------------------------------------------------

TDataTable::TDataTable(TComponent* AOwner) : TComponent(AOwner) {
  FOwnedMatrix = std::make_unique<TMatrix>(nullptr);
  FNumericData = FOwnedMatrix.get();
  FNumericData->Resize(1, 1);
  FNumericData->Fill(0);
  try {
    ResizeArrays(1, 1, nullptr);
  } catch (const EQELDataTableError&) {
    throw EQELDataTableError(ComponentMessage(this, "failed to initialize (out of memory)"));
  }
  Hook();
}

TDataTable::~TDataTable() {
  if (FExtMatAssigned) {
    FNumericData->OnChange = nullptr;
    FNumericData->OnSortExchange = nullptr;
  }
}

void TDataTable::Hook() {
  FNumericData->OnChange = [this](TObject* Sender) { DataHasChanged(Sender); };
  FNumericData->OnSortExchange = [this](TObject* Sender, uint8_t ExchgWhat, int32_t index1, int32_t index2,
                                        int32_t first, int32_t last) {
    ExchangeDuringSort(Sender, ExchgWhat, index1, index2, first, last);
  };
}

void TDataTable::Unhook() const { FNumericData->OnChange = nullptr; }

void TDataTable::RaiseNoMemory() const {
  throw EQELDataTableError(ComponentMessage(this, "not enough memory on heap"));
}

// ---- size ----------------------------------------------------------------------------------

namespace {
// Beyond this many bytes a table cannot be held on any machine we run on;
// refusing it up front keeps the size arithmetic far from overflow.
constexpr uint64_t MaxTableBytes = uint64_t{1} << 46;

// What a table of that size holds: values and states per cell, a name and an
// attribute per row, a name, an attribute and a scale record per column.
bool TableFits(int32_t NrCols, int32_t NrRows) {
  const auto cols = static_cast<uint64_t>(NrCols), rows = static_cast<uint64_t>(NrRows);
  if (cols * rows > MaxTableBytes / 16) return false;
  const uint64_t bytes = cols * rows * (sizeof(double) + 1) + rows * (sizeof(TDTNameStr) + sizeof(int32_t)) +
                         cols * (sizeof(TDTNameStr) + sizeof(int32_t) + sizeof(TVTypeSpec));
  uint64_t memory = 0, available;
  GetMemoryStatus(memory, available);  // a query that fails gives 0: no limit then
  return bytes <= MaxTableBytes && (memory == 0 || bytes <= memory);
}
}  // namespace

void TDataTable::ResizeArrays(int32_t NrCols, int32_t NrRows, const std::function<void()>& BeforeCommit) {
  if (!TableFits(NrCols, NrRows)) RaiseNoMemory();
  const uint64_t cells = static_cast<uint64_t>(NrCols) * static_cast<uint64_t>(NrRows);
  const int32_t oldCols = FNrOfCols, oldRows = FNrOfRows;
  std::vector<int32_t> colAtt, rowAtt;
  std::vector<TVTypeSpec> vType;
  std::vector<TDTNameStr> colName, rowName;
  std::vector<uint8_t> states;
  try {
    const int32_t keepCols = std::min(oldCols, NrCols), keepRows = std::min(oldRows, NrRows);
    colAtt.assign(FColAtt.begin(), FColAtt.begin() + keepCols);
    colAtt.resize(NrCols, 0);
    rowAtt.reserve(NrRows);
    AdviseHugePages(rowAtt.data(), sizeof(int32_t) * NrRows);
    rowAtt.assign(FRowAtt.begin(), FRowAtt.begin() + keepRows);
    rowAtt.resize(NrRows, 0);
    vType.assign(FVType.begin(), FVType.begin() + keepCols);
    vType.resize(NrCols);
    colName.assign(FColName.begin(), FColName.begin() + keepCols);
    colName.reserve(NrCols);
    for (int32_t c = keepCols + 1; c <= NrCols; ++c) colName.push_back(DefaultColName(c));
    // Large arrays ask for huge pages before they are first written.
    rowName.reserve(NrRows);
    AdviseHugePages(rowName.data(), sizeof(TDTNameStr) * NrRows);
    rowName.assign(FRowName.begin(), FRowName.begin() + keepRows);
    for (int32_t r = keepRows + 1; r <= NrRows; ++r) rowName.push_back(DefaultRowName(r));
    states.reserve(cells);
    AdviseHugePages(states.data(), cells);
    states.assign(cells, 0);
    for (int32_t c = 0; c < keepCols; ++c)
      std::copy_n(FCState.begin() + static_cast<ptrdiff_t>(c) * oldRows, keepRows,
                  states.begin() + static_cast<ptrdiff_t>(c) * NrRows);
  } catch (const std::bad_alloc&) {
    RaiseNoMemory();
  } catch (const std::length_error&) {
    RaiseNoMemory();
  }
  if (BeforeCommit) BeforeCommit();
  FColAtt.swap(colAtt);
  FRowAtt.swap(rowAtt);
  FVType.swap(vType);
  FColName.swap(colName);
  FRowName.swap(rowName);
  FCState.swap(states);
  FNrOfCols = NrCols;
  FNrOfRows = NrRows;
}

void TDataTable::Resize(int32_t NrCols, int32_t NrRows) {
  NrCols = std::max(NrCols, 0);
  NrRows = std::max(NrRows, 0);
  const int32_t oldCols = FNrOfCols, oldRows = FNrOfRows;
  if (NrCols == oldCols && NrRows == oldRows) return;
  {
    THookPause pause(*this);
    ResizeArrays(NrCols, NrRows, [&] {
      try {
        FNumericData->Resize(NrCols, NrRows);
      } catch (const EQELMatrixError&) {
        RaiseNoMemory();
      }
    });
  }
  detail::CallApplication(OnResize, this, oldCols, oldRows, NrCols, NrRows);
}

namespace {
void MakeValidRange(int32_t Count, int32_t& Low, int32_t& High) {
  if (Low == 0 && High == 0) {
    Low = 1;
    High = Count;
    return;
  }
  if (Count < 1) {
    Low = 1;
    High = 0;
    return;
  }
  Low = std::clamp(Low, 1, Count);
  High = std::clamp(High, 1, Count);
  if (High < Low) std::swap(Low, High);
}
}  // namespace

void TDataTable::MakeValidColRange(int32_t& LowCol, int32_t& HighCol) const {
  MakeValidRange(FNrOfCols, LowCol, HighCol);
}

void TDataTable::MakeValidRowRange(int32_t& LowRow, int32_t& HighRow) const {
  MakeValidRange(FNrOfRows, LowRow, HighRow);
}

// ---- copying, adopting, clearing -----------------------------------------------------------

void TDataTable::Assign(const TPersistent* Source) {
  const auto* src = dynamic_cast<const TDataTable*>(Source);
  if (!src) {
    TComponent::Assign(Source);
    return;
  }
  if (src == this) return;
  std::string comment;
  std::vector<int32_t> colAtt, rowAtt;
  std::vector<TVTypeSpec> vType;
  std::vector<TDTNameStr> colName, rowName;
  std::vector<uint8_t> states;
  try {
    comment = src->FComment;
    colAtt = src->FColAtt;
    rowAtt = src->FRowAtt;
    vType = src->FVType;
    colName = src->FColName;
    rowName = src->FRowName;
    states = src->FCState;
  } catch (const std::bad_alloc&) {
    RaiseNoMemory();
  }
  try {
    FNumericData->Assign(src->FNumericData);  // takes the source's hooks along: ours go back below
  } catch (const EQELMatrixError&) {
    RaiseNoMemory();
  }
  Hook();
  FComment.swap(comment);
  FColAtt.swap(colAtt);
  FRowAtt.swap(rowAtt);
  FVType.swap(vType);
  FColName.swap(colName);
  FRowName.swap(rowName);
  FCState.swap(states);
  FNrOfCols = src->FNrOfCols;
  FNrOfRows = src->FNrOfRows;
  FSortIncludeHd = src->FSortIncludeHd;
  OnChange = src->OnChange;
  OnChangeSetup = src->OnChangeSetup;
  OnChangeNames = src->OnChangeNames;
  OnChangeCellState = src->OnChangeCellState;
  OnChangeAttrib = src->OnChangeAttrib;
  OnPercentDone = src->OnPercentDone;
  OnResize = src->OnResize;
  OnSortExchange = src->OnSortExchange;
}

void TDataTable::AssignTo(TPersistent* Dest) const {
  if (auto* t = dynamic_cast<TDataTable*>(Dest)) {
    t->Assign(this);
    return;
  }
  TComponent::AssignTo(Dest);
}

void TDataTable::AssignAnotherDataMatrix(TMatrix* NewDMat) {
  if (!NewDMat) return;
  TNotifyEvent change = std::move(OnChange), setup = std::move(OnChangeSetup);
  OnChange = nullptr;
  OnChangeSetup = nullptr;
  const int32_t oldCols = FNrOfCols, oldRows = FNrOfRows;
  try {
    const int32_t nc = NewDMat->NrOfColumns(), nr = NewDMat->NrOfRows();
    if (nc != oldCols || nr != oldRows) {
      ResizeArrays(nc, nr, nullptr);  // the matrix in use so far keeps its size
      detail::CallApplication(OnResize, this, oldCols, oldRows, nc, nr);
    }
  } catch (...) {
    OnChange = std::move(change);
    OnChangeSetup = std::move(setup);
    throw;
  }
  if (NewDMat != FNumericData) {
    if (FExtMatAssigned) {
      FNumericData->OnChange = nullptr;
      FNumericData->OnSortExchange = nullptr;
    }
    FOwnedMatrix.reset();
    FNumericData = NewDMat;
    FExtMatAssigned = true;
  }
  Hook();
  for (TVTypeSpec& t : FVType) t.MScaleType = stInterval;
  detail::CallApplication(OnResize, this, oldCols, oldRows, FNrOfCols, FNrOfRows);
  OnChange = std::move(change);
  OnChangeSetup = std::move(setup);
  ChangedData();
  ChangedSetup();
  ChangedNames();
  ChangedAttrib();
  ChangedCellStates();
}

void TDataTable::Clear() {
  for (int32_t c = 1; c <= FNrOfCols; ++c) FColName[c - 1] = DefaultColName(c);
  for (int32_t r = 1; r <= FNrOfRows; ++r) FRowName[r - 1] = DefaultRowName(r);
  std::fill(FCState.begin(), FCState.end(), 0);
  std::fill(FColAtt.begin(), FColAtt.end(), 0);
  std::fill(FRowAtt.begin(), FRowAtt.end(), 0);
  for (TVTypeSpec& t : FVType) t = TVTypeSpec();
  FComment.clear();
  FNumericData->Fill(0);
  ChangedNames();
  ChangedAttrib();
  ChangedCellStates();
  ChangedSetup();
}

// ---- cells ---------------------------------------------------------------------------------

bool TDataTable::IsCategorical(int32_t c) const { return IsCategoricalScale(FVType[c - 1].MScaleType); }
bool TDataTable::IsNumeric(int32_t c) const { return IsNumericScale(FVType[c - 1].MScaleType); }

double TDataTable::Elem(int32_t ACol, int32_t ARow) const {
  if (!InTable(ACol, ARow)) return 0;
  const double x = FNumericData->GetVal(ACol, ARow);
  return IsCategorical(ACol) ? std::nearbyint(x) : x;
}

void TDataTable::SetElem(int32_t ACol, int32_t ARow, double Value) {
  if (!InTable(ACol, ARow)) return;
  FNumericData->SetVal(ACol, ARow, Value);
  ChangedData();
}

TNominalIDStr TDataTable::ElemNominal(int32_t ACol, int32_t ARow) const {
  if (!InTable(ACol, ARow) || !IsCategorical(ACol)) return {};
  const int64_t n = Round(FNumericData->GetVal(ACol, ARow));
  if (n >= 1 && n <= MaxNominalIDs) return std::string(SlotOf(FVType[ACol - 1], static_cast<int32_t>(n)));
  return std::string(Utf8Head(std::to_string(n), NominalIDLength));
}

void TDataTable::SetElemNominal(int32_t ACol, int32_t ARow, std::string_view Value) {
  if (!InTable(ACol, ARow)) return;
  Value = Utf8Head(Value, NominalIDLength);
  int32_t n = OrdinalOfNominalID(ACol, Value, true);
  if (n == 0) {
    const TVTypeSpec& t = FVType[ACol - 1];
    for (int32_t slot = 1; slot <= MaxNominalIDs && n == 0; ++slot)
      if (SlotOf(t, slot).empty()) n = slot;
    if (n == 0) throw EQELDataTableError(ComponentMessage(this, "number of available nominal values exceeded"));
    PutID(ACol, n, Value);
  }
  SetElem(ACol, ARow, n);
}

uint8_t TDataTable::CellState(int32_t ACol, int32_t ARow) const {
  return InTable(ACol, ARow) ? FCState[StateIx(ACol, ARow)] : 0;
}

void TDataTable::SetCellState(int32_t ACol, int32_t ARow, uint8_t Value) {
  if (!InTable(ACol, ARow)) return;
  uint8_t& s = FCState[StateIx(ACol, ARow)];
  if (s == Value) return;
  s = Value;
  ChangedCellStates();
}

void TDataTable::SetIsEmpty(int32_t ACol, int32_t ARow, bool Value) {
  const uint8_t s = CellState(ACol, ARow);
  SetCellState(ACol, ARow, Value ? s | csEmpty : s & ~csEmpty);
  ChangedData();
}

void TDataTable::SetIsImputed(int32_t ACol, int32_t ARow, bool Value) {
  const uint8_t s = CellState(ACol, ARow);
  SetCellState(ACol, ARow, Value ? s | csImputed : s & ~csImputed);
  ChangedData();
}

// ---- comment, names, attributes ------------------------------------------------------------

void TDataTable::SetComment(std::string_view Value) {
  FComment = RemoveControlChars(Value);
  ChangedSetup();
}

TDTNameStr TDataTable::ColName(int32_t ColNr) const {
  return ColNr >= 1 && ColNr <= FNrOfCols ? FColName[ColNr - 1] : TDTNameStr();
}

TDTNameStr TDataTable::RowName(int32_t RowNr) const {
  return RowNr >= 1 && RowNr <= FNrOfRows ? FRowName[RowNr - 1] : TDTNameStr();
}

void TDataTable::SetColName(int32_t ColNr, std::string_view HLine) {
  if (ColNr < 1 || ColNr > FNrOfCols) return;
  FColName[ColNr - 1] = Utf8Head(HLine, DTNameLength);
  ChangedNames();
}

void TDataTable::SetRowName(int32_t RowNr, std::string_view HLine) {
  if (RowNr < 1 || RowNr > FNrOfRows) return;
  FRowName[RowNr - 1] = Utf8Head(HLine, DTNameLength);
  ChangedNames();
}

namespace {
int32_t LongestName(const std::vector<TDTNameStr>& Names) {
  size_t n = 0;
  for (const TDTNameStr& s : Names) n = std::max(n, s.size());
  return static_cast<int32_t>(n);
}

int32_t Masked(int32_t a, int32_t Attrib, uint32_t Mask) {
  return static_cast<int32_t>((static_cast<uint32_t>(a) & ~Mask) | (static_cast<uint32_t>(Attrib) & Mask));
}
}  // namespace

int32_t TDataTable::MaxColNameLength() const { return LongestName(FColName); }
int32_t TDataTable::MaxRowNameLength() const { return LongestName(FRowName); }

int32_t TDataTable::ColAttrib(int32_t ColNr) const {
  return ColNr >= 1 && ColNr <= FNrOfCols ? FColAtt[ColNr - 1] : 0;
}

int32_t TDataTable::RowAttrib(int32_t RowNr) const {
  return RowNr >= 1 && RowNr <= FNrOfRows ? FRowAtt[RowNr - 1] : 0;
}

void TDataTable::SetColAttrib(int32_t ColNr, int32_t Attrib) {
  if (ColNr < 1 || ColNr > FNrOfCols) return;
  FColAtt[ColNr - 1] = Attrib;
  ChangedAttrib();
}

void TDataTable::SetRowAttrib(int32_t RowNr, int32_t Attrib) {
  if (RowNr < 1 || RowNr > FNrOfRows) return;
  FRowAtt[RowNr - 1] = Attrib;
  ChangedAttrib();
}

void TDataTable::SetColAttributes(int32_t Attrib) {
  std::fill(FColAtt.begin(), FColAtt.end(), Attrib);
  ChangedAttrib();
}

void TDataTable::SetColAttributes(int32_t Attrib, uint32_t Mask) {
  for (int32_t& a : FColAtt) a = Masked(a, Attrib, Mask);
  ChangedAttrib();
}

void TDataTable::SetRowAttributes(int32_t Attrib) {
  std::fill(FRowAtt.begin(), FRowAtt.end(), Attrib);
  ChangedAttrib();
}

void TDataTable::SetRowAttributes(int32_t Attrib, uint32_t Mask) {
  for (int32_t& a : FRowAtt) a = Masked(a, Attrib, Mask);
  ChangedAttrib();
}

// ---- scales and labels ---------------------------------------------------------------------

TMScaleType TDataTable::MScaleType(int32_t ColNr) const {
  return ColNr >= 1 && ColNr <= FNrOfCols ? FVType[ColNr - 1].MScaleType : stUnknown;
}

void TDataTable::SetMScaleType(int32_t ColNr, TMScaleType Value) {
  if (ColNr < 1 || ColNr > FNrOfCols || Value > stRatio) return;
  FVType[ColNr - 1].MScaleType = Value;
  ChangedSetup();
}

void TDataTable::PutID(int32_t Col, int32_t Slot, std::string_view ID) {
  std::vector<TNominalIDStr>& ids = FVType[Col - 1].IDs;
  if (ids.empty()) {
    if (ID.empty()) return;
    ids.resize(MaxNominalIDs);
  }
  ids[Slot - 1] = Utf8Head(ID, NominalIDLength);
}

TNominalIDStr TDataTable::NominalID(int32_t ColIx, int32_t OrdVal) const {
  if (ColIx < 1 || ColIx > FNrOfCols || OrdVal < 1 || OrdVal > MaxNominalIDs || !IsCategorical(ColIx)) return {};
  return std::string(SlotOf(FVType[ColIx - 1], OrdVal));
}

void TDataTable::SetNominalID(int32_t ColIx, int32_t OrdVal, std::string_view MScaleID) {
  if (ColIx < 1 || ColIx > FNrOfCols || OrdVal < 1 || OrdVal > MaxNominalIDs) return;
  if (MScaleID.empty() || IsCategorical(ColIx)) PutID(ColIx, OrdVal, MScaleID);
  ChangedSetup();
}

int32_t TDataTable::OrdinalOfNominalID(int32_t Col, std::string_view ID, bool IgnoreCase) const {
  ID = Utf8Head(ID, NominalIDLength);
  if (Col < 1 || Col > FNrOfCols || ID.empty() || !IsCategorical(Col)) return 0;
  const TVTypeSpec& t = FVType[Col - 1];
  for (int32_t slot = 1; slot <= MaxNominalIDs; ++slot) {
    const std::string_view label = SlotOf(t, slot);
    if (IgnoreCase ? SameText(label, ID) : label == ID) return slot;
  }
  return 0;
}

int32_t TDataTable::AddNominalID(int32_t Col, std::string_view MScaleID) {
  if (Col < 1 || Col > FNrOfCols) return 0;
  MScaleID = Utf8Head(MScaleID, NominalIDLength);
  if (const int32_t found = OrdinalOfNominalID(Col, MScaleID, true)) return found;
  TVTypeSpec& t = FVType[Col - 1];
  for (int32_t slot = 1; slot <= MaxNominalIDs; ++slot)
    if (SlotOf(t, slot).empty()) {
      t.MScaleType = stNominal;
      PutID(Col, slot, MScaleID);
      ChangedSetup();
      return slot;
    }
  return 0;
}

void TDataTable::ClearNominalIDs(int32_t Col) {
  if (Col < 1 || Col > FNrOfCols) return;
  FVType[Col - 1].IDs.clear();
  ChangedSetup();
}

int32_t TDataTable::CountNominalIDs(int32_t Col) const {
  if (Col < 1 || Col > FNrOfCols) return 0;
  const std::vector<TNominalIDStr>& ids = FVType[Col - 1].IDs;
  return static_cast<int32_t>(std::count_if(ids.begin(), ids.end(), [](const std::string& s) { return !s.empty(); }));
}

TIntArray TDataTable::ListOfCategorialVars() const {
  TIntArray cols;
  for (int32_t c = 1; c <= FNrOfCols; ++c)
    if (IsCategorical(c)) cols.push_back(c);
  return cols;
}

// ---- events --------------------------------------------------------------------------------

void TDataTable::ChangedData() { detail::CallApplication(OnChange, this); }

void TDataTable::ChangedSetup() { detail::CallApplication(OnChangeSetup, this); }

void TDataTable::ChangedNames() { detail::CallApplication(OnChangeNames, this); }

void TDataTable::ChangedAttrib() { detail::CallApplication(OnChangeAttrib, this); }

void TDataTable::ChangedCellStates() { detail::CallApplication(OnChangeCellState, this); }

void TDataTable::DataHasChanged(TObject* /*Sender*/) {
  const int32_t nc = FNumericData->NrOfColumns(), nr = FNumericData->NrOfRows();
  if (nc != FNrOfCols || nr != FNrOfRows) {
    const int32_t oldCols = FNrOfCols, oldRows = FNrOfRows;
    ResizeArrays(nc, nr, nullptr);
    detail::CallApplication(OnResize, this, oldCols, oldRows, nc, nr);
  }
  ChangedData();
}

void TDataTable::PercDone(TObject* /*Sender*/, int32_t PercentDone) {
  detail::CallApplication(OnPercentDone, this, PercentDone);
}

}  // namespace qel
