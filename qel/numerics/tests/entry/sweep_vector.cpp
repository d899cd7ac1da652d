// Sweep cases of the vectors, the scalar mathematics, the open arrays and the
// complex numbers (Sweep.h).  The class template TNumVector and the array
// routines are instantiated for many types: one case template serves every
// instance, registered under the name the library exports for it.
#include <cxxabi.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/detail/Math1.h"
#include "qel/numerics/tests/entry/Sweep.h"
#include "qel/platform/Classes.h"
#include "qel/platform/Streams.h"
#include "qel/platform/System.h"

using namespace qel;
using qel::test::sweep::TCase;
using qel::test::sweep::TRun;
using qel::test::sweep::TFolder;

namespace {

// ---- names and registration ----

std::string TypeName(const std::type_info& t) {
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, so the deleter has to be std::free and not
  // delete. A status other than 0 means the name could not be demangled, and the mangled name is
  // then used as it is.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : t.name();
}

// Name<A, ...> as the demangler writes an instance's name ("> >", never ">>").
template <class... A>
std::string Instance(const std::string& Name) {
  // The fold puts ", " before a type once args holds something, so the names keep the order of the
  // parameter pack. At least one type is required: with an empty pack, args.back() below would
  // read from an empty string.
  std::string args;
  ((args += (args.empty() ? "" : ", ") + TypeName(typeid(A))), ...);
  // A last argument that is itself a template instance ends in '>', and the closing bracket then
  // needs a space before it. Instance<double>("qel::FillArray") gives "qel::FillArray<double>",
  // while a std::vector argument ends the name in "> >".
  return Name + "<" + args + (args.back() == '>' ? " >" : ">");
}

// Line: the case's own, where a failure names it.
void Register(const std::string& Routine, TCase Case, int Line = __builtin_LINE()) {
  // The default argument __builtin_LINE() is evaluated where Register is called, so Line is that
  // of the case. __FILE__ is expanded here, so file and line belong together just for calls made
  // from this file. The pointer from c_str() is valid only as long as the caller's string lives.
  [[maybe_unused]] const qel::test::sweep::TRegistrar registered(Routine.c_str(), Case, __FILE__, Line);
}

// A fixed clock: the routines that reseed the run-time generator from it
// (Randomize) draw the same numbers every time.
void FixTheClock() {
  // The clock stands still at 1234567 ms after the epoch of system_clock. The setting is global
  // and outlasts the case, so a case that calls this puts the clock back with
  // SetClockSource(nullptr) afterwards.
  SetClockSource([] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1234567)); });
}

// The bytes of a file ("" when there is none: after a failed call).
std::string FileBytes(const std::string& Name) {
  std::string bytes;
  if (FILE* f = std::fopen(Name.c_str(), "rb")) {
    char buffer[4096];
    // The loop ends when fread delivers nothing, at the end of the file or on a read error alike.
    // Appending by count keeps zero bytes, which binary files contain.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, got);
    std::fclose(f);
  }
  return bytes;
}

// ---- vectors ----

template <class V>
using TElemOf = typename V::TElem;

template <class V>
std::string Member(const char* Name) {
  // The name is built from the element type and not from V: with double elements, "Fill" becomes
  // "qel::TNumVector<double>::Fill".
  return Instance<TElemOf<V>>("qel::TNumVector") + "::" + Name;
}

// Eight elements of either kind, with a repeat.
template <class V>
void Put(V& v, int32_t Salt = 0) {
  using T = TElemOf<V>;
  v.Resize(8);
  // The repeat is 4, at elements 3 and 8. The one negative value is element 2 and the highest is
  // element 6. Cases that need positive numbers or a unique extreme rely on these places.
  const double xs[8] = {3.5, -1.25, 4, 1, 5.5, 9, 2, 4};
  // Types other than double get the doubled values, cut by the cast: 3.5 becomes 7 and -1.25
  // becomes -2.5 and then -2, so the integers are 7, -2, 8, 2, 11, 18, 4, 8. Salt is added after
  // the cast and shifts the elements by the same amount, so a salted vector differs from an
  // unsalted one at each position.
  for (int32_t k = 1; k <= 8; ++k) v.SetVal(k, static_cast<T>(xs[k - 1] * (std::is_same_v<T, double> ? 1 : 2)) + Salt);
}

// Frame of the vector cases. The vector is built and filled before Run.Call, so that just call(v)
// runs inside the entry. Then out gives the results of the case, and last comes the vector itself,
// which also shows a routine that changed it without being meant to. The order of the outputs is
// thus fixed: results first, vector second.
template <class V, class Call, class Out>
void VectorCase(TRun& Run, Call&& call, Out&& out) {
  V v(nullptr);
  Put(v);
  Run.Call([&] { call(v); });
  out(v);
  Run.Output(v);
}

