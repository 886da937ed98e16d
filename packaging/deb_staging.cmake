# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) over the Debian package's staging
# tree, after the install and before the package is made: what Debian's own
# packaging tools would do there.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})

# dh_strip also drops the compiler's .comment section.
foreach(program daytag tagsetup)
  execute_process(
    COMMAND ${CPACK_DAYTAG_OBJCOPY} --remove-section=.comment
            ${root}/bin/${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The licence text is in the copyright file; Debian wants no second copy.
file(REMOVE ${root}/share/doc/daytag/LICENSE)
