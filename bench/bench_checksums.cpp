// CRC-32, SHA-1 and Base64 on 64 MB buffers, beside zlib and OpenSSL as
// yardsticks, and CRC-32 beside a plain vector read of the same buffer.  The
// "Portable" rows switch off the processor-specific kernels; CRC32Qel/Kernel:2
// forgoes the 512-bit folding only.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <zlib.h>

#include <immintrin.h>

#include <optional>
#include <string>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/Streams.h"

using namespace qel;

namespace {

// 67108864 bytes, small enough for the casts to int32_t, int and uInt below; so is the Base64
// text, about a third longer.
constexpr size_t kSize = 64u << 20;

// Made at the first call and then shared. Rows call it once before their loop so that filling the
// buffer is not timed.
const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> d = [] {
    std::vector<uint8_t> v(kSize);
    uint32_t x = 12345;
    for (auto& b : v) {
      // Unsigned arithmetic wraps modulo 2^32. The top byte is used because the low bits of such a
      // generator repeat after short periods.
      x = x * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(x >> 24);
    }
    return v;
  }();
  return d;
}

// One stream for all rows, and its position is shared with it: whoever reads it must first set the
// position to 0, as writing the data or an earlier row has moved it.
TMemoryStream& DataStream() {
  static TMemoryStream s = [] {
    TMemoryStream m;
    m.WriteBuffer(Data().data(), static_cast<int64_t>(kSize));
    return m;
  }();
  return s;
}

