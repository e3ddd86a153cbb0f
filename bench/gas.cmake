gas_add_bench(bench_gas SOURCES bench_gas.cpp LIBS gas_core refhost)
