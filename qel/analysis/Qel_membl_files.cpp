// The learner's model files: XML text and binary.  Both readers work on
// temporaries and change the learner only when the whole file was good.

#include <algorithm>
#include <cstring>
#include <optional>

#include "qel/analysis/Qel_membl.h"
#include "qel/analysis/detail/DataTable.h"
#include "qel/analysis/detail/NoMemory.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/core/detail/Entry.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {

constexpr std::string_view BinHeader = "TMemBasedLearner/Quarlin";
constexpr int32_t LabelLines = 150;

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string Element(std::string_view Tag, std::string_view Text) {
  std::string r;
  r.append("<").append(Tag).append(">").append(EncodeXMLEntities(Text)).append("</").append(Tag).append(">");
  return r;
}

// ---- binary writing ----

class TBinWriter {
 public:
  void Int32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) FBuf.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  }
  void Double(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) FBuf.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  }
  void Byte(uint8_t v) { FBuf.push_back(static_cast<char>(v)); }
  void StringLine(std::string_view s) {
    Int32(static_cast<int32_t>(s.size()));
    FBuf.append(s).append("\r\n");
  }
  // A line without a count cannot carry control characters (the reader drops
  // them, and a line end would split it).
  void LabelLine(std::string_view s) {
    for (char c : s)
      if (static_cast<unsigned char>(c) >= 32 || c == '\t') FBuf.push_back(c);
    FBuf.append("\r\n");
  }
  const std::string& Buffer() const { return FBuf; }

 private:
  std::string FBuf;
};

// ---- binary reading: every read checks the bytes left ----

class TBinReader {
 public:
  explicit TBinReader(std::string Data) : FData(std::move(Data)) {}
  int64_t Left() const { return static_cast<int64_t>(FData.size()) - FPos; }
  bool Int32(int32_t& v) {
    if (Left() < 4) return false;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(FData[FPos + i])) << (8 * i);
    FPos += 4;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool Double(double& v) {
    if (Left() < 8) return false;
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(static_cast<unsigned char>(FData[FPos + i])) << (8 * i);
    FPos += 8;
    std::memcpy(&v, &u, 8);
    return true;
  }
  bool Byte(uint8_t& v) {
    if (Left() < 1) return false;
    v = static_cast<uint8_t>(FData[FPos++]);
    return true;
  }
  // A count, exactly that many bytes, then CR LF.
  bool StringLine(std::string& s) {
    int32_t n;
    if (!Int32(n) || n < 0 || Left() < int64_t{n} + 2) return false;
    s.assign(FData, FPos, n);
    FPos += n;
    if (FData[FPos] != '\r' || FData[FPos + 1] != '\n') return false;
    FPos += 2;
    return true;
  }
  // Up to the next CR LF; control characters other than the tab dropped.
  bool LabelLine(std::string& s) {
    const size_t e = FData.find("\r\n", FPos);
    if (e == std::string::npos) return false;
    s.clear();
    for (size_t i = FPos; i < e; ++i)
      if (static_cast<unsigned char>(FData[i]) >= 32 || FData[i] == '\t') s.push_back(FData[i]);
    FPos = static_cast<int64_t>(e) + 2;
    return true;
  }

 private:
  std::string FData;
  int64_t FPos = 0;
};

}  // namespace

// ---- XML ---------------------------------------------------------------------------------

void TMemBasedLearner::StoreModelXML(const std::string& FName, const std::string& DataID) const {
  detail::Entry(this, [&] {
    TTextFile f(FName);
    f.Rewrite();
    f.WriteLn("<?xml version=\"1.0\"?>");
    f.WriteLn("<membasedlearner sig=\"Qelvantor\" vers=\"1.000\" id=\"" + EncodeXMLEntities(DataID) + "\">");
    f.WriteLn("<!-- TMemBasedLearner / Quarlin -->");
    f.WriteLn(Element("comment", FComment));
    f.WriteLn(Element("modelname", FModelName));
    f.WriteLn(Element("numnnb", std::to_string(FNumNearestNb)));
    auto name = [](auto& table, int v) { return v < static_cast<int>(table.size()) ? Lower(table[v]) : std::string(); };
    f.WriteLn(Element("distmode", name(MBLDistModeID, FDistMode)));
    f.WriteLn(Element("scaling", name(MBLScalingModeID, FScalingMode)));
    f.WriteLn(Element("locmodel", name(MBLLocalModelID, FLocModel)));
    f.WriteLn("<modeldata>");
    FModelData->WriteToOpenXMLFile(f, false, 10, "MBLModel");
    f.WriteLn("</modeldata>");
    f.WriteLn("</membasedlearner>");
    f.Close();
  });
}

