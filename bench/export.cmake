# Exporting a province-sized register to every format.
add_executable(bench_export ${CMAKE_CURRENT_SOURCE_DIR}/bench_export.cpp)
target_link_libraries(bench_export PRIVATE rc_common rc_resultscore Qt6::Gui)
