// The streaming digits reader against a plain reference: split the whole text, parse each token with
// the number grammar, scale and round with std::round. Random texts, fed in random pieces.
#include "xml/digits_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "xml/samples.hpp"
#include "xml/values.hpp"

namespace {

// Computes the expected result the slow way: trims spaces at both ends, splits on single spaces,
// and stops at the first token parseNumber refuses, returning its error unchanged.
common::Result<std::vector<double>> Reference(const std::string& text, double scale) {
  const std::size_t begin = text.find_first_not_of(' ');
  const std::string rest =
      begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(' ') - begin + 1);
  std::vector<double> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t space = rest.find(' ', pos);
    // Each space ends a token, so two spaces in a row give an empty token, which goes to
    // parseNumber like any other.
    const std::string token = rest.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
    const auto number = xml::parseNumber(token);
    if (!number) return std::unexpected(number.error());
    // Scales and rounds to hundredths: 123 at scale 5 gives 615 / 10 = 61.5, std::round makes 62,
    // and dividing by 100 gives 0.62.
    const double sample = std::round(*number * scale / 10) / 100;
    // Only the finished sample is checked, so a product too large for a double fails here as
    // overflow rather than in parseNumber.
    if (!std::isfinite(sample)) return common::Fail("overflow");
    out.push_back(sample);
    if (space == std::string::npos) return out;
    pos = space + 1;
  }
}

// Makes one token for texts that are meant to hold bad tokens: one time in ten a fixed odd token
// (empty, a sign alone, white space, out of range or very long), otherwise a run of random digits.
std::string RandomToken(std::mt19937& rng) {
  static const std::vector<std::string> odd{"",
                                            "-",
                                            "+",
                                            ".",
                                            "1e",
                                            "inf",
                                            "x",
                                            "1\n",
                                            "\t2",
                                            "-0",
                                            "+7",
                                            ".5",
                                            "5.",
                                            "1e400",
                                            "1e-400",
                                            "123456789",
                                            "12345678",
                                            "9999999999999999999",
                                            "18446744073709551616",
                                            "00000000000000000000042",
                                            "1.5e3",
                                            "-2.25"};
  std::uniform_int_distribution<int> kind(0, 9);
  const int k = kind(rng);
  if (k == 0) return odd[std::uniform_int_distribution<std::size_t>(0, odd.size() - 1)(rng)];
  std::string token = k == 1 ? "-" : "";
  // Kind 1 gets a minus sign, and kind 2 allows up to 21 digits, more than a 64-bit integer holds,
  // while the other kinds stay at five.
  const int digits = std::uniform_int_distribution<int>(1, k == 2 ? 21 : 5)(rng);
  for (int i = 0; i < digits; ++i)
    token += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(rng));
  return token;
}

// Feeds `text` in random pieces, small or large, so that tokens are cut anywhere and long runs of
// tokens are read in whole blocks.
void FeedInPieces(xml::DigitsReader& reader, const std::string& text, std::mt19937& rng) {
  // Each text is fed either in pieces of at most 12 bytes, which cut most tokens, or of up to 300
  // bytes, so that long runs arrive in one call.
  const std::size_t most = std::uniform_int_distribution<int>(0, 1)(rng) ? 12 : 300;
  for (std::size_t pos = 0; pos < text.size();) {
    // The last piece may reach past the end of the text; substr clamps it to what is left.
    const std::size_t n = std::uniform_int_distribution<std::size_t>(1, most)(rng);
    reader.Feed(std::string_view(text).substr(pos, n));
    pos += n;
  }
  reader.End();
}

