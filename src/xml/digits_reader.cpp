#include "xml/digits_reader.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "xml/samples.hpp"
#include "xml/values.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xml {
namespace {

constexpr std::uint64_t kZeros = 0x3030303030303030ull;

// The value of the `count` (1 to 8) decimal digits that start the eight bytes at p, combined in pairs,
// quads and halves with a few multiplications instead of a loop with a branch per character.
inline std::uint64_t valueOfDigits(const char* p, int count) {
  std::uint64_t chunk;
  std::memcpy(&chunk, p, 8);
  if constexpr (std::endian::native != std::endian::little) chunk = __builtin_bswap64(chunk);
  // A borrow out of a digit byte cannot happen, so the bytes past the digits, whatever they become,
  // are shifted out; the digits move to the top bytes and the bytes below read as leading zeros.
  std::uint64_t v = (chunk - kZeros) << (8 * (8 - count));
  v = (v * 10) + (v >> 8);
  return (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
          (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
         32;
}

// The same for 1 to 4 digits, in 32 bits and with one multiplication less.
inline std::uint64_t valueOfFewDigits(const char* p, int count) {
  std::uint32_t chunk;
  std::memcpy(&chunk, p, 4);
  if constexpr (std::endian::native != std::endian::little) chunk = __builtin_bswap32(chunk);
  std::uint32_t v = (chunk - 0x30303030u) << (8 * (4 - count));
  v = ((v * 10) + (v >> 8)) & 0x00FF00FFu;
  return ((v * 100) + (v >> 16)) & 0xFFFFu;
}

// How many of the eight bytes at p lead as decimal digits.
inline int leadingDigits(const char* p) {
  std::uint64_t chunk;
  std::memcpy(&chunk, p, 8);
  if constexpr (std::endian::native != std::endian::little) chunk = __builtin_bswap64(chunk);
  // A byte is a digit when its high nibble is 3 and adding 6 keeps it so. A carry out of a non-digit
  // byte can only disturb the bytes after it, which are not looked at.
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
  const std::uint64_t notDigit =
      ((chunk & kHigh) ^ kZeros) | (((chunk + 0x0606060606060606ull) & kHigh) ^ kZeros);
  return notDigit ? std::countr_zero(notDigit) / 8 : 8;
}

// What each byte of a 64-byte block is: bit i of a mask stands for byte i.
struct BlockBytes {
  std::uint64_t spaces;
  std::uint64_t digits;
  std::uint64_t signs;  // '-' or '+'
  std::uint64_t minus;  // '-'
};

inline BlockBytes classify(const char* block) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i minus = _mm_set1_epi8('-');
  const __m128i plus = _mm_set1_epi8('+');
  BlockBytes out{0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i offset = _mm_sub_epi8(bytes, zero);
    const auto mask = [](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m)));
    };
    out.spaces |= mask(_mm_cmpeq_epi8(bytes, space)) << (16 * i);
    out.digits |= mask(_mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset)) << (16 * i);
    const __m128i isMinus = _mm_cmpeq_epi8(bytes, minus);
    out.signs |= mask(_mm_or_si128(isMinus, _mm_cmpeq_epi8(bytes, plus))) << (16 * i);
    out.minus |= mask(isMinus) << (16 * i);
  }
  return out;
#else
  BlockBytes out{0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const char c = block[i];
    out.spaces |= static_cast<std::uint64_t>(c == ' ') << i;
    out.digits |= static_cast<std::uint64_t>(c >= '0' && c <= '9') << i;
    out.signs |= static_cast<std::uint64_t>(c == '-' || c == '+') << i;
    out.minus |= static_cast<std::uint64_t>(c == '-') << i;
  }
  return out;
#endif
}

}  // namespace

double* DigitsReader::room(std::size_t count) {
  if (capacity_ - size_ < count) {
    const std::size_t capacity = std::max(2 * capacity_, size_ + std::max<std::size_t>(count, 1024));
    auto grown = std::make_unique_for_overwrite<double[]>(capacity);
    if (size_) std::memcpy(grown.get(), numbers_.get(), size_ * sizeof(double));
    numbers_ = std::move(grown);
    capacity_ = capacity;
  }
  return numbers_.get() + size_;
}

