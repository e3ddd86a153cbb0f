/*
 * Applies JSON commands to the property panel of one scene object and merges the resulting values
 * back into the scene text. RunPanel snapshots the object before the panel is created, then passes
 * each input line through ApplyPanelCommand and prints the panel's state. Edits reach the scene
 * document only at the end, when the object's values are read again and compared with that
 * snapshot, so it must be taken before the first edit. A failing command returns before anything
 * is saved.
 */
#include "PanelCommand.h"
#include "Exit.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "frame/QXArray.h"
#include "frame/QXException.h"
#include "refhost/components/RefParameterComponent.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/panel/RefPanel.h"
#include "refhost/services/RefAtomicFile.h"
#include "refhost/services/RefHost.h"
#include "render/CommandSession.h"
#include "render/SceneTextEdit.h"

namespace {

using Json = nlohmann::ordered_json;

// The object's current modifiers, from the modifier list in its block, as a
// scene's "modifiers" array.
Json ModifiersOf(const RefSceneObject& object) {
    // An array even when the class has no modifier list, so that callers can test it for emptiness
    // and compare two results directly.
    Json modifiers = Json::array();
    const RefParamField* field = object.fPrimitive.fClass->FindField("fModifierList");
    if (!field) return modifiers;
    // The list is reached by its byte offset in the parameter block. The cast checks nothing: it
    // holds only while the field of this name is declared with this array type.
    const auto& list = *reinterpret_cast<const TQXCountedPtrArray<IShParameterComponent>*>(
        static_cast<const uint8_t*>(object.fPrimitive.GetBlock()) + field->fOffset);
    for (uint32_t i = 0; i < list.GetElemCount(); ++i) {
        // Every modifier of this host is a parameter component that knows its class.
        const RefParameterComponent* component = static_cast<const RefParameterComponent*>(list[i]);
        const RefClassInfo* info = component ? component->GetClassInfo() : nullptr;
        // A null entry ends up here too. Throwing keeps a modifier that cannot be described from
        // silently vanishing from the saved list.
        if (!info) throw RefHostError("modifier " + std::to_string(i) + " has no known class");
        Json modifier = Json::object();
        modifier["class"] = info->fName;
        modifier["params"] = RefReadParams(*info, component->GetParameterBlock());
        modifiers.push_back(modifier);
    }
    return modifiers;
}

// The offset of the first byte that breaks UTF-8 (an overlong form, a surrogate,
// a code point past U+10FFFF or a cut sequence), or npos when the text is UTF-8.
size_t FirstNonUtf8Byte(const std::string& text) {
    // The result is the start of the broken sequence, not the byte inside it that fails: 41 E2 28
    // A1 gives 1, because 28 is no continuation byte for the E2 before it.
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char lead = byte(i);
        size_t length = 1;
        uint32_t lowest = 0, code = lead;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, lowest = 0x10000, code = lead & 0x07;
        } else if (lead >= 0xE0) {
            // Leads F5 to FF also enter this branch and are refused at the check below.
            length = 3, lowest = 0x800, code = lead & 0x0F;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, lowest = 0x80, code = lead & 0x1F;
        } else if (lead >= 0x80) {
            return i;
        }
        // Testing the length first keeps the loop's reads inside the text.
        if (lead >= 0xF5 || i + length > text.size()) return i;
        for (size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return i;
            code = (code << 6) | (byte(i + k) & 0x3F);
        }
        // The smallest code for each length exposes overlong forms: E0 80 80 decodes to 0, below
        // 0x800, and is refused, while C3 A9 gives 0xE9, above 0x80, and passes.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
        i += length;
    }
    return std::string::npos;
}

} // namespace

void WriteFileAtomically(const std::string& path, const std::string& text) {
    try {
        RefWriteFileAtomically(path, text);
    } catch (const RefWriteError& error) {
        throw RefHostError(std::string("cannot save the scene: ") + error.what());
    }
}

