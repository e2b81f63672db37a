# The Windows programs with everything they need beside them: Qt's DLLs, the
# platform and style plugins, and MinGW's C++ runtime. `cmake --install` makes
# the folder; CPack makes the installer (NSIS) and a portable zip of it.

# Qt's libraries and the two plugins a Widgets program loads at start.
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
        DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
if(TARGET Qt6::QWindowsVistaStylePlugin)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>
          DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)
endif()

# The compiler's own runtime, which Qt's DLLs and our programs share.
set(_runtime "")
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${_dll} is")
  endif()
  list(APPEND _runtime ${_path})
endforeach()
install(FILES ${_runtime} DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME brennix-update)
set(CPACK_PACKAGE_VENDOR "${BRENNIX_PUBLISHER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for Brennix devices on serial ports")
set(CPACK_PACKAGE_FILE_NAME "brennix-update-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Brennix Update")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Brennix Update")
# The window in the Start menu.
set(CPACK_PACKAGE_EXECUTABLES "brennix-update;Brennix Update")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/packaging/debian/copyright)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_VERBATIM_VARIABLES ON)
# A 64-bit installer into the 64-bit Program Files: a 32-bit stub does not
# start where only 64-bit Windows programs run.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "Brennix Update")
set(CPACK_NSIS_DISPLAY_NAME "Brennix Update ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\brennix-update.exe")
set(CPACK_NSIS_MUI_ICON ${BRENNIX_WINDOWS_ICON_FILE})
set(CPACK_NSIS_MUI_UNIICON ${BRENNIX_WINDOWS_ICON_FILE})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_URL_INFO_ABOUT "${BRENNIX_HOMEPAGE}")
include(CPack)
