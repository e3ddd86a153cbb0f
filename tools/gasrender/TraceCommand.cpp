/*
 * Runs one trace from stdin to stdout, with the scene opened, the object found and the warnings
 * reported before any ray is read.
 */
#include "TraceCommand.h"

#include <cstdio>
#include <iostream>

#include "Exit.h"
#include "render/CommandSession.h"
#include "render/Trace.h"

int RunTrace(const TraceOptions& options) {
    return RunReporting([&] {
        CommandSession session;
        session.RequireGas(true);
        session.OpenScene(options.fScene);
        const RefSceneObject& object = session.FindObject(options.fObject, options.fScene);
        ReportWarnings(session.Scene().fWarnings, options.fStrict);
        TraceLines(object, options.fShadow, std::cin, stdout);
        // Pushes out buffered answers before success is returned.
        std::fflush(stdout);
        return kExitOK;
    });
}