// Our encoding of the data, with or without line breaks.
const std::string& Encoded(bool lineBreaks) {
  // Slot 0 holds the text without line breaks, slot 1 the one with them. An empty slot means not
  // encoded yet, so each form is encoded once, at its first use.
  static std::string text[2];
  std::string& t = text[lineBreaks];
  if (t.empty()) {
    TMemoryStream out;
    DataStream().SetPosition(0);
    EncodeBase64(DataStream(), out, lineBreaks);
    t.assign(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
  }
  return t;
}

void CRC32Qel(benchmark::State& state) {
  Data();
  // Optionals, so that a guard is constructed only for the kernel asked for and then lives until
  // the function returns, over every iteration. Kernel 0 leaves both empty.
  std::optional<TForcePortableKernels> force;
  std::optional<TForgoCpuFeature> narrow;
  if (state.range(0) == 1) force.emplace();
  if (state.range(0) == 2) narrow.emplace(TCpuFeature::VPCLMULQDQ);
  for (auto _ : state) benchmark::DoNotOptimize(CRC32ofBuffer(Data(), static_cast<int32_t>(kSize)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
// Kernel 0: the best one, 1: portable, 2: the 128-bit folding
BENCHMARK(CRC32Qel)->ArgName("Kernel")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The yardstick of the CRC-32 kernels: a plain read of the same buffer with
// the widest vector loads the processor has (four registers xored together).
__attribute__((target("avx512f"))) uint64_t ReadAvx512(const uint8_t* p, size_t n) {
  // Four separate registers, so that a xor need not wait for the one just before it and the loads,
  // not a single chain of xors, set the pace.
  __m512i a = _mm512_setzero_si512(), b = a, c = a, d = a;
  // A tail shorter than 256 bytes would be left unread; kSize is 262144 whole blocks, so here
  // there is none.
  for (size_t i = 0; i + 256 <= n; i += 256) {
    a = _mm512_xor_si512(a, _mm512_loadu_si512(p + i));
    b = _mm512_xor_si512(b, _mm512_loadu_si512(p + i + 64));
    c = _mm512_xor_si512(c, _mm512_loadu_si512(p + i + 128));
    d = _mm512_xor_si512(d, _mm512_loadu_si512(p + i + 192));
  }
  alignas(64) uint64_t lanes[8];
  // Folding everything into the returned value makes every load count, so the compiler cannot drop
  // any. The aligned store needs the 64-byte alignment of lanes.
  _mm512_store_si512(lanes, _mm512_xor_si512(_mm512_xor_si512(a, b), _mm512_xor_si512(c, d)));
  uint64_t x = 0;
  for (uint64_t v : lanes) x ^= v;
  return x;
}

// The same read with 32-byte registers, 128 bytes a round. The target attribute lets this function
// alone use AVX2, so the caller must check the processor first.
__attribute__((target("avx2"))) uint64_t ReadAvx2(const uint8_t* p, size_t n) {
  __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
  for (size_t i = 0; i + 128 <= n; i += 128) {
    a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
    c = _mm256_xor_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
    d = _mm256_xor_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
  }
  const __m256i x = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
  return static_cast<uint64_t>(_mm256_extract_epi64(x, 0) ^ _mm256_extract_epi64(x, 1) ^ _mm256_extract_epi64(x, 2) ^
                               _mm256_extract_epi64(x, 3));
}

void VectorRead(benchmark::State& state) {
  Data();
  // Decides which of the two readers may be called: on a processor without the instructions the
  // call would end in an illegal instruction.
  const bool wide = CpuHasFeature(TCpuFeature::AVX512F);
  if (!wide && !CpuHasFeature(TCpuFeature::AVX2)) {
    state.SkipWithError("no AVX2");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(wide ? ReadAvx512(Data().data(), kSize) : ReadAvx2(Data().data(), kSize));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  state.SetLabel(wide ? "AVX-512" : "AVX2");
}
BENCHMARK(VectorRead)->Unit(benchmark::kMillisecond);

void CRC32Zlib(benchmark::State& state) {
  Data();
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, Data().data(), static_cast<uInt>(kSize)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(CRC32Zlib)->Unit(benchmark::kMillisecond);

void SHA1Qel(benchmark::State& state) {
  std::optional<TForcePortableKernels> force;
  if (state.range(0) != 0) force.emplace();
  // A view on the shared buffer, so building it copies none of the 64 MB.
  const std::string_view text(reinterpret_cast<const char*>(Data().data()), kSize);
  for (auto _ : state) benchmark::DoNotOptimize(SHA1FromString(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(SHA1Qel)->ArgName("Portable")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void SHA1QelStream(benchmark::State& state) {
  // Builds the stream, and with it the data, before the timing starts.
  DataStream();
  for (auto _ : state) {
    DataStream().SetPosition(0);
    benchmark::DoNotOptimize(SHA1FromStream(DataStream()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(SHA1QelStream)->Unit(benchmark::kMillisecond);

void SHA1OpenSSL(benchmark::State& state) {
  // Room for the largest digest OpenSSL knows; SHA-1 fills 20 bytes of it.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_Digest(Data().data(), kSize, md, &len, EVP_sha1(), nullptr);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(SHA1OpenSSL)->Unit(benchmark::kMillisecond);

// Stream to stream, into an output stream whose memory is already in place.
void Base64EncodeQel(benchmark::State& state) {
  const bool lineBreaks = state.range(0) != 0;
  DataStream();
  TMemoryStream out;
  // Base64 turns 3 bytes into 4 characters, about 89.5 million here; twice the input leaves ample
  // room for the line breaks too.
  out.SetSize(static_cast<int64_t>(kSize) * 2);
  for (auto _ : state) {
    DataStream().SetPosition(0);
    // Both streams go back to the start, so each iteration encodes the whole input and overwrites
    // the same output instead of appending to it.
    out.SetPosition(0);
    EncodeBase64(DataStream(), out, lineBreaks);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(Base64EncodeQel)->ArgName("LineBreaks")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void Base64EncodeOpenSSL(benchmark::State& state) {
  Data();
  // 22369621 whole groups give 89478484 characters; the one byte left over needs 4 more and
  // EVP_EncodeBlock adds a terminating zero, 89478489 in all. The 8 extra bytes cover that.
  std::vector<unsigned char> out(kSize / 3 * 4 + 8);
  for (auto _ : state) benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), Data().data(), static_cast<int>(kSize)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(Base64EncodeOpenSSL)->Unit(benchmark::kMillisecond);

// Bytes processed count the decoded bytes, as for encoding.
void Base64DecodeQel(benchmark::State& state) {
  TMemoryStream in, out;
  // Encoded by the library itself, outside the timed loop.
  const std::string& text = Encoded(state.range(0) != 0);
  in.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  out.SetSize(static_cast<int64_t>(kSize));
  for (auto _ : state) {
    in.SetPosition(0);
    out.SetPosition(0);
    benchmark::DoNotOptimize(DecodeBase64(in, out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(Base64DecodeQel)->ArgName("LineBreaks")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void Base64DecodeOpenSSL(benchmark::State& state) {
  // Without line breaks, because EVP_DecodeBlock expects an unbroken run of groups of four;
  // compare it with LineBreaks:0 of the row above.
  const std::string& text = Encoded(false);
  // EVP_DecodeBlock writes 3 bytes for every group, padding included: 22369622 groups give
  // 67108866 bytes, 2 more than kSize, so the buffer must be larger than the data.
  std::vector<unsigned char> out(kSize + 8);
  for (auto _ : state)
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(Base64DecodeOpenSSL)->Unit(benchmark::kMillisecond);

}  // namespace
