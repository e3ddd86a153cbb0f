// `gasrender serve`: the property panels of a scene's gas objects in a browser,
// beside a preview that re-renders after every change. Every edit is a panel
// command (the same as `gasrender panel` reads) carried out by the reference
// host's panel framework and the Gas module's editor parts; the page never
// writes a parameter block itself.
//
// HTTP API (JSON unless said otherwise; errors answer {"error": message}):
//   GET  /                  the page (and /app.js, /style.css), built into the binary
//   GET  /api/scene         the scene's objects, image size, modifier classes, save path
//   POST /api/select        {"object": NAME}: opens that object's panel; answers
//                           {"object", "class", "layout" (the part tree), "state"}
//   GET  /api/panel         the open panel's state line, as `gasrender panel` prints it
//   POST /api/command       one panel command; 200 with the new state line, 400 with
//                           the message `panel` gives for a bad command
//   GET  /api/progress      the preview being rendered (level, percent), the one
//                           shown, and how many renders were interrupted
//   GET  /api/preview       the latest preview (PNG, as `render` writes it)
//   POST /api/save          writes the edited scene to the scene file or --save path
#pragma once

#include <cstdint>
#include <string>

struct ServeOptions {
    std::string fScene;              // empty: the built-in scene
    std::string fBind = "127.0.0.1"; // the address listened on
    int32_t fPort = 8080;            // 0: any free port (the address is printed on stdout)
    std::string fSave;               // empty: save writes the scene file
    int32_t fThreads = 0;            // render threads; 0: the number of cores
};

// Serves until SIGINT or SIGTERM (exit 0). Prints the page's address on stdout
// once listening. Returns 2 for bad input (scene, address), 1 for a failure.
int RunServe(const ServeOptions& options);
