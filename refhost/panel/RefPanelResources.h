// The host's panel resources: one description per class with a panel, written
// once as data (refhost/panel/descriptions/*.json, compiled into the host) and read by the
// panel host. A description lists the panel's part tree: each part's id, kind,
// plug-in part class, resource attributes, popup items and the parameter field a
// value part is bound to. "include" puts another description's parts first.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The classes that have a panel (the four gas primitives and the noise modifier).
std::vector<std::string> RefPanelClasses();
// The part list of a class's panel, with included descriptions expanded; throws
// RefPanelError (RefPanel.h) for a class without a panel.
nlohmann::ordered_json RefPanelDescription(const std::string& className);
