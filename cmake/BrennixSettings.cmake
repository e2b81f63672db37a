# Product constants, shared by the updater, the packer and the simulator.
# Numbers are C integer literals so scripts can read them from the cache.
set(BRENNIX_HEADER_K1 "0x5A" CACHE STRING "First 8-bit header scrambling constant")
set(BRENNIX_HEADER_K2 "0xA7" CACHE STRING "Second 8-bit header scrambling constant")
set(BRENNIX_CRC_POLY "0xA001" CACHE STRING "Reflected 16-bit polynomial of the access-word CRC")
set(BRENNIX_PUBLISH_CODE "5263340" CACHE STRING "Access number that switches on the publishing mode")
set(BRENNIX_IMAGE "" CACHE FILEPATH "Firmware image to embed; empty builds and embeds the demo image")
# The line speed of an update. Brennix devices speak 4681728 baud; another
# speed only makes a test build for adapters that cannot reach it (the
# simulator then answers with --any-speed).
set(BRENNIX_UPDATE_BAUD "4681728" CACHE STRING "Line speed of an update, in baud")
# Who ships the product and where it lives: the packages' vendor and home page,
# Add/Remove Programs and the version information of the Windows programs.
set(BRENNIX_PUBLISHER "Brennix GmbH" CACHE STRING "Publisher named by the packages and the Windows programs")
set(BRENNIX_HOMEPAGE "https://www.brennix.de/" CACHE STRING "Product home page, for the metadata and the packages")

foreach(_v BRENNIX_HEADER_K1 BRENNIX_HEADER_K2 BRENNIX_CRC_POLY)
  if(NOT ${_v} MATCHES "^(0[xX][0-9a-fA-F]+|[0-9]+)$")
    message(FATAL_ERROR "${_v} must be a C integer literal, got '${${_v}}'")
  endif()
  math(EXPR _n "${${_v}}")
  if(_v STREQUAL "BRENNIX_CRC_POLY")
    set(_max 65535)
  else()
    set(_max 255)
  endif()
  if(_n GREATER _max)
    message(FATAL_ERROR "${_v}=${${_v}} does not fit its width")
  endif()
endforeach()
if(NOT BRENNIX_UPDATE_BAUD MATCHES "^[1-9][0-9]*$" OR BRENNIX_UPDATE_BAUD GREATER 2147483647)
  message(FATAL_ERROR "BRENNIX_UPDATE_BAUD must be a speed in baud, got '${BRENNIX_UPDATE_BAUD}'")
endif()
if(NOT BRENNIX_UPDATE_BAUD STREQUAL "4681728")
  message(WARNING "A test build: updates run at ${BRENNIX_UPDATE_BAUD} baud, which Brennix devices do not speak")
endif()
if(NOT BRENNIX_PUBLISH_CODE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "BRENNIX_PUBLISH_CODE must be decimal digits without a leading zero")
endif()

# Both go into quoted strings of resource files and installer scripts; the
# metadata appends paths to the home page.
if(BRENNIX_PUBLISHER STREQUAL "" OR BRENNIX_PUBLISHER MATCHES "[\"$\\]")
  message(FATAL_ERROR "BRENNIX_PUBLISHER must be a name without quotes, dollars or backslashes, got '${BRENNIX_PUBLISHER}'")
endif()
if(NOT BRENNIX_HOMEPAGE MATCHES "^https?://[^/\"$ ]+/([^\"$ ]*/)?$")
  message(FATAL_ERROR "BRENNIX_HOMEPAGE must be an http(s) address ending in '/', got '${BRENNIX_HOMEPAGE}'")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/BrennixConfig.h.in
               ${CMAKE_BINARY_DIR}/generated/brennix/config/BrennixConfig.h @ONLY)
add_library(brennix_config INTERFACE)
add_library(brennix::config ALIAS brennix_config)
target_include_directories(brennix_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
