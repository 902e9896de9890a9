#include <cstdio>

int main() {
  std::fputs("kolvark: this build has nothing to run yet\n", stderr);
  return 1;
}