// Registers one case per shared routine for the vector class V. The lambdas capture nothing and
// take V and T from this template, so each instantiation registers its own set of cases under the
// names that Member builds.
template <class V>
void RegisterVector() {
  using T = TElemOf<V>;
  Register(Member<V>("TNumVector"), [](TRun& Run) {
    TComponent owner(nullptr);  // its list takes the new component inside the entry
    // The optional delays the construction until emplace runs inside the entry. It is declared
    // after owner and is therefore destroyed first.
    std::optional<V> v;
    Run.Call([&] { v.emplace(&owner); });
    Run.Output(owner.ComponentCount());
    // The optional stays empty if the constructor did not finish, and there is then no vector to
    // output.
    if (v) Run.Output(*v);
  });
  // Protected members: a subclass may call them, so they open the entry.
  struct TOpen : V {
    using V::V;
    using V::Fail;
    using V::StoreFrom;
  };
  // TOpen lifts Fail and StoreFrom to public with using-declarations, so the case calls the
  // members of V themselves and no wrapper stands in between.
  Register(Member<V>("Fail"), [](TRun& Run) {
    TOpen v(nullptr);
    Run.Call([&] { v.Fail("a reason of the case"); });
  });
  Register(Member<V>("StoreFrom"), [](TRun& Run) {
    TOpen v(nullptr);
    Put(v);
    const T values[3] = {T(7), T(-2), T(5)};
    Run.Call([&] { v.StoreFrom(6, values); });
    Run.Output(v);
  });
  Register(Member<V>("Resize"), [](TRun& Run) {
    bool ok = false;
    // 13 is more than the eight elements of Put, so this case covers growing. The vector output by
    // VectorCase shows what the added elements hold.
    VectorCase<V>(Run, [&](V& v) { ok = v.Resize(13); }, [&](V&) { Run.Output(ok); });
  });
  Register(Member<V>("Leng"), [](TRun& Run) {
    double r = 0;
    VectorCase<V>(Run, [&](V& v) { r = v.Leng(); }, [&](V&) { Run.Output(r); });
  });
  Register(Member<V>("Assign"), [](TRun& Run) {
    V w(nullptr);
    // With Salt 3 no element of w equals its counterpart in v, so an element that was not assigned
    // shows in the output.
    Put(w, 3);
    VectorCase<V>(Run, [&](V& v) { v.Assign(&w); }, [](V&) {});
  });
  // AssignTo is asked by an object that cannot take a vector.
  Register(Member<V>("AssignTo"), [](TRun& Run) {
    TComponent other(nullptr);
    VectorCase<V>(Run, [&](V& v) { other.Assign(&v); }, [](V&) {});
  });
  // The event of SetVal.
  Register(Member<V>("FireChange"), [](TRun& Run) {
    int32_t events = 0;
    VectorCase<V>(
        Run,
        [&](V& v) {
          // The handler counts in a local variable of the case. That variable was declared before
          // VectorCase creates v, so the reference stays valid for as long as v can fire.
          v.OnChange = [&events](TObject*) { ++events; };
          v.SetVal(2, 7);
        },
        [&](V& v) {
          // The handler is detached before the count is read, so nothing that happens to the
          // vector later can still change it.
          v.OnChange = nullptr;
          Run.Output(events);
        });
  });
  Register(Member<V>("SortExchange"), [](TRun& Run) {
    // The zeros remain if the event never fires, which tells that case from a call with the
    // arguments 1 to 5.
    int32_t seen[5] = {};
    VectorCase<V>(
        Run,
        [&](V& v) {
          v.OnSortExchange = [&seen](TObject*, uint8_t w, int32_t a, int32_t b, int32_t f, int32_t l) {
            seen[0] = w, seen[1] = a, seen[2] = b, seen[3] = f, seen[4] = l;
          };
          // Five different numbers go in and are stored by parameter position, so two arguments
          // passed on in the wrong order would come out swapped.
          v.SortExchange(1, 2, 3, 4, 5);
        },
        [&](V& v) {
          v.OnSortExchange = nullptr;
          for (const int32_t s : seen) Run.Output(s);
        });
  });
  Register(Member<V>("Clone"), [](TRun& Run) {
    V w(nullptr);
    Put(w, 2);
    // w has 11 elements and v has 8, so Clone meets a length that differs from its own. In the
    // Assign case both have eight.
    w.Resize(11);
    VectorCase<V>(Run, [&](V& v) { v.Clone(&w); }, [](V&) {});
  });
  Register(Member<V>("CopyFrom"), [](TRun& Run) {
    // v is its own source, so the elements read and the elements written can overlap. The result
    // then depends on the order of copying.
    VectorCase<V>(Run, [](V& v) { v.CopyFrom(&v, 2, 6, 4); }, [](V&) {});
  });
  Register(Member<V>("CopyToArray"), [](TRun& Run) {
    std::vector<T> a;
    VectorCase<V>(Run, [&](V& v) { v.CopyToArray(a, 2, 7); }, [&](V&) { Run.Output(a); });
  });
  Register(Member<V>("CopyFromArray"), [](TRun& Run) {
    // The span views five elements in v's own buffer, starting with the second, and owns nothing.
    // The routine therefore reads from the storage it writes to, and the span is good only while
    // that buffer stays where it is.
    VectorCase<V>(Run, [](V& v) { v.CopyFromArray(std::span<const T>(v.Data() + 1, 5), 3); }, [](V&) {});
  });
  Register(Member<V>("Fill"), [](TRun& Run) { VectorCase<V>(Run, [](V& v) { v.Fill(T(7)); }, [](V&) {}); });
  Register(Member<V>("Clear"), [](TRun& Run) { VectorCase<V>(Run, [](V& v) { v.Clear(); }, [](V&) {}); });
  Register(Member<V>("CRCofData"), [](TRun& Run) {
    std::string crc;
    VectorCase<V>(Run, [&](V& v) { crc = v.CRCofData(); }, [&](V&) { Run.Output(crc); });
  });
  // Add and Subtract are inline: AddElems does their work.
  Register(Member<V>("AddElems"), [](TRun& Run) {
    V w(nullptr);
    Put(w, 1);
    // w is v plus 1 at each place, so v minus w is -1 throughout, as in 3.5 - 4.5. Subtract is
    // used rather than Add because it also brings the sign into play.
    VectorCase<V>(Run, [&](V& v) { v.Subtract(&w); }, [](V&) {});
  });
  // The negative factor turns the signs as well: the double -1.25 becomes 3.75 and the integer -2
  // becomes 6.
  Register(Member<V>("SMult"), [](TRun& Run) { VectorCase<V>(Run, [](V& v) { v.SMult(T(-3)); }, [](V&) {}); });
  Register(Member<V>("AbsVal"), [](TRun& Run) { VectorCase<V>(Run, [](V& v) { v.AbsVal(); }, [](V&) {}); });
  Register(Member<V>("Mirror"), [](TRun& Run) { VectorCase<V>(Run, [](V& v) { v.Mirror(); }, [](V&) {}); });
  Register(Member<V>("ShuffleElems"), [](TRun& Run) {
    // The fixed clock has to be in place before the entry starts, for the shuffle takes its seed
    // from it. It is released once VectorCase has returned.
    FixTheClock();
    VectorCase<V>(Run, [](V& v) { v.ShuffleElems(); }, [](V&) {});
    SetClockSource(nullptr);
  });
  Register(Member<V>("SortElems"), [](TRun& Run) {
    VectorCase<V>(Run, [](V& v) { v.SortElems(false, 2, 7); }, [](V&) {});
  });
  Register(Member<V>("DotProduct"), [](TRun& Run) {
    V w(nullptr);
    Put(w, 1);
    T r = 0;
    // As w is v + 1, the product is the sum of the squares plus the sum of the elements: 162.0625
    // + 27.75 = 189.8125 for doubles and 646 + 56 = 702 for integers.
    VectorCase<V>(Run, [&](V& v) { r = v.DotProduct(&w); }, [&](V&) { Run.Output(r); });
  });
  Register(Member<V>("EuclideanDistance"), [](TRun& Run) {
    V w(nullptr);
    Put(w, 1);
    // Without the mirroring the eight differences would all be 1 and the distance would be the
    // square root of 8, whatever the elements are. Reversing w makes the result depend on the
    // data.
    w.Mirror();
    double r = 0;
    VectorCase<V>(Run, [&](V& v) { r = v.EuclideanDistance(&w); }, [&](V&) { Run.Output(r); });
  });
  Register(Member<V>("PearsonCorrCoeff"), [](TRun& Run) {
    V w(nullptr);
    Put(w, 1);
    // w before the mirroring is v shifted by 1, and a shifted copy correlates with its original at
    // exactly 1. Reversed, it gives a coefficient that says something about the calculation.
    w.Mirror();
    double r = 0;
    VectorCase<V>(Run, [&](V& v) { r = v.PearsonCorrCoeff(&w); }, [&](V&) { Run.Output(r); });
  });
  Register(Member<V>("Sum"), [](TRun& Run) {
    T r = 0;
    VectorCase<V>(Run, [&](V& v) { r = v.Sum(2, 6); }, [&](V&) { Run.Output(r); });
  });
  Register(Member<V>("MinMax"), [](TRun& Run) {
    T lo = 0, hi = 0;
    int32_t il = 0, ih = 0;
    // The lowest element (-1.25, or -2 as an integer) and the highest (9, or 18) occur once each,
    // so the two positions have a single right answer: elements 2 and 6.
    VectorCase<V>(Run, [&](V& v) { v.MinMax(0, 0, lo, hi, il, ih); }, [&](V&) {
      Run.Output(lo), Run.Output(hi), Run.Output(il), Run.Output(ih);
    });
  });
  Register(Member<V>("MeanVar"), [](TRun& Run) {
    double m = 0, s = 0;
    // Taken over the eight elements the mean is 27.75 / 8 = 3.46875 for doubles and 56 / 8 = 7 for
    // integers.
    VectorCase<V>(Run, [&](V& v) { v.MeanVar(0, 0, m, s); }, [&](V&) { Run.Output(m), Run.Output(s); });
  });
  Register(Member<V>("SkewKurt"), [](TRun& Run) {
    double s = 0, k = 0;
    VectorCase<V>(Run, [&](V& v) { v.SkewKurt(0, 0, s, k); }, [&](V&) { Run.Output(s), Run.Output(k); });
  });
  Register(Member<V>("SkewKurtSample"), [](TRun& Run) {
    double s = 0, k = 0;
    VectorCase<V>(Run, [&](V& v) { v.SkewKurtSample(0, 0, s, k); }, [&](V&) { Run.Output(s), Run.Output(k); });
  });
  Register(Member<V>("GeometricMean"), [](TRun& Run) {
    double r = 0;
    // Elements 3 to 6 are 4, 1, 5.5 and 9, all positive, while element 2 is negative and has no
    // place in a geometric mean. The fourth root of their product, 198, is about 3.75; the doubled
    // integers give about 7.50.
    VectorCase<V>(Run, [&](V& v) { r = v.GeometricMean(3, 6); }, [&](V&) { Run.Output(r); });
  });
  Register(Member<V>("HarmonicMean"), [](TRun& Run) {
    double r = 0;
    // The same four positive elements: 4 / (1/4 + 1/1 + 1/5.5 + 1/9) is about 2.59, and twice that
    // for the integers.
    VectorCase<V>(Run, [&](V& v) { r = v.HarmonicMean(3, 6); }, [&](V&) { Run.Output(r); });
  });
  Register(Member<V>("Mode"), [](TRun& Run) {
    T r = 0;
    // The value that Put repeats is the only one to occur twice, so the mode is 4 for doubles and
    // 8 for integers, with no tie to break.
    VectorCase<V>(Run, [&](V& v) { r = v.Mode(0, 0); }, [&](V&) { Run.Output(r); });
  });
  Register(Member<V>("Quartiles"), [](TRun& Run) {
    double q1 = 0, q2 = 0, q3 = 0;
    bool ok = false;
    // In ascending order the doubles are -1.25, 1, 2, 3.5, 4, 4, 5.5, 9 and the integers -2, 2, 4,
    // 7, 8, 8, 11, 18. The percentile case below works on the same data.
    VectorCase<V>(Run, [&](V& v) { ok = v.Quartiles(0, 0, q1, q2, q3); }, [&](V&) {
      Run.Output(ok), Run.Output(q1), Run.Output(q2), Run.Output(q3);
    });
  });
  Register(Member<V>("Percentile"), [](TRun& Run) {
    double r = 0;
    VectorCase<V>(Run, [&](V& v) { r = v.Percentile(30, 0, 0); }, [&](V&) { Run.Output(r); });
  });
  Register(Member<V>("IsDichotomous"), [](TRun& Run) {
    T a = 0, b = 0;
    bool r = false;
    // Put gives seven different values, so this is the case of a vector that is not dichotomous. a
    // and b are output nevertheless, to show what the routine leaves in them.
    VectorCase<V>(Run, [&](V& v) { r = v.IsDichotomous(a, b); }, [&](V&) {
      Run.Output(r), Run.Output(a), Run.Output(b);
    });
  });
  Register(Member<V>("Find"), [](TRun& Run) {
    int32_t r = 0;
    // 5 is not an element of either kind of vector: the doubles have 5.5 and 4, the integers 4 and
    // 7. The case shows the answer for a value that is absent.
    VectorCase<V>(Run, [&](V& v) { r = v.Find(0, 0, T(5)); }, [&](V&) { Run.Output(r); });
  });
  Register(Member<V>("FindInSortedVector"), [](TRun& Run) {
    int32_t r = 0;
    VectorCase<V>(
        Run,
        [&](V& v) {
          r = v.FindInSortedVector(true, T(3));
        },
        [&](V&) { Run.Output(r); });
  });
  Register(Member<V>("SaveToStream"), [](TRun& Run) {
    TMemoryStream* s = nullptr;
    // s goes in as a null pointer and comes back pointing to the stream that SaveToStream made.
    // The case owns that stream and deletes it once its bytes are output; if no stream came back,
    // there is nothing to output.
    VectorCase<V>(Run, [&](V& v) { v.SaveToStream(s, 2, 6); }, [&](V&) {
      if (s) Run.Bytes(s->Memory(), static_cast<size_t>(s->Size()));
      delete s;
    });
  });
  Register(Member<V>("LoadFromStream"), [](TRun& Run) {
    V w(nullptr);
    Put(w, 5);
    TMemoryStream* s = nullptr;
    // The stream is prepared outside the entry, from a vector salted with 5, so loaded elements
    // differ from those that v already has.
    w.SaveToStream(s, 3, 8);
    std::unique_ptr<TMemoryStream> owned(s);
    // Saving leaves the position behind the last byte written. Without going back to the start,
    // loading would find nothing to read.
    s->Seek(0, soBeginning);
    bool ok = false;
    VectorCase<V>(Run, [&](V& v) { ok = v.LoadFromStream(s, true); }, [&](V&) { Run.Output(ok); });
  });
  Register(Member<V>("ImportASC"), [](TRun& Run) {
    TFolder folder;
    const std::string file = folder.File("v.asc");
    V w(nullptr);
    Put(w, 5);
    // ExportAsASC takes one more number for double elements than for integers. The choice must be
    // made with if constexpr: a plain if would compile both calls for both types, and one of them
    // would not fit.
    if constexpr (std::is_same_v<T, double>) w.ExportAsASC(file, 3, "sweep");
    else w.ExportAsASC(file, "sweep");
    std::string comment;
    int32_t r = 0;
    VectorCase<V>(Run, [&](V& v) { r = v.ImportASC(file, comment); }, [&](V&) {
      Run.Output(r), Run.Output(comment);
    });
  });
  Register(Member<V>("LoadFromFile"), [](TRun& Run) {
    TFolder folder;
    const std::string file = folder.File("v.txt");
    V w(nullptr);
    Put(w, 5);
    // The two forms of StoreOnFile differ by one argument as well, so the same compile-time choice
    // is needed. The file is written before the entry, and just the reading is the case.
    if constexpr (std::is_same_v<T, double>) w.StoreOnFile(2, 7, 4, file);
    else w.StoreOnFile(2, 7, file);
    bool ok = false;
    VectorCase<V>(Run, [&](V& v) { ok = v.LoadFromFile(file, false); }, [&](V&) { Run.Output(ok); });
  });
}

