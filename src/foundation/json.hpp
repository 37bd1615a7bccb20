// Everything JSON: the value type, the reader, the two writers and artifact files.
#pragma once
#include "foundation/json_file.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_value.hpp"
#include "foundation/json_writer.hpp"
