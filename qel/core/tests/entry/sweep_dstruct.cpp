// Sweep cases of the core's data structures, colour array and adapter
// address (qel/numerics/tests/entry/Sweep.h): every routine that opens the
// entry, on small inputs, with an owner where it is a constructor.  A lack
// of memory must come out as the unit's error (EQELDStructError,
// EQELColArrayError) or the documented failure value, never as
// std::bad_alloc.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/numerics/tests/entry/Sweep.h"
#include "qel/platform/Classes.h"
#include "qel/platform/Streams.h"
#include "qel/platform/System.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/Variant.h"

using namespace qel;
using qel::test::sweep::TRun;
using qel::test::sweep::TFolder;

namespace {

// ---- what a case computed ----

void Put(TRun& Run, const TAssocArray& a) {
  // Capacity is recorded beside the entry count, so a change in how the storage grows shows up
  // even when the entries are the same.
  Run.Output(a.NumEntries()), Run.Output(a.Capacity()), Run.Output(a.DataID());
  for (int32_t i = 1; i <= a.NumEntries(); ++i) {
    Run.Output(a.Keys(i));
    // The type goes out with the text, since a number and a string can give the same text.
    Run.Output(VarType(a.Values(i)));
    Run.Output(VarToStr(a.Values(i)));
  }
}

// Records the visible cells together with the sort order, the attributes and the number of text
// buffers, so that a routine that leaves the rows right but the bookkeeping wrong still gives a
// different output.
void Put(TRun& Run, const TStringArray& s) {
  Run.Output(s.NrOfColumns()), Run.Output(s.NrOfRows()), Run.Output(s.NumBuffers());
  for (int32_t r = 1; r <= s.NrOfRows(); ++r) {
    Run.Output(s.SortOrder(r)), Run.Output(s.RowAttrib(r));
    // Starts at column 0, which NrOfColumns does not count but Fill writes to.
    for (int32_t c = 0; c <= s.NrOfColumns(); ++c) Run.Output(s.ElemView(c, r));
  }
  for (int32_t c = 1; c <= s.NrOfColumns(); ++c) Run.Output(s.ColAttrib(c));
}

void Put(TRun& Run, const TByteMatrix& m) {
  Run.Output(m.NrOfColumns()), Run.Output(m.NrOfRows()), Run.Output(m.DefaultValue());
  for (int32_t c = 1; c <= m.NrOfColumns(); ++c)
    for (int32_t r = 1; r <= m.NrOfRows(); ++r) Run.Output(m.Byte(c, r));
}

void Put(TRun& Run, const TBitFld& b) {
  Run.Output(b.Size());
  // Runs up to Size() itself, so a field of size 150 gives 151 bits.
  for (int32_t i = 0; i <= b.Size(); ++i) Run.Output(b.Bit(i));
}

void Put(TRun& Run, const TColorArray& a) {
  Run.Output(a.Size());
  for (int32_t i = 1; i <= a.Size(); ++i) Run.Output(a.GetColorElem(i));
}

void Put(TRun& Run, const TFeatMatProps& p) {
  Run.Output(p.FeatNum()), Run.Output(p.FeatName()), Run.Output(p.FeatKind());
  Run.Output(p.Comment()), Run.Output(p.PresetValues()), Run.Output(p.Sorted());
}

void Put(TRun& Run, const TFeatureMatrix& m) {
  Run.Output(m.NFeatures()), Run.Output(m.NObjects());
  for (int32_t f = 1; f <= m.NFeatures(); ++f) {
    Put(Run, *m.FeatProps(f));
    // A feature without a kind contributes its properties but no values.
    if (m.FeatProps(f)->FeatKind() == fkUndefined) continue;
    for (int32_t o = 1; o <= m.NObjects(); ++o) Run.Output(m.FeatVal(f, o));
  }
}

void Put(TRun& Run, const TStringAccu& a) {
  Run.Output(a.Size());
  for (int32_t i = 1; i <= a.Size(); ++i) Run.Output(a.Elem(i)), Run.Output(a.Count(i));
}

void Put(TRun& Run, const TMemoryStream& s) {
  // Takes the whole memory with an explicit length, so neither the stream's position nor a zero
  // byte cuts the output short.
  Run.Output(std::string_view(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())));
}

// ---- inputs ----

// Texts long enough to live on the heap.
std::string Long(const char* s) { return std::string(s) + " - a text longer than the short-string buffer"; }

void Fill(TAssocArray& a) {
  // The granularity is set before Clear, so that the entries are added to storage that was reset
  // under the small step. The four values are a double, a heap text, an integer and a number held
  // as text, which the Resolve cases rely on.
  a.SetGranularity(2);
  a.Clear();
  a.Add("Alpha", Variant(1.5));
  a.Add("beta", Variant(Long("two")));
  a.Add("Gamma", Variant(int32_t{3}));
  a.Add("delta", Variant("4.25"));
}

// Two columns by five rows of texts, attributes and a sort order.
void Fill(TStringArray& s) {
  s.Resize(2, 5);
  // "Apple" and "apple" differ in case alone, which makes the sorting and searching cases depend
  // on how case is treated.
  const char* texts[] = {"pear", "Apple", "fig", "apple", "kiwi"};
  for (int32_t r = 1; r <= 5; ++r) {
    s.SetElem(0, r, std::to_string(r));
    s.SetElem(1, r, Long(texts[r - 1]));
    // Column 2 falls from "9.5" in row 1 to "5.5" in row 5, opposite to the row numbers in column
    // 0.
    s.SetElem(2, r, std::to_string(10 - r) + ".5");
    s.SetRowAttrib(r, static_cast<uint8_t>(r));
  }
  s.SetColAttrib(2, 7);
}

void Fill(TByteMatrix& m) {
  m.Resize(3, 4);
  // The column is in the high four bits and the row in the low four: cell (1, 1) is 0x11 and cell
  // (3, 4) is 0x34. No two cells are equal, so a cell that ends up in the wrong place is visible.
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t r = 1; r <= 4; ++r) m.SetByte(c, r, static_cast<uint8_t>(16 * c + r));
}

void Fill(TBitFld& b) {
  b.SetSize(150);
  // Sets bits 0, 7, 14 and so on up to 147, 22 in all.
  for (int32_t i = 0; i <= 150; i += 7) b.SetBit(i, true);
}

// Three features of three kinds by four objects.
void Fill(TFeatureMatrix& m) {
  m.Resize(3, 4);
  // The kinds are chosen before the values are written. Object 3, for example, then holds 300, 1.5
  // and a long text starting with "3".
  m.FeatProps(1)->SetFeatKind(fkInteger);
  m.FeatProps(2)->SetFeatKind(fkDouble);
  m.FeatProps(3)->SetFeatKind(fkString);
  m.FeatProps(3)->SetFeatName(Long("name"));
  for (int32_t o = 1; o <= 4; ++o) {
    m.SetFeatValAsInt(1, o, 100 * o);
    m.SetFeatValAsDouble(2, o, 0.5 * o);
    m.SetFeatVal(3, o, Long(std::to_string(o).c_str()));
  }
}