// The two instantiations cover what both classes share. The cases after them are for members that
// one class has alone, or whose arguments differ between the two, and are registered under the
// name of the class itself.
void RegisterVectors() {
  RegisterVector<TVector>();
  RegisterVector<TIntVector>();
  Register("qel::TKahanSum::TKahanSum", [](TRun& Run) {
    TComponent owner(nullptr);  // its list takes the new component inside the entry
    std::optional<TKahanSum> k;
    // As with the vector constructor, the object comes into being inside the entry and its Sum is
    // read only if it exists.
    Run.Call([&] { k.emplace(&owner); });
    Run.Output(owner.ComponentCount());
    if (k) Run.Output(k->Sum);
  });
  Register("qel::TVector::SetLeng", [](TRun& Run) {
    VectorCase<TVector>(Run, [](TVector& v) { v.SetLeng(3); }, [](TVector&) {});
  });
  Register("qel::TVector::FillRandomUniform", [](TRun& Run) {
    // The generator starts from a fixed seed set by hand, so the elements drawn are the same in
    // each run, whichever cases ran before.
    RandSeed = 4711;
    VectorCase<TVector>(Run, [](TVector& v) { v.FillRandomUniform(-2, 3); }, [](TVector&) {});
  });
  Register("qel::TVector::FillRandomGauss", [](TRun& Run) {
    RandSeed = 4711;
    // The seed alone does not settle a Gaussian draw: state left from an earlier one is dropped
    // too, or the result would depend on the order of the cases.
    detail::ForgetGaussianPartner();
    VectorCase<TVector>(Run, [](TVector& v) { v.FillRandomGauss(1, 2); }, [](TVector&) {});
  });
  Register("qel::TVector::Standardize", [](TRun& Run) {
    double m = 0, s = 0;
    VectorCase<TVector>(Run, [&](TVector& v) { v.Standardize(m, s); }, [&](TVector&) {
      Run.Output(m), Run.Output(s);
    });
  });
  Register("qel::TVector::MeanCenter", [](TRun& Run) {
    double m = 0;
    // With a mean of 3.46875, centring turns the first element, 3.5, into 0.03125.
    VectorCase<TVector>(Run, [&](TVector& v) { m = v.MeanCenter(); }, [&](TVector&) { Run.Output(m); });
  });
  Register("qel::TVector::QNormalize", [](TRun& Run) {
    double m = 0, d = 0;
    VectorCase<TVector>(Run, [&](TVector& v) { v.QNormalize(25, m, d); }, [&](TVector&) {
      Run.Output(m), Run.Output(d);
    });
  });
  Register("qel::TVector::Correlate", [](TRun& Run) {
    TVector w(nullptr);
    Put(w, 1);
    double r = 0;
    // The shift is 2 here and -2 in the TIntVector case further down, so both directions are
    // covered.
    VectorCase<TVector>(Run, [&](TVector& v) { r = v.Correlate(&w, 2); }, [&](TVector&) { Run.Output(r); });
  });
  Register("qel::TVector::Integrate", [](TRun& Run) {
    double r = 0;
    // Neither limit is a whole number, so both fall between two elements, and both lie within the
    // positions 1 to 8.
    VectorCase<TVector>(Run, [&](TVector& v) { r = v.Integrate(1.5, 7.25, imSimpson); }, [&](TVector&) {
      Run.Output(r);
    });
  });
  Register("qel::TVector::Histogram", [](TRun& Run) {
    TIntVector h(nullptr);
    int32_t under = 0, over = 0, most = 0;
    bool ok = false;
    // One element is below 0 (-1.25) and one is above 6 (9), so under and over both have something
    // to count.
    VectorCase<TVector>(Run, [&](TVector& v) { ok = v.Histogram(0, 0, 0, 6, 2, &h, under, over, most); },
                        [&](TVector&) {
                          Run.Output(ok), Run.Output(under), Run.Output(over), Run.Output(most), Run.Output(h);
                        });
  });
  Register("qel::TVector::ExportAsASC", [](TRun& Run) {
    TFolder folder;
    const std::string file = folder.File("v.asc");
    int32_t r = 0;
    VectorCase<TVector>(Run, [&](TVector& v) { r = v.ExportAsASC(file, 4, "sweep"); }, [&](TVector&) {
      Run.Output(r);
    });
    // The file is checked by reading it into a fresh vector. This is done after the entry, so the
    // import does not become part of what the case measures of ExportAsASC.
    TVector back(nullptr);
    std::string comment;
    Run.Output(back.ImportASC(file, comment));
    Run.Output(back);
  });
  Register("qel::TVector::StoreOnFile", [](TRun& Run) {
    TFolder folder;
    const std::string file = folder.File("v.txt");
    bool ok = false;
    // A negative number stands where the other calls of this form pass 3 or 4, so another setting
    // of that argument is covered.
    VectorCase<TVector>(Run, [&](TVector& v) { ok = v.StoreOnFile(2, 7, -1, file); }, [&](TVector&) {
      Run.Output(ok);
    });
    TVector back(nullptr);
    Run.Output(back.LoadFromFile(file, true));
    Run.Output(back);
  });
  Register("qel::TVector::LoadFromFile", [](TRun& Run) {
    TFolder folder;
    const std::string file = folder.File("v.txt");
    TVector w(nullptr);
    Put(w, 5);
    w.StoreOnFile(1, 8, 3, file);
    bool ok = false;
    // The form without a header: one element per line with a digit.
    VectorCase<TVector>(Run, [&](TVector& v) { ok = v.LoadFromFile(file, true, true); }, [&](TVector&) {
      Run.Output(ok);
    });
  });
  Register("qel::TIntVector::Correlate", [](TRun& Run) {
    TIntVector w(nullptr);
    Put(w, 1);
    int32_t r = 0;
    VectorCase<TIntVector>(Run, [&](TIntVector& v) { r = v.Correlate(&w, -2); }, [&](TIntVector&) {
      Run.Output(r);
    });
  });
  Register("qel::TIntVector::FindExact", [](TRun& Run) {
    int32_t r = 0;
    // 8 occurs twice in the integer data, as elements 3 and 8, so the answer also tells which of
    // the two is taken.
    VectorCase<TIntVector>(Run, [&](TIntVector& v) { r = v.FindExact(0, 0, 8); }, [&](TIntVector&) {
      Run.Output(r);
    });
  });
  Register("qel::TIntVector::Histogram", [](TRun& Run) {
    int32_t under = 0, over = 0, most = 0;
    bool ok = false;
    // Into the vector itself.
    VectorCase<TIntVector>(Run, [&](TIntVector& v) { ok = v.Histogram(0, 0, -2, 10, 3, &v, under, over, most); },
                           [&](TIntVector&) {
                             Run.Output(ok), Run.Output(under), Run.Output(over), Run.Output(most);
                           });
  });
  Register("qel::TIntVector::ExportAsASC", [](TRun& Run) {
    TFolder folder;
    const std::string file = folder.File("v.asc");
    int32_t r = 0;
    VectorCase<TIntVector>(Run, [&](TIntVector& v) { r = v.ExportAsASC(file, "sweep"); }, [&](TIntVector&) {
      Run.Output(r);
    });
    TIntVector back(nullptr);
    std::string comment;
    Run.Output(back.ImportASC(file, comment));
    Run.Output(back);
  });
  Register("qel::TIntVector::StoreOnFile", [](TRun& Run) {
    TFolder folder;
    const std::string file = folder.File("v.txt");
    bool ok = false;
    VectorCase<TIntVector>(Run, [&](TIntVector& v) { ok = v.StoreOnFile(2, 7, file); }, [&](TIntVector&) {
      Run.Output(ok);
    });
    TIntVector back(nullptr);
    Run.Output(back.LoadFromFile(file, true));
    Run.Output(back);
  });
}

