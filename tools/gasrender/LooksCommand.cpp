/*
 * Serves the command from the table of looks alone: an empty name lists them, a known one prints
 * its body as JSON, and any other is reported as bad input.
 */
#include "LooksCommand.h"

#include <cstdio>
#include <vector>

#include "Exit.h"
#include "refhost/loader/RefLooks.h"
#include "refhost/params/RefSpelling.h"
#include "render/JsonText.h"

int RunLooks(const std::string& name) {
    if (name.empty()) {
        for (const RefLook& look : RefLooks())
            std::printf("%-12s %-12s %s\n", look.fName.c_str(),
                        look.fBody.value("class", "").c_str(), look.fDescription.c_str());
        return kExitOK;
    }
    const RefLook* look = RefFindLook(name);
    if (!look) {
        // Gathered only on a miss, as candidates for the spelling suggestion.
        std::vector<std::string> names;
        for (const RefLook& known : RefLooks())
            names.push_back(known.fName);
        return Report(kExitBadInput, "unknown look \"" + name + "\"" + RefDidYouMean(name, names));
    }
    std::string text;
    PrintJson(look->fBody, 0, text);
    std::printf("%s\n", text.c_str());
    return kExitOK;
}
