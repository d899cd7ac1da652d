// The feature matrix, its properties objects and its text file.
#include <algorithm>
#include <map>
#include <new>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/Entry.h"
#include "qel/core/detail/NoMemory.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {

// Indexed by the numeric value of TFeatKind: SaveToOpenFile writes entry p.FeatKind() and
// ReadDefinitions turns the position of a matching name back into the kind. The order must follow
// the enumeration, and a renamed entry makes existing files load as fkUndefined.
constexpr std::array<std::string_view, 5> kKindNames{"fkUndefined", "fkInteger", "fkDouble", "fkString",
                                                     "fkTriState"};
// Files declaring more values than this are refused rather than allocated.
constexpr int64_t kMaxFileValues = int64_t{1} << 27;

// Shared guard for everything that ends up in the text file, where one property or value takes
// exactly one line.
bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Numeric kinds start at "0", so their cells pass the number checks at once; the other kinds start
// empty.
std::string DefaultValue(TFeatKind Kind) { return Kind == fkInteger || Kind == fkDouble ? "0" : ""; }

// A 32-bit result of 64-bit arithmetic, wrapping as the integer type does.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// A range of features: (0, 0) means all, bounds are clamped and swapped.
bool RepairRange(int32_t& lo, int32_t& hi, int32_t n) {
  // With no features there is no valid range, and clamp would be called with its upper bound below
  // its lower one.
  if (n < 1) return false;
  // Only the pair (0, 0) means all. A single zero is clamped like other bounds: with n = 10, (0,
  // 5) becomes (1, 5).
  if (lo == 0 && hi == 0) {
    lo = 1;
    hi = n;
  }
  lo = std::clamp(lo, 1, n);
  hi = std::clamp(hi, 1, n);
  // Swapping after clamping accepts reversed bounds: with n = 10, (12, 3) is clamped to (10, 3)
  // and ends as (3, 10).
  if (lo > hi) std::swap(lo, hi);
  return true;
}

// k for a <%D..%> or <%I..%> placeholder with parameter p; widths beyond 255
// count as 255.
std::string NumberText(int32_t k, int32_t p) {
  // The clamp bounds the length of the generated text and also makes the negation below free of
  // overflow.
  const int32_t w = std::clamp(p, -255, 255);
  if (w < 0) return Decimal(k, -w);
  std::string s = std::to_string(k);
  const auto width = static_cast<size_t>(w);
  // Width 0 means the number as it is.
  if (w == 0 || s.size() == width) return s;
  if (s.size() < width) return std::string(width - s.size(), ' ') + s;
  // A number wider than the field keeps its last characters: k = 1234 with p = 2 gives "34", while
  // k = 7 with p = 3 gives "7" after two blanks.
  return s.substr(s.size() - width);
}

}  // namespace

// ---- properties ------------------------------------------------------------------------------

TFeatMatProps::TFeatMatProps(TComponent* AOwner) {
  detail::Entry(this, [&] { JoinOwner(AOwner); });
}

// Sets the state a feature has when nothing is known about it. TPropsText starts from the same
// number, name, kind, texts and sort flag, so the two sets of defaults must be changed together.
void TFeatMatProps::Clear() {
  FFeatNum = 0;
  FFeatName = "undefined";
  FFeatKind = fkUndefined;
  FComment.clear();
  FPresetValues.clear();
  FSorted = false;
  FGUIElem = nullptr;
}

// Copies field by field when Source is a TFeatMatProps; a null or foreign Source fails the cast
// and goes to the base class. InsertFeature and RemoveFeature shift properties between slots with
// this method, so a field left out here would stay behind at its old position.
void TFeatMatProps::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    if (const auto* src = dynamic_cast<const TFeatMatProps*>(Source)) {
      FFeatNum = src->FFeatNum;
      FFeatName = src->FFeatName;
      FFeatKind = src->FFeatKind;
      FComment = src->FComment;
      FPresetValues = src->FPresetValues;
      FSorted = src->FSorted;
      // The element itself is not duplicated; both objects refer to the same one afterwards.
      FGUIElem = src->FGUIElem;
      return;
    }
    TComponent::Assign(Source);
  });
}

// The mirror of Assign: a matching target pulls the fields itself, so the list of fields exists
// only once.
void TFeatMatProps::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    if (auto* d = dynamic_cast<TFeatMatProps*>(Dest)) d->Assign(this);
    else TComponent::AssignTo(Dest);
  });
}

// The file holds one property per line.
void TFeatMatProps::CheckText(const std::string& Value) const {
  // A break inside a text would split it into two file lines, and ReadDefinitions, which counts
  // exactly six lines per feature, would lose its place.
  if (HasLineBreak(Value)) throw EQELDStructError(ComponentMessage(this, "text holds a line break"));
}

void TFeatMatProps::SetFeatName(const std::string& Value) {
  detail::Entry(this, [&] {
    // Checking comes before the assignment, so a refused text leaves the old name in place. The
    // comment and preset setters work the same way.
    CheckText(Value);
    FFeatName = Value;
  });
}

void TFeatMatProps::SetComment(const std::string& Value) {
  detail::Entry(this, [&] {
    CheckText(Value);
    FComment = Value;
  });
}

