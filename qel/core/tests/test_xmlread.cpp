#include <gtest/gtest.h>

#include <array>
#include "qel/platform/tests/TempDir.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

constexpr std::array<std::string_view, 3> kCellTags{"cell", "matrix", "invalid"};
constexpr std::array<std::string_view, 4> kMatrixTags{"numcols", "/matrix", "cell", "invalid"};

struct Tag {
  int32_t index;
  std::string attributes, content;
  bool operator==(const Tag&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tag& t) {
  return os << t.index << " [" << t.attributes << "] [" << t.content << "]";
}

// Reads n elements of the text, through a stream and through a text file.
class XmlRead : public ::testing::Test {
 protected:
  template <typename ReadOne>
  static std::vector<Tag> Collect(int n, ReadOne read) {
    std::vector<Tag> out(static_cast<size_t>(n));
    for (Tag& t : out) t.index = read(t.attributes, t.content);
    return out;
  }
  std::vector<Tag> FromStream(std::string_view text, std::span<const std::string_view> tags, int n) {
    TStringStream s(text);
    return Collect(n, [&](std::string& a, std::string& c) { return ReadNextTagInStream(s, tags, a, c); });
  }
  std::vector<Tag> FromFile(std::string_view text, std::span<const std::string_view> tags, int n) {
    TTextFile tf(Tmp.Make("t.xml", text));
    tf.Reset();
    return Collect(n, [&](std::string& a, std::string& c) { return ReadNextTagInTextFile(tf, tags, a, c); });
  }
  TTempDir Tmp;
};

}  // namespace

TEST_F(XmlRead, ElementsCommentsAndUnknownNames) {
  const std::string text = "<!-- c --><Cell r=1 c=2>3.5</cell>\r\n<foo/>\r\n<matrix  a=\"x y\" />";
  const std::vector<Tag> expect{{0, "r=1 c=2", "3.5"}, {2, "foo", ""}, {1, "a=\"x y\"", ""}, {2, "", ""}, {2, "", ""}};
  EXPECT_EQ(FromStream(text, kCellTags, 5), expect);
  EXPECT_EQ(FromFile(text, kCellTags, 5), expect);
}

TEST_F(XmlRead, ClosingTagsAndNestedContent) {
  const std::string text =
      "<numcols>5</numcols>\r\n</matrix>\r\n"
      "<MATRIX>\r\n <cell>1 &lt; 2</cell>\r\n</Matrix>\r\n<cell>a &amp; b &quot;q&quot; &apos;s&apos; &gt; &x;</cell>";
  const std::vector<Tag> expect{
      {0, "", "5"},
      {1, "", ""},
      // Content with markup stays raw, for the caller's nested reading.
      {3, "", "\r\n <cell>1 &lt; 2</cell>\r\n"},
      {2, "", "a & b \"q\" 's' > &x;"},
      {3, "", ""},
  };
  EXPECT_EQ(FromStream(text, kMatrixTags, 5), expect);
  EXPECT_EQ(FromFile(text, kMatrixTags, 5), expect);
}

TEST_F(XmlRead, InputEndingInsideAnElement) {
  const std::string text = "<cell>1<b>2</b>tail";
  // The stream reader keeps all it read, the text-file reader up to the last '>'.
  EXPECT_EQ(FromStream(text, kCellTags, 2), (std::vector<Tag>{{0, "", "1<b>2</b>tail"}, {2, "", ""}}));
  EXPECT_EQ(FromFile(text, kCellTags, 2), (std::vector<Tag>{{0, "", "1<b>2</b>"}, {2, "", ""}}));
  // A tag cut off by the end.
  EXPECT_EQ(FromStream("<cel", kCellTags, 1), (std::vector<Tag>{{2, "", ""}}));
  EXPECT_EQ(FromStream("<cell a=1", kCellTags, 1), (std::vector<Tag>{{0, "a=1", ""}}));
  EXPECT_EQ(FromStream("", kCellTags, 1), (std::vector<Tag>{{2, "", ""}}));
}