// ---- scalar mathematics ----

// A case that calls f and outputs what it gives.
template <class F>
void Value(TRun& Run, F&& f) {
  // The optional lets the result be created inside the entry, without a default constructor for
  // its type. It stays empty if f does not return, and nothing is output then. f has to return a
  // value, since an optional of void or of a reference does not exist.
  std::optional<decltype(f())> r;
  Run.Call([&] { r.emplace(f()); });
  if (r) Run.Output(*r);
}

void RegisterMath1() {
  Register("qel::math1::SortArray", [](TRun& Run) {
    std::vector<double> a = {3, -1, 4, 1, 5, 9, 2, 6, 5, 3};
    // The feedback handler is a global. It is taken out for the sort, so that no handler set
    // elsewhere runs inside the entry, and put back before the output.
    const FeedBackProcType keep = MathFeedBackProc;
    MathFeedBackProc = nullptr;
    Run.Call([&] { math1::SortArray(std::span<double>(a), false); });
    MathFeedBackProc = keep;
    Run.Output(a);
  });
  Register("qel::QuickSelect", [](TRun& Run) {
    std::vector<double> a = {3, -1, 4, 1, 5, 9, 2, 6, 5, 3};
    Value(Run, [&] { return QuickSelect(a, 4, 1, 8); });
    // The array goes out as well as the selected value, so any reordering done during the
    // selection shows.
    Run.Output(a);
  });
  Register("qel::SortIntoArray", [](TRun& Run) {
    std::vector<int32_t> a = {1, 3, 5, 7, 9};
    const int32_t v = 4;
    // The routine gets an untyped view: inum has to agree with the int32_t of both a and v. It
    // also gets a bare pointer and a count, so it cannot lengthen the vector, which still has five
    // elements afterwards. 4 belongs between 3 and 5.
    Value(Run, [&] { return SortIntoArray(a.data(), 5, inum, &v, true, false); });
    Run.Output(a);
  });
  Register("qel::InsertIntoArray", [](TRun& Run) {
    std::vector<float> a = {1, 3, 5, 7, 9};
    // A span has a fixed length too: the array stays at five elements whatever is inserted.
    Run.Call([&] { InsertIntoArray(std::span<float>(a), 4.5f, 2); });
    Run.Output(a);
  });
  Register("qel::Polynomial", [](TRun& Run) {
    const std::vector<double> c = {1, -2, 0.5, 3};
    // With c[0] as the constant term the value is 1 - 3 + 1.125 + 10.125 = 9.25.
    Value(Run, [&] { return Polynomial(c, 3, 1.5); });
  });
  Register("qel::CenteredPolynomial", [](TRun& Run) {
    const std::vector<double> c = {1, -2, 0.5, 3};
    // The last two numbers are 1 apart, so the centred argument is 1 or -1. Its powers then have
    // the size 1, and the result is a sum of the coefficients with signs.
    Value(Run, [&] { return CenteredPolynomial(c, 3, 0.5, 1.5); });
  });
  // The product is 59388. Its factors 2 and 7 occur twice, so the case shows how repeated factors
  // are reported.
  Register("qel::FindPrimeFactors", [](TRun& Run) { Value(Run, [] { return FindPrimeFactors(4 * 3 * 49 * 101); }); });
  Register("qel::InterpolXYTable", [](TRun& Run) {
    const TDouble2DArray t = {{1, 2, 4, 8}, {10, 20, 15, 5}};
    // The abscissae 1, 2, 4, 8 are unevenly spaced. 5 is a quarter of the way from 4 to 8, so a
    // linear interpolation between 15 and 5 gives 12.5.
    Value(Run, [&] { return InterpolXYTable(5, t, false); });
  });
  Register("qel::InterpolTable", [](TRun& Run) {
    const TIntArray t = {10, 20, 15, 5};
    // Four values over the range 1 to 4 lie one apart, so 2.5 is halfway between the second and
    // the third: (20 + 15) / 2 = 17.5.
    Value(Run, [&] { return InterpolTable(2.5, 1, 4, t); });
  });
  Register("qel::ExChange", [](TRun& Run) {
    char a[6] = "abcde", b[6] = "vwxyz";
    // The casts choose the untyped form, which works on bytes. Exchanging four of the five letters
    // gives "vwxye" and "abcdz"; the terminating zeros stay in place, and the std::string
    // conversions below need them.
    Run.Call([&] { ExChange(static_cast<void*>(a), static_cast<void*>(b), 4); });
    Run.Output(std::string(a)), Run.Output(std::string(b));
  });
  Register("qel::EEngStr", [](TRun& Run) { Value(Run, [] { return EEngStr(-4712.5, -3); }); });
  Register("qel::MakeEFormat", [](TRun& Run) { Value(Run, [] { return MakeEFormat(-0.000123456, 20, 6); }); });
  // 2.675 has no exact binary form, and the nearest double is slightly smaller. Rounding to two
  // places therefore shows whether the stored value (2.67) or the decimal one (2.68) counts.
  Register("qel::strf", [](TRun& Run) { Value(Run, [] { return strf(2.675, 12, 2); }); });
  // The fraction 0.5125 of a degree is 30.75 minutes, so the parts are 12 degrees, 30 minutes and
  // 45 seconds, with a negative sign.
  Register("qel::DegreeToStr", [](TRun& Run) { Value(Run, [] { return DegreeToStr(-12.5125, dfDegMinSec, 2); }); });
  Register("qel::ScanDegrees", [](TRun& Run) {
    int32_t pos = 1, format = 0;
    // The two escapes are the degree sign in UTF-8. The blank after them is needed in the source:
    // a digit following directly would be read as part of the hexadecimal escape.
    Value(Run, [&] { return ScanDegrees("  12\xC2\xB0 30' 15.5\" S", pos, true, format); });
    Run.Output(pos), Run.Output(format);
  });
  // 3888 is MMMDCCCLXXXVIII, at 15 letters the longest numeral below 4000.
  Register("qel::Roman", [](TRun& Run) { Value(Run, [] { return Roman(3888); }); });
  Register("qel::StrToIntDefault", [](TRun& Run) { Value(Run, [] { return StrToIntDefault(" -4711", 3); }); });
  Register("qel::FPNumToHex", [](TRun& Run) { Value(Run, [] { return FPNumToHex(Extended{-1.5}); }); });
  Register("qel::HexToDouble", [](TRun& Run) { Value(Run, [] { return HexToDouble("400921FB54442D18"); }); });
  Register("qel::HexToSingle", [](TRun& Run) { Value(Run, [] { return HexToSingle("40490FDB"); }); });
  Register("qel::HexToExtended", [](TRun& Run) { Value(Run, [] { return HexToExtended("4000C90FDAA22168C235"); }); });
  // As a 32-bit pattern -8 is 37777777770 in octal, which has exactly eleven digits.
  Register("qel::Octal", [](TRun& Run) { Value(Run, [] { return Octal(-8, 11); }); });
  // 0x5A5A needs 15 binary digits, fewer than the 20 passed, so the case shows what happens to the
  // places in front.
  Register("qel::Bin", [](TRun& Run) { Value(Run, [] { return Bin(0x5A5A, 20); }); });
  Register("qel::ScanBin", [](TRun& Run) {
    int32_t pos = 1;
    // Blanks come first and a foreign character last. The digits between them, 101101, are 45, and
    // pos, output below, tells where the scan stopped.
    Value(Run, [&] { return ScanBin("  101101x", pos); });
    Run.Output(pos);
  });
  Register("qel::ScanOctal", [](TRun& Run) {
    int32_t pos = 1;
    // The 9 is a decimal digit but not an octal one, so the number ends before it: 77712 in octal
    // is 32714.
    Value(Run, [&] { return ScanOctal(" 777129", pos); });
    Run.Output(pos);
  });
  Register("qel::IsValidBin", [](TRun& Run) { Value(Run, [] { return IsValidBin("1010110"); }); });
  Register("qel::IsValidOct", [](TRun& Run) { Value(Run, [] { return IsValidOct("7051"); }); });
  // G is no hexadecimal digit, so this is a negative case, unlike the two above it. The text also
  // mixes upper and lower case.
  Register("qel::IsValidHex", [](TRun& Run) { Value(Run, [] { return IsValidHex("7F0a5G"); }); });
  Register("qel::IsValidFPNum", [](TRun& Run) { Value(Run, [] { return IsValidFPNum("-12,5", dsBoth); }); });
  Register("qel::ScanDateTime", [](TRun& Run) {
    int32_t status = 0;
    // The pattern tells month and minute apart by case alone, MM against mm. Here they are 03 and
    // 45, so a mix-up would show.
    Value(Run, [&] { return ScanDateTime("2024-03-17 13:45:07", "yyyy-MM-dd HH:mm:ss", lgEnglish, status); });
    Run.Output(status);
  });
}