void TFeatMatProps::SetPresetValues(const std::string& Value) {
  detail::Entry(this, [&] {
    CheckText(Value);
    FPresetValues = Value;
  });
}

// ---- matrix: shape -----------------------------------------------------------------------------

TFeatureMatrix::TFeatureMatrix(TComponent* AOwner) {
  detail::Entry(this, [&] { JoinOwner(AOwner); });
}

TFeatureMatrix::~TFeatureMatrix() {
  const detail::TNoCancel hold;
  FFeatProps.clear();
  FFeatVals.clear();
  FOutsideProps.reset();
}

// Mutating methods report here after their work. Those built from other mutators report through
// them as well, so the handler can run more than once for one call, and also between its steps.
void TFeatureMatrix::Changed() {
  if (OnChange) detail::Entry(this, [this] { detail::CallApplication(OnChange, this); });
}

// Does not return. Callers rely on that to leave the method before anything is written, and Resize
// recognises failed growth by this exception type.
void TFeatureMatrix::Fail(const std::string& Reason) const { throw EQELDStructError(ComponentMessage(this, Reason)); }

// Features and objects count from 1, while the vectors count from 0, hence the "- 1" at each
// access. Cell getters answer an index outside with an empty, zero or undefined value, and the
// setters ignore it.
bool TFeatureMatrix::InRange(int32_t fix, int32_t obj) const {
  return fix >= 1 && fix <= NFeatures() && obj >= 1 && obj <= FNObjs;
}

// Keeps FFeatProps and FFeatVals equally long, one properties object and one column of FNObjs
// texts per feature. Growth appends empty columns, shrinking drops the last features, and a
// negative n counts as 0.
void TFeatureMatrix::SetNFeatures(int32_t n) {
  detail::Entry(this, [&] {
    n = std::max(n, 0);
    const size_t old = FFeatProps.size(), want = static_cast<size_t>(n);
    try {
      if (want > old) {
        // Reserving both vectors first means the appends below cannot fail by reallocating; only
        // creating a column or a properties object still can.
        FFeatProps.reserve(want);
        FFeatVals.reserve(want);
        while (FFeatVals.size() < want) {
          FFeatVals.emplace_back(static_cast<size_t>(FNObjs));
          // No component owner is passed because the unique_ptr in the vector already owns the
          // object.
          FFeatProps.push_back(std::make_unique<TFeatMatProps>(nullptr));
        }
      }
    } catch (const std::bad_alloc&) {
      // If creating the properties object failed, the column list is one entry ahead. Cutting both
      // back to the old length restores the pairing before the error leaves.
      FFeatVals.resize(old);
      FFeatProps.resize(old);
      Fail("not enough memory on heap");
    }
    FFeatProps.resize(want);
    FFeatVals.resize(want);
    Changed();
  });
}

// Resizes each feature's column to n texts. New objects get empty texts, not the defaults of their
// kind; InsertObject adds those through ClearObject.
void TFeatureMatrix::SetNObjects(int32_t n) {
  detail::Entry(this, [&] {
    n = std::max(n, 0);
    try {
      for (auto& v : FFeatVals) v.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      // Some columns may have grown before memory ran out. FNObjs still holds the old count,
      // because it is set only after all columns succeeded, so it serves as the length to return
      // to.
      for (auto& v : FFeatVals) v.resize(static_cast<size_t>(FNObjs));
      Fail("not enough memory on heap");
    }
    FNObjs = n;
    Changed();
  });
}

// Turns the exception of a failed growth into a false result. The handler hears from both setters
// and then once more from here.
bool TFeatureMatrix::Resize(int32_t NFeats, int32_t NObjs) {
  return detail::Entry(false, [&]() -> bool {
    const int32_t oldObjs = FNObjs;
    try {
      SetNObjects(NObjs);
      SetNFeatures(NFeats);
    } catch (const EQELDStructError&) {
      // SetNFeatures has already undone its own growth before throwing, so only the object count
      // remains to be put back.
      for (auto& v : FFeatVals) v.resize(static_cast<size_t>(oldObjs));
      FNObjs = oldObjs;
      return false;
    }
    Changed();
    return true;
  });
}

// Destroys the properties objects with the values, so pointers obtained from FeatProps are
// dangling afterwards. The OnChange handler stays connected.
void TFeatureMatrix::Clear() {
  detail::Entry(this, [&] {
    FFeatProps.clear();
    FFeatVals.clear();
    FNObjs = 0;
    Changed();
  });
}

void TFeatureMatrix::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    const auto* src = dynamic_cast<const TFeatureMatrix*>(Source);
    if (!src) {
      TComponent::Assign(Source);
      return;
    }
    // A matrix assigned to itself has nothing to copy.
    if (src == this) return;
    // Matching the feature count first gives each source properties object a partner for the loop
    // below.
    SetNFeatures(src->NFeatures());
    try {
      FFeatVals = src->FFeatVals;
    } catch (const std::bad_alloc&) {
      Fail("not enough memory on heap");
    }
    // The count has to follow the copied columns, since InRange relies on it to keep indexes
    // inside them.
    FNObjs = src->FNObjs;
    for (size_t i = 0; i < FFeatProps.size(); ++i) FFeatProps[i]->Assign(src->FFeatProps[i].get());
    // Taken over last, so the notification sent by SetNFeatures above still reaches the previous
    // handler.
    OnChange = src->OnChange;
  });
}

