# Export and print of the register, checked by independent readers (python3-xlrd,
# python3-openpyxl, libfreexl, poppler-utils).
pkg_check_modules(FREEXL IMPORTED_TARGET freexl)

rc_add_test(tst_export SOURCES tst_export.cpp tst_export_fixture.h
  LIBS rc_resultscore rc_rules rc_testsupport Qt6::Gui)
target_compile_definitions(tst_export PRIVATE
  RC_WORKBOOK_READER="${CMAKE_CURRENT_SOURCE_DIR}/read_workbook.py")
if(FREEXL_FOUND)
  target_link_libraries(tst_export PRIVATE PkgConfig::FREEXL)
  target_compile_definitions(tst_export PRIVATE RC_HAVE_FREEXL)
endif()

rc_add_test(tst_print SOURCES tst_print.cpp tst_export_fixture.h
  LIBS rc_resultsgui rc_rules rc_testsupport Qt6::PrintSupport)

rc_add_test(tst_export_command SOURCES tst_export_command.cpp tst_export_fixture.h
  LIBS rc_resultsgui rc_rules rc_testsupport Qt6::PrintSupport)
