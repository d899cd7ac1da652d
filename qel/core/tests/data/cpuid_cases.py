# Reference machine identification texts for the fixed processor of
# test_cpuid.cpp, from zlib's CRC-32 (the IEEE polynomial).
import zlib

def s32(v):
    return v - (1 << 32) if v & 0x80000000 else v

def hexd(v, n):
    return "%08X" % v if n == 8 else ("%08X" % v)[-n:]

def ident(prefix):
    vendor, count = "GenuineIntel", 12
    market = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"
    brand, sig, feat, ecx = 11, 0x000906EA, 0xBFEBFBFF, 0x7FFAFBBF
    d = prefix + vendor + str(count) + market + str(brand) + str(s32(sig)) + str(s32(feat))
    serial = "%08X%08X%08X" % (sig, feat, ecx)
    r = hexd(zlib.crc32(d.encode()), 4) + hexd(zlib.crc32(serial.encode()), 8)
    k = hexd(zlib.crc32(r.encode()), 4)
    return "%s-%s-%s-%s" % (r[0:4], r[4:8], r[8:12], k)

print(ident(""))
print(ident("00-1A-2B-3C-4D-5E"))