// ---- open arrays ----

// An array of rank R with N elements along each dimension, values varying
// with the position and Salt.
template <class A>
A Make(int32_t N = 3, int32_t Salt = 0, int64_t* Counter = nullptr) {
  // The outermost call supplies its own counter and hands it down the recursion. The numbering
  // therefore runs on through the inner arrays and does not start again in each of them.
  int64_t count = 0;
  if (!Counter) Counter = &count;
  A a(static_cast<size_t>(N));
  for (size_t i = 0; i < a.size(); ++i) {
    if constexpr (ArrayRank<A> > 1) {
      a[i] = Make<typename A::value_type>(N, Salt, Counter);
    } else {
      const int64_t k = (*Counter)++;
      // With Salt 0 the values start -4.5, 2.5, -1.5, 5.5, 1.5, -2.5, 4.5, 0.5, -3.5. As 7 and 11
      // have no common factor, eleven different values between -4.5 and 5.5 pass before the first
      // returns. Salt changes where the sequence starts.
      const double v = static_cast<double>((k * 7 + Salt * 3) % 11) - 4.5;
      using T = ArrayElement<A>;
      // Boolean elements are true at each third position. In a mask of 3 by 3 this is the first
      // element of each inner array.
      if constexpr (std::is_same_v<T, bool>) a[i] = (k + Salt) % 3 == 0;
      else if constexpr (std::is_same_v<T, int32_t>) a[i] = static_cast<int32_t>(2 * v);
      else a[i] = static_cast<T>(v);
    }
  }
  return a;
}

template <class A>
using TElem = ArrayElement<A>;