// The application's handler of an event: its work is not the routine's.
template <class... A>
std::function<void(A...)> Handler(TRun& Run, int& Calls) {
  // Both references are captured, so Run and Calls must live as long as the handler can be called.
  // The arguments of the event are ignored; only the number of calls counts.
  return [&Run, &Calls](A...) { Run.Application([&] { ++Calls; }); };
}

// Reads in binary mode until fread returns 0. A file that cannot be opened gives an empty string,
// the same as an empty file.
std::string FileBytes(const std::string& Name) {
  std::string bytes;
  if (FILE* f = std::fopen(Name.c_str(), "rb")) {
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, got);
    std::fclose(f);
  }
  return bytes;
}

// The protected AssignTo of a class, open to the case.
template <class C>
struct TOpen : C {
  using C::AssignTo;
  // Made without an owner; the using declaration above is what lets a case call AssignTo directly.
  TOpen() : C(nullptr) {}
};

// A constructor's case: made with an owner, which takes it or never hears of it.
template <class C, class Out>
void Construct(TRun& Run, Out&& out) {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  // The object is built in a local buffer, so no allocation for the object itself mixes with those
  // its constructor makes.
  alignas(C) unsigned char place[sizeof(C)];
  C* made = nullptr;
  Run.Call([&] { made = new (place) C(&owner); });
  // Recorded whether or not the constructor finished, so an owner that still lists a component
  // that was never completed would show.
  Run.Output(owner.ComponentCount());
  // made stays null when the constructor did not return, and then there is nothing to record or
  // destroy.
  if (made) {
    out(*made);
    // Placement new has no matching delete, so the destructor is called by hand, while the owner
    // is still alive.
    made->~C();
  }
}

}  // namespace

// ---- run-length encoder ----

QEL_SWEEP("qel::TRLEncoder::TRLEncoder") {
  // The buffer length is recorded as the state of a fresh encoder.
  Construct<TRLEncoder>(Run, [&](TRLEncoder& e) { Run.Output(e.BufLeng()); });
}

QEL_SWEEP("qel::TRLEncoder::Encode") {
  TRLEncoder e(nullptr);
  e.SetBufLeng(8);
  std::vector<uint8_t> in(3000);
  // Blocks of fifteen: five equal bytes 0xA5, then ten bytes that change each time. Indexes 0 to 4
  // give 0xA5, 5 and 6 give 5 and 6, and 7 starts again at 0. The input thus holds both runs and
  // stretches without any.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i / 5 % 3 == 0 ? 0xA5 : i % 7);
  bool full = false;
  Run.Call([&] { full = e.Encode(in, static_cast<int32_t>(in.size())); });
  Run.Output(full), Run.Output(e.BytesBuffered());
}

QEL_SWEEP("qel::TRLEncoder::Decode") {
  TRLEncoder e(nullptr);
  // The first four bytes are fed before the measured call, so that the call gets just the byte
  // that completes the item.
  e.SetBufLeng(4);
  // A run item of 200 bytes: its last byte makes the buffer grow.
  for (uint8_t b : {1, 2, 0xA5, 200}) e.Decode(b);
  bool full = false;
  Run.Call([&] { full = e.Decode(7); });
  Run.Output(full), Run.Output(e.BytesBuffered());
}

QEL_SWEEP("qel::TRLEncoder::Finish") {
  TRLEncoder e(nullptr);
  e.SetBufLeng(1024);
  // 1020 equal bytes are handed over first, which leaves Finish to deliver what the encoder still
  // holds.
  std::vector<uint8_t> in(1020, 7);
  e.Encode(in, 1020);
  std::vector<uint8_t> out(1024);
  int32_t n = 0;
  Run.Call([&] { n = e.Finish(out); });
  Run.Output(n);
  // n can be negative, and cast to size_t it would become a huge length; max turns that into an
  // empty text. The raw n is recorded before.
  Run.Output(std::string_view(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(std::max(n, 0))));
}

// ---- byte matrix ----

QEL_SWEEP("qel::TByteMatrix::TByteMatrix") {
  Construct<TByteMatrix>(Run, [&](TByteMatrix& m) { Put(Run, m); });
}

QEL_SWEEP("qel::TByteMatrix::Assign") {
  TByteMatrix a(nullptr), b(nullptr);
  Fill(a);
  // b is newly made, so whatever it shows afterwards came from a.
  Run.Call([&] { b.Assign(&a); });
  Put(Run, b);
}

QEL_SWEEP("qel::TByteMatrix::AssignTo") {
  // AssignTo is protected in the class, hence the TOpen source.
  TOpen<TByteMatrix> a;
  TByteMatrix b(nullptr);
  Fill(a);
  Run.Call([&] { a.AssignTo(&b); });
  Put(Run, b);
}

QEL_SWEEP("qel::TByteMatrix::Resize") {
  TByteMatrix m(nullptr);
  Fill(m);
  int calls = 0;
  m.OnChange = Handler<TObject*>(Run, calls);
  bool ok = false;
  // Columns grow from 3 to 5 while rows shrink from 4 to 2, so one call has to both add and drop
  // cells.
  Run.Call([&] { ok = m.Resize(5, 2); });
  Run.Output(ok), Run.Output(calls);
  Put(Run, m);
}

QEL_SWEEP("qel::TByteMatrix::SetNrOfColumns") {
  TByteMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.SetNrOfColumns(6); });
  Put(Run, m);
}

QEL_SWEEP("qel::TByteMatrix::SetNrOfRows") {
  TByteMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.SetNrOfRows(7); });
  Put(Run, m);
}

QEL_SWEEP("qel::TByteMatrix::Changed") {
  TByteMatrix m(nullptr);
  int calls = 0;
  m.OnChange = Handler<TObject*>(Run, calls);
  // The matrix is left as constructed: the case is about the handler being reached, and the count
  // records how often.
  Run.Call([&] { m.Changed(); });
  Run.Output(calls);
}

QEL_SWEEP("qel::TByteMatrix::Fill") {
  TByteMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.Fill(9); });
  Put(Run, m);
}

QEL_SWEEP("qel::TByteMatrix::MirrorColumns") {
  TByteMatrix m(nullptr);
  Fill(m);
  // Three columns have a middle one; the four rows of the next case have none. The two cases cover
  // odd and even counts.
  Run.Call([&] { m.MirrorColumns(); });
  Put(Run, m);
}

QEL_SWEEP("qel::TByteMatrix::MirrorRows") {
  TByteMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.MirrorRows(); });
  Put(Run, m);
}

