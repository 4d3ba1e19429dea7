# The Windows installer and portable zip (scripts/build-windows.sh): `cpack -G "NSIS;ZIP"` gives
# reportcheck-<version>-win64-setup.exe and reportcheck-<version>-win64.zip. Programs, DLLs and
# Qt plug-ins stand side by side in one folder, as Qt looks for its plug-ins beside the program.
# RC_WIN_PREFIX: where the Windows builds of Qt and the libraries are (their bin/ and plugins/).
# RC_HOST_PAINT_IMAGES: a reportcheck-paint-images that runs on the build machine, for the icon.
set(RC_WIN_PREFIX "" CACHE PATH "Prefix of the Windows builds of Qt and the libraries")
set(RC_HOST_PAINT_IMAGES "" CACHE FILEPATH "reportcheck-paint-images of a native build")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(rc_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(rc_gen ${CMAKE_BINARY_DIR}/packaging)
set(rc_display_name "报表审核系统")

# The icon: the painter's PNGs in one .ico, for the programs, the shortcut and the installer.
if(NOT RC_HOST_PAINT_IMAGES)
  message(FATAL_ERROR "RC_HOST_PAINT_IMAGES: the Windows build paints its icon with a native painter")
endif()
set(rc_ico ${rc_gen}/reportcheck.ico)
set(rc_ico_pngs)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND rc_ico_pngs ${rc_gen}/icons/${size}x${size}/apps/reportcheck.png)
endforeach()
add_custom_command(OUTPUT ${rc_ico}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${RC_HOST_PAINT_IMAGES} --icons ${rc_gen}/icons
  COMMAND ${Python3_EXECUTABLE} ${rc_pkg}/windows/png2ico.py ${rc_ico} ${rc_ico_pngs}
  DEPENDS ${rc_pkg}/windows/png2ico.py
  COMMENT "Painting the program's icon"
  VERBATIM)
add_custom_target(rc_windows_icon DEPENDS ${rc_ico})
configure_file(${rc_pkg}/windows/reportcheck.rc.in ${rc_gen}/reportcheck.rc @ONLY)
foreach(program reportcheck reportcheck-batch reportcheck-passwd reportcheck-demo)
  target_sources(${program} PRIVATE ${rc_gen}/reportcheck.rc)
  add_dependencies(${program} rc_windows_icon)
endforeach()
# The window without a console of its own; the tools stay console programs.
set_target_properties(reportcheck PROPERTIES WIN32_EXECUTABLE ON)

install(TARGETS reportcheck reportcheck-batch reportcheck-passwd reportcheck-demo RUNTIME DESTINATION .)
foreach(kind platforms styles sqldrivers imageformats printsupport)
  file(GLOB plugins ${RC_WIN_PREFIX}/plugins/${kind}/*.dll)
  if(plugins)
    install(FILES ${plugins} DESTINATION ${kind})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${rc_pkg}/copyright ${rc_ico} DESTINATION .)

# The DLLs the installed files import, found in the prefix and MinGW's runtime folders.
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE found
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(dir "${found}" DIRECTORY)
  list(APPEND rc_runtime_dirs ${dir})
endforeach()
list(PREPEND rc_runtime_dirs ${RC_WIN_PREFIX}/bin)
list(REMOVE_DUPLICATES rc_runtime_dirs)
find_program(RC_OBJDUMP NAMES ${CMAKE_CXX_COMPILER_TARGET}-objdump x86_64-w64-mingw32-objdump objdump)
install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
  \"-DDIR=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\" \"-DSEARCH=${rc_runtime_dirs}\"
  \"-DOBJDUMP=${RC_OBJDUMP}\" -P \"${PROJECT_SOURCE_DIR}/cmake/WindowsRuntime.cmake\"
  COMMAND_ERROR_IS_FATAL ANY)")

# CMake's own NSIS template, made a 64-bit Unicode installer: the names and the folder are
# Chinese, and a 64-bit setup program needs no 32-bit layer (WoW64, wine32) to run.
file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in rc_nsis)
# After the first line (it starts with the byte order mark); REGEX REPLACE would anchor ^ anew
# after every match and put the line everywhere.
string(FIND "${rc_nsis}" "\n" rc_eol)
math(EXPR rc_eol "${rc_eol} + 1")
string(SUBSTRING "${rc_nsis}" 0 ${rc_eol} rc_nsis_head)
string(SUBSTRING "${rc_nsis}" ${rc_eol} -1 rc_nsis_tail)
set(rc_nsis "${rc_nsis_head}Target amd64-unicode\n${rc_nsis_tail}")
file(WRITE ${rc_gen}/nsis/NSIS.template.in "${rc_nsis}")
list(PREPEND CMAKE_MODULE_PATH ${rc_gen}/nsis)

set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_NAME reportcheck)
set(CPACK_PACKAGE_VENDOR "报表审核系统开发组")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${rc_display_name}")
set(CPACK_PACKAGE_FILE_NAME reportcheck-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${rc_display_name}")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY reportcheck)
set(CPACK_PACKAGE_EXECUTABLES reportcheck "${rc_display_name}")
set(CPACK_RESOURCE_FILE_LICENSE ${rc_pkg}/copyright)
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_PACKAGE_NAME "${rc_display_name} ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "${rc_display_name}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME reportcheck.exe)
set(CPACK_NSIS_MUI_ICON ${rc_ico})
set(CPACK_NSIS_MUI_UNIICON ${rc_ico})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The installer's own name differs from the zip's.
configure_file(${rc_pkg}/windows/CPackOptions.cmake.in ${rc_gen}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${rc_gen}/CPackOptions.cmake)
include(CPack)
