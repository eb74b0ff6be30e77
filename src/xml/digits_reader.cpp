#include "xml/digits_reader.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "xml/values.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xml {
namespace {

// std::round, inline: a library call per sample would cost more than the rest of the sample's work.
// Halves go away from zero and a result of zero keeps the sign of `x`.
inline double roundHalfAwayFromZero(double x) {
  constexpr double kAllIntegral = 4503599627370496.0;  // 2^52: from here on every double is an integer
  if (!(std::fabs(x) < kAllIntegral)) return x;
  double t = static_cast<double>(static_cast<std::int64_t>(x));  // toward zero; x - t is exact
  // Without a branch: which way a sample rounds is as good as random.
  t += std::copysign(static_cast<double>(std::fabs(x - t) >= 0.5), x);
  return std::copysign(t, x);
}

struct EightDigits {
  int count;            // leading decimal digits among the eight bytes
  std::uint64_t value;  // their value
};

// Eight bytes at once: how many of them lead as digits, and their value, with a few multiplications
// instead of a loop with a branch per character.
inline EightDigits readEightDigits(const char* p) {
  std::uint64_t chunk;
  std::memcpy(&chunk, p, 8);
  if constexpr (std::endian::native != std::endian::little) chunk = __builtin_bswap64(chunk);
  // A byte is a digit when its high nibble is 3 and adding 6 keeps it so. A carry out of a non-digit
  // byte can only disturb the bytes after it, which are not looked at.
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
  constexpr std::uint64_t kZeros = 0x3030303030303030ull;
  const std::uint64_t notDigit =
      ((chunk & kHigh) ^ kZeros) | (((chunk + 0x0606060606060606ull) & kHigh) ^ kZeros);
  const int count = notDigit ? std::countr_zero(notDigit) / 8 : 8;
  if (count == 0) return {0, 0};
  // Keep the `count` digits as values 0-9, moved to the top bytes so that the bytes below read as
  // leading zeros; then combine pairs, quads and the two halves.
  std::uint64_t v = chunk - kZeros;
  v <<= 8 * (8 - count);
  v = (v * 10) + (v >> 8);
  v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return {count, v};
}

// Bit i is set when block[i] is a space; the block holds 64 readable bytes.
inline std::uint64_t spacesIn64(const char* block) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  std::uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    bits |= static_cast<std::uint64_t>(
                static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space))))
            << (16 * i);
  }
  return bits;
#else
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= static_cast<std::uint64_t>(block[i] == ' ') << i;
  return bits;
#endif
}

// From a token start, reads the tokens that are integers of up to eight digits, each followed by one
// space, for as long as they come; gives the position after the last space read (p when none was).
// The spaces of a 64-byte block are found at once, so that where one token ends does not wait on the
// digits of the one before: that dependency, not the arithmetic, is what bounds a byte-by-byte loop.
// Anything else is left to the caller's general path.
inline const char* readIntegerRun(const char* p, const char* end, std::vector<double>& numbers) {
  // A token starts within the block's 64 bytes and its eight-byte load may reach 8 bytes further.
  while (end - p >= 64 + 9) {
    std::uint64_t spaces = spacesIn64(p);
    int start = 0;
    while (spaces) {
      const int stop = std::countr_zero(spaces);
      const char* token = p + start;
      const int sign = (*token == '-' || *token == '+') ? 1 : 0;
      const int length = stop - start - sign;
      if (length <= 0) return p + start;
      const EightDigits run = readEightDigits(token + sign);
      if (run.count != length) return p + start;
      const double number = static_cast<double>(run.value);
      numbers.push_back(*token == '-' ? -number : number);
      start = stop + 1;
      spaces &= spaces - 1;
    }
    if (start == 0) return p;
    p += start;
  }
  return p;
}

