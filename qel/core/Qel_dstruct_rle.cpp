// The run-length encoder.  The output buffer is a byte vector with a read and a
// write end; it is compacted before it grows, so taking chunks out never moves
// more than one buffer's worth of bytes.
#include <algorithm>
#include <cstring>
#include <new>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/detail/Entry.h"
#include "qel/core/detail/NoMemory.h"

namespace qel {

TRLEncoder::TRLEncoder(TComponent* AOwner) {
  detail::Entry(this, [&] {
    Reserve(0);
    JoinOwner(AOwner);
  });
}

// Called per byte by Decode: only the growth opens the entry.

void TRLEncoder::Reserve(size_t n) {
  if (FBuffer.size() - FTail >= n && !FBuffer.empty()) return;
  if (FHead > 0) {
    std::memmove(FBuffer.data(), FBuffer.data() + FHead, FTail - FHead);
    FTail -= FHead;
    FHead = 0;
  }
  const size_t need = std::max(FTail + n, 4 * static_cast<size_t>(FBufLeng));
  if (need <= FBuffer.size()) return;
  detail::Entry(this, [&] { FBuffer.resize(std::max(need, FBuffer.size() + FBuffer.size() / 2)); });
}

void TRLEncoder::Append(const uint8_t* p, size_t n) {
  Reserve(n);
  std::memcpy(FBuffer.data() + FTail, p, n);
  FTail += n;
}

void TRLEncoder::AppendRun(uint8_t Count, uint8_t B) {
  const uint8_t item[3] = {FLeadInByte, Count, B};
  Append(item, 3);
}

void TRLEncoder::SetBufLeng(int32_t Value) { FBufLeng = std::max(Value, 1); }

void TRLEncoder::Reset() {
  FHead = FTail = 0;
  FCount = 0;
  FLastB = 0;
  FDecodeSt = rlData;
  FDecoding = false;
  FClosed = false;
}

// The pending run when a different byte arrives: short runs of ordinary bytes
// stay literal, everything else becomes a run item.
void TRLEncoder::FlushPending() {
  if (FCount == 0) return;
  if (FCount <= 2 && FLastB != FLeadInByte) {
    const uint8_t lit[2] = {FLastB, FLastB};
    Append(lit, FCount);
  } else {
    AppendRun(FCount, FLastB);
  }
}

bool TRLEncoder::Encode(std::span<const uint8_t> InBuf, int32_t NumBytes) {
  return detail::Entry(this, [&]() -> bool {
    FDecoding = false;
    FClosed = false;
    const size_t n = std::min(static_cast<size_t>(std::max(NumBytes, 0)), InBuf.size());
    constexpr size_t kBlock = 65536;
    for (size_t i = 0; i < n; ++i) {
      // Each input byte adds at most three output bytes.
      if (i % kBlock == 0) Reserve(3 * std::min(kBlock, n - i) + 3);
      const uint8_t x = InBuf[i];
      if (FCount == 0) {
        FCount = 1;
        FLastB = x;
      } else if (x == FLastB) {
        if (++FCount == 255) {
          AppendRun(255, x);
          FCount = 0;
        }
      } else {
        FlushPending();
        FCount = 1;
        FLastB = x;
      }
    }
    return BytesBuffered() >= FBufLeng;
  });
}

bool TRLEncoder::Decode(uint8_t InByte) {
  FDecoding = true;
  switch (FDecodeSt) {
    case rlData:
      if (InByte == FLeadInByte) FDecodeSt = rlLeadin;
      else Append(&InByte, 1);
      break;
    case rlLeadin:
      FCount = InByte;
      FDecodeSt = rlCnt;
      break;
    case rlCnt:
      Reserve(FCount);
      std::memset(FBuffer.data() + FTail, InByte, FCount);
      FTail += FCount;
      FCount = 0;
      FDecodeSt = rlData;
      break;
  }
  return BytesBuffered() >= FBufLeng;
}

bool TRLEncoder::GetResult(std::span<uint8_t> OutBuf) {
  const auto chunk = static_cast<size_t>(FBufLeng);
  if (static_cast<size_t>(BytesBuffered()) < chunk || OutBuf.size() < chunk) return false;
  std::memcpy(OutBuf.data(), FBuffer.data() + FHead, chunk);
  FHead += chunk;
  if (FHead == FTail) FHead = FTail = 0;
  return true;
}

int32_t TRLEncoder::Finish(std::span<uint8_t> OutBuf) {
  return detail::Entry(this, [&]() -> int32_t {
    const auto chunk = static_cast<size_t>(FBufLeng);
    if (OutBuf.size() < chunk) return -1;
    // Only the first call closes the run: appending an item on every call would
    // never let a chunk of three bytes or less run dry.
    if (!FDecoding && !FClosed) {
      AppendRun(FCount, FLastB);
      FCount = 0;
      FClosed = true;
    }
    const size_t n = std::min(static_cast<size_t>(BytesBuffered()), chunk);
    std::memcpy(OutBuf.data(), FBuffer.data() + FHead, n);
    FHead += n;
    if (FHead == FTail) FHead = FTail = 0;
    return static_cast<int32_t>(n);
  });
}

}  // namespace qel
