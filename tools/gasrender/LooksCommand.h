// `gasrender looks`: the named looks a scene object can start from
// ("look": "cumulus"), or one look's class, presets, params and modifiers.
#pragma once

#include <string>

// Without a name, one line per look (name, class, description); with one, the
// look as JSON on stdout. Returns 0, or 2 for an unknown name.
int RunLooks(const std::string& name);
