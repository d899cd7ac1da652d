// Entity coding of XML and HTML and URL percent coding: decoding any text
// never grows it beyond what its entities allow, and every text survives its
// encoding.
#include <string>

#include "qel/core/Qel_htmlsupport.h"
#include "qel/core/Qel_stringl.h"
#include "fuzz/FuzzSupport.h"

using namespace qel;

namespace {
// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      if ((c >> 6) != 2) return false;
      cp = (cp << 6) | (c & 63);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);

  const std::string xml = EncodeXMLEntities(text);
  FUZZ_CHECK(xml.find_first_of("<>\"'") == std::string::npos);
  FUZZ_CHECK(DecodeXMLEntities(xml) == text);
  FUZZ_CHECK(DecodeXMLEntities(text).size() <= text.size());

  const std::string html = MakeStringHTMLCompatible(text);
  FUZZ_CHECK(html.find_first_of("<>\"'") == std::string::npos);
  // bytes that are no UTF-8 are Latin-1 characters: the result is UTF-8 in any case
  const std::string back = ResolveHTMLEntities(html);
  FUZZ_CHECK(IsUtf8(back));
  if (IsUtf8(text)) FUZZ_CHECK(back == text);
  // no entity is shorter than the character it stands for
  FUZZ_CHECK(ResolveHTMLEntities(text).size() <= text.size());
  FUZZ_CHECK(HTMLEntityToAnsi(text).size() <= text.size());

  const std::string url = URLEncode(text);
  FUZZ_CHECK(url.find_first_of("!*'();:@&=+$,/?#[] ") == std::string::npos);
  FUZZ_CHECK(URLDecode(url) == text);
  int32_t bad = -1;
  const std::string decoded = URLDecode(text, bad);
  FUZZ_CHECK(decoded.size() <= text.size());
  FUZZ_CHECK(bad == 0 || (bad >= 1 && bad <= static_cast<int32_t>(text.size()) && text[bad - 1] == '%'));
  FUZZ_CHECK(decoded == URLDecode(text));
  return 0;
}
