# Benchmarks of one DeformPoint of each volume modifier.
gas_add_bench(bench_modifiers SOURCES bench_modifiers.cpp LIBS gas_core refhost)
