// Each module's dynamic symbol table holds exactly the four entry points: the
// frame, the standard library's inline instantiations and the component classes
// stay inside the module.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/Paths.h"
#include "support/Process.h"

namespace {

// Names of the symbols that the shared object defines and exports.
std::set<std::string> DefinedDynamicSymbols(const std::string& path, int& status) {
    const testsupport::CommandResult run =
        testsupport::RunCommand("nm -D --defined-only '" + path + "' 2>&1");
    status = run.fExit;
    std::set<std::string> names;
    std::istringstream lines(run.fOutput);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <name>"; the name is the last field.
        std::istringstream fields(line);
        std::string field, last;
        while (fields >> field)
            last = field;
        if (!last.empty()) names.insert(last);
    }
    return names;
}

class ModuleExports : public testing::TestWithParam<const char*> {};

TEST_P(ModuleExports, ListsExactlyTheFourEntryPoints) {
    const std::string path = testsupport::ModulePath(GetParam());
    int status = 0;
    const std::set<std::string> names = DefinedDynamicSymbols(path, status);
    ASSERT_EQ(status, 0) << "nm failed on " << path;
    const std::set<std::string> expected = {"QXDllInit", "QXDllCleanUp", "QXDllCanUnloadNow",
                                            "QXDllGetClassObject"};
    EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(
    BuiltModules, ModuleExports, testing::Values("Gas.so", "RimRatio.so"),
    [](const testing::TestParamInfo<const char*>& info) {
        return std::string(info.param).substr(0, std::string(info.param).find('.'));
    });

} // namespace
