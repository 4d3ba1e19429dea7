if(TARGET reportcheck-batch AND TARGET reportcheck-demo)
  rc_add_test(tst_batch SOURCES tst_batch.cpp
    LIBS rc_base rc_rules rc_engine rc_resultscore rc_testsupport Qt6::Gui FIXTURES pg)
  target_compile_definitions(tst_batch PRIVATE RC_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(tst_batch reportcheck-batch reportcheck-demo)
endif()

if(TARGET reportcheck-batch AND TARGET reportcheck-demo AND TARGET rc_app)
  rc_add_test(tst_batch_window SOURCES tst_batch_window.cpp LIBS rc_app rc_testsupport)
  target_compile_definitions(tst_batch_window PRIVATE RC_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(tst_batch_window reportcheck-batch reportcheck-demo)
endif()