void TFeatureMatrix::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    if (auto* d = dynamic_cast<TFeatureMatrix*>(Dest)) d->Assign(this);
    else TComponent::AssignTo(Dest);
  });
}

// Returns a pointer the matrix continues to own. It stays usable until that slot is removed or
// replaced, for example by SetFeatProps, Clear or a successful load.
TFeatMatProps* TFeatureMatrix::FeatProps(int32_t fix) const {
  return detail::Entry(this, [&]() -> TFeatMatProps* {
    if (fix >= 1 && fix <= NFeatures()) return FFeatProps[static_cast<size_t>(fix - 1)].get();
    // An index outside the range yields a spare object instead of null, so callers need no check.
    // It is shared and reset at each such call; what is written to it never reaches the matrix and
    // is gone the next time.
    if (!FOutsideProps) FOutsideProps = std::make_unique<TFeatMatProps>(nullptr);
    FOutsideProps->Clear();
    return FOutsideProps.get();
  });
}

// Takes ownership of Props and destroys the object it replaces. With an index outside the range
// the passed object is destroyed on return. The stored values of the feature are not checked
// against the new kind.
void TFeatureMatrix::SetFeatProps(int32_t fix, std::unique_ptr<TFeatMatProps> Props) {
  detail::Entry(this, [&] {
    if (!Props || fix < 1 || fix > NFeatures()) return;
    auto& slot = FFeatProps[static_cast<size_t>(fix - 1)];
    // A caller may hand back the pointer it got from FeatProps. Without the release, the slot and
    // the parameter would both delete the same object.
    if (slot.get() == Props.get()) {
      (void)Props.release();  // the object is ours already
    } else {
      slot = std::move(Props);
    }
    Changed();
  });
}

// ---- matrix: values ----------------------------------------------------------------------------

void TFeatureMatrix::CheckValue(int32_t fix, std::string_view Value, bool AllowEmpty) const {
  // The caller must have checked fix already; there is no range test here.
  const TFeatKind kind = FFeatProps[static_cast<size_t>(fix - 1)]->FeatKind();
  // Only a failure needs the quoted text; every write passes through here.
  const auto quoted = [Value] { return "\"" + std::string(Value) + "\""; };
  // AllowEmpty matters to the two numeric kinds only: SetFeatVal may empty such a cell, Fill may
  // not. A tri-state value may be empty either way, and fkString passes straight to the line break
  // test.
  switch (kind) {
    case fkUndefined:
      // Fail throws, so this case needs no break and does not run on into the integer test.
      Fail("feature " + std::to_string(fix) + " is undefined");
    case fkInteger:
      if ((!Value.empty() || !AllowEmpty) && !IsValidDecInt(Value))
        Fail("feature value " + quoted() + " is not a valid integer number");
      break;
    case fkDouble:
      if ((!Value.empty() || !AllowEmpty) && !IsValidDouble(Value, true, dsDot))
        Fail("feature value " + quoted() + " is not a valid floating point number");
      break;
    case fkTriState:
      if (!Value.empty() && !SameText(Value, "true") && !SameText(Value, "false"))
        Fail("feature value " + quoted() + " is not a valid tri-state value");
      break;
    default:
      break;
  }
  if (HasLineBreak(Value)) Fail("feature value " + quoted() + " holds a line break");
}

std::string TFeatureMatrix::FeatVal(int32_t fix, int32_t obj) const {
  return detail::Entry(this, [&]() -> std::string {
    if (!InRange(fix, obj)) return {};
    // An index outside gives an empty text, but a valid index on a feature without a kind is an
    // error. A feature just made by InsertFeature is in that state until its kind is set.
    if (FFeatProps[static_cast<size_t>(fix - 1)]->FeatKind() == fkUndefined)
      Fail("feature " + std::to_string(fix) + " is undefined");
    return FFeatVals[static_cast<size_t>(fix - 1)][static_cast<size_t>(obj - 1)];
  });
}

void TFeatureMatrix::SetFeatVal(int32_t fix, int32_t obj, std::string_view Value) {
  detail::Entry(this, [&] {
    if (!InRange(fix, obj)) return;
    CheckValue(fix, Value, true);
    // The temporary string is complete before the old text is replaced, so Value may even refer to
    // this very cell.
    FFeatVals[static_cast<size_t>(fix - 1)][static_cast<size_t>(obj - 1)] = std::string(Value);
    Changed();
  });
}

int64_t TFeatureMatrix::FeatValAsInt(int32_t fix, int32_t obj) const {
  return detail::Entry(this, [&]() -> int64_t {
    if (!InRange(fix, obj)) return 0;
    const std::string& t = FFeatVals[static_cast<size_t>(fix - 1)][static_cast<size_t>(obj - 1)];
    // The text decides, not the kind: an fkString feature holding "12" reads as 12.
    if (!IsValidDecInt(t)) Fail("feature is not an integer");
    // 64 bits, as the setter stores them.
    return StrToInt64(t);
  });
}

