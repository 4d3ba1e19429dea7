# reportcheck-batch: the check command without a window.
add_library(rc_batch STATIC batch/BatchRun.cpp batch/BatchRun.h)
target_include_directories(rc_batch PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/batch)
target_link_libraries(rc_batch PUBLIC rc_common rc_base rc_rules rc_engine rc_resultscore Qt6::Gui)

add_executable(reportcheck-batch batch/main.cpp)
target_compile_definitions(reportcheck-batch PRIVATE RC_VERSION="${PROJECT_VERSION}")
target_link_libraries(reportcheck-batch PRIVATE rc_common rc_batch)
