# The Windows programs with everything they need beside them: Qt's DLLs, the
# platform and style plugins, and MinGW's C++ runtime. `cmake --install` makes
# the folder; CPack makes the installer (NSIS, packaging/windows/NSIS.template.in)
# and a portable zip of it. scripts/package-windows runs both.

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
set(_runtime_names "")
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${_dll} is")
  endif()
  list(APPEND _runtime ${_path})
  list(APPEND _runtime_names ${_dll})
endforeach()
install(FILES ${_runtime} DESTINATION ${CMAKE_INSTALL_BINDIR})

# The licence the installer shows, beside the programs in the zip as well.
set(BRENNIX_WINDOWS_LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows/license.txt)
install(FILES ${BRENNIX_WINDOWS_LICENSE} DESTINATION . RENAME LICENSE.txt)

# Once everything is in place, --strip (and CPack) strips the DLLs too, then
# the programs and our DLLs are signed: cmake/BrennixWindowsFinish.cmake.
# Signing is scripts/sign-windows, where a shell runs it; a Windows machine
# signs with its own tools.
set(_sign_script "")
if(CMAKE_HOST_UNIX)
  set(_sign_script ${PROJECT_SOURCE_DIR}/scripts/sign-windows)
endif()
install(CODE "set(BRENNIX_STRIP \"${CMAKE_STRIP}\")
set(BRENNIX_SIGN_SCRIPT \"${_sign_script}\")
set(BRENNIX_RUNTIME_DLLS \"${_runtime_names}\")
set(BRENNIX_HOMEPAGE \"${BRENNIX_HOMEPAGE}\")
set(BRENNIX_BINDIR \"${CMAKE_INSTALL_BINDIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/BrennixWindowsFinish.cmake)

# The installer's pictures, from the product's artwork as the icon is
# (BrennixWindowsResources.cmake): the welcome and finish pages' side picture
# (164 x 314) is the window's artwork on its own night blue, the header's
# (150 x 57) the icon on white. NSIS wants them as plain 24-bit BMP files.
brennix_find_image_tools("The installer's pictures are made from resources/app/*.svg")
set(_art_dir ${PROJECT_BINARY_DIR}/generated/windows)
set(_product_svg ${PROJECT_SOURCE_DIR}/resources/app/product.svg)
set(_icon_svg ${PROJECT_SOURCE_DIR}/resources/app/app-icon.svg)
set(BRENNIX_INSTALLER_WELCOME ${_art_dir}/installer-welcome.bmp)
set(BRENNIX_INSTALLER_HEADER ${_art_dir}/installer-header.bmp)
if(BRENNIX_RSVG_CONVERT)
  set(_draw_product ${BRENNIX_RSVG_CONVERT} -h 314 -o ${_art_dir}/installer-product.png ${_product_svg})
  set(_draw_icon ${BRENNIX_RSVG_CONVERT} -w 48 -h 48 -o ${_art_dir}/installer-icon.png ${_icon_svg})
else()
  set(_draw_product ${BRENNIX_MAGICK} -background none -density 600 ${_product_svg} -resize x314
                    ${_art_dir}/installer-product.png)
  set(_draw_icon ${BRENNIX_MAGICK} -background none -density 600 ${_icon_svg} -resize 48x48
                 ${_art_dir}/installer-icon.png)
endif()
add_custom_command(
  OUTPUT ${BRENNIX_INSTALLER_WELCOME} ${BRENNIX_INSTALLER_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_art_dir}
  COMMAND ${_draw_product}
  COMMAND ${_draw_icon}
  # The artwork's own panel colours, top to bottom, widened to the page's picture.
  COMMAND ${BRENNIX_MAGICK} -size 164x314 "gradient:#0a1a40-#1d5aa8"
          ${_art_dir}/installer-product.png -gravity center -composite
          -alpha off -type TrueColor BMP3:${BRENNIX_INSTALLER_WELCOME}
  COMMAND ${BRENNIX_MAGICK} -size 150x57 xc:white ${_art_dir}/installer-icon.png
          -gravity east -geometry +6+0 -composite -alpha off -type TrueColor
          BMP3:${BRENNIX_INSTALLER_HEADER}
  DEPENDS ${_product_svg} ${_icon_svg}
  COMMENT "Making the installer's pictures from the artwork")

# The firmware the programs carry, named by the installer: read from the
# image once it is built.
set(BRENNIX_INSTALLER_TEXTS ${_art_dir}/installer-firmware.nsh)
brennix_host_tool(PACK brennix-pack _pack _pack_depends)
add_custom_command(
  OUTPUT ${BRENNIX_INSTALLER_TEXTS}
  COMMAND ${CMAKE_COMMAND} -DPACK=${_pack} -DIMAGE=${BRENNIX_EMBEDDED_IMAGE_FILE}
          "-DPRODUCT=Brennix Update" -DVERSION=${PROJECT_VERSION} -DOUT=${BRENNIX_INSTALLER_TEXTS}
          -P ${PROJECT_SOURCE_DIR}/cmake/BrennixInstallerTexts.cmake
  DEPENDS ${_pack_depends} ${BRENNIX_EMBEDDED_IMAGE_FILE}
          ${PROJECT_SOURCE_DIR}/cmake/BrennixInstallerTexts.cmake
  COMMENT "Naming the embedded firmware for the installer")
add_custom_target(brennix_installer_parts ALL
                  DEPENDS ${BRENNIX_INSTALLER_WELCOME} ${BRENNIX_INSTALLER_HEADER}
                          ${BRENNIX_INSTALLER_TEXTS})
if(TARGET brennix_demo_image)
  add_dependencies(brennix_installer_parts brennix_demo_image)
endif()

# The version as Windows' version information wants it (BrennixWindowsResources.cmake).
string(REPLACE ";" "." _version_quad "${BRENNIX_WINDOWS_VERSION_NUMBERS}")

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME brennix-update)
set(CPACK_PACKAGE_VENDOR "${BRENNIX_PUBLISHER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for Brennix devices on serial ports")
set(CPACK_PACKAGE_FILE_NAME "brennix-update-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Brennix Update")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Brennix Update")
set(CPACK_RESOURCE_FILE_LICENSE ${BRENNIX_WINDOWS_LICENSE})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_VERBATIM_VARIABLES ON)
# Our template (packaging/windows/NSIS.template.in) instead of CMake's.
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
set(CPACK_NSIS_PACKAGE_NAME "Brennix Update")
set(CPACK_NSIS_MUI_ICON ${BRENNIX_WINDOWS_ICON_FILE})
set(CPACK_NSIS_MUI_UNIICON ${BRENNIX_WINDOWS_ICON_FILE})
set(CPACK_NSIS_URL_INFO_ABOUT "${BRENNIX_HOMEPAGE}")
set(CPACK_NSIS_HELP_LINK "${BRENNIX_HOMEPAGE}")
# What only our template reads.
set(CPACK_BRENNIX_REGISTRY_VENDOR "Brennix")
set(CPACK_BRENNIX_WINDOW_PROGRAM "${CMAKE_INSTALL_BINDIR}\\brennix-update.exe")
set(CPACK_BRENNIX_FIRMWARE_NSH ${BRENNIX_INSTALLER_TEXTS})
set(CPACK_BRENNIX_WELCOME_BITMAP ${BRENNIX_INSTALLER_WELCOME})
set(CPACK_BRENNIX_HEADER_BITMAP ${BRENNIX_INSTALLER_HEADER})
set(CPACK_BRENNIX_VERSION_QUAD ${_version_quad})
string(SUBSTRING "${BRENNIX_RELEASE_DATE}" 0 4 CPACK_BRENNIX_YEAR)
set(CPACK_BRENNIX_SIGN_CODE "")
if(_sign_script)
  set(_sign "'\"${_sign_script}\" --name \"Brennix Update\" --url \"${BRENNIX_HOMEPAGE}\" \"%1\"' = 0")
  set(CPACK_BRENNIX_SIGN_CODE "!finalize ${_sign}\n!uninstfinalize ${_sign}")
endif()
include(CPack)