int32_t TMemBasedLearner::ProcessXmlTag(TMBLxmlTags xmlTag, std::string_view, std::string_view Text,
                                        std::string_view, int32_t) {
  return detail::Entry(this, [&]() -> int32_t {
    auto index = [&](const auto& table) { return StringIx(Text, false, table) - 1; };
    switch (xmlTag) {
      case TMBLxmlTags::xmlMBLId: break;
      case TMBLxmlTags::xmlComment: FComment = Text; break;
      case TMBLxmlTags::xmlModelName: FModelName = Text; break;
      case TMBLxmlTags::xmlModelData: {
        int32_t start = 1;
        if (!FModelData->ReadFromXMLString(Text, start, "")) return -1;
        break;
      }
      case TMBLxmlTags::xmlDistMode:
        if (const int32_t i = index(MBLDistModeID); i >= 0 && i <= 2) FDistMode = static_cast<TMBLDistMode>(i);
        break;
      case TMBLxmlTags::xmlSclMode:
        if (const int32_t i = index(MBLScalingModeID); i >= 0 && i <= 1) FScalingMode = static_cast<TMBLScalingMode>(i);
        break;
      case TMBLxmlTags::xmlLocalModel:
        if (const int32_t i = index(MBLLocalModelID); i >= 0 && i <= 3) FLocModel = static_cast<TMBLLocalModel>(i);
        break;
      case TMBLxmlTags::xmlNumNNb:
        // Used as the neighbour count of a list of 100.
        FNumNearestNb = std::clamp(StrToInt(Trim(Text)), 1, 100);
        break;
      default: return -1;
    }
    return 0;
  });
}

int32_t TMemBasedLearner::LoadModelXML(const std::string& FName, std::string& DataId) {
  return detail::Entry(this, [&]() -> int32_t {
    DataId.clear();
    TTextFile f(FName);
    f.Reset();
    f.ReadLn();
    const std::span<const std::string_view> tags(MBLxmlTagNames.data(), MBLxmlTagNames.size());
    const auto last = static_cast<int32_t>(MBLxmlTagNames.size() - 1);
    std::string attr, content;
    bool found = false, complete = false;
    while (!f.Eof()) {
      if (ReadNextTagInTextFile(f, tags, attr, content, complete) == 0) {
        found = true;
        break;
      }
    }
    f.Close();
    if (!found || !complete) return -1;  // no root element, or one cut off by the end of the file

    std::string id = ScanForXMLAttrib(attr, "id");
    if (id.empty()) {  // the plain rule: the last blank-separated part with "id="
      TOpenStringArray parts;
      const int32_t n = Tokenize(attr, " ", parts);
      for (int32_t i = 0; i < n && i < static_cast<int32_t>(parts.size()); ++i) {
        const auto p = parts[i].find("id=");
        if (p == std::string::npos) continue;
        std::string v = parts[i].substr(p + 3);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        id = v;
      }
    }
    // The settings go to a scratch learner first; this one changes on success.
    TMemBasedLearner scratch(nullptr);
    scratch.FComment = FComment;
    scratch.FModelName = FModelName;
    scratch.FNumNearestNb = FNumNearestNb;
    scratch.FDistMode = FDistMode;
    scratch.FScalingMode = FScalingMode;
    scratch.FLocModel = FLocModel;
    int32_t start = 1;
    std::string a, text;
    bool ok = false;
    while (true) {
      const int32_t before = start;
      const int32_t tag = ReadNextTagInString(content, start, tags, a, text, complete);
      if (!complete || tag < 0 || tag >= last) break;
      if (scratch.ProcessXmlTag(static_cast<TMBLxmlTags>(tag), a, text, "", 8) != 0) break;
      if (tag == static_cast<int32_t>(TMBLxmlTags::xmlModelData)) {
        ok = true;
        break;
      }
      if (start <= before) break;
    }
    if (!ok) return -1;
    // The commit allocates nothing: only the table's events can raise.
    FComment.swap(scratch.FComment);
    FModelName.swap(scratch.FModelName);
    FNumNearestNb = scratch.FNumNearestNb;
    FDistMode = scratch.FDistMode;
    FScalingMode = scratch.FScalingMode;
    FLocModel = scratch.FLocModel;
    DataId.swap(id);
    FModelData->TakeContents(*scratch.FModelData, false);
    return 0;
  });
}

