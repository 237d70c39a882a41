# The installed layout, for `cmake --install` and the Debian package:
#   <prefix>/lib/olvo-nuvik/   the three programs, every shared library of the
#                              tree, res/ and the licence page (the programs
#                              find their libraries through $ORIGIN and their
#                              pictures beside the executable)
#   <prefix>/bin/olvo-nuvik    a link to the main program
#   <prefix>/share/applications/olvo-nuvik.desktop
#   <prefix>/share/icons/hicolor/NxN/apps/olvo-nuvik.png
#   ${OLVO_UDEV_RULES_DIR}/70-olvo-nuvik.rules (not for a prefix under the
#                              home folder: a user's own install has no say
#                              over the system's device rules)
# The test-only programs (gallery, simulator, driver helpers) and the test
# signing key stay in the build folder.

set(OLVO_UDEV_RULES_DIR "/etc/udev/rules.d" CACHE PATH "Where the install step puts the earbuds' udev rules")
set(OLVO_INSTALL_DIR lib/olvo-nuvik)

# Every shared library target of the tree, wherever it is defined.
function(olvo_collect_shared_libraries dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    olvo_collect_shared_libraries(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
olvo_collect_shared_libraries(${CMAKE_SOURCE_DIR} olvo_shared_libraries)

install(TARGETS olvo_nuvik olvo_update_client faultpost RUNTIME DESTINATION ${OLVO_INSTALL_DIR})
install(TARGETS ${olvo_shared_libraries} LIBRARY DESTINATION ${OLVO_INSTALL_DIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/res DESTINATION ${OLVO_INSTALL_DIR}
        PATTERN .painted EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/app/res/OpenSourceAnnouncement_Olvo_Nuvik_1.0_Win.html DESTINATION ${OLVO_INSTALL_DIR})
foreach(size 16 32 48 128)
  install(FILES ${CMAKE_BINARY_DIR}/bin/res/icon/olvo_nuvik_${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME olvo-nuvik.png)
endforeach()

# What depends on the prefix chosen at install time (`--prefix`, the
# package's /usr): the link, the desktop entry's command, whether the rules
# go in, and whether the installing user's settings learn the version.
set(OLVO_RULES_FILE ${CMAKE_SOURCE_DIR}/DeviceController/udev/70-olvo-nuvik.rules)
install(CODE "
  set(olvo_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${olvo_prefix}/bin\")
  file(CREATE_LINK \"../${OLVO_INSTALL_DIR}/Olvo Nuvik\" \"\$ENV{DESTDIR}\${olvo_prefix}/bin/olvo-nuvik\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${olvo_prefix}/bin/olvo-nuvik\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${olvo_prefix}/bin/olvo-nuvik\")
  set(olvo_exec \"\${olvo_prefix}/bin/olvo-nuvik\")
  file(READ \"${CMAKE_SOURCE_DIR}/app/olvo-nuvik.desktop.in\" olvo_entry)
  string(CONFIGURE \"\${olvo_entry}\" olvo_entry @ONLY)
  set(olvo_entry_file \"\${olvo_prefix}/share/applications/olvo-nuvik.desktop\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${olvo_entry_file}\")
  file(WRITE \"\$ENV{DESTDIR}\${olvo_entry_file}\" \"\${olvo_entry}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${olvo_entry_file}\")
  set(olvo_home \"\$ENV{HOME}\")
  string(REGEX REPLACE \"/+$\" \"\" olvo_home \"\${olvo_home}\")
  if(olvo_home AND (olvo_prefix STREQUAL olvo_home OR olvo_prefix MATCHES \"^\${olvo_home}/\"))
    message(STATUS \"Skipping the udev rules for a prefix under the home folder; to use real earbuds: \"
                   \"sudo install -m 0644 '${OLVO_RULES_FILE}' '${OLVO_UDEV_RULES_DIR}/' && sudo udevadm control --reload-rules\")
  else()
    file(INSTALL DESTINATION \"${OLVO_UDEV_RULES_DIR}\" TYPE FILE FILES \"${OLVO_RULES_FILE}\")
  endif()
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND \"$<TARGET_FILE:olvo_record_version>\" RESULT_VARIABLE olvo_recorded)
    if(NOT olvo_recorded EQUAL 0)
      message(WARNING \"The installed version could not be recorded in the settings store\")
    endif()
  endif()
")

# `cpack -G DEB`: the same layout under /usr, the rules under /etc.
set(CPACK_PACKAGE_NAME olvo-nuvik)
set(CPACK_PACKAGE_VENDOR "Pellarin")
set(CPACK_PACKAGE_CONTACT "Olvo Nuvik for Linux <olvo-nuvik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Companion program for the Olvo Nuvik earbuds")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The install runs with DESTDIR and the prefix /usr (as a plain staged
# install does), so that the link and the desktop entry name /usr and the
# settings are left alone.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# The libraries the programs open on first use (olvo_on_demand_library) are
# not in the list dpkg-shlibdeps makes from their links: the packages that
# hold them are named here, and the made list is added to these.
get_property(olvo_on_demand_files GLOBAL PROPERTY OLVO_ON_DEMAND_LIBRARIES)
find_program(OLVO_DPKG_QUERY dpkg-query)
set(olvo_on_demand_packages "")
foreach(file ${olvo_on_demand_files})
  if(OLVO_DPKG_QUERY)
    execute_process(COMMAND ${OLVO_DPKG_QUERY} -S ${file} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE rc)
  else()
    set(rc 1)
  endif()
  if(NOT rc EQUAL 0 OR NOT owner MATCHES "^([^:, ]+)")
    message(WARNING "no Debian package holds ${file}: the package will not depend on it")
    continue()
  endif()
  list(APPEND olvo_on_demand_packages ${CMAKE_MATCH_1})
endforeach()
list(REMOVE_DUPLICATES olvo_on_demand_packages)
list(JOIN olvo_on_demand_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The English language names of the system locale (crash reports); without
# them the locale's own name of its language is used.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS iso-codes)
include(CPack)

if(OLVO_BUILD_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME install_test
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/tests/install_test.py ${CMAKE_BINARY_DIR}
                   ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${PROJECT_VERSION})
  set_tests_properties(install_test PROPERTIES LABELS install)
endif()

# The Linux installer that the updater starts: `installer` makes
# olvo-nuvik-installer-<version>.run in the build folder, signed with
# OLVO_INSTALLER_SIGNING_KEY (test builds: the generated test key).
if(OLVO_TEST_SIGNING_KEY)
  set(olvo_default_installer_key ${CMAKE_BINARY_DIR}/test-signing-key/private.pem)
else()
  set(olvo_default_installer_key "")
endif()
set(OLVO_INSTALLER_SIGNING_KEY "${olvo_default_installer_key}" CACHE FILEPATH
    "Private key (PEM) that signs the installer; empty leaves it unsigned")
set(OLVO_INSTALLER_FILE ${CMAKE_BINARY_DIR}/olvo-nuvik-installer-${PROJECT_VERSION}.run)
add_custom_target(installer
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSOURCE=${CMAKE_SOURCE_DIR} -DOUTPUT=${OLVO_INSTALLER_FILE}
          -DVERSION=${PROJECT_VERSION} -DSIGNER=$<TARGET_FILE:olvo_sign_installer> -DKEY=${OLVO_INSTALLER_SIGNING_KEY}
          -P ${CMAKE_SOURCE_DIR}/installer/MakeInstaller.cmake
  BYPRODUCTS ${OLVO_INSTALLER_FILE}
  COMMENT "Making the installer ${OLVO_INSTALLER_FILE}" VERBATIM)
add_dependencies(installer olvo_nuvik olvo_update_client faultpost olvo_res olvo_record_version olvo_sign_installer
                 olvo_install_swap ${olvo_shared_libraries})

if(OLVO_BUILD_TESTS)
  # The installer is made by the tests that need it (it is not part of a
  # build); both these tests run the build tool, never at the same time.
  add_test(NAME installer_make COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target installer)
  set_tests_properties(installer_make PROPERTIES LABELS install FIXTURES_SETUP olvo_installer
                       RESOURCE_LOCK olvo_build_tool)
  if(OLVO_INSTALLER_SIGNING_KEY)
    get_filename_component(olvo_installer_public_key ${OLVO_INSTALLER_SIGNING_KEY} DIRECTORY)
    set(olvo_installer_public_key ${olvo_installer_public_key}/public.pem)
  else()
    set(olvo_installer_public_key "")
  endif()
  add_test(NAME installer_test
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/installer/installer_test.py ${OLVO_INSTALLER_FILE}
                   $<TARGET_FILE:olvo_sign_installer> "${olvo_installer_public_key}" ${PROJECT_VERSION} InstallerTest)
  set_tests_properties(installer_test PROPERTIES LABELS install FIXTURES_REQUIRED olvo_installer)
  # The installs ended at each step: some tens of installs, four at a time,
  # which keep about two cores busy; a test of its own beside the others.
  add_test(NAME installer_cut_test
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/installer/installer_test.py ${OLVO_INSTALLER_FILE}
                   $<TARGET_FILE:olvo_sign_installer> "${olvo_installer_public_key}" ${PROJECT_VERSION} CutInstallTest)
  set_tests_properties(installer_cut_test PROPERTIES LABELS install FIXTURES_REQUIRED olvo_installer PROCESSORS 2
                                                     COST 90)
  set_tests_properties(install_test PROPERTIES RESOURCE_LOCK olvo_build_tool)
endif()
