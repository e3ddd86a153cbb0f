// The ramp-off bit sets that the preset codes stand for. The primitives apply
// them and the gas panel shows them, so they live below both.
#pragma once

#include <cstdint>

// The ramp-off flag word a preset code stands for ("Opt1".."Opt5", "Pre1".."Pre5";
// any other code: 0).
int32_t GetDensityFlag(int32_t code);
