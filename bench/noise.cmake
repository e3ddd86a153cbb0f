# Benchmarks of the gradient noise and its fractal sums.
# stb_perlin is the peer the kernels are compared with; its implementation is
# compiled once, without our warning set (it is not our code).
add_library(bench_stb_perlin STATIC StbPerlinPeer.cpp)
target_compile_options(bench_stb_perlin PRIVATE -w)
gas_add_bench(bench_noise SOURCES bench_noise.cpp LIBS qxnoise refhost bench_stb_perlin)
