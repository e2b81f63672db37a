# Run by CPack for the zip once its files are in place (BrennixCPackWindows.cmake):
# the marker that makes the copy portable goes beside the programs.
if(NOT CPACK_TEMPORARY_INSTALL_DIRECTORY OR NOT BRENNIX_PORTABLE_MARKER)
  message(FATAL_ERROR "BrennixWindowsZip.cmake runs inside CPack, for the zip")
endif()
file(COPY_FILE "${BRENNIX_PORTABLE_MARKER}"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${BRENNIX_BINDIR}/portable.txt")
