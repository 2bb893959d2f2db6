# Installation: where each part goes, the rule every installed library uses, and
# (tarnel_install_package, called once every part is added) the CMake package,
# the pkg-config files, the demo models and the licence.
#
#   lib/                      libClassifier, libtarnel, libvossel, libruvo, libtarnel-log (versioned sonames)
#   lib/tarnel/plugins/       libKelvane (a module loaded by path: no soname)
#   lib/cmake/Tarnel/         find_package(Tarnel): Tarnel::Classifier, Tarnel::tarnel, ...
#   lib/pkgconfig/            tarnel-classifier.pc, tarnel.pc, tarnel-foundation.pc
#   include/tarnel/           classifier/, context/, vossel/, ruvo/; log/android/log.h
#   bin/                      tarnel-classify, tarnel-train, tarnel-evaluate
#   share/man/man1/           their manual pages (help2man)
#   share/java/               tarnel.jar
#   share/tarnel/models/demo  the demo model set and clip
#
# Headers sit one level down (include/tarnel) so that generic folder names such
# as classifier/ and android/ never land in a system include directory; sources
# keep writing #include "classifier/audio_classifier.h".

include(CMakePackageConfigHelpers)

set(TARNEL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tarnel)
set(TARNEL_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/tarnel/plugins)
set(TARNEL_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/tarnel)
set(TARNEL_INSTALL_MODELDIR ${TARNEL_INSTALL_DATADIR}/models/demo)
set(TARNEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarnel)
set(TARNEL_LICENSE Apache-2.0)

# Installed binaries find the libraries next to them whatever the prefix.
function(tarnel_origin_rpath out from_dir)
  file(RELATIVE_PATH rel ${CMAKE_INSTALL_PREFIX}/${from_dir} ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
  if(rel STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${rel}" PARENT_SCOPE)
  endif()
endfunction()

# tarnel_install_library(target [EXPORT_NAME name] [HEADERS dir ...])
# Installs a library of the package and adds it to the exported targets
# (Tarnel::<EXPORT_NAME>, default the target's name). A shared library gets
# the project's version and a soname of its major version; a module goes to the
# plug-in folder. Each HEADERS folder is installed under include/tarnel/ with
# its own name.
function(tarnel_install_library target)
  cmake_parse_arguments(I "" "EXPORT_NAME" "HEADERS" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(I_EXPORT_NAME)
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${I_EXPORT_NAME})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    tarnel_origin_rpath(rpath ${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                          SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "${rpath}")
    install(TARGETS ${target} EXPORT TarnelTargets
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
  elseif(type STREQUAL "MODULE_LIBRARY")
    tarnel_origin_rpath(rpath ${TARNEL_INSTALL_PLUGINDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
    install(TARGETS ${target} EXPORT TarnelTargets
            LIBRARY DESTINATION ${TARNEL_INSTALL_PLUGINDIR} COMPONENT runtime)
  else()
    install(TARGETS ${target} EXPORT TarnelTargets)
  endif()
  foreach(dir ${I_HEADERS})
    install(DIRECTORY ${dir} DESTINATION ${TARNEL_INSTALL_INCLUDEDIR} COMPONENT development
            FILES_MATCHING PATTERN "*.h")
  endforeach()
endfunction()

# tarnel_install_program(target ...): a command-line tool into bin/.
function(tarnel_install_program)
  tarnel_origin_rpath(rpath ${CMAKE_INSTALL_BINDIR})
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endforeach()
endfunction()

# tarnel_install_man_page(target summary): share/man/man1/<program>.1, made by
# help2man from the program's own --help and --version, so the page never
# drifts from the options. Without help2man (scripts/deps.sh installs it) the
# build goes on without the page.
find_program(TARNEL_HELP2MAN help2man)
function(tarnel_install_man_page target summary)
  if(CMAKE_CROSSCOMPILING)
    return()  # the program cannot run here to print its help
  endif()
  if(NOT TARNEL_HELP2MAN)
    message(WARNING "help2man not found: no manual page for ${target} (Debian package help2man)")
    return()
  endif()
  get_target_property(program ${target} OUTPUT_NAME)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${program}.1)
  add_custom_command(OUTPUT ${page}
                     COMMAND ${TARNEL_HELP2MAN} --no-info --no-discard-stderr --name=${summary}
                             --output=${page} $<TARGET_FILE:${target}>
                     DEPENDS ${target}
                     COMMENT "Manual page of ${program}" VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page})
  # The source tree's models path in the page becomes the installed one.
  install(CODE "set(PAGE \"${page}\")
                set(SOURCE_MODELS \"${PROJECT_SOURCE_DIR}/models/demo/\")
                set(MODELS_SUBDIR \"${TARNEL_INSTALL_MODELDIR}\")
                set(MAN_SUBDIR \"${CMAKE_INSTALL_MANDIR}/man1\")
                include(\"${PROJECT_SOURCE_DIR}/cmake/install/InstallManPage.cmake\")"
          COMPONENT runtime)
endfunction()

# The package files, once every part has declared what it installs.
function(tarnel_install_package)
  set(src ${PROJECT_SOURCE_DIR}/cmake/install)
  set(gen ${PROJECT_BINARY_DIR}/install)

  install(EXPORT TarnelTargets NAMESPACE Tarnel:: DESTINATION ${TARNEL_INSTALL_CMAKEDIR}
          COMPONENT development)
  configure_package_config_file(${src}/TarnelConfig.cmake.in ${gen}/TarnelConfig.cmake
                                INSTALL_DESTINATION ${TARNEL_INSTALL_CMAKEDIR}
                                PATH_VARS TARNEL_INSTALL_INCLUDEDIR TARNEL_INSTALL_PLUGINDIR
                                          TARNEL_INSTALL_MODELDIR)
  write_basic_package_version_file(${gen}/TarnelConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${gen}/TarnelConfig.cmake ${gen}/TarnelConfigVersion.cmake
          DESTINATION ${TARNEL_INSTALL_CMAKEDIR} COMPONENT development)

  # pkg-config: the classifier on its own; for plug-in authors the foundation
  # libraries with the plug-in contract; the host on top of them.
  file(RELATIVE_PATH TARNEL_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
       ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" TARNEL_PC_TO_PREFIX "${TARNEL_PC_TO_PREFIX}")
  set(pc_files)
  if(TARGET Classifier)
    list(APPEND pc_files tarnel-classifier)
  endif()
  if(TARGET tarnel)
    list(APPEND pc_files tarnel-foundation tarnel)
  endif()
  foreach(pc ${pc_files})
    configure_file(${src}/${pc}.pc.in ${gen}/${pc}.pc @ONLY)
    install(FILES ${gen}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
  endforeach()

  install(DIRECTORY ${PROJECT_SOURCE_DIR}/models/demo/ DESTINATION ${TARNEL_INSTALL_MODELDIR}
          COMPONENT runtime
          FILES_MATCHING PATTERN "*.gmm" PATTERN "*.txt" PATTERN "*.wav" PATTERN "*.md")
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endfunction()
