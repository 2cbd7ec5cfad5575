// IEEE single-precision helpers for the soft-float ARM builds (old ABI and EABI soft-float).
//
// The compiler turns the disk arithmetic's float conversions, product and comparisons into
// calls of these helpers. The toolchain's own libgcc.a for these targets is built for a newer
// processor than the ARMv4T the libraries run on, so the helpers are ours: integer-only code,
// round to nearest even, linked into each library and never exported.
//
// Only 32-bit shifts by a variable amount and one 32x32->64 multiply are used, so nothing
// here calls back into the compiler's support library. Any thread; no state.

#include <stdint.h>

#define QOR_SOFTFLOAT extern "C" __attribute__((visibility("hidden")))

namespace {

const uint32_t kSign = 0x80000000u;
const uint32_t kInfinity = 0x7F800000u;
const uint32_t kDefaultNaN = 0x7FC00000u;
const uint32_t kQuietBit = 0x00400000u;

int exponentField(uint32_t f) { return static_cast<int>((f >> 23) & 0xFF); }
uint32_t fraction(uint32_t f) { return f & 0x007FFFFFu; }
bool isNaN(uint32_t f) { return exponentField(f) == 0xFF && fraction(f) != 0; }
bool isZero(uint32_t f) { return (f & ~kSign) == 0; }

// Shifts sig left until bit 31 is set (sig != 0); returns the shift. No clz on ARMv4T.
int normalize(uint32_t& sig) {
  int shift = 0;
  if ((sig & 0xFFFF0000u) == 0) { sig <<= 16; shift += 16; }
  if ((sig & 0xFF000000u) == 0) { sig <<= 8; shift += 8; }
  if ((sig & 0xF0000000u) == 0) { sig <<= 4; shift += 4; }
  if ((sig & 0xC0000000u) == 0) { sig <<= 2; shift += 2; }
  if ((sig & 0x80000000u) == 0) { sig <<= 1; shift += 1; }
  return shift;
}

// Value (sig / 2^31) * 2^(biased - 127), with bit 31 of sig set and `sticky` standing for
// nonzero bits below sig: rounded to nearest even and packed, with underflow to subnormals
// and overflow to infinity.
uint32_t roundPack(uint32_t sign, int biased, uint32_t sig, bool sticky) {
  if (biased >= 0xFF) return sign | kInfinity;
  uint32_t exponentBase = 0;  // the hidden bit of a normal sig adds the last 1 to the field
  if (biased <= 0) {
    int shift = 1 - biased;
    if (shift < 32) {
      sticky = sticky || (sig << (32 - shift)) != 0;
      sig >>= shift;
    } else {
      sticky = sticky || sig != 0;
      sig = 0;
    }
  } else {
    exponentBase = static_cast<uint32_t>(biased - 1) << 23;
  }
  uint32_t mantissa = sig >> 8;
  uint32_t rest = sig & 0xFF;
  if (rest > 0x80 || (rest == 0x80 && (sticky || (mantissa & 1) != 0))) ++mantissa;
  // A carry out of the mantissa moves into the exponent field, up to infinity.
  return sign | (exponentBase + mantissa);
}

uint32_t fromUnsigned(uint32_t sign, uint32_t magnitude) {
  if (magnitude == 0) return sign;
  int shift = normalize(magnitude);
  return roundPack(sign, 127 + 31 - shift, magnitude, false);
}

// Significand of a finite nonzero value with bit 31 set; the exponent is adjusted for
// subnormals so that value = (sig / 2^31) * 2^(biased - 127).
uint32_t unpack(uint32_t f, int& biased) {
  biased = exponentField(f);
  uint32_t sig = fraction(f);
  if (biased == 0) {
    biased = 1;
    biased -= normalize(sig) - 8;
    return sig;
  }
  return (sig | 0x00800000u) << 8;
}

uint32_t multiply(uint32_t a, uint32_t b) {
  uint32_t sign = (a ^ b) & kSign;
  if (isNaN(a)) return a | kQuietBit;
  if (isNaN(b)) return b | kQuietBit;
  bool infA = exponentField(a) == 0xFF, infB = exponentField(b) == 0xFF;
  if (infA || infB) return (isZero(a) || isZero(b)) ? kDefaultNaN : sign | kInfinity;
  if (isZero(a) || isZero(b)) return sign;

  int biasedA, biasedB;
  uint32_t sigA = unpack(a, biasedA), sigB = unpack(b, biasedB);
  uint64_t product = static_cast<uint64_t>(sigA) * sigB;  // in [2^62, 2^64)
  uint32_t high = static_cast<uint32_t>(product >> 32);
  uint32_t low = static_cast<uint32_t>(product);
  int biased = biasedA + biasedB - 127 + 1;
  if ((high & kSign) == 0) {
    high = (high << 1) | (low >> 31);
    low <<= 1;
    biased -= 1;
  }
  return roundPack(sign, biased, high, low != 0);
}

// Toward zero; negative values and NaN give 0, values of 2^32 or more 0xFFFFFFFF.
uint32_t toUnsigned(uint32_t f) {
  if (isNaN(f) || isZero(f)) return 0;
  if ((f & kSign) != 0) return 0;
  int exponent = exponentField(f) - 127;
  if (exponent < 0) return 0;
  if (exponent >= 32) return 0xFFFFFFFFu;
  uint32_t sig = fraction(f) | 0x00800000u;
  return exponent >= 23 ? sig << (exponent - 23) : sig >> (23 - exponent);
}

enum Order { Less = -1, Equal = 0, Greater = 1, Unordered = 2 };

Order compare(uint32_t a, uint32_t b) {
  if (isNaN(a) || isNaN(b)) return Unordered;
  if (isZero(a) && isZero(b)) return Equal;
  if (a == b) return Equal;
  bool negA = (a & kSign) != 0, negB = (b & kSign) != 0;
  if (negA != negB) return negA ? Less : Greater;
  bool magnitudeLess = (a & ~kSign) < (b & ~kSign);
  return (magnitudeLess != negA) ? Less : Greater;
}

}  // namespace

