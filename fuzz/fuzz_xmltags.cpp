// The tag reader in its string, stream and text-file forms, the tag searches
// and the attribute scanner.  Any text: the three forms read the same
// elements and stop at the same places, and the searches leave the stream
// where the text they return ends.  A document written from the input (names
// in any case, escaped attributes and content) reads back exactly.
#include <span>
#include <string>
#include <vector>

#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "fuzz/FuzzSupport.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

constexpr std::string_view kTags[] = {"alpha", "beta", "g-1", "x"};
constexpr std::span<const std::string_view> kTagList(kTags);

struct TElement {
  int32_t Index;
  std::string Attributes, Content;
  bool Complete;
};

// Every element of Text by all three readers, compared as they go.
void ReadAllThreeWays(std::string_view Text, int64_t Chunk) {
  qelfuzz::TTrickleStream stream(Text, Chunk);
  TTextFile file(qelfuzz::ScratchFile("tags.xml", Text));
  file.Reset();
  int32_t at = 1;
  for (int n = 0; at <= static_cast<int32_t>(Text.size()); ++n) {
    FUZZ_CHECK(n <= static_cast<int32_t>(Text.size()));
    TElement s, m, f;
    s.Index = ReadNextTagInString(Text, at, kTagList, s.Attributes, s.Content, s.Complete);
    m.Index = ReadNextTagInStream(stream, kTagList, m.Attributes, m.Content, m.Complete);
    f.Index = ReadNextTagInTextFile(file, kTagList, f.Attributes, f.Content, f.Complete);
    FUZZ_CHECK(s.Complete == m.Complete && s.Complete == f.Complete);
    FUZZ_CHECK(s.Index >= 0 && s.Index < static_cast<int32_t>(kTagList.size()));
    FUZZ_CHECK(at >= 1 && at <= static_cast<int32_t>(Text.size()) + 1);
    FUZZ_CHECK(stream.Position() == at - 1);
    FUZZ_CHECK(s.Index == m.Index && s.Attributes == m.Attributes);
    FUZZ_CHECK(s.Index == f.Index && s.Attributes == f.Attributes && s.Content == f.Content);
    // only an element cut off by the end keeps more text in the stream form
    if (at <= static_cast<int32_t>(Text.size())) FUZZ_CHECK(s.Content == m.Content && s.Complete);
  }
  FUZZ_CHECK(file.Eof());
}

// Searches for each tag name in turn from the start of Text.
void CheckSearches(std::string_view Text) {
  for (size_t t = 0; t < kTagList.size(); ++t) {
    TStringStream s(Text);
    int32_t ix = -2;
    const std::string before = ReadStreamUntilTagList(s, kTagList.subspan(t, 1), ix);
    FUZZ_CHECK(ix == -1 || ix == 0);
    FUZZ_CHECK(Text.substr(0, before.size()) == before);
    FUZZ_CHECK(s.Position() == static_cast<int64_t>(before.size()));
    if (ix < 0) {
      FUZZ_CHECK(before.size() == Text.size());
    } else {
      FUZZ_CHECK(Text[before.size()] == '<');
      // the element found there is the one ScanStreamForXMLTag reads, and
      // found whole unless the text ends inside it
      std::string a1, c1, a2, c2;
      bool whole;
      TStringStream r(Text.substr(before.size()));
      ReadNextTagInStream(r, kTagList, a1, c1, whole);
      TStringStream scan(Text);
      FUZZ_CHECK(ScanStreamForXMLTag(scan, UpperCase(kTagList[t]), a2, c2) == whole);
      FUZZ_CHECK(a1 == a2 && c1 == c2);
      FUZZ_CHECK(scan.Position() == static_cast<int64_t>(before.size()) + r.Position());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int64_t chunk = in.Small(1, 300);
  const bool generate = in.Bool();
  if (!generate) {
    const std::string_view text = in.Rest();
    ReadAllThreeWays(text, chunk);
    CheckSearches(text);
    (void)ScanForXMLAttrib(text, "a");
    return 0;
  }

  // a document the library's writers could have made
  std::string doc = in.Bool() ? "<?xml version=\"1.0\"?>\r\n" : "";
  std::vector<TElement> written;
  std::vector<std::string> a, b;
  while (in.Left() > 0 && written.size() < 20) {
    const int32_t ix = in.Small(0, 3);
    std::string name(kTagList[ix]);
    if (in.Bool()) name = UpperCase(name);
    a.emplace_back(in.Field());
    b.emplace_back(in.Field());
    const std::string content(in.Field());
    const std::string attrs = "a=\"" + EncodeXMLEntities(a.back()) + "\"  b=\"" + EncodeXMLEntities(b.back()) + '"';
    doc += "<" + name + " " + attrs + ">" + EncodeXMLEntities(content) + "</" + std::string(kTagList[ix]) + ">";
    doc += in.Bool() ? "\r\n" : " <!-- note -->\n";
    written.push_back({ix, attrs, content, true});
  }
  ReadAllThreeWays(doc, chunk);
  CheckSearches(doc);
  // the reader does not skip the declaration: its callers pass over that line
  int32_t at = doc.starts_with("<?") ? static_cast<int32_t>(doc.find('\n')) + 2 : 1;
  std::string attrs, content;
  bool complete;
  for (size_t i = 0; i < written.size(); ++i) {
    FUZZ_CHECK(ReadNextTagInString(doc, at, kTagList, attrs, content, complete) == written[i].Index);
    FUZZ_CHECK(attrs == written[i].Attributes && content == written[i].Content && complete);
    FUZZ_CHECK(ScanForXMLAttrib(attrs, "A") == a[i] && ScanForXMLAttrib(attrs, "b") == b[i]);
    FUZZ_CHECK(ScanForXMLAttrib(attrs, "c").empty());
  }
  return 0;
}
