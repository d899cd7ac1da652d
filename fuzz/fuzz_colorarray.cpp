// The colour array's text file: a file of any content is read or refused,
// the open-file and the by-name forms give the same result and palette, a
// refused file leaves the colours as they were, a read one takes exactly the
// size it asks for, and what the writer produces reads back.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

std::vector<TColor> Colors(const TColorArray& a) {
  std::vector<TColor> v;
  for (int32_t k = 1; k <= a.Size(); ++k) v.push_back(a.GetColorElem(k));
  return v;
}

void Fill(TColorArray& a, qelfuzz::TInput& In) {
  a.Resize(In.Small(1, 8));
  for (int32_t k = 1; k <= a.Size(); ++k) a.SetColorElem(k, static_cast<TColor>(In.Int32()));
}

// The last index, the second word of the text (characters up to the blank
// separate words, as for the reader; 0 when it is no number).
int64_t LastIndex(std::string_view Bytes) {
  std::string text(Bytes.substr(0, 4096));
  for (char& c : text)
    if (static_cast<unsigned char>(c) <= ' ') c = ' ';
  std::istringstream words(text);
  int64_t first = 0, last = 0;
  words >> first >> last;
  return last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int kind = in.Small(0, 1);
  const bool adjust = in.Bool();
  if (kind == 0) {
    const std::string_view bytes = in.Rest();
    // The format lets one line ask for 2^31 colours, which the reader
    // allocates as asked; the runs here keep to smaller palettes.
    if (adjust && LastIndex(bytes) > (1 << 20)) return 0;
    const std::string f = qelfuzz::ScratchFile("colors.txt", bytes);
    qelfuzz::TInput fill(Data, Size), fill2(Data, Size);
    TColorArray a(nullptr), b(nullptr);
    Fill(a, fill);
    Fill(b, fill2);
    const std::vector<TColor> before = Colors(a);
    const int32_t oldSize = a.Size();
    bool okA;
    {
      TTextFile t(f);
      t.Reset();
      okA = a.ReadFromOpenTextFile(t, adjust);
      t.Close();
    }
    const bool okB = b.LoadFromFile(f, adjust);
    FUZZ_CHECK(okA == okB && Colors(a) == Colors(b));
    if (!okA) FUZZ_CHECK(Colors(a) == before);
    else if (!adjust) FUZZ_CHECK(a.Size() == oldSize);
    return 0;
  }
  TColorArray a(nullptr), r(nullptr);
  Fill(a, in);
  int32_t first = in.Small(-1, 9), last = in.Small(-1, 9);
  const std::string f = qelfuzz::ScratchFile("written.txt", "");
  FUZZ_CHECK(a.StoreOnFile(first, last, f));
  if (last < first) std::swap(first, last);
  first = std::max(first, 1);
  last = std::min(last, a.Size());
  FUZZ_CHECK(r.LoadFromFile(f, true));
  if (first <= last) {
    FUZZ_CHECK(r.Size() == last);
    for (int32_t k = first; k <= last; ++k) FUZZ_CHECK(r.GetColorElem(k) == a.GetColorElem(k));
  }
  return 0;
}
