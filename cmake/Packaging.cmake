# The Debian package: `cmake --build build --target package` gives
# reportcheck_<version>_<arch>.deb (scripts/make-package.sh builds and checks it).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
  return()
endif()
include(GNUInstallDirs)

set(rc_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(rc_gen ${CMAKE_BINARY_DIR}/packaging)
set(rc_app_id org.reportcheck.ReportCheck)
string(TIMESTAMP RC_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP RC_MAN_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP RC_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

install(TARGETS reportcheck reportcheck-batch reportcheck-passwd reportcheck-demo
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${rc_pkg}/${rc_app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${rc_pkg}/${rc_app_id}.metainfo.xml.in ${rc_gen}/${rc_app_id}.metainfo.xml @ONLY)
install(FILES ${rc_gen}/${rc_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon in the hicolor theme, painted at every size by the picture tool.
set(rc_icon_sizes 16 22 24 32 48 64 128 256)
set(rc_icons)
foreach(size ${rc_icon_sizes})
  list(APPEND rc_icons ${rc_gen}/icons/${size}x${size}/apps/reportcheck.png)
endforeach()
# A cross build runs it through the emulator, as it runs the demo writer.
set(rc_run_target)
if(CMAKE_CROSSCOMPILING)
  set(rc_run_target ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
add_custom_command(OUTPUT ${rc_icons}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          ${rc_run_target} $<TARGET_FILE:reportcheck-paint-images> --icons ${rc_gen}/icons
  DEPENDS reportcheck-paint-images
  COMMENT "Painting the program's icon"
  VERBATIM)

# Man pages and the changelog, compressed as Debian wants them (gzip -9n: no timestamp).
set(rc_gz)
foreach(page reportcheck reportcheck-batch reportcheck-passwd reportcheck-demo)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1.in ${rc_gen}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${rc_gen}/man/${page}.1.gz
    COMMAND gzip -9nkf ${rc_gen}/man/${page}.1
    DEPENDS ${rc_gen}/man/${page}.1 VERBATIM)
  list(APPEND rc_gz ${rc_gen}/man/${page}.1.gz)
  install(FILES ${rc_gen}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${rc_pkg}/changelog ${rc_gen}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${rc_gen}/doc/changelog.gz
  COMMAND gzip -9nkf ${rc_gen}/doc/changelog
  DEPENDS ${rc_gen}/doc/changelog VERBATIM)
list(APPEND rc_gz ${rc_gen}/doc/changelog.gz)
add_custom_target(rc_package_files ALL DEPENDS ${rc_icons} ${rc_gz})

foreach(size ${rc_icon_sizes})
  install(FILES ${rc_gen}/icons/${size}x${size}/apps/reportcheck.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
set(rc_docdir ${CMAKE_INSTALL_DATADIR}/doc/reportcheck)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${rc_pkg}/copyright ${rc_gen}/doc/changelog.gz
  DESTINATION ${rc_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME reportcheck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "报表审核系统开发组 <reportcheck@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "checker of the annual statistical reports (报表审核系统)")
# One string; CPack puts the summary above it as the synopsis and indents its lines.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "报表审核系统 checks the annual statistical reports of party organizations:"
  "it evaluates the check rules of the statistics database, of rule files and"
  "built-in checks for every organization in scope and shows a register of the"
  "problems found, which it exports to Excel or prints. It works on an embedded"
  "SQLite database or on a database server through ODBC; reportcheck-batch runs"
  "the same check without a window.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's architecture is the programs' one: the target's multiarch triplet as Debian
# names it (arm64 for aarch64-linux-gnu), not the architecture of the machine that builds.
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its database drivers as plug-ins, which no linker dependency names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-odbc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, odbc-postgresql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
