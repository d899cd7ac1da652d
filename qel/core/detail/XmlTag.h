// The one tag reader behind the stream, text-file and string forms of the
// library's minimal XML reading (internal to qelcore).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qel/core/Qel_stringl.h"
#include "qel/platform/SysUtils.h"

namespace qel::detail {

// The lower-cased name of a tag text T (what follows '<' up to and including
// '>'): the part before the first blank, else T without its '>'; a
// self-closing tag without a blank keeps its whole text, "/>" included.
inline std::string XmlTagName(std::string_view t) {
  const size_t blank = t.find(' ');
  if (blank != std::string_view::npos) return LowerCase(t.substr(0, blank));
  if (t.find("/>") == std::string_view::npos && !t.empty() && t.back() == '>') t.remove_suffix(1);
  return LowerCase(t);
}

// The tag reader over any character source: Get() gives the next character or -1
// at the end.  KeepTail says whether content cut off by the end of the input keeps
// the text after its last '>'.  Complete: the tag ended with its '>' and an
// element with content met its closing tag.
template <typename Source, typename Entry>
int32_t ReadNextXmlTag(Source& src, std::span<const Entry> TagList, std::string& Attributes, std::string& Content,
                       bool KeepTail, bool& Complete) {
  Attributes.clear();
  Content.clear();
  std::string t;
  do {
    t.clear();
    int c;
    while ((c = src.Get()) >= 0 && c != '<') {
    }
    while ((c = src.Get()) >= 0) {
      t.push_back(static_cast<char>(c));
      if (c == '>') break;
    }
  } while (!t.empty() && t[0] == '!');

  Complete = !t.empty() && t.back() == '>';
  const std::string name = XmlTagName(t);
  const size_t blank = t.find(' ');
  if (t.find("/>") != std::string::npos) {
    // "/>" can only stand at the end: the tag text ends at its first '>'.
    const std::string_view body = std::string_view(t).substr(0, t.size() - 2);
    Attributes = StripLTBlanks(blank == std::string::npos ? body : body.substr(blank + 1));
  } else {
    std::string_view body(t);
    if (!body.empty() && body.back() == '>') body.remove_suffix(1);
    if (blank != std::string::npos) Attributes = StripLTBlanks(body.substr(blank + 1));
    if (!name.empty() && name[0] != '/') {
      const std::string closing = "</" + name + ">";
      std::string text;
      size_t lastGt = 0;  // length of the text up to its last '>'
      bool closed = false;
      int c;
      while ((c = src.Get()) >= 0) {
        text.push_back(static_cast<char>(c));
        if (c != '>') continue;
        lastGt = text.size();
        if (text.size() >= closing.size() &&
            SameText(std::string_view(text).substr(text.size() - closing.size()), closing)) {
          text.resize(text.size() - closing.size());
          closed = true;
          break;
        }
      }
      if (!closed) Complete = false;
      if (!closed && !KeepTail) text.resize(lastGt);
      Content = text.find('<') == std::string::npos ? DecodeXMLEntities(text) : std::move(text);
    }
  }
  for (size_t i = 0; i < TagList.size(); ++i)
    if (TagList[i] == name) return static_cast<int32_t>(i);
  return static_cast<int32_t>(TagList.size()) - 1;
}

}  // namespace qel::detail
