# Filling and showing a province-sized register.
add_executable(bench_sheet ${CMAKE_CURRENT_SOURCE_DIR}/bench_sheet.cpp)
target_link_libraries(bench_sheet PRIVATE rc_common rc_resultsgui rc_base Qt6::Widgets)
