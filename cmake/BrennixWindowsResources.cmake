# Windows executables carry the application icon and version information from
# a resource file (resources/windows/brennix-update.rc.in). The .ico is made at
# build time from resources/app/app-icon.svg with rsvg-convert and ImageMagick,
# or ImageMagick alone; where neither is at hand, BRENNIX_WINDOWS_ICON names a
# ready .ico instead.
set(BRENNIX_WINDOWS_ICON "" CACHE FILEPATH
    "An .ico for the Windows executables; empty makes one from resources/app/app-icon.svg")

# The version as Windows' version information wants it: four numbers, the
# parts the project version leaves out as 0.
set(BRENNIX_WINDOWS_VERSION_NUMBERS ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR}
    ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
list(LENGTH BRENNIX_WINDOWS_VERSION_NUMBERS _count)
while(_count LESS 4)
  list(APPEND BRENNIX_WINDOWS_VERSION_NUMBERS 0)
  list(LENGTH BRENNIX_WINDOWS_VERSION_NUMBERS _count)
endwhile()

# The tools that draw the icon and the installer's pictures from the SVG
# artwork: rsvg-convert where present, ImageMagick always. `why` says what
# needs them when ImageMagick is missing.
macro(brennix_find_image_tools why)
  find_program(BRENNIX_RSVG_CONVERT rsvg-convert)
  # On Windows "convert" is the system's file system converter, not ImageMagick's.
  if(CMAKE_HOST_WIN32)
    find_program(BRENNIX_MAGICK magick)
  else()
    find_program(BRENNIX_MAGICK NAMES magick convert)
  endif()
  if(NOT BRENNIX_MAGICK)
    message(FATAL_ERROR "${why} with ImageMagick (magick, or convert outside Windows; "
                        "rsvg-convert renders the SVG best when present): install it.")
  endif()
endmacro()

set(_svg ${PROJECT_SOURCE_DIR}/resources/app/app-icon.svg)
set(_ico_dir ${PROJECT_BINARY_DIR}/generated/windows)
# The sizes Windows asks for in Explorer, the task bar and title bars.
set(BRENNIX_WINDOWS_ICON_SIZES 16 24 32 48 64 128 256)

if(BRENNIX_WINDOWS_ICON)
  get_filename_component(BRENNIX_WINDOWS_ICON_FILE "${BRENNIX_WINDOWS_ICON}" ABSOLUTE)
  if(NOT EXISTS ${BRENNIX_WINDOWS_ICON_FILE})
    message(FATAL_ERROR "BRENNIX_WINDOWS_ICON: ${BRENNIX_WINDOWS_ICON_FILE} does not exist")
  endif()
  add_custom_target(brennix_windows_icon)
  set(BRENNIX_WINDOWS_ICON_SIZES "")
else()
  brennix_find_image_tools(
    "The Windows executables need an icon (or -DBRENNIX_WINDOWS_ICON=icon.ico), made from ${_svg}")
  set(BRENNIX_WINDOWS_ICON_FILE ${_ico_dir}/brennix-update.ico)
  set(_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${_ico_dir})
  if(BRENNIX_RSVG_CONVERT)
    set(_pngs "")
    foreach(_size IN LISTS BRENNIX_WINDOWS_ICON_SIZES)
      list(APPEND _commands COMMAND ${BRENNIX_RSVG_CONVERT} -w ${_size} -h ${_size}
           -o ${_ico_dir}/icon-${_size}.png ${_svg})
      list(APPEND _pngs ${_ico_dir}/icon-${_size}.png)
    endforeach()
    list(APPEND _commands COMMAND ${BRENNIX_MAGICK} ${_pngs} ${BRENNIX_WINDOWS_ICON_FILE})
  else()
    string(REPLACE ";" "," _size_list "${BRENNIX_WINDOWS_ICON_SIZES}")
    list(APPEND _commands COMMAND ${BRENNIX_MAGICK} -background none -density 1200 ${_svg}
         -define icon:auto-resize=${_size_list} ${BRENNIX_WINDOWS_ICON_FILE})
  endif()
  add_custom_command(OUTPUT ${BRENNIX_WINDOWS_ICON_FILE} ${_commands} DEPENDS ${_svg}
                     COMMENT "Making the Windows icon from app-icon.svg")
  add_custom_target(brennix_windows_icon DEPENDS ${BRENNIX_WINDOWS_ICON_FILE})
endif()

# brennix_windows_resources(TARGET DESCRIPTION): the icon and version
# information, with TARGET's name as the executable's name.
function(brennix_windows_resources target description)
  set(BRENNIX_RC_NAME ${target})
  set(BRENNIX_RC_DESCRIPTION "${description}")
  set(BRENNIX_RC_ICON ${BRENNIX_WINDOWS_ICON_FILE})
  string(SUBSTRING "${BRENNIX_RELEASE_DATE}" 0 4 BRENNIX_RC_YEAR)
  string(REPLACE ";" "," BRENNIX_RC_VERSION_COMMAS "${BRENNIX_WINDOWS_VERSION_NUMBERS}")
  set(_rc ${PROJECT_BINARY_DIR}/generated/windows/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/brennix-update.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
  set_source_files_properties(${_rc} TARGET_DIRECTORY ${target} PROPERTIES
                              OBJECT_DEPENDS ${BRENNIX_WINDOWS_ICON_FILE})
  add_dependencies(${target} brennix_windows_icon)
endfunction()
