# With BUILD_TESTING off, every target that links GoogleTest (test binaries
# and their helper libraries, wherever they are declared) is left out of the
# default build, so the programs build on a machine without GoogleTest.
function(exclude_test_targets dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(libs AND "${libs}" MATCHES "GTest::")
      set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    exclude_test_targets(${sub})
  endforeach()
endfunction()
exclude_test_targets(${PROJECT_SOURCE_DIR})
