# Paints the main window's pictures; run by hand, its output is committed in app/images/.
add_executable(reportcheck-paint-images ${CMAKE_CURRENT_LIST_DIR}/images/main.cpp)
target_link_libraries(reportcheck-paint-images PRIVATE rc_common Qt6::Gui)
