# Makes the Linux installer from a built tree (run by the `installer` target):
# the install tree staged, packed as a gzip tar, behind the shell header,
# then signed with the installer signing tool's trailer.
#   cmake -DBUILD=... -DSOURCE=... -DOUTPUT=... -DVERSION=... -DSIGNER=... [-DKEY=private.pem] -P MakeInstaller.cmake
# Tests that make installers of their own add -DWORK=<folder> (the scratch
# folder, default <build>/installer-work) and -DTREE_HOOK=<command>, run on
# the staged program folder (its last argument) before it is packed.
foreach(var BUILD SOURCE OUTPUT VERSION SIGNER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "MakeInstaller.cmake: ${var} is not set")
  endif()
endforeach()

if(WORK)
  set(work ${WORK})
else()
  set(work ${BUILD}/installer-work)
endif()
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(ENV{DESTDIR} ${work}/stage)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
unset(ENV{DESTDIR})
if(TREE_HOOK)
  execute_process(COMMAND ${TREE_HOOK} ${work}/stage/usr/lib/olvo-nuvik COMMAND_ERROR_IS_FATAL ANY)
endif()

# The payload: the program's folder as tree/, share/ (the desktop entry and
# the icons) and the installer's swap tool. The link and the rules are the
# install's own business.
file(MAKE_DIRECTORY ${work}/payload)
file(RENAME ${work}/stage/usr/lib/olvo-nuvik ${work}/payload/tree)
file(RENAME ${work}/stage/usr/share ${work}/payload/share)
file(COPY ${BUILD}/bin/olvo-install-swap DESTINATION ${work}/payload)
execute_process(COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner -czf ${work}/payload.tar.gz
                        -C ${work}/payload tree share olvo-install-swap
                COMMAND_ERROR_IS_FATAL ANY)
file(SIZE ${work}/payload.tar.gz OLVO_PAYLOAD_BYTES)
set(OLVO_VERSION ${VERSION})
configure_file(${SOURCE}/installer/installer-header.sh.in ${work}/header.sh @ONLY)

set(unsigned ${OUTPUT}.unsigned)
execute_process(COMMAND cat ${work}/header.sh ${work}/payload.tar.gz OUTPUT_FILE ${unsigned}
                COMMAND_ERROR_IS_FATAL ANY)
if(KEY)
  execute_process(COMMAND ${SIGNER} sign --key ${KEY} ${unsigned} COMMAND_ERROR_IS_FATAL ANY)
else()
  message(WARNING "No signing key (OLVO_INSTALLER_SIGNING_KEY): the installer is not signed and the updater will "
                  "refuse it; sign it with: olvo-sign-installer sign --key private.pem ${OUTPUT}")
endif()
file(CHMOD ${unsigned} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                   WORLD_EXECUTE)
file(RENAME ${unsigned} ${OUTPUT})
file(REMOVE_RECURSE ${work})
