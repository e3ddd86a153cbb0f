#include "InfoCommand.h"

#include <cstdio>
#include <string>

#include "Exit.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/params/ParamTables.h"
#include "render/CommandSession.h"
#include "render/JsonText.h"

namespace {

// One loaded module and its classes (name, kind, class ID, block size); printed
// as text unless json is set. A class that cannot be made is reported and left out.
nlohmann::ordered_json DescribeModule(const char* name, RefModule& module,
                                      const RefModules& modules, bool json) {
    nlohmann::ordered_json entry = {
        {"module", name}, {"path", module.GetPath()}, {"classes", nlohmann::ordered_json::array()}};
    if (!json) std::printf("%s %s\n", name, module.GetPath().c_str());
    for (const RefClassInfo& info : RefParamTables()) {
        if (std::string(info.fModule) != name) continue;
        try {
            const RefComponent component = RefCreateComponent(info, modules);
            const int size = component.fExchanger->GetParamsBufferSize();
            entry["classes"].push_back({{"name", info.fName},
                                        {"kind", RefClassKindName(info.fKind)},
                                        {"classID", RefGUIDText(info.fClassID)},
                                        {"blockSize", size}});
            if (!json)
                std::printf("  %-12s %s %4d\n", info.fName, RefGUIDText(info.fClassID).c_str(),
                            size);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "gasrender: %s\n", error.what());
        }
    }
    return entry;
}

} // namespace

int RunInfo(const InfoOptions& options) {
    CommandSession session;
    LoadedPlugins& plugins = session.Plugins();
    for (const std::string& problem : plugins.fProblems)
        std::fprintf(stderr, "gasrender: %s\n", problem.c_str());
    bool any = false;
    nlohmann::ordered_json modules = nlohmann::ordered_json::array();
    for (RefModule* module : {&plugins.fGas, &plugins.fRimRatio}) {
        if (!module->IsLoaded()) continue;
        any = true;
        const char* name = module == &plugins.fGas ? "Gas" : "RimRatio";
        modules.push_back(DescribeModule(name, *module, session.Modules(), options.fJson));
    }
    if (options.fJson) {
        std::string text;
        PrintJson(nlohmann::ordered_json{{"version", GASRENDER_VERSION}, {"modules", modules}}, 0,
                  text);
        std::printf("%s\n", text.c_str());
    }
    std::fflush(stdout);
    return any ? kExitOK : Report(kExitFailure, "no module found");
}
