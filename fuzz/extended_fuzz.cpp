// The portable extended type against the x87 long double, bit for bit, on operands the fuzzer
// chooses: arithmetic, square root, rounding to integers, narrowing, comparisons and
// conversions. Sine, cosine and arctangent are held to what the tests hold them to: MPFR's
// correctly rounded result, except that a result within 2^-116 of a rounding boundary may go
// to either side. Below the normal range the portable type flushes to zero, where the x87
// type goes subnormal; there MPFR decides. Any difference traps.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "numeric/SoftExtended.h"
#include "support/ExtendedReference.h"

static_assert(LDBL_MANT_DIG == 64, "the reference is the x87 80-bit long double");

namespace whorls::testing {
namespace {

// The fuzzer's bytes as fields; past the end every field is zero.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  template <typename T>
  T take() {
    T value{};
    const std::size_t count = std::min(sizeof value, size_);
    std::memcpy(&value, data_, count);
    data_ += count;
    size_ -= count;
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

std::string text(long double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%La", x);
  return buffer;
}

[[noreturn]] void mismatch(const std::string& what) {
  std::fprintf(stderr, "mismatch: %s\n", what.c_str());
  __builtin_trap();
}

// The same value, to the bit: sign, exponent and all 64 significand bits (any NaN is a NaN).
bool sameBits(long double a, long double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, 10) == 0;
}
bool sameBits(const SoftExtended& a, const SoftExtended& b) {
  return describe(a) == describe(b);
}

// `got` must be the x87 result `native`; where that is below the normal range (or the
// smallest normal reached by rounding up from below it), the MPFR result as the portable
// type holds it.
template <typename Reference>
void expectNative(const std::string& what, const SoftExtended& got, long double native,
                  Reference mpfrResult) {
  if (native != 0 && std::fabs(native) <= LDBL_MIN) {
    const SoftExtended wanted = mpfrResult();
    if (!sameBits(got, wanted)) {
      mismatch(what + " = " + describe(got) + ", MPFR " + describe(wanted) + ", x87 " +
               text(native));
    }
    return;
  }
  if (!sameBits(toNative(got), native)) {
    mismatch(what + " = " + describe(got) + ", x87 " + text(native));
  }
}
void expectNative(const std::string& what, const SoftExtended& got, long double native) {
  if (!sameBits(toNative(got), native)) {
    mismatch(what + " = " + describe(got) + ", x87 " + text(native));
  }
}
template <typename T>
std::string show(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return text(value);
  } else {
    return std::to_string(value);
  }
}
// The same bits; NaNs of either sign and any payload count as the same.
template <typename T>
void expectEqual(const std::string& what, T got, T native) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(got) && std::isnan(native)) return;
  }
  if (std::memcmp(&got, &native, sizeof got) != 0) {
    mismatch(what + " = " + show(got) + ", x87 " + show(native));
  }
}

// One operand: a zero, an infinity, a NaN, or significand × 2^exponent (normalised, and
// flushed or overflowing at the ends) anywhere in the range or in the few powers of two
// around 1 where the figure's numbers and the integer conversions' limits lie.
SoftExtended operand(Bytes& in) {
  const auto kind = in.take<std::uint8_t>();
  const auto significand = in.take<std::uint64_t>();
  const auto exponent = in.take<std::uint16_t>();
  const bool negative = (kind & 1) != 0;
  int scale = 0;
  switch ((kind >> 1) & 7) {
    case 0:
      return negative ? -SoftExtended() : SoftExtended();
    case 1:
      return SoftExtended::infinity(negative);
    case 2:
      return negative ? -SoftExtended::quietNaN() : SoftExtended::quietNaN();
    case 3:
      scale = exponent % 32900 - 16450 - 63;
      break;
    default:
      scale = exponent % 160 - 80 - 63;
      break;
  }
  const SoftExtended value = SoftExtended::fromParts(negative, scale, significand);
  const long double native =
      (negative ? -1.0L : 1.0L) * std::ldexp(static_cast<long double>(significand), scale);
  // Exact but for the ends of the range: below it the portable type holds zero.
  if (!(value.isZero() && native != 0 && std::fabs(native) <= LDBL_MIN)) {
    expectNative("fromParts(" + std::to_string(significand) + ", " + std::to_string(scale) + ")",
                 value, native);
  }
  return value;
}

