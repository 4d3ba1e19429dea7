# bench_engine: the whole check command headless on demo databases of growing size, per stage.
# The test support (fresh PostgreSQL databases, table copies) comes with the tests.
if(RC_BUILD_TESTS)
  add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp)
  target_link_libraries(bench_engine PRIVATE rc_common rc_engine rc_resultscore rc_testsupport Qt6::Gui)
  if(TARGET reportcheck-demo)
    add_dependencies(bench_engine reportcheck-demo)
  endif()
endif()
