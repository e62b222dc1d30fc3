// Load, save and reset scopes: stretches of registry positions.

#include <algorithm>

#include "params/parameter_registry.h"
#include "params/structure_items.h"

namespace kalvora {

namespace {

// The range runs from the start marker's position up to, but not including, the end marker's.
struct MarkerPair {
  int32_t scope;
  int32_t start_marker;
  int32_t end_marker;
};

constexpr MarkerPair kMarkerScopes[] = {
    {kScopeAudio, kMarkerAudioStart, kMarkerAudioEnd},
    {kScopeAudioFm, kMarkerAudioFmStart, kMarkerAudioFmEnd},
    {kScopeAllSettings, kMarkerAllSettingsStart, kMarkerAllSettingsEnd},
    {kScopeRepair, kMarkerRepairStart, kMarkerRepairEnd},
    {kScopeProcessing, kMarkerProcessingStart, kMarkerProcessingEnd},
};

}  // namespace

// Gives the half-open range [first, end). Marker scopes are tried first, then kScopeEverything,
// then the scope as a group's id; an unknown scope gives the empty range 0, 0.
void ParameterRegistry::scope_index_range(int32_t scope, int32_t& first, int32_t& end) const {
  first = end = 0;
  for (const MarkerPair& pair : kMarkerScopes) {
    if (pair.scope != scope) continue;
    first = index_of_id(pair.start_marker);
    end = index_of_id(pair.end_marker);
    // Without both markers the scope is empty.
    if (first < 0 || end < first) first = end = 0;
    return;
  }
  if (scope == kScopeEverything) {
    end = std::clamp(settings_item_count_, 0, size());
    return;
  }
  const ParameterGroup* group = find_group(scope);
  if (group == nullptr) return;
  const int32_t level = group->level();
  first = index_of_id(scope) + 1;
  end = size();
  for (int32_t p = first; p < size(); ++p) {
    const auto* header = dynamic_cast<const ParameterGroup*>(at(p));
    // Deeper groups belong to the range; a header of the same or a lower level ends it. A level 1
    // group at 10, a level 2 group at 15 and the next level 1 group at 20 give 11 to 20.
    if (header != nullptr && header->level() <= level) {
      end = p;
      break;
    }
  }
}

}  // namespace kalvora
