/*
 * Tests a run-length coder that works as a buffered stream in both directions. Encode and Decode
 * append to an internal buffer, GetResult takes out full chunks of BufLeng bytes, and Finish
 * closes the pending run and hands out what remains. In the coded form 0xA5 introduces a run item
 * of count and value, and other bytes stand for themselves. EncodeAll and DecodeAll go through
 * that whole sequence, so the tests can vary chunk and piece sizes and compare plain vectors.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qel/core/Qel_dstruct.h"

using namespace qel;

namespace {

using Bytes = std::vector<uint8_t>;

// Drains every ready chunk into out.
void Drain(TRLEncoder& e, Bytes& out) {
  Bytes chunk(static_cast<size_t>(e.BufLeng()));
  while (e.GetResult(chunk)) out.insert(out.end(), chunk.begin(), chunk.end());
}

// Calls Finish until it returns less than a chunk.
void FinishAll(TRLEncoder& e, Bytes& out) {
  Bytes chunk(static_cast<size_t>(e.BufLeng()));
  int32_t n;
  do {
    n = e.Finish(chunk);
    // A negative result means the chunk was too small. ASSERT_GE returns from the function on
    // failure, which is why this helper is void and passes its bytes out by reference.
    ASSERT_GE(n, 0);
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  } while (n == e.BufLeng());
}

Bytes EncodeAll(const Bytes& in, int32_t bufLeng, size_t piece) {
  TRLEncoder e(nullptr);
  e.SetBufLeng(bufLeng);
  Bytes out;
  // piece must be at least 1, or the loop never advances.
  for (size_t i = 0; i < in.size(); i += piece) {
    const size_t n = std::min(piece, in.size() - i);
    if (e.Encode(std::span<const uint8_t>(in).subspan(i, n), static_cast<int32_t>(n))) Drain(e, out);
  }
  FinishAll(e, out);
  return out;
}

Bytes DecodeAll(const Bytes& in, int32_t bufLeng) {
  TRLEncoder e(nullptr);
  e.SetBufLeng(bufLeng);
  Bytes out;
  for (uint8_t b : in)
    if (e.Decode(b)) Drain(e, out);
  FinishAll(e, out);
  return out;
}

}  // namespace

TEST(RLEncoder, CodedForms) {
  const Bytes run300(300, 7);
  struct Case {
    Bytes in, coded;
  };
  // In the first case four 1s become A5 4 1, the 2 stays literal, and a lone A5 must be written as
  // a run of one to differ from the marker. The final 3 3 becomes A5 2 3 because Finish writes the
  // pending run as an item whatever its length. A count is one byte, so 300 splits into 255 + 45.
  const Case cases[] = {
      {{1, 1, 1, 1, 2, 0xA5, 3, 3}, {0xA5, 4, 1, 2, 0xA5, 1, 0xA5, 0xA5, 2, 3}},
      {run300, {0xA5, 255, 7, 0xA5, 45, 7}},
      {{5, 5, 6}, {5, 5, 0xA5, 1, 6}},  // two equal bytes stay literal
      {{5, 5}, {0xA5, 2, 5}},           // the pending run is always a run item
      {{}, {0xA5, 0, 0}},
      {{0xA5, 0xA5, 9}, {0xA5, 2, 0xA5, 0xA5, 1, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeAll(c.in, 256, 1000), c.coded);
    EXPECT_EQ(DecodeAll(c.coded, 256), c.in);
  }
  // A run of count 0 consumes its value byte, 42, and yields nothing.
  EXPECT_EQ(DecodeAll({0xA5, 0, 42, 8}, 256), Bytes({8}));
}

TEST(RLEncoder, ChunkedRoundTrip) {
  std::mt19937 rng(5);
  Bytes data;
  while (data.size() < 20000) {
    const auto b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xA5 : rng() % 6);
    // About a third of the draws insert 0 to 399 copies, so some runs exceed the 255 limit and
    // many cross piece boundaries.
    data.insert(data.end(), rng() % 3 == 0 ? rng() % 400 : 1, b);
  }
  for (int32_t bufLeng : {1, 3, 256, 5000})
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
      const Bytes coded = EncodeAll(data, bufLeng, piece);
      // The coded bytes may not depend on how the input was cut: a run must carry over from one
      // Encode call to the next.
      EXPECT_EQ(coded, EncodeAll(data, 256, data.size())) << bufLeng << " " << piece;
      EXPECT_EQ(DecodeAll(coded, bufLeng), data) << bufLeng;
    }
}

// A caller that never takes chunks out loses nothing; the decoder's last bytes
// come out through Finish without any run item added.
TEST(RLEncoder, UndrainedBufferGrowsAndDecoderFlushes) {
  Bytes data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
  data.insert(data.end(), 1000, 0xA5);
  TRLEncoder e(nullptr);
  e.Encode(data, static_cast<int32_t>(data.size()));
  Bytes coded;
  FinishAll(e, coded);
  EXPECT_EQ(DecodeAll(coded, 256), data);

  TRLEncoder d(nullptr);
  for (uint8_t b : coded) d.Decode(b);
  // Every decoded byte is in the buffer before Finish is called; unlike encoding, decoding holds
  // no run back.
  EXPECT_EQ(d.BytesBuffered(), static_cast<int32_t>(data.size()));
  Bytes back;
  Drain(d, back);
  FinishAll(d, back);
  EXPECT_EQ(back, data);
  Bytes chunk(256);
  EXPECT_EQ(d.Finish(chunk), 0);  // nothing appended after decoding
}

// Finishing with tiny chunks ends: only the first call closes the run.
TEST(RLEncoder, FinishEndsWithSmallChunks) {
  for (int32_t bufLeng : {1, 2, 3, 4}) {
    TRLEncoder e(nullptr);
    e.SetBufLeng(bufLeng);
    const Bytes in{9, 9, 9, 9, 1};
    e.Encode(in, 5);
    Bytes out;
    Drain(e, out);
    FinishAll(e, out);
    // Six bytes are a multiple of 1, 2 and 3, so those lengths need a last Finish call that
    // returns 0; length 4 ends with a chunk of 2.
    EXPECT_EQ(out, Bytes({0xA5, 4, 9, 0xA5, 1, 1})) << bufLeng;
  }
}

TEST(RLEncoder, BufferSizesAndReset) {
  TRLEncoder e(nullptr);
  EXPECT_EQ(e.BufLeng(), 256);
  e.SetBufLeng(0);
  EXPECT_EQ(e.BufLeng(), 1);
  e.SetBufLeng(4);
  const Bytes in{1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(e.Encode(in, 100));  // the count is cut to the input
  // Six bytes went in but five are buffered: the 6 is still the pending run, since another 6 could
  // follow.
  EXPECT_EQ(e.BytesBuffered(), 5);
  Bytes small(3), chunk(4);
  EXPECT_FALSE(e.GetResult(small));
  // A refused Finish must leave the run open and the buffer as it was, so the caller can retry
  // with a larger chunk.
  EXPECT_EQ(e.Finish(small), -1);
  EXPECT_EQ(e.BytesBuffered(), 5);
  e.SetBufLeng(2);  // buffered bytes stay
  EXPECT_EQ(e.BytesBuffered(), 5);
  e.Encode(in, -3);
  EXPECT_EQ(e.BytesBuffered(), 5);
  e.Reset();
  EXPECT_EQ(e.BytesBuffered(), 0);
  EXPECT_FALSE(e.GetResult(chunk));
}
