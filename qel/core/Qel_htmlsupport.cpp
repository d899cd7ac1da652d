/*
 * Fills HTML templates and moves text in and out of HTML and URL form. A THtmlProducer is used in
 * sequence: set or load the template, assign OnHTMLTag, call Convert, then save the result or take
 * it as a stream; both outputs draw on the stored result, so Convert has to run first. Among the
 * free functions, the page head is escaped through MakeStringHTMLCompatible and AnsiToHTMLEntity,
 * while text extraction cuts out the body, strips tags and resolves entities through EntityCode.
 * Both directions share one entity table, indexed by code point minus 160.
 */
#include "qel/core/Qel_htmlsupport.h"

#include <algorithm>
#include <array>

#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

// ---- producer ----------------------------------------------------------------------------

THtmlProducer::THtmlProducer(TComponent* AOwner) : TComponent(AOwner) {}
THtmlProducer::~THtmlProducer() = default;

void THtmlProducer::ReadTemplateFromFile(const std::string& FName) {
  FTemplate.clear();
  TTextFile f(FName);
  f.Reset();
  while (!f.Eof()) FTemplate += f.ReadLn() + "\r\n";
  f.Close();
}

void THtmlProducer::ReadTemplateFromStream(TStream& InStream) {
  InStream.SetPosition(0);
  FTemplate = StreamAsString(InStream);
}

std::string THtmlProducer::Convert() {
  const std::string t = FTemplate;  // a handler may set a new template meanwhile
  std::string out;
  out.reserve(t.size());
  size_t pos = 0;  // 1-based scan position
  while (pos < t.size()) {
    ++pos;
    const char c = t[pos - 1];
    if (c != '<' || pos == t.size() || t[pos] != '#') {
      out.push_back(c);
      continue;
    }
    // A placeholder from p to q, its name and parameters up to the '>', or
    // to the end of the template when it has none.
    const size_t p = pos - 1;
    // In "a<#Name x y>b", p is 1 and gt and q are 11, so body is "Name x y", name "name" and
    // params "x y". pos then becomes 12 and the next byte read is 'b'.
    const size_t gt = t.find('>', p);
    const size_t q = gt == std::string::npos ? t.size() - 1 : gt;
    const size_t inner = gt == std::string::npos ? t.size() : gt;
    const std::string_view body = std::string_view(t).substr(p + 2, inner - (p + 2));
    const size_t blank = body.find(' ');
    const std::string name = LowerCase(body.substr(0, blank));
    const std::string params = blank == std::string_view::npos ? std::string() : StripLTBlanks(body.substr(blank + 1));
    std::string replacement = t.substr(p, q - p + 1);
    if (OnHTMLTag) OnHTMLTag(this, name, params, replacement);
    // The replacement goes straight to the output and scanning resumes behind q in the template,
    // so placeholders inside a replacement are not expanded.
    out += replacement;
    pos = q + 1;
  }
  FSPos = static_cast<int32_t>(std::min<size_t>(pos, INT32_MAX));
  // Stored only after the loop: a handler that throws leaves the previous result in place, and one
  // that reads ConvertedHTML sees the previous result.
  FConvertedHTML = std::move(out);
  return FConvertedHTML;
}

void THtmlProducer::WriteConvertedHTMLToFile(const std::string& FName) const {
  TTextFile f(FName);
  f.Rewrite();
  f.Write(FConvertedHTML);
  f.Close();
}

TStringStream* THtmlProducer::ConvertedHTMLAsStream() {
  FStrStream.reset();
  FStrStream = std::make_unique<TStringStream>(FConvertedHTML);
  FStrStream->SetPosition(0);
  return FStrStream.get();
}

// ---- words and URLs ------------------------------------------------------------------------

int32_t CountWordsHTML(std::string_view S, bool NoNumbers, bool& InTag) {
  int32_t words = 0, run = 0;
  bool digitFirst = false;
  auto endRun = [&] {
    // Single characters do not count, and with NoNumbers the first character alone decides: "3rd"
    // is dropped, "r3d" is counted.
    if (run >= 2 && !(NoNumbers && digitFirst)) ++words;
    run = 0;
  };
  for (const char c : S) {
    if (c == '<') {
      InTag = true;
      continue;
    }
    if (InTag) {
      if (c != '>') continue;
      // The '>' is not skipped but goes on to the separator test below, which is where a word
      // standing before the tag gets closed.
      InTag = false;
    }
    if (WordSeps.test(static_cast<uint8_t>(c))) {
      endRun();
    } else {
      if (run == 0) digitFirst = c >= '0' && c <= '9';
      ++run;
    }
  }
  endRun();
  return words;
}

