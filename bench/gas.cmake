gas_add_bench(bench_gas SOURCES bench_gas.cpp LIBS gas_core refhost bench_stb_perlin)
gas_add_bench(bench_mesh_shape SOURCES bench_mesh_shape.cpp LIBS gas_core refhost)
# The naive march process that scripts/smog-vs-naive.sh runs beside gasrender.
add_executable(naive_stb_march naive_stb_march.cpp)
target_link_libraries(naive_stb_march PRIVATE bench_stb_perlin qx_warnings)
