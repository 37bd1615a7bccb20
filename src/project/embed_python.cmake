# Writes a C++ source that holds the text of every given Python file, so that the binary carries
# the bridge. Usage: cmake -DOUTPUT=file.cpp -DINPUTS="a.py;b.py" -P embed_python.cmake
set(body "")
set(entries "")
set(index 0)
foreach(input IN LISTS INPUTS)
  get_filename_component(name ${input} NAME)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "const char file_${index}[] = {${bytes}'\\0'};\n")
  string(APPEND entries "    {\"${name}\", std::string_view(file_${index}, ${byte_count})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from python/*.py at build time; do not edit.
#include \"project/embedded_python.hpp\"

namespace vellumark::project {
namespace {
${body}}  // namespace

const std::vector<EmbeddedPythonFile>& embedded_python_files() {
  static const std::vector<EmbeddedPythonFile> files = {
${entries}  };
  return files;
}

}  // namespace vellumark::project
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
