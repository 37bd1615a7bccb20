// Reader of the golden SQL files under tests/fixtures/sql: cases of input text and expected
// one-line output.
//
//   >>> optional title [comments] [to=DIALECT]
//   input SQL, one or more lines
//   <<<
//   expected output on one line (absent: the input, which must then be one line)
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct GoldenCase {
  std::string file;
  int line = 0;
  std::string title;
  std::string input;
  std::string expected;
  bool comments = false;
  std::string to;
};

inline std::string trim_text(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos)
    return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

inline std::vector<GoldenCase> read_golden(const std::string& path) {
  std::ifstream in(path);
  std::vector<GoldenCase> cases;
  std::string line;
  int number = 0;
  enum { NONE, INPUT, EXPECTED } state = NONE;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind(">>>", 0) == 0) {
      GoldenCase c;
      c.file = path;
      c.line = number;
      std::istringstream words(line.substr(3));
      std::string w;
      while (words >> w) {
        if (w == "comments")
          c.comments = true;
        else if (w.rfind("to=", 0) == 0)
          c.to = w.substr(3);
        else
          c.title += (c.title.empty() ? "" : " ") + w;
      }
      cases.push_back(c);
      state = INPUT;
    } else if (line.rfind("<<<", 0) == 0 && state == INPUT) {
      state = EXPECTED;
    } else if (state == INPUT) {
      cases.back().input += line + "\n";
    } else if (state == EXPECTED) {
      cases.back().expected += line;
    }
  }
  for (GoldenCase& c : cases) {
    c.input = trim_text(c.input);
    c.expected = c.expected.empty() ? c.input : trim_text(c.expected);
  }
  return cases;
}
