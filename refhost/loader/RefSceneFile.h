// Reading a scene file: its text, and the directory its mesh files are named
// relative to.
#pragma once

#include <string>

struct RefSceneFileText {
    std::string fText;
    std::string fDirectory; // "" for the working directory
};

// Throws RefSceneError naming the path (a directory, a file that cannot be read).
RefSceneFileText RefReadSceneFile(const std::string& path);