void TFeatureMatrix::SetFeatValAsInt(int32_t fix, int32_t obj, int64_t Value) {
  detail::Entry(this, [&] {
    if (!InRange(fix, obj)) return;
    const TFeatKind kind = FFeatProps[static_cast<size_t>(fix - 1)]->FeatKind();
    // The number is stored as text, which suits integer, floating point and string features alike;
    // CheckValue is therefore not needed.
    if (kind == fkUndefined || kind == fkTriState) Fail("feature is not of numeric or string type");
    FFeatVals[static_cast<size_t>(fix - 1)][static_cast<size_t>(obj - 1)] = IntToStr(Value);
    Changed();
  });
}

double TFeatureMatrix::FeatValAsDouble(int32_t fix, int32_t obj) const {
  return detail::Entry(this, [&]() -> double {
    if (!InRange(fix, obj)) return 0;
    const std::string& t = FFeatVals[static_cast<size_t>(fix - 1)][static_cast<size_t>(obj - 1)];
    // This check raises the matrix's own error. A text that passes it but converts with neither
    // separator ends in EConvertError instead.
    if (!IsValidDouble(t, true, dsDot)) Fail("feature is not a floating point number");
    // Texts written under either separator read back.
    double v = 0;
    if (!TryStrToFloat(t, v, '.') && !TryStrToFloat(t, v, FormatSettings.DecimalSeparator))
      throw EConvertError("'" + t + "' is not a valid floating point value");
    return v;
  });
}

void TFeatureMatrix::SetFeatValAsDouble(int32_t fix, int32_t obj, double Value) {
  detail::Entry(this, [&] {
    if (!InRange(fix, obj)) return;
    const TFeatKind kind = FFeatProps[static_cast<size_t>(fix - 1)]->FeatKind();
    // Stricter than SetFeatValAsInt: an integer feature refuses a double, whereas a floating point
    // feature accepts an integer.
    if (kind != fkDouble && kind != fkString) Fail("feature is not a floating point or string type");
    FFeatVals[static_cast<size_t>(fix - 1)][static_cast<size_t>(obj - 1)] = FloatToStr(Value);
    Changed();
  });
}

TTriState TFeatureMatrix::FeatValAsTriState(int32_t fix, int32_t obj) const {
  return detail::Entry(this, [&]() -> TTriState {
    if (!InRange(fix, obj)) return tsUndefined;
    // Lowering the case first lets "TRUE" and "True" pass the exact comparisons below.
    const std::string t = LowerCase(FFeatVals[static_cast<size_t>(fix - 1)][static_cast<size_t>(obj - 1)]);
    if (t != "true" && t != "false" && !t.empty()) Fail("feature is not a tri-state value");
    return StrToTriState(t);
  });
}

void TFeatureMatrix::SetFeatValAsTriState(int32_t fix, int32_t obj, TTriState Value) {
  detail::Entry(this, [&] {
    if (!InRange(fix, obj)) return;
    const TFeatKind kind = FFeatProps[static_cast<size_t>(fix - 1)]->FeatKind();
    if (kind != fkTriState && kind != fkString) Fail("feature is not a tri-state or string type");
    FFeatVals[static_cast<size_t>(fix - 1)][static_cast<size_t>(obj - 1)] = TriStateToStr(Value, 0);
    Changed();
  });
}

// ---- matrix: bulk operations -------------------------------------------------------------------

void TFeatureMatrix::ResetToDefault() {
  detail::Entry(this, [&] {
    for (int32_t o = 0; o < FNObjs; ++o) {
      for (size_t f = 0; f < FFeatVals.size(); ++f)
        FFeatVals[f][static_cast<size_t>(o)] = DefaultValue(FFeatProps[f]->FeatKind());
      // Reports once per object, not once per call: 3 features and 4 objects give 4 notifications,
      // and a matrix without objects gives none.
      Changed();
    }
  });
}

void TFeatureMatrix::ClearObject(int32_t obj) {
  detail::Entry(this, [&] {
    if (obj < 1 || obj > FNObjs) return;
    for (size_t f = 0; f < FFeatVals.size(); ++f)
      FFeatVals[f][static_cast<size_t>(obj - 1)] = DefaultValue(FFeatProps[f]->FeatKind());
    Changed();
  });
}

// Resets the values of one feature and leaves its properties alone. The default depends only on
// the kind, so one text serves the whole column.
void TFeatureMatrix::ClearFeature(int32_t feat) {
  detail::Entry(this, [&] {
    if (feat < 1 || feat > NFeatures()) return;
    const std::string d = DefaultValue(FFeatProps[static_cast<size_t>(feat - 1)]->FeatKind());
    for (std::string& v : FFeatVals[static_cast<size_t>(feat - 1)]) v = d;
    Changed();
  });
}

void TFeatureMatrix::CopyObject(int32_t Source, int32_t Target) {
  detail::Entry(this, [&] {
    if (Source < 1 || Source > FNObjs || Target < 1 || Target > FNObjs) return;
    // Overwrites Target in each column; equal indexes simply assign each text to itself.
    for (auto& v : FFeatVals) v[static_cast<size_t>(Target - 1)] = v[static_cast<size_t>(Source - 1)];
    Changed();
  });
}