// ---- binary --------------------------------------------------------------------------------

void TMemBasedLearner::StoreModelBin(const std::string& FName, const std::string& DataID) const {
  detail::Entry(this, [&] {
    TBinWriter w;
    const TDataTable& t = *FModelData;
    w.StringLine(BinHeader);
    w.StringLine("vers=1.000");
    w.StringLine("DataID=" + DataID);
    w.StringLine(FComment);
    w.StringLine(FModelName);
    w.Int32(FNumNearestNb);
    w.Int32(FDistMode);
    w.Int32(FScalingMode);
    w.Int32(FLocModel);
    w.StringLine(t.Comment());
    const int32_t nc = t.NrOfColumns(), nr = t.NrOfRows();
    w.Int32(nc);
    w.Int32(nr);
    w.Int32(LabelLines);
    for (int32_t c = 1; c <= nc; ++c) {
      const TMScaleType st = t.MScaleType(c);
      w.Int32(st);
      if (st == stNominal || st == stOrdinal)
        for (int32_t k = 1; k <= LabelLines; ++k) w.LabelLine(t.NominalID(c, k));
    }
    // Without outer blanks (character 32 only): the counted lines keep every
    // other byte, control characters included.
    for (int32_t c = 1; c <= nc; ++c) w.StringLine(StripLTBlanks(t.ColName(c)));
    for (int32_t r = 1; r <= nr; ++r) w.StringLine(StripLTBlanks(t.RowName(r)));
    for (int32_t c = 1; c <= nc; ++c) w.Int32(t.ColAttrib(c));
    for (int32_t r = 1; r <= nr; ++r) w.Int32(t.RowAttrib(r));
    for (int32_t r = 1; r <= nr; ++r)
      for (int32_t c = 1; c <= nc; ++c) w.Double(t.Elem(c, r));
    for (int32_t r = 1; r <= nr; ++r)
      for (int32_t c = 1; c <= nc; ++c) w.Byte(t.CellState(c, r));
    TFileStream out(FName, fmCreate);
    out.WriteBuffer(w.Buffer().data(), static_cast<int64_t>(w.Buffer().size()));
  });
}