std::string ExtractHTTPPath(std::string_view URL) {
  const std::string lower = LowerCase(URL);
  const size_t scheme = lower.find("http://");
  if (scheme != std::string::npos) URL.remove_prefix(scheme + 7);
  const size_t slash = URL.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(URL.substr(0, slash + 1));
}

namespace {

// '%' belongs to the set, so a literal "%41" is encoded as "%2541" and decodes back to itself
// instead of to "A".
constexpr std::string_view URLReserved = "!*'();:@&=+$,/?%#[] ";
constexpr char HexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string URLEncode(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (const char c : S) {
    if (URLReserved.find(c) == std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(HexDigits[static_cast<uint8_t>(c) >> 4]);
      out.push_back(HexDigits[static_cast<uint8_t>(c) & 15]);
    }
  }
  return out;
}

std::string URLDecode(std::string_view S, int32_t& FirstBadEscape) {
  FirstBadEscape = 0;
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '%') {
      // The length test comes first, so a '%' with fewer than two bytes behind it is bad. For
      // "%41" hi is 4 and lo is 1, giving 65, 'A'.
      const int hi = i + 2 < S.size() ? HexValue(S[i + 1]) : -1;
      const int lo = hi >= 0 ? HexValue(S[i + 2]) : -1;
      if (lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
      if (FirstBadEscape == 0 && i < INT32_MAX) FirstBadEscape = static_cast<int32_t>(i + 1);
    }
    // Only the bad '%' itself is copied; the bytes after it are examined afresh, so "%%41" becomes
    // "%A".
    out.push_back(S[i]);
  }
  return out;
}

std::string URLDecode(std::string_view S) {
  int32_t bad;
  return URLDecode(S, bad);
}

// ---- entities ------------------------------------------------------------------------------

std::string AnsiToHTMLEntity(uint32_t C) {
  switch (C) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
  }
  // The table starts at code point 160, so 233 takes entry 73. EntityCode relies on the same
  // order.
  if (C >= 160 && C <= 255) return std::string(HTMLLat1Entities[C - 160]);
  std::string out;
  AppendUtf8(out, C);
  return out;
}

std::string MakeStringHTMLCompatible(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    // DecodeUtf8 moves i past the character, which is why the loop has no increment.
    const uint32_t c = DecodeUtf8(S, i);
    if (c < 128 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'') out.push_back(static_cast<char>(c));
    else out += AnsiToHTMLEntity(c);
  }
  return out;
}

namespace {

// Longest entity looked at: "&#x10FFFF;" and the Latin-1 names fit easily.
constexpr size_t MaxEntity = 12;

// Returns 0 for whatever it does not recognise; callers then keep the text, so "&#0;" stays as
// written.
uint32_t EntityCode(std::string_view name) {
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Seven digits at most keep v from overflowing: even hexadecimal FFFFFFF needs just 28 bits.
    // The range check below does the rest.
    if (digits.empty() || digits.size() > 7) return 0;
    uint32_t v = 0;
    for (const char c : digits) {
      const int d = HexValue(c);
      if (d < 0 || (!hex && d > 9)) return 0;
      v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF) ? v : 0;
  }
  static constexpr std::pair<std::string_view, char> basic[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [n, c] : basic)
    if (n == name) return static_cast<uint8_t>(c);
  for (size_t i = 0; i < HTMLLat1Entities.size(); ++i) {
    const std::string_view e = HTMLLat1Entities[i];
    if (e.substr(1, e.size() - 2) == name) return static_cast<uint32_t>(160 + i);
  }
  return 0;
}

}  // namespace

std::string HTMLEntityToAnsi(std::string_view S) {
  if (S.size() < 3 || S.front() != '&' || S.back() != ';') return std::string(S);
  const uint32_t code = EntityCode(S.substr(1, S.size() - 2));
  if (code == 0) return std::string(S);
  std::string out;
  AppendUtf8(out, code);
  return out;
}

std::string ResolveHTMLEntities(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    if (S[i] == '&') {
      // semi is relative to i and searched within MaxEntity bytes, so a stray '&' costs little.
      // For "&lt;" semi is 3, the name is two bytes long and i advances by 4.
      const size_t semi = S.substr(i, MaxEntity).find(';');
      if (semi != std::string_view::npos) {
        const uint32_t code = EntityCode(S.substr(i + 1, semi - 1));
        if (code != 0) {
          AppendUtf8(out, code);
          i += semi + 1;
          continue;
        }
      }
    }
    // Resolved characters are not scanned again, so "&amp;lt;" ends as "&lt;" and not as '<'.
    out.push_back(S[i++]);
  }
  return out;
}

