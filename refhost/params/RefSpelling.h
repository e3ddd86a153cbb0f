// Suggestions for misspelt words in messages ("did you mean `position`?").
#pragma once

#include <string>
#include <vector>

// The candidate closest to word by edit distance (case-insensitive), or "" when
// none is close enough to be a plausible typo.
std::string RefClosestName(const std::string& word, const std::vector<std::string>& candidates);

// " (did you mean `x`?)" for the closest candidate, or "".
std::string RefDidYouMean(const std::string& word, const std::vector<std::string>& candidates);