// The element-wise and scalar arithmetic, flips, extremes, fills and files of
// one array type.
template <class A>
void RegisterArray() {
  using T = TElem<A>;
  Register(Instance<A>("qel::AddArrays"), [](TRun& Run) {
    const A a = Make<A>(), b = Make<A>(3, 1);
    A r;
    // r is empty at the call, so the routine has to give it its size too. The first element is
    // -4.5 + -1.5 = -6, or -12 for integers.
    Value(Run, [&] { return AddArrays(a, b, r); });
    Run.Output(r);
  });
  Register(Instance<A>("qel::SubtractArrays"), [](TRun& Run) {
    A a = Make<A>();
    const A b = Make<A>(3, 1);
    // a is operand and result at once, so this case covers the in-place use. Its first element
    // becomes -4.5 - -1.5 = -3, or -6 for integers.
    Value(Run, [&] { return SubtractArrays(a, b, a); });
    Run.Output(a);
  });
  Register(Instance<A>("qel::AccumulateArray"), [](TRun& Run) {
    A a = Make<A>();
    const A b = Make<A>(3, 1);
    Value(Run, [&] { return AccumulateArray(a, b, T(3)); });
    Run.Output(a);
  });
  Register(Instance<A>("qel::MultiplyArrayByScalar"), [](TRun& Run) {
    const A a = Make<A>();
    A r;
    Value(Run, [&] { return MultiplyArrayByScalar(a, T(-2), r); });
    Run.Output(r);
  });
  Register(Instance<A>("qel::AddScalarToArray"), [](TRun& Run) {
    const A a = Make<A>();
    A r;
    Value(Run, [&] { return AddScalarToArray(a, T(5), r); });
    Run.Output(r);
  });
  Register(Instance<A>("qel::IncArray"), [](TRun& Run) {
    A a = Make<A>();
    Value(Run, [&] { return IncArray(a, T(5)); });
    Run.Output(a);
  });
  Register(Instance<A>("qel::FlipDimArray"), [](TRun& Run) {
    A a = Make<A>();
    // The number of the dimension is the rank, so the last dimension is flipped for each type: 1
    // for a plain array, 4 for a four-dimensional one.
    Value(Run, [&] { return FlipDimArray(a, ArrayRank<A>); });
    Run.Output(a);
  });
  Register(Instance<A>("qel::AbsValArray"), [](TRun& Run) {
    A a = Make<A>();
    Value(Run, [&] { return AbsValArray(a); });
    Run.Output(a);
  });
  Register(Instance<A>("qel::MaxArray"), [](TRun& Run) {
    const A a = Make<A>();
    // A one-dimensional array has just the first three values, so its maximum is 2.5, or 5 for
    // integers. With two or more dimensions the sequence reaches 5.5, or 11.
    Value(Run, [&] { return MaxArray(a); });
  });
  Register(Instance<A>("qel::MinArray"), [](TRun& Run) {
    const A a = Make<A>();
    Value(Run, [&] { return MinArray(a); });
  });
  Register(Instance<A>("qel::MinMaxArray"), [](TRun& Run) {
    const A a = Make<A>();
    T lo = 0, hi = 0;
    Value(Run, [&] { return MinMaxArray(a, lo, hi); });
    Run.Output(lo), Run.Output(hi);
  });
  Register(Instance<A>("qel::FillArray"), [](TRun& Run) {
    A a = Make<A>();
    Value(Run, [&] { return FillArray(a, T(7)); });
    Run.Output(a);
  });
  Register(Instance<A>("qel::openarrays::FillRandomUniform"), [](TRun& Run) {
    A a = Make<A>();
    FixTheClock();
    Value(Run, [&] { return openarrays::FillRandomUniform(a, T(-3), T(8)); });
    SetClockSource(nullptr);
    Run.Output(a);
  });
  Register(Instance<A>("qel::StoreArray"), [](TRun& Run) {
    TFolder folder;
    const std::string file = folder.File("a.txt");
    // Two elements along each dimension keep the file short: 16 values at rank 4 instead of 81.
    const A a = Make<A>(2);
    Value(Run, [&] { return StoreArray(file, a, "sweep"); });
    Run.Output(FileBytes(file));
  });
  // The branch is dropped at compile time for rank 4, so LoadArray and FillArrayRix are not
  // instantiated for it.
  if constexpr (ArrayRank<A> <= 3) {
    Register(Instance<A>("qel::LoadArray"), [](TRun& Run) {
      TFolder folder;
      const std::string file = folder.File("a.txt");
      StoreArray(file, Make<A>(2, 1), "sweep");
      A a;
      std::string comment;
      Value(Run, [&] { return LoadArray(file, a, comment); });
      Run.Output(a), Run.Output(comment);
    });
    Register(Instance<A>("qel::FillArrayRix"), [](TRun& Run) {
      A a = Make<A>();
      Value(Run, [&] { return FillArrayRix(a); });
      Run.Output(a);
    });
  }
  if constexpr (ArrayRank<A> >= 2) {
    Register(Instance<A>("qel::FillDiagArray"), [](TRun& Run) {
      A a = Make<A>();
      Value(Run, [&] { return FillDiagArray(a, T(4)); });
      Run.Output(a);
    });
  }
  if constexpr (ArrayRank<A> <= 2) {
    Register(Instance<A>("qel::MultiplyArraysElemw"), [](TRun& Run) {
      const A a = Make<A>(), b = Make<A>(3, 2);
      A r;
      Value(Run, [&] { return MultiplyArraysElemw(a, b, r); });
      Run.Output(r);
    });
  }
  if constexpr (ArrayRank<A> == 2) {
    Register(Instance<A>("qel::TransposeArray"), [](TRun& Run) {
      A a = Make<A>();
      // Dropping one inner array leaves 2 by 3, so the transposition has to change the shape to 3
      // by 2 and cannot just swap elements in place.
      a.pop_back();
      Value(Run, [&] { return TransposeArray(a); });
      Run.Output(a);
    });
    Register(Instance<A>("qel::openarrays::RemoveRow"), [](TRun& Run) {
      A a = Make<A>();
      Value(Run, [&] { return openarrays::RemoveRow(a, 1); });
      Run.Output(a);
    });
    Register(Instance<A>("qel::openarrays::RemoveColumn"), [](TRun& Run) {
      A a = Make<A>();
      Value(Run, [&] { return openarrays::RemoveColumn(a, 0); });
      Run.Output(a);
    });
    Register(Instance<A>("qel::openarrays::EdgeVector"), [](TRun& Run) {
      const A a = Make<A>();
      // The result is an array of doubles for integer arrays too, since a mean of integers need
      // not be whole.
      TDoubleArray r;
      Value(Run, [&] { return openarrays::EdgeVector(a, orVert, eopMean, r); });
      Run.Output(r);
    });
  }
  if constexpr (std::is_same_v<T, double>) {
    Register(Instance<A>("qel::FillRandomNormal"), [](TRun& Run) {
      A a = Make<A>();
      FixTheClock();
      Value(Run, [&] { return FillRandomNormal(a, 1.5, 2); });
      SetClockSource(nullptr);
      Run.Output(a);
    });
  }
  if constexpr (std::is_same_v<T, int32_t>) {
    Register(Instance<A>("qel::EqualArrays"), [](TRun& Run) {
      // Both arrays come from the same call of Make, so they are equal in content but separate in
      // memory.
      const A a = Make<A>(), b = Make<A>();
      Value(Run, [&] { return EqualArrays(a, b); });
    });
  }
  if constexpr (std::is_same_v<A, TInt2DArray> || std::is_same_v<A, TDouble2DArray> ||
                std::is_same_v<A, TDouble3DArray> || std::is_same_v<A, TDouble4DArray>) {
    Register(Instance<A>("qel::SaveBinaryArray"), [](TRun& Run) {
      TFolder folder;
      const std::string file = folder.File("a.bin");
      const A a = Make<A>(2);
      Value(Run, [&] { return SaveBinaryArray(file, a, "sweep"); });
      A back;
      std::string id;
      // The comma operator runs the load to its end before back and id are output. As arguments of
      // a single call the three would have no fixed order.
      Run.Output(LoadBinaryArray(file, back, id, true)), Run.Output(back), Run.Output(id);
    });
    Register(Instance<A>("qel::LoadBinaryArray"), [](TRun& Run) {
      TFolder folder;
      const std::string file = folder.File("a.bin");
      SaveBinaryArray(file, Make<A>(2, 1), "sweep");
      A a;
      std::string id;
      Value(Run, [&] { return LoadBinaryArray(file, a, id, true); });
      Run.Output(a), Run.Output(id);
    });
  }
}

