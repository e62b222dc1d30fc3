#pragma once
// An RDS receiver written from the RDS standard, for tests: the pilot phase
// from a 19 kHz correlation, the 57 kHz subcarrier band-passed and mixed down
// with the pilot's third harmonic, biphase symbols at 1187.5 bit/s matched
// and differentially decoded, groups found by the checkwords of their blocks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kalvora::test {

struct RtPlusTag {
  int type;
  int start;
  int length_marker;
};

struct RdsDecoded {
  int groups = 0;
  int block_errors = 0;
  // Good groups by type: 0 to 15 version A, 16 to 31 version B.
  int groups_of_type[32] = {};
  uint32_t pi = 0;
  std::string ps = std::string(8, '?');
  std::string radiotext = std::string(64, '?');
  bool rtplus_announced = false;
  std::vector<RtPlusTag> rtplus;
  uint32_t mjd = 0, hour = 0, minute = 0, offset = 0, offset_sign = 0;
  std::vector<uint32_t> af_pairs;
  double quadrature_ratio = 0.0;  // energy off the third harmonic's phase

  int groups_of(int type, char version) const { return groups_of_type[type + (version == 'B' ? 16 : 0)]; }
};

// Decodes a composite sampled at `rate` (at least 120 kHz), ignoring its
// first `skip` samples.
RdsDecoded decode_rds(const std::vector<double>& composite, double rate, size_t skip);

}  // namespace kalvora::test
