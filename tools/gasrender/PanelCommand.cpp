#include "PanelCommand.h"
#include "Exit.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "render/CommandSession.h"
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

} // namespace

void WriteFileAtomically(const std::string& path, const std::string& text) {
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

RefPanelTarget PanelTargetOf(const RefSceneObject& object, int32_t modifier) {
    RefPanelTarget target;
    target.fClass = object.fPrimitive.fClass;
    target.fExchanger = object.fPrimitive.fExchanger.Get();
    if (modifier >= 0) {
        if (modifier >= static_cast<int32_t>(object.fModifiers.size()))
            throw RefSceneError("--modifier: \"" + object.fName + "\" has " +
                                std::to_string(object.fModifiers.size()) + " modifiers");
        const RefParameterComponent* component = object.fModifiers[modifier].Get();
        target.fClass = component->GetClassInfo();
        target.fExchanger = component->GetDataExchanger();
    }
    return target;
}

PanelCommandOutcome ApplyPanelCommand(RefPanel& panel, const std::string& line,
                                      const std::string& where) {
    try {
        panel.Apply(RefParseJson(line, where));
    } catch (const RefSceneError& error) {
        return {kExitBadInput, error.what()};
    } catch (const RefPanelError& error) {
        return {kExitBadInput, where + ": " + error.what()};
    } catch (const RefPanelFailure& error) {
        return {kExitFailure, where + ": " + error.what()};
    }
    return {};
}

void StorePanelEdits(Json& scene, const RefSceneObject& object) {
    if (!scene.contains("objects") || !scene["objects"].is_array()) return;
    for (Json& entry : scene["objects"]) {
        if (!entry.is_object() || entry.value("name", std::string()) != object.fName) continue;
        entry["params"] = RefReadParams(*object.fPrimitive.fClass, object.fPrimitive.GetBlock());
        const Json modifiers = ModifiersOf(object);
        if (modifiers.empty())
            entry.erase("modifiers");
        else
            entry["modifiers"] = modifiers;
    }
}

int RunPanel(const PanelOptions& options, std::istream& input, FILE* output) {
    return RunReporting([&] {
        CommandSession session;
        session.RequireGas(false);
        session.OpenScene(options.fScene);
        const RefSceneObject& object = session.FindObject(options.fObject, options.fScene);

        const RefPanelTarget target = PanelTargetOf(object, options.fModifier);
        std::unique_ptr<RefPanel> panel;
        try {
            panel = std::make_unique<RefPanel>(target, session.Modules());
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
            const PanelCommandOutcome outcome =
                ApplyPanelCommand(*panel, line, "line " + std::to_string(lineNumber));
            if (outcome.fCode != kExitOK) return Report(outcome.fCode, outcome.fMessage);
            std::fprintf(output, "%s\n", panel->State().dump().c_str());
            std::fflush(output);
        }
        panel.reset();

        if (!options.fSave.empty()) {
            StorePanelEdits(session.Document(), object);
            WriteFileAtomically(options.fSave, session.Document().dump(2) + "\n");
        }
        return kExitOK;
    });
}