QEL_SWEEP("qel::TByteMatrix::CombineWith") {
  TByteMatrix a(nullptr), b(nullptr);
  Fill(a);
  Fill(b);
  // Without this both operands would be equal and XOR would give 0 in every cell, whatever cells
  // were paired.
  b.MirrorRows();
  Run.Call([&] { a.CombineWith(&b, loXOR); });
  Put(Run, a);
}

// ---- bit field ----

QEL_SWEEP("qel::TBitFld::TBitFld") {
  Construct<TBitFld>(Run, [&](TBitFld& b) { Put(Run, b); });
}

QEL_SWEEP("qel::TBitFld::Assign") {
  TBitFld a(nullptr), b(nullptr);
  Fill(a);
  Run.Call([&] { b.Assign(&a); });
  Put(Run, b);
}

QEL_SWEEP("qel::TBitFld::AssignTo") {
  TOpen<TBitFld> a;
  TBitFld b(nullptr);
  Fill(a);
  Run.Call([&] { a.AssignTo(&b); });
  Put(Run, b);
}

QEL_SWEEP("qel::TBitFld::Clone") {
  TBitFld a(nullptr), b(nullptr);
  Fill(a);
  Run.Call([&] { b.Clone(&a); });
  Put(Run, b);
}

QEL_SWEEP("qel::TBitFld::SetSize") {
  TBitFld b(nullptr);
  Fill(b);
  Run.Call([&] { b.SetSize(5000); });
  // Size and count stand in for Put, which would write 5001 separate bits here.
  Run.Output(b.Size()), Run.Output(b.CountTrueBits());
}

QEL_SWEEP("qel::TBitFld::Clear") {
  TBitFld b(nullptr);
  Fill(b);
  Run.Call([&] { b.Clear(); });
  Put(Run, b);
}

QEL_SWEEP("qel::TBitFld::CountTrueBits") {
  TBitFld b(nullptr);
  Fill(b);
  int32_t n = 0;
  Run.Call([&] { n = b.CountTrueBits(); });
  Run.Output(n);
}

QEL_SWEEP("qel::TBitFld::FirstTrueBit") {
  TBitFld b(nullptr);
  // No SetSize comes first, so bit 77 relies on the size a new field has.
  b.SetBit(77, true);
  int32_t n = 0;
  Run.Call([&] { n = b.FirstTrueBit(); });
  Run.Output(n);
}

QEL_SWEEP("qel::TBitFld::MakeListOfBits") {
  TBitFld b(nullptr);
  Fill(b);
  TIntArray clear;
  // false asks for the clear bits, which are the large majority after Fill has set every seventh.
  Run.Call([&] { b.MakeListOfBits(clear, false); });
  Run.Output(clear);
}

QEL_SWEEP("qel::TBitFld::Invert") {
  TBitFld b(nullptr);
  Fill(b);
  Run.Call([&] { b.Invert(); });
  Put(Run, b);
}

QEL_SWEEP("qel::TBitFld::CombineWith") {
  TBitFld a(nullptr), b(nullptr);
  Fill(a);
  b.SetSize(150);
  // Bit 14 is one of those Fill sets in a, so the two fields share exactly one bit. An AND NOT
  // then has a single bit to take away, leaving 21 of the 22.
  b.SetBit(14, true);
  Run.Call([&] { a.CombineWith(&b, loANDNot); });
  Put(Run, a);
}

QEL_SWEEP("qel::TBitFld::RandomFill") {
  // The seed is a global, so each random case sets its own; its output then repeats and does not
  // depend on which cases ran before.
  qel::RandSeed = 4711;
  TBitFld b(nullptr);
  b.SetSize(300);
  Run.Call([&] {
    // The argument types pick the overload: 40.0 the floating-point one, int32_t{250} the integer
    // one. The second fill starts from what the first left behind.
    b.RandomFill(40.0);
    b.RandomFill(int32_t{250});
  });
  Put(Run, b);
}

QEL_SWEEP("qel::TBitFld::SetRandBitsIntern") {
  qel::RandSeed = 815;
  TBitFld b(nullptr);
  b.SetSize(200);
  Run.Call([&] { b.SetRandBitsIntern(30); });
  Put(Run, b);
}

// ---- string accumulator and FIFO ----

QEL_SWEEP("qel::TStringAccu::TStringAccu") {
  Construct<TStringAccu>(Run, [&](TStringAccu& a) { Put(Run, a); });
}

QEL_SWEEP("qel::TStringAccu::Add") {
  TStringAccu a(nullptr);
  a.Add(Long("one"));
  // Built outside the call, because a long text allocates and that allocation belongs to the case
  // and not to Add. The other cases prepare their long arguments in the same way.
  const std::string text = Long("two");
  Run.Call([&] { a.Add(text); });
  Put(Run, a);
}

QEL_SWEEP("qel::TStringAccu::Elem") {
  TStringAccu a(nullptr);
  a.Add(Long("one"));
  std::string e;
  // The stored text is long, so returning it as a string of its own needs memory; a short one
  // might not.
  Run.Call([&] { e = a.Elem(1); });
  Run.Output(e);
}

QEL_SWEEP("qel::TStringAccu::Clear") {
  TStringAccu a(nullptr);
  a.Add(Long("one"));
  Run.Call([&] { a.Clear(); });
  Put(Run, a);
}

QEL_SWEEP("qel::TFifo::TFifo") {
  Construct<TFifo>(Run, [&](TFifo& f) { Run.Output(f.Size()); });
}

QEL_SWEEP("qel::TFifo::SetSize") {
  TFifo f(nullptr);
  // Twenty different bytes in rising order, so that the reading loop below shows both a lost byte
  // and a changed order after the resize.
  for (uint8_t b = 1; b <= 20; ++b) f.PutByte(b);
  Run.Call([&] { f.SetSize(1000); });
  // Counted before the loop that follows, since reading takes the bytes out.
  Run.Output(f.Size()), Run.Output(f.CountBytes());
  uint8_t b = 0;
  while (f.GetByte(b)) Run.Output(b);
}

// ---- associative array ----

QEL_SWEEP("qel::TAssocArray::TAssocArray") {
  Construct<TAssocArray>(Run, [&](TAssocArray& a) { Put(Run, a); });
}

QEL_SWEEP("qel::TAssocArray::Add") {
  TAssocArray a(nullptr);
  Fill(a);
  a.Add(Long("Epsilon"), Variant(int32_t{5}));  // the storage is full
  const std::string key = Long("Zeta");
  const Variant value(Long("six"));
  Run.Call([&] { a.Add(key, value); });
  Put(Run, a);
}

QEL_SWEEP("qel::TAssocArray::Add") {
  TAssocArray a(nullptr);
  Fill(a);
  // Differs from the stored "beta" in case alone. The number of entries in the output tells
  // whether the value was replaced, which keeps four, or a fifth entry was added.
  const std::string key = "BETA";
  const Variant value(Long("replaced"));
  Run.Call([&] { a.Add(key, value); });
  Put(Run, a);
}

