# cmake -DPACK=brennix-pack -DIMAGE=firmware.img -DPRODUCT=name -DVERSION=1.0 -DOUT=file.nsh -P this
#
# The firmware the programs carry, as the Windows installer names it: its
# version and info text, read from the image's header at build time (the image
# may be one given with BRENNIX_IMAGE, known only once it is built). OUT
# defines BRENNIX_FIRMWARE_VERSION, BRENNIX_FIRMWARE_INFO and
# BRENNIX_FULL_NAME ("Brennix Update 1.0 — firmware 1.4, Demo firmware"), in
# UTF-8 for makensis's !include /CHARSET=UTF8.
foreach(_v PACK IMAGE PRODUCT VERSION OUT)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "BrennixInstallerTexts.cmake needs -D${_v}=")
  endif()
endforeach()

execute_process(COMMAND ${PACK} info ${IMAGE} OUTPUT_VARIABLE _info ERROR_VARIABLE _error
                RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "brennix-pack info ${IMAGE} failed: ${_error}")
endif()
if(NOT _info MATCHES "(^|\n)Version: *([^\n]*)")
  message(FATAL_ERROR "brennix-pack info gave no version: ${_info}")
endif()
set(_version "${CMAKE_MATCH_2}")
set(_text "")
if(_info MATCHES "(^|\n)InfoText: *([^\n]*)")
  string(STRIP "${CMAKE_MATCH_2}" _text)
endif()

# In a quoted NSIS string, $ starts a variable and $\" is a quote.
function(_nsis_quoted out text)
  string(REPLACE "$" "$$" text "${text}")
  string(REPLACE "\"" "$\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(_firmware "firmware ${_version}")
if(NOT _text STREQUAL "")
  string(APPEND _firmware ", ${_text}")
endif()
_nsis_quoted(_q_version "${_version}")
_nsis_quoted(_q_text "${_text}")
_nsis_quoted(_q_full "${PRODUCT} ${VERSION} — ${_firmware}")
file(WRITE ${OUT}.new
     "; Made at build time from ${IMAGE}\n"
     "!define BRENNIX_FIRMWARE_VERSION ${_q_version}\n"
     "!define BRENNIX_FIRMWARE_INFO ${_q_text}\n"
     "!define BRENNIX_FULL_NAME ${_q_full}\n")
# Left alone when unchanged: the installer is not made anew for nothing.
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