RefPanelTarget PanelTargetOf(const RefSceneObject& object, int32_t modifier) {
    RefPanelTarget target;
    target.fClass = object.fPrimitive.fClass;
    target.fExchanger = object.fPrimitive.fExchanger.Get();
    if (modifier >= 0) {
        // Indexes count from 0: with 2 modifiers, 1 is the last accepted and 2 throws. A negative
        // index leaves the primitive as the target.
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
    // The panel's texts and answers are UTF-8 JSON: other bytes are refused here,
    // in the panel's words, before they reach a name or a message.
    const size_t bad = FirstNonUtf8Byte(line);
    if (bad != std::string::npos)
        return {kExitBadInput, where + ": the command is not UTF-8 text (at byte " +
                                   std::to_string(bad + 1) + ")"};
    try {
        // The parser receives where itself, so its message is passed on as it is; the panel's own
        // errors get the prefix below. Exceptions of other types travel on to the caller.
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
        // Replaces the whole params object, including values the scene never spelled out.
        // StoreChangedPanelEdits is the variant that keeps the entry as written.
        entry["params"] = RefReadParams(*object.fPrimitive.fClass, object.fPrimitive.GetBlock());
        const Json modifiers = ModifiersOf(object);
        if (modifiers.empty())
            entry.erase("modifiers");
        else
            entry["modifiers"] = modifiers;
    }
}

namespace {

// Reads the live object, so two calls differ only by what was edited between them.
Json CurrentEdits(const RefSceneObject& object) {
    Json edits = Json::object();
    edits["params"] = RefReadParams(*object.fPrimitive.fClass, object.fPrimitive.GetBlock());
    edits["modifiers"] = ModifiersOf(object);
    return edits;
}

} // namespace

Json PanelEditBaseline(const Json& scene, const RefSceneObject& object) {
    // The entry is copied, so later changes to the document do not alter it. Without a matching
    // entry the key is simply absent.
    Json baseline = CurrentEdits(object);
    if (scene.contains("objects") && scene["objects"].is_array())
        for (const Json& entry : scene["objects"])
            if (entry.is_object() && entry.value("name", std::string()) == object.fName)
                baseline["entry"] = entry;
    return baseline;
}

void StoreChangedPanelEdits(Json& scene, const RefSceneObject& object, const Json& baseline) {
    if (!scene.contains("objects") || !scene["objects"].is_array()) return;
    const Json now = CurrentEdits(object);
    for (Json& entry : scene["objects"]) {
        if (!entry.is_object() || entry.value("name", std::string()) != object.fName) continue;
        // From the entry as written, so that an edit taken back is not saved.
        if (baseline.contains("entry")) entry = baseline["entry"];
        // With a baseline of {a: 1, b: 2} and current values {a: 1, b: 3}, only b is written. A
        // key the baseline lacks counts as changed.
        for (auto it = now["params"].begin(); it != now["params"].end(); ++it) {
            const auto before = baseline["params"].find(it.key());
            if (before != baseline["params"].end() && *before == it.value()) continue;
            // The scene may have left params out; it is added only once a value has really
            // changed.
            if (!entry.contains("params") || !entry["params"].is_object())
                entry["params"] = Json::object();
            entry["params"][it.key()] = it.value();
        }
        // Modifiers are compared and written as a whole list, so one changed value in one of them
        // rewrites them all.
        if (now["modifiers"] != baseline["modifiers"]) {
            if (now["modifiers"].empty())
                entry.erase("modifiers");
            else
                entry["modifiers"] = now["modifiers"];
        }
    }
}

int RunPanel(const PanelOptions& options, std::istream& input, FILE* output) {
    return RunReporting([&] {
        CommandSession session;
        session.RequireGas(false);
        session.OpenScene(options.fScene);
        const RefSceneObject& object = session.FindObject(options.fObject, options.fScene);
        ReportWarnings(session.Scene().fWarnings, false);
        // Save writes what the commands changed and keeps the rest as written.
        const Json baseline = PanelEditBaseline(session.Document(), object);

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
            // Flushed each time so that a program driving the panel through a pipe sees the state
            // before it sends its next command.
            std::fflush(output);
        }
        panel.reset();

        if (!options.fSave.empty()) {
            // A copy, because the next call changes the document in place and EditSceneText needs
            // the content both before and after, along with the original text.
            const Json read = session.Document();
            StoreChangedPanelEdits(session.Document(), object, baseline);
            WriteFileAtomically(options.fSave,
                                EditSceneText(session.DocumentText(), read, session.Document()));
        }
        return kExitOK;
    });
}