QEL_SWEEP("qel::TAssocArray::AddXMLAttributes") {
  TAssocArray a(nullptr);
  Fill(a);
  int32_t n = 0;
  // Three forms in one text: a quoted value with an entity and a blank in it, a value without
  // quotes, and a name long enough to live on the heap.
  const std::string text = "Width=\"12 &amp; more\" height=7 " + Long("Name") + "=\"x\"";
  Run.Call([&] { n = a.AddXMLAttributes(text); });
  Run.Output(n);
  Put(Run, a);
}

QEL_SWEEP("qel::TAssocArray::Assign") {
  TAssocArray a(nullptr), b(nullptr);
  Fill(a);
  // A long identifier gives Assign one more heap text to copy besides the entries.
  a.SetDataID(Long("id"));
  Run.Call([&] { b.Assign(&a); });
  Put(Run, b);
}

QEL_SWEEP("qel::TAssocArray::Clear") {
  TAssocArray a(nullptr);
  Fill(a);
  // Raised only after filling, so that Clear is the first call to work with the new step; Put
  // shows the resulting capacity.
  a.SetGranularity(300);
  Run.Call([&] { a.Clear(); });
  Put(Run, a);
}

QEL_SWEEP("qel::TAssocArray::Remove") {
  TAssocArray a(nullptr);
  Fill(a);
  bool found = false;
  // Asks for the first entry in another case, with three more entries behind it.
  Run.Call([&] { found = a.Remove("ALPHA"); });
  Run.Output(found);
  Put(Run, a);
}

QEL_SWEEP("qel::TAssocArray::Resolve") {
  TAssocArray a(nullptr);
  Fill(a);
  Variant v;
  // The value found is the long text, so copying it into v needs memory.
  Run.Call([&] { v = a.Resolve("BETA"); });
  Run.Output(VarToStr(v));
}

QEL_SWEEP("qel::TAssocArray::ResolveAsString") {
  TAssocArray a(nullptr);
  Fill(a);
  std::string v;
  Run.Call([&] { v = a.ResolveAsString("Beta"); });
  Run.Output(v);
}

QEL_SWEEP("qel::TAssocArray::ResolveAsNumber") {
  TAssocArray a(nullptr);
  Fill(a);
  double v = 0;
  // "delta" was stored as the text "4.25", so the number has to be read from a string.
  Run.Call([&] { v = a.ResolveAsNumber("DELTA"); });
  Run.Output(v);
}

QEL_SWEEP("qel::TAssocArray::ResolveAsInt") {
  TAssocArray a(nullptr);
  Fill(a);
  int32_t v = 0;
  // "Alpha" holds the double 1.5, so the output also pins down how a fraction is brought to an
  // integer.
  Run.Call([&] { v = a.ResolveAsInt("alpha"); });
  Run.Output(v);
}

QEL_SWEEP("qel::TAssocArray::Keys") {
  TAssocArray a(nullptr);
  // Fill's keys are short, so this case stores a long one that a returned copy must allocate for.
  a.Add(Long("Key"), Variant(1.0));
  std::string k;
  Run.Call([&] { k = a.Keys(1); });
  Run.Output(k);
}

QEL_SWEEP("qel::TAssocArray::SetKeys") {
  TAssocArray a(nullptr);
  Fill(a);
  const std::string text = Long("Renamed");
  Run.Call([&] { a.SetKeys(2, text); });
  Put(Run, a);
}

QEL_SWEEP("qel::TAssocArray::Values") {
  TAssocArray a(nullptr);
  Fill(a);
  Variant v;
  Run.Call([&] { v = a.Values(2); });
  Run.Output(VarToStr(v));
}

QEL_SWEEP("qel::TAssocArray::SetValues") {
  TAssocArray a(nullptr);
  Fill(a);
  const Variant value(Long("new"));
  Run.Call([&] { a.SetValues(3, value); });
  Put(Run, a);
}

QEL_SWEEP("qel::TAssocArray::WriteToXMLStream") {
  TAssocArray a(nullptr);
  Fill(a);
  TMemoryStream s;
  // The "&" in the identifier is a character that XML text cannot hold as it stands.
  Run.Call([&] { a.WriteToXMLStream(s, true, "set & one"); });
  Put(Run, s);
}

QEL_SWEEP("qel::TAssocArray::ReadFromXMLStream") {
  TAssocArray a(nullptr), b(nullptr);
  Fill(a);
  TMemoryStream s;
  a.WriteToXMLStream(s, true, "one");
  // Writing leaves the position behind the last byte; without going back there would be nothing to
  // read.
  s.SetPosition(0);
  bool ok = false;
  Run.Call([&] { ok = b.ReadFromXMLStream(s, "one"); });
  Run.Output(ok);
  Put(Run, b);
}

// ---- string table ----

QEL_SWEEP("qel::TStringArray::TStringArray") {
  Construct<TStringArray>(Run, [&](TStringArray& s) { Put(Run, s); });
}

QEL_SWEEP("qel::TStringArray::Assign") {
  TStringArray a(nullptr), b(nullptr);
  Fill(a);
  Run.Call([&] { b.Assign(&a); });
  Put(Run, b);
}

QEL_SWEEP("qel::TStringArray::AssignTo") {
  TOpen<TStringArray> a;
  TStringArray b(nullptr);
  Fill(a);
  Run.Call([&] { a.AssignTo(&b); });
  Put(Run, b);
}

QEL_SWEEP("qel::TStringArray::Changed") {
  TStringArray s(nullptr);
  int calls = 0;
  s.OnChange = Handler<TObject*>(Run, calls);
  Run.Call([&] { s.Changed(); });
  Run.Output(calls);
}

QEL_SWEEP("qel::TStringArray::SetElem") {
  TStringArray s(nullptr);
  Fill(s);
  // A text that fills the first pool, then one that needs a second.
  const std::string big(250, 'x');
  for (int32_t k = 0; k < 130; ++k) {
    // All 130 texts go to the same cell. Together they have 32780 characters: 10 of 251, 90 of 252
    // and 30 of 253. The cell keeps only the last one, but the earlier ones have used up the pool.
    s.SetElem(1, 1, big + std::to_string(k));
  }
  const std::string text = Long("short");
  Run.Call([&] {
    s.SetElem(1, 2, text);
    s.SetElem(2, 3, big);
  });
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::Elem") {
  TStringArray s(nullptr);
  Fill(s);
  std::string e;
  Run.Call([&] { e = s.Elem(1, 2); });
  Run.Output(e);
}

QEL_SWEEP("qel::TStringArray::AsNumber") {
  TStringArray s(nullptr);
  Fill(s);
  // Blanks on both sides, a decimal comma and an exponent, all in one number.
  s.SetElem(1, 1, " 12,5e3 ");
  double v = 0;
  Run.Call([&] { v = s.AsNumber(1, 1); });
  Run.Output(v);
}