// ---- pages -----------------------------------------------------------------------------------

std::string DefaultHTMLHead(std::string_view Title, std::string_view Author, std::string_view Description,
                            std::string_view Keywords, bool OpenBody) {
  std::string h = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n";
  h += "<title>" + MakeStringHTMLCompatible(Title) + "</title>\r\n";
  auto meta = [&](std::string_view name, std::string_view value) {
    if (!value.empty())
      h += "<meta name=\"" + std::string(name) + "\" content=\"" + MakeStringHTMLCompatible(value) + "\">\r\n";
  };
  meta("author", Author);
  meta("description", Description);
  meta("keywords", Keywords);
  h += "</head>\r\n";
  if (OpenBody) h += "<body>\r\n";
  return h;
}

std::string DefaultHTMLFoot(bool CloseBody) { return CloseBody ? "</body>\r\n</html>\r\n" : "</html>\r\n"; }

std::string ExtractHTMLBody(std::string_view S) {
  const std::string lower = LowerCase(S);
  size_t open = lower.find("<body");
  // "<body" must be the whole tag name, not "<bodyx".
  while (open != std::string::npos && open + 5 < lower.size() && lower[open + 5] != '>' && lower[open + 5] != ' ' &&
         lower[open + 5] != '\t' && lower[open + 5] != '\r' && lower[open + 5] != '\n' && lower[open + 5] != '/')
    open = lower.find("<body", open + 5);
  if (open == std::string::npos) return std::string(S);
  const size_t gt = lower.find('>', open);
  // An unfinished body tag gives an empty result, unlike a missing one, which gives the whole
  // text.
  if (gt == std::string::npos) return {};
  const size_t close = lower.find("</body", gt + 1);
  return std::string(S.substr(gt + 1, close == std::string::npos ? std::string_view::npos : close - gt - 1));
}

std::string ConvertHTMLBodyToText(std::string_view S, char LineBreak) {
  // Checked for closing tags only, so two adjacent paragraphs are parted by one break, not two.
  static constexpr std::string_view breakers[] = {"p",  "h1", "h2", "h3", "h4",    "h5",   "h6",
                                                  "div", "li", "ul", "ol", "tr", "table", "blockquote"};
  const std::string body = ExtractHTMLBody(S);
  const std::string lower = LowerCase(body);
  std::string text;     // raw text of the current stretch between tags
  std::string out;
  bool pendingBlank = false, atLineStart = true;
  // Entities are resolved per stretch of text, after tags are split off, so a resolved '<' cannot
  // start a tag. pendingBlank and atLineStart outlive the call, which lets blanks on both sides of
  // a tag merge into one.
  auto flush = [&] {
    for (const char c : ResolveHTMLEntities(text)) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        pendingBlank = !atLineStart;
        continue;
      }
      // A blank is written only once a visible character follows, so trailing blanks vanish before
      // a break or at the end.
      if (pendingBlank) out.push_back(' ');
      pendingBlank = atLineStart = false;
      out.push_back(c);
    }
    text.clear();
  };
  auto lineBreak = [&] {
    pendingBlank = false;
    atLineStart = true;
    if (LineBreak != '\0') out.push_back(LineBreak);
  };
  for (size_t i = 0; i < body.size();) {
    if (body[i] != '<') {
      text.push_back(body[i++]);
      continue;
    }
    flush();
    const size_t gt = body.find('>', i);
    // Text before an unfinished tag has just been flushed; everything from its '<' on is dropped.
    if (gt == std::string::npos) break;
    const bool closing = i + 1 < body.size() && body[i + 1] == '/';
    size_t n = i + (closing ? 2 : 1), e = n;
    while (e < gt && ((lower[e] >= 'a' && lower[e] <= 'z') || (lower[e] >= '0' && lower[e] <= '9'))) ++e;
    const std::string name = lower.substr(n, e - n);
    i = gt + 1;
    // Script and style content may hold '<' that starts no tag, so it is jumped over whole.
    // Without an end tag the rest of the body is skipped.
    if (!closing && (name == "script" || name == "style")) {
      const size_t end = lower.find("</" + name, i);
      const size_t endGt = end == std::string::npos ? std::string::npos : body.find('>', end);
      i = endGt == std::string::npos ? body.size() : endGt + 1;
    } else if ((!closing && (name == "br" || name == "hr")) ||
               (closing && std::find(std::begin(breakers), std::end(breakers), name) != std::end(breakers))) {
      lineBreak();
    }
  }
  flush();
  return out;
}

}  // namespace qel
