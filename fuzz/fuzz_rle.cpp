// The run-length coder: any bytes encoded piece by piece and drained in chunks
// of any size decode to themselves, the code never grows beyond three bytes a
// byte, and decoding any bytes gives at most 255 bytes for each.
#include <string>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "fuzz/FuzzSupport.h"

using namespace qel;

namespace {

// Everything the coder holds, taken through GetResult while it reports a full
// chunk and then through Finish.
void Drain(TRLEncoder& R, std::vector<uint8_t>& Out, bool Finish) {
  std::vector<uint8_t> chunk(static_cast<size_t>(R.BufLeng()));
  while (R.GetResult(chunk)) Out.insert(Out.end(), chunk.begin(), chunk.end());
  if (!Finish) return;
  for (int32_t n; (n = R.Finish(chunk)) > 0;) {
    Out.insert(Out.end(), chunk.begin(), chunk.begin() + n);
    if (n < R.BufLeng()) break;
  }
  FUZZ_CHECK(R.BytesBuffered() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int32_t bufLeng = in.Small(1, 255);
  const size_t piece = in.Small(1, 64);
  const std::string_view text = in.Rest();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());

  TRLEncoder r(nullptr);
  r.SetBufLeng(bufLeng);
  std::vector<uint8_t> code;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const auto part = bytes.subspan(at, std::min(piece, bytes.size() - at));
    if (r.Encode(part, static_cast<int32_t>(part.size()))) Drain(r, code, false);
  }
  Drain(r, code, true);
  FUZZ_CHECK(code.size() <= 3 * bytes.size() + 3);

  TRLEncoder d(nullptr);
  d.SetBufLeng(bufLeng);
  std::vector<uint8_t> plain;
  for (uint8_t b : code)
    if (d.Decode(b)) Drain(d, plain, false);
  Drain(d, plain, true);
  FUZZ_CHECK(std::vector<uint8_t>(bytes.begin(), bytes.end()) == plain);

  // any bytes decode (Finish without a byte decoded would close an encoding)
  d.Reset();
  std::vector<uint8_t> any;
  for (uint8_t b : bytes)
    if (d.Decode(b)) Drain(d, any, false);
  if (!bytes.empty()) Drain(d, any, true);
  FUZZ_CHECK(any.size() <= 255 * bytes.size());
  return 0;
}