QEL_SWEEP("qel::TStringArray::AsInteger") {
  TStringArray s(nullptr);
  Fill(s);
  int32_t v = 0;
  // Cell (2, 3) holds "7.5", which is no whole number, so the output shows how AsInteger deals
  // with the rest.
  Run.Call([&] { v = s.AsInteger(2, 3); });
  Run.Output(v);
}

QEL_SWEEP("qel::TStringArray::Resize") {
  TStringArray s(nullptr);
  Fill(s);
  int calls = 0;
  s.OnChange = Handler<TObject*>(Run, calls);
  bool ok = false;
  Run.Call([&] { ok = s.Resize(4, 30); });
  Run.Output(ok), Run.Output(calls);
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::AddRow") {
  TStringArray s(nullptr);
  Fill(s);
  // Set after Fill, so the small allocation step applies to the row added next.
  s.SetAllocRowsBy(1);
  int32_t n = 0;
  Run.Call([&] { n = s.AddRow(); });
  Run.Output(n);
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::Clear") {
  TStringArray s(nullptr);
  Fill(s);
  Run.Call([&] { s.Clear(); });
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::Fill") {
  TStringArray s(nullptr);
  Fill(s);
  const std::string text = Long("all");
  Run.Call([&] { s.Fill(text); });
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::ColumnEmpty") {
  TStringArray s(nullptr);
  Fill(s);
  bool empty = false;
  Run.Call([&] { empty = s.ColumnEmpty(2); });
  Run.Output(empty);
}

QEL_SWEEP("qel::TStringArray::RowEmpty") {
  TStringArray s(nullptr);
  Fill(s);
  bool empty = false;
  Run.Call([&] { empty = s.RowEmpty(4); });
  Run.Output(empty);
}

QEL_SWEEP("qel::TStringArray::CopyRow") {
  TStringArray s(nullptr);
  Fill(s);
  // Rows 1 and 4 differ in every column and in their attribute, so the output shows which one was
  // overwritten and what was copied.
  Run.Call([&] { s.CopyRow(1, 4); });
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::InsertRow") {
  TStringArray s(nullptr);
  Fill(s);
  s.SetAllocRowsBy(1);
  // Sorted first, so that there is an order to keep consistent when a row comes in; Put writes
  // SortOrder for every row.
  s.Sort(1, 0, true);
  Run.Call([&] { s.InsertRow(3); });
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::RemoveRow") {
  TStringArray s(nullptr);
  Fill(s);
  s.Sort(1, 0, false);
  Run.Call([&] { s.RemoveRow(2); });
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::InsertColumn") {
  TStringArray s(nullptr);
  Fill(s);
  // Column 2 carries the attribute 7, so the output shows whether attributes move along with their
  // columns. RemoveColumn below uses the same mark.
  Run.Call([&] { s.InsertColumn(1); });
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::RemoveColumn") {
  TStringArray s(nullptr);
  Fill(s);
  Run.Call([&] { s.RemoveColumn(1); });
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::Sort") {
  TStringArray s(nullptr);
  Fill(s);
  // (A progress handler too would run the application's code before the
  // first allocation, where the sweep cannot tell where a cancellation acts.)
  int changes = 0, keys = 0;
  s.OnChange = Handler<TObject*>(Run, changes);
  s.OnBeforeSortExchange = [&Run, &keys](TObject*, const std::string& In, std::string& Out) {
    Run.Application([&] {
      ++keys;
      // Without the first letter "Apple" and "apple" give the same key, which puts a tie into the
      // sort. substr(1) throws on an empty string, but column 1 has no empty cell here.
      Out = In.substr(1);
    });
  };
  Run.Call([&] { s.Sort(1, 2, true); });
  Run.Output(changes), Run.Output(keys);
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::SortKeysOnce") {
  TStringArray s(nullptr);
  Fill(s);
  const TBeforeSortExchgEvent key = [&Run](TObject*, const std::string& In, std::string& Out) {
    // The long suffix makes the handler allocate for each key; inside Run.Application that counts
    // as the application's work.
    Run.Application([&] { Out = In + Long("suffix"); });
  };
  Run.Call([&] { s.SortKeysOnce(1, 2, false, key); });
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::SortKeysOnce") {
  TStringArray s(nullptr);
  Fill(s);
  int steps = 0;
  s.OnPercentDone = Handler<TObject*, int32_t>(Run, steps);
  // With no key function, the progress handler is the only application code that this sort can
  // call.
  Run.Call([&] { s.SortKeysOnce(2, 1, true, nullptr); });
  Run.Output(steps);
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::SortByKeys") {
  TStringArray s(nullptr);
  Fill(s);
  TSortKeys keys;
  // One key for each of the five rows, in row order. By keys alone the ascending order of the rows
  // is 4, 2, 5, 1, 3.
  for (const char* k : {"d", "b", "e", "a", "c"}) keys.Add(Long(k));
  // Also one entry per row; the flag is set for row 2, whose key is neither the lowest nor the
  // highest, so its effect on the order can be seen.
  const std::vector<uint8_t> last{0, 1, 0, 0, 0};
  Run.Call([&] { s.SortByKeys(keys, nullptr, true, &last); });
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::UnSort") {
  TStringArray s(nullptr);
  Fill(s);
  // UnSort needs an order to undo. The CommitSorting case starts from the same sort, so the two
  // outputs show the difference between dropping an order and making it permanent.
  s.Sort(1, 0, true);
  Run.Call([&] { s.UnSort(); });
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::CommitSorting") {
  TStringArray s(nullptr);
  Fill(s);
  s.Sort(1, 0, true);
  Run.Call([&] { s.CommitSorting(); });
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::GarbageCollection") {
  TStringArray s(nullptr);
  Fill(s);
  // Writes "g", "gg", "ggg" and "gggg" texts into one cell. Three of them, and the text from Fill,
  // are replaced before the collection runs.
  for (int32_t k = 0; k < 4; ++k) s.SetElem(1, 2, Long(std::string(k + 1, 'g').c_str()));
  Run.Call([&] { s.GarbageCollection(); });
  // The first free place of buffer 1 shows how much the collection won back, which the cells alone
  // would not tell.
  Run.Output(s.FirstFree(1));
  Put(Run, s);
}

QEL_SWEEP("qel::TStringArray::FindCell") {
  TStringArray s(nullptr);
  Fill(s);
  int32_t c = 0, r = 0;
  bool found = false;
  // The cells continue after the word, so this is a search for a part of a text. Rows 2 and 4 both
  // contain it when case is ignored, and the output records which one is reported.
  Run.Call([&] { found = s.FindCell("APPLE", false, -1, -1, -1, -1, c, r); });
  Run.Output(found), Run.Output(c), Run.Output(r);
}

QEL_SWEEP("qel::TStringArray::FindCellExact") {
  TStringArray s(nullptr);
  Fill(s);
  int32_t c = 0, r = 0;
  bool found = false;
  // An exact search has to be given the whole cell text, tail included; only the case differs from
  // the cell in row 3.
  const std::string text = Long("FIG");
  Run.Call([&] { found = s.FindCellExact(text, false, 1, 2, 1, 5, c, r); });
  Run.Output(found), Run.Output(c), Run.Output(r);
}

