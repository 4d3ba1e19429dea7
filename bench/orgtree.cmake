# bench_orgtree: build times of the fast tree view and the chooser's opening on a large D01.
add_executable(bench_orgtree ${CMAKE_CURRENT_LIST_DIR}/bench_orgtree.cpp)
target_link_libraries(bench_orgtree PRIVATE rc_common rc_orgtree rc_base Qt6::Test)