// Inserts before an existing object, so obj = FNObjs + 1 is ignored; appending is done with
// SetNObjects.
void TFeatureMatrix::InsertObject(int32_t obj) {
  detail::Entry(this, [&] {
    if (obj < 1 || obj > FNObjs) return;
    SetNObjects(FNObjs + 1);
    // The new empty cell sits at the end and is rotated into place: a, b, c with obj = 2 is first
    // a, b, c, empty and then a, empty, b, c. Texts are moved, not copied.
    for (auto& v : FFeatVals) std::rotate(v.begin() + (obj - 1), v.end() - 1, v.end());
    // Gives the new object the defaults of each feature's kind and sends the final notification.
    ClearObject(obj);
  });
}

void TFeatureMatrix::RemoveObject(int32_t obj) {
  detail::Entry(this, [&] {
    if (obj < 1 || obj > FNObjs) return;
    // Moves the doomed value to the end, where the shrink below cuts it off: a, b, c with obj = 2
    // becomes a, c, b and then a, c.
    for (auto& v : FFeatVals) std::rotate(v.begin() + (obj - 1), v.begin() + obj, v.end());
    SetNObjects(FNObjs - 1);
  });
}

// Unlike InsertObject this also accepts n + 1, which appends. The new feature is undefined and has
// empty values, so it needs a kind before its cells can be used.
void TFeatureMatrix::InsertFeature(int32_t feat) {
  detail::Entry(this, [&] {
    const int32_t n = NFeatures();
    if (feat < 1 || feat > n + 1) return;
    SetNFeatures(n + 1);
    // Runs from the top down so that no slot is overwritten before it was passed on. With n = 3
    // and feat = 2, feature 3 goes to 4 and then 2 goes to 3, leaving 2 free. Columns are swapped,
    // which costs no copying of texts.
    for (int32_t i = n; i >= feat; --i) {
      // The contents move while the properties objects stay in their slots, so a pointer from
      // FeatProps continues to describe a position, not a particular feature.
      FFeatProps[static_cast<size_t>(i)]->Assign(FFeatProps[static_cast<size_t>(i - 1)].get());
      FFeatVals[static_cast<size_t>(i)].swap(FFeatVals[static_cast<size_t>(i - 1)]);
    }
    FFeatProps[static_cast<size_t>(feat - 1)]->Clear();
    FFeatVals[static_cast<size_t>(feat - 1)].assign(static_cast<size_t>(FNObjs), std::string());
    Changed();
  });
}

void TFeatureMatrix::RemoveFeature(int32_t feat) {
  detail::Entry(this, [&] {
    const int32_t n = NFeatures();
    if (feat < 1 || feat > n) return;
    // Shifts the later features down one by one; the swaps carry the removed column to the end.
    // SetNFeatures then drops the last slot, so the object destroyed is the one at position n, not
    // the one at feat.
    for (int32_t i = feat; i < n; ++i) {
      FFeatProps[static_cast<size_t>(i - 1)]->Assign(FFeatProps[static_cast<size_t>(i)].get());
      FFeatVals[static_cast<size_t>(i - 1)].swap(FFeatVals[static_cast<size_t>(i)]);
    }
    SetNFeatures(n - 1);
  });
}

// Writes without checks; the Fill overloads must have tested index and kind. The constant true
// lets them return its result directly.
bool TFeatureMatrix::FillText(int32_t fix, const std::string& Text) {
  for (std::string& v : FFeatVals[static_cast<size_t>(fix - 1)]) v = Text;
  Changed();
  return true;
}

bool TFeatureMatrix::Fill(int32_t fix, std::string_view FeatVal) {
  return detail::Entry(this, [&]() -> bool {
    if (fix < 1 || fix > NFeatures()) return false;
    // Empty text is refused for numeric features here, although SetFeatVal allows it.
    CheckValue(fix, FeatVal, false);
    return FillText(fix, std::string(FeatVal));
  });
}

bool TFeatureMatrix::Fill(int32_t fix, int64_t FeatVal) {
  return detail::Entry(this, [&]() -> bool {
    if (fix < 1 || fix > NFeatures()) return false;
    // The typed overloads demand exactly their own kind, while the matching cell setters also
    // write to string features.
    if (FFeatProps[static_cast<size_t>(fix - 1)]->FeatKind() != fkInteger)
      Fail("feature " + std::to_string(fix) + " is not an integer number");
    return FillText(fix, IntToStr(FeatVal));
  });
}

bool TFeatureMatrix::Fill(int32_t fix, double FeatVal) {
  return detail::Entry(this, [&]() -> bool {
    if (fix < 1 || fix > NFeatures()) return false;
    if (FFeatProps[static_cast<size_t>(fix - 1)]->FeatKind() != fkDouble)
      Fail("feature " + std::to_string(fix) + " is not floating point number");
    return FillText(fix, FloatToStr(FeatVal));
  });
}

bool TFeatureMatrix::Fill(int32_t fix, TTriState FeatVal) {
  return detail::Entry(this, [&]() -> bool {
    if (fix < 1 || fix > NFeatures()) return false;
    if (FFeatProps[static_cast<size_t>(fix - 1)]->FeatKind() != fkTriState)
      Fail("feature " + std::to_string(fix) + " is not a tri-state value");
    return FillText(fix, TriStateToStr(FeatVal, 0));
  });
}

