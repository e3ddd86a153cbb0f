gas_add_bench(bench_gas SOURCES bench_gas.cpp LIBS gas_core refhost bench_stb_perlin)
gas_add_bench(bench_mesh_shape SOURCES bench_mesh_shape.cpp LIBS gas_core refhost)