// The routines templated on the element type (Double, Integer; some Boolean).
template <class T>
void RegisterElement() {
  using V = std::vector<T>;
  using M = T2DArrayOf<T>;
  Register(Instance<T>("qel::CopyArray"), [](TRun& Run) {
    const V s = Make<V>(2);
    // d is longer than s, so elements outside the copied run stay visible.
    V d = Make<V>(5, 1);
    Value(Run, [&] { return CopyArray(s, 2, d); });
    Run.Output(d);
  });
  Register(Instance<T>("qel::CopyArrayColumn"), [](TRun& Run) {
    const M s = Make<M>();
    V r;
    Value(Run, [&] { return CopyArrayColumn(s, 1, 0, 2, r); });
    Run.Output(r);
  });
  Register(Instance<T>("qel::CopyArrayRow"), [](TRun& Run) {
    const M s = Make<M>();
    V r;
    Value(Run, [&] { return CopyArrayRow(s, 2, 0, 1, r); });
    Run.Output(r);
  });
  Register(Instance<T>("qel::CopyVectorToArrayColumn"), [](TRun& Run) {
    const V s = Make<V>(4);
    M d = Make<M>();
    Value(Run, [&] { return CopyVectorToArrayColumn(s, 1, 3, 2, 1, d); });
    Run.Output(d);
  });
  Register(Instance<T>("qel::CopyVectorToArrayRow"), [](TRun& Run) {
    const V s = Make<V>(4);
    M d = Make<M>();
    Value(Run, [&] { return CopyVectorToArrayRow(s, 0, 0, 1, 2, d); });
    Run.Output(d);
  });
  // For Boolean elements just the copying routines above are registered; those below do arithmetic
  // or compare sizes.
  if constexpr (!std::is_same_v<T, bool>) {
    Register(Instance<T>("qel::FillArray"), [](TRun& Run) {
      M a = Make<M>();
      Value(Run, [&] { return FillArray(a, T(6), 0, 1, 1, 2); });
      Run.Output(a);
    });
    Register(Instance<T>("qel::MeanArray"), [](TRun& Run) {
      const T3DArrayOf<T> a = Make<T3DArrayOf<T>>();
      double m = 0;
      Value(Run, [&] { return MeanArray(a, 0, 1, 0, 2, 2, 1, m); });
      Run.Output(m);
    });
    Register(Instance<T>("qel::StdDevArray"), [](TRun& Run) {
      const M a = Make<M>();
      double s = 0;
      Value(Run, [&] { return StdDevArray(a, 0, 0, 2, 1, s); });
      Run.Output(s);
    });
    Register(Instance<T>("qel::MeanVarArray"), [](TRun& Run) {
      const V a = Make<V>(6);
      double m = 0, s = 0;
      Value(Run, [&] { return MeanVarArray(a, 1, 5, m, s); });
      Run.Output(m), Run.Output(s);
    });
    Register(Instance<T>("qel::MinMaxArray"), [](TRun& Run) {
      const M a = Make<M>();
      T lo = 0, hi = 0;
      int32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
      Value(Run, [&] { return MinMaxArray(a, 0, 1, 2, 2, lo, hi, c1, r1, c2, r2); });
      Run.Output(lo), Run.Output(hi), Run.Output(c1), Run.Output(r1), Run.Output(c2), Run.Output(r2);
    });
    Register(Instance<T>("qel::BoolToNumArray"), [](TRun& Run) {
      const TBool2DArray b = Make<TBool2DArray>();
      M r;
      Value(Run, [&] { return BoolToNumArray<T>(b, T(-1), T(2), r); });
      Run.Output(r);
    });
    Register(Instance<T>("qel::VectorCrossProduct"), [](TRun& Run) {
      const V a = Make<V>(), b = Make<V>(3, 1);
      V r;
      // A cross product needs three elements, the default of Make. With (-4.5, 2.5, -1.5) and
      // (-1.5, 5.5, 1.5) it is (12, 9, -21); the doubled integers give four times that.
      Value(Run, [&] { return VectorCrossProduct(a, b, r); });
      Run.Output(r);
    });
    Register(Instance<T>("qel::VectorDotProduct"), [](TRun& Run) {
      const V a = Make<V>(5), b = Make<V>(5, 1);
      T r = 0;
      // The products are 6.75, 13.75, -2.25, -13.75 and 6.75, which add up to 11.25, or 45 for
      // integers. That number arrives in r, while Value outputs what the function returns.
      Value(Run, [&] { return VectorDotProduct(a, b, r); });
      Run.Output(r);
    });
    Register(Instance<T>("qel::DichotomizeArray"), [](TRun& Run) {
      const M a = Make<M>();
      TBool2DArray m;
      Value(Run, [&] { return DichotomizeArray(a, T(-2), T(3), m); });
      Run.Output(m);
    });
    Register(Instance<T>("qel::openarrays::IsDichotomous"), [](TRun& Run) {
      // Just two values occur, 2 and 5, so this is the positive case. The vector case of the same
      // name is the negative one.
      const V a = {T(2), T(5), T(2), T(2), T(5)};
      T v1 = 0, v2 = 0;
      Value(Run, [&] { return openarrays::IsDichotomous(a, v1, v2); });
      Run.Output(v1), Run.Output(v2);
    });
    Register(Instance<T>("qel::openarrays::CountValues"), [](TRun& Run) {
      const T4DArrayOf<T> a = Make<T4DArrayOf<T>>(2);
      // Seven of the 16 doubles lie between -3 and 2. Among the integers -3 itself occurs twice,
      // so there the count depends on how the limit is treated: 4 with it, 2 without.
      Value(Run, [&] { return openarrays::CountValues(a, 0, 1, 0, 1, 0, 1, 0, 1, T(-3), T(2)); });
    });
  }
}

template <class S, class D>
void RegisterClone() {
  Register(Instance<S, D>("qel::CloneArray"), [](TRun& Run) {
    // The doubles of Make end in .5, so a clone into integers shows how halves are converted.
    const S s = Make<S>();
    D d;
    Value(Run, [&] { return CloneArray(s, d); });
    Run.Output(d);
  });
  if constexpr (ArrayRank<S> == 1) {
    Register(Instance<S, D>("qel::CloneAndReverseArray"), [](TRun& Run) {
      const S s = Make<S>(5);
      D d;
      Value(Run, [&] { return CloneAndReverseArray(s, d); });
      Run.Output(d);
    });
  }
}

template <class S, class D>
void RegisterClones() {
  // Four pairs: each direction of the conversion, and each type cloned into its own kind.
  RegisterClone<S, D>();
  RegisterClone<S, S>();
  RegisterClone<D, D>();
  RegisterClone<D, S>();
}

