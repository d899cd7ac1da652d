/*
 * Checks three containers: a counter of distinct strings, a byte FIFO and an associative array
 * with its XML form. Fixed cases pin the edges, such as indexes out of range, sizes of 0 and
 * malformed text. The FIFO and the array are also driven by random operations in step with a
 * standard container, where each result must agree with the model. The XML tests write arrays to a
 * stream, rewind it and read them back, and require that a refused read leaves the target as it
 * was.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <set>

#include "qel/core/Qel_dstruct.h"
#include "qel/platform/Streams.h"

using namespace qel;

TEST(StringAccu, CountsDistinctStrings) {
  TStringAccu a(nullptr);
  for (const char* s : {"a", "b", "a", "A"}) a.Add(s);
  // Entries are numbered from 1 in the order they first appear, and case matters. The second "a"
  // raises a count instead of adding an entry, while "A" becomes entry 3.
  ASSERT_EQ(a.Size(), 3);
  EXPECT_EQ(a.Elem(1), "a");
  EXPECT_EQ(a.Elem(3), "A");
  EXPECT_EQ(a.Count(1), 2);
  EXPECT_EQ(a.Count(2), 1);
  EXPECT_EQ(a.Count(3), 1);
  // An index out of range is answered with an empty string or a count of 0, not with an exception.
  EXPECT_EQ(a.Elem(0), "");
  EXPECT_EQ(a.Count(4), 0);
  a.Clear();
  EXPECT_EQ(a.Size(), 0);
  a.Add("b");
  EXPECT_EQ(a.Count(1), 1);
}

TEST(Fifo, EdgeCases) {
  TFifo f(nullptr);
  EXPECT_EQ(f.Size(), 256);
  // A FIFO holds one byte less than its size, so with size 4 the fourth PutByte fails.
  f.SetSize(4);
  EXPECT_TRUE(f.PutByte(1));
  EXPECT_TRUE(f.PutByte(2));
  EXPECT_TRUE(f.PutByte(3));
  EXPECT_FALSE(f.PutByte(4));
  EXPECT_FALSE(f.LoadBack(9));
  // True means that the oldest byte was dropped to make room. The content goes from 1, 2, 3 to 2,
  // 3, 4.
  EXPECT_TRUE(f.ForceByte(4));
  uint8_t b = 0;
  // Positions count from 0 at the oldest byte, so CountBytes() is the first one out of range.
  EXPECT_FALSE(f.SenseByte(f.CountBytes(), b));
  EXPECT_TRUE(f.SenseByte(0, b));
  EXPECT_EQ(b, 2);
  EXPECT_TRUE(f.GetByte(b));
  EXPECT_EQ(b, 2);
  EXPECT_FALSE(f.ForceByte(5));  // room again: nothing dropped
  EXPECT_TRUE(f.GetByte(b));
  EXPECT_TRUE(f.LoadBack(b));  // back to the state before
  EXPECT_EQ(f.CountBytes(), 3);
  for (uint8_t want : {3, 4, 5}) {
    EXPECT_TRUE(f.GetByte(b));
    EXPECT_EQ(b, want);
  }
  EXPECT_FALSE(f.GetByte(b));
  // A size of 0 is refused and the old size of 4 stays.
  f.SetSize(0);
  EXPECT_EQ(f.Size(), 4);

  TFifo one(nullptr);  // a FIFO of Size 1 holds nothing
  one.SetSize(1);
  EXPECT_FALSE(one.PutByte(1));
  one.ForceByte(1);
  EXPECT_EQ(one.CountBytes(), 0);
  EXPECT_FALSE(one.GetByte(b));
}

// Random operation sequences against std::deque, resizes included.
TEST(Fifo, MatchesModelUnderRandomOperations) {
  // A fixed seed makes the sequence repeatable, so the step number printed on failure is enough to
  // find the case again.
  std::mt19937 rng(11);
  TFifo f(nullptr);
  f.SetSize(5);
  std::deque<uint8_t> m;
  for (int step = 0; step < 5000; ++step) {
    const auto x = static_cast<uint8_t>(rng());
    // Worked out anew at each step, because a resize may have changed it.
    const size_t cap = static_cast<size_t>(f.Size()) - 1;
    uint8_t b = 0;
    switch (rng() % 8) {
      case 0: case 1:
        EXPECT_EQ(f.PutByte(x), m.size() < cap);
        if (m.size() < cap) m.push_back(x);
        break;
      case 2: {
        const bool full = m.size() == cap;
        // At size 1 the FIFO is full and empty at once: ForceByte reports true but stores nothing.
        // The guards on m.empty() and cap below give the model the same behaviour.
        EXPECT_EQ(f.ForceByte(x), full);
        if (full && !m.empty()) m.pop_front();
        if (cap > 0) m.push_back(x);
        break;
      }
      case 3:
        EXPECT_EQ(f.LoadBack(x), m.size() < cap);
        if (m.size() < cap) m.push_front(x);
        break;
      case 4: case 5:
        EXPECT_EQ(f.GetByte(b), !m.empty());
        if (!m.empty()) {
          EXPECT_EQ(b, m.front());
          m.pop_front();
        }
        break;
      case 6: {
        // Gives -1 to m.size() + 1, so both sides of the valid range are tried.
        const auto ix = static_cast<int32_t>(rng() % (m.size() + 3)) - 1;
        const bool in = ix >= 0 && static_cast<size_t>(ix) < m.size();
        EXPECT_EQ(f.SenseByte(ix, b), in);
        if (in) {
          EXPECT_EQ(b, m[static_cast<size_t>(ix)]);
        }
        break;
      }
      default:
        if (rng() % 10 == 0) {
          const auto ns = static_cast<int32_t>(1 + rng() % 12);
          f.SetSize(ns);
          while (m.size() > static_cast<size_t>(ns) - 1) m.pop_back();  // the newest go
        }
        break;
    }
    ASSERT_EQ(f.CountBytes(), static_cast<int32_t>(m.size())) << step;
  }
}

TEST(AssocArray, KeysCaseAndRemoval) {
  TAssocArray a(nullptr);
  EXPECT_TRUE(a.IgnoreCase());
  EXPECT_EQ(a.Granularity(), 1024);
  EXPECT_EQ(a.Capacity(), 1024);
  a.Add("Name", Variant("x"));
  EXPECT_EQ(a.ResolveAsString("NAME"), "x");
  // While case is ignored, Add stores the key in lower case, and a later Add with other capitals
  // replaces the value instead of adding an entry.
  EXPECT_EQ(a.Keys(1), "name");
  a.Add("NAme", Variant(5));
  EXPECT_EQ(a.NumEntries(), 1);
  EXPECT_EQ(a.ResolveAsInt("name"), 5);
  EXPECT_TRUE(a.Resolve("nobody").IsNull());
  EXPECT_EQ(a.Keys(2), "");
  // An index out of range gives an empty string value, whereas an unknown key gives Null.
  EXPECT_EQ(a.Values(0).VType(), varUString);
  EXPECT_EQ(a.Values(0).AsString(), "");

  a.Add("b", Variant(2));
  a.Add("c", Variant(3));
  EXPECT_TRUE(a.Remove("NAME"));
  EXPECT_FALSE(a.Remove("name"));
  ASSERT_EQ(a.NumEntries(), 2);
  // Removal doesn't keep the order, so an index held across a Remove may point to another entry.
  EXPECT_EQ(a.Keys(1), "c");  // the last entry moved into the freed place
  EXPECT_EQ(a.ResolveAsInt("c"), 3);
  EXPECT_EQ(a.ResolveAsInt("b"), 2);

  a.SetKeys(2, "B");  // as given
  EXPECT_EQ(a.Keys(2), "B");
  // SetKeys stores the text as given, without lowering it. The entry is found under "b" here, but
  // once case matters it answers to "B" alone.
  EXPECT_EQ(a.ResolveAsInt("b"), 2);  // still found through lower case
  a.SetIgnoreCase(false);
  EXPECT_TRUE(a.Resolve("b").IsNull());
  a.Add("B", Variant(7));
  EXPECT_EQ(a.NumEntries(), 2);
  EXPECT_EQ(a.ResolveAsInt("B"), 7);
  a.SetValues(1, Variant(30));
  a.SetValues(3, Variant(1));
  EXPECT_EQ(a.ResolveAsInt("c"), 30);
}

TEST(AssocArray, TypedLookups) {
  TAssocArray a(nullptr);
  a.Add("d", Variant(2.5));
  a.Add("d2", Variant(3.5));
  a.Add("s", Variant(" 42abc"));
  a.Add("cur", Variant::Currency(12.5));
  a.Add("comma", Variant("3,5"));
  a.Add("b", Variant(true));
  a.Add("null", Variant::Null());
  a.Add("i64", Variant(int64_t{5000000000}));
  a.Add("sng", Variant(1.25f));
  a.Add("exp", Variant("-1.5e3x"));
  // Reading as an integer rounds ties to even (2.5 gives 2, 3.5 gives 4) and takes the leading
  // whole number of a text, so "-1.5e3x" gives -1 while the same text as a number gives -1500. A
  // comma works as decimal sign. A boolean gives 0 both ways, and a currency value is 0 as integer
  // but 12.5 as number.
  const struct {
    const char* key;
    int32_t asInt;
    double asNumber;
  } cases[] = {
      {"d", 2, 2.5},        {"d2", 4, 3.5},    {"s", 42, 42.0},  {"cur", 0, 12.5},   {"comma", 3, 3.5},
      {"b", 0, 0.0},        {"null", 0, 0.0},  {"none", 0, 0.0}, {"sng", 1, 1.25},   {"exp", -1, -1500.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a.ResolveAsInt(c.key), c.asInt) << c.key;
    EXPECT_EQ(a.ResolveAsNumber(c.key), c.asNumber) << c.key;
  }
  EXPECT_EQ(a.ResolveAsNumber("i64"), 5e9);
  // A value beyond 32 bits throws instead of being cut, although the same entry can be read as a
  // number.
  EXPECT_THROW(a.ResolveAsInt("i64"), EVariantError);
  EXPECT_EQ(a.ResolveAsString("null"), "");
  EXPECT_EQ(a.ResolveAsString("d"), "2.5");
}

TEST(AssocArray, StorageGrowth) {
  TAssocArray a(nullptr);
  std::vector<int32_t> caps;
  for (int i = 1; i <= 2050; ++i) {
    const int32_t before = a.Capacity();
    a.Add("k" + std::to_string(i), Variant(i));
    if (a.Capacity() != before) caps.push_back(i), caps.push_back(a.Capacity());
  }
  // The pairs are the entry count that caused a growth and the new capacity, which is that count
  // plus the step of 1024: 1025 + 1024 = 2049 and 2050 + 1024 = 3074.
  EXPECT_EQ(caps, std::vector<int32_t>({1025, 2049, 2050, 3074}));
  EXPECT_EQ(a.ResolveAsInt("k1500"), 1500);

  // A step of 0 or below still makes room.
  for (int32_t g : {0, -5}) {
    TAssocArray z(nullptr);
    z.SetGranularity(g);
    z.Clear();
    EXPECT_EQ(z.Capacity(), 1);
    for (int i = 0; i < 10; ++i) z.Add(std::to_string(i), Variant(i));
    EXPECT_EQ(z.NumEntries(), 10);
    EXPECT_GE(z.Capacity(), 10);
    EXPECT_EQ(z.ResolveAsInt("7"), 7);
  }

  TAssocArray b(nullptr);
  b.SetDataID("id");
  b.Assign(&a);
  EXPECT_EQ(b.NumEntries(), 2050);
  // Assign takes over the entries but not the spare room, since the source has a capacity of 3074.
  // It also clears the identifier set before.
  EXPECT_EQ(b.Capacity(), 2050);
  EXPECT_EQ(b.DataID(), "");
  EXPECT_EQ(b.ResolveAsInt("K2050"), 2050);
}

// Random sequences of additions, removals and lookups against std::map.
TEST(AssocArray, MatchesModelUnderRandomOperations) {
  std::mt19937 rng(23);
  for (bool ignoreCase : {true, false}) {
    TAssocArray a(nullptr);
    a.SetIgnoreCase(ignoreCase);
    a.SetGranularity(3);
    std::map<std::string, int32_t> m;
    // One or two letters out of a-d and A-D make 72 possible keys, or 20 when case is ignored. So
    // few keys make replacements, removals and hits frequent.
    auto key = [&] {
      std::string k(1 + rng() % 2, 'a');
      for (char& c : k) c = static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 4);
      return k;
    };
    // Turns a key into the form the model stores it in, so that spellings differing in case meet
    // in one map entry. The cast to unsigned char is needed because std::tolower is undefined for
    // negative values.
    auto form = [&](std::string k) {
      if (ignoreCase)
        for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return k;
    };
    for (int step = 0; step < 3000; ++step) {
      const std::string k = key();
      switch (rng() % 4) {
        case 0: case 1: {
          const auto v = static_cast<int32_t>(rng() % 1000);
          a.Add(k, Variant(v));
          m[form(k)] = v;
          break;
        }
        case 2:
          EXPECT_EQ(a.Remove(k), m.erase(form(k)) == 1);
          break;
        default: {
          const auto it = m.find(form(k));
          EXPECT_EQ(a.ResolveAsInt(k), it == m.end() ? 0 : it->second);
          // A missing key reads as 0, which is also a possible stored value, so the Null check is
          // what tells the two apart.
          EXPECT_EQ(a.Resolve(k).IsNull(), it == m.end());
          break;
        }
      }
      ASSERT_EQ(a.NumEntries(), static_cast<int32_t>(m.size()));
    }
    std::set<std::string> keys;
    for (int32_t i = 1; i <= a.NumEntries(); ++i) keys.insert(a.Keys(i));
    // Equal sizes show that no key is listed twice in the array.
    EXPECT_EQ(keys.size(), m.size());
    for (const auto& [k, v] : m) EXPECT_EQ(a.ResolveAsInt(k), v);
  }
}

TEST(AssocArray, XmlRoundTrip) {
  TAssocArray a(nullptr);
  a.SetIgnoreCase(false);
  a.Add("Int", Variant(-42));
  a.Add("big", Variant(uint64_t{18446744073709551615ull}));
  a.Add("dbl", Variant(0.1));
  a.Add("sng", Variant(0.1f));
  a.Add("cur", Variant::Currency(-1234.5678));
  a.Add("date", Variant::DateTime(45000.25));
  a.Add("bool", Variant(false));
  a.Add("text", Variant("a<b & \"c\" 'd'>\r\n "));
  a.Add("ansi", Variant::AnsiStr("x"));
  a.Add("null", Variant::Null());
  a.Add("empty", Variant());
  a.Add("a key", Variant(int16_t{-7}));
  a.Add("", Variant(uint8_t{200}));
  TStringStream s;
  a.WriteToXMLStream(s, true, "first");
  a.WriteToXMLStream(s, false, "Second");
  const std::string text = s.DataString();
  EXPECT_EQ(text.substr(0, 40), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
  EXPECT_NE(text.find("<entry key=\"Int\" type=\"3\">-42</entry>"), std::string::npos);
  EXPECT_NE(text.find("type=\"6\">-1234.5678<"), std::string::npos);

  TAssocArray b(nullptr);
  b.Add("old", Variant(1));
  // Writing leaves the position at the end, so without this the read would find nothing.
  s.SetPosition(0);
  // The identifier is matched without regard to case or surrounding blanks, so " SECOND " finds
  // "Second" behind the first array. DataID then keeps the text as it was asked for.
  ASSERT_TRUE(b.ReadFromXMLStream(s, " SECOND "));
  EXPECT_EQ(b.DataID(), " SECOND ");
  ASSERT_EQ(b.NumEntries(), a.NumEntries());
  b.SetIgnoreCase(false);
  for (int32_t i = 1; i <= a.NumEntries(); ++i) {
    // b still ignored case while reading, yet the keys match exactly, so reading keeps their
    // capitals.
    EXPECT_EQ(b.Keys(i), a.Keys(i));
    const Variant x = a.Values(i), y = b.Values(i);
    EXPECT_EQ(y.VType(), x.VType()) << a.Keys(i);
    if (!x.IsNull()) {
      EXPECT_EQ(VarToStr(y), VarToStr(x)) << a.Keys(i);
    }
  }
  // Currency is a whole number of ten-thousandths, so -1234.5678 must come back as exactly
  // -12345678 units.
  EXPECT_EQ(b.Resolve("cur").CurrencyUnits(), -12345678);
  // The float nearest to 0.1 differs from the double 0.1, so the text has to carry enough digits
  // to restore the same float.
  EXPECT_EQ(b.Resolve("sng").AsDouble(), static_cast<double>(0.1f));
  EXPECT_TRUE(b.Resolve("old").IsNull());

  s.SetPosition(0);
  EXPECT_FALSE(b.ReadFromXMLStream(s, "third"));
  EXPECT_EQ(b.NumEntries(), a.NumEntries());

  // Arrays have no text form: refused before anything is written.
  TAssocArray c(nullptr);
  c.Add("arr", Variant::Array(0, 2));
  TStringStream t;
  EXPECT_THROW(c.WriteToXMLStream(t, true, "x"), EQELDStructError);
  EXPECT_EQ(t.Size(), 0);
}

TEST(AssocArray, XmlTruncatedInputIsRefused) {
  TAssocArray a(nullptr);
  a.Add("one", Variant(1));
  a.Add("two", Variant("2 < 3"));
  TStringStream s;
  a.WriteToXMLStream(s, true, "x");
  const std::string good = s.DataString();
  // 13 is the length of the closing tag, so end lies just behind it. Each shorter prefix lacks at
  // least the final ">" and must be refused, the empty one included.
  const size_t end = good.rfind("</assocarray>") + 13;
  for (size_t n = 0; n < end; ++n) {
    TAssocArray b(nullptr);
    b.Add("keep", Variant(1));
    TStringStream in(good.substr(0, n));
    EXPECT_FALSE(b.ReadFromXMLStream(in, "x")) << n;
    EXPECT_EQ(b.NumEntries(), 1);
  }
  TAssocArray b(nullptr);
  TStringStream whole(good);
  EXPECT_TRUE(b.ReadFromXMLStream(whole, "x"));
  EXPECT_EQ(b.NumEntries(), 2);
}

TEST(AssocArray, XmlDamagedInputChangesNothing) {
  // The cases are a wrong entry count, values that don't fit their type, a missing or unsupported
  // type, a foreign signature and empty text.
  const char* bad[] = {
      ("<assocarray sig=\"Qelvantor\" vers=\"1.0\" id=\"x\" entries=\"2\">"
       "<entry key=\"a\" type=\"3\">1</entry></assocarray>"),  // an entry missing
      "<assocarray sig=\"Qelvantor\" id=\"x\"><entry key=\"a\" type=\"3\">1.5</entry></assocarray>",
      "<assocarray sig=\"Qelvantor\" id=\"x\"><entry key=\"a\" type=\"17\">256</entry></assocarray>",
      "<assocarray sig=\"Qelvantor\" id=\"x\"><entry key=\"a\">1</entry></assocarray>",
      "<assocarray sig=\"Qelvantor\" id=\"x\"><entry key=\"a\" type=\"9\">1</entry></assocarray>",
      "<assocarray sig=\"Qelvantor\" id=\"x\"><entry key=\"a\" type=\"11\">yes</entry></assocarray>",
      "<assocarray sig=\"other\" id=\"x\"></assocarray>",
      "",
  };
  for (const char* text : bad) {
    TAssocArray a(nullptr);
    a.Add("keep", Variant(1));
    TStringStream s(text);
    EXPECT_FALSE(a.ReadFromXMLStream(s, "x")) << text;
    EXPECT_EQ(a.ResolveAsInt("keep"), 1);
  }
  TAssocArray a(nullptr);
  // The signature is compared without regard to case, the vers and entries attributes may be left
  // out, and a plus sign is accepted.
  TStringStream ok("<assocarray sig=\"QELVANTOR\" id=\"x\"><entry key=\"A\" type=\"3\">+5</entry></assocarray>");
  ASSERT_TRUE(a.ReadFromXMLStream(ok, "X"));
  EXPECT_EQ(a.Keys(1), "A");
  EXPECT_EQ(a.ResolveAsInt("a"), 5);
}

TEST(AssocArray, AddXMLAttributes) {
  TAssocArray a(nullptr);
  // The result is the number of attributes read. Entities are decoded and a value may stand
  // without quotes.
  EXPECT_EQ(a.AddXMLAttributes(" Width=\"12\" name=\"a &amp; b\" flag=on "), 3);
  EXPECT_EQ(a.ResolveAsInt("width"), 12);
  EXPECT_EQ(a.ResolveAsString("name"), "a & b");
  EXPECT_EQ(a.ResolveAsString("FLAG"), "on");
  EXPECT_EQ(a.AddXMLAttributes(""), 0);
  for (const char* bad : {"a", "a=\"x", "=1", "a=1=2", "a=\"1\"b=2", "a b=1", "a="}) {
    EXPECT_EQ(a.AddXMLAttributes(bad), -1) << bad;
  }
  // Malformed text adds nothing, even where a complete pair comes first, as in a="1"b=2.
  EXPECT_EQ(a.NumEntries(), 3);
}
