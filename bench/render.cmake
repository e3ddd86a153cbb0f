# Whole renders through the loaded modules, as gasrender runs them.
gas_add_bench(bench_render SOURCES bench_render.cpp LIBS render)
add_dependencies(bench_render Gas RimRatio)

# An animated 48-frame sequence, frames applied between renders.
gas_add_bench(bench_sequence SOURCES bench_sequence.cpp LIBS render)
add_dependencies(bench_sequence Gas RimRatio)
