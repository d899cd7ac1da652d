// Data structures of the foundation, and the checksums, digests and text
// encodings that the library's files and data components use.
//
// Threads: the routines keep no state and may run in any thread; each object
// has one owner at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qel {

class TStream;

// ---- checksums, digests and text encodings --------------------------------------------

// CRC-16 with the polynomial 0x1021, most significant bit first, no final
// inversion; the modes differ in the start value (0 and 0xFFFF).
enum TCRC16Mode : uint8_t { crcZModem, crcCCITT };

// One table step of the CRC-16.
uint16_t CalcNextCRC16(uint8_t B, uint16_t CRC);
// The CRC-16 of the first NumBytes bytes of Buffer (clamped to 0..size).
uint16_t CRC16ofBuffer(std::span<const uint8_t> Buffer, int32_t NumBytes, TCRC16Mode Mode);

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320).  To checksum data piece
// by piece, start a register at 0xFFFFFFFF, feed every byte through CalcNextCRC32
// (or whole pieces through UpdateCRC32) and complement the register at the end.
uint32_t CalcNextCRC32(uint8_t B, uint32_t CRC);
// The register after feeding all of Data through CalcNextCRC32, fast.
uint32_t UpdateCRC32(uint32_t CRC, std::span<const uint8_t> Data);
// The complete CRC-32 of the first NumBytes bytes (clamped to 0..size); 0 for none.
uint32_t CRC32ofBuffer(std::span<const uint8_t> Buffer, int32_t NumBytes);
// The CRC-32 of a whole file; 0 when the file cannot be opened or read.
uint32_t CalcCRC32ofFile(const std::string& FileName);

// SHA-1 digest: the five state words, each most significant byte first.
using TSHACode = std::array<uint8_t, 20>;

// The digest of all bytes of S (so of the UTF-8 text, as sha1sum of a saved file).
TSHACode SHA1FromString(std::string_view S);
// The digest of everything from the stream's position to its end; the stream is
// left at its end.
TSHACode SHA1FromStream(TStream& Stream);
// The digest of a whole file; EFOpenError when it cannot be opened.
TSHACode SHA1FromFile(const std::string& FileName);
// 40 upper-case hexadecimal digits, digest byte 0 first.
std::string SHA1DigestToHex(const TSHACode& Digest);

// Base64 with the standard alphabet and '=' padding.  The input is encoded in
// lines of 45 bytes (60 characters), each followed by CR LF when LineBreaks is
// true.  The decoder skips CR and LF anywhere and decodes groups of four
// characters; padded groups may be followed by more groups.  It returns 0, or -1
// at the first group holding a character outside the alphabet or a misplaced
// '=' (or a lone character at the end); the bytes of the groups before it have
// been written.  A final group of two or three characters gives one or two bytes.
void EncodeBase64(TStream& Input, TStream& Output, bool LineBreaks);
int32_t DecodeBase64(TStream& Input, TStream& Output);

// A variant of ASCII85: four zero bytes give 'z'; any other group of c bytes (the
// last may be short) gives c + 1 base-85 digits of its unpadded big-endian value;
// 12 digit groups to a line when LineBreaks is true; "~>" at the end and no
// opening delimiter.  The decoder skips CR and LF, stops at '~' and returns 0, or
// -1 for a character outside '!'..'u' in a group or a group whose value does not
// fit its bytes, -2 for a 'z' inside a group; decoding goes on after these and
// the last one decides.  Text ending inside a group without '~' decodes that
// group as if '~' followed.
void EncodeASCII85(TStream& Input, TStream& Output, bool LineBreaks);
int32_t DecodeASCII85(TStream& Input, TStream& Output);

}  // namespace qel