std::string numberText(double value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace

LeadNumbers noDigits() { return DigitsReader().Finish(); }

void DigitsReader::Reset() {
  read_.numbers.clear();
  read_.numbers.reserve(lastCount_);
  read_.error.reset();
  partial_.clear();
  inToken_ = false;
  started_ = false;
  spaces_ = 0;
}

void DigitsReader::fail(common::Error error) {
  read_.error = std::move(error);
  partial_.clear();
  inToken_ = false;
}

void DigitsReader::finishToken(std::string_view token) {
  auto number = parseNumber(token);
  if (!number) return fail(std::move(number.error()));
  read_.numbers.push_back(*number);
}

void DigitsReader::Feed(std::string_view piece) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  if (read_.error || p == end) return;
  if (inToken_) {
    // Continue the token that the previous piece cut off.
    const auto* space = static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(end - p)));
    partial_.append(p, space ? space : end);
    if (!space) return;
    inToken_ = false;
    finishToken(partial_);
    partial_.clear();
    if (read_.error) return;
    p = space;
  }

  // The loop state lives in locals so that the compiler keeps it in registers across the stores of
  // numbers; it is written back on every way out.
  std::vector<double>& numbers = read_.numbers;
  std::size_t spaces = spaces_;
  bool started = started_;
  const auto leave = [&] {
    spaces_ = spaces;
    started_ = started;
  };
  while (p < end) {
    if (*p == ' ') {
      spaces += started ? 1 : 0;
      ++p;
      continue;
    }
    // A token starts here. Two spaces before it mean an empty token between them.
    if (spaces >= 2) {
      leave();
      return fail(common::Error("invalid number \"\" (two spaces in a row)"));
    }
    spaces = 0;
    started = true;

    if (const char* after = readIntegerRun(p, end, numbers); after != p) {
      spaces = 1;
      p = after;
      continue;
    }

    // The usual token is a short integer followed by a space: read it without any copy or call. Up to
    // 19 digits fit in 64 bits, and converting that integer rounds exactly as a decimal parse would.
    const char* q = p;
    const bool negative = *q == '-';
    q += (*q == '-' || *q == '+') ? 1 : 0;
    if (end - q >= 9) {
      const EightDigits run = readEightDigits(q);
      if (run.count > 0 && run.count < 8 && q[run.count] == ' ') {
        const double number = static_cast<double>(run.value);
        numbers.push_back(negative ? -number : number);
        spaces = 1;
        p = q + run.count + 1;
        continue;
      }
    }
    const char* const digits = q;
    const char* const digitsEnd = end - q > 19 ? q + 19 : end;
    std::uint64_t value = 0;
    while (q < digitsEnd && static_cast<unsigned char>(*q - '0') <= 9) {
      value = value * 10 + static_cast<std::uint64_t>(*q - '0');
      ++q;
    }
    if (q > digits && q < end && *q == ' ') {
      const double number = static_cast<double>(value);
      numbers.push_back(negative ? -number : number);
      spaces = 1;
      p = q + 1;
      continue;
    }

    const auto* space = static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(end - p)));
    if (!space) {
      partial_.assign(p, end);
      inToken_ = true;
      return leave();
    }
    finishToken(std::string_view(p, static_cast<std::size_t>(space - p)));
    if (read_.error) return leave();
    p = space;
  }
  leave();
}

LeadNumbers DigitsReader::Finish() {
  if (!read_.error) {
    if (inToken_) {
      finishToken(partial_);
    } else if (!started_) {
      fail(common::Error("invalid number \"\" (no digits)"));
    }
  }
  lastCount_ = read_.numbers.size();
  // The reserve from the previous text may far exceed this one; what a lead keeps stays near its size.
  if (read_.numbers.capacity() > 2 * read_.numbers.size() + 16) read_.numbers.shrink_to_fit();
  LeadNumbers out = std::move(read_);
  read_ = LeadNumbers{};
  partial_.clear();
  inToken_ = false;
  started_ = false;
  spaces_ = 0;
  return out;
}

common::Result<std::vector<double>> numbersToSamples(LeadNumbers read, double scale) {
  for (double& n : read.numbers) {
    const double sample = roundHalfAwayFromZero(n * scale / 10) / 100;
    if (!std::isfinite(sample)) {
      return common::Fail("sample out of range: " + numberText(n) + " at scale " + numberText(scale));
    }
    n = sample;
  }
  if (read.error) return std::unexpected(std::move(*read.error));
  return std::move(read.numbers);
}

}  // namespace xml