void checkArithmetic(const SoftExtended& a, const SoftExtended& b) {
  const long double na = toNative(a), nb = toNative(b);
  const std::string pair = describe(a) + ", " + describe(b);
  expectNative("add(" + pair + ")", a + b, na + nb, [&] { return reference(mpfr_add, a, b); });
  expectNative("sub(" + pair + ")", a - b, na - nb, [&] { return reference(mpfr_sub, a, b); });
  expectNative("mul(" + pair + ")", a * b, na * nb, [&] { return reference(mpfr_mul, a, b); });
  expectNative("div(" + pair + ")", a / b, na / nb, [&] { return reference(mpfr_div, a, b); });
  SoftExtended sum = a;
  sum += b;
  expectNative("+=(" + pair + ")", sum, na + nb, [&] { return reference(mpfr_add, a, b); });

  expectEqual("==(" + pair + ")", a == b, na == nb);
  expectEqual("!=(" + pair + ")", a != b, na != nb);
  expectEqual("<(" + pair + ")", a < b, na < nb);
  expectEqual("<=(" + pair + ")", a <= b, na <= nb);
  expectEqual(">(" + pair + ")", a > b, na > nb);
  expectEqual(">=(" + pair + ")", a >= b, na >= nb);
  if (!a.isNaN() && !b.isNaN()) {
    const long double ma = std::fabs(na), mb = std::fabs(nb);
    expectEqual("compareMagnitudes(" + pair + ")", compareMagnitudes(a, b),
                ma < mb ? -1 : (ma > mb ? 1 : 0));
  }
}

void checkUnary(const SoftExtended& x) {
  const long double n = toNative(x);
  const std::string arg = "(" + describe(x) + ")";
  expectNative("neg" + arg, -x, -n);
  expectNative("abs" + arg, abs(x), std::fabs(n));
  expectNative("sqrt" + arg, sqrt(x), std::sqrt(n));
  expectNative("roundToIntegral" + arg, roundToIntegral(x), std::nearbyint(n));
  expectEqual("toFloat" + arg, toFloat(x), static_cast<float>(n));
  // A store and its reading: the float, and that float widened.
  const RoundedToFloat stored = roundToFloat(x);
  expectEqual("roundToFloat" + arg, stored.value, static_cast<float>(n));
  expectNative("roundToFloat widened" + arg, stored.widened,
               static_cast<long double>(static_cast<float>(n)));
  expectEqual("toDouble" + arg, toDouble(x), static_cast<double>(n));
  // Rounded values from −2^63 up to below 2^63 are longs; beyond, the result saturates, and
  // a NaN gives 0.
  const long double whole = std::nearbyint(n);
  using Whole = std::int64_t;
  const Whole want = std::isnan(whole)                      ? 0
                     : whole >= -0x1p63L && whole < 0x1p63L ? static_cast<Whole>(whole)
                     : whole < 0                            ? std::numeric_limits<Whole>::min()
                                                            : std::numeric_limits<Whole>::max();
  expectEqual("toLong" + arg, toLong(x), want);
}

// Eight more bytes read as a double, a float and integers of several widths.
void checkConversions(std::uint64_t bits) {
  const std::string arg = "(" + std::to_string(bits) + ")";
  double d;
  std::memcpy(&d, &bits, sizeof d);
  expectNative("fromDouble" + arg, SoftExtended(d), static_cast<long double>(d));
  float f;
  const auto low = static_cast<std::uint32_t>(bits);
  std::memcpy(&f, &low, sizeof f);
  expectNative("fromFloat" + arg, SoftExtended(f), static_cast<long double>(f));
  const auto i64 = static_cast<std::int64_t>(bits);
  const auto i32 = static_cast<std::int32_t>(bits);
  const auto i16 = static_cast<std::int16_t>(bits);
  expectNative("fromInt64" + arg, SoftExtended(i64), static_cast<long double>(i64));
  expectNative("fromUint64" + arg, SoftExtended(bits), static_cast<long double>(bits));
  expectNative("fromInt32" + arg, SoftExtended(i32), static_cast<long double>(i32));
  expectNative("fromUint32" + arg, SoftExtended(low), static_cast<long double>(low));
  expectNative("fromInt16" + arg, SoftExtended(i16), static_cast<long double>(i16));
}

