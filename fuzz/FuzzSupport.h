// What every fuzz target shares: a check that stops the run (libFuzzer keeps
// the input that made it fail), a reader that turns the input bytes into
// parameters, and a scratch file for the readers that take file names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "qel/platform/Streams.h"
#include "qel/platform/tests/TempDir.h"

namespace qelfuzz {

[[noreturn]] inline void CheckFailed(const char* What, const char* File, int Line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", File, Line, What);
  std::abort();
}

#define FUZZ_CHECK(cond) ((cond) ? void(0) : ::qelfuzz::CheckFailed(#cond, __FILE__, __LINE__))

// Parameters first, from the front of the input; the rest is the text under
// test.  Past the end every value is 0.
class TInput {
 public:
  TInput(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

  uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  bool Bool() { return Byte() & 1; }
  int32_t Int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{Byte()} << (8 * i);
    return static_cast<int32_t>(v);
  }
  uint64_t UInt64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{Byte()} << (8 * i);
    return v;
  }
  double Double() {
    const uint64_t bits = UInt64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // A small number in Lo..Hi from one byte.
  int32_t Small(int32_t Lo, int32_t Hi) { return Lo + Byte() % (Hi - Lo + 1); }
  // The next N bytes (fewer at the end).
  std::string_view Take(size_t N) {
    N = std::min(N, FSize - FPos);
    const std::string_view s(reinterpret_cast<const char*>(FData) + FPos, N);
    FPos += N;
    return s;
  }
  // Text up to the next NUL byte (consumed), or to the end.
  std::string_view Field() {
    const char* p = reinterpret_cast<const char*>(FData) + FPos;
    const void* nul = std::memchr(p, 0, FSize - FPos);
    const size_t n = nul ? static_cast<const char*>(nul) - p : FSize - FPos;
    FPos += n + (nul ? 1 : 0);
    return {p, n};
  }
  std::string_view Rest() { return Take(FSize - FPos); }
  size_t Left() const { return FSize - FPos; }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// A memory stream that hands out at most Chunk bytes per Read, as a pipe or a
// slow device may: readers must give the same results as on one large read.
class TTrickleStream : public qel::TMemoryStream {
 public:
  TTrickleStream(std::string_view Bytes, int64_t Chunk) : FChunk(std::max<int64_t>(Chunk, 1)) {
    WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    SetPosition(0);
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    return TMemoryStream::Read(Buffer, std::min(Count, FChunk));
  }

 private:
  int64_t FChunk;
};

inline std::string StreamText(const qel::TMemoryStream& S) {
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

// A file in a scratch folder that lives as long as the process.
inline std::string ScratchFile(std::string_view Name, std::string_view Bytes) {
  static TTempDir dir;
  return dir.Make(Name, Bytes);
}

}  // namespace qelfuzz
