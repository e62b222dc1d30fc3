#pragma once
// The known key a mistyped one most likely meant.

#include <optional>
#include <string_view>
#include <vector>

namespace kalvora {

// The one key of `known` nearest to `key` in edits (a character added,
// removed, changed, or two neighbours swapped; letters compared without
// case), when it is within a few edits for the key's length and no other is
// as near. None otherwise: the user is told nothing rather than a guess.
// Each known key of similar length costs one narrow band of the edit table;
// keys of other lengths, and texts longer than any key, cost nothing.
std::optional<std::string_view> nearest_key(std::string_view key, const std::vector<std::string_view>& known);

}  // namespace kalvora