int32_t TMemBasedLearner::LoadModelBin(const std::string& FName, std::string& DataId) {
  return detail::Entry(this, [&]() -> int32_t {
    std::string bytes;
    try {
      TFileStream in(FName, fmOpenRead);
      const int64_t size = in.Size();
      bytes.resize(static_cast<size_t>(size));
      if (size > 0) in.ReadBuffer(bytes.data(), size);
    } catch (const Exception&) {
      return -2;  // no file, or it cannot be read
    }
    TBinReader r(std::move(bytes));
    std::string line;
    if (!r.StringLine(line) || line != BinHeader) return -1;

    // Everything into temporaries first.
    std::string version, idLine, comment, modelName, tableComment;
    int32_t nnb, dist, scale, local, nc, nr, nl;
    if (!r.StringLine(version) || !r.StringLine(idLine) || !r.StringLine(comment) || !r.StringLine(modelName) ||
        !r.Int32(nnb) || !r.Int32(dist) || !r.Int32(scale) || !r.Int32(local) || !r.StringLine(tableComment) ||
        !r.Int32(nc) || !r.Int32(nr) || !r.Int32(nl))
      return -2;
    if (nnb < 1 || nnb > 100 || dist < 0 || dist > 2 || scale < 0 || scale > 1 || local < 0 || local > 3) return -2;
    // Each column needs its scale, name and attribute (14 bytes), each row its
    // name and attribute (10), each cell a value and a state (9): refuse sizes
    // the file cannot hold.  Each count is held against the bytes left first, so
    // that the products below stay far inside 64 bits.
    if (nc < 1 || nr < 1 || nl < 0) return -2;
    const int64_t left = r.Left();
    if (nc > left / 14 || nr > left / 10) return -2;
    const int64_t headers = int64_t{nc} * 14 + int64_t{nr} * 10;
    if (headers > left || int64_t{nc} * nr > (left - headers) / 9) return -2;
    // The model table is built aside: the learner's changes only once the
    // whole file was good.
    TDataTable tmp(nullptr);
    tmp.SetComment(tableComment);
    tmp.Resize(nc, nr);
    for (int32_t c = 1; c <= nc; ++c) {
      int32_t st;
      if (!r.Int32(st) || st < stUnknown || st > stRatio) return -2;
      tmp.SetMScaleType(c, static_cast<TMScaleType>(st));
      if (st != stNominal && st != stOrdinal) continue;
      for (int32_t k = 1; k <= nl; ++k) {
        if (!r.LabelLine(line)) return -2;
        if (k <= LabelLines && !line.empty()) tmp.SetNominalID(c, k, line);
      }
    }
    for (int32_t c = 1; c <= nc; ++c) {
      if (!r.StringLine(line)) return -2;
      tmp.SetColName(c, line);
    }
    for (int32_t i = 1; i <= nr; ++i) {
      if (!r.StringLine(line)) return -2;
      tmp.SetRowName(i, line);
    }
    int32_t a;
    for (int32_t c = 1; c <= nc; ++c) {
      if (!r.Int32(a)) return -2;
      tmp.SetColAttrib(c, a);
    }
    for (int32_t i = 1; i <= nr; ++i) {
      if (!r.Int32(a)) return -2;
      tmp.SetRowAttrib(i, a);
    }
    {
      // Nobody listens to the scratch table: its cells go in without events.
      const TDataTable::THookPause pause(tmp);
      TMatrix& m = *tmp.NumericData();
      double x;
      for (int32_t i = 1; i <= nr; ++i)
        for (int32_t c = 1; c <= nc; ++c) {
          if (!r.Double(x)) return -2;
          m.SetVal(c, i, x);
        }
      uint8_t st;
      for (int32_t i = 1; i <= nr; ++i)
        for (int32_t c = 1; c <= nc; ++c) {
          if (!r.Byte(st)) return -2;
          tmp.PutCellState(c, i, st);
        }
    }

    // The whole file was good: commit, with the scaling parameters left alone
    // (OnChange is the learner's own and goes back on every way out, also when
    // the application's handler of another event ends the thread).
    std::string id = idLine;
    const std::string low = Lower(idLine);
    if (const auto p = low.find("dataid="); p != std::string::npos) id.erase(p, 7);
    // The commit allocates nothing: only the table's events can raise.
    FComment.swap(comment);
    FModelName.swap(modelName);
    FNumNearestNb = nnb;
    FDistMode = static_cast<TMBLDistMode>(dist);
    FScalingMode = static_cast<TMBLScalingMode>(scale);
    FLocModel = static_cast<TMBLLocalModel>(local);
    DataId.swap(id);
    struct TRehook {
      TMemBasedLearner& L;
      ~TRehook() { L.Hook(); }
    } rehook{*this};
    FModelData->OnChange = nullptr;
    FModelData->TakeContents(tmp, false);
    return 0;
  });
}

}  // namespace qel
