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
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${_dll} is")
  endif()
  list(APPEND _runtime ${_path})
endforeach()
install(FILES ${_runtime} DESTINATION ${CMAKE_INSTALL_BINDIR})

# The texts a person reads beside the programs, installed and in the zip:
# our licence (the installer's licence page), the technicians' guide, what
# the records' fields mean, and in licenses\ the licence texts and notices of
# everything the folder ships of others, with an index that names the
# licence of every DLL. The notices are the build machine's own, of the very
# packages the DLLs come from (Debian's copyright files); elsewhere give
# their places with the BRENNIX_LICENSE_* settings.
set(BRENNIX_WINDOWS_LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows/license.txt)
set(BRENNIX_LICENSE_TEXTS /usr/share/common-licenses CACHE PATH
    "Folder with the GPL-3 and LGPL-3 texts, for the Windows licenses folder")
set(BRENNIX_LICENSE_QT /usr/share/doc/qt6-base-dev/copyright CACHE FILEPATH
    "Qt's notices (qtbase), for the Windows licenses folder")
set(BRENNIX_LICENSE_GCC /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright CACHE FILEPATH
    "The GCC runtime's notices (libstdc++, libgcc), for the Windows licenses folder")
set(BRENNIX_LICENSE_MINGW /usr/share/doc/mingw-w64-x86-64-dev/copyright CACHE FILEPATH
    "MinGW-w64's notices (winpthreads), for the Windows licenses folder")

# Where Qt's source is: scripts/windows-deps builds Debian's qt6-base source
# package and records its version beside the installed Qt.
set(BRENNIX_QT_SOURCE "Qt ${Qt6_VERSION} (qtbase-everywhere-src-${Qt6_VERSION}.tar.xz)")
get_filename_component(_qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
if(EXISTS "${_qt_prefix}/.complete")
  file(STRINGS "${_qt_prefix}/.complete" _qt_debian LIMIT_COUNT 1)
  set(BRENNIX_QT_SOURCE "Debian's source package qt6-base ${_qt_debian}")
endif()
# MinGW's compiler gives its major version alone ("12-posix").
string(REGEX MATCH "^[0-9]+" BRENNIX_GCC_VERSION "${CMAKE_CXX_COMPILER_VERSION}")

set(_text_dir ${PROJECT_BINARY_DIR}/generated/windows/texts)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/licenses/README.txt.in
               ${_text_dir}/licenses-README.txt @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${_text_dir}/README.txt @ONLY)
# Each text: where it comes from, where it goes in the folder.
set(_texts
    ${BRENNIX_WINDOWS_LICENSE} LICENSE.txt
    ${_text_dir}/README.txt README.txt
    ${PROJECT_SOURCE_DIR}/docs/records.md records.md
    ${_text_dir}/licenses-README.txt licenses/README.txt
    ${BRENNIX_LICENSE_TEXTS}/LGPL-3 licenses/LGPL-3.0.txt
    ${BRENNIX_LICENSE_TEXTS}/GPL-3 licenses/GPL-3.0.txt
    ${BRENNIX_LICENSE_QT} licenses/Qt-notices.txt
    ${BRENNIX_LICENSE_GCC} licenses/GCC-runtime-notices.txt
    ${BRENNIX_LICENSE_MINGW} licenses/MinGW-w64-notices.txt)
set(_texts_made "")
while(_texts)
  list(POP_FRONT _texts _from _to)
  if(NOT EXISTS ${_from})
    message(FATAL_ERROR "${_from} is not there: the Windows folder would ship without it (${_to})")
  endif()
  set(_made ${_text_dir}/folder/${_to})
  add_custom_command(
    OUTPUT ${_made}
    COMMAND ${CMAKE_COMMAND} -DIN=${_from} -DOUT=${_made}
            -P ${PROJECT_SOURCE_DIR}/cmake/BrennixWindowsText.cmake
    DEPENDS ${_from} ${PROJECT_SOURCE_DIR}/cmake/BrennixWindowsText.cmake
    COMMENT "Windows text ${_to}")
  list(APPEND _texts_made ${_made})
  get_filename_component(_to_dir ${_to} DIRECTORY)
  if(_to_dir STREQUAL "")
    set(_to_dir .)
  endif()
  install(FILES ${_made} DESTINATION ${_to_dir})
endwhile()
add_custom_target(brennix_windows_texts ALL DEPENDS ${_texts_made})

# The portable copy: in the zip alone, a marker beside the programs makes the
# window keep its records there (cmake/BrennixWindowsZip.cmake, which CPack
# runs for the zip before packing it).
set(BRENNIX_PORTABLE_MARKER ${_text_dir}/folder/portable.txt)
add_custom_command(
  OUTPUT ${BRENNIX_PORTABLE_MARKER}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/packaging/windows/portable.txt
          -DOUT=${BRENNIX_PORTABLE_MARKER} -P ${PROJECT_SOURCE_DIR}/cmake/BrennixWindowsText.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/portable.txt
  COMMENT "Windows text bin/portable.txt, for the zip")
add_custom_target(brennix_windows_portable ALL DEPENDS ${BRENNIX_PORTABLE_MARKER})
configure_file(${PROJECT_SOURCE_DIR}/cmake/BrennixCPackWindows.cmake.in
               ${PROJECT_BINARY_DIR}/BrennixCPackWindows.cmake @ONLY)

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
# What differs between the generators: the zip's marker of a portable copy.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/BrennixCPackWindows.cmake)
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
