// HTML templates and URL coding: a producer that fills the placeholders
// "<#name params>" of a template through an event, HTML entity helpers, word
// counting outside tags, and percent coding of URL texts.  Text is UTF-8;
// positions are bytes.  Nothing here fails on content: malformed input is
// copied through as text.
//
// The producer appends the handler's replacements as they are, so that
// handlers can insert markup: a handler that inserts user data must escape it
// (MakeStringHTMLCompatible).
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the free routines keep no state; a THtmlProducer belongs to one
// owner at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Streams.h"

namespace qel {

// The placeholder handler: TagName is the lower-cased name, Params the rest of
// the placeholder without outer blanks; Replacement arrives holding the whole
// placeholder text (so a handler that leaves it alone keeps the placeholder).
using TOnHTMLTagEvent = std::function<void(TObject* Sender, const std::string& TagName, const std::string& Params,
                                           std::string& Replacement)>;

class THtmlProducer : public TComponent {
 public:
  explicit THtmlProducer(TComponent* AOwner);
  ~THtmlProducer() override;

  const std::string& Template() const { return FTemplate; }
  void SetTemplate(const std::string& Value) { FTemplate = Value; }
  // The result of the last Convert.
  const std::string& ConvertedHTML() const { return FConvertedHTML; }

  // The lines of the text file, each followed by CR LF.  EInOutError when the
  // file cannot be opened or read; the template then holds the lines read.
  void ReadTemplateFromFile(const std::string& FName);
  // The whole stream from its start, read as UTF-16 little-endian text
  // (StreamAsString).
  void ReadTemplateFromStream(TStream& InStream);
  // Copies the template, replacing every placeholder: '<', '#', the name, then
  // optionally a blank and parameters, up to the next '>' (or the end of the
  // template when there is none).  Text inside a placeholder is not looked at
  // again.  The result is also kept in ConvertedHTML.
  std::string Convert();
  // Writes ConvertedHTML as it is (no line end added); EInOutError on failure.
  void WriteConvertedHTMLToFile(const std::string& FName) const;
  // A string stream holding ConvertedHTML, positioned at 0.  The producer owns
  // it: the next call and the destructor free it.
  TStringStream* ConvertedHTMLAsStream();

  TOnHTMLTagEvent OnHTMLTag;

 private:
  std::string FTemplate;
  int32_t FSPos = 0;
  std::string FConvertedHTML;
  std::unique_ptr<TStringStream> FStrStream;
};

// Words outside tags: '<' starts a tag and is skipped with everything up to
// the '>', which ends it and separates words.  Elsewhere a run of at least two
// characters between separators (WordSeps) is a word, the last one also when
// the text ends inside it; with NoNumbers a run that begins with a digit is
// not.  InTag carries the state from one call to the next, so a document can
// be counted line by line.
int32_t CountWordsHTML(std::string_view S, bool NoNumbers, bool& InTag);

// The folder part of a URL: everything up to the first "http://" (any case)
// removed, then the text up to and including its last '/'; "" when no '/'
// remains.
std::string ExtractHTTPPath(std::string_view URL);

// Percent coding: each of the characters ! * ' ( ) ; : @ & = + $ , / ? % # [ ]
// and the blank becomes '%' and two upper-case hexadecimal digits; every other
// byte (UTF-8 sequences included) is copied.
std::string URLEncode(std::string_view S);
// Each '%' with two hexadecimal digits (either case) becomes the byte of that
// code; a '%' without them stays as it is.  URLDecode(URLEncode(S)) = S.
std::string URLDecode(std::string_view S);
// As above; FirstBadEscape receives the 1-based position of the first '%' that
// is not followed by two hexadecimal digits (0 when there is none).
std::string URLDecode(std::string_view S, int32_t& FirstBadEscape);

// ---- HTML entities and pages -----------------------------------------------------------

// The text of code point C in HTML: "&amp;", "&lt;", "&gt;", "&quot;", "&#39;"
// for & < > " ', the entity names of HTMLLat1Entities for 160..255, otherwise
// C itself in UTF-8.
std::string AnsiToHTMLEntity(uint32_t C);
// S with every character written by AnsiToHTMLEntity: safe as element content
// and inside quoted attribute values.  Bytes that are not UTF-8 count as
// Latin-1 characters.
std::string MakeStringHTMLCompatible(std::string_view S);
// The character (UTF-8) of one entity: "&name;" for the names above and
// "&apos;", "&#ddd;" and "&#xhh;" for code points 1..0x10FFFF (surrogates
// excepted).  Anything else comes back unchanged.
std::string HTMLEntityToAnsi(std::string_view S);
// S with every entity HTMLEntityToAnsi knows replaced by its character; other
// '&' stay.
std::string ResolveHTMLEntities(std::string_view S);

// The start of a page up to the end of its head: doctype, html, a UTF-8 charset
// declaration, the title, and author, description and keywords as meta
// elements when not empty (all escaped); then "<body>" when OpenBody is set.
// Lines end with CR LF.
std::string DefaultHTMLHead(std::string_view Title, std::string_view Author, std::string_view Description,
                            std::string_view Keywords, bool OpenBody);
// "</body>" when CloseBody is set, then "</html>", each on a line with CR LF.
std::string DefaultHTMLFoot(bool CloseBody);
// The content of the body element: from the end of the "<body...>" tag (any
// case) to the following "</body>", or to the end of the text; the whole text
// when there is no body tag.
std::string ExtractHTMLBody(std::string_view S);
// The body as plain text: tags removed (script and style elements with their
// content), entities resolved, each run of blanks, tabs and line ends made one
// blank; <br>, <hr> and the ends of paragraphs, headings, divisions, list
// items, lists, table rows, tables and block quotes become LineBreak (none
// when LineBreak is NUL), with no blank next to it.
std::string ConvertHTMLBodyToText(std::string_view S, char LineBreak);

}  // namespace qel
