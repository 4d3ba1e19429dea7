# reportcheck-demo and the demo it writes beside the programs.
add_executable(reportcheck-demo
  demo/main.cpp
  demo/DemoData.cpp demo/DemoData.h
  demo/DemoRules.cpp demo/DemoRules.h
)
target_include_directories(reportcheck-demo PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/demo)
target_link_libraries(reportcheck-demo PRIVATE rc_common rc_base PkgConfig::SQLITE3)

# A few hundred organizations: enough for every check to fire somewhere, quick to build.
set(RC_DEMO_ORGS 600 CACHE STRING "Organizations of the demo database in the bin folder")
set(RC_DEMO_SEED 2013 CACHE STRING "Seed of the demo database in the bin folder")
set(rc_demo_outputs ${RC_BIN_DIR}/demo.db ${RC_BIN_DIR}/statistics.ini)
foreach(n 11 12 13 14)
  list(APPEND rc_demo_outputs ${RC_BIN_DIR}/checkRuler_${n}.xml)
endforeach()
add_custom_command(OUTPUT ${rc_demo_outputs}
  COMMAND reportcheck-demo ${RC_BIN_DIR} --orgs ${RC_DEMO_ORGS} --seed ${RC_DEMO_SEED} --force
  DEPENDS reportcheck-demo
  COMMENT "Writing the demo database, rule files and statistics.ini into ${RC_BIN_DIR}"
  VERBATIM)
add_custom_target(rc_demo_files ALL DEPENDS ${rc_demo_outputs})
