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

# The commands' code lives in folders added after app/; each is linked once its source is
# there, so the window builds (with that command doing nothing) while a folder is still empty.
set(_rc_src ${PROJECT_SOURCE_DIR})
if(EXISTS ${_rc_src}/results/TCell.h AND EXISTS ${_rc_src}/results/ResultsSheet.h)
  target_compile_definitions(rc_appgui PUBLIC RC_HAVE_TCELL=1)
  target_link_libraries(rc_appgui PUBLIC rc_resultsgui)
  if(EXISTS ${_rc_src}/results/ExportCommand.cpp)
    target_compile_definitions(rc_appgui PRIVATE RC_HAVE_EXPORT=1)
  endif()
endif()
if(EXISTS ${_rc_src}/rules/PrepareRules.cpp)
  target_compile_definitions(rc_appgui PRIVATE RC_HAVE_RULES=1)
  target_link_libraries(rc_appgui PUBLIC rc_rules)
endif()
if(EXISTS ${_rc_src}/engine/RunChecks.cpp)
  target_compile_definitions(rc_appgui PRIVATE RC_HAVE_ENGINE=1)
  target_link_libraries(rc_appgui PUBLIC rc_engine)
endif()
if(EXISTS ${_rc_src}/orgtree/uChoosePartyOrg.cpp)
  target_compile_definitions(rc_appgui PRIVATE RC_HAVE_ORGTREE=1)
  target_link_libraries(rc_appgui PUBLIC rc_orgtree)
endif()

add_executable(reportcheck ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(reportcheck PRIVATE rc_common rc_appgui)
