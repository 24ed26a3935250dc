# The setup archive and the program's resources.
#
# make_setup_archive (tools/) packs the client that the manifest RIV_SETUP_MANIFEST describes into
# the setup archive and writes the archive's CRC-32 into a generated header, which the archive
# reader compiles in; so the two always come from one run. The archive goes into the installer's
# resource table with the rest of resources/resources.list.

set(RIV_SETUP_MANIFEST ${PROJECT_SOURCE_DIR}/demo/manifest.txt CACHE FILEPATH
    "Manifest of the client that the installer carries")
set(RIV_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(RIV_SETUP_ARCHIVE ${RIV_GENERATED_DIR}/setup.bin CACHE INTERNAL "The setup archive")
set(setup_crc_header ${RIV_GENERATED_DIR}/main/u_setupFileCrc.h)
file(MAKE_DIRECTORY ${RIV_GENERATED_DIR}/main)

add_custom_command(
  OUTPUT ${RIV_SETUP_ARCHIVE} ${setup_crc_header}
  COMMAND make_setup_archive ${RIV_SETUP_MANIFEST} ${RIV_SETUP_ARCHIVE} ${setup_crc_header}
          ${RIV_GENERATED_DIR}/setup.d
  DEPENDS make_setup_archive ${RIV_SETUP_MANIFEST}
  DEPFILE ${RIV_GENERATED_DIR}/setup.d
  COMMENT "Packing the setup archive of ${RIV_SETUP_MANIFEST}"
  VERBATIM)
add_custom_target(riv_setup_file DEPENDS ${RIV_SETUP_ARCHIVE} ${setup_crc_header})
add_dependencies(riv_setup riv_setup_file)
target_include_directories(riv_setup PRIVATE ${RIV_GENERATED_DIR})

# riv_add_resources(target list_file): links the resources of list_file into the executable
# target as its resource table (platform/w_resource.h). Each line of the list reads "type name
# file" (blank lines and lines starting with '#' are skipped); ${VAR} stands for a CMake
# variable; a relative file is relative to the list's folder. The bytes are embedded with
# .incbin, so a changed file relinks the target. They go into a large data section ("l"), which
# the linker places after .bss: resources of any size then stay out of the way of the code's
# 32-bit reach to its own data, so an archive of up to 4 GiB links.
function(riv_add_resources target list_file)
  file(STRINGS ${list_file} lines)
  get_filename_component(list_dir ${list_file} DIRECTORY)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(asm "/* Generated from ${list_file}: the bytes of ${target}'s resources. */\n")
  set(table "// Generated from ${list_file}: the resource table of ${target}.\n#include \"platform/w_resource.h\"\n\n")
  set(entries "")
  set(files "")
  set(index 0)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(CONFIGURE "${line}" line)
    separate_arguments(fields UNIX_COMMAND "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 3)
      message(FATAL_ERROR "${list_file}: '${line}' is not 'type name file'")
    endif()
    list(GET fields 0 type)
    list(GET fields 1 name)
    list(GET fields 2 file)
    if(NOT type MATCHES "^[A-Za-z0-9_]+$" OR NOT name MATCHES "^[A-Za-z0-9_]+$")
      message(FATAL_ERROR "${list_file}: type and name must be letters, digits and '_': '${line}'")
    endif()
    string(TOUPPER "${type}" type)
    string(TOUPPER "${name}" name)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${list_dir})
    list(APPEND files "${file}")
    string(REPLACE "\\" "\\\\" quoted "${file}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    set(symbol riv_resource_${index})
    string(APPEND asm
      "    .section .lrodata.riv_resources,\"al\",@progbits\n"
      "    .balign 16\n"
      "    .globl ${symbol}_begin, ${symbol}_end\n"
      "    .hidden ${symbol}_begin, ${symbol}_end\n"
      "${symbol}_begin:\n"
      "    .incbin \"${quoted}\"\n"
      "${symbol}_end:\n")
    string(APPEND table "extern \"C\" const unsigned char ${symbol}_begin[], ${symbol}_end[];\n")
    string(APPEND entries "    {\"${type}\", \"${name}\", ${symbol}_begin, ${symbol}_end},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
  string(APPEND table "\nconst ResourceEntry g_resourceTable[] = {\n${entries}    {nullptr, nullptr, nullptr, nullptr},\n};\n")

  # Copied into place only when changed, so an unchanged list rebuilds nothing.
  file(WRITE ${out_dir}/resources.S.new "${asm}")
  file(WRITE ${out_dir}/resources.cpp.new "${table}")
  configure_file(${out_dir}/resources.S.new ${out_dir}/resources.S COPYONLY)
  configure_file(${out_dir}/resources.cpp.new ${out_dir}/resources.cpp COPYONLY)
  target_sources(${target} PRIVATE ${out_dir}/resources.S ${out_dir}/resources.cpp)
  set_source_files_properties(${out_dir}/resources.S PROPERTIES OBJECT_DEPENDS "${files}")
  # Clang's own assembler (up to LLVM 16) knows no large-section flag: the system's does.
  if(CMAKE_ASM_COMPILER_ID STREQUAL "Clang")
    set_source_files_properties(${out_dir}/resources.S PROPERTIES COMPILE_OPTIONS -fno-integrated-as)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
endfunction()

riv_add_resources(rivareda_setup ${PROJECT_SOURCE_DIR}/resources/resources.list)