// Complete tells an element the input cut short, in all three forms.
TEST_F(XmlRead, CompleteTellsElementsCutShort) {
  const struct {
    const char* text;
    bool complete;
  } cases[] = {
      {"<cell>1</cell>", true}, {"<cell a=1 />", true}, {"</matrix>", true}, {"<!-- c --><cell/>", true},
      {"<cell>1</cel", false},  {"<cell>1", false},     {"<cell a=1", false}, {"</matrix", false},
      {"", false},              {"<!-- c", false},      {"text only", false},
  };
  for (const auto& c : cases) {
    std::string a, t;
    bool viaStream = !c.complete, viaFile = !c.complete, viaString = !c.complete;
    TStringStream s(c.text);
    ReadNextTagInStream(s, kCellTags, a, t, viaStream);
    TTextFile tf(Tmp.Make("c.xml", c.text));
    tf.Reset();
    ReadNextTagInTextFile(tf, kCellTags, a, t, viaFile);
    int32_t at = 1;
    ReadNextTagInString(c.text, at, std::span<const std::string_view>(kCellTags), a, t, viaString);
    EXPECT_EQ(viaStream, c.complete) << c.text;
    EXPECT_EQ(viaFile, c.complete) << c.text;
    EXPECT_EQ(viaString, c.complete) << c.text;
  }
  // After the last element the exhausted input is not an element.
  TStringStream s("<cell>1</cell>");
  std::string a, t;
  bool complete = false;
  EXPECT_EQ(ReadNextTagInStream(s, kCellTags, a, t, complete), 0);
  EXPECT_TRUE(complete);
  EXPECT_EQ(ReadNextTagInStream(s, kCellTags, a, t, complete), 2);
  EXPECT_FALSE(complete);
}

TEST_F(XmlRead, StreamStandsAfterTheElement) {
  TStringStream s("<cell>1</cell>rest<cell>2</cell>");
  std::string a, c;
  EXPECT_EQ(ReadNextTagInStream(s, kCellTags, a, c), 0);
  EXPECT_EQ(s.Position(), 14);
  EXPECT_EQ(ReadNextTagInStream(s, kCellTags, a, c), 0);
  EXPECT_EQ(c, "2");
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(XmlAttrib, ScanForXMLAttrib) {
  struct Case {
    const char* attribs;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"x= 1.5 y=\"a b\" Z=3", "y", "a b"},
      {"x= 1.5 y=\"a b\" Z=3", "z", "3"},
      {"x= 1.5 y=\"a b\" Z=3", "X", "1.5"},
      {"x= 1.5 y=\"a b\" Z=3", "w", ""},
      {"a==1", "a", ""},               // malformed
      {"a=1 b", "b", ""},              // b has no value
      {"name=\"x=y\"", "name", "x=y"},
      {"a=1 b==2", "a", ""},           // a later malformed item spoils the match
      {"a=1 b\"c", "a", ""},
      {"a=1=2", "a", ""},
      {"a=1 a=2", "a", "1"},           // the first match counts
      {"  cap = \"1 &lt; 2 &amp; 3\"", "CAP", "1 < 2 & 3"},
      {"v=a&quot;b", "v", "a\"b"},
      {"", "a", ""},
      {"a=\"unterminated", "a", "unterminated"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanForXMLAttrib(c.attribs, c.name), c.value) << c.attribs << " / " << c.name;
}

TEST(XmlScan, ReadStreamUntilTagListStopsAtTheTag) {
  constexpr std::array<std::string_view, 2> tags{"cell", "row"};
  TStringStream s("<?xml?>\r\n<!-- <cell> --><list><Cell r=1>3.5</cell><row/><row a=1/></list>x<cell");
  int32_t ix = 99;
  // not the tag inside the comment; the stream stands at the '<' found
  EXPECT_EQ(ReadStreamUntilTagList(s, tags, ix), "<?xml?>\r\n<!-- <cell> --><list>");
  EXPECT_EQ(ix, 0);
  EXPECT_EQ(s.Position(), 30);
  std::string a, c;
  EXPECT_EQ(ReadNextTagInStream(s, tags, a, c), 0);
  EXPECT_EQ(c, "3.5");
  // a self-closing tag is named by its text up to a blank, as the tag reader names it
  EXPECT_EQ(ReadStreamUntilTagList(s, tags, ix), "<row/>");
  EXPECT_EQ(ix, 1);
  EXPECT_EQ(s.Position(), 56);
  EXPECT_EQ(ReadNextTagInStream(s, tags, a, c), 1);
  EXPECT_EQ(a, "a=1");
  // a tag cut off by the end does not count
  EXPECT_EQ(ReadStreamUntilTagList(s, tags, ix), "</list>x<cell");
  EXPECT_EQ(ix, -1);
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(XmlScan, ScanStreamForXMLTagFindsNestedElements) {
  TStringStream s("<a><B x=\"1\">in &amp; out</b><c/></a><b>2</b>tail");
  struct Found {
    bool found;
    std::string attributes, content;
    int64_t position;
  };
  const Found expect[] = {{true, "x=\"1\"", "in & out", 28}, {true, "", "2", 44}, {false, "", "", 48}};
  for (const Found& f : expect) {
    std::string a = "junk", c = "junk";
    EXPECT_EQ(ScanStreamForXMLTag(s, "b", a, c), f.found);
    EXPECT_EQ(a, f.attributes);
    EXPECT_EQ(c, f.content);
    EXPECT_EQ(s.Position(), f.position);
  }
  // an element the stream ends inside is not found whole
  TStringStream cut("<a><b>1</b");
  std::string a, c;
  EXPECT_FALSE(ScanStreamForXMLTag(cut, "b", a, c));
}

TEST(XmlScan, ExtractFromStreamCopiesListedElementsAsTheyStand) {
  TStringStream s("<?xml?><list><!-- <Row n=0/> --><Row n=\"1\">a &amp; <b>x</b></row>\r\n"
                  "<cell>2</cell><row n=2 /><other><ROW>3</ROW></other><row>cut");
  s.SetPosition(7);
  TStringList tags;
  tags.Add("ROW");
  tags.Add("!--");  // never found: the tag reader passes over comments
  TMemoryStream out;
  out.WriteBuffer("head|", 5);  // written at the position, what stood before kept
  // nested in other elements too; not the one in the comment, nor the one cut off
  EXPECT_EQ(ExtractFromStream(s, out, tags), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size())),
            "head|<Row n=\"1\">a &amp; <b>x</b></row><row n=2 /><ROW>3</ROW>");
  EXPECT_EQ(s.Position(), s.Size());

  // nothing listed, an empty stream, the stream itself as the target
  TStringList none;
  TMemoryStream empty;
  s.SetPosition(0);
  EXPECT_EQ(ExtractFromStream(s, empty, none), 0);
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(ExtractFromStream(empty, out, tags), 0);
  TStringStream self("<row>1</row>");
  EXPECT_EQ(ExtractFromStream(self, self, tags), 0);
  EXPECT_EQ(self.DataString(), "<row>1</row>");
}

