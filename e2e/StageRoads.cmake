# The roads' staged install tree, made once per test run (the ctest fixture
# e2e_stage), and the newer installer that the program-update road serves:
#   <STAGE>/install/usr/...                       cmake --install with DESTDIR
#   <STAGE>/served/olvo-nuvik-installer-<NEWER>.run  this build as version NEWER,
#                                                 signed with KEY
#   cmake -DBUILD=... -DSOURCE=... -DSTAGE=... -DVERSION=... -DNEWER=... -DSIGNER=... -DKEY=... -DPYTHON=...
#         -P StageRoads.cmake
foreach(var BUILD SOURCE STAGE VERSION NEWER SIGNER PYTHON)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "StageRoads.cmake: ${var} is not set")
  endif()
endforeach()

# A run of the suite beside others on the same build stages its own install
# (the roads read the same variable).
if(NOT "$ENV{OLVO_ROADS_RUN_FOLDER}" STREQUAL "")
  set(STAGE "$ENV{OLVO_ROADS_RUN_FOLDER}/e2e-stage")
endif()
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/served)
set(ENV{DESTDIR} ${STAGE}/install)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
unset(ENV{DESTDIR})

if(KEY)
  execute_process(COMMAND ${CMAKE_COMMAND} -DBUILD=${BUILD} -DSOURCE=${SOURCE}
                          -DOUTPUT=${STAGE}/served/olvo-nuvik-installer-${NEWER}.run -DVERSION=${NEWER}
                          -DSIGNER=${SIGNER} -DKEY=${KEY} -DWORK=${STAGE}/installer-work
                          "-DTREE_HOOK=${PYTHON};${SOURCE}/e2e/newer_version.py;${VERSION};${NEWER}"
                          -P ${SOURCE}/installer/MakeInstaller.cmake
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
else()
  message(STATUS "No installer signing key: the program-update road has no installer to serve")
endif()
