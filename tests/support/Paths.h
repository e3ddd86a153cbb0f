// Where the tests find what the build made and what the tree holds.
#pragma once

#include <string>

namespace testsupport {

// A built module (or any library the build puts beside them), e.g. "Gas.so".
std::string ModulePath(const std::string& file);
// The built gasrender binary.
std::string GasrenderPath();
// A path below the source tree's root, e.g. "tests/data".
std::string SourcePath(const std::string& relative);

} // namespace testsupport