void TFeatureMatrix::SetFeatType(int32_t IxFrom, int32_t IxTo, TFeatKind FeatKind) {
  detail::Entry(this, [&] {
    if (!RepairRange(IxFrom, IxTo, NFeatures())) return;
    // Changes the kind only. Texts already stored are neither converted nor checked, so a switch
    // to another kind may call for ClearFeature or Fill.
    for (int32_t i = IxFrom; i <= IxTo; ++i) FFeatProps[static_cast<size_t>(i - 1)]->SetFeatKind(FeatKind);
  });
}

// Numbers the range in steps of Delta: features 3 to 5 with FirstNum 10 and Delta 5 get 10, 15 and
// 20. Reversed or excessive bounds are repaired as in SetFeatType.
void TFeatureMatrix::RenumberFeatures(int32_t IxFrom, int32_t IxTo, int32_t FirstNum, int32_t Delta) {
  detail::Entry(this, [&] {
    if (!RepairRange(IxFrom, IxTo, NFeatures())) return;
    for (int32_t i = IxFrom; i <= IxTo; ++i)
      FFeatProps[static_cast<size_t>(i - 1)]->SetFeatNum(
          Wrap32(FirstNum + static_cast<int64_t>(i - IxFrom) * Delta));
  });
}

int32_t TFeatureMatrix::GenerateFeatNames(std::string_view Template, int32_t IxFrom, int32_t IxTo,
                                          int32_t FirstNum, int32_t Delta) {
  return detail::Entry(this, [&]() -> int32_t {
    const int32_t n = NFeatures();
    // Bounds are not clamped as in RepairRange; apart from (0, 0), an index outside is reported to
    // the caller.
    if (IxFrom == 0 && IxTo == 0) {
      if (n == 0) return 0;
      IxFrom = 1;
      IxTo = n;
    } else if (IxFrom < 1 || IxFrom > n || IxTo < 1 || IxTo > n) {
      return -1;
    }
    if (IxFrom > IxTo) std::swap(IxFrom, IxTo);
    // Read once, so all names of one call carry the same time.
    const TDateTime now = Now();
    for (int32_t i = IxFrom; i <= IxTo; ++i) {
      const int32_t k = Wrap32(FirstNum + static_cast<int64_t>(i - IxFrom) * Delta);
      std::string name(Template);
      size_t from = 0;
      for (;;) {
        const size_t open = name.find("<%", from);
        if (open == std::string::npos) break;
        const size_t close = name.find("%>", open + 2);
        if (close == std::string::npos) return -2;
        // The letter is at open + 2 and the parameter runs from open + 3 to close. In "F<%D3%>"
        // open is 1 and close is 5, which gives "3"; for k = 7 the placeholder becomes a 7 behind
        // two blanks. The test avoids a negative length when the placeholder is empty.
        const std::string param = name.substr(open + 3, close > open + 3 ? close - open - 3 : 0);
        int32_t pos = 1;
        const int32_t p = ScanDecimal(param, pos);
        std::string rep;
        // For an empty "<%%>" the position after the opening mark is already the closing one, so a
        // zero character stands in for the letter and leads to the default case.
        switch (close == open + 2 ? '\0' : name[open + 2]) {
          case 'D': case 'd': rep = NumberText(k, p); break;
          case 'I': case 'i': rep = NumberText(i, p); break;
          case 'H': case 'h': rep = Hex(k, std::max(1, p)); break;
          case 'T': case 't': rep = FormatDateTime(param, now); break;
          default: return -2;
        }
        name.replace(open, close + 2 - open, rep);
        // Go on after the replacement, which may itself hold "<%".
        from = open + rep.size();
      }
      // Reported as a result code here, since SetFeatName would throw for such a name.
      if (HasLineBreak(name)) return -2;
      FFeatProps[static_cast<size_t>(i - 1)]->SetFeatName(name);
    }
    return 0;
  });
}

// Returns the 1-based index of the first match, or -1. Names need not be unique, so later
// duplicates are not found.
int32_t TFeatureMatrix::FindFeatName(std::string_view Name) const {
  return detail::Entry(this, [&]() -> int32_t {
    for (size_t i = 0; i < FFeatProps.size(); ++i)
      if (SameText(FFeatProps[i]->FeatName(), Name)) return static_cast<int32_t>(i) + 1;
    return -1;
  });
}

int32_t TFeatureMatrix::FindFeatNum(int32_t Num) const {
  return detail::Entry(this, [&]() -> int32_t {
    for (size_t i = 0; i < FFeatProps.size(); ++i)
      if (FFeatProps[i]->FeatNum() == Num) return static_cast<int32_t>(i) + 1;
    return -1;
  });
}

// ---- text file -------------------------------------------------------------------------------

