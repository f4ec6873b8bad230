# Writes a C++ source holding the bytes of the SQL scripts.
#   -DOUTPUT=<file.cpp> -DCREATION=<create.sql> -DRESOURCES=<a.sql>,<b.sql>,...
# Each resource is named after its file without ".sql".
function(embed_bytes file var out)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" len)
  if(len EQUAL 0)
    set(${out} "static const unsigned char ${var}[1] = {0};\n" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  " bytes "${bytes}")
  set(${out} "static const unsigned char ${var}[] = {\n  ${bytes}\n};\n" PARENT_SCOPE)
endfunction()

set(body "// Generated from the SQL scripts; do not edit.\n#include \"ScriptResources.h\"\n\nnamespace db::generated {\nnamespace {\n")
embed_bytes("${CREATION}" kCreation text)
string(APPEND body "${text}")

string(REPLACE "," ";" resource_files "${RESOURCES}")
set(table "")
set(index 0)
foreach(f ${resource_files})
  get_filename_component(name "${f}" NAME_WE)
  embed_bytes("${f}" kResource${index} text)
  string(APPEND body "${text}")
  string(APPEND table "    {\"${name}\", kResource${index}, sizeof kResource${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()

string(APPEND body "}  // namespace\n\n")
string(APPEND body "extern const TEmbeddedText CreationScript = {\"create\", kCreation, sizeof kCreation};\n")
string(APPEND body "extern const TEmbeddedText ResourceScripts[] = {\n${table}};\n")
string(APPEND body "extern const size_t ResourceScriptCount = ${index};\n\n}  // namespace db::generated\n")

# Rewrite only on change, so that dependants are not rebuilt needlessly.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${body}")