// Floats travel in core registers on both soft-float ABIs, so uint32_t carries them here.
#if defined(__ARM_EABI__)

QOR_SOFTFLOAT uint32_t __aeabi_ui2f(uint32_t u) { return fromUnsigned(0, u); }
QOR_SOFTFLOAT uint32_t __aeabi_i2f(int32_t i) {
  return i < 0 ? fromUnsigned(kSign, 0u - static_cast<uint32_t>(i)) : fromUnsigned(0, static_cast<uint32_t>(i));
}
QOR_SOFTFLOAT uint32_t __aeabi_fmul(uint32_t a, uint32_t b) { return multiply(a, b); }
QOR_SOFTFLOAT uint32_t __aeabi_f2uiz(uint32_t f) { return toUnsigned(f); }
QOR_SOFTFLOAT int __aeabi_fcmpeq(uint32_t a, uint32_t b) { return compare(a, b) == Equal; }
QOR_SOFTFLOAT int __aeabi_fcmplt(uint32_t a, uint32_t b) { return compare(a, b) == Less; }
QOR_SOFTFLOAT int __aeabi_fcmple(uint32_t a, uint32_t b) {
  Order o = compare(a, b);
  return o == Less || o == Equal;
}
QOR_SOFTFLOAT int __aeabi_fcmpge(uint32_t a, uint32_t b) {
  Order o = compare(a, b);
  return o == Greater || o == Equal;
}
QOR_SOFTFLOAT int __aeabi_fcmpgt(uint32_t a, uint32_t b) { return compare(a, b) == Greater; }
QOR_SOFTFLOAT int __aeabi_fcmpun(uint32_t a, uint32_t b) { return compare(a, b) == Unordered; }

#else  // the old ABI's names and result conventions

QOR_SOFTFLOAT uint32_t __floatunsisf(uint32_t u) { return fromUnsigned(0, u); }
QOR_SOFTFLOAT uint32_t __floatsisf(int32_t i) {
  return i < 0 ? fromUnsigned(kSign, 0u - static_cast<uint32_t>(i)) : fromUnsigned(0, static_cast<uint32_t>(i));
}
QOR_SOFTFLOAT uint32_t __mulsf3(uint32_t a, uint32_t b) { return multiply(a, b); }
QOR_SOFTFLOAT uint32_t __fixunssfsi(uint32_t f) { return toUnsigned(f); }
// Each answers so that comparing its result with 0 by the same operator gives the answer,
// and an unordered pair makes that comparison false (true for __nesf2).
QOR_SOFTFLOAT int __eqsf2(uint32_t a, uint32_t b) { return compare(a, b) == Equal ? 0 : 1; }
QOR_SOFTFLOAT int __nesf2(uint32_t a, uint32_t b) { return compare(a, b) == Equal ? 0 : 1; }
QOR_SOFTFLOAT int __ltsf2(uint32_t a, uint32_t b) {
  Order o = compare(a, b);
  return o == Unordered ? 1 : o;
}
QOR_SOFTFLOAT int __lesf2(uint32_t a, uint32_t b) {
  Order o = compare(a, b);
  return o == Unordered ? 1 : o;
}
QOR_SOFTFLOAT int __gtsf2(uint32_t a, uint32_t b) {
  Order o = compare(a, b);
  return o == Unordered ? -1 : o;
}
QOR_SOFTFLOAT int __gesf2(uint32_t a, uint32_t b) {
  Order o = compare(a, b);
  return o == Unordered ? -1 : o;
}
QOR_SOFTFLOAT int __unordsf2(uint32_t a, uint32_t b) { return compare(a, b) == Unordered; }

#endif