namespace {
std::string Text(const TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}
}  // namespace

TEST(StreamReplace, SearchAndReplaceTable) {
  struct Case {
    const char *in, *search, *replace;
    bool matchCase;
    int32_t start, max;
    const char *mark, *out;
    int32_t count;
  };
  const Case cases[] = {
      {"aXa xa", "xa", "-", false, 0, 0, "", "a- -", 2},
      {"aXa xa", "xa", "-", true, 0, 0, "", "aXa -", 1},
      {"aaaa", "aa", "b", true, 0, 0, "", "bb", 2},          // no overlap
      {"a.a.a.a", ".", "|", true, 2, 0, "", "a.a|a|a", 2},  // from byte 2 on
      {"a.a.a.a", ".", "|", true, 0, 2, "", "a|a|a.a", 2},  // at most two
      {"a.a", ".", "|", true, -5, 0, "", "a|a", 1},
      {"a.a", ".", "|", true, 99, 0, "", "a.a", 0},
      {"abc", "", "x", true, 0, 0, "", "abc", 0},           // an empty search finds nothing
      {"", "a", "x", true, 0, 0, "", "", 0},
      {"Mix mIX", "mix", "[%found%|%upper%|%lower%]", false, 0, 0, "%", "[Mix|MIX|mix] [mIX|MIX|mix]", 2},
      {"x", "x", "100%% %FOUND%", true, 0, 0, "%", "100% x", 1},
      {"x", "x", "%nope% and %open", true, 0, 0, "%", "%nope% and %open", 1},  // no handler: as written
      {"x", "x", "%found%", true, 0, 0, "", "%found%", 1},  // no mark: plain text
      {"ab", "b", "##found####", true, 0, 0, "##", "ab##", 1},  // a mark of two characters
  };
  for (const Case& c : cases) {
    TStringStream in(c.in), out("old text");
    in.SetPosition(1);
    EXPECT_EQ(SearchAndReplace(in, out, c.search, c.replace, c.matchCase, c.start, c.max, c.mark, nullptr), c.count)
        << c.in << " / " << c.replace;
    EXPECT_EQ(Text(out), c.out) << c.in << " / " << c.replace;
    EXPECT_EQ(out.Position(), 0);
    EXPECT_EQ(in.Position(), 1);
  }
}

TEST(StreamReplace, UnknownCommandsGoToTheHandler) {
  std::vector<std::string> asked;
  const TSRUnknownModifierEvent handler = [&](const std::string& Command, std::string& Substring) {
    asked.push_back(Command + ":" + Substring);
    if (Command == "Len") Substring = std::to_string(Substring.size());
  };
  TStringStream s("one three");
  EXPECT_EQ(SearchAndReplace(s, s, "E", "$Len$/$keep$", false, 0, 0, "$", handler), 3);
  // the same stream in and out; the handler's Substring replaces the command
  EXPECT_EQ(s.DataString(), "on1/e thr1/e1/e");
  EXPECT_EQ(asked, (std::vector<std::string>{"Len:e", "keep:e", "Len:e", "keep:e", "Len:e", "keep:e"}));

  // a handler that raises leaves the output as it was
  TStringStream in("abc"), out("kept");
  const TSRUnknownModifierEvent raising = [](const std::string&, std::string&) { throw EConvertError("no"); };
  EXPECT_THROW(SearchAndReplace(in, out, "b", "#x#", true, 0, 0, "#", raising), EConvertError);
  EXPECT_EQ(out.DataString(), "kept");
}
