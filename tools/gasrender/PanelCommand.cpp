#include "PanelCommand.h"
#include "Exit.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "Plugins.h"
#include "frame/QXArray.h"
#include "frame/QXException.h"
#include "refhost/RefHost.h"
#include "refhost/RefPanel.h"
#include "refhost/RefParameterComponent.h"
#include "refhost/RefSceneLoader.h"

namespace {

using Json = nlohmann::ordered_json;


// The object's current modifiers, from the modifier list in its block, as a
// scene's "modifiers" array.
Json ModifiersOf(const RefSceneObject& object) {
    Json modifiers = Json::array();
    const RefParamField* field = object.fPrimitive.fClass->FindField("fModifierList");
    if (!field) return modifiers;
    const auto& list = *reinterpret_cast<const TQXCountedPtrArray<IShParameterComponent>*>(
        static_cast<const uint8_t*>(object.fPrimitive.GetBlock()) + field->fOffset);
    for (uint32_t i = 0; i < list.GetElemCount(); ++i) {
        // Every modifier of this host is a parameter component that knows its class.
        const RefParameterComponent* component = static_cast<const RefParameterComponent*>(list[i]);
        const RefClassInfo* info = component ? component->GetClassInfo() : nullptr;
        if (!info) throw RefHostError("modifier " + std::to_string(i) + " has no known class");
        Json modifier = Json::object();
        modifier["class"] = info->fName;
        modifier["params"] = RefReadParams(*info, component->GetParameterBlock());
        modifiers.push_back(modifier);
    }
    return modifiers;
}

// Writes text under a temporary name and renames it, so a failed write leaves
// nothing under the final name.
void WriteAtomically(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file) {
            std::remove(temporary.c_str());
            throw RefHostError(path + ": cannot write the scene");
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw RefHostError(path + ": cannot write the scene");
    }
}

} // namespace

int RunPanel(const PanelOptions& options, std::istream& input, FILE* output) {
    RefHost host;
    LoadedPlugins plugins;
    LoadPlugins(host, plugins);
    if (!plugins.fGas.IsLoaded()) return Report(kExitFailure, "cannot load the Gas module");
    try {
        std::ifstream file(options.fScene, std::ios::binary);
        if (!file) return Report(kExitBadInput, options.fScene + ": cannot read the scene file");
        std::ostringstream text;
        text << file.rdbuf();
        Json sceneJson = RefParseJson(text.str(), options.fScene);
        std::unique_ptr<RefLoadedScene> scene = RefLoadScene(sceneJson, host, plugins.Get());
        const RefSceneObject* object = scene->FindObject(options.fObject);
        if (!object)
            return Report(kExitBadInput,
                          "--object: no object \"" + options.fObject + "\" in " + options.fScene);

        RefPanelTarget target;
        target.fClass = object->fPrimitive.fClass;
        target.fExchanger = object->fPrimitive.fExchanger.Get();
        if (options.fModifier >= 0) {
            if (options.fModifier >= static_cast<int32_t>(object->fModifiers.size()))
                return Report(kExitBadInput, "--modifier: \"" + options.fObject + "\" has " +
                                                 std::to_string(object->fModifiers.size()) +
                                                 " modifiers");
            const RefParameterComponent* modifier = object->fModifiers[options.fModifier].Get();
            target.fClass = modifier->GetClassInfo();
            target.fExchanger = modifier->GetDataExchanger();
        }
        std::unique_ptr<RefPanel> panel;
        try {
            panel = std::make_unique<RefPanel>(target, plugins.Get());
        } catch (const RefPanelError& error) {
            return Report(kExitBadInput, error.what());
        }
        panel->Show();

        std::string line;
        int lineNumber = 0;
        while (std::getline(input, line)) {
            ++lineNumber;
            const size_t start = line.find_first_not_of(" \t\r");
            if (start == std::string::npos || line[start] == '#') continue;
            const std::string where = "line " + std::to_string(lineNumber);
            try {
                panel->Apply(RefParseJson(line, where));
            } catch (const RefSceneError& error) {
                return Report(kExitBadInput, error.what());
            } catch (const RefPanelError& error) {
                return Report(kExitBadInput, where + ": " + error.what());
            } catch (const RefPanelFailure& error) {
                return Report(kExitFailure, where + ": " + error.what());
            }
            std::fprintf(output, "%s\n", panel->State().dump().c_str());
            std::fflush(output);
        }
        panel.reset();

        if (!options.fSave.empty()) {
            for (Json& entry : sceneJson["objects"]) {
                if (!entry.is_object() || entry.value("name", std::string()) != options.fObject)
                    continue;
                entry["params"] =
                    RefReadParams(*object->fPrimitive.fClass, object->fPrimitive.GetBlock());
                const Json modifiers = ModifiersOf(*object);
                if (modifiers.empty())
                    entry.erase("modifiers");
                else
                    entry["modifiers"] = modifiers;
            }
            WriteAtomically(options.fSave, sceneJson.dump(2) + "\n");
        }
    } catch (const RefSceneError& error) {
        return Report(kExitBadInput, error.what());
    } catch (const RefPanelFailure& error) {
        return Report(kExitFailure, error.what());
    } catch (const TQXException& error) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(error.fErrorCode));
        return Report(kExitFailure, std::string("a module failed (") + text + ")");
    } catch (const std::exception& error) {
        return Report(kExitFailure, error.what());
    }
    return kExitOK;
}
