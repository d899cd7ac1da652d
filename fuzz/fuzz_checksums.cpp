// CRC-16, CRC-32 and SHA-1: the processor-specific kernels give what the
// portable ones give, a checksum fed piece by piece equals the one over the
// whole, and the string, stream and file forms agree.
#include <string>

#include "qel/core/Qel_dstruct.h"
#include "fuzz/FuzzSupport.h"
#include "qel/platform/Cpu.h"

using namespace qel;

namespace {

// One set of results over the same bytes, each checksum held in two forms; the entry point fills
// one set with the default kernels and one with the portable ones, then compares within and across
// the sets.
struct TSums {
  uint32_t Crc32;
  uint32_t Crc32Pieces;
  TSHACode Sha;
  TSHACode ShaStream;
};

// Cut must not exceed Bytes.size(), since first and subspan split the span there.
TSums Compute(std::span<const uint8_t> Bytes, size_t Cut, int64_t Chunk) {
  TSums r;
  r.Crc32 = CRC32ofBuffer(Bytes, static_cast<int32_t>(Bytes.size()));
  // UpdateCRC32 passes on the raw register, so the start value goes in once and the complement is
  // taken only after the second piece.
  const uint32_t reg = UpdateCRC32(UpdateCRC32(0xFFFFFFFF, Bytes.first(Cut)), Bytes.subspan(Cut));
  r.Crc32Pieces = ~reg;
  const std::string_view text(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
  r.Sha = SHA1FromString(text);
  qelfuzz::TTrickleStream s(text, Chunk);
  r.ShaStream = SHA1FromStream(s);
  // A digest that left part of the stream unread fails here.
  FUZZ_CHECK(s.Position() == s.Size());
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int64_t chunk = in.Small(1, 200);
  const int32_t numBytes = in.Int32();
  const std::string_view text = in.Rest();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // The modulus size + 1 lets the cut fall at either end too: 10 bytes and chunk 25 give 25 % 11 =
  // 3, pieces of 3 and 7 bytes.
  const size_t cut = bytes.empty() ? 0 : static_cast<size_t>(chunk) % (bytes.size() + 1);

  const TSums fast = Compute(bytes, cut, chunk);
  TSums plain;
  {
    // Lives only in this block, so the later checks run on the default kernels again.
    TForcePortableKernels portable;
    plain = Compute(bytes, cut, chunk);
  }
  FUZZ_CHECK(fast.Crc32 == plain.Crc32 && fast.Sha == plain.Sha);
  FUZZ_CHECK(fast.Crc32 == fast.Crc32Pieces && plain.Crc32 == plain.Crc32Pieces);
  FUZZ_CHECK(fast.Sha == fast.ShaStream && plain.Sha == plain.ShaStream);

  // byte by byte through the table step
  uint32_t reg = 0xFFFFFFFF;
  uint16_t crc16 = 0xFFFF;
  for (uint8_t b : bytes) {
    reg = CalcNextCRC32(b, reg);
    crc16 = CalcNextCRC16(b, crc16);
  }
  FUZZ_CHECK(~reg == fast.Crc32 || bytes.empty());
  // Unlike the CRC-32, this register is compared without a final complement.
  FUZZ_CHECK(crc16 == CRC16ofBuffer(bytes, static_cast<int32_t>(bytes.size()), crcCCITT));
  // a count beyond the buffer is clamped
  const size_t n = numBytes < 0 ? 0 : std::min<size_t>(static_cast<size_t>(numBytes), bytes.size());
  // A negative count means no bytes: over 10 bytes, -5 gives n = 0 and 300 gives n = 10.
  FUZZ_CHECK(CRC32ofBuffer(bytes, numBytes) == CRC32ofBuffer(bytes.first(n), static_cast<int32_t>(n)));
  FUZZ_CHECK(CRC16ofBuffer(bytes, numBytes, crcZModem) == CRC16ofBuffer(bytes.first(n), static_cast<int32_t>(n), crcZModem));

  const std::string file = qelfuzz::ScratchFile("sum.bin", text);
  FUZZ_CHECK(CalcCRC32ofFile(file) == fast.Crc32 && SHA1FromFile(file) == fast.Sha);
  const std::string hex = SHA1DigestToHex(fast.Sha);
  // The 20-byte digest gives two upper-case digits a byte.
  FUZZ_CHECK(hex.size() == 40 && hex.find_first_not_of("0123456789ABCDEF") == std::string::npos);
  return 0;
}