// From a token start, reads the tokens that are integers of up to eight digits, each followed by one
// space, for as long as they come; gives the position after the last space read (p when none was).
// A 64-byte block is classified at once, and every token in it that ends before its first byte out of
// place is taken without further checks: where one token ends then does not wait on the digits of the
// one before, which is what bounds a byte-by-byte loop. Anything else is left to the general path.
template <bool kSamples>
const char* DigitsReader::readIntegerRun(const char* p, const char* end) {
  const double* const table = table_;
  const double scale = scale_;
  // A token starts within the block's 64 bytes and its eight-byte load may reach 8 bytes further.
  while (end - p >= 64 + 9) {
    const BlockBytes bytes = classify(p);
    // A token starts at byte 0 and after every space. A sign may only start one, a space must not
    // (that is an empty token), and a sign must not end one.
    const std::uint64_t starts = (bytes.spaces << 1) | 1;
    const std::uint64_t misplaced = ~(bytes.digits | bytes.spaces | (bytes.signs & starts)) |
                                    (bytes.spaces & starts) | (bytes.signs & (bytes.spaces >> 1));
    const int clean = misplaced ? std::countr_zero(misplaced) : 64;
    std::uint64_t ends = clean == 64 ? bytes.spaces : bytes.spaces & ((std::uint64_t{1} << clean) - 1);

    // Every token in the clean part is an optional sign and one run of digits; `firsts` marks where
    // each run begins, and `negatives` the runs that a '-' comes before.
    std::uint64_t firsts = bytes.digits & ~(bytes.digits << 1);
    const std::uint64_t negatives = firsts & (bytes.minus << 1);

    double* out = room(32);  // at most 32 tokens end in 64 bytes
    int start = 0;
    while (ends) {
      const int stop = std::countr_zero(ends);
      const int first = std::countr_zero(firsts);
      const int length = stop - first;
      if (length > 8) break;
      const std::uint64_t value =
          length <= 4 ? valueOfFewDigits(p + first, length) : valueOfDigits(p + first, length);
      // The sign goes on without a branch: which way a sample goes is as good as random.
      const std::uint64_t negative = (negatives >> first) << 63;
      if constexpr (kSamples) {
        if (value < kSampleTableSize) {
          *out++ = std::bit_cast<double>(std::bit_cast<std::uint64_t>(table[value]) ^ negative);
        } else {
          const double number =
              std::bit_cast<double>(std::bit_cast<std::uint64_t>(static_cast<double>(value)) | negative);
          const double sample = toSample(number, scale);
          if (!std::isfinite(sample)) break;  // the general path reports it
          *out++ = sample;
        }
      } else {
        *out++ = std::bit_cast<double>(std::bit_cast<std::uint64_t>(static_cast<double>(value)) | negative);
      }
      start = stop + 1;
      ends &= ends - 1;
      firsts &= firsts - 1;
    }
    size_ = static_cast<std::size_t>(out - numbers_.get());
    p += start;
    if (ends || clean < 64 || start == 0) return p;
  }
  return p;
}

void DigitsReader::Reset() {
  table_ = nullptr;
  scale_ = 0;
  size_ = 0;
  error_.reset();
  partial_.clear();
  inToken_ = false;
  started_ = false;
  spaces_ = 0;
}

void DigitsReader::ResetForSamples(double scale) {
  Reset();
  table_ = sampleTable(scale);
  scale_ = scale;
}

void DigitsReader::take(double number) {
  if (!table_) return push(number);
  const double sample = toSample(number, scale_);
  if (!std::isfinite(sample)) return fail(sampleOutOfRange(number, scale_));
  push(sample);
}

void DigitsReader::fail(common::Error error) {
  error_ = std::move(error);
  partial_.clear();
  inToken_ = false;
}

void DigitsReader::finishToken(std::string_view token) {
  auto number = parseNumber(token);
  if (!number) return fail(std::move(number.error()));
  take(*number);
}

void DigitsReader::Feed(std::string_view piece) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  if (error_ || p == end) return;
  if (inToken_) {
    // Continue the token that the previous piece cut off.
    const auto* space = static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(end - p)));
    partial_.append(p, space ? space : end);
    if (!space) return;
    inToken_ = false;
    finishToken(partial_);
    partial_.clear();
    if (error_) return;
    p = space;
  }

  // The loop state lives in locals so that the compiler keeps it in registers; it is written back on
  // every way out.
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

    if (const char* after = table_ ? readIntegerRun<true>(p, end) : readIntegerRun<false>(p, end);
        after != p) {
      spaces = 1;
      p = after;
      continue;
    }

    // A single token: an integer of up to 19 digits followed by a space is read here without any copy
    // or call (up to 19 digits fit in 64 bits, and converting that integer rounds exactly as a decimal
    // parse would); anything else goes through the number grammar.
    const char* q = p;
    const bool negative = *q == '-';
    q += (*q == '-' || *q == '+') ? 1 : 0;
    if (end - q >= 9) {
      const int count = leadingDigits(q);
      if (count > 0 && count < 8 && q[count] == ' ') {
        const auto number = static_cast<double>(valueOfDigits(q, count));
        take(negative ? -number : number);
        if (error_) return leave();
        spaces = 1;
        p = q + count + 1;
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
      take(negative ? -number : number);
      if (error_) return leave();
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
    if (error_) return leave();
    p = space;
  }
  leave();
}

void DigitsReader::End() {
  if (error_) return;
  if (inToken_) {
    finishToken(partial_);
    partial_.clear();
    inToken_ = false;
  } else if (!started_) {
    fail(common::Error("invalid number \"\" (no digits)"));
  }
}

}  // namespace xml