void TFeatureMatrix::SaveToOpenFile(TTextFile& OutFile) const {
  detail::Entry(this, [&] {
    const int32_t n = NFeatures();
    // The trailing 1 is the format version, the only one ReadFeatFile accepts.
    OutFile.WriteLn("#featdef " + std::to_string(n) + " 1");
    // Six lines per feature, empty texts included, because ReadDefinitions reads exactly 6 n
    // lines. A property added here must be added there, with the count.
    for (int32_t i = 1; i <= n; ++i) {
      const TFeatMatProps& p = *FFeatProps[static_cast<size_t>(i - 1)];
      const std::string ix = std::to_string(i) + " ";
      OutFile.WriteLn(ix + "fplFeatNum " + std::to_string(p.FeatNum()));
      OutFile.WriteLn(ix + "fplFeatName " + p.FeatName());
      // The minimum keeps the index inside the five names whatever number the kind holds.
      OutFile.WriteLn(ix + "fplFeatKind " + std::string(kKindNames[std::min<size_t>(p.FeatKind(), 4)]));
      OutFile.WriteLn(ix + "fplComment " + p.Comment());
      OutFile.WriteLn(ix + "fplPresets " + p.PresetValues());
      OutFile.WriteLn(ix + "fplSorted " + (p.Sorted() ? "TRUE" : "FALSE"));
    }
    OutFile.WriteLn("#featvals " + std::to_string(n) + " " + std::to_string(FNObjs));
    for (int32_t o = 1; o <= FNObjs; ++o)
      for (int32_t f = 1; f <= n; ++f) {
        const std::string& v = FFeatVals[static_cast<size_t>(f - 1)][static_cast<size_t>(o - 1)];
        // Empty cells are left out; ReadValues starts with empty texts, so they come back the
        // same.
        if (!v.empty()) OutFile.WriteLn(std::to_string(f) + " " + std::to_string(o) + " " + v);
      }
    // Stops ReadValues, which ends at a line beginning with '#', so further text may follow in the
    // same open file.
    OutFile.WriteLn("#featend");
  });
}

void TFeatureMatrix::Save(const std::string& FName) const {
  detail::Entry(this, [&] {
    TTextFile f(FName);
    f.Rewrite();
    SaveToOpenFile(f);
    f.Close();
  });
}

namespace {

// The properties of one feature as plain data, free of components until the whole file has proved
// readable. The initial values apply to properties the file leaves blank.
struct TPropsText {
  int32_t Num = 0;
  std::string Name = "undefined";
  TFeatKind Kind = fkUndefined;
  std::string Comment, Presets;
  bool Sorted = false;
};

// What a file holds, read completely before the matrix takes it.
struct TFeatFile {
  std::vector<TPropsText> Props;
  std::vector<std::vector<std::string>> Values;
  int32_t NObjects = 0;
  bool SectionSeen = false;
};

// The decimal integer of a whole text; false when there is none or it does not
// fit 32 bits.
bool DecimalValue(std::string_view s, int32_t& v) { return IsValidDecInt(s) && TryStrToInt(s, v); }

// Reads the 6 n property lines of a featdef section.
bool ReadDefinitions(TTextFile& f, int64_t n, std::vector<TPropsText>& out) {
  // Keyed by feature number, so lines may come in any order and a repeated property takes its last
  // value. Memory grows with the lines actually read, not with the n announced in the header.
  std::map<int32_t, TPropsText> props;
  for (int64_t line = 0; line < 6 * n; ++line) {
    if (f.Eof()) return false;  // cut short
    const std::string text = StripLTBlanks(f.ReadLn());
    // Scan positions count from 1 and end up behind the number, hence the "pos - 1" when the rest
    // is cut out.
    int32_t pos = 1;
    const int32_t i = ScanDecimal(text, pos);
    if (i < 1 || i > n) return false;
    const std::string rest = StripLTBlanks(std::string_view(text).substr(static_cast<size_t>(pos - 1)));
    const size_t blank = rest.find(' ');
    const std::string key = LowerCase(rest.substr(0, blank));
    const std::string value = blank == std::string::npos ? std::string() : StripLTBlanks(rest.substr(blank + 1));
    // A blank property keeps its default but still counts as one of the six lines.
    if (value.empty()) continue;
    TPropsText& p = props[i];
    if (key == "fplfeatnum") {
      if (!DecimalValue(value, p.Num)) return false;
    } else if (key == "fplfeatname") {
      p.Name = value;
    } else if (key == "fplfeatkind") {
      // A kind name that matches none of the five leaves the feature undefined instead of failing
      // the load.
      p.Kind = fkUndefined;
      for (size_t k = 0; k < kKindNames.size(); ++k)
        if (SameText(value, kKindNames[k])) p.Kind = static_cast<TFeatKind>(k);
    } else if (key == "fplcomment") {
      p.Comment = value;
    } else if (key == "fplpresets") {
      p.Presets = value;
    } else if (key == "fplsorted") {
      p.Sorted = LowerCase(value) == "true";
    }
    // A stray carriage return would make the property setters throw later on; refusing it here
    // lets the load end with a result code.
    if (value.find('\r') != std::string::npos) return false;
  }
  // Sized only after all 6 n lines were read, so a short file with a huge n has failed before this
  // allocation. Features that had no usable lines keep the defaults.
  out.assign(static_cast<size_t>(n), TPropsText());
  for (auto& [i, p] : props) out[static_cast<size_t>(i - 1)] = std::move(p);
  return true;
}

// Reads the featvals section after its header; -2 for anything inconsistent.
bool ReadValues(TTextFile& f, std::string_view Rest, TFeatFile& file) {
  const size_t blank = Rest.find(' ');
  int32_t nf = 0, no = 0;
  if (blank == std::string_view::npos || !DecimalValue(Rest.substr(0, blank), nf) ||
      !DecimalValue(StripLTBlanks(Rest.substr(blank + 1)), no))
    return false;
  // The feature count must agree with the definitions read before. The product is taken in 64 bits
  // because two valid counts can exceed 32: 20000 features by 10000 objects is 200000000, above
  // the limit of 134217728, and is refused.
  if (nf < 0 || no < 0 || nf != static_cast<int32_t>(file.Props.size()) ||
      static_cast<int64_t>(nf) * no > kMaxFileValues)
    return false;
  file.Values.assign(static_cast<size_t>(nf), std::vector<std::string>(static_cast<size_t>(no)));
  file.NObjects = no;
  while (!f.Eof()) {
    const std::string line = f.ReadLn();
    // An empty line, a line starting with '#' or the end of the file all close the section
    // normally.
    if (line.empty() || line[0] == '#') break;
    int32_t pos = 1;
    const int32_t fi = ScanDecimal(line, pos);
    // Continues from the position the first scan left, so the line is read as feature, object and
    // then the text.
    const int32_t oi = ScanDecimal(line, pos);
    if (fi < 1 || fi > nf || oi < 1 || oi > no) return false;
    std::string value = StripLTBlanks(std::string_view(line).substr(static_cast<size_t>(pos - 1)));
    if (value.find('\r') != std::string::npos) return false;
    // A repeated cell takes the last text. The kind of the feature is not consulted, so the typed
    // getters are the first to test a loaded value.
    file.Values[static_cast<size_t>(fi - 1)][static_cast<size_t>(oi - 1)] = std::move(value);
  }
  return true;
}

// 0, -1 (no section) or -2 (damaged).
int32_t ReadFeatFile(TTextFile& f, TFeatFile& file) {
  while (!f.Eof()) {
    const std::string line = f.ReadLn();
    // Anything outside a section header is passed over, which lets the matrix be embedded in a
    // file with other content.
    if (line.empty() || line[0] != '#') continue;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string key = LowerCase(std::string_view(line).substr(1, blank - 1));
    const std::string rest = StripLTBlanks(std::string_view(line).substr(blank + 1));
    if (key == "featdef") {
      file.SectionSeen = true;
      int32_t pos = 1;
      const int32_t n = ScanDecimal(rest, pos);
      const int32_t version = ScanDecimal(rest, pos);
      if (version != 1) continue;  // a section of another version is skipped
      if (n < 0 || !ReadDefinitions(f, n, file.Props)) return -2;
      // Gives each feature an empty column at once, so a file that ends without featvals still
      // yields a consistent matrix with no objects.
      file.Values.assign(file.Props.size(), {});
      file.NObjects = 0;
    } else if (key == "featvals") {
      file.SectionSeen = true;
      // Reading stops after the first values section, leaving the rest of the open file to the
      // caller.
      return ReadValues(f, rest, file) ? 0 : -2;
    }
  }
  return file.SectionSeen ? 0 : -1;
}

}  // namespace