QEL_SWEEP("qel::TStringArray::FindCellInSortedColumn") {
  TStringArray s(nullptr);
  Fill(s);
  // The search relies on the column being in sorted order, and it is given the same direction,
  // true, as this sort.
  s.Sort(1, 0, true);
  int32_t r = 0;
  bool found = false;
  const std::string text = Long("KIWI");
  Run.Call([&] { found = s.FindCellInSortedColumn(text, false, 1, 1, 5, true, r); });
  Run.Output(found), Run.Output(r);
}

QEL_SWEEP("qel::TStringArray::WriteToOpenXMLFile") {
  TFolder folder;
  const std::string name = folder.File("table.xml");
  TStringArray s(nullptr);
  Fill(s);
  TTextFile f(name);
  f.Rewrite();
  Run.Call([&] { s.WriteToOpenXMLFile(f, true, "tab & one"); });
  // Closed before the file is read back through a second handle, so that text still in the buffer
  // reaches the file.
  f.Close();
  Run.Output(FileBytes(name));
}

QEL_SWEEP("qel::TStringArray::SaveAsXMLFile") {
  TFolder folder;
  const std::string name = folder.File("table.xml");
  TStringArray s(nullptr);
  Fill(s);
  Run.Call([&] { s.SaveAsXMLFile(name, "one"); });
  Run.Output(FileBytes(name));
}

QEL_SWEEP("qel::TStringArray::ReadFromOpenXMLFile") {
  TFolder folder;
  const std::string name = folder.File("table.xml");
  TStringArray a(nullptr), b(nullptr);
  Fill(a);
  // The input file comes from the class's own writer, outside the measured call, so only the
  // reading is under test.
  a.SaveAsXMLFile(name, "one");
  TTextFile f(name);
  f.Reset();
  f.ReadLn();  // the declaration
  bool ok = false;
  Run.Call([&] { ok = b.ReadFromOpenXMLFile(f, "one"); });
  f.Close();
  Run.Output(ok);
  Put(Run, b);
}

QEL_SWEEP("qel::TStringArray::LoadFromXMLFile") {
  TFolder folder;
  const std::string name = folder.File("table.xml");
  TStringArray a(nullptr), b(nullptr);
  Fill(a);
  a.SaveAsXMLFile(name, "one");
  bool ok = false;
  // Asks for "ONE" where the file was saved as "one", which makes the lookup of the table depend
  // on case.
  Run.Call([&] { ok = b.LoadFromXMLFile(name, "ONE"); });
  Run.Output(ok);
  Put(Run, b);
}

// ---- feature matrix ----

QEL_SWEEP("qel::TFeatMatProps::TFeatMatProps") {
  Construct<TFeatMatProps>(Run, [&](TFeatMatProps& p) { Put(Run, p); });
}

QEL_SWEEP("qel::TFeatMatProps::Assign") {
  TFeatMatProps a(nullptr), b(nullptr);
  a.SetFeatName(Long("name"));
  a.SetComment(Long("comment"));
  Run.Call([&] { b.Assign(&a); });
  Put(Run, b);
}

QEL_SWEEP("qel::TFeatMatProps::AssignTo") {
  TOpen<TFeatMatProps> a;
  TFeatMatProps b(nullptr);
  // The preset values are set here because the Assign case above covers the name and the comment.
  a.SetPresetValues(Long("presets"));
  Run.Call([&] { a.AssignTo(&b); });
  Put(Run, b);
}

QEL_SWEEP("qel::TFeatMatProps::SetFeatName") {
  TFeatMatProps p(nullptr);
  const std::string text = Long("feature");
  Run.Call([&] { p.SetFeatName(text); });
  Put(Run, p);
}

QEL_SWEEP("qel::TFeatMatProps::SetComment") {
  TFeatMatProps p(nullptr);
  const std::string text = Long("comment");
  Run.Call([&] { p.SetComment(text); });
  Put(Run, p);
}

QEL_SWEEP("qel::TFeatMatProps::SetPresetValues") {
  TFeatMatProps p(nullptr);
  const std::string text = Long("a;b;c");
  Run.Call([&] { p.SetPresetValues(text); });
  Put(Run, p);
}

QEL_SWEEP("qel::TFeatureMatrix::TFeatureMatrix") {
  Construct<TFeatureMatrix>(Run, [&](TFeatureMatrix& m) { Put(Run, m); });
}

QEL_SWEEP("qel::TFeatureMatrix::Assign") {
  TFeatureMatrix a(nullptr), b(nullptr);
  Fill(a);
  Run.Call([&] { b.Assign(&a); });
  Put(Run, b);
}

QEL_SWEEP("qel::TFeatureMatrix::AssignTo") {
  TOpen<TFeatureMatrix> a;
  TFeatureMatrix b(nullptr);
  Fill(a);
  Run.Call([&] { a.AssignTo(&b); });
  Put(Run, b);
}

QEL_SWEEP("qel::TFeatureMatrix::Changed") {
  TFeatureMatrix m(nullptr);
  int calls = 0;
  m.OnChange = Handler<TObject*>(Run, calls);
  Run.Call([&] { m.Changed(); });
  Run.Output(calls);
}

QEL_SWEEP("qel::TFeatureMatrix::SetNFeatures") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  // Features 4 and 5 are new and get no kind in this case; Put writes their values only if they
  // start with one.
  Run.Call([&] { m.SetNFeatures(5); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::SetNObjects") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.SetNObjects(6); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::Resize") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  int calls = 0;
  m.OnChange = Handler<TObject*>(Run, calls);
  bool ok = false;
  Run.Call([&] { ok = m.Resize(4, 7); });
  Run.Output(ok), Run.Output(calls);
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::Clear") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.Clear(); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::FeatProps") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  TFeatMatProps* inside = nullptr;
  TFeatMatProps* outside = nullptr;
  Run.Call([&] {
    inside = m.FeatProps(3);
    // There are three features, so 9 is out of range. Both pointers start as null and are written
    // out only when set, so a null answer is no error for the case.
    outside = m.FeatProps(9);
  });
  if (inside) Put(Run, *inside);
  if (outside) Put(Run, *outside);
}