// The shared rounding step, of a 128-bit integer × 2^scale, against MPFR.
void checkRounding(bool negative, int scale, std::uint64_t high, std::uint64_t low) {
  mpfr_t exact;
  mpfr_init2(exact, 128);
  mpfr_set_uj_2exp(exact, high, scale + 64, MPFR_RNDN);
  mpfr_t part;
  mpfr_init2(part, 64);
  mpfr_set_uj_2exp(part, low, scale, MPFR_RNDN);
  mpfr_add(exact, exact, part, MPFR_RNDN);  // exact: both fit in 128 bits
  if (negative) mpfr_neg(exact, exact, MPFR_RNDN);
  Mpfr64 wanted;
  mpfr_set(wanted.get(), exact, MPFR_RNDN);
  mpfr_clears(exact, part, static_cast<mpfr_ptr>(nullptr));
  const auto wide = (static_cast<unsigned __int128>(high) << 64) | low;
  const SoftExtended got = SoftExtended::rounded(negative, scale, wide);
  if (!sameBits(got, wanted.toSoft())) {
    mismatch("rounded(" + std::string(negative ? "-" : "+") + std::to_string(high) + ":" +
             std::to_string(low) + ", " + std::to_string(scale) + ") = " + describe(got) +
             ", MPFR " + describe(wanted.toSoft()));
  }
}

// f(x) correctly rounded, or either neighbour for a result within 2^-116 of a boundary.
void checkFunction(const char* name, MpfrUnary function, const SoftExtended& x,
                   const SoftExtended& got) {
  const Mpfr64 in(x);
  mpfr_t exact, below, above;
  mpfr_inits2(256, exact, below, above, static_cast<mpfr_ptr>(nullptr));
  function(exact, in.get(), MPFR_RNDN);
  Mpfr64 low, high;
  if (mpfr_regular_p(exact)) {
    mpfr_abs(below, exact, MPFR_RNDN);
    mpfr_mul_2si(below, below, -116, MPFR_RNDN);
    mpfr_add(above, exact, below, MPFR_RNDU);
    mpfr_sub(below, exact, below, MPFR_RNDD);
    mpfr_set(low.get(), below, MPFR_RNDN);
    mpfr_set(high.get(), above, MPFR_RNDN);
  } else {  // a zero, infinity or NaN: exactly that
    mpfr_set(low.get(), exact, MPFR_RNDN);
    mpfr_set(high.get(), exact, MPFR_RNDN);
  }
  mpfr_clears(exact, below, above, static_cast<mpfr_ptr>(nullptr));
  if (!sameBits(got, low.toSoft()) && !sameBits(got, high.toSoft())) {
    mismatch(std::string(name) + "(" + describe(x) + ") = " + describe(got) + ", MPFR " +
             describe(low.toSoft()) + (sameBits(low.toSoft(), high.toSoft()) ? "" : " or ") +
             (sameBits(low.toSoft(), high.toSoft()) ? "" : describe(high.toSoft())));
  }
}

// The x87 library's functions are not correctly rounded, but they lie within one unit in the
// last place of the true result, and so of the portable type's.
void checkAgainstNative(const char* name, long double (*function)(long double),
                        const SoftExtended& x, const SoftExtended& got) {
  const long double native = function(toNative(x)), mine = toNative(got);
  if (sameBits(mine, native) || sameBits(mine, std::nextafter(native, -INFINITY)) ||
      sameBits(mine, std::nextafter(native, INFINITY))) {
    return;
  }
  mismatch(std::string(name) + "(" + describe(x) + ") = " + describe(got) + ", x87 " +
           text(native) + ", more than a unit apart");
}

}  // namespace
}  // namespace whorls::testing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace whorls::testing;
  Bytes in(data, size);
  const whorls::SoftExtended a = operand(in), b = operand(in);
  checkArithmetic(a, b);
  checkUnary(a);
  checkConversions(in.take<std::uint64_t>());
  const auto high = in.take<std::uint64_t>(), low = in.take<std::uint64_t>();
  const bool negative = (in.take<std::uint8_t>() & 1) != 0;
  checkRounding(negative, in.take<std::int16_t>(), high, low);
  const whorls::SoftExtended sine = sin(a), cosine = cos(a), arctangent = atan(a);
  checkFunction("sin", mpfr_sin, a, sine);
  checkFunction("cos", mpfr_cos, a, cosine);
  checkFunction("atan", mpfr_atan, a, arctangent);
  checkAgainstNative("sin", sinl, a, sine);
  checkAgainstNative("cos", cosl, a, cosine);
  checkAgainstNative("atan", atanl, a, arctangent);
  return 0;
}
