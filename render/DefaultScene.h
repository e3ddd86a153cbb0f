// The scene `gasrender render` shows without a scene file: the four gas
// primitives side by side, lit by a sun.
#pragma once

extern const char* const kDefaultScene;
