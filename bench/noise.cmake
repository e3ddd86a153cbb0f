# Benchmarks of the gradient noise and its fractal sums.
gas_add_bench(bench_noise SOURCES bench_noise.cpp LIBS qxnoise refhost)