QEL_SWEEP("qel::TFeatureMatrix::SetFeatProps") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  auto p = std::make_unique<TFeatMatProps>(nullptr);
  p->SetFeatKind(fkString);
  p->SetFeatName(Long("taken over"));
  // Ownership is handed over with the move, so the case must not use p afterwards. Feature 2 held
  // doubles until now and is given properties of the string kind.
  Run.Call([&] { m.SetFeatProps(2, std::move(p)); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::FeatVal") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  std::string v;
  Run.Call([&] { v = m.FeatVal(3, 2); });
  Run.Output(v);
}

QEL_SWEEP("qel::TFeatureMatrix::SetFeatVal") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  const std::string text = Long("written");
  Run.Call([&] { m.SetFeatVal(3, 1, text); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::FeatValAsInt") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  int64_t v = 0;
  Run.Call([&] { v = m.FeatValAsInt(1, 3); });
  Run.Output(v);
}

QEL_SWEEP("qel::TFeatureMatrix::SetFeatValAsInt") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  // An integer goes into the string feature. Its text has 20 characters, more than fit in the
  // short buffer of common string implementations.
  Run.Call([&] { m.SetFeatValAsInt(3, 2, -1234567890123456789); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::FeatValAsDouble") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  double v = 0;
  Run.Call([&] { v = m.FeatValAsDouble(2, 3); });
  Run.Output(v);
}

QEL_SWEEP("qel::TFeatureMatrix::SetFeatValAsDouble") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  // 1/3 has no finite decimal form, so the output fixes how many digits are stored in the string
  // feature.
  Run.Call([&] { m.SetFeatValAsDouble(3, 4, 1.0 / 3.0); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::FeatValAsTriState") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  // The truth value is read from a string feature, so it has to be recognised in upper-case text.
  m.SetFeatVal(3, 1, "TRUE");
  TTriState v = tsUndefined;
  Run.Call([&] { v = m.FeatValAsTriState(3, 1); });
  Run.Output(v);
}

QEL_SWEEP("qel::TFeatureMatrix::SetFeatValAsTriState") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.SetFeatValAsTriState(3, 3, tsFalse); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::ResetToDefault") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.ResetToDefault(); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::ClearObject") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.ClearObject(2); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::ClearFeature") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.ClearFeature(3); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::CopyObject") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.CopyObject(1, 4); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::InsertObject") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.InsertObject(2); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::RemoveObject") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.RemoveObject(1); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::InsertFeature") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.InsertFeature(2); });
  Run.Output(m.NFeatures());
  // Writes the properties alone, without the values, so the output covers the place and state of
  // the new feature but not the cells.
  for (int32_t f = 1; f <= m.NFeatures(); ++f) Put(Run, *m.FeatProps(f));
}

QEL_SWEEP("qel::TFeatureMatrix::RemoveFeature") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.RemoveFeature(1); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::Fill") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  m.SetNFeatures(4);
  // A fourth feature is added for this kind, so that each of the four Fill overloads meets a
  // feature of its own kind.
  m.FeatProps(4)->SetFeatKind(fkTriState);
  bool ok[4] = {};
  const std::string text = Long("text");
  Run.Call([&] {
    // The explicit types here and in the next line choose the overload: the text, the 64-bit
    // integer, the double and the tri-state each go to a different one.
    ok[0] = m.Fill(3, std::string_view(text));
    ok[1] = m.Fill(1, int64_t{77});
    ok[2] = m.Fill(2, 2.5);
    ok[3] = m.Fill(4, tsTrue);
  });
  for (bool b : ok) Run.Output(b);
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::SetFeatType") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.SetFeatType(0, 0, fkString); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::RenumberFeatures") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  // The bounds are given high to low, 3 before 1, so the case also covers a reversed range.
  Run.Call([&] { m.RenumberFeatures(3, 1, 10, 5); });
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::GenerateFeatNames") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  int32_t r = 0;
  // Three placeholders of different forms stand in one template, which is long enough that every
  // name built from it needs the heap.
  const std::string text = Long("feature <%D-3%> of <%I2%> <%H4%>");
  Run.Call([&] { r = m.GenerateFeatNames(text, 0, 0, 7, 3); });
  Run.Output(r);
  Put(Run, m);
}

QEL_SWEEP("qel::TFeatureMatrix::FindFeatName") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  int32_t r = 0;
  const std::string text = Long("NAME");
  Run.Call([&] { r = m.FindFeatName(text); });
  Run.Output(r);
}

QEL_SWEEP("qel::TFeatureMatrix::FindFeatNum") {
  TFeatureMatrix m(nullptr);
  Fill(m);
  // Numbers the features from 5 in steps of 1, that is 5, 6 and 7, so the number 7 searched for
  // below differs from its feature's index, 3.
  m.RenumberFeatures(0, 0, 5, 1);
  int32_t r = 0;
  Run.Call([&] { r = m.FindFeatNum(7); });
  Run.Output(r);
}

QEL_SWEEP("qel::TFeatureMatrix::SaveToOpenFile") {
  TFolder folder;
  const std::string name = folder.File("features.txt");
  TFeatureMatrix m(nullptr);
  Fill(m);
  TTextFile f(name);
  f.Rewrite();
  Run.Call([&] { m.SaveToOpenFile(f); });
  f.Close();
  Run.Output(FileBytes(name));
}

QEL_SWEEP("qel::TFeatureMatrix::Save") {
  TFolder folder;
  const std::string name = folder.File("features.txt");
  TFeatureMatrix m(nullptr);
  Fill(m);
  Run.Call([&] { m.Save(name); });
  Run.Output(FileBytes(name));
}

QEL_SWEEP("qel::TFeatureMatrix::LoadFromOpenFile") {
  TFolder folder;
  const std::string name = folder.File("features.txt");
  TFeatureMatrix a(nullptr), b(nullptr);
  Fill(a);
  a.Save(name);
  TTextFile f(name);
  f.Reset();
  int32_t r = 0;
  Run.Call([&] { r = b.LoadFromOpenFile(f); });
  f.Close();
  Run.Output(r);
  Put(Run, b);
}

QEL_SWEEP("qel::TFeatureMatrix::Load") {
  TFolder folder;
  const std::string name = folder.File("features.txt");
  TFeatureMatrix a(nullptr), b(nullptr);
  Fill(a);
  a.Save(name);
  int32_t r = 0;
  Run.Call([&] { r = b.Load(name); });
  Run.Output(r);
  Put(Run, b);
}

// ---- combinatorics ----

QEL_SWEEP("qel::IndexOfNearestArrayValue") {
  const std::vector<double> x{3.5, -1.0, 2.25, 2.5};
  const std::vector<int32_t> k{7, -3, 4, 5};
  int32_t a = 0, b = 0;
  Run.Call([&] {
    // The values are not sorted. 2.5 is 0.1 away from 2.4 and 2.25 is 0.15 away, so the last
    // element is the nearest; the integer call has an exact hit at its last element too.
    a = IndexOfNearestArrayValue(2.4, x);
    b = IndexOfNearestArrayValue(int32_t{5}, k);
  });
  Run.Output(a), Run.Output(b);
}

// ---- colour array ----

QEL_SWEEP("qel::TColorArray::TColorArray") {
  Construct<TColorArray>(Run, [&](TColorArray& a) { Put(Run, a); });
}

