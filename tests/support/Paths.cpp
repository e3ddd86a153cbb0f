/*
 * Each path is a directory from a GAS_ macro, a slash and a name; nothing checks that it exists.
 */
#include "support/Paths.h"

namespace testsupport {

std::string ModulePath(const std::string& file) {
    return std::string(GAS_MODULE_DIR) + "/" + file;
}

std::string GasrenderPath() {
    return std::string(GAS_BINARY_DIR) + "/gasrender";
}

std::string SourcePath(const std::string& relative) {
    return std::string(GAS_SOURCE_DIR) + "/" + relative;
}

} // namespace testsupport
