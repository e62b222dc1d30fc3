/*
 * Recovers RDS groups from a composite signal in one pass over stored samples. decode_rds takes
 * the pilot's phase, mixes the filtered band down with three times that phase, finds the bit
 * timing and turns symbols into bits. It then searches the bits for a first group by its
 * checkwords and steps on from there in whole groups. Groups with four good blocks go to
 * read_group, which fills the fields of the RdsDecoded result, later groups overwriting earlier
 * text and time.
 */
#include "support/rds_decoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "support/reference_fft.h"

namespace kalvora::test {

namespace {

constexpr double kPilotHz = 19000.0;
constexpr double kBitRate = 1187.5;
// The RDS band: 57 kHz +- 2.4 kHz, passed flat with a kilohertz of taper.
constexpr double kBandLow = 54000.0;
constexpr double kBandHigh = 60000.0;
constexpr double kTaper = 1000.0;

// Offset words of the RDS standard (10 bits each), added to the checkword of
// block 1 (A), 2 (B), 3 (C of version A groups, C' of version B groups) and
// 4 (D).
constexpr uint32_t kOffsetA = 0b0011111100;
constexpr uint32_t kOffsetB = 0b0110011000;
constexpr uint32_t kOffsetC = 0b0101101000;
constexpr uint32_t kOffsetCPrime = 0b1101010000;
constexpr uint32_t kOffsetD = 0b0110110100;

// The remainder of a 26-bit block modulo the generator x^10 + x^8 + x^7 + x^5
// + x^4 + x^3 + 1: the offset word of a block received without error.
uint32_t syndrome(uint32_t word) {
  // Long division from the top: a set bit is cleared by the generator shifted under it, which
  // changes lower bits, so the order must be downward. Ten remainder bits are left.
  for (int bit = 25; bit >= 10; --bit)
    if (word & (1u << bit)) word ^= 0x5B9u << (bit - 10);
  return word & 0x3FFu;
}

// Phase of a tone A sin(w n + phase) from `begin` on.
double tone_phase(const std::vector<double>& x, double hz, double rate, size_t begin) {
  // The sine part is proportional to cos(phase) and the cosine part to sin(phase), so arg gives
  // the phase. It refers to sample 0 even when `begin` is later, which decode_rds relies on for
  // theta.
  return std::arg(tone_correlation(x, rate, hz, begin, x.size()));
}

std::vector<double> rds_band(const std::vector<double>& x, double rate) {
  return fft_filter(x, rate, [](double f) {
    // Distance in from the nearer outer edge: 53500 Hz is 500 Hz inside 53000 Hz, half the taper,
    // and gets weight 0.5.
    const double inside = std::min(f - (kBandLow - kTaper), (kBandHigh + kTaper) - f);
    if (inside >= kTaper) return 1.0;
    if (inside > 0.0) return 0.5 - 0.5 * std::cos(std::numbers::pi * inside / kTaper);
    return 0.0;
  });
}

void read_group(const uint32_t blocks[4], RdsDecoded& result) {
  // The low ten bits of a block are its checkword; the shift leaves the 16 data bits.
  const uint32_t a = blocks[0] >> 10, b = blocks[1] >> 10, c = blocks[2] >> 10, d = blocks[3] >> 10;
  result.pi = a;
  const uint32_t type = b >> 12;
  const bool version_b = ((b >> 11) & 1u) != 0;
  ++result.groups_of_type[type + (version_b ? 16 : 0)];
  // Version B groups are counted and give the PI, but their contents are not read.
  if (version_b) return;
  if (type == 0) {
    const uint32_t address = b & 3u;
    result.ps[2 * address] = static_cast<char>(d >> 8);
    result.ps[2 * address + 1] = static_cast<char>(d & 0xFF);
    result.af_pairs.push_back(c);
  } else if (type == 2) {
    // Sixteen segments of four characters fill the 64 places exactly, so the index cannot run
    // over.
    const uint32_t address = b & 15u;
    const char chars[4] = {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF), static_cast<char>(d >> 8),
                           static_cast<char>(d & 0xFF)};
    for (uint32_t i = 0; i < 4; ++i) result.radiotext[4 * address + i] = chars[i];
  } else if (type == 3) {
    // The open data application RadioText Plus, carried in groups 12A.
    if ((b & 31u) == 0x18 && d == 0x4BD7) result.rtplus_announced = true;
  } else if (type == 12) {
    result.rtplus.clear();
    // The fields run across block borders: this six-bit type has its top three bits in b and the
    // rest in c, the second one bit in c and five in d.
    const int type1 = static_cast<int>(((b & 7u) << 3) | (c >> 13));
    result.rtplus.push_back({type1, static_cast<int>((c >> 7) & 63u), static_cast<int>((c >> 1) & 63u)});
    const int type2 = static_cast<int>(((c & 1u) << 5) | (d >> 11));
    result.rtplus.push_back({type2, static_cast<int>((d >> 5) & 63u), static_cast<int>(d & 31u)});
  } else if (type == 4) {
    result.mjd = ((b & 3u) << 15) | (c >> 1);
    // Bit 4 of the hour is the last bit of c: hour 20 (10100) is a 1 there and 0100 at the top of
    // d.
    result.hour = ((c & 1u) << 4) | (d >> 12);
    result.minute = (d >> 6) & 63u;
    result.offset_sign = (d >> 5) & 1u;
    result.offset = d & 31u;
  }
}

}  // namespace

