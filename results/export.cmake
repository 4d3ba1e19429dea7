# Export and print of the register: the workbook writers and the page renderer belong to the
# data part (the batch tool writes files without a window); the print dialogs to the widget.
target_sources(rc_resultscore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CompoundFile.cpp ${CMAKE_CURRENT_LIST_DIR}/CompoundFile.h
  ${CMAKE_CURRENT_LIST_DIR}/WorkbookLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/XlsWriter.cpp ${CMAKE_CURRENT_LIST_DIR}/XlsWriter.h
  ${CMAKE_CURRENT_LIST_DIR}/XlsxWriter.cpp ${CMAKE_CURRENT_LIST_DIR}/XlsxWriter.h
  ${CMAKE_CURRENT_LIST_DIR}/SheetExport.cpp ${CMAKE_CURRENT_LIST_DIR}/SheetExport.h
  ${CMAKE_CURRENT_LIST_DIR}/SheetPages.cpp ${CMAKE_CURRENT_LIST_DIR}/SheetPages.h
)
target_link_libraries(rc_resultscore PRIVATE PkgConfig::XLSXWRITER)

target_sources(rc_resultsgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ExportCommand.cpp ${CMAKE_CURRENT_LIST_DIR}/ExportCommand.h
)
target_link_libraries(rc_resultsgui PUBLIC Qt6::PrintSupport)
