# The last step of installing the Windows programs (BrennixWindowsDeploy.cmake
# sets BRENNIX_STRIP, BRENNIX_SIGN_SCRIPT, BRENNIX_HOMEPAGE and BRENNIX_BINDIR
# before it).
#
# Stripping (--strip, CPack) takes in the DLLs, which CMake copies as they
# came: the C++ runtime carries its debug sections, 23 MB instead of 2.
# Signing follows, as stripping would break a signature: the programs and
# every DLL, Qt's and the compiler's runtime alike. A signature says that the
# vendor shipped the file as it is; all of them come from the vendor's
# installer, and a DLL without one is the first a check of the folder flags.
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
  list(APPEND _ours ${_dlls})
  execute_process(COMMAND ${BRENNIX_SIGN_SCRIPT} --name "Brennix Update" --url ${BRENNIX_HOMEPAGE}
                          ${_ours} RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "Signing the Windows programs failed")
  endif()
endif()
