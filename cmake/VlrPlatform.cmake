# One library of the platform's stand-ins, built twice from the same sources:
#  - shared, as the system's libraries are, so that the mail client and the modules it loads
#    share one state (registry cache, windows, class registry, the mail client's session). Its
#    functions bind to their own definitions inside the library, which spares the loader most
#    of its symbol look-ups;
#  - static, for the command-line programs, which start in a few milliseconds and whose
#    modules (gateways) need no state of theirs.
# `name` is an interface target that picks one for whoever links it: the static one when the
# program sets the property VLR_STATIC_PLATFORM (vlr_static_platform below), else the shared one.
# Links between platform libraries go through these interface targets, so one program never
# mixes the two.
function(vlr_platform_library name)
  add_library(${name}_shared SHARED ${ARGN})
  target_compile_options(${name}_shared PRIVATE -fno-semantic-interposition)
  target_link_options(${name}_shared PRIVATE -Wl,-Bsymbolic-functions)
  set_target_properties(${name}_shared PROPERTIES OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY ${VLR_LIB_DIR})
  install(TARGETS ${name}_shared LIBRARY DESTINATION lib)
  add_library(${name}_static STATIC ${ARGN})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:VLR_STATIC_PLATFORM>>,${name}_static,${name}_shared>)
endfunction()

# What both builds of a platform library get: vlr_platform_both(name PUBLIC|PRIVATE ...) runs
# the command for each.
macro(vlr_platform_both command name)
  cmake_language(CALL ${command} ${name}_shared ${ARGN})
  cmake_language(CALL ${command} ${name}_static ${ARGN})
endmacro()

# A program that links the platform statically.
function(vlr_static_platform target)
  set_target_properties(${target} PROPERTIES VLR_STATIC_PLATFORM ON)
endfunction()
