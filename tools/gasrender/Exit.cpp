#include "Exit.h"

#include "frame/QXException.h"
#include "refhost/loader/RefSceneLoader.h"
#include "render/BakeSampler.h"
#include "render/Sequence.h"
#include "render/Trace.h"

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
    } catch (const TQXException& error) {
        return Report(kExitFailure, ModuleFailureText(error.fErrorCode));
    } catch (const std::exception& error) {
        return Report(kExitFailure, error.what());
    }
}