RdsDecoded decode_rds(const std::vector<double>& x, double rate, size_t skip) {
  RdsDecoded result;
  const double pilot_phase = tone_phase(x, kPilotHz, rate, skip);
  const std::vector<double> band = rds_band(x, rate);
  const double w = 2.0 * std::numbers::pi * kPilotHz / rate;
  std::vector<double> in_phase(x.size()), quadrature(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    const double theta = 3.0 * (w * static_cast<double>(n) + pilot_phase);
    in_phase[n] = band[n] * std::sin(theta);
    quadrature[n] = band[n] * std::cos(theta);
  }
  // Matched filter: one sine period per bit, the biphase symbol.
  const double bit_length = rate / kBitRate;
  // The whole samples in a bit, rounded down: at 192 kHz a bit is 161.68 samples and span is 161.
  const auto span = static_cast<int32_t>(bit_length);
  auto correlate = [&](const std::vector<double>& b, double start) {
    double sum = 0.0;
    const auto first = static_cast<size_t>(start);
    for (int32_t m = 0; m < span && first + static_cast<size_t>(m) < b.size(); ++m)
      sum += b[first + static_cast<size_t>(m)] * std::sin(2.0 * std::numbers::pi * m / bit_length);
    return sum;
  };
  // Bit timing: the symbol phase with the strongest matched output.
  double best_start = 0.0;
  double best_energy = -1.0;
  for (int32_t offset = 0; offset < span; ++offset) {
    double energy = 0.0;
    // Magnitudes are summed because a symbol's sign depends on the data; signed sums would cancel.
    for (int k = 0; k < 300; ++k)
      energy += std::fabs(correlate(in_phase, static_cast<double>(skip + offset) + k * bit_length));
    if (energy > best_energy) {
      best_energy = energy;
      best_start = static_cast<double>(skip + offset);
    }
  }
  std::vector<int> bits;
  double i_energy = 0.0;
  double q_energy = 0.0;
  int previous_level = -1;
  // The start stays fractional and is rounded per symbol inside correlate, so the error does not
  // build up from bit to bit.
  for (double start = best_start; start + bit_length < static_cast<double>(x.size()); start += bit_length) {
    const double c = correlate(in_phase, start);
    i_energy += c * c;
    const double q = correlate(quadrature, start);
    q_energy += q * q;
    const int level = c > 0.0 ? 1 : 0;
    // A bit is the change between neighbouring symbols, so the first symbol yields none and an
    // inverted signal decodes the same.
    if (previous_level >= 0) bits.push_back(level ^ previous_level);
    previous_level = level;
  }
  result.quadrature_ratio = q_energy / std::max(i_energy, 1e-30);

  auto word_at = [&](size_t p) {
    uint32_t word = 0;
    for (size_t i = 0; i < 26; ++i) word = (word << 1) | static_cast<uint32_t>(bits[p + i]);
    return word;
  };
  // The end of the bits stands for no group found; the group loop then does not run and the counts
  // stay 0.
  size_t sync = bits.size();
  for (size_t p = 0; p + 104 <= bits.size(); ++p) {
    // The third block is left out here because its offset word depends on the group's version.
    if (syndrome(word_at(p)) == kOffsetA && syndrome(word_at(p + 26)) == kOffsetB &&
        syndrome(word_at(p + 78)) == kOffsetD) {
      sync = p;
      break;
    }
  }
  for (size_t p = sync; p + 104 <= bits.size(); p += 104) {
    const uint32_t blocks[4] = {word_at(p), word_at(p + 26), word_at(p + 52), word_at(p + 78)};
    ++result.groups;
    const bool b_good = syndrome(blocks[1]) == kOffsetB;
    // Bit 11 of the data, moved up by the ten checkword bits.
    const bool version_b = ((blocks[1] >> 21) & 1u) != 0;
    const uint32_t expected_c = version_b ? kOffsetCPrime : kOffsetC;
    // With a bad second block the version bit can't be relied on, so the third counts as bad too:
    // one damaged second block adds 2 errors.
    const int errors = (syndrome(blocks[0]) != kOffsetA) + !b_good + (!b_good || syndrome(blocks[2]) != expected_c) +
                       (syndrome(blocks[3]) != kOffsetD);
    result.block_errors += errors;
    if (errors == 0) read_group(blocks, result);
  }
  return result;
}

}  // namespace kalvora::test
