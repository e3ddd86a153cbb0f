// The peer the noise and march benchmarks compare with: Debian's stb_perlin,
// compiled here once. The modules never use it.
#define STB_PERLIN_IMPLEMENTATION
#include <stb/stb_perlin.h>
