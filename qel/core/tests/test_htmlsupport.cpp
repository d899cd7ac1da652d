/*
 * Checks the HTML helpers through their results on small literal inputs. The producer tests set a
 * template, let OnHTMLTag answer the <#name params> placeholders and compare the text that Convert
 * returns and keeps for writing to a file or stream. The remaining tests call free functions that
 * count words, cut URLs, code URLs and entities, and build or strip pages. Several of them fix
 * what happens to malformed input, which mostly comes back unchanged.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "qel/core/Qel_htmlsupport.h"
#include "qel/platform/Streams.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

// One handler call as it arrived. The cases below show that the name comes in lower case and that
// the parameters lose their outer blanks but keep inner ones: "<#Name  p1  p2 >" gives "name" and
// "p1  p2".
struct TagCall {
  std::string Name, Params;
};

// Converts Template with a handler that records its calls and answers "[name]"
// for the names in Answer.
std::string ConvertWith(const std::string& Template, std::vector<TagCall>& Calls, const std::string& Answer = "") {
  THtmlProducer p(nullptr);
  p.SetTemplate(Template);
  p.OnHTMLTag = [&](TObject* Sender, const std::string& Name, const std::string& Params, std::string& Replacement) {
    EXPECT_EQ(Sender, &p);
    Calls.push_back({Name, Params});
    // If Replacement is left alone, the placeholder stays in the output exactly as written, so an
    // empty Answer tests pure recording.
    if (!Answer.empty() && Name == Answer) Replacement = "[" + Name + "]";
  };
  const std::string out = p.Convert();
  // The producer keeps the result of the last conversion; the file and stream methods tested below
  // output that kept text.
  EXPECT_EQ(p.ConvertedHTML(), out);
  return out;
}

}  // namespace

TEST(HtmlProducer, Convert) {
  struct Case {
    std::string Template, Answer, Expected;
    std::vector<std::pair<std::string, std::string>> Calls;
  };
  // The first '>' ends a placeholder. In "<#a <#b> c>" the name is "a", the parameters are "<#b",
  // and " c>" is left behind as plain text.
  const Case cases[] = {
      {"plain <b>text</b>", "", "plain <b>text</b>", {}},
      {"a<b and <", "", "a<b and <", {}},
      {"<#x>", "", "<#x>", {{"x", ""}}},
      {"Date: <#date format=short>!", "date", "Date: [date]!", {{"date", "format=short"}}},
      {"<#Name  p1  p2 >", "", "<#Name  p1  p2 >", {{"name", "p1  p2"}}},
      // Without a '>' the placeholder runs to the end, all of it.
      {"Date: <#date", "date", "Date: [date]", {{"date", ""}}},
      {"x <#date long", "", "x <#date long", {{"date", "long"}}},
      {"x<#", "", "x<#", {{"", ""}}},
      // Text inside a placeholder is not looked at again.
      {"<#a <#b> c>", "a", "[a] c>", {{"a", "<#b"}}},
      {"<#A><#b>", "a", "[a]<#b>", {{"a", ""}, {"b", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Template);
    std::vector<TagCall> calls;
    EXPECT_EQ(ConvertWith(c.Template, calls, c.Answer), c.Expected);
    // Must be an ASSERT: the loop indexes both vectors by the same i and would run past the end of
    // the shorter one.
    ASSERT_EQ(calls.size(), c.Calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].Name, c.Calls[i].first);
      EXPECT_EQ(calls[i].Params, c.Calls[i].second);
    }
  }
  THtmlProducer p(nullptr);  // no handler: placeholders stay
  p.SetTemplate("a <#b c> d");
  EXPECT_EQ(p.Convert(), "a <#b c> d");
  // A handler that changes the template affects the next conversion only.
  p.OnHTMLTag = [&](TObject*, const std::string&, const std::string&, std::string& r) {
    // The running conversion goes on with the old template, so " d" still follows the replacement;
    // "x" is seen only by the second Convert.
    p.SetTemplate("x");
    r = "B";
  };
  EXPECT_EQ(p.Convert(), "a B d");
  EXPECT_EQ(p.Convert(), "x");
}

TEST(HtmlProducer, FilesAndStreams) {
  TTempDir dir;
  THtmlProducer p(nullptr);
  p.ReadTemplateFromFile(dir.Make("t.html", "<p>\r\n<#x>\nend"));
  // A lone line feed becomes CR LF, and the last line gets a line end although the file has none.
  EXPECT_EQ(p.Template(), "<p>\r\n<#x>\r\nend\r\n");
  p.SetTemplate("kept");
  // A failed read does not keep the old template: "kept" is gone afterwards.
  EXPECT_THROW(p.ReadTemplateFromFile(dir.Path("missing.html")), EInOutError);
  EXPECT_EQ(p.Template(), "");

  // The stream holds UTF-16 little-endian text.
  const std::string utf16("<\0#\0x\0>\0\xE4\0", 10);
  TStringStream in(utf16);
  // Position 6 lies before the '>', yet the whole text is expected, so reading has to start at the
  // beginning of the stream whatever its position.
  in.SetPosition(6);
  p.ReadTemplateFromStream(in);
  EXPECT_EQ(p.Template(), "<#x>\xC3\xA4");

  p.SetTemplate("a<#x>b\r\n");
  p.OnHTMLTag = [](TObject*, const std::string&, const std::string&, std::string& r) { r = "\xC3\xA4"; };
  p.Convert();
  p.WriteConvertedHTMLToFile(dir.Path("out.html"));
  TMemoryStream back;
  back.LoadFromFile(dir.Path("out.html"));
  // The file holds the UTF-8 bytes with no byte order mark in front and no line end added. The
  // literal is split because "\xA4b" would be read as one hex escape.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Memory()), back.Size()), "a\xC3\xA4" "b\r\n");
  EXPECT_THROW(p.WriteConvertedHTMLToFile(dir.Path("no/folder/out.html")), EInOutError);

  TStringStream* s = p.ConvertedHTMLAsStream();
  EXPECT_EQ(s->Position(), 0);
  EXPECT_EQ(s->DataString(), "a\xC3\xA4" "b\r\n");
  // Moves the old stream off 0, so that the position check after the next call can tell a fresh
  // stream from a reused one.
  s->SetPosition(3);
  p.SetTemplate("new");
  p.Convert();
  s = p.ConvertedHTMLAsStream();  // the first stream is gone; a fresh one at 0
  EXPECT_EQ(s->Position(), 0);
  EXPECT_EQ(s->DataString(), "new");
}

TEST(HtmlSupport, CountWordsHTML) {
  // Passed in and out: it tells the next call whether the text begins inside a tag, so it must be
  // kept between the lines of one document.
  bool inTag = false;
  EXPECT_EQ(CountWordsHTML("<b>bold</b> text here.", false, inTag), 3);
  EXPECT_FALSE(inTag);
  EXPECT_EQ(CountWordsHTML("hello world", false, inTag), 2);  // the last word counts too
  // Single letters are not counted as words.
  EXPECT_EQ(CountWordsHTML("a b c.", false, inTag), 0);
  EXPECT_EQ(CountWordsHTML("12ab 34 x5 abc", false, inTag), 4);
  // The flag drops two of the four words. Dropping pure numbers would leave three, dropping every
  // word with a digit only one.
  EXPECT_EQ(CountWordsHTML("12ab 34 x5 abc", true, inTag), 2);
  // Line by line: the tag goes on into the next line.
  EXPECT_EQ(CountWordsHTML("one two <a href", false, inTag), 2);
  EXPECT_TRUE(inTag);
  EXPECT_EQ(CountWordsHTML("=\"x y z\">rest of it", false, inTag), 3);
  EXPECT_FALSE(inTag);
  EXPECT_EQ(CountWordsHTML("bo<i>ld", false, inTag), 2);  // a tag ends the word before it
}

TEST(HtmlSupport, ExtractHTTPPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP://server/dir/page.html", "server/dir/"},
      {"http://server/", "server/"},
      {"server/dir/x", "server/dir/"},
      {"page.html", ""},  // no folder part
      {"", ""},
      {"x http://a/b/http://c/d", "a/b/http://c/"},
      {"ftp://host/f", "ftp://host/"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(ExtractHTTPPath(url), path) << url;
}

TEST(HtmlSupport, URLCoding) {
  EXPECT_EQ(URLEncode("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(URLEncode("!*'();:@&=+$,/?%#[] "), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20");
  // Tabs and bytes above 127 pass through unescaped.
  EXPECT_EQ(URLEncode("a-b_c.d~\xC3\xA4\t"), "a-b_c.d~\xC3\xA4\t");
  // Decoding is a single pass: "%25" yields '%', and the "41" behind it is not combined with it
  // again.
  EXPECT_EQ(URLDecode("%2541"), "%41");
  EXPECT_EQ(URLDecode("%4a%4A%c3%a4"), "JJ\xC3\xA4");

  // A malformed escape stays as it is and is reported.
  struct Bad {
    const char *Text, *Decoded;
    int32_t At;
  };
  // At is the 1-based place of the first malformed escape, 0 if there is none. Decoding goes on
  // behind it: "%zz%41" reports 1 and still turns "%41" into "A".
  const Bad bad[] = {{"100%", "100%", 4}, {"%zz%41", "%zzA", 1}, {"a%4", "a%4", 2},
                     {"%4g%", "%4g%", 1}, {"ok%20", "ok ", 0}};
  for (const Bad& b : bad) {
    // Starts at -1 so that the expected 0 proves the function sets it on success too.
    int32_t pos = -1;
    EXPECT_EQ(URLDecode(b.Text, pos), b.Decoded) << b.Text;
    EXPECT_EQ(pos, b.At) << b.Text;
  }

  // The fixed seed gives the same 200 strings in each run, 0 to 39 arbitrary bytes long. They may
  // contain '%', which the encoder has to escape for the round trip to hold.
  std::mt19937 gen(5);
  for (int i = 0; i < 200; ++i) {
    std::string s(gen() % 40, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    EXPECT_EQ(URLDecode(URLEncode(s)), s);
  }
}

TEST(HtmlSupport, Entities) {
  EXPECT_EQ(AnsiToHTMLEntity('&'), "&amp;");
  EXPECT_EQ(AnsiToHTMLEntity('\''), "&#39;");
  EXPECT_EQ(AnsiToHTMLEntity(0xE4), "&auml;");
  EXPECT_EQ(AnsiToHTMLEntity(0xA0), "&nbsp;");
  EXPECT_EQ(AnsiToHTMLEntity('a'), "a");
  EXPECT_EQ(AnsiToHTMLEntity(0x20AC), "\xE2\x82\xAC");
  EXPECT_EQ(MakeStringHTMLCompatible("a<b & \"\xC3\xA4\" '\xE2\x82\xAC'"),
            "a&lt;b &amp; &quot;&auml;&quot; &#39;\xE2\x82\xAC&#39;");
  EXPECT_EQ(MakeStringHTMLCompatible("\xE4"), "&auml;");  // a stray byte is a Latin-1 character

  // Names are case-sensitive, the hex marker is not. Zero, the surrogate D800, 110000 (one past
  // the last Unicode code point) and incomplete forms come back unchanged.
  const std::pair<const char*, const char*> one[] = {
      {"&auml;", "\xC3\xA4"}, {"&#228;", "\xC3\xA4"}, {"&#xE4;", "\xC3\xA4"}, {"&#X20ac;", "\xE2\x82\xAC"},
      {"&apos;", "'"},        {"&lt;", "<"},          {"&yuml;", "\xC3\xBF"},  {"&Auml;", "\xC3\x84"},
      {"&bogus;", "&bogus;"}, {"&#0;", "&#0;"},       {"&#xD800;", "&#xD800;"}, {"&#x110000;", "&#x110000;"},
      {"&#12a;", "&#12a;"},   {"auml", "auml"},       {"&auml", "&auml"},      {"&;", "&;"},
  };
  for (const auto& [entity, text] : one) EXPECT_EQ(HTMLEntityToAnsi(entity), text) << entity;

  // Resolved text is not scanned again, so "&amp;amp;" ends as "&amp;".
  EXPECT_EQ(ResolveHTMLEntities("x &lt;b&gt; &amp;amp; &nosuch; & &#8364;&"), "x <b> &amp; &nosuch; & \xE2\x82\xAC&");
  const std::string samples[] = {"plain", "<a href=\"x\">Tom & Jerry's</a>", "\xC3\xA4\xC3\xB6\xC3\xBC \xC2\xA0 \xE2\x82\xAC"};
  for (const std::string& s : samples) EXPECT_EQ(ResolveHTMLEntities(MakeStringHTMLCompatible(s)), s);
}

TEST(HtmlSupport, Pages) {
  // Texts are escaped, an empty author or keyword text writes no meta line, and the last argument
  // decides whether the body is opened. DefaultHTMLFoot takes the same flag to close it.
  EXPECT_EQ(DefaultHTMLHead("A & B", "", "d\"x", "", true),
            "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>A &amp; B</title>\r\n"
            "<meta name=\"description\" content=\"d&quot;x\">\r\n</head>\r\n<body>\r\n");
  EXPECT_EQ(DefaultHTMLHead("T", "me", "", "k", false),
            "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>T</title>\r\n"
            "<meta name=\"author\" content=\"me\">\r\n<meta name=\"keywords\" content=\"k\">\r\n</head>\r\n");
  EXPECT_EQ(DefaultHTMLFoot(true), "</body>\r\n</html>\r\n");
  EXPECT_EQ(DefaultHTMLFoot(false), "</html>\r\n");

  // The tag name matches in any case and may carry attributes, but "<bodyx>" is no match. Without
  // a closing tag the body runs to the end; without a body tag the whole text is returned.
  EXPECT_EQ(ExtractHTMLBody("<html><BODY class=x>hi <b>there</b></Body></html>"), "hi <b>there</b>");
  EXPECT_EQ(ExtractHTMLBody("<bodyx>no</bodyx><body>yes"), "yes");
  EXPECT_EQ(ExtractHTMLBody("just text"), "just text");
  EXPECT_EQ(ExtractHTMLBody("<body"), "");

  const std::string page =
      "<html><head><title>x</title></head><body>\n <h1>Title</h1><p>One  &amp;\n two</p>"
      "<script>if (a<b) x();</script><style>p{}</style>end <br> z<i>!</i>  </body></html>";
  // White space runs shrink to one blank, script and style contents vanish, and neighbouring block
  // tags give a single separator. The inline <i> gives none, so "z" and "!" join.
  EXPECT_EQ(ConvertHTMLBodyToText(page, '\n'), "Title\nOne & two\nend\nz!");
  // A zero separator means none at all, so the blocks run together.
  EXPECT_EQ(ConvertHTMLBodyToText(page, '\0'), "TitleOne & twoendz!");
  // An unclosed tag swallows the rest of the text.
  EXPECT_EQ(ConvertHTMLBodyToText("a<b", '|'), "a");
}
