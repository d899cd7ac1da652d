// Base64, the ASCII85 variant and uuencoding: every text decodes without harm,
// the decoders give the same bytes and status whatever the read sizes and
// wherever their input blocks end (made a few characters long, so that block
// ends fall inside the text), and every byte string survives encoding.
#include <algorithm>
#include <string>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/DStruct.h"
#include "fuzz/FuzzSupport.h"

using namespace qel;
using qelfuzz::StreamText;
using qelfuzz::TTrickleStream;

namespace {

using TCoder = int32_t (*)(TStream&, TStream&);

struct TDecoded {
  int32_t Result;
  std::string Bytes;
  int64_t Position;  // of the input afterwards
};

TDecoded Decode(TCoder Coder, std::string_view Text, int64_t Chunk) {
  TTrickleStream in(Text, Chunk);
  TMemoryStream out;
  const int32_t r = Coder(in, out);
  return {r, StreamText(out), in.Position()};
}

std::string Encode(void (*Coder)(TStream&, TStream&, bool), std::string_view Bytes, bool LineBreaks) {
  TTrickleStream in(Bytes, 1 << 20);
  TMemoryStream out;
  Coder(in, out, LineBreaks);
  return StreamText(out);
}

// Decoding with input blocks of a few characters gives what one 64 KiB block
// gives, so a group cut by a block end decodes as any other.
void CheckBlocks(TCoder Coder, const TDecoded& Whole, std::string_view Text, size_t BlockChars, int64_t Chunk) {
  struct TRestoreBlock {
    size_t Saved = detail::DecodeBlockChars;
    ~TRestoreBlock() { detail::DecodeBlockChars = Saved; }
  } restore;
  detail::DecodeBlockChars = BlockChars;
  const TDecoded d = Decode(Coder, Text, Chunk);
  FUZZ_CHECK(d.Result == Whole.Result && d.Bytes == Whole.Bytes && d.Position == Whole.Position);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int64_t chunk = in.Small(1, 64);
  const size_t block = in.Small(1, 64);
  const bool lineBreaks = in.Bool();
  const std::string_view text = in.Rest();

  // Base64
  const TDecoded b64 = Decode(DecodeBase64, text, 1 << 20);
  FUZZ_CHECK(b64.Result == 0 || b64.Result == -1);
  FUZZ_CHECK(b64.Bytes.size() <= text.size() / 4 * 3 + 2);
  FUZZ_CHECK(b64.Position >= 0 && b64.Position <= static_cast<int64_t>(text.size()));
  const TDecoded b64t = Decode(DecodeBase64, text, chunk);
  FUZZ_CHECK(b64t.Result == b64.Result && b64t.Bytes == b64.Bytes && b64t.Position == b64.Position);
  CheckBlocks(DecodeBase64, b64, text, block, chunk);
  const std::string e64 = Encode(EncodeBase64, text, lineBreaks);
  FUZZ_CHECK(e64.size() == (text.size() + 2) / 3 * 4 + (lineBreaks ? (text.size() + 44) / 45 * 2 : 0));
  const TDecoded r64 = Decode(DecodeBase64, e64, chunk);
  FUZZ_CHECK(r64.Result == 0 && r64.Bytes == text);

  // ASCII85: 'z' is four zero bytes
  const TDecoded a85 = Decode(DecodeASCII85, text, 1 << 20);
  FUZZ_CHECK(a85.Result == 0 || a85.Result == -1 || a85.Result == -2);
  FUZZ_CHECK(a85.Position >= 0 && a85.Position <= static_cast<int64_t>(text.size()));
  const TDecoded a85t = Decode(DecodeASCII85, text, chunk);
  FUZZ_CHECK(a85t.Result == a85.Result && a85t.Bytes == a85.Bytes && a85t.Position == a85.Position);
  CheckBlocks(DecodeASCII85, a85, text, block, chunk);
  const std::string e85 = Encode(EncodeASCII85, text, lineBreaks);
  FUZZ_CHECK(e85.size() >= 2 && e85.compare(e85.size() - 2, 2, "~>") == 0);
  const TDecoded r85 = Decode(DecodeASCII85, e85, chunk);
  FUZZ_CHECK(r85.Result == 0 && r85.Bytes == text && r85.Position == static_cast<int64_t>(e85.size()) - 1);

  // uuencoding
  try {
    // each line gives the count its length character names (at most 63),
    // characters missing at its end counting as zeros
    const std::string bytes = UUDecodeStr(text);
    FUZZ_CHECK(bytes.size() <= 63 * (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1));
  } catch (const EQELStringlError&) {
  }
  const std::string uu = UUEncodeStr(text);
  for (char c : uu) FUZZ_CHECK((c > ' ' && c <= '`') || c == '\r' || c == '\n');
  FUZZ_CHECK(UUDecodeStr(uu) == text);
  FUZZ_CHECK(UUDecodeStr("begin 644 x\r\n" + uu + "end\r\n") == text);
  return 0;
}