void RegisterArrays() {
  RegisterArray<TDoubleArray>();
  RegisterArray<TDouble2DArray>();
  RegisterArray<TDouble3DArray>();
  RegisterArray<TDouble4DArray>();
  RegisterArray<TIntArray>();
  RegisterArray<TInt2DArray>();
  RegisterArray<TInt3DArray>();
  RegisterArray<TInt4DArray>();
  RegisterElement<double>();
  RegisterElement<int32_t>();
  RegisterElement<bool>();
  RegisterClones<TDoubleArray, TIntArray>();
  RegisterClones<TDouble2DArray, TInt2DArray>();
  RegisterClones<TDouble3DArray, TInt3DArray>();
  RegisterClones<TDouble4DArray, TInt4DArray>();
  RegisterClone<TBoolArray, TBoolArray>();
  RegisterClone<TBool2DArray, TBool2DArray>();
  RegisterClone<TSingleArray, TDoubleArray>();
  RegisterClone<TDoubleArray, TSingleArray>();
  // RegisterArray is not used for Boolean arrays, as its arithmetic cases do not suit them, so
  // their fills and the transposition are registered one by one.
  Register(Instance<TBoolArray>("qel::FillArray"), [](TRun& Run) {
    TBoolArray a = Make<TBoolArray>(5);
    Value(Run, [&] { return FillArray(a, true); });
    Run.Output(a);
  });
  Register(Instance<TBool2DArray>("qel::FillArray"), [](TRun& Run) {
    TBool2DArray a = Make<TBool2DArray>();
    Value(Run, [&] { return FillArray(a, false); });
    Run.Output(a);
  });
  Register(Instance<TBool2DArray>("qel::TransposeArray"), [](TRun& Run) {
    TBool2DArray a = Make<TBool2DArray>();
    a.pop_back();
    Value(Run, [&] { return TransposeArray(a); });
    Run.Output(a);
  });
  // The inversion of a square array (the abort watch's path) and of a mask.
  Register("qel::InvertArray", [](TRun& Run) {
    // In each row the diagonal element exceeds the sum of the others, so the matrix is certain to
    // be invertible; its determinant is 98.75. The inverse replaces a.
    TDouble2DArray a = {{4, 1, 0.5}, {1, 5, 2}, {0.5, 2, 6}};
    Value(Run, [&] { return InvertArray(a); });
    Run.Output(a);
  });
  Register("qel::InvertArray", [](TRun& Run) {
    TBool2DArray a = Make<TBool2DArray>();
    Value(Run, [&] { return InvertArray(a); });
    Run.Output(a);
  });
  Register("qel::CountTrueCellsOfArray", [](TRun& Run) {
    const TBool2DArray a = Make<TBool2DArray>(4);
    // In 16 cells the positions 0, 3, 6, 9, 12 and 15 are true, so the count is 6.
    Value(Run, [&] { return CountTrueCellsOfArray(a); });
  });
  Register("qel::DiscretizeArray", [](TRun& Run) {
    TDouble2DArray a = Make<TDouble2DArray>();
    Value(Run, [&] { return DiscretizeArray(a, 4, -2, 3, 0, 30); });
    Run.Output(a);
  });
  Register("qel::FillArrayMasked", [](TRun& Run) {
    TInt2DArray a = Make<TInt2DArray>();
    const TBool2DArray m = Make<TBool2DArray>();
    // 99 is outside the -9 to 11 that Make produces, so cells that were written stand out.
    Value(Run, [&] { return FillArrayMasked(a, 99, m); });
    Run.Output(a);
  });
  Register("qel::FindInArray", [](TRun& Run) {
    const TStrArray a = {"Alpha", "beta", "Gamma"};
    // No string equals "AMM"; it is found in "Gamma" only as a part and with case ignored.
    Value(Run, [&] { return FindInArray("AMM", a, true, true); });
  });
  Register("qel::FindInSortedArray", [](TRun& Run) {
    const TDoubleArray a = {1, 2, 4, 8, 16};
    // 5.5 is not in the array but falls between 4 and 8. The array must be in ascending order for
    // such a search.
    Value(Run, [&] { return FindInSortedArray(5.5, a, true); });
  });
  Register("qel::FloodFillArray", [](TRun& Run) {
    TDouble2DArray a = Make<TDouble2DArray>(4);
    int32_t r1 = 0, r2 = 0, c1 = 0, c2 = 0;
    // The fill value 100 is far above 5.5, the highest value of Make, so the filled cells can be
    // told from the rest.
    Value(Run, [&] { return FloodFillArray(1, 1, 2.5, 100, a, r1, r2, c1, c2); });
    Run.Output(a), Run.Output(r1), Run.Output(r2), Run.Output(c1), Run.Output(c2);
  });
  Register("qel::FrequDistOfArray", [](TRun& Run) {
    const TDouble2DArray a = Make<TDouble2DArray>();
    const TBool2DArray m = Make<TBool2DArray>();
    TIntArray bins;
    int32_t below = 0, above = 0, most = 0;
    Value(Run, [&] { return FrequDistOfArray(a, m, 0, 0, 2, 2, -3, 3, 1.5, bins, below, above, most); });
    Run.Output(bins), Run.Output(below), Run.Output(above), Run.Output(most);
  });
  Register("qel::MaxArray", [](TRun& Run) {
    const TInt2DArray a = Make<TInt2DArray>();
    int32_t c = 0, r = 0;
    // The highest value, 11, occurs once in the nine cells, at a[1][0], so its position is
    // unambiguous.
    Value(Run, [&] { return MaxArray(a, c, r); });
    Run.Output(c), Run.Output(r);
  });
  Register("qel::MinArray", [](TRun& Run) {
    const TIntArray a = Make<TIntArray>(6);
    int32_t i = 0;
    Value(Run, [&] { return MinArray(a, i); });
    Run.Output(i);
  });
  Register("qel::MinMaxArray", [](TRun& Run) {
    const TSingleArray a = Make<TSingleArray>(6);
    double lo = 0, hi = 0;
    Value(Run, [&] { return MinMaxArray(a, lo, hi); });
    Run.Output(lo), Run.Output(hi);
  });
  Register("qel::MultiplyArrays", [](TRun& Run) {
    const TDouble2DArray a = Make<TDouble2DArray>(), b = Make<TDouble2DArray>(3, 1);
    TDouble2DArray r;
    Value(Run, [&] { return MultiplyArrays(a, b, r); });
    Run.Output(r);
  });
  Register("qel::PercentileArray", [](TRun& Run) {
    const TDouble2DArray a = Make<TDouble2DArray>(4);
    Value(Run, [&] { return PercentileArray(40, a, 0, 1, 3, 2); });
  });
  Register("qel::ReadBinaryArrayHeader", [](TRun& Run) {
    TFolder folder;
    const std::string file = folder.File("a.bin");
    SaveBinaryArray(file, Make<TDouble3DArray>(2), "sweep");
    int32_t c = 0, r = 0, l = 0, t = 0, f = 0;
    std::string id;
    Value(Run, [&] { return ReadBinaryArrayHeader(file, c, r, l, t, id, f); });
    Run.Output(c), Run.Output(r), Run.Output(l), Run.Output(t), Run.Output(f), Run.Output(id);
  });
  Register("qel::SaveArrayAsImg", [](TRun& Run) {
    TFolder folder;
    const std::string file = folder.File("a.bmp");
    // The first three cells each set a different byte, and the last has three different ones, so a
    // mix-up of the colour order changes the file.
    const TInt2DArray a = {{0x0000FF, 0x00FF00}, {0xFF0000, 0x123456}};
    Value(Run, [&] { return SaveArrayAsImg(file, a, 2); });
    Run.Output(FileBytes(file));
  });
  Register("qel::ShuffleArray", [](TRun& Run) {
    TDoubleArray a = Make<TDoubleArray>(6);
    // The seed is set directly here, without the fixed clock that other random cases use.
    RandSeed = 815;
    Value(Run, [&] { return ShuffleArray(a); });
    Run.Output(a);
  });
  Register("qel::SortAndRemoveDuplicates", [](TRun& Run) {
    // Seven elements with four different values, 1, 3, 5 and 9, so the array has to become
    // shorter. The feedback handler is taken out for the call as in the SortArray case.
    TIntArray a = {5, 3, 5, 1, 3, 9, 1};
    const FeedBackProcType keep = MathFeedBackProc;
    MathFeedBackProc = nullptr;
    Value(Run, [&] { return SortAndRemoveDuplicates(a, true); });
    MathFeedBackProc = keep;
    Run.Output(a);
  });
  Register("qel::SumOfSquaredDiffs", [](TRun& Run) {
    const TDoubleArray v = Make<TDoubleArray>();
    const TDouble2DArray a = Make<TDouble2DArray>(3, 1);
    Value(Run, [&] { return SumOfSquaredDiffs(v, a, 2); });
  });
  Register("qel::TraceOfArray", [](TRun& Run) {
    const TInt2DArray a = Make<TInt2DArray>();
    int32_t t = 0;
    // The diagonal is -9, 3 and -7, so the trace is -13.
    Value(Run, [&] { return TraceOfArray(a, t); });
    Run.Output(t);
  });
  Register("qel::openarrays::CalcHatMatrix", [](TRun& Run) {
    // A constant column and one regressor over four observations give a hat matrix of 4 by 4. Its
    // trace equals the number of independent columns, 2, and its first diagonal element is 1/4 +
    // 6.25/21, about 0.548.
    const TDouble2DArray x = {{1, 1, 1, 1}, {1, 2, 4, 7}};
    TDouble2DArray h;
    Value(Run, [&] { return openarrays::CalcHatMatrix(x, h); });
    Run.Output(h);
  });
  Register("qel::openarrays::DistanceOfObjects", [](TRun& Run) {
    const TDouble2DArray a = Make<TDouble2DArray>(4);
    double d = 0;
    Value(Run, [&] { return openarrays::DistanceOfObjects(a, dmEuclid, 0, 2, 1, 3, d); });
    Run.Output(d);
  });
  Register("qel::openarrays::SortArray", [](TRun& Run) {
    TDoubleArray a = Make<TDoubleArray>(7);
    TIntArray perm;
    // The first seven values of Make are all different, so the sorted order, and with it the
    // permutation, is unique.
    Value(Run, [&] { return openarrays::SortArray(false, a, perm); });
    Run.Output(a), Run.Output(perm);
  });
}

// The constructor of this object registers the cases during static initialization, before main
// starts. Whatever TRegistrar works on must therefore be usable by then, and the cases themselves
// run later.
const struct TRegisterAll {
  TRegisterAll() {
    RegisterVectors();
    RegisterMath1();
    RegisterArrays();
  }
} RegisterAll;

}  // namespace