// Replaces the matrix by what the file holds and returns 0, -1 for no section or -2 for damage.
// All reading and building happens in local objects first, so an unsuccessful load leaves features
// and values as they were.
int32_t TFeatureMatrix::LoadFromOpenFile(TTextFile& InFile) {
  return detail::Entry(this, [&]() -> int32_t {
    int32_t result;
    TFeatFile file;
    try {
      result = ReadFeatFile(InFile, file);
      if (result == 0) {
        std::vector<std::unique_ptr<TFeatMatProps>> props;
        props.reserve(file.Props.size());
        for (const TPropsText& t : file.Props) {
          auto p = std::make_unique<TFeatMatProps>(nullptr);
          p->SetFeatNum(t.Num);
          p->SetFeatName(t.Name);
          p->SetFeatKind(t.Kind);
          p->SetComment(t.Comment);
          p->SetPresetValues(t.Presets);
          p->SetSorted(t.Sorted);
          props.push_back(std::move(p));
        }
        // Everything that can fail is done by now. The three members change together by moves, and
        // the previous properties objects are destroyed, along with the validity of pointers to
        // them.
        FFeatProps = std::move(props);
        FFeatVals = std::move(file.Values);
        FNObjs = file.NObjects;
      }
    } catch (const EInOutError&) {
      // A read error counts as a damaged file; other exceptions pass on to the caller.
      result = -2;
    }
    // Sent after an unsuccessful result too, although nothing was replaced then.
    Changed();
    return result;
  });
}

int32_t TFeatureMatrix::Load(const std::string& FName) {
  return detail::Entry(this, [&]() -> int32_t {
    if (!FileExists(FName)) return -1;
    TTextFile f(FName);
    f.Reset();
    const int32_t r = LoadFromOpenFile(f);
    f.Close();
    // Shifts the codes by one because -1 already means a missing file here: no section becomes -2
    // and a damaged one -3. They must not be mixed with those of LoadFromOpenFile.
    return r == 0 ? 0 : (r == -1 ? -2 : -3);
  });
}

}  // namespace qel