// Each round builds a text, computes Reference for it, then decodes it three ways (numbers then
// samples, samples directly, the whole text at once) and requires each to match bit for bit, or
// with the same error text when it fails.
TEST(DigitsReader, MatchesTheReferenceWhateverThePieces) {
  std::mt19937 rng(20240305);
  for (int round = 0; round < 4000; ++round) {
    // Zero to two leading spaces, and as many trailing ones below, exercise the trimming.
    std::string text(std::uniform_int_distribution<int>(0, 2)(rng), ' ');
    const int tokens = std::uniform_int_distribution<int>(1, round % 2 ? 30 : 150)(rng);
    // In two rounds of three every token is an integer and single spaces separate them; the third
    // puts a RandomToken at every seventh token and one or two spaces between tokens.
    const bool clean = round % 3 != 0;  // most texts are valid, so that the values get compared
    for (int t = 0; t < tokens; ++t) {
      if (t) text += std::string(clean ? 1 : std::uniform_int_distribution<int>(1, 2)(rng), ' ');
      // The integer range cycles through ±99, ±2047, ±99999 and ±99999999 with the token index, so
      // short and long numbers sit side by side.
      const int most = std::vector<int>{99, 2047, 99999, 99999999}[static_cast<std::size_t>(t + round) % 4];
      text += clean || t % 7 ? std::to_string(std::uniform_int_distribution<int>(-most, most)(rng))
                             : RandomToken(rng);
    }
    text += std::string(std::uniform_int_distribution<int>(0, 2)(rng), ' ');
    // Scales 0 and -1 yield zero and negated samples, whose sign bits the bitwise comparison below
    // checks.
    const double scale = std::vector<double>{5, 2.5, 0.7, 4.88, 0, -1, 1e300}[round % 7];
    SCOPED_TRACE("\"" + text + "\" at scale " + std::to_string(scale));
    const auto expected = Reference(text, scale);

    // Numbers first and samples afterwards, as for a lead whose scale may still change...
    xml::DigitsReader reader;
    // After Reset, Numbers holds the parsed values unscaled; numbersToSamples turns them into
    // samples, taking the reader's error too so that a failed text yields that error.
    reader.Reset();
    FeedInPieces(reader, text, rng);
    const auto numbers = xml::numbersToSamples(reader.Numbers(), reader.Error(), scale);
    // ...straight into samples, as for a lead whose scale is final...
    reader.ResetForSamples(scale);
    FeedInPieces(reader, text, rng);
    const common::Result<std::vector<double>> samples =
        reader.Error() ? common::Result<std::vector<double>>(std::unexpected(*reader.Error()))
                       : std::vector<double>(reader.Numbers().begin(), reader.Numbers().end());
    // ...and the whole text at once.
    const auto whole = xml::xmlValuesToSignalLead(text, scale);

    // The reference decides success; the other two paths are compared with numbers for the error
    // text and with the reference for values.
    ASSERT_EQ(numbers.has_value(), expected.has_value()) << (numbers ? "" : numbers.error().text());
    for (const auto* got : {&samples, &whole}) {
      ASSERT_EQ(got->has_value(), numbers.has_value());
      if (!numbers) {
        EXPECT_EQ(got->error().text(), numbers.error().text());
        continue;
      }
      ASSERT_EQ(got->value().size(), expected->size());
      for (std::size_t i = 0; i < expected->size(); ++i) {
        // Bits are compared so that -0 and 0 count as different; scale 0 with a negative digit, or
        // scale -1 with digit 0, gives negative zero.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got->value()[i]), std::bit_cast<std::uint64_t>((*expected)[i]))
            << i;
        ASSERT_EQ(std::bit_cast<std::uint64_t>((*numbers)[i]), std::bit_cast<std::uint64_t>((*expected)[i]))
            << i;
      }
    }
  }
}

// Checks that Reset discards both the numbers and the error of the previous text: a 100000-number
// text, then a failing one, then two plain numbers.
TEST(DigitsReader, StartsAfreshForEachText) {
  // A long text makes the reader grow many times; the next text holds only its own numbers.
  xml::DigitsReader reader;
  reader.Reset();
  std::string longText = "1";
  for (int i = 2; i <= 100000; ++i) longText += " " + std::to_string(i % 1000);
  reader.Feed(longText);
  reader.End();
  ASSERT_FALSE(reader.Error());
  ASSERT_EQ(reader.Numbers().size(), 100000u);
  // Element k was written as (k+1) % 1000, so for example element 999 is 0.
  for (std::size_t i = 1; i < reader.Numbers().size(); ++i) ASSERT_EQ(reader.Numbers()[i], (i + 1) % 1000) << i;

  reader.Reset();
  reader.Feed("x");
  reader.End();
  ASSERT_TRUE(reader.Error());
  reader.Reset();
  reader.Feed("7 -8");
  reader.End();
  EXPECT_FALSE(reader.Error());
  // Only 7 and -8 remain, so nothing from the long text or the failed one was kept.
  EXPECT_EQ(std::vector<double>(reader.Numbers().begin(), reader.Numbers().end()), (std::vector<double>{7, -8}));
}

}  // namespace
