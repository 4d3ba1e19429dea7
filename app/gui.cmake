# Window part of app/: main window, progress window, message boxes, the pictures. Widgets.
add_library(rc_appgui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/uProgressBar.cpp ${CMAKE_CURRENT_LIST_DIR}/uProgressBar.h
  ${CMAKE_CURRENT_LIST_DIR}/MessagePrompter.cpp ${CMAKE_CURRENT_LIST_DIR}/MessagePrompter.h
  ${CMAKE_CURRENT_LIST_DIR}/UCheckEdit.cpp ${CMAKE_CURRENT_LIST_DIR}/UCheckEdit.h
  ${CMAKE_CURRENT_LIST_DIR}/DefaultCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/images/images.qrc
)
target_include_directories(rc_appgui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(rc_appgui PUBLIC rc_common rc_appcore Qt6::Widgets Qt6::PrintSupport)

# The register widget comes from results/, added after app/: link it when its source is there.
if(EXISTS ${PROJECT_SOURCE_DIR}/results/TCell.h AND EXISTS ${PROJECT_SOURCE_DIR}/results/ResultsSheet.h)
  target_compile_definitions(rc_appgui PUBLIC RC_HAVE_TCELL=1)
  target_link_libraries(rc_appgui PUBLIC rc_resultsgui)
endif()

add_executable(reportcheck ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(reportcheck PRIVATE rc_common rc_appgui)
