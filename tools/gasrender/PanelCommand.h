// `gasrender panel`: opens the property panel of one object of a scene in the
// reference host's panel framework, applies commands read from standard input
// (one JSON object per line) and prints the panel's state after each as one JSON
// line. With a save path, the edited scene is written when every command worked.
//
// The pieces below are shared with `gasrender serve`, which drives the same
// panels from a browser: one command parser, one state, one way to save.
#pragma once

#include <cstdio>
#include <istream>
#include <string>

#include <nlohmann/json.hpp>

#include "refhost/panel/RefPanel.h"

struct PanelOptions {
    std::string fScene;
    std::string fObject;
    int32_t fModifier = -1; // >= 0: the panel of the object's modifier at this index
    std::string fSave;      // empty: nothing is written
};

// Returns the exit code: 0, 2 for bad input (the message names the line), 1 for
// a failure of the host or a module. Messages go to stderr.
int RunPanel(const PanelOptions& options, std::istream& input, FILE* output);

// What a panel edits for an object of a loaded scene: the primitive, or with
// modifier >= 0 that modifier (throws RefSceneError naming --modifier when the
// object has fewer).
RefPanelTarget PanelTargetOf(const RefSceneObject& object, int32_t modifier);

// The outcome of one command line: exit code (0 done, 2 a bad command, 1 a
// failing editor part) and, when it failed, the message, which begins with where.
struct PanelCommandOutcome {
    int fCode = 0;
    std::string fMessage;
};
// Parses one command line (where: "line 3") and applies it to the panel.
PanelCommandOutcome ApplyPanelCommand(RefPanel& panel, const std::string& line,
                                      const std::string& where);

// Writes an object's current parameters and modifiers into its entry of the
// scene document (the entry with its name), as a saved scene holds them.
void StorePanelEdits(nlohmann::ordered_json& scene, const RefSceneObject& object);

// An object's parameters and modifiers as a saved scene would hold them now, and
// its entry in the scene document as written ({"params", "modifiers", "entry"}),
// to compare later edits against.
nlohmann::ordered_json PanelEditBaseline(const nlohmann::ordered_json& scene,
                                         const RefSceneObject& object);

// Makes the object's entry its entry as written plus what differs from baseline
// (taken with PanelEditBaseline before the first edit): the changed parameters,
// each in its place, and the modifiers when their list changed. The entry's
// other keys and values stay as the scene wrote them.
void StoreChangedPanelEdits(nlohmann::ordered_json& scene, const RefSceneObject& object,
                            const nlohmann::ordered_json& baseline);

// Writes text through a RefAtomicFile: a failed write leaves the old file and no
// temporary. Throws RefHostError naming path and the reason.
void WriteFileAtomically(const std::string& path, const std::string& text);