namespace {
// A colour array of 40 colours.
void Fill(TColorArray& a) {
  // Sized first, so that the interpolation has 40 entries to spread its colours over.
  a.Resize(40);
  a.FillByInterpolation(0, ColorArray_Geo1);
}
}  // namespace

QEL_SWEEP("qel::TColorArray::Resize") {
  TColorArray a(nullptr);
  Fill(a);
  int calls = 0;
  a.OnChange = Handler<TObject*>(Run, calls);
  bool ok = false;
  Run.Call([&] { ok = a.Resize(3000); });
  Run.Output(ok), Run.Output(calls), Run.Output(a.Size());
  // Two samples instead of 3000 colours: the last entry that existed before and the last one that
  // was added.
  Run.Output(a.GetColorElem(40)), Run.Output(a.GetColorElem(3000));
}

QEL_SWEEP("qel::TColorArray::SetSize") {
  TColorArray a(nullptr);
  Fill(a);
  Run.Call([&] { a.SetSize(2500); });
  Run.Output(a.Size());
}

QEL_SWEEP("qel::TColorArray::Changed") {
  TColorArray a(nullptr);
  int calls = 0;
  a.OnChange = Handler<TObject*>(Run, calls);
  Run.Call([&] { a.Changed(); });
  Run.Output(calls);
}

QEL_SWEEP("qel::TColorArray::Fill") {
  TColorArray a(nullptr);
  Fill(a);
  // The three bytes differ, so colour channels in the wrong order would be visible.
  Run.Call([&] { a.Fill(0x123456); });
  Put(Run, a);
}

QEL_SWEEP("qel::TColorArray::FillByInterpolation") {
  TColorArray a(nullptr);
  Fill(a);
  Run.Call([&] { a.FillByInterpolation(4, ColorArray_Rainbow); });
  Put(Run, a);
}

QEL_SWEEP("qel::TColorArray::LogTransform") {
  TColorArray a(nullptr);
  Fill(a);
  Run.Call([&] { a.LogTransform(0.7); });
  Put(Run, a);
}

QEL_SWEEP("qel::TColorArray::MirrorColors") {
  TColorArray a(nullptr);
  Fill(a);
  Run.Call([&] { a.MirrorColors(); });
  Put(Run, a);
}

QEL_SWEEP("qel::TColorArray::InvertColors") {
  TColorArray a(nullptr);
  Fill(a);
  Run.Call([&] { a.InvertColors(); });
  Put(Run, a);
}

QEL_SWEEP("qel::TColorArray::ReverseRGB") {
  TColorArray a(nullptr);
  Fill(a);
  Run.Call([&] { a.ReverseRGB(); });
  Put(Run, a);
}

QEL_SWEEP("qel::TColorArray::Backup") {
  TColorArray a(nullptr);
  Fill(a);
  Run.Call([&] { a.Backup(); });
  // Overwrites the colours, so that the ones written out below can only come from the backup.
  a.Fill(0);
  a.Restore();
  Put(Run, a);
}

QEL_SWEEP("qel::TColorArray::Restore") {
  TColorArray a(nullptr);
  Fill(a);
  a.Backup();
  // Changes the colours after the backup; otherwise a Restore that did nothing would give the same
  // output.
  a.InvertColors();
  Run.Call([&] { a.Restore(); });
  Put(Run, a);
}

QEL_SWEEP("qel::TColorArray::IsEqual") {
  TColorArray a(nullptr), b(nullptr);
  Fill(a);
  // Filled separately, so IsEqual has to compare the contents of two distinct arrays.
  Fill(b);
  bool same = false;
  Run.Call([&] { same = a.IsEqual(&b); });
  Run.Output(same);
}

QEL_SWEEP("qel::TColorArray::ColorToIndex") {
  TColorArray a(nullptr);
  Fill(a);
  double d = 0;
  int32_t ix = 0;
  Run.Call([&] { ix = a.ColorToIndex(0x80C080, d); });
  Run.Output(ix), Run.Output(d);
}

QEL_SWEEP("qel::TColorArray::CopyFrom") {
  TColorArray a(nullptr);
  Fill(a);
  // Source and target are one array, so where the ranges overlap the result depends on the order
  // in which the entries are copied.
  Run.Call([&] { a.CopyFrom(&a, 5, 20, 10); });
  Put(Run, a);
}

QEL_SWEEP("qel::TColorArray::Assign") {
  TColorArray a(nullptr), b(nullptr);
  Fill(a);
  Run.Call([&] { b.Assign(&a); });
  Put(Run, b);
}

QEL_SWEEP("qel::TColorArray::AssignTo") {
  TOpen<TColorArray> a;
  TColorArray b(nullptr);
  Fill(a);
  Run.Call([&] { a.AssignTo(&b); });
  Put(Run, b);
}

QEL_SWEEP("qel::TColorArray::WriteToOpenTextFile") {
  TFolder folder;
  const std::string name = folder.File("colors.txt");
  TColorArray a(nullptr);
  Fill(a);
  TTextFile f(name);
  f.Rewrite();
  bool ok = false;
  // Writes a part of the array, 3 to 30; the StoreOnFile case covers the full range 1 to 40.
  Run.Call([&] { ok = a.WriteToOpenTextFile(f, 3, 30); });
  f.Close();
  Run.Output(ok), Run.Output(FileBytes(name));
}

QEL_SWEEP("qel::TColorArray::StoreOnFile") {
  TFolder folder;
  const std::string name = folder.File("colors.txt");
  TColorArray a(nullptr);
  Fill(a);
  bool ok = false;
  Run.Call([&] { ok = a.StoreOnFile(1, 40, name); });
  Run.Output(ok), Run.Output(FileBytes(name));
}

QEL_SWEEP("qel::TColorArray::ReadFromOpenTextFile") {
  TFolder folder;
  const std::string name = folder.File("colors.txt");
  TColorArray a(nullptr), b(nullptr);
  Fill(a);
  // All 40 colours are written by the class itself, so b can be compared with a known array.
  a.StoreOnFile(1, 40, name);
  TTextFile f(name);
  f.Reset();
  bool ok = false;
  Run.Call([&] { ok = b.ReadFromOpenTextFile(f, true); });
  f.Close();
  Run.Output(ok);
  Put(Run, b);
}

QEL_SWEEP("qel::TColorArray::LoadFromFile") {
  TFolder folder;
  const std::string name = folder.File("colors.txt");
  TColorArray a(nullptr), b(nullptr);
  Fill(a);
  a.StoreOnFile(1, 40, name);
  bool ok = false;
  Run.Call([&] { ok = b.LoadFromFile(name, true); });
  Run.Output(ok);
  Put(Run, b);
}

// ---- adapter address ----

QEL_SWEEP("qel::GetMacAddress") {
  std::string mac;
  int32_t r = 0;
  Run.Call([&] { r = GetMacAddress(1, mac); });
  // The address belongs to the machine that runs the test, so this output can be compared only
  // between runs on the same host.
  Run.Output(r), Run.Output(mac);
}
