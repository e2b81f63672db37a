# The last step of installing the Windows programs (BrennixWindowsDeploy.cmake
# sets BRENNIX_STRIP, BRENNIX_SIGN_SCRIPT, BRENNIX_RUNTIME_DLLS, BRENNIX_HOMEPAGE
# and BRENNIX_BINDIR before it).
#
# Stripping (--strip, CPack) takes in the DLLs, which CMake copies as they
# came: the C++ runtime carries its debug sections, 23 MB instead of 2.
# Signing follows, as stripping would break a signature: the programs and the
# DLLs built from source here (Qt's, scripts/windows-deps), not the runtime,
# which is the compiler package's own.
set(_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${BRENNIX_BINDIR}")
file(GLOB_RECURSE _dlls "${_bin}/*.dll")
if(CMAKE_INSTALL_DO_STRIP AND BRENNIX_STRIP)
  foreach(_dll IN LISTS _dlls)
    execute_process(COMMAND ${BRENNIX_STRIP} --strip-unneeded ${_dll} RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "${BRENNIX_STRIP} could not strip ${_dll}")
    endif()
  endforeach()
endif()

if(BRENNIX_SIGN_SCRIPT)
  file(GLOB_RECURSE _ours "${_bin}/*.exe")
  foreach(_dll IN LISTS _dlls)
    get_filename_component(_name ${_dll} NAME)
    # list(FIND), not IN_LIST: install scripts run under CMake's oldest policies.
    list(FIND BRENNIX_RUNTIME_DLLS ${_name} _at)
    if(_at EQUAL -1)
      list(APPEND _ours ${_dll})
    endif()
  endforeach()
  execute_process(COMMAND ${BRENNIX_SIGN_SCRIPT} --name "Brennix Update" --url ${BRENNIX_HOMEPAGE}
                          ${_ours} RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "Signing the Windows programs failed")
  endif()
endif()
