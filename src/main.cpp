// Process entry: the command table takes over once it exists.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Vellumark CLI Version: %s\n", VELLUMARK_VERSION);
    return 0;
  }
  std::fprintf(stderr, "usage: vellumark --version\n");
  return 2;
}
