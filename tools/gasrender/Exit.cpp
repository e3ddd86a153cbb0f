#include "Exit.h"

#include <nlohmann/json.hpp>

#include "frame/QXException.h"
#include "refhost/loader/RefSceneLoader.h"
#include "render/BakeSampler.h"
#include "render/Sequence.h"
#include "render/Trace.h"

void ReportWarnings(const std::vector<std::string>& warnings, bool strict) {
    if (warnings.empty()) return;
    if (strict) throw InputError(warnings.front() + " (--strict)");
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "gasrender: warning: %s\n", warning.c_str());
}

int ReportCurrentException() {
    // Results printed before the failure stay ahead of its message.
    std::fflush(stdout);
    try {
        throw;
    } catch (const InputError& error) {
        return Report(kExitBadInput, error.what());
    } catch (const RefSceneError& error) {
        return Report(kExitBadInput, error.what());
    } catch (const SequenceInputError& error) {
        return Report(kExitBadInput, error.what());
    } catch (const TraceInputError& error) {
        return Report(kExitBadInput, error.what());
    } catch (const BakeInputError& error) {
        return Report(kExitBadInput, error.what());
    } catch (const nlohmann::json::exception&) {
        // Every reader checks a value's kind before taking it; a library message here
        // would say nothing the user can act on.
        return Report(kExitBadInput, "scene: a value of an unexpected kind (see gasrender schema)");
    } catch (const TQXException& error) {
        return Report(kExitFailure, ModuleFailureText(error.fErrorCode));
    } catch (const std::exception& error) {
        return Report(kExitFailure, error.what());
    }
}
