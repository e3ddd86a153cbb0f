#include "InfoCommand.h"

#include <cstdio>
#include <string>

#include "CommandSession.h"
#include "Exit.h"
#include "JsonText.h"
#include "refhost/ParamTables.h"
#include "refhost/RefSceneLoader.h"

int RunInfo(const InfoOptions& options) {
    const bool json = options.fJson;
    CommandSession session;
    LoadedPlugins& plugins = session.Plugins();
    for (const std::string& problem : plugins.fProblems)
        std::fprintf(stderr, "gasrender: %s\n", problem.c_str());
    bool any = false;
    nlohmann::ordered_json modules = nlohmann::ordered_json::array();
    for (RefModule* module : {&plugins.fGas, &plugins.fRimRatio}) {
        if (!module->IsLoaded()) continue;
        any = true;
        const bool gas = module == &plugins.fGas;
        nlohmann::ordered_json entry = {{"module", gas ? "Gas" : "RimRatio"},
                                        {"path", module->GetPath()},
                                        {"classes", nlohmann::ordered_json::array()}};
        if (!json) std::printf("%s %s\n", gas ? "Gas" : "RimRatio", module->GetPath().c_str());
        for (const RefClassInfo& info : RefParamTables()) {
            if (std::string(info.fModule) != (gas ? "Gas" : "RimRatio")) continue;
            try {
                const RefComponent component = RefCreateComponent(info, plugins.Get());
                const int size = component.fExchanger->GetParamsBufferSize();
                entry["classes"].push_back({{"name", info.fName},
                                            {"kind", RefClassKindName(info.fKind)},
                                            {"classID", RefGUIDText(info.fClassID)},
                                            {"blockSize", size}});
                if (!json)
                    std::printf("  %-12s %s %4d\n", info.fName,
                                RefGUIDText(info.fClassID).c_str(), size);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "gasrender: %s\n", error.what());
            }
        }
        modules.push_back(entry);
    }
    if (json) {
        std::string text;
        PrintJson(nlohmann::ordered_json{{"version", GASRENDER_VERSION}, {"modules", modules}}, 0,
              text);
        std::printf("%s\n", text.c_str());
    }
    std::fflush(stdout);
    return any ? kExitOK : Report(kExitFailure, "no module found");
}
