// HTML support: the template producer hands every placeholder to its handler
// and copies everything else, so putting the placeholders back gives the
// template; word counts add up line by line; the body text has its white
// space collapsed; the page head carries its texts escaped.
#include <string>
#include <vector>

#include "qel/core/Qel_htmlsupport.h"
#include "qel/core/Qel_stringl.h"
#include "fuzz/FuzzSupport.h"
#include "qel/platform/SysUtils.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const bool noNumbers = in.Bool();
  const char lineBreak = in.Bool() ? '\n' : '\0';
  const std::string_view text = in.Rest();

  // every placeholder becomes a marker (a byte the text lacks); the markers put
  // back give the template
  char marker = 0;
  while (text.find(marker) != std::string_view::npos)
    if (++marker == 0) return 0;
  THtmlProducer p(nullptr);
  p.SetTemplate(std::string(text));
  FUZZ_CHECK(p.Convert() == text);  // no handler: nothing changes
  std::vector<std::string> placeholders;
  p.OnHTMLTag = [&](TObject*, const std::string& Name, const std::string& Params, std::string& Replacement) {
    FUZZ_CHECK(Replacement.starts_with("<#") && Name == LowerCase(Name));
    FUZZ_CHECK(Params == StripLTBlanks(Params));
    FUZZ_CHECK(Replacement.find('>') == std::string::npos || Replacement.find('>') == Replacement.size() - 1);
    placeholders.push_back(Replacement);
    Replacement.assign(1, marker);
  };
  const std::string marked = p.Convert();
  FUZZ_CHECK(marked == p.ConvertedHTML());
  std::string back;
  size_t k = 0;
  for (char c : marked) {
    if (c == marker && k < placeholders.size()) back += placeholders[k++];
    else back += c;
  }
  FUZZ_CHECK(back == text);
  FUZZ_CHECK(k == placeholders.size());

  // word counts line by line, the tag state carried over
  bool inTag = false;
  int32_t perLine = 0;
  for (std::string_view rest = text;;) {
    const size_t lf = rest.find('\n');
    perLine += CountWordsHTML(rest.substr(0, lf), noNumbers, inTag);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  bool whole = false;
  FUZZ_CHECK(CountWordsHTML(text, noNumbers, whole) == perLine && whole == inTag);

  const std::string body = ExtractHTMLBody(text);
  FUZZ_CHECK(text.find(body) != std::string_view::npos);
  const std::string plain = ConvertHTMLBodyToText(text, lineBreak);
  FUZZ_CHECK(plain.find("  ") == std::string::npos && plain.find_first_of("\t\r") == std::string::npos);
  FUZZ_CHECK(plain.empty() || plain.front() != ' ');
  if (lineBreak == '\n') FUZZ_CHECK(plain.find(" \n") == std::string::npos && plain.find("\n ") == std::string::npos);
  else FUZZ_CHECK(plain.find('\n') == std::string::npos);
  const std::string path = ExtractHTTPPath(text);
  FUZZ_CHECK(path.empty() || (path.back() == '/' && text.find(path) != std::string_view::npos));

  const std::string head = DefaultHTMLHead(text, "a&b", text, "<k>", true);
  FUZZ_CHECK(head.find(MakeStringHTMLCompatible(text)) != std::string::npos);
  FUZZ_CHECK(head.find("<k>") == std::string::npos && head.ends_with("<body>\r\n"));
  return 0;
}
