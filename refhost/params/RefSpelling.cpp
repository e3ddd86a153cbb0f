/*
 * Finds the known word nearest to a misspelt one by counting letters to insert, delete or replace,
 * and words it as a hint that is empty when nothing is near enough.
 */
#include "refhost/params/RefSpelling.h"

#include <algorithm>
#include <cctype>

namespace {

size_t EditDistance(const std::string& a, const std::string& b) {
    // One row of the edit table is enough: after round i, row[j] is the distance between the first
    // i letters of a and the first j of b. diagonal keeps the previous row's value that the update
    // has overwritten.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string RefClosestName(const std::string& word, const std::vector<std::string>& candidates) {
    // A third of the word may be wrong (at least one letter, at most three): closer
    // guesses than that are usually right, looser ones mostly noise.
    const size_t allowed = std::min<size_t>(3, std::max<size_t>(1, word.size() / 3));
    std::string best;
    // Starts one above the limit so that the strict comparison turns away looser matches; among
    // equals the first wins. `positon` has 7 letters, so 2 errors are allowed and `position` fits
    // with 1.
    size_t bestDistance = allowed + 1;
    for (const std::string& candidate : candidates) {
        const size_t distance = EditDistance(word, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

std::string RefDidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
    const std::string best = RefClosestName(word, candidates);
    return best.empty() ? "" : " (did you mean `" + best + "`?)";
}
